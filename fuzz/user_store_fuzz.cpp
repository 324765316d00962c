// The user store file as it comes from the other machine: the settings
// frame and image, then the block chain with the folder tree, identity list,
// alarm list and text list. Everything that reads it must fail cleanly, and
// what was read must be writable again.

#include <cstddef>
#include <cstdint>

#include "fuzz_machine.h"
#include "mailboxdb/user_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& folder = fuzz::DatabaseFolder();
  fuzz::WriteHostFile(folder + "/User01.db", data, size);

  CUserStore store(nullptr, DatabaseDirectory(std::u16string_view(u"\\ofuser")));
  if (store.Open() != 0) return 0;
  store.ReadFolderTree();
  store.ReadIdentityList();
  store.ReadAlarmList();
  store.ReadTextList();
  if (store.GetFolderTree()) {
    CFolderRecord* found = nullptr;
    store.FindFolder(u"ZV3", found);
    found = nullptr;
    if (store.GetFolderTree()->GetChildren()) store.GetFolderTree()->GetChildren()->FindByKey(u"ZV2", found);
  }
  // Writing back walks and moves the damaged chain; the store's destructor
  // writes the settings, the identities and the tree once more.
  store.WriteAlarmList();
  store.WriteTextList();
  store.RefreshBlockTable();
  return 0;
}
