/*
 * Converts registry values between their stored bytes and three text forms: export-file lines,
 * `reg query`-style display text and `add /d` arguments. FormatValueLine writes a readable form
 * only when splitTexts, singleText, multiText or a size check show that the bytes can be rebuilt
 * exactly, and otherwise writes hex(TYPE). ParseExport reads a file line by line: the header must
 * come first, each [ROOT\PATH] line opens a RegSection, and every other line goes to parseValue,
 * which reads it with a Cursor. All string data passes through EncodeText and DecodeText, so the
 * Machine kind decides between UTF-8 with a zero byte and UTF-16 with a zero unit.
 */
#include "reg_text.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/byte_codec.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace tools {

using platform::Machine;

namespace {

// ---- Text encodings -------------------------------------------------------------

bool validUtf8(std::string_view text) { return platform::Utf16ToUtf8(platform::Utf8ToUtf16(text)) == text; }
// Like validUtf8, this calls text valid when a round trip through the other encoding gives back
// the same text.
bool validUtf16(std::u16string_view text) { return platform::Utf8ToUtf16(platform::Utf16ToUtf8(text)) == text; }

// Value data (held as a byte string) seen as the codec's bytes, and back.
std::span<const uint8_t> bytesOf(std::string_view data) {
  // The span borrows the string's storage without copying, so it must not outlive `data`.
  return {reinterpret_cast<const uint8_t*>(data.data()), data.size()};
}
std::string dataOf(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// Every whole UTF-16LE unit of the data.
std::u16string unitsOf(std::string_view data) {
  std::u16string units;
  // An odd last byte is left out; splitTexts rejects odd sizes before it calls this.
  platform::ByteReader(bytesOf(data)).GetUnits(data.size() / 2, units);
  return units;
}

// Splits string data into its zero-terminated pieces when every piece is
// valid text; `pieces` then gives back exactly `data` as
// piece0 NUL piece1 NUL ... (the final NUL included in the last piece's end).
// False when the data is not whole units, lacks the final terminator, or holds
// text that does not convert.
bool splitTexts(Machine machine, std::string_view data, std::vector<std::string>& pieces) {
  pieces.clear();
  if (machine == Machine::Desktop) {
    // Desktop data must end in a zero byte. For example, "a\0b\0" leaves rest "a\0b" and gives the
    // pieces "a" and "b"; a lone "\0" gives one empty piece.
    if (data.empty() || data.back() != '\0') return false;
    std::string_view rest = data.substr(0, data.size() - 1);
    while (true) {
      const size_t end = rest.find('\0');
      const std::string_view piece = rest.substr(0, end);
      if (!validUtf8(piece)) return false;
      pieces.emplace_back(piece);
      // The piece after the last inner zero is pushed before the loop stops, so a trailing empty
      // piece is kept: "a\0\0" gives "a" and "". multiText relies on that empty piece to see the
      // closing terminator.
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    return true;
  }
  // Handheld data needs an even byte count of at least one unit, and its last unit must be zero.
  if (data.size() < 2 || data.size() % 2 != 0) return false;
  const std::u16string units = unitsOf(data);
  if (units.back() != u'\0') return false;
  std::u16string_view rest(units.data(), units.size() - 1);
  while (true) {
    const size_t end = rest.find(u'\0');
    const std::u16string_view piece = rest.substr(0, end);
    if (!validUtf16(piece)) return false;
    // Pieces come back as UTF-8 on both kinds of machine.
    pieces.push_back(platform::Utf16ToUtf8(piece));
    if (end == std::u16string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return true;
}

// One string with its terminator and nothing else.
bool singleText(Machine machine, std::string_view data, std::string& text) {
  std::vector<std::string> pieces;
  // Exactly one piece means the text holds no inner zero. "a\0b\0" splits into two pieces, so
  // FormatValueLine falls back to hex.
  if (!splitTexts(machine, data, pieces) || pieces.size() != 1) return false;
  text = pieces[0];
  return true;
}

// Non-empty strings each with a terminator, then one more terminator.
bool multiText(Machine machine, std::string_view data, std::vector<std::string>& strings) {
  // "one\0two\0\0" splits into "one", "two" and ""; the last empty piece is the closing terminator
  // and is dropped. "\0\0" leaves [""] and fails the check below, and a lone "\0" fails size < 2,
  // so neither is written as multi:.
  if (!splitTexts(machine, data, strings) || strings.size() < 2 || !strings.back().empty()) return false;
  strings.pop_back();
  for (const std::string& s : strings) {
    // An empty string inside the list would read back as the list's end, so such data stays hex.
    if (s.empty()) return false;
  }
  return true;
}

// Each string carries its own terminator, and one more encoded empty text adds the closing
// terminator; an empty list gives just that one terminator.
std::string encodeMulti(Machine machine, const std::vector<std::string>& strings) {
  std::string data;
  for (const std::string& s : strings) data += EncodeText(machine, s);
  data += EncodeText(machine, "");
  return data;
}

// ---- Quoting -------------------------------------------------------------------

std::string quote(std::string_view text) {
  // These escapes are the ones Cursor::quoted reads back. Backslash and quote get a backslash,
  // control bytes and 0x7F become lowercase \xHH (a tab becomes \x09), and bytes from 0x80 pass
  // through, so UTF-8 text stays readable.
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[5];
      // Five chars hold the backslash, the x, two digits and the terminator.
      std::snprintf(escape, sizeof(escape), "\\x%02x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Export lines use commas and lowercase ("01,02,ff"); DisplayData uses no commas and uppercase
// ("0102FF").
std::string hexBytes(std::string_view data, bool commas, bool upper) {
  static const char* const kLower = "0123456789abcdef";
  static const char* const kUpper = "0123456789ABCDEF";
  const char* digits = upper ? kUpper : kLower;
  std::string out;
  for (size_t i = 0; i < data.size(); ++i) {
    if (commas && i > 0) out += ',';
    const auto byte = static_cast<unsigned char>(data[i]);
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
  }
  return out;
}

// A dword (4 bytes) or qword (8 bytes) number as stored.
uint64_t littleEndian(std::string_view data) {
  // Callers check first that the size is 4 or 8; any size other than 8 reads 4 bytes.
  return data.size() == 8 ? platform::LoadU64(bytesOf(data).data()) : platform::LoadU32(bytesOf(data).data());
}
uint64_t bigEndian(std::string_view data) { return platform::LoadU32BigEndian(bytesOf(data).data()); }

std::string hexNumber(uint64_t value, int digits) {
  char buffer[24];
  // Pads to at least `digits` digits: 10 with 8 gives "0000000a" and with 1 gives "a". Wider
  // values print all their digits.
  std::snprintf(buffer, sizeof(buffer), "%0*llx", digits, static_cast<unsigned long long>(value));
  return buffer;
}

// ---- Reading a line -------------------------------------------------------------

class Cursor {
 public:
  // Reads one line left to right through m_pos. Parsing stops at the first failure, so a method
  // that fails may leave m_pos partway through the line.
  explicit Cursor(std::string_view line) : m_line(line) {}
  bool atEnd() const { return m_pos == m_line.size(); }
  // substr clamps at the line's end, so a word longer than what remains simply fails to match and
  // m_pos stays put.
  bool take(std::string_view word) {
    if (m_line.substr(m_pos, word.size()) != word) return false;
    m_pos += word.size();
    return true;
  }

  // Reverses quote(): the line text "a\x09" yields 'a' followed by a tab. Any escape other than
  // \\, \" or \xHH is an error.
  bool quoted(std::string& out, std::string& error) {
    out.clear();
    if (!take("\"")) return fail(error, "a quoted text was expected");
    while (m_pos < m_line.size()) {
      const char c = m_line[m_pos++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      // A backslash as the last character leaves the loop, and the text is then reported as not
      // closed.
      if (m_pos >= m_line.size()) break;
      const char e = m_line[m_pos++];
      if (e == '\\' || e == '"') {
        out += e;
      } else if (e == 'x') {
        uint64_t byte = 0;
        if (!hex(2, byte)) return fail(error, "\\x needs two hexadecimal digits");
        out += static_cast<char>(byte);
      } else {
        return fail(error, std::string("unknown escape \\") + e);
      }
    }
    return fail(error, "the quoted text is not closed");
  }

  // Exactly `digits` hexadecimal digits.
  bool hex(size_t digits, uint64_t& value) {
    // Too few characters left fails without moving m_pos.
    if (m_line.size() - m_pos < digits) return false;
    const std::string_view part = m_line.substr(m_pos, digits);
    for (const char c : part) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    // The result of from_chars is not checked because every character was tested above, and 16 hex
    // digits fit in uint64_t.
    std::from_chars(part.data(), part.data() + part.size(), value, 16);
    m_pos += digits;
    return true;
  }

  // 1..8 hexadecimal digits.
  bool hexType(uint32_t& type) {
    const size_t start = m_pos;
    while (m_pos < m_line.size() && std::isxdigit(static_cast<unsigned char>(m_line[m_pos]))) ++m_pos;
    const std::string_view part = m_line.substr(start, m_pos - start);
    if (part.empty() || part.size() > 8) return false;
    std::from_chars(part.data(), part.data() + part.size(), type, 16);
    return true;
  }

  // hh,hh,... to the end of the line (possibly nothing).
  bool bytes(std::string& out) {
    // A comma is required before each byte after the first. A trailing comma fails because hex(2)
    // then finds nothing, and an empty rest gives empty data.
    out.clear();
    while (!atEnd()) {
      if (!out.empty() && !take(",")) return false;
      uint64_t byte = 0;
      if (!hex(2, byte)) return false;
      out += static_cast<char>(byte);
    }
    return true;
  }

 private:
  // Sets `error` and returns false, so callers can write `return fail(...)`.
  static bool fail(std::string& error, std::string text) {
    error = std::move(text);
    return false;
  }
  std::string_view m_line;
  size_t m_pos = 0;
};

// Reads the name (@ for the default or a quoted text), then '=', then tries each typed prefix; a
// bare quoted text is REG_SZ. The whole line must be used up, which the check at the end enforces.
bool parseValue(Machine machine, std::string_view line, RegValue& value, std::string& error) {
  Cursor cur(line);
  if (cur.take("@")) {
    value.name.clear();
  } else if (!cur.quoted(value.name, error)) {
    return false;
  }
  if (!cur.take("=")) {
    error = "'=' was expected after the value name";
    return false;
  }
  std::string text;
  uint64_t number = 0;
  // String forms store the target machine's encoding with its terminator, so one file can be
  // imported into either kind of machine.
  if (cur.take("expand:")) {
    if (!cur.quoted(text, error)) return false;
    value.type = platform::REG_EXPAND_SZ;
    value.data = EncodeText(machine, text);
  } else if (cur.take("multi:")) {
    std::vector<std::string> strings;
    // multi: needs at least one quoted string; each further string follows a comma.
    do {
      if (!cur.quoted(text, error)) return false;
      strings.push_back(text);
    } while (cur.take(","));
    value.type = platform::REG_MULTI_SZ;
    value.data = encodeMulti(machine, strings);
  } else if (cur.take("dword-be:")) {
    if (!cur.hex(8, number)) {
      error = "dword-be: needs eight hexadecimal digits";
      return false;
    }
    value.type = platform::REG_DWORD_BIG_ENDIAN;
    uint8_t bytes[4];
    // The bytes are stored most significant first: 0000000a becomes 00 00 00 0a.
    platform::StoreU32BigEndian(bytes, static_cast<uint32_t>(number));
    value.data = dataOf(bytes);
  } else if (const bool dword = cur.take("dword:"); dword || cur.take("qword:")) {
    // A dword takes 8 digits and a qword 16. StoreU64 fills all eight bytes, and digits / 2 keeps
    // the first 4 or all 8.
    const size_t digits = dword ? 8 : 16;
    if (!cur.hex(digits, number)) {
      error = dword ? "dword: needs eight hexadecimal digits" : "qword: needs sixteen hexadecimal digits";
      return false;
    }
    value.type = dword ? platform::REG_DWORD : platform::REG_QWORD;
    uint8_t bytes[8];
    platform::StoreU64(bytes, number);
    value.data = dataOf(std::span<const uint8_t>(bytes, digits / 2));
  } else if (cur.take("hex:")) {
    value.type = platform::REG_BINARY;
    if (!cur.bytes(value.data)) {
      error = "hex: needs bytes as two hexadecimal digits separated by commas";
      return false;
    }
  } else if (cur.take("hex(")) {
    // hex(12):01,02 gives type 0x12 and the data 01 02. The type takes 1 to 8 hex digits.
    if (!cur.hexType(value.type) || !cur.take("):")) {
      error = "hex(TYPE): needs the type in hexadecimal";
      return false;
    }
    if (!cur.bytes(value.data)) {
      error = "hex(TYPE): needs bytes as two hexadecimal digits separated by commas";
      return false;
    }
  } else {
    if (!cur.quoted(text, error)) return false;
    value.type = platform::REG_SZ;
    value.data = EncodeText(machine, text);
  }
  if (!cur.atEnd()) {
    error = "unexpected text after the value";
    return false;
  }
  return true;
}

}  // namespace

// ---- Public ---------------------------------------------------------------------

std::string EncodeText(Machine machine, std::string_view utf8) {
  // On the desktop "ab" becomes 61 62 00; the handheld gets UTF-16 units with a zero unit through
  // TerminatedUnits.
  if (machine == Machine::Desktop) return std::string(utf8) + '\0';
  return dataOf(platform::TerminatedUnits(platform::Utf8ToUtf16(utf8)));
}

std::string DecodeText(Machine machine, std::string_view data) {
  // Data with no zero is decoded whole, because find returns npos and substr then keeps
  // everything.
  if (machine == Machine::Desktop) return std::string(data.substr(0, data.find('\0')));
  return platform::Utf16ToUtf8(platform::UnitsUntilZero(bytesOf(data)));
}

std::string FormatValueLine(Machine machine, const RegValue& value) {
  std::string line = value.name.empty() ? "@=" : quote(value.name) + "=";
  std::string text;
  std::vector<std::string> strings;
  // Each readable case checks the bytes first; if they do not fit, the break falls through to
  // hex(TYPE), which keeps the exact bytes. A REG_DWORD of 3 bytes is therefore written as
  // hex(TYPE).
  switch (value.type) {
    case platform::REG_SZ:
      if (singleText(machine, value.data, text)) return line + quote(text);
      break;
    case platform::REG_EXPAND_SZ:
      if (singleText(machine, value.data, text)) return line + "expand:" + quote(text);
      break;
    case platform::REG_MULTI_SZ:
      if (multiText(machine, value.data, strings)) {
        line += "multi:";
        for (size_t i = 0; i < strings.size(); ++i) line += (i ? "," : "") + quote(strings[i]);
        return line;
      }
      break;
    case platform::REG_DWORD:
      if (value.data.size() == 4) return line + "dword:" + hexNumber(littleEndian(value.data), 8);
      break;
    case platform::REG_DWORD_BIG_ENDIAN:
      if (value.data.size() == 4) return line + "dword-be:" + hexNumber(bigEndian(value.data), 8);
      break;
    case platform::REG_QWORD:
      if (value.data.size() == 8) return line + "qword:" + hexNumber(littleEndian(value.data), 16);
      break;
    case platform::REG_BINARY:
      // REG_BINARY of any length, empty included, is written as hex:.
      return line + "hex:" + hexBytes(value.data, true, false);
    default:
      break;
  }
  char type[16];
  // Lowercase hex with no prefix, which is what Cursor::hexType reads back.
  std::snprintf(type, sizeof(type), "%x", value.type);
  return line + "hex(" + type + "):" + hexBytes(value.data, true, false);
}

bool ParseExport(Machine machine, std::string_view text, std::vector<RegSection>& sections,
                 std::string& error) {
  // Lines end at \n and a trailing \r is dropped, so CRLF files also parse. lineNumber counts from
  // 1 for error messages and for each section's and value's line.
  sections.clear();
  size_t lineNumber = 0;
  bool sawHeader = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline is still read, and a final newline adds no extra empty line
    // because the text is then empty.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(lineNumber) + ": " + why;
      return false;
    };
    if (!sawHeader) {
      // A UTF-8 byte order mark is skipped, and only in front of the header.
      if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
      if (line != kExportHeader) return fail("the file does not begin with \"" + std::string(kExportHeader) + "\"");
      sawHeader = true;
      continue;
    }
    // Blank lines and ';' lines are skipped only after the header; before it, a blank line fails
    // the header check.
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      // The size check rejects "[]". The root is the text up to the first backslash, so in
      // "[HKEY_CURRENT_USER]" the whole path is the root.
      if (line.back() != ']' || line.size() < 3) return fail("a key section is [ROOT\\PATH]");
      const std::string_view path = line.substr(1, line.size() - 2);
      if (!platform::RegRootFromName(path.substr(0, path.find('\\')))) {
        return fail("unknown root key in [" + std::string(path) + "]");
      }
      // Later value lines attach to the last section pushed.
      sections.push_back(RegSection{std::string(path), {}, lineNumber});
      continue;
    }
    if (sections.empty()) return fail("a value comes before any [key] section");
    RegValue value;
    std::string why;
    if (!parseValue(machine, line, value, why)) return fail(why);
    value.line = lineNumber;
    sections.back().values.push_back(std::move(value));
  }
  // This is reached only when the text was empty, because any first line either sets sawHeader or
  // fails.
  if (!sawHeader) {
    error = "the file is empty";
    return false;
  }
  return true;
}

// Matches one of the nine names, ignoring case; any other text gives no value.
std::optional<uint32_t> TypeFromName(std::string_view name) {
  static const struct {
    const char* name;
    uint32_t type;
  } kTypes[] = {{"REG_NONE", platform::REG_NONE},
                {"REG_SZ", platform::REG_SZ},
                {"REG_EXPAND_SZ", platform::REG_EXPAND_SZ},
                {"REG_BINARY", platform::REG_BINARY},
                {"REG_DWORD", platform::REG_DWORD},
                {"REG_DWORD_BIG_ENDIAN", platform::REG_DWORD_BIG_ENDIAN},
                {"REG_LINK", platform::REG_LINK},
                {"REG_MULTI_SZ", platform::REG_MULTI_SZ},
                {"REG_QWORD", platform::REG_QWORD}};
  for (const auto& entry : kTypes) {
    if (platform::EqualsNoCase(name, entry.name)) return entry.type;
  }
  return std::nullopt;
}

// Unknown types are shown as 0x and lowercase hex, for example 0x12.
std::string TypeName(uint32_t type) {
  switch (type) {
    case platform::REG_NONE: return "REG_NONE";
    case platform::REG_SZ: return "REG_SZ";
    case platform::REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case platform::REG_BINARY: return "REG_BINARY";
    case platform::REG_DWORD: return "REG_DWORD";
    case platform::REG_DWORD_BIG_ENDIAN: return "REG_DWORD_BIG_ENDIAN";
    case platform::REG_LINK: return "REG_LINK";
    case platform::REG_MULTI_SZ: return "REG_MULTI_SZ";
    case platform::REG_QWORD: return "REG_QWORD";
    default: {
      char buffer[24];
      std::snprintf(buffer, sizeof(buffer), "0x%x", type);
      return buffer;
    }
  }
}

// Strings are decoded up to the first terminator. A multi-string is joined with the two characters
// \0, the separator DataFromArgument splits on. Numbers are shown as short 0x hex, and anything
// else, including malformed data, as uppercase hex without commas.
std::string DisplayData(Machine machine, const RegValue& value) {
  switch (value.type) {
    case platform::REG_SZ:
    case platform::REG_EXPAND_SZ:
      return DecodeText(machine, value.data);
    case platform::REG_MULTI_SZ: {
      std::vector<std::string> strings;
      if (!multiText(machine, value.data, strings)) break;
      std::string out;
      // "one" and "two" become one\0two.
      for (size_t i = 0; i < strings.size(); ++i) out += (i ? "\\0" : "") + strings[i];
      return out;
    }
    case platform::REG_DWORD:
      if (value.data.size() == 4) return "0x" + hexNumber(littleEndian(value.data), 1);
      break;
    case platform::REG_DWORD_BIG_ENDIAN:
      if (value.data.size() == 4) return "0x" + hexNumber(bigEndian(value.data), 1);
      break;
    case platform::REG_QWORD:
      if (value.data.size() == 8) return "0x" + hexNumber(littleEndian(value.data), 1);
      break;
    default:
      break;
  }
  return hexBytes(value.data, false, true);
}

bool DataFromArgument(Machine machine, uint32_t type, std::string_view argument, std::string& data,
                      std::string& error) {
  auto number = [&](uint64_t limit, uint64_t& value) {
    std::string_view digits = argument;
    int base = 10;
    // The base changes to 16 only when digits follow "0x"; a bare "0x" stays base 10 and fails.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
      digits.remove_prefix(2);
      base = 16;
    }
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // The whole text must be digits and within `limit`. "0x1F" gives 31, "12a" fails, and a dword
    // above 0xFFFFFFFF fails.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value > limit) {
      error = "\"" + std::string(argument) + "\" is not a number for " + TypeName(type);
      return false;
    }
    return true;
  };
  uint64_t value = 0;
  data.clear();
  switch (type) {
    case platform::REG_SZ:
    case platform::REG_EXPAND_SZ:
      data = EncodeText(machine, argument);
      return true;
    case platform::REG_MULTI_SZ: {
      // Strings are separated by the two characters \0, as `reg add` takes them.
      std::vector<std::string> strings;
      std::string_view rest = argument;
      // The argument "a\0b" gives "a" and "b". A trailing \0 adds no empty string because the loop
      // ends once rest is empty, and an empty argument gives only the closing terminator.
      while (!rest.empty()) {
        const size_t end = rest.find("\\0");
        strings.emplace_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 2);
      }
      data = encodeMulti(machine, strings);
      return true;
    }
    case platform::REG_DWORD:
    case platform::REG_DWORD_BIG_ENDIAN:
      // An empty argument counts as zero.
      if (argument.empty()) argument = "0";
      if (!number(0xFFFFFFFFull, value)) return false;
      for (int i = 0; i < 4; ++i) {
        // For the value 0x0A, REG_DWORD stores 0a 00 00 00 and the big-endian type stores 00 00 00
        // 0a.
        const int shift = type == platform::REG_DWORD ? 8 * i : 8 * (3 - i);
        data += static_cast<char>((value >> shift) & 0xFF);
      }
      return true;
    case platform::REG_QWORD:
      if (argument.empty()) argument = "0";
      if (!number(UINT64_MAX, value)) return false;
      for (int i = 0; i < 8; ++i) data += static_cast<char>((value >> (8 * i)) & 0xFF);
      return true;
    default: {
      // Bytes in hexadecimal, with or without commas between them.
      std::string digits;
      for (const char c : argument) {
        // Commas may appear anywhere, so "01,02" and "0102" give the same bytes. An odd digit
        // count fails, and an empty argument gives empty data.
        if (c == ',') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
          error = "data of " + TypeName(type) + " is bytes in hexadecimal";
          return false;
        }
        digits += c;
      }
      if (digits.size() % 2 != 0) {
        error = "data of " + TypeName(type) + " needs two hexadecimal digits per byte";
        return false;
      }
      for (size_t i = 0; i < digits.size(); i += 2) {
        unsigned byte = 0;
        std::from_chars(digits.data() + i, digits.data() + i + 2, byte, 16);
        data += static_cast<char>(byte);
      }
      return true;
    }
  }
}

}  // namespace tools
