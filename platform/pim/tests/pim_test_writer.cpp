// Adds contacts from a process of its own, for the tests of several
// processes at once: pim_test_writer <count> <last-name prefix>. Exit code 0
// when every contact was saved.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/pim_contacts.h"
#include "platform/text.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int count = std::atoi(argv[1]);
  const std::u16string prefix = platform::Utf8ToUtf16(argv[2]);
  platform::pim::PocketOutlookApplication app;
  std::unique_ptr<platform::pim::ContactsFolder> folder;
  std::unique_ptr<platform::pim::ContactItems> items;
  if (FAILED(app.Logon(0)) || FAILED(app.GetDefaultFolder(platform::pim::olFolderContacts, folder)) ||
      FAILED(folder->GetItems(items))) {
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<platform::pim::ContactItem> item;
    items->Add(item);
    item->Set(platform::pim::ContactProperty::LastName, prefix + platform::Utf8ToUtf16(std::to_string(i)));
    if (FAILED(item->Save())) return 1;
  }
  return 0;
}
