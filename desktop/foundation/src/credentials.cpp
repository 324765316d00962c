/*
 * Reads and writes stored passwords and decodes two older scrambled text forms, and makes and
 * checks GUID-shaped identifiers. RegReadPassword chooses the decoding by the registry value's
 * type: binary values are unprotected by the platform, and text values are read as the older
 * shifted form through ScrambleText. RegWritePassword only ever writes the protected binary form,
 * so a password it stores is read back through the binary path. Both scramble functions only
 * decode; asking them to scramble returns an empty string.
 */
#include "deskfoundation/credentials.h"

#include <sodium.h>
#include <time.h>

#include <cstdio>
#include <vector>

#include "deskfoundation/registry_helpers.h"
#include "platform/datetime.h"
#include "platform/protect.h"

using platform::BOOL;
using platform::DWORD;

namespace {

// Shifts of the older password form: the two length digits have their own
// amounts; every later position is shifted by the prefixed length minus the
// position. Shifts turn within the printable characters (32 to 126), so a
// stored value stays a printable text; other bytes are not shifted.
constexpr int kFirstDigitShift = 17;
constexpr int kSecondDigitShift = 29;
constexpr int kPrintableFirst = 32;
constexpr int kPrintableCount = 95;

// Reverses a shift modulo 95 within the printable range, e.g. 'A' (65) by 3 gives '>' (62), and '
// ' (32) by 1 wraps to '~' (126).
char Unshift(char c, int amount) {
  const int code = static_cast<unsigned char>(c);
  if (code < kPrintableFirst || code >= kPrintableFirst + kPrintableCount) return c;
  int v = (code - kPrintableFirst - amount) % kPrintableCount;
  if (v < 0) v += kPrintableCount;
  return static_cast<char>(kPrintableFirst + v);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a bounded registry value of any type.
bool ReadRawValue(const std::string& keyPath, const std::string& valueName, platform::HKEY root, DWORD& type,
                  std::vector<uint8_t>& data) {
  // The value's size is asked for first and capped at 64 KiB; the second query may report a
  // smaller size, so data is trimmed to it.
  constexpr DWORD kMaxValue = 64 * 1024;
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyEx(root, keyPath, 0, platform::KEY_READ, &key) != platform::ERROR_SUCCESS) return false;
  DWORD size = 0;
  bool ok = platform::RegQueryValueEx(key, valueName, nullptr, &type, nullptr, &size) == platform::ERROR_SUCCESS &&
            size <= kMaxValue;
  if (ok) {
    data.assign(size, 0);
    ok = platform::RegQueryValueEx(key, valueName, nullptr, &type, data.data(), &size) == platform::ERROR_SUCCESS &&
         size <= data.size();
    if (ok) data.resize(size);
  }
  platform::RegCloseKey(key);
  return ok;
}

}  // namespace

std::string ScrambleText(const std::string& text, BOOL scramble, int fieldLength) {
  (void)fieldLength;
  if (text.empty()) return text;
  if (scramble) return {};  // the older form is never written
  if (text.size() < 2) return {};
  const char d0 = Unshift(text[0], kFirstDigitShift);
  const char d1 = Unshift(text[1], kSecondDigitShift);
  // Undecodable length digits mean the text is not of this form, and empty is returned.
  if (!IsDigit(d0) || !IsDigit(d1)) return {};
  // The first two characters decode to the two digits of the plain length n. Later characters are
  // unshifted by n + 2 - k, so for n = 3 positions 2, 3 and 4 use 3, 2 and 1. The loop stops early
  // if the text is shorter than n + 2.
  const size_t n = static_cast<size_t>((d0 - '0') * 10 + (d1 - '0'));
  std::string plain;
  for (size_t k = 2; k < n + 2 && k < text.size(); ++k) {
    plain += Unshift(text[k], static_cast<int>(n + 2 - k));
  }
  return plain;
}

