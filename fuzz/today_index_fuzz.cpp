// The Today index as the Today items read it. Every record read must write
// back to a record that reads the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_machine.h"
#include "mailboxdb/today_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& folder = fuzz::DatabaseFolder();
  fuzz::WriteHostFile(folder + "/Idx01.db", data, size);

  CTodayIndexFile file(std::u16string(u"\\ofuser\\Idx01.db"));
  if (file.Open(0) != 0) std::abort();  // the file was just written
  if (file.ReadAll(0) != 0) std::abort();
  if (file.GetEntries().size() != size / TODAY_RECORD_LENGTH) std::abort();
  file.Close();

  CTodayIndexFile copy(std::u16string(u"\\ofuser\\Copy.db"));
  copy.Delete();
  if (copy.Open(1) != 0) std::abort();
  for (const TodayEntry& entry : file.GetEntries())
    if (copy.Append(entry) != 0) std::abort();
  if (copy.ReadAll(0) != 0 || copy.GetEntries().size() != file.GetEntries().size()) std::abort();
  for (size_t i = 0; i < copy.GetEntries().size(); ++i) {
    const TodayEntry& a = file.GetEntries()[i];
    const TodayEntry& b = copy.GetEntries()[i];
    if (a.m_wKind != b.m_wKind) std::abort();
    for (int line = 0; line < 3; ++line)
      if (a.m_strLines[line] != b.m_strLines[line]) std::abort();
  }
  return 0;
}
