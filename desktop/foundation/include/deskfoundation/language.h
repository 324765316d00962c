#pragma once
// The interface-language library: every desktop program takes its dialogs,
// menus, icons, cursors and most texts from a resource bundle chosen by the
// user's interface language, and asks for its texts by number.

#include <string>

#include "platform/module.h"
#include "platform/wintypes.h"

// The text with the id: from the language library while one is loaded, else
// from the program's own resources; empty when neither has it.
std::string LoadAppString(platform::UINT id);
// The language library when loaded, else the program's own module.
platform::HMODULE GetResourceModule();
// Loads the language library (after freeing any other) and makes it the
// resource source; null after "Interface Language DLL not found." or "Unable
// to load Interface Language DLL." (shown while messages are enabled).
platform::HMODULE LoadLanguageDll(const std::string& fileName);
// Unloads the library; the program's own resources are the source again.
platform::BOOL FreeLanguageDll();

// The start-up rule of every desktop program: reads "Interface Language"
// under HKEY_CURRENT_USER\<environmentKey> (a code of two or three letters;
// anything else counts as missing and gives "US"), looks for
// <STEM><LANG>.DLL in the program's folder, falls back to "US" with text 1100
// when a library of another language is missing, writes the language in force
// back and loads the library (text 1100 only while AreMessagesEnabled). Null when no library could be loaded; the
// caller then reports "Error: Unable to load language resource DLL".
platform::HMODULE LoadInterfaceLanguage(const std::string& stem, const std::string& environmentKey);
