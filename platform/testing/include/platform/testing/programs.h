#pragma once
// Where the built programs are, and plain host-file helpers for tests that
// talk to child programs through files.

#include <chrono>
#include <string>

namespace platform::testing {

// The running test program's own file ("/.../bin/platform_files_tests").
std::string ProgramPath();

// The folder of the built programs, libraries and bundles: KV_BIN_DIR when the
// test runner sets it, else the test program's own folder.
std::string BinDir();

// Waits until the file exists (a child writes it whole) and returns its
// content; empty when the time runs out.
std::string WaitForFile(const std::string& path, std::chrono::milliseconds limit = std::chrono::seconds(20));

// The whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// Replaces the file's content and sets its mode; false when it fails.
bool WriteFile(const std::string& path, const std::string& text, unsigned mode = 0644);

// Whether the test runs in the address-sanitizer build: its children start
// far slower and write a report before a crash ends them, and it keeps freed
// memory aside, so resident sizes say nothing about leaks (it finds them).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace platform::testing
