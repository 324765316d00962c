/*
 * Implements the shared command-line rules. RunTool splits off the program name and answers --help
 * before anything else. It then runs the body and turns a thrown UsageError, Failure or standard
 * exception into a message on standard error and an exit status. ParseUnsigned holds the digit and
 * overflow checks that ParseSigned and both Argument functions build on; the Argument functions
 * turn a refusal into a UsageError that names the option and its range.
 */
#include "tools/command_line.h"

#include <exception>
#include <iostream>
#include <new>

namespace tools {

void ThrowUsage(std::string text) { throw UsageError{std::move(text)}; }
void ThrowFailure(std::string text) { throw Failure{std::move(text)}; }

std::string OneLine(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    // Bytes from 0x80 up compare as unsigned and stay, so UTF-8 text survives; "cannot open x:\nno
    // such file" becomes "cannot open x: no such file", and a trailing newline turned blank is
    // trimmed.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

int RunTool(std::string_view program, std::string_view usage, int argc, char** argv,
            const std::function<int(const std::vector<std::string>& args)>& body) {
  // With argc 0 both ends are argv itself, so args is empty and nothing past the array is read.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  for (const std::string& arg : args) {
    // --help wins wherever it stands, even after other arguments, and body does not run.
    if (arg == "--help") {
      std::cout << usage << std::flush;
      return std::cout ? kExitSuccess : kExitFailure;
    }
  }
  auto failure = [&](std::string_view text) {
    std::cerr << program << ": " << OneLine(text) << std::endl;
    return kExitFailure;
  };
  try {
    return body(args);
  } catch (const UsageError& e) {
    std::cerr << program << ": " << OneLine(e.text) << "\n\n" << usage << std::flush;
    return kExitUsage;
  } catch (const Failure& e) {
    return failure(e.text);
  } catch (const std::bad_alloc&) {
    return failure("out of memory");
  } catch (const std::exception& e) {
    return failure(e.what());
  }
}

bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t& value, int base) {
  // The prefix is dropped only when digits follow it, so a bare "0x" keeps its 'x' and fails as a
  // non-digit.
  if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.empty() || (base != 10 && base != 16)) return false;
  uint64_t result = 0;
  for (const char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    // (A digit above the maximum itself would wrap the subtraction.)
    if (static_cast<uint64_t>(digit) > max ||
        result > (max - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base)) {
      return false;
    }
    // The check above keeps result*base+digit within max. With max 4294967295, "4294967296" has
    // reached 429496729 before its last 6, which is above (4294967295-6)/10 = 429496728, so the
    // text is refused.
    result = result * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  value = result;
  return true;
}

bool ParseSigned(std::string_view text, int64_t min, int64_t max, int64_t& value) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (negative ? min >= 0 : max < 0) return false;
  // The magnitude of INT64_MIN is one past INT64_MAX.
  const uint64_t limit = negative ? static_cast<uint64_t>(-(min + 1)) + 1 : static_cast<uint64_t>(max);
  uint64_t magnitude = 0;
  // limit is the largest allowed magnitude: 5 for min -5, and 2^63 for INT64_MIN. For INT64_MIN,
  // negating 2^63 in unsigned arithmetic below gives INT64_MIN back.
  if (!ParseUnsigned(text, limit, magnitude)) return false;
  const int64_t result = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  if (result < min || result > max) return false;
  value = result;
  return true;
}

uint64_t UnsignedArgument(std::string_view what, std::string_view text, uint64_t min, uint64_t max, int base) {
  uint64_t value = 0;
  // ParseUnsigned caps only at max, so min is checked here; the bounds in the message are decimal
  // even for base 16.
  if (!ParseUnsigned(text, max, value, base) || value < min) {
    ThrowUsage(std::string(what) + " takes a " + (base == 16 ? "hexadecimal " : "") + "number from " +
               std::to_string(min) + " to " + std::to_string(max) + ", not \"" + std::string(text) + "\"");
  }
  return value;
}

int64_t SignedArgument(std::string_view what, std::string_view text, int64_t min, int64_t max) {
  int64_t value = 0;
  if (!ParseSigned(text, min, max, value)) {
    ThrowUsage(std::string(what) + " takes a number from " + std::to_string(min) + " to " + std::to_string(max) +
               ", not \"" + std::string(text) + "\"");
  }
  return value;
}

}  // namespace tools
