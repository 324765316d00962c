#pragma once
// The support-information file and the preferences export: their texts, and
// writing a text file that others cannot read (a temporary file of its own,
// owner-only, then renamed over the target; a link at the target is
// replaced, never followed).

#include <string>

#include "platform/registry.h"

// The lines of the support file, each ended by CR LF.
std::string BuildSupportText();
// Writes the text to the path as described above; false after the failure
// was shown.
bool WriteOwnerOnlyFile(const std::string& path, const std::string& text);

// The REGEDIT4 text of the tree under the key (header included). False when
// a key of the tree could not be listed; the text then ends there.
bool BuildRegistryExport(const std::string& keyPath, platform::HKEY root, std::string& text);
// The root's name ("HKEY_CURRENT_USER"...), with a trailing "\" on request;
// empty for another handle.
std::string GetRootKeyName(platform::HKEY root, bool trailingBackslash);
// Writes the export of the key to the file; FALSE when the walk or the file
// failed.
platform::BOOL ExportRegistryKey(const std::string& keyPath, const std::string& filePath, platform::HKEY root);
