#pragma once
// The lines of the desktop's records of a handheld kept in its user folder
// (ZVDesk.lst, desk_anchor.h; ZVContacts.lst, contact_store_record.h): one
// fact a line, fields separated by a tab, each line naming the handheld (its
// device id) first; numbers in hexadecimal digits of a fixed count (a
// generation, an anchor, a nonce: 16; a created time folded as a record's
// mark: 8) or decimal (counters, ids, docking numbers). One reading and
// writing of them for every such record: a line this build cannot read is
// passed over by its reader, and other handhelds' lines are kept as they
// are. Plain code: no Qt, no files.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The fields of a line, split at each tab.
std::vector<std::string> RecordFields(const std::string& line);

// Each line of a text of the handheld `deviceId` (its id matched without
// case) with at least three fields, as fields; empty lines, line breaks of
// either kind and other handhelds' lines passed over.
void ForEachRecordLineOf(const std::string& text, const std::string& deviceId,
                         const std::function<void(const std::vector<std::string>&)>& visit);

// The lines of a text that name another handheld than `deviceId`, each
// ended by a line break: what a record's writer keeps of the file.
std::string OtherHandheldsLines(const std::string& text, const std::string& deviceId);

// Exactly `digits` hexadecimal digits (either case) into `value`; false,
// and `value` untouched, for anything else.
bool ParseHexDigits(const std::string& text, size_t digits, uint64_t& value);
// A decimal number of 32 bits (1 to 10 digits, nothing else); false, and
// `value` untouched, for anything else.
bool ParseDecimal(const std::string& text, uint32_t& value);
// `value` in `digits` upper-case hexadecimal digits, zeros in front.
std::string HexDigits(uint64_t value, int digits);
// A random number for a record's anchor or nonce, never 0 (0 is "none").
uint64_t NewRandomAnchor();