std::string ScrambleAccountText(const std::string& text, BOOL scramble) {
  if (text.empty()) return text;
  if (scramble) return {};  // only read: account files are written by another tool
  if (text.size() <= 5) return {};
  // The third byte is both the XOR key and the number of filler bytes after the six-byte header,
  // so key 5 puts the text at offset 11. The length is read from up to three digits at positions 3
  // to 5 and stops at the first non-digit.
  const unsigned char key = static_cast<unsigned char>(text[2]);
  size_t length = 0;
  for (size_t i = 3; i < 6 && i < text.size() && IsDigit(text[i]); ++i) length = length * 10 + (text[i] - '0');
  const size_t start = 6 + static_cast<size_t>(key);
  std::string plain;
  for (size_t i = 0; i < length && start + i < text.size(); ++i) {
    plain += static_cast<char>(static_cast<unsigned char>(text[start + i]) ^ key);
  }
  return plain;
}

// Accepts exactly 36 characters with hyphens at 8, 13, 18 and 23 and hex digits of either case
// elsewhere, which is the shape MakePseudoGuid produces.
bool IsPseudoGuid(std::string_view id) {
  if (id.size() != 36) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

std::string MakePseudoGuid() {
  // An empty string is returned if the random source cannot be set up.
  if (sodium_init() < 0) return {};
  platform::FILETIME now;
  platform::GetSystemTimeAsFileTime(&now);
  const uint64_t fileTime = now.Value();
  const uint32_t high = static_cast<uint32_t>(fileTime >> 32) + 0x146BF4u;
  timespec up{};
  clock_gettime(CLOCK_MONOTONIC, &up);
  const uint32_t tick = static_cast<uint32_t>(static_cast<uint64_t>(up.tv_sec) * 1000 + up.tv_nsec / 1000000);
  const uint32_t r1 = randombytes_random();
  const uint32_t r2 = randombytes_random();
  const uint32_t r3 = randombytes_random();
  char text[40];
  // Every field is masked or shifted to fit its width, so the text is always 36 characters and
  // passes IsPseudoGuid.
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%04x%04x%04x",
                static_cast<unsigned>(fileTime & 0xFFFFFFFFu), static_cast<unsigned>(high & 0xFFFF),
                static_cast<unsigned>((high >> 16) | 0x1000), static_cast<unsigned>((r3 + 1) & 0xFFFF),
                static_cast<unsigned>((r2 * tick) >> 16), static_cast<unsigned>(tick & 0xFFFF),
                static_cast<unsigned>(r1 & 0xFFFF));
  return text;
}

std::string RegReadPassword(const std::string& keyPath, const std::string& valueName, platform::HKEY root) {
  DWORD type = 0;
  std::vector<uint8_t> data;
  if (!ReadRawValue(keyPath, valueName, root, type, data)) return {};
  if (type == platform::REG_BINARY) {
    std::vector<uint8_t> plain;
    if (!platform::UnprotectData(data, plain)) return {};
    return std::string(plain.begin(), plain.end());
  }
  if (type == platform::REG_SZ) {
    std::string text(data.begin(), data.end());
    // Stored text may carry its terminator, so the text is cut at the first NUL before it is
    // decoded.
    if (const size_t end = text.find('\0'); end != std::string::npos) text.resize(end);
    return ScrambleText(text, platform::FALSE, 255);
  }
  return {};
}

std::string ProtectedPassword(const std::string& password) {
  const std::vector<uint8_t> plain(password.begin(), password.end());
  const std::vector<uint8_t> blob = platform::ProtectData(plain);
  return std::string(blob.begin(), blob.end());
}

platform::LONG RegWritePassword(const std::string& keyPath, const std::string& valueName,
                                const std::string& password, platform::HKEY root) {
  const std::string blob = ProtectedPassword(password);
  // An empty protected blob is reported as invalid data rather than written.
  if (blob.empty()) return static_cast<platform::LONG>(platform::ERROR_INVALID_DATA);
  platform::HKEY key = nullptr;
  // The key is opened, or created if it cannot be opened.
  if (!RegOpenKeyMsg(keyPath, &key, root) && !RegCreateKeyMsg(keyPath, &key, root)) {
    return static_cast<platform::LONG>(platform::ERROR_CANTWRITE);
  }
  const platform::LONG rc =
      platform::RegSetValueEx(key, valueName, 0, platform::REG_BINARY, reinterpret_cast<const platform::BYTE*>(blob.data()),
                              static_cast<DWORD>(blob.size()));
  RegCloseKeyIfOpen(key);
  return rc;
}
