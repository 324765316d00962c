#include "platform/text.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[i], advancing i; malformed input gives U+FFFD
// and consumes one byte.
char32_t decodeUtf8(std::string_view text, size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra;
  char32_t cp;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    cp = b0 & 0x07;
  } else {
    ++i;
    return kReplacement;
  }
  if (i + static_cast<size_t>(extra) >= text.size()) {
    ++i;
    return kReplacement;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Reject overlong forms, surrogates and values past U+10FFFF.
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += static_cast<size_t>(extra) + 1;
  return cp;
}

char32_t decodeUtf16(std::u16string_view text, size_t& i) {
  const char16_t u = text[i++];
  if (u < 0xD800 || u > 0xDFFF) return u;
  if (u <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
    const char16_t lo = text[i++];
    return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (lo - 0xDC00);
  }
  return kReplacement;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void appendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// ---- Case tables ------------------------------------------------------------
//
// case_tables.inc is made at build time from the Unicode data: for each
// mapping a row number per block of code points and the distinct rows of
// differences (see tools/make_case_tables.cpp).
#include "case_tables.inc"

template <typename Block, size_t Blocks, size_t Rows, size_t Width>
inline char32_t mapCase(const Block (&blocks)[Blocks], const int32_t (&rows)[Rows][Width], char32_t c) {
  static_assert(std::has_single_bit(Width));
  if (c >= kCaseTableLimit) return c;
  return static_cast<char32_t>(static_cast<int32_t>(c) + rows[blocks[c >> std::countr_zero(Width)]][c & (Width - 1)]);
}

// ASCII keys are the upper-case letters, the most common case by far.
inline char32_t asciiKey(unsigned char c) { return c - (static_cast<unsigned>(c - 'a') < 26u ? 0x20u : 0u); }

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The length of the common prefix of two ranges of units, eight bytes at a
// time.
template <typename Unit>
size_t commonPrefix(const Unit* a, const Unit* b, size_t n) {
  constexpr size_t kStep = 8 / sizeof(Unit);
  size_t i = 0;
  for (; i + kStep <= n; i += kStep) {
    uint64_t x = 0;
    uint64_t y = 0;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + i, sizeof y);
    if (x != y) break;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Equal units stand for equal characters, so the comparison starts at the
// first difference, moved back to the start of the character it lies in:
// a position whose unit continues a character (a UTF-8 continuation byte, a
// low surrogate) in either text is not one the decoder stops at.
template <typename View, typename Continues>
size_t firstDifference(View a, View b, Continues continues) {
  size_t i = commonPrefix(a.data(), b.data(), std::min(a.size(), b.size()));
  while (i > 0 && ((i < a.size() && continues(a[i])) || (i < b.size() && continues(b[i])))) --i;
  return i;
}

int sign(char32_t a, char32_t b) { return a < b ? -1 : 1; }

}  // namespace

bool IsWellFormedUtf16(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit < 0xD800 || unit > 0xDFFF) continue;
    if (unit > 0xDBFF || i + 1 == text.size() || !isLowSurrogate(text[i + 1])) return false;
    ++i;
  }
  return true;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) appendUtf16(out, decodeUtf8(text, i));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) appendUtf8(out, decodeUtf16(text, i));
  return out;
}

char32_t ToUpperChar(char32_t c) { return mapCase(kUpperBlocks, kUpperRows, c); }

char32_t ToLowerChar(char32_t c) { return mapCase(kLowerBlocks, kLowerRows, c); }

char32_t NoCaseKey(char32_t c) {
  return c < 0x80 ? asciiKey(static_cast<unsigned char>(c)) : mapCase(kKeyBlocks, kKeyRows, c);
}

