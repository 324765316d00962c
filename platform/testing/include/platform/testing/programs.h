#pragma once
// Where the built programs are, and plain host-file helpers for tests that
// talk to child programs through files.

#include <chrono>
#include <string>
#include <vector>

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

// Runs a program by argument vector with its standard output written to
// `output` (at most 16 MiB of it; its standard error stays the test's) and
// gives its exit status;
// -1 when it could not be started, ended by a signal, or was still running
// after `limit` (it is killed then).
int RunForOutput(const std::string& program, const std::vector<std::string>& arguments, std::string& output,
                 std::chrono::milliseconds limit = std::chrono::seconds(60));

// The processes that run the program file `program` (a host path; a link to
// it names the same file) with `environmentEntry` ("NAME=value") in the
// environment they started with. A program started through the shell is
// nobody's child, so nothing can wait for it: a test that counts what such
// programs did waits until none of them runs any more.
std::vector<int> RunningProcessesOf(const std::string& program, const std::string& environmentEntry);

// Waits until RunningProcessesOf finds none; false when the time runs out.
bool WaitForProcessesToEnd(const std::string& program, const std::string& environmentEntry,
                           std::chrono::milliseconds limit = std::chrono::seconds(20));

// Waits for a started process to end and gives its exit code; -1 when it
// still ran after `limit` (it is killed then).
int WaitOrEnd(int pid, std::chrono::milliseconds limit);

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
