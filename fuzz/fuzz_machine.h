#pragma once
// A handheld machine of its own for a fuzz target or the seed generator, in
// a temporary directory, with the folder "\ofuser" for database files.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Makes the machine once per process and returns the host path of
// "\ofuser" (without a trailing '/'). Aborts when it cannot be made.
const std::string& DatabaseFolder();

// Replaces a host file with the bytes.
void WriteHostFile(const std::string& path, const uint8_t* data, size_t size);

}  // namespace fuzz
