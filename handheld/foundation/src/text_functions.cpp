/*
 * Stateless helpers over UTF-16 text: splitting, extracting and replacing pieces, grouping digits,
 * shortening paths, reading command-line switches, Base64 and a reversible character scramble.
 * Each function works only on its arguments and either returns a new string or fills an output the
 * caller passes. Conversions to and from 8-bit text go through the platform's UTF-8 helpers.
 */
#include "pdafoundation/text_functions.h"

#include <cstdio>
#include <random>

#include "platform/text.h"

// Appends to list without clearing it and drops empty pieces, so "a,,b," split on "," adds "a" and
// "b"; an empty delimiter adds the whole text as one piece.
void PdaSplitText(std::vector<std::u16string>& list, std::u16string_view text, std::u16string_view delimiter) {
  if (delimiter.empty()) {
    if (!text.empty()) list.emplace_back(text);
    return;
  }
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t next = text.find(delimiter, pos);
    const size_t stop = next == std::u16string_view::npos ? text.size() : next;
    if (stop > pos) list.emplace_back(text.substr(pos, stop - pos));
    if (next == std::u16string_view::npos) break;
    pos = next + delimiter.size();
  }
}

// Searches from startIndex; an empty start marker takes the text from there and a missing or empty
// end marker takes it to the end, setting nextIndex to the text size. nextIndex stays -1 when
// startIndex is out of range or the start marker is absent. For "a[b]c" with "[" and "]" from 0
// the result is "b" and nextIndex 3.
std::u16string PdaExtractText(std::u16string_view text, std::u16string_view startMarker,
                              std::u16string_view endMarker, int startIndex, int* nextIndex) {
  if (nextIndex) *nextIndex = -1;
  if (startIndex < 0 || static_cast<size_t>(startIndex) >= text.size()) return {};
  const std::u16string_view rest = text.substr(static_cast<size_t>(startIndex));
  size_t from = 0;
  if (!startMarker.empty()) {
    const size_t found = rest.find(startMarker);
    if (found == std::u16string_view::npos) return {};
    from = found + startMarker.size();
  }
  const size_t end = endMarker.empty() ? std::u16string_view::npos : rest.find(endMarker, from);
  if (end == std::u16string_view::npos) {
    if (nextIndex) *nextIndex = static_cast<int>(text.size());
    return std::u16string(rest.substr(from));
  }
  if (nextIndex) *nextIndex = static_cast<int>(end);
  return std::u16string(rest.substr(from, end - from));
}

// The search resumes after the inserted text, so replacing "a" with "aa" in "aa" gives "aaaa" and
// stops instead of looping.
void PdaReplaceText(std::u16string& text, std::u16string_view oldText, std::u16string_view newText) {
  if (oldText.empty()) return;
  size_t pos = 0;
  while ((pos = text.find(oldText, pos)) != std::u16string::npos) {
    text.replace(pos, oldText.size(), newText);
    pos += newText.size();
  }
}

// Negative positions insert at the front and positions past the end append.
void PdaInsertText(std::u16string& text, std::u16string_view insertion, int position) {
  size_t at = position < 0 ? 0 : static_cast<size_t>(position);
  if (at > text.size()) at = text.size();
  text.insert(at, insertion);
}

// An empty start marker is found at 0, so the text is taken from its start.
std::u16string PdaTextBetween(std::u16string_view text, std::u16string_view startMarker,
                              std::u16string_view endMarker) {
  const size_t start = text.find(startMarker);
  if (start == std::u16string_view::npos) return {};
  const size_t from = start + startMarker.size();
  const size_t end = endMarker.empty() ? std::u16string_view::npos : text.find(endMarker, from);
  return std::u16string(end == std::u16string_view::npos ? text.substr(from) : text.substr(from, end - from));
}

namespace {

// A comma goes before each digit whose count of remaining digits is a multiple of three: "1234567"
// becomes "1,234,567". bPad left-pads with spaces to 10 characters; longer results are not cut.
std::u16string groupDigits(std::string digits, int bPad) {
  std::string out;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  if (bPad && out.size() < 10) out.insert(0, 10 - out.size(), ' ');
  return platform::Utf8ToUtf16(out);
}

}  // namespace

std::u16string PdaFormatNumber(uint32_t value, int bPad) { return groupDigits(std::to_string(value), bPad); }

std::u16string PdaFormatNumber64(uint64_t value, int bPad) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.0f", static_cast<double>(value));
  return groupDigits(buffer, bPad);
}

std::u16string PdaFormatInt(int value) { return platform::Utf8ToUtf16(std::to_string(value)); }

