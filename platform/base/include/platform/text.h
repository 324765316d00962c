#pragma once
// Text conversions and the one case-insensitive comparison that both machines
// share, so that the desktop and the handheld sort names the same way.
//
// Desktop text is UTF-8 (std::string), handheld text UTF-16 (std::u16string).
// Malformed input (a broken UTF-8 sequence, a lone surrogate) becomes U+FFFD;
// nothing is dropped silently.

#include <string>
#include <string_view>

#include "platform/export.h"

namespace platform {

PLATFORM_API std::u16string Utf8ToUtf16(std::string_view text);
PLATFORM_API std::string Utf16ToUtf8(std::u16string_view text);

// Simple (one-to-one) upper-case mapping of a code point: ASCII, Latin-1,
// Latin Extended-A, Greek and Cyrillic; everything else maps to itself.
PLATFORM_API char32_t ToUpperChar(char32_t c);
PLATFORM_API char32_t ToLowerChar(char32_t c);

PLATFORM_API std::string ToUpperText(std::string_view text);
PLATFORM_API std::string ToLowerText(std::string_view text);
PLATFORM_API std::u16string ToUpperText(std::u16string_view text);
PLATFORM_API std::u16string ToLowerText(std::u16string_view text);

// Compares code point by code point after upper-casing; <0, 0 or >0.
PLATFORM_API int CompareNoCase(std::string_view a, std::string_view b);
PLATFORM_API int CompareNoCase(std::u16string_view a, std::u16string_view b);
PLATFORM_API bool EqualsNoCase(std::string_view a, std::string_view b);
PLATFORM_API bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

// Byte length of the longest prefix of `text` that is at most `maxBytes` long
// and ends on a character boundary (for cutting a text into a fixed field).
PLATFORM_API size_t Utf8PrefixLength(std::string_view text, size_t maxBytes);
// Same for UTF-16 units: never splits a surrogate pair.
PLATFORM_API size_t Utf16PrefixLength(std::u16string_view text, size_t maxUnits);

}  // namespace platform
