#pragma once
// Text helpers of the desktop programs: trailing backslashes, marker-based
// extraction and splitting, command-line switch values, replacement and
// insertion, thousands grouping, shortening a path for display, conversion
// between desktop (UTF-8) and handheld (UTF-16) text, and the two sorting
// helpers of the engine.
//
// Desktop text is UTF-8 (the desktop's ANSI code page), so every conversion
// here is lossless. Comparisons are exact and case-sensitive unless a
// function says otherwise; nothing is trimmed.

#include <string>
#include <string_view>
#include <vector>

#include "platform/wintypes.h"

// An ordered list of texts, filled in the order the producer finds them.
using StringList = std::vector<std::string>;

// Paths.
std::string AddBackslash(std::string_view path);
std::string RemoveBackslash(std::string_view path, platform::BOOL force = platform::FALSE);
std::string ShortenPathForDisplay(std::string_view path, int maximum);

// Extraction and splitting.
std::string ExtractBetween(std::string_view text, std::string_view startMarker,
                           std::string_view endMarker);
// The same extraction on the part of the text that begins at `position`;
// `nextPosition` tells the caller where to continue (see the .cpp).
std::string ExtractBetweenAt(std::string_view text, std::string_view startMarker,
                             std::string_view endMarker, int position, int& nextPosition);
// Appends every non-empty piece between separators; 0 without a list.
platform::BOOL SplitBetweenToList(StringList* list, std::string_view text,
                                  std::string_view separator);
// The value of a command-line switch ("/x=value" or "/x-value"), lower-cased;
// a quoted value is kept whole with its quotes. Empty when absent.
std::string GetSwitchValue(std::string_view switchText, std::string_view commandLine);

// Editing and numbers.
std::string ReplaceText(std::string_view text, std::string_view oldText, std::string_view newText);
// Inserts before the character at `position` (0 to 65535); a position past
// the end appends.
std::string InsertText(std::string_view text, int position, std::string_view inserted);
// "1,234,567"; with pad 1 right-aligned to 10 characters.
std::string FormatThousands(platform::DWORD value, platform::BOOL pad = platform::FALSE);
// A count with its noun as a person reads it: "1 change", "3 changes",
// "0 changes".
std::string CountOf(size_t count, std::string_view one, std::string_view many);

// Conversions between the desktop's text and the handheld's UTF-16.
std::string WideToAnsi(std::u16string_view text);
std::u16string AnsiToWide(std::string_view text);
// As above, but nothing happens (false) when the source is null.
bool WideToAnsiIfSet(std::string& out, const char16_t* text);
bool AnsiToWideIfSet(std::u16string& out, const char* text);

// Engine helpers.
std::string StripLineBreak(std::string_view text);

// A text from either machine as a log line may carry it: every control
// character (C0, DEL, C1, the Unicode line and paragraph separators) and
// every byte that is not UTF-8 written in a visible form ("\r", "\n",
// "\t", "\x1B", "\u0085", "\u2028"), so that no text can begin a line of
// its own that looks like the program's, move a viewer's cursor or colours,
// or cut the line short at a NUL. Backslashes stay as they are (paths). A
// text longer than `limit` bytes is cut on a character boundary and ends
// with a mark that gives its whole length: " [... cut: 65597 bytes in
// all]". The result holds no control character, so a second pass with a
// limit of at least kLogLineLimit changes nothing.
constexpr size_t kLogTextLimit = 2048;
// The longest line the log files take: a text cut at kLogTextLimit (the cut
// text with its escapes stays within it) with its mark of at most 40 bytes,
// after at most 20 blanks of indent.
constexpr size_t kLogLineLimit = kLogTextLimit + 128;
std::string LogSafeText(std::string_view text, size_t limit = kLogTextLimit);
// Case-insensitive order for sorting; a null text sorts first in ascending
// order, last in descending order.
int CompareTextNoCase(const char* a, const char* b, platform::BOOL ascending);