std::u16string PdaAbbreviatePath(std::u16string_view path, size_t maxLength) {
  if (path.size() <= maxLength) return std::u16string(path);
  // The part that always stays: "X:\", "\\server\share\" or a leading "\".
  size_t prefixEnd = 0;
  if (path.size() >= 3 && path[1] == u':' && path[2] == u'\\') {
    prefixEnd = 3;
  } else if (path.substr(0, 2) == u"\\\\") {
    const size_t server = path.find(u'\\', 2);
    const size_t share = server == std::u16string_view::npos ? server : path.find(u'\\', server + 1);
    // A UNC path without a separator after the share keeps the whole path as its prefix and is
    // returned unchanged.
    prefixEnd = share == std::u16string_view::npos ? path.size() : share + 1;
  } else if (!path.empty() && path[0] == u'\\') {
    prefixEnd = 1;
  }
  const size_t lastSep = path.rfind(u'\\');
  // With no separator after the prefix there is nothing to drop, so the path comes back as it is,
  // even when too long.
  if (lastSep == std::u16string_view::npos || lastSep < prefixEnd) return std::u16string(path);
  const std::u16string_view prefix = path.substr(0, prefixEnd);
  const std::u16string_view last = path.substr(lastSep + 1);
  // Drop leading middle directories one at a time until the path fits.
  size_t cut = prefixEnd;
  while (true) {
    const size_t next = path.find(u'\\', cut);
    if (next == std::u16string_view::npos || next >= lastSep) break;
    cut = next + 1;
    std::u16string candidate(prefix);
    candidate += u" ...\\";
    candidate += path.substr(cut);
    if (candidate.size() <= maxLength) return candidate;
  }
  std::u16string shortest(prefix);
  shortest += u" ...\\";
  shortest += last;
  return shortest;
}

// At most one quote is removed from each end, each checked on its own.
std::u16string PdaStripQuotes(std::u16string_view text) {
  if (!text.empty() && text.front() == u'"') text.remove_prefix(1);
  if (!text.empty() && text.back() == u'"') text.remove_suffix(1);
  return std::u16string(text);
}

// The name matches without regard to case, only at the start or after a space, tab, '/' or '-',
// and must be followed by '=' or '-'; the first match wins. "/user=bob x" with "user" gives "bob",
// and /p="a b" gives "a b"; an unclosed quote takes the rest of the line.
std::u16string PdaGetSwitchValue(std::u16string_view commandLine, std::u16string_view name) {
  if (name.empty()) return {};
  // The strict bound keeps at least one character after the name for the joint.
  for (size_t i = 0; i + name.size() < commandLine.size(); ++i) {
    const bool boundary = i == 0 || commandLine[i - 1] == u' ' || commandLine[i - 1] == u'/' ||
                          commandLine[i - 1] == u'-' || commandLine[i - 1] == u'\t';
    if (!boundary || !platform::EqualsNoCase(commandLine.substr(i, name.size()), name)) continue;
    const char16_t joint = commandLine[i + name.size()];
    if (joint != u'=' && joint != u'-') continue;
    size_t from = i + name.size() + 1;
    if (from < commandLine.size() && commandLine[from] == u'"') {
      const size_t close = commandLine.find(u'"', from + 1);
      return std::u16string(commandLine.substr(from + 1, close == std::u16string_view::npos
                                                             ? std::u16string_view::npos
                                                             : close - from - 1));
    }
    size_t stop = from;
    while (stop < commandLine.size() && commandLine[stop] != u' ' && commandLine[stop] != u'\t') ++stop;
    return std::u16string(commandLine.substr(from, stop - from));
  }
  return {};
}

// Includes the terminator: "abc" gives 8 bytes.
size_t PdaTextByteSize(std::u16string_view text) { return (text.size() + 1) * sizeof(char16_t); }

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// Standard padded Base64; the output is 4 characters per started group of 3 bytes, so 1 byte gives
// "xx==". Null data gives an empty string and 0.
size_t PdaBase64Encode(const void* data, size_t size, std::string& out) {
  out.clear();
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (!bytes) size = 0;
  out.reserve((size + 2) / 3 * 4);
  for (size_t i = 0; i < size; i += 3) {
    const uint32_t b0 = bytes[i];
    const uint32_t b1 = i + 1 < size ? bytes[i + 1] : 0;
    const uint32_t b2 = i + 2 < size ? bytes[i + 2] : 0;
    const uint32_t triple = (b0 << 16) | (b1 << 8) | b2;
    out.push_back(kBase64[(triple >> 18) & 63]);
    out.push_back(kBase64[(triple >> 12) & 63]);
    out.push_back(i + 1 < size ? kBase64[(triple >> 6) & 63] : '=');
    out.push_back(i + 2 < size ? kBase64[triple & 63] : '=');
  }
  return out.size();
}

