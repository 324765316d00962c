/*
 * Free functions for Windows-style paths and plain text: adding and trimming backslashes,
 * shortening a path for display, cutting text out between markers, splitting, reading a value from
 * a command-line switch, replacing and inserting, number and count wording, UTF-8/UTF-16
 * conversion, escaping text for logs, and a null-aware case-insensitive compare. None keeps state
 * between calls or changes the text it is given. Only SplitBetweenToList, the nextPosition of
 * ExtractBetweenAt and the out-parameters of the two IfSet converters write into caller storage.
 * GetSwitchValue builds on ExtractBetween. LogSafeText walks its input with the two helpers in the
 * unnamed namespace, one decoding a UTF-8 character and one choosing its escape.
 */
#include "deskfoundation/text_utils.h"

#include <algorithm>
#include <cstdio>

#include "platform/text.h"

using platform::BOOL;
using platform::DWORD;

// Adds exactly one backslash when the text does not already end in one, so "C:\dir" becomes
// "C:\dir\" and "C:\dir\" stays as it is; empty text stays empty rather than becoming a root.
std::string AddBackslash(std::string_view path) {
  std::string result(path);
  if (!result.empty() && result.back() != '\\') result += '\\';
  return result;
}

// Removes at most one trailing backslash. The size test keeps it on any text of three characters
// or fewer, so "C:\" and "ab\" both stay unless force is set, while "C:\dir\" becomes "C:\dir".
std::string RemoveBackslash(std::string_view path, BOOL force) {
  std::string result(path);
  // A drive root ("C:\") keeps its backslash unless forced.
  if (!result.empty() && result.back() == '\\' && (result.size() > 3 || force)) result.pop_back();
  return result;
}

std::string ShortenPathForDisplay(std::string_view path, int maximum) {
  // Text that already fits comes back unchanged. A negative maximum skips this return, and the
  // loop below then drops every folder but the last.
  if (maximum >= 0 && static_cast<size_t>(maximum) >= path.size()) return std::string(path);

  // Head: a drive root, the server of a network path, or an ellipsis.
  std::string head;
  // A colon anywhere in the path makes the first three characters the head, whatever they are.
  if (path.find(':') != std::string_view::npos) {
    head = std::string(path.substr(0, 3));
  } else if (const size_t unc = path.find("\\\\"); unc != std::string_view::npos) {
    // The server name runs from just after the double backslash to the next backslash, or to the
    // end when there is none, so "\\srv\share\f" gives the head "\\srv\".
    const size_t serverStart = unc + 2;
    const size_t serverEnd = path.find('\\', serverStart);
    head = "\\\\" + std::string(path.substr(serverStart, serverEnd == std::string_view::npos
                                                             ? std::string_view::npos
                                                             : serverEnd - serverStart)) + "\\";
  } else {
    head = "...\\";
  }

  // Tail: the last backslash and the file name.
  std::string tail;
  // A path without any backslash leaves the tail empty.
  if (const size_t last = path.rfind('\\'); last != std::string_view::npos) tail = std::string(path.substr(last));

  // Middle: what lies between; the head counts by its length even where it
  // is an ellipsis rather than a part of the path.
  std::string middle;
  // When head and tail together cover the whole path, there is no middle and the result is the
  // head, " ..." and the tail.
  if (head.size() + tail.size() < path.size()) {
    middle = std::string(path.substr(head.size(), path.size() - head.size() - tail.size()));
  }

  // Drop leading folders until the text fits or one folder is left.
  while (static_cast<long>(middle.size() + head.size() + tail.size() + 4) > maximum) {
    const size_t sep = middle.find('\\');
    if (sep == std::string::npos) break;
    middle.erase(0, sep + 1);
  }

  std::string result = head;
  // With an empty middle, " ..." sits right before the tail, whose leading backslash separates it;
  // otherwise the kept folders follow " ...\".
  result += middle.empty() ? " ..." : " ...\\" + middle;
  result += tail;
  return result;
}

// Returns the text after the first startMarker, up to the first endMarker after it. An empty
// startMarker starts at the beginning, and a startMarker that is not found gives an empty result.
// An empty or missing endMarker takes everything to the end, so ("k=v;x", "=", ";") and ("k=v",
// "=", ";") both give "v".
std::string ExtractBetween(std::string_view text, std::string_view startMarker,
                           std::string_view endMarker) {
  if (text.empty()) return {};
  size_t from = 0;
  if (!startMarker.empty()) {
    const size_t at = text.find(startMarker);
    if (at == std::string_view::npos) return {};
    from = at + startMarker.size();
  }
  std::string_view rest = text.substr(from);
  if (!endMarker.empty()) {
    const size_t end = rest.find(endMarker);
    if (end != std::string_view::npos) rest = rest.substr(0, end);
  }
  return std::string(rest);
}

