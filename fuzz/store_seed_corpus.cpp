// Writes valid message stores and index files as seeds for the message
// store and index targets: fuzz_store_seeds <corpus directory>. The seeds go
// to <corpus>/fuzz_message_store/ and <corpus>/fuzz_index_files/.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_machine.h"
#include "store_parts.h"

namespace {

std::vector<uint8_t> ReadHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteSeed(const std::filesystem::path& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(dir);
  fuzz::WriteHostFile((dir / name).string(), bytes.data(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_store_seeds <corpus directory>\n");
    return 2;
  }
  const std::filesystem::path corpus = argv[1];
  const std::string& folder = fuzz::DatabaseFolder();
  for (int seed = 0; seed < 3; ++seed) {
    for (const char* name : {"Msg01.db", "01{00}.idx", "01{01}.idx", "01{02}.idx", "01{03}.idx", "01{04}.idx"})
      std::filesystem::remove(folder + "/" + name);
    {
      StoreParts parts(DatabaseDirectory(std::u16string(u"\\ofuser")));
      if (parts.Open() != 0) return 1;
      // Seed 0 is the empty store; the others hold items of every kind, a
      // deleted one (a free block) and recipients.
      for (int i = 0; i < seed * 3; ++i) {
        static const platform::DWORD KINDS[] = {ITEM_KIND_MAIL, ITEM_KIND_APPOINTMENT, ITEM_KIND_TASK, ITEM_KIND_NOTE};
        CItemRecord item(nullptr, KINDS[i % 4], i % 2, platform::COleDateTime(45000.0 + i));
        item.m_strSubject = u"subject " + std::u16string(static_cast<size_t>(i + 1), u'x');
        item.m_strSenderName = u"Sender";
        item.m_strItemId = u"ZV.2FC: 1 :" + std::u16string(1, static_cast<char16_t>(u'0' + i));
        item.AddRecipientText(u"Ann", u"ann@example.org");
        if (parts.Store().Append(&item, 1) != 0) return 1;
      }
      if (seed > 0 && parts.Primary().DeleteEntry(1) != 0) return 1;
    }
    const std::string name = "seed" + std::to_string(seed);
    WriteSeed(corpus / "fuzz_message_store", name, ReadHost(folder + "/Msg01.db"));
    // Index seeds: the split byte, the primary index, the key date index.
    const std::vector<uint8_t> primary = ReadHost(folder + "/01{00}.idx");
    const std::vector<uint8_t> keyDate = ReadHost(folder + "/01{04}.idx");
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(primary.size() / 4)};
    bytes.insert(bytes.end(), primary.begin(), primary.end());
    bytes.insert(bytes.end(), keyDate.begin(), keyDate.end());
    WriteSeed(corpus / "fuzz_index_files", name, bytes);
  }
  return 0;
}
