#pragma once
// Text conversions and the one case-insensitive comparison that both machines
// share, so that the desktop and the handheld sort names the same way.
//
// Desktop text is UTF-8 (std::string), handheld text UTF-16 (std::u16string).
// Malformed input (a broken UTF-8 sequence, a lone surrogate) becomes U+FFFD;
// nothing is dropped silently.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace platform {

PLATFORM_API std::u16string Utf8ToUtf16(std::string_view text);
PLATFORM_API std::string Utf16ToUtf8(std::u16string_view text);

// True when the text holds no lone surrogate, so that it has a UTF-8 form and
// converts there and back unchanged.
PLATFORM_API bool IsWellFormedUtf16(std::u16string_view text);

// Case. The mappings come from the Unicode character data (the Debian
// package unicode-data), turned into tables when the layer is built; no
// table is typed by hand. Every script the data knows is covered.

// The simple (one-to-one) upper- and lower-case mappings of a code point.
PLATFORM_API char32_t ToUpperChar(char32_t c);
PLATFORM_API char32_t ToLowerChar(char32_t c);

PLATFORM_API std::string ToUpperText(std::string_view text);
PLATFORM_API std::string ToLowerText(std::string_view text);
PLATFORM_API std::u16string ToUpperText(std::u16string_view text);
PLATFORM_API std::u16string ToLowerText(std::u16string_view text);

// The key CompareNoCase orders a code point by. Two code points have one key
// exactly when Unicode simple case folding makes them equal (Σ, σ and ς;
// Ꭰ and ꭰ; K, k and the Kelvin sign). A key is the upper-case member of its
// class where there is one, so names sort as upper-cased names do (the
// order of the originals' file systems). A key never moves a code point
// into or out of the basic plane.
PLATFORM_API char32_t NoCaseKey(char32_t c);
// The key of every code point of a text. For texts without surrogates,
// comparing two key texts unit by unit gives CompareNoCase's order; keys made
// once spare a sort the case mapping of every comparison.
PLATFORM_API std::u16string NoCaseKeyText(std::u16string_view text);

// Compares code point by code point by NoCaseKey; <0, 0 or >0. Malformed
// input compares as the U+FFFD it converts to.
PLATFORM_API int CompareNoCase(std::string_view a, std::string_view b);
PLATFORM_API int CompareNoCase(std::u16string_view a, std::u16string_view b);
PLATFORM_API bool EqualsNoCase(std::string_view a, std::string_view b);
PLATFORM_API bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

// The key two people's names compare by: case, accents and spacing aside.
// Each code point becomes its NoCaseKey, a Latin, Greek or Cyrillic letter
// with accents its letter without them (U+00C9 and "e", U+0160 and "s"; its
// canonical decomposition's base letter), a combining accent (U+0300 to
// U+036F) and every space (tabs, line breaks, no-break spaces) nothing. The
// marks of other scripts stay: they change the name (a kana with its voicing
// mark is another sound).
PLATFORM_API std::u16string NameKeyText(std::u16string_view text);
PLATFORM_API bool SameNameText(std::string_view a, std::string_view b);

// The version of the Unicode data behind the case tables, as its text
// ("15.0.0") and as major << 16 | minor << 8 | update. An order that was
// stored by CompareNoCase (an index, a collation) notes it, so that an order
// made with other data is made again.
PLATFORM_API const char* CaseDataVersionText();
PLATFORM_API uint32_t CaseDataVersion();

// Byte length of the longest prefix of `text` that is at most `maxBytes` long
// and ends on a character boundary (for cutting a text into a fixed field).
PLATFORM_API size_t Utf8PrefixLength(std::string_view text, size_t maxBytes);
// Same for UTF-16 units: never splits a surrogate pair.
PLATFORM_API size_t Utf16PrefixLength(std::u16string_view text, size_t maxUnits);

}  // namespace platform