// Works like ExtractBetween but searches from position and reports through nextPosition where the
// end marker was met. nextPosition is written only on some paths: -1 when position lies outside
// the text, and the text length when the end marker is missing. It is left as it was when the
// start marker is not found or endMarker is empty, so callers should set it before the call.
std::string ExtractBetweenAt(std::string_view text, std::string_view startMarker,
                             std::string_view endMarker, int position, int& nextPosition) {
  if (position < 0 || static_cast<size_t>(position) >= text.size()) {
    nextPosition = -1;
    return {};
  }
  std::string_view rest = text.substr(static_cast<size_t>(position));
  if (!startMarker.empty()) {
    const size_t at = rest.find(startMarker);
    if (at == std::string_view::npos) return {};
    rest = rest.substr(at + startMarker.size());
  }
  if (!endMarker.empty()) {
    const size_t end = rest.find(endMarker);
    if (end == std::string_view::npos) {
      nextPosition = static_cast<int>(text.size());
    } else {
      nextPosition = position + static_cast<int>(end);
      rest = rest.substr(0, end);
    }
  }
  return std::string(rest);
}

// Appends the non-empty pieces between separators to list without clearing it, and returns FALSE
// only for a null list. Adjacent or trailing separators add nothing, so "a,,b," split on "," adds
// "a" and "b". An empty separator adds the whole text as one item, or nothing when the text is
// empty.
BOOL SplitBetweenToList(StringList* list, std::string_view text, std::string_view separator) {
  if (list == nullptr) return platform::FALSE;
  if (separator.empty()) {
    if (!text.empty()) list->emplace_back(text);
    return platform::TRUE;
  }
  size_t from = 0;
  // The <= lets a trailing separator move from to text.size(); the find there fails and the loop
  // ends.
  while (from <= text.size()) {
    const size_t at = text.find(separator, from);
    const size_t end = at == std::string_view::npos ? text.size() : at;
    if (end > from) list->emplace_back(text.substr(from, end - from));
    if (at == std::string_view::npos) break;
    from = at + separator.size();
  }
  return platform::TRUE;
}

// Lowercases both the switch and the command line, so the match ignores case and the returned
// value is lowercase too. Example: for the switch /Path in the line /Path="C:\My Dir" /x, the
// first cut gives ="c:\my. The quote in it triggers a wider cut to ="c:\my dir", and the value
// after "=" is "c:\my dir" with its quotes kept.
std::string GetSwitchValue(std::string_view switchText, std::string_view commandLine) {
  const std::string sw = platform::ToLowerText(switchText);
  std::string line = platform::ToLowerText(commandLine);
  // An empty switch would match at position 0, so it is treated as not found.
  const size_t at = sw.empty() ? std::string::npos : line.find(sw);
  if (at == std::string::npos) return {};

  std::string token = ExtractBetween(line.substr(at), sw, " ");
  if (token.find('"') != std::string::npos) {
    // A quoted value may hold spaces: mark the end of the closing quote and
    // take the token up to that mark.
    const size_t open = line.find('"', at + 1);
    const size_t close = open == std::string::npos ? std::string::npos : line.find('"', open + 1);
    // The marker goes straight after the closing quote so the cut keeps that quote. An unclosed
    // quote instead takes everything after the switch. The marker only goes into the local
    // lowercase copy.
    if (close != std::string::npos) {
      line.insert(close + 1, 1, '\x10');
      token = ExtractBetween(line.substr(at), sw, "\x10");
    } else {
      token = ExtractBetween(line.substr(at), sw, "");
    }
  }
  std::string value = ExtractBetween(token, "=", "");
  // The part after "-" is used only when nothing follows an "="; for example, the switch /n in the
  // line /n-3 gives 3.
  if (value.empty()) value = ExtractBetween(token, "-", "");
  return value;
}

// Replaces every non-overlapping match from left to right and resumes the search after the matched
// text, so inserted text is never searched again: replacing "aa" with "a" in "aaaa" gives "aa". An
// empty oldText returns the text unchanged.
std::string ReplaceText(std::string_view text, std::string_view oldText, std::string_view newText) {
  if (oldText.empty()) return std::string(text);
  std::string result;
  size_t from = 0;
  for (size_t at = text.find(oldText); at != std::string_view::npos; at = text.find(oldText, from)) {
    result.append(text.substr(from, at - from));
    result.append(newText);
    from = at + oldText.size();
  }
  result.append(text.substr(from));
  return result;
}

// A negative position inserts at the start, and one past the end appends, so InsertText("abc", 99,
// "x") gives "abcx".
std::string InsertText(std::string_view text, int position, std::string_view inserted) {
  std::string result(text);
  size_t at = position < 0 ? 0 : static_cast<size_t>(position);
  if (at > result.size()) at = result.size();
  result.insert(at, inserted);
  return result;
}

// Puts a comma before every group of three digits counted from the right. For 1234567 (7 digits),
// (7 - i) % 3 is 0 at i = 1 and i = 4, giving "1,234,567". Only a pad of exactly 1 right-aligns
// the result to 10 characters with leading spaces; a longer result such as "4,294,967,295" is
// never cut.
std::string FormatThousands(DWORD value, BOOL pad) {
  const std::string digits = std::to_string(value);
  std::string result;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) result += ',';
    result += digits[i];
  }
  if (pad == 1 && result.size() < 10) result.insert(0, 10 - result.size(), ' ');
  return result;
}

