#pragma once
// The settings' list keys, as the settings store and the map lists read them.

#include <memory>
#include <string>
#include <vector>

#include "deskfoundation/registry_helpers.h"

// The values of a key under HKEY_CURRENT_USER without its default value, in
// the order the registry lists them; none when the key is missing.
std::vector<std::unique_ptr<RegistryValueEntry>> ListNamedValues(const std::string& key);
