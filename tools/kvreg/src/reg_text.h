#pragma once
// The text form of registry values that kvreg exports, imports and shows.
//
// An export file is UTF-8:
//
//   Kestrovane Registry Export 1
//   ; comment lines start with ';', blank lines are ignored
//
//   [HKEY_CURRENT_USER\Software\Example]
//   @="the default value"
//   "Text"="a string"
//   "Path"=expand:"%TEMP%\\x"
//   "List"=multi:"one","two"
//   "Count"=dword:0000000a
//   "Net"=dword-be:0000000a
//   "Big"=qword:0000000000000001
//   "Blob"=hex:01,02,ff
//   "Odd"=hex(12):01,02
//
// A section names a key by its full path; every key of the exported tree has
// one, so empty keys come back too. `@` is the default value. Quoted texts
// escape '\' and '"' with '\', and characters below U+0020 and U+007F as
// \xHH. The readable forms are written only where they give back exactly the
// bytes stored: a string ("...", expand:, multi:) is the machine's text
// encoding (UTF-8 with a zero byte on the desktop, UTF-16LE with a zero unit on
// the handheld) of valid text with no zero inside; dword:, dword-be: and qword:
// need exactly 4, 4 and 8 bytes. dword: and qword: read the bytes as a
// little-endian number, dword-be: shows them in stored order (a big-endian
// number). Everything else is hex(TYPE) with the type in hexadecimal (hex: for
// REG_BINARY). So an export read back into an empty machine of the same kind
// gives every value its type and bytes again; into the other kind, readable
// strings take that machine's encoding.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"

namespace tools {

inline constexpr std::string_view kExportHeader = "Kestrovane Registry Export 1";

struct RegValue {
  std::string name;  // UTF-8; empty is the default value
  uint32_t type = 0;
  std::string data;  // the value's bytes
  size_t line = 0;   // where an export file gave it
};

struct RegSection {
  std::string path;  // full key path, root name first
  std::vector<RegValue> values;
  size_t line = 0;   // where an export file gave it
};

// `"name"=form` (or `@=form`) for one value of `machine`.
std::string FormatValueLine(platform::Machine machine, const RegValue& value);

// A whole export file; false with `error` ("line N: ...") on bad input.
bool ParseExport(platform::Machine machine, std::string_view text, std::vector<RegSection>& sections,
                 std::string& error);

// The machine's text encoding of a UTF-8 text, with its terminator.
std::string EncodeText(platform::Machine machine, std::string_view utf8);
// The text of string data up to its first terminator, as UTF-8.
std::string DecodeText(platform::Machine machine, std::string_view data);

// REG_SZ ... REG_QWORD by name ("REG_SZ"), or a number; none when unknown.
std::optional<uint32_t> TypeFromName(std::string_view name);
std::string TypeName(uint32_t type);

// Data as `reg query` shows it: texts, numbers in 0x form, bytes in hex.
std::string DisplayData(platform::Machine machine, const RegValue& value);
// Data from `add /d` for the type; false with `error` when it does not fit.
bool DataFromArgument(platform::Machine machine, uint32_t type, std::string_view argument, std::string& data,
                      std::string& error);

}  // namespace tools
