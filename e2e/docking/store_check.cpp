/*
 * Checks a folder's database files against their stored byte formats and returns one text per
 * problem found. The message store is walked frame by frame into a map of live record positions.
 * The primary index must then name each live record exactly once, and each of four sorted indexes
 * must hold every live primary entry once, two of them in ascending order. A missing store, a bad
 * store header or an unreadable primary index ends the check early, since the later steps depend
 * on them.
 */
#include "store_check.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace docking {

namespace {

// A frame is one kind byte and a u32 length, as read below; the same five bytes are repeated after
// the body as its trailer.
constexpr size_t kFrame = 5;
constexpr size_t kHeaderLength = 324;
constexpr size_t kFirstRecord = 2 * kFrame + kHeaderLength;  // 334
constexpr size_t kHead = 136;
constexpr size_t kKeyDateOffset = 38;
constexpr size_t kTodayRecord = 586;
// Primary index entries with this high bit set are skipped as removed.
constexpr uint32_t kTombstone = 0x80000000u;

// A file that cannot be opened gives an empty string and exists false.
std::string readBytes(const std::string& path, bool& exists) {
  std::ifstream in(path, std::ios::binary);
  exists = static_cast<bool>(in);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// No bounds check: callers make sure at + 4 is within the string.
uint32_t u32(const std::string& b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

double f64(const std::string& b, size_t at) {
  double v = 0;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}

// For example, 334 gives "0x14e".
std::string hex(size_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%zx", value);
  return text;
}

// An index file: a count and that many u32 entries, nothing else.
bool readIndex(const std::string& folder, const std::string& name, std::vector<uint32_t>& entries,
               std::vector<std::string>& problems) {
  bool exists = false;
  const std::string b = readBytes(folder + "/" + name, exists);
  if (!exists) {
    problems.push_back(name + " is missing");
    return false;
  }
  // The size must equal 4 + 4 × count; a count of 3 needs exactly 16 bytes. The size < 4 test
  // comes first so the count is never read past the end.
  if (b.size() < 4 || b.size() != 4 + 4 * static_cast<size_t>(u32(b, 0))) {
    problems.push_back(name + " is " + std::to_string(b.size()) + " bytes, not a count and its entries");
    return false;
  }
  for (size_t at = 4; at < b.size(); at += 4) entries.push_back(u32(b, at));
  return true;
}

// The key date as the key-date index orders it: to the second.
int64_t toSeconds(double date) { return static_cast<int64_t>(std::llround(date * 86400.0)); }

}  // namespace

std::vector<std::string> CheckStoreFiles(const std::string& folder) {
  std::vector<std::string> problems;
  bool exists = false;
  const std::string store = readBytes(folder + "/Msg01.db", exists);
  if (!exists) return {"Msg01.db is missing"};
  // The header is framed like a record: kind 7 and length 324 both before it and after it, plus
  // two body bytes that must each be 1.
  if (store.size() < kFirstRecord || store[0] != 7 || u32(store, 1) != kHeaderLength || store[kFrame + kHeaderLength] != 7 ||
      u32(store, kFrame + kHeaderLength + 1) != kHeaderLength || store[kFrame + 8] != 1 || store[kFrame + 9] != 1) {
    return {"Msg01.db has no whole header"};
  }
  // Every frame from the first record to the end: a live record or a free
  // block, its trailer the same frame again.
  std::map<uint32_t, size_t> live;  // position -> body length
  size_t at = kFirstRecord;
  // Each step moves past both frames and the body; a body of length 200 at 334 puts the next frame
  // at 544.
  while (at < store.size()) {
    if (at + kFrame > store.size()) {
      problems.push_back("Msg01.db ends in a cut frame at " + hex(at));
      break;
    }
    const int kind = static_cast<unsigned char>(store[at]);
    const size_t length = u32(store, at + 1);
    // The trailer must equal the leading frame byte for byte. The walk stops at the first broken
    // frame because the next position depends on this length.
    if ((kind != 1 && kind != 2) || at + 2 * kFrame + length > store.size() ||
        store.compare(at + kFrame + length, kFrame, store, at, kFrame) != 0) {
      problems.push_back("Msg01.db has a broken frame (kind " + std::to_string(kind) + ", length " +
                         std::to_string(length) + ") at " + hex(at));
      break;
    }
    if (kind == 1) {
      // A record whose head is wrong is still counted as live, so the index checks below still see
      // it.
      if (length < kHead || u32(store, at + kFrame) != length) {
        problems.push_back("Msg01.db has a record at " + hex(at) + " whose head does not give its length");
      }
      live[static_cast<uint32_t>(at)] = length;
    }
    at += 2 * kFrame + length;
  }

  std::vector<uint32_t> primary;
  // The sorted indexes name primary entries, so without the primary index they cannot be checked.
  if (!readIndex(folder, "01{00}.idx", primary, problems)) return problems;
  std::set<uint32_t> named;
  std::vector<uint32_t> liveEntries;
  // liveEntries holds the entry numbers that name a live record; this is the set every sorted
  // index must hold.
  for (uint32_t entry = 0; entry < primary.size(); ++entry) {
    const uint32_t position = primary[entry];
    if (position & kTombstone) continue;
    if (live.count(position) == 0) {
      problems.push_back("01{00}.idx entry " + std::to_string(entry) + " names no live record (" + hex(position) + ")");
      continue;
    }
    if (!named.insert(position).second) problems.push_back("01{00}.idx names the record at " + hex(position) + " twice");
    liveEntries.push_back(entry);
  }
  for (const auto& [position, length] : live) {
    if (named.count(position) == 0) problems.push_back("the record at " + hex(position) + " is in no index");
  }

  // Each sorted index: every live entry once; the key-date and length
  // indexes in ascending order.
  struct Sorted {
    const char* name;
    int order;  // 0 none checked, 1 key date, 2 record length
  };
  for (const Sorted& s : {Sorted{"01{01}.idx", 0}, Sorted{"01{02}.idx", 0}, Sorted{"01{03}.idx", 2}, Sorted{"01{04}.idx", 1}}) {
    std::vector<uint32_t> entries;
    if (!readIndex(folder, s.name, entries, problems)) continue;
    std::map<uint32_t, int> seen;
    int64_t last = INT64_MIN;
    for (uint32_t entry : entries) {
      if (entry >= primary.size()) {
        problems.push_back(std::string(s.name) + " names entry " + std::to_string(entry) + " of " + std::to_string(primary.size()));
        continue;
      }
      // Entries for removed or dead records are never compared. Only entries in liveEntries are
      // counted afterwards.
      if (primary[entry] & kTombstone) continue;
      ++seen[entry];
      const uint32_t position = primary[entry];
      if (live.count(position) == 0) continue;
      // Equal keys pass, because only a key strictly below the previous one is reported.
      const int64_t key = s.order == 1 ? toSeconds(f64(store, position + kFrame + kKeyDateOffset))
                                       : static_cast<int64_t>(live[position]);
      if (s.order != 0 && key < last) {
        problems.push_back(std::string(s.name) + " is out of order at entry " + std::to_string(entry));
      }
      if (s.order != 0) last = key;
    }
    for (uint32_t entry : liveEntries) {
      // operator[] yields 0 for an absent entry, so a missing entry is reported as held "0 times".
      if (seen[entry] != 1) {
        problems.push_back(std::string(s.name) + " holds live entry " + std::to_string(entry) + " " +
                           std::to_string(seen[entry]) + " times");
      }
    }
  }

  bool userExists = false;
  // Only the existence of User01.db is checked; its contents are not read.
  readBytes(folder + "/User01.db", userExists);
  if (!userExists) problems.push_back("User01.db is missing");
  bool todayExists = false;
  const std::string today = readBytes(folder + "/Idx01.db", todayExists);
  // Idx01.db may be absent. When it exists, its size must be a whole multiple of 586.
  if (todayExists && today.size() % kTodayRecord != 0) {
    problems.push_back("Idx01.db is " + std::to_string(today.size()) + " bytes, not whole records");
  }
  return problems;
}

}  // namespace docking