// Up to two trailing '=' are stripped; with padding the full length must be a multiple of 4, and a
// remainder of 1 is never valid. Any other character, whitespace included, clears out and gives
// -1. "TWE=" leaves 3 characters, 18 bits, so 2 bytes; leftover bits are dropped.
long PdaBase64Decode(std::string_view text, std::vector<uint8_t>& out) {
  out.clear();
  // Padding only at the end, at most two characters.
  size_t end = text.size();
  size_t padding = 0;
  while (end > 0 && text[end - 1] == '=' && padding < 2) {
    --end;
    ++padding;
  }
  if (padding > 0 && text.size() % 4 != 0) return -1;
  if (end % 4 == 1) return -1;
  out.reserve(end / 4 * 3 + 2);
  uint32_t buffer = 0;
  int bits = 0;
  for (size_t i = 0; i < end; ++i) {
    const int value = base64Value(text[i]);
    if (value < 0) {
      out.clear();
      return -1;
    }
    buffer = (buffer << 6) | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>((buffer >> bits) & 0xFF));
    }
  }
  return static_cast<long>(out.size());
}

// A null pointer returns false and leaves out untouched, as in the two helpers below.
bool PdaWideToAnsi(std::string& out, const char16_t* text) {
  if (!text) return false;
  out = platform::Utf16ToUtf8(text);
  return true;
}

bool PdaAnsiToWide(std::u16string& out, const char* text) {
  if (!text) return false;
  out = platform::Utf8ToUtf16(text);
  return true;
}

bool PdaDupText(std::u16string& out, const char16_t* text) {
  if (!text) return false;
  out = text;
  return true;
}

// A null pointer sorts before any string and two nulls compare equal.
int PdaCompareTextNoCase(const char16_t* a, const char16_t* b) {
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  return platform::CompareNoCase(std::u16string_view(a), std::u16string_view(b));
}

namespace {

// The scramble turns printable ASCII (32..126) within itself, so a scrambled
// password stays one byte per character in the ANSI field; other characters
// pass unchanged. Position 0 and 1 (the length digits) have fixed shifts, the
// later positions the total length minus the position.
constexpr int kFirst = 32;
constexpr int kRange = 95;
constexpr int kShift0 = 17;
constexpr int kShift1 = 41;

// For a total of 5, positions 0 to 4 get shifts 17, 41, 3, 2 and 1; the same total must be used to
// undo them.
int shiftAt(size_t position, size_t total) {
  if (position == 0) return kShift0;
  if (position == 1) return kShift1;
  return static_cast<int>((total - position) % kRange);
}

// Adding kRange keeps the sum non-negative for shifts down to -94, which covers every shift used
// here; 'A' with shift 17 becomes 'R'.
char16_t turn(char16_t c, int shift) {
  if (c < kFirst || c >= kFirst + kRange) return c;
  return static_cast<char16_t>(kFirst + (c - kFirst + shift + kRange) % kRange);
}

}  // namespace

// Scrambling lays out two length digits, the text and random printable padding up to length, then
// turns the digits and text with shifts based on their combined size n+2. Unscrambling undoes the
// two digits with the fixed shifts, reads n, and undoes the next n characters with the same n+2
// total, so padding is ignored. A length under 2, text over 99 characters or too long for length,
// or an unknown mode gives an empty string.
std::u16string PdaScrambleText(std::u16string_view text, int mode, int length) {
  if (length < 2) return {};
  if (mode == PDA_SCRAMBLE) {
    const size_t n = text.size();
    if (n > 99 || n > static_cast<size_t>(length) - 2) return {};
    std::u16string out;
    out.push_back(static_cast<char16_t>(u'0' + n / 10));
    out.push_back(static_cast<char16_t>(u'0' + n % 10));
    out.append(text);
    const size_t total = out.size();
    for (size_t k = 0; k < total; ++k) out[k] = turn(out[k], shiftAt(k, total));
    // Fresh random padding each call means the same text scrambles differently each time but
    // unscrambles the same.
    std::random_device seed;
    std::minstd_rand random(seed());
    std::uniform_int_distribution<int> printable(kFirst, kFirst + kRange - 1);
    while (out.size() < static_cast<size_t>(length)) out.push_back(static_cast<char16_t>(printable(random)));
    return out;
  }
  if (mode != PDA_UNSCRAMBLE || text.size() < 2) return {};
  const char16_t d0 = turn(text[0], -kShift0);
  const char16_t d1 = turn(text[1], -kShift1);
  // Digits that do not decode to '0'..'9' mean the input is not scrambled text, so nothing is
  // returned.
  if (d0 < u'0' || d0 > u'9' || d1 < u'0' || d1 > u'9') return {};
  const size_t n = static_cast<size_t>((d0 - u'0') * 10 + (d1 - u'0'));
  if (n + 2 > text.size()) return {};
  std::u16string out;
  for (size_t k = 2; k < n + 2; ++k) out.push_back(turn(text[k], -shiftAt(k, n + 2)));
  return out;
}
