#pragma once
// What the Today items and the Today data library (todaydata) share: the
// record todaydata hands to an item's callback, the item kinds, and the
// types of todaydata's two exports, which the items bind by name.
//
//   GetRecords(callback, kind) -> int
//     Reads the Today index and calls callback(0, 0, record) at most once,
//     with the first record of the kind. 0 when it did, 1 when the index
//     holds no record of that kind or cannot be read. The record lives only
//     during the call: the callback copies what it keeps.
//   CreateTodayItems(inputSize, input, outputSize, output, stream) -> HRESULT
//     The remote-call signature (handheld/remotecall): rebuilds the Today
//     index from the mailbox database. Without a stream 0 means rebuilt and
//     1 not rebuilt; with one it writes exactly one reply frame (u32 status,
//     0 rebuilt, 1 not) and returns 0, or 1 when the reply could not be
//     written.
//
// The module and the items are built by one compiler from one source tree,
// so the record's texts cross the module boundary as they are.

#include <cstdint>
#include <string>

#include "platform/rapi.h"

// Item kinds (the kind of a Today index record).
constexpr int TODAY_ITEM_APPOINTMENTS = 1;
constexpr int TODAY_ITEM_TASKS = 2;
constexpr int TODAY_ITEM_NOTES = 3;
constexpr int TODAY_ITEM_MAIL = 4;

struct TodayRecord {
  std::u16string m_strLine1;
  std::u16string m_strLine2;
  std::u16string m_strLine3;
  int32_t m_nKind = 0;
};

using TodayRecordCallback = void (*)(int32_t, int32_t, TodayRecord* record);
using PFN_GetRecords = int32_t (*)(TodayRecordCallback callback, int32_t kind);
using PFN_CreateTodayItems = HRESULT (*)(platform::DWORD inputSize, platform::BYTE* input,
                                         platform::DWORD* outputSize, platform::BYTE** output,
                                         IRAPIStream* stream);

// The library's file, looked for in the item's own folder, and its exports.
inline constexpr char16_t kTodayDataLibrary[] = u"todaydata.DLL";
inline constexpr char kGetRecordsExport[] = "GetRecords";
inline constexpr char kCreateTodayItemsExport[] = "CreateTodayItems";