// The singular word is used only for exactly 1; zero takes the plural, so CountOf(0, "file",
// "files") gives "0 files".
std::string CountOf(size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string WideToAnsi(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

std::u16string AnsiToWide(std::string_view text) { return platform::Utf8ToUtf16(text); }

// A null text returns false and leaves out as it was; otherwise the converted text replaces out.
// AnsiToWideIfSet follows the same rule.
bool WideToAnsiIfSet(std::string& out, const char16_t* text) {
  if (text == nullptr) return false;
  out = WideToAnsi(text);
  return true;
}

bool AnsiToWideIfSet(std::u16string& out, const char* text) {
  if (text == nullptr) return false;
  out = AnsiToWide(text);
  return true;
}

// Strips one final "\n" and a "\r" just before it, but only when the text holds a "\r" somewhere.
// So "abc\r\n" becomes "abc", "abc\n" is returned as is, and "a\rb\n" becomes "a\rb".
std::string StripLineBreak(std::string_view text) {
  std::string result(text);
  if (result.find('\r') != std::string::npos && !result.empty() && result.back() == '\n') {
    result.pop_back();
    if (!result.empty() && result.back() == '\r') result.pop_back();
  }
  return result;
}

namespace {

// The length of the well-formed UTF-8 character at the start of `text` and
// its code point; 0 when the bytes there are not one (a stray continuation
// byte, an overlong form, a surrogate, a cut sequence, past U+10FFFF).
size_t utf8Character(std::string_view text, char32_t& code) {
  // text must hold at least one byte, because byte 0 is read unchecked; LogSafeText only calls
  // this with a non-empty remainder.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  size_t length = 0;
  char32_t min = 0;
  // The top bits of the lead byte give the sequence length and its payload bits; min is the
  // smallest code point that length may carry.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // The min test rejects overlong forms: the pair C0 80 assembles to 0, below the 0x80 that a
  // two-byte form needs.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// The visible form of a character a log line must not carry raw; empty for
// one it may.
std::string logEscape(char32_t code) {
  switch (code) {
    case U'\r': return "\\r";
    case U'\n': return "\\n";
    case U'\t': return "\\t";
    default: break;
  }
  // The buffer starts zeroed, so a character that needs no escape yields an empty string. The
  // longest escape, a backslash, u and four hex digits, fits in the 8 bytes.
  char text[8] = {};
  if (code < 0x20 || code == 0x7F) {
    std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned>(code));
  } else if ((code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029) {
    std::snprintf(text, sizeof text, "\\u%04X", static_cast<unsigned>(code));
  }
  return text;
}

}  // namespace

// Copies text for a log. Valid printable UTF-8 is kept as is, line breaks, tabs and other control
// characters become escapes, and each byte that starts no valid character is shown as \xNN. limit
// caps the bytes of escaped output, and the cut note comes after it. Example: with limit 5, the
// bytes a, b, line feed, c, d give a, b, the two-character escape \n and c, then stop before d and
// add the note with "5 bytes in all".
std::string LogSafeText(std::string_view text, size_t limit) {
  std::string out;
  out.reserve(std::min(text.size(), limit) + 16);
  size_t at = 0;
  while (at < text.size()) {
    char32_t code = 0;
    const size_t length = utf8Character(text.substr(at), code);
    std::string piece;
    if (length == 0) {
      // A byte that is no UTF-8 character is shown by its value.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[at]));
      piece = hex;
    } else if (std::string escaped = logEscape(code); !escaped.empty()) {
      piece = std::move(escaped);
    } else {
      piece.assign(text.substr(at, length));
    }
    // The cut falls between characters, never inside one or its escape.
    if (out.size() + piece.size() > limit) break;
    out += piece;
    // An invalid byte advances by one, so decoding restarts at the very next byte.
    at += length == 0 ? 1 : length;
  }
  // The note reports the full input size in bytes, however much was kept.
  if (at < text.size()) out += " [... cut: " + std::to_string(text.size()) + " bytes in all]";
  return out;
}

// Returns -1, 0 or 1 whatever size CompareNoCase returns, negated when ascending is FALSE. A null
// string counts as smaller than any text and two nulls as equal, so nulls come first in ascending
// order and last in descending order.
int CompareTextNoCase(const char* a, const char* b, BOOL ascending) {
  if (a != nullptr && b != nullptr) {
    const int c = platform::CompareNoCase(a, b);
    const int sign = c < 0 ? -1 : (c > 0 ? 1 : 0);
    return ascending ? sign : -sign;
  }
  if (a == nullptr && b == nullptr) return 0;
  const int missingFirst = a == nullptr ? -1 : 1;
  return ascending ? missingFirst : -missingFirst;
}
