#pragma once
// Version texts of program and library files, read from the version record
// that kv_version_record (cmake/VersionRecord.cmake) puts into each
// deliverable: the ELF section ".kv_version".

#include <cstdint>
#include <string>

// "%lu.%lu.%lu.%lu  (%lu.%lu.%lu.%lu)": the file version, two spaces and the
// product version in parentheses. Empty when the file is missing, is not an
// ELF file, or carries no readable version record.
std::string GetFileVersionText(const std::string& filePath);
