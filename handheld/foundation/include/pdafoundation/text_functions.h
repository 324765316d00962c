#pragma once
// Text functions of the handheld utility library: splitting, extracting and
// replacing, number texts, command-line and path texts, base64, the ANSI
// conversions and the legacy password scramble.
//
// Handheld text is UTF-16 (std::u16string). The handheld's ANSI code page is
// UTF-8, as the desktop's is, so conversions lose nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Appends to `list` the pieces of `text` between delimiters, in order; empty
// pieces are skipped. An empty delimiter adds the whole text (when not empty).
void PdaSplitText(std::vector<std::u16string>& list, std::u16string_view text, std::u16string_view delimiter);

// From `startIndex`, the text after the first `startMarker` (from the start
// index itself when the marker is empty; empty when it is not found) up to
// the first `endMarker`. `nextIndex` (may be null) gets the end marker's
// position counted from the start index, or the text's length when there is
// no end marker; a start index outside the text gives an empty text and -1.
std::u16string PdaExtractText(std::u16string_view text, std::u16string_view startMarker,
                              std::u16string_view endMarker, int startIndex, int* nextIndex);

// Every occurrence of `oldText` replaced by `newText` (nothing for an empty oldText).
void PdaReplaceText(std::u16string& text, std::u16string_view oldText, std::u16string_view newText);

// Puts `insertion` in at `position` (clamped to 0..length).
void PdaInsertText(std::u16string& text, std::u16string_view insertion, int position);

// The text between the first `startMarker` and the next `endMarker` after it
// (to the end when there is none); empty when the start marker is missing.
std::u16string PdaTextBetween(std::u16string_view text, std::u16string_view startMarker,
                              std::u16string_view endMarker);

// Decimal digits with "," every three digits from the right; with bPad set,
// left-padded with spaces to 10 characters.
std::u16string PdaFormatNumber(uint32_t value, int bPad);
std::u16string PdaFormatNumber64(uint64_t value, int bPad);
// A signed number in decimal digits.
std::u16string PdaFormatInt(int value);

// Shortens a path to at most maxLength characters by keeping the drive (or
// "\\server\share") and the last component and putting " ...\" in place of
// leading middle directories. A path that fits is returned as it is; when
// even the shortest form does not fit, the shortest form is returned.
std::u16string PdaAbbreviatePath(std::u16string_view path, size_t maxLength);

// Drops one leading and one trailing double-quote character.
std::u16string PdaStripQuotes(std::u16string_view text);

// The value of a command-line switch written name=value or name-value
// (the name compared without case, a leading "/" or "-" allowed; the value
// runs to the next space, or to the closing quote when quoted). Empty when
// the switch is missing.
std::u16string PdaGetSwitchValue(std::u16string_view commandLine, std::u16string_view name);

// The size in bytes of a text with its terminator.
size_t PdaTextByteSize(std::u16string_view text);

// Standard base64 with "=" padding and no line breaks; returns the length.
size_t PdaBase64Encode(const void* data, size_t size, std::string& out);
// Decodes standard base64 (padding optional, no other characters); returns
// the decoded length, or -1 and an empty output for malformed input.
long PdaBase64Decode(std::string_view text, std::vector<uint8_t>& out);

// UTF-16 <-> the handheld's ANSI code page. False and nothing written for a
// null text.
bool PdaWideToAnsi(std::string& out, const char16_t* text);
bool PdaAnsiToWide(std::u16string& out, const char* text);
// A new copy of a wide text; false and nothing written for a null text.
bool PdaDupText(std::u16string& out, const char16_t* text);
// Case-insensitive comparison (<0, 0, >0); a null text sorts before any
// text and two null texts are equal.
int PdaCompareTextNoCase(const char16_t* a, const char16_t* b);

// The keyless reversible scramble of the client's older settings: mode 1
// scrambles into exactly `length` characters (a two-digit length prefix, the
// transformed text, printable filler), mode 0 unscrambles. It protects
// nothing: values are only ever read with it; new values are stored as a
// salted hash or with the platform's data protection. A text too long for
// the length (more than length - 2 characters, or 99) scrambles to an empty
// text; a damaged scrambled value unscrambles to an empty text.
constexpr int PDA_UNSCRAMBLE = 0;
constexpr int PDA_SCRAMBLE = 1;
std::u16string PdaScrambleText(std::u16string_view text, int mode, int length);
