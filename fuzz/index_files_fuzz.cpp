// The index files beside a small valid message store: the first input byte
// splits the rest into the primary index and the key date index. Loading,
// a query over the key date index, an insertion and a save must hold up,
// and what is saved must load again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <algorithm>

#include "fuzz_machine.h"
#include "mailboxdb/item_filter.h"
#include "mailboxdb/query_cursor.h"
#include "store_parts.h"

namespace {

// A store of three records whose bytes are kept for every run.
const std::vector<uint8_t>& StoreBytes() {
  static const std::vector<uint8_t> bytes = [] {
    const std::string& folder = fuzz::DatabaseFolder();
    std::remove((folder + "/Msg01.db").c_str());
    {
      CMessageStore store(nullptr, DatabaseDirectory(std::u16string(u"\\ofuser")), 1);
      if (store.Open(0) != 0) std::abort();
      for (int i = 0; i < 3; ++i) {
        CItemRecord item(nullptr, ITEM_KIND_MAIL, 0, platform::COleDateTime(45000.0 + i));
        item.m_strSubject = std::u16string(static_cast<size_t>(i + 1), u'a');
        if (store.Append(&item, 0) != 0) std::abort();
      }
    }
    std::ifstream in(folder + "/Msg01.db", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& folder = fuzz::DatabaseFolder();
  const std::vector<uint8_t>& store = StoreBytes();
  fuzz::WriteHostFile(folder + "/Msg01.db", store.data(), store.size());
  const size_t split = size == 0 ? 0 : std::min<size_t>(size - 1, data[0] * size_t{4});
  const uint8_t* rest = size == 0 ? data : data + 1;
  fuzz::WriteHostFile(folder + "/01{00}.idx", rest, split);
  fuzz::WriteHostFile(folder + "/01{04}.idx", rest + split, size == 0 ? 0 : size - 1 - split);
  static const uint8_t EMPTY_INDEX[4] = {};
  for (const char* name : {"01{01}.idx", "01{02}.idx", "01{03}.idx"})
    fuzz::WriteHostFile(folder + "/" + name, EMPTY_INDEX, sizeof EMPTY_INDEX);

  {
    StoreParts parts(DatabaseDirectory(std::u16string(u"\\ofuser")));
    if (parts.Open() != 0) return 0;
    ItemFilter filter(&parts);
    QueryCursor cursor(INDEX_TYPE_KEY_DATE);
    CSortedIndex& keyDate = parts.Sorted(INDEX_TYPE_KEY_DATE);
    if (keyDate.FindFirst(cursor, filter) == 0)
      while (cursor.m_bFound && keyDate.FindNext(cursor, filter) == 0) {
      }
    CItemRecord item(nullptr, ITEM_KIND_MAIL, 0, platform::COleDateTime(45001.5));
    item.m_strSubject = u"new";
    parts.Store().Append(&item, 1);
    const platform::DWORD live = parts.Primary().GetCount();
    parts.Close();

    StoreParts again(DatabaseDirectory(std::u16string(u"\\ofuser")));
    if (again.Open() != 0 || again.Primary().GetCount() != live) std::abort();
  }
  return 0;
}
