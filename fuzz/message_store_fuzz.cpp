// The message store as any program opens it: the free-block scan, reads of
// every record the frames lead to, a rebuild of the indexes and a
// compaction. A compaction that reports success must leave a store whose
// rebuild finds exactly the records it moved.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_machine.h"
#include "mailboxdb/item_filter.h"
#include "mailboxdb/query_cursor.h"
#include "platform/byte_codec.h"
#include "store_parts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& folder = fuzz::DatabaseFolder();
  fuzz::WriteHostFile(folder + "/Msg01.db", data, size);
  static const uint8_t EMPTY_INDEX[4] = {};
  for (const char* name : {"01{00}.idx", "01{01}.idx", "01{02}.idx", "01{03}.idx", "01{04}.idx"})
    fuzz::WriteHostFile(folder + "/" + name, EMPTY_INDEX, sizeof EMPTY_INDEX);

  StoreParts parts(DatabaseDirectory(std::u16string(u"\\ofuser")));
  if (parts.Open() != 0) return 0;
  CMessageStore& store = parts.Store();

  // Every position the frames lead to, read whole and head alone.
  uint64_t position = STORE_FIRST_RECORD;
  while (position + STORE_FRAME_LENGTH <= size) {
    CItemRecord item(nullptr, ITEM_KIND_MAIL, 1, platform::COleDateTime());
    store.Read(&item, static_cast<platform::DWORD>(position), ITEM_IO_WHOLE);
    store.Read(&item, static_cast<platform::DWORD>(position), ITEM_IO_HEAD);
    position += uint64_t{platform::LoadU32(data + position + 1)} + 2 * STORE_FRAME_LENGTH;
  }

  store.RebuildIndexes(0);
  ItemFilter filter(&parts);
  QueryCursor cursor(INDEX_TYPE_KEY_DATE);
  if (parts.Sorted(INDEX_TYPE_KEY_DATE).FindFirst(cursor, filter) == 0)
    while (cursor.m_bFound && parts.Sorted(INDEX_TYPE_KEY_DATE).FindNext(cursor, filter) == 0) {
    }

  if (store.Compact(1) == 0) {
    const int moved = parts.Primary().CountLive();
    if (store.RebuildIndexes(0) != 0 || parts.Primary().CountLive() != moved) std::abort();
  }
  return 0;
}
