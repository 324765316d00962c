#pragma once
// Data protection for the current user, slow password hashes and random
// bytes.
//
// ProtectData seals bytes with libsodium's secret box under a random per-user
// key kept in the desktop machine's file KESTROVANE_HOME/protect.key (32
// bytes, mode 0600, made on first use; when two processes race to make it,
// both end up with the one that was linked into place first).
//
// Blob layout (all of it is what the caller stores):
//   offset 0   4 bytes   magic "KVDP"
//   offset 4   1 byte    version, 1
//   offset 5  24 bytes   nonce (random per blob)
//   offset 29  n + 16    secret-box ciphertext of the n plain bytes (MAC first)

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/export.h"

namespace platform {

// The sealed form of `plain`; an empty vector on failure (last error set:
// ERROR_ACCESS_DENIED / ERROR_INVALID_DATA when the key file cannot be used).
PLATFORM_API std::vector<uint8_t> ProtectData(std::span<const uint8_t> plain);

// Opens a blob made by ProtectData for this user. False with
// ERROR_INVALID_DATA when the blob is truncated, altered, of another version
// or sealed under another key; `plain` is then left empty.
PLATFORM_API bool UnprotectData(std::span<const uint8_t> blob, std::vector<uint8_t>& plain);

// A salted slow hash of a password (libsodium's crypto_pwhash_str, interactive
// limits), as a text that carries its own parameters. Empty on failure
// (ERROR_NOT_ENOUGH_MEMORY).
PLATFORM_API std::string HashPassword(const std::string& password);

// True when `password` matches a text made by HashPassword; false for a
// wrong password and for anything that is not such a hash. A success is
// remembered by this process for ten minutes (a keyed digest of the pair,
// never the password): the same check again is answered at once.
PLATFORM_API bool VerifyPassword(const std::string& password, const std::string& hash);

// Fills `out` with bytes from the system's random source (libsodium's
// randombytes_buf); false, with `out` left as it was, when the library
// cannot start (ERROR_NOT_ENOUGH_MEMORY).
PLATFORM_API bool RandomBytes(std::span<uint8_t> out);

}  // namespace platform
