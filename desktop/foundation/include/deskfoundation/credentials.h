#pragma once
// Stored credentials and identifiers: the user's password in the registry
// (kept with the platform's per-user data protection), the two keyless
// scrambles of older stored values (read, never written), and the
// pseudo-GUID text that names a handheld.

#include <string>
#include <string_view>

#include "platform/registry.h"
#include "platform/wintypes.h"

// Unscrambles (scramble 0) a value of the older password form: two length
// digits, position-dependent shifts and printable filler. The scramble
// direction (scramble not 0) is not offered: new values are stored protected,
// so it returns an empty text. An empty text is returned unchanged.
std::string ScrambleText(const std::string& text, platform::BOOL scramble, int fieldLength);
// Unscrambles (scramble 0) the key text of an account file: a key byte at
// position 2, the length from position 3, filler, the text combined with the
// key byte. Texts of 5 characters or fewer give an empty text. The scramble
// direction is not offered (empty text).
std::string ScrambleAccountText(const std::string& text, platform::BOOL scramble);

// A new 36-character lower-case pseudo-GUID text, "xxxxxxxx-xxxx-1xxx-xxxx-
// xxxxxxxxxxxx", from the time, the tick count and a real random source.
std::string MakePseudoGuid();
// The form MakePseudoGuid makes (either case): 36 characters, hexadecimal
// digits with dashes at 8, 13, 18 and 23. A handheld's device id names
// desktop folders and registry keys, so nothing else read from it is taken.
bool IsPseudoGuid(std::string_view id);

// The password kept in a registry value: the protected form (REG_BINARY) or
// the older scrambled text (REG_SZ, field of 255). Empty when absent or
// unreadable.
std::string RegReadPassword(const std::string& keyPath, const std::string& valueName, platform::HKEY root);
// The bytes of the protected form of a password (what RegWritePassword
// stores as REG_BINARY); empty when it cannot be protected.
std::string ProtectedPassword(const std::string& password);
// Stores the password in the protected form (REG_BINARY). Returns the
// registry's code, or a non-zero code when it cannot be protected.
platform::LONG RegWritePassword(const std::string& keyPath, const std::string& valueName,
                                const std::string& password, platform::HKEY root);
