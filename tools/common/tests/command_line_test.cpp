// The command-line conventions of every tool, and the checked numbers.
#include "tools/command_line.h"

#include <gtest/gtest.h>

#include <iostream>
#include <limits>
#include <sstream>

namespace tools {
namespace {

// The unsigned rows cover both ends of 32 and 64 bits, signs, blanks, empty text and hexadecimal
// prefixes. The signed rows cover both ends of int64_t, a lone '-' and a fraction.
TEST(CommandLine, NumbersAreWholeAndInRange) {
  constexpr uint64_t kU32 = 0xFFFFFFFFu;
  const struct {
    const char* text;
    uint64_t max;
    int base;
    bool ok;
    uint64_t value;
  } unsignedCases[] = {
      {"0", kU32, 10, true, 0},
      {"4294967295", kU32, 10, true, kU32},
      {"4294967296", kU32, 10, false, 0},
      {"18446744073709551615", std::numeric_limits<uint64_t>::max(), 10, true,
       std::numeric_limits<uint64_t>::max()},
      {"18446744073709551616", std::numeric_limits<uint64_t>::max(), 10, false, 0},
      {"12x", kU32, 10, false, 0},
      {"", kU32, 10, false, 0},
      {" 1", kU32, 10, false, 0},
      {"-1", kU32, 10, false, 0},
      {"+1", kU32, 10, false, 0},
      {"ff", kU32, 16, true, 255},
      {"0xFF", kU32, 16, true, 255},
      {"0x", kU32, 16, false, 0},
      {"ff", kU32, 10, false, 0},
      // A maximum below 9: a digit above it is refused (it used to pass).
      {"2", 2, 10, true, 2},
      {"3", 2, 10, false, 0},
      {"12", 5, 10, false, 0},
      {"f", 9, 16, false, 0},
  };
  for (const auto& c : unsignedCases) {
    SCOPED_TRACE(c.text);
    // 77 is a sentinel: a refused text must leave value untouched, and an accepted one must
    // overwrite it.
    uint64_t value = 77;
    EXPECT_EQ(ParseUnsigned(c.text, c.max, value, c.base), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : 77u);
  }
  const struct {
    const char* text;
    int64_t min, max;
    bool ok;
    int64_t value;
  } signedCases[] = {
      {"-5", -5, 5, true, -5},
      {"-6", -5, 5, false, 0},
      {"5", -5, 5, true, 5},
      {"6", -5, 5, false, 0},
      {"-1", 0, 5, false, 0},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min(), 0, true, std::numeric_limits<int64_t>::min()},
      {"-9223372036854775809", std::numeric_limits<int64_t>::min(), 0, false, 0},
      {"9223372036854775807", 0, std::numeric_limits<int64_t>::max(), true, std::numeric_limits<int64_t>::max()},
      {"-", -5, 5, false, 0},
      {"1.5", -5, 5, false, 0},
  };
  for (const auto& c : signedCases) {
    SCOPED_TRACE(c.text);
    // The same sentinel check, for ParseSigned.
    int64_t value = 77;
    EXPECT_EQ(ParseSigned(c.text, c.min, c.max, value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : 77);
  }
}

// Runs RunTool with its standard output and error caught.
struct Outcome {
  // status is RunTool's return; out and err are what it wrote to standard output and standard
  // error.
  int status;
  std::string out;
  std::string err;
};

// Prepends "tool" as argv[0], as a real command line has, so the args RunTool hands on equal the
// ones given here.
Outcome run(std::vector<std::string> args, const std::function<int(const std::vector<std::string>&)>& body) {
  args.insert(args.begin(), "tool");
  std::vector<char*> argv;
  // The char pointers point into args, which lives until run returns and so outlasts RunTool's use
  // of them.
  for (std::string& a : args) argv.push_back(a.data());
  std::ostringstream out, err;
  // Swapping the stream buffers captures what goes to std::cout and std::cerr; both buffers are
  // restored before the captured text is read.
  std::streambuf* oldOut = std::cout.rdbuf(out.rdbuf());
  std::streambuf* oldErr = std::cerr.rdbuf(err.rdbuf());
  const int status = RunTool("tool", "usage: tool THING\n", static_cast<int>(argv.size()), argv.data(), body);
  std::cout.rdbuf(oldOut);
  std::cerr.rdbuf(oldErr);
  return {status, out.str(), err.str()};
}

TEST(CommandLine, HelpUsageErrorsAndFailuresHaveTheirStatusAndStream) {
  // One body serves every case: the first argument picks a usage error, a failure with a line
  // break, a checked number that becomes the status, or a standard exception.
  auto body = [](const std::vector<std::string>& args) -> int {
    if (args.empty()) ThrowUsage("no THING given");
    if (args[0] == "fail") ThrowFailure("cannot open x:\nno such file");
    // args.at(1) throws std::out_of_range when the number is missing, which RunTool reports as a
    // failure with status 1.
    if (args[0] == "number") return static_cast<int>(UnsignedArgument("--count", args.at(1), 1, 10));
    if (args[0] == "throw") throw std::runtime_error("broken");
    return 0;
  };
  // The second row checks that --help after another argument still wins; the fail row checks that
  // the line break becomes a blank.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* out;
    const char* err;
  } cases[] = {
      {{"--help"}, 0, "usage: tool THING\n", ""},
      {{"fail", "--help"}, 0, "usage: tool THING\n", ""},
      {{}, 2, "", "tool: no THING given\n\nusage: tool THING\n"},
      {{"fail"}, 1, "", "tool: cannot open x: no such file\n"},
      {{"number", "7"}, 7, "", ""},
      {{"number", "11"}, 2, "", "tool: --count takes a number from 1 to 10, not \"11\"\n\nusage: tool THING\n"},
      {{"throw"}, 1, "", "tool: broken\n"},
      {{"ok"}, 0, "", ""},
  };
  for (const auto& c : cases) {
    // Each row is labelled by its first argument, or "(none)" for the empty command line.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    const Outcome outcome = run(c.args, body);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
  }
}

}  // namespace
}  // namespace tools