std::u16string NoCaseKeyText(std::u16string_view text) {
  std::u16string out(text);
  // A key keeps its code point's plane, so units that are not surrogates
  // map in place and a pair keeps its length.
  for (size_t i = 0; i < out.size(); ++i) {
    const char16_t unit = out[i];
    if (unit < 0x80) {
      out[i] = static_cast<char16_t>(asciiKey(static_cast<unsigned char>(unit)));
    } else if (unit < 0xD800 || unit > 0xDFFF) {
      out[i] = static_cast<char16_t>(NoCaseKey(unit));
    } else if (unit <= 0xDBFF && i + 1 < out.size() && isLowSurrogate(out[i + 1])) {
      size_t at = i;
      const char32_t key = NoCaseKey(decodeUtf16(text, at)) - 0x10000;
      out[i] = static_cast<char16_t>(0xD800 + (key >> 10));
      out[++i] = static_cast<char16_t>(0xDC00 + (key & 0x3FF));
    } else {
      out[i] = static_cast<char16_t>(kReplacement);  // a lone surrogate compares as U+FFFD
    }
  }
  return out;
}

namespace {

char32_t baseLetter(char32_t c) {
  if (c >= kBaseTableLimit) return c;
  return mapCase(kBaseBlocks, kBaseRows, c);
}

bool isSpacing(char32_t c) {
  return c == u' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::u16string NameKeyText(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const char32_t c = decodeUtf16(text, i);
    if (isSpacing(c)) continue;
    const char32_t letter = baseLetter(c);
    if (letter != 0) appendUtf16(out, NoCaseKey(letter));
  }
  return out;
}

bool SameNameText(std::string_view a, std::string_view b) {
  return NameKeyText(Utf8ToUtf16(a)) == NameKeyText(Utf8ToUtf16(b));
}

std::string ToUpperText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) appendUtf8(out, ToUpperChar(decodeUtf8(text, i)));
  return out;
}

std::string ToLowerText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) appendUtf8(out, ToLowerChar(decodeUtf8(text, i)));
  return out;
}

std::u16string ToUpperText(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) appendUtf16(out, ToUpperChar(decodeUtf16(text, i)));
  return out;
}

std::u16string ToLowerText(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) appendUtf16(out, ToLowerChar(decodeUtf16(text, i)));
  return out;
}

int CompareNoCase(std::string_view a, std::string_view b) {
  size_t i = firstDifference(a, b, isContinuation);
  size_t j = i;
  while (i < a.size() && j < b.size()) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[j]);
    if ((x | y) < 0x80) {
      const char32_t kx = asciiKey(x);
      const char32_t ky = asciiKey(y);
      if (kx != ky) return sign(kx, ky);
      ++i;
      ++j;
      continue;
    }
    const char32_t kx = NoCaseKey(decodeUtf8(a, i));
    const char32_t ky = NoCaseKey(decodeUtf8(b, j));
    if (kx != ky) return sign(kx, ky);
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  size_t i = firstDifference(a, b, isLowSurrogate);
  size_t j = i;
  while (i < a.size() && j < b.size()) {
    const char32_t kx = NoCaseKey(decodeUtf16(a, i));
    const char32_t ky = NoCaseKey(decodeUtf16(b, j));
    if (kx != ky) return sign(kx, ky);
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return CompareNoCase(a, b) == 0; }

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  // Keys keep the number of units of their code points.
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

size_t Utf8PrefixLength(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  size_t n = maxBytes;
  // Step back over continuation bytes to the start of the character that
  // would be cut.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

size_t Utf16PrefixLength(std::u16string_view text, size_t maxUnits) {
  if (text.size() <= maxUnits) return text.size();
  size_t n = maxUnits;
  if (n > 0 && text[n] >= 0xDC00 && text[n] <= 0xDFFF && text[n - 1] >= 0xD800 &&
      text[n - 1] <= 0xDBFF)
    --n;
  return n;
}

const char* CaseDataVersionText() { return kCaseDataVersionText; }

uint32_t CaseDataVersion() { return kCaseDataVersion; }

}  // namespace platform
