#pragma once
// The interface-language library of a handheld program and its resource
// strings. One library is loaded per process at a time.

#include <string>

#include "platform/module.h"
#include "platform/wintypes.h"

// Frees the library loaded before; when the file (a handheld path such as
// "\Windows\pdalangUS.dll") exists, loads it and makes it the program's
// resource source. Its handle, or null when the file is missing or is not a
// language library.
platform::HMODULE PdaLoadLanguageDll(const std::u16string& path);
// Frees the loaded library and forgets it; returns 1.
int PdaFreeLanguageDll();
// The loaded library, else the program's own resources.
platform::HMODULE PdaGetResourceHandle();
// The text of a string id from the loaded library (at most 1023 characters),
// else from the program's own resources; empty when neither has it.
std::u16string PdaLoadString(platform::UINT id);
