#pragma once
// What every command-line program of the system does with its command line
// and its failures, so they all behave as command-line tools do:
//
//   --help     (any argument that is exactly "--help") prints the usage on
//              standard output; exit status 0.
//   a wrong command line
//              prints "PROGRAM: what is wrong", a blank line and the usage on
//              standard error; exit status 2.
//   a failure  prints one line "PROGRAM: what failed: why" on standard error;
//              exit status 1.
//
// A program's code throws UsageError or Failure from anywhere below RunTool;
// any other exception counts as a failure too.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct UsageError {
  std::string text;
};

struct Failure {
  std::string text;
};

[[noreturn]] void ThrowUsage(std::string text);
[[noreturn]] void ThrowFailure(std::string text);

// Runs `body` with the arguments after the program's name under the rules
// above and returns the exit status (body's own result when it returns).
int RunTool(std::string_view program, std::string_view usage, int argc, char** argv,
            const std::function<int(const std::vector<std::string>& args)>& body);

// A failure's text as one line: line breaks and other control characters
// become blanks.
std::string OneLine(std::string_view text);

// The whole text as a number of `base` (10, or 16 with an optional "0x"; no
// sign, no blanks) that is at most `max`; false for anything else.
bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t& value, int base = 10);
// The whole text as a decimal number with an optional '-' in [min, max].
bool ParseSigned(std::string_view text, int64_t min, int64_t max, int64_t& value);

// The number that `what` (an option or argument name) gives, within
// [min, max]; a UsageError saying so otherwise.
uint64_t UnsignedArgument(std::string_view what, std::string_view text, uint64_t min, uint64_t max, int base = 10);
int64_t SignedArgument(std::string_view what, std::string_view text, int64_t min, int64_t max);

}  // namespace tools
