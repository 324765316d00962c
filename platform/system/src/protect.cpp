#include "platform/protect.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/error.h"
#include "platform/machine.h"

namespace platform {

namespace {

// Blob layout: magic, version, nonce, ciphertext (see protect.h).
constexpr unsigned char kMagic[4] = {'K', 'V', 'D', 'P'};
constexpr unsigned char kVersion = 1;
constexpr size_t kMagicOffset = 0;
constexpr size_t kVersionOffset = 4;
constexpr size_t kNonceOffset = 5;
constexpr size_t kCipherOffset = kNonceOffset + crypto_secretbox_NONCEBYTES;
constexpr size_t kMinBlob = kCipherOffset + crypto_secretbox_MACBYTES;

// The key lives only in this buffer while a call needs it.
class Key {
 public:
  ~Key() { sodium_memzero(m_bytes.data(), m_bytes.size()); }
  unsigned char* data() { return m_bytes.data(); }

 private:
  std::array<unsigned char, crypto_secretbox_KEYBYTES> m_bytes{};
};

bool ensureSodium() {
  if (sodium_init() < 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  return true;
}

bool writeAll(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads the key file: it must be ours, a regular file of exactly the key
// size. A looser mode is tightened to 0600.
bool readKey(const std::string& path, Key& key) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())) {
    ok = false;
    errno = EACCES;
  }
  if (!ok) {
    SetLastErrorFromErrno(errno);
    ::close(fd);
    return false;
  }
  if (st.st_size != static_cast<off_t>(crypto_secretbox_KEYBYTES)) {
    ::close(fd);
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);
  size_t got = 0;
  while (got < crypto_secretbox_KEYBYTES) {
    const ssize_t n = ::read(fd, key.data() + got, crypto_secretbox_KEYBYTES - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got != crypto_secretbox_KEYBYTES) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  return true;
}

// Makes the key file when it is missing: the new key is written to a private
// temporary file and linked into place, which fails if another process got
// there first; either way everyone then reads the one file that won.
bool loadKey(bool create, Key& key) {
  const std::string home = MachineHome(Machine::Desktop);
  const std::string path = home + "/protect.key";
  if (::access(path.c_str(), F_OK) != 0) {
    if (errno != ENOENT) {
      SetLastErrorFromErrno(errno);
      return false;
    }
    if (!create) {
      // No key: nothing was ever sealed for this user here.
      SetLastError(ERROR_INVALID_DATA);
      return false;
    }
    if (!EnsureMachineLayout(Machine::Desktop)) return false;
    std::string temp = home + "/protect.key.XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) {
      SetLastErrorFromErrno(errno);
      return false;
    }
    Key fresh;
    crypto_secretbox_keygen(fresh.data());
    const bool written = writeAll(fd, fresh.data(), crypto_secretbox_KEYBYTES) && ::fsync(fd) == 0;
    const int writeErrno = errno;
    ::close(fd);
    if (!written) {
      ::unlink(temp.c_str());
      SetLastErrorFromErrno(writeErrno);
      return false;
    }
    const bool linked = ::link(temp.c_str(), path.c_str()) == 0;
    const int linkErrno = errno;
    ::unlink(temp.c_str());
    if (!linked && linkErrno != EEXIST) {
      SetLastErrorFromErrno(linkErrno);
      return false;
    }
  }
  return readKey(path, key);
}

}  // namespace

std::vector<uint8_t> ProtectData(std::span<const uint8_t> plain) {
  if (!ensureSodium()) return {};
  Key key;
  if (!loadKey(true, key)) return {};
  std::vector<uint8_t> blob(kCipherOffset + crypto_secretbox_MACBYTES + plain.size());
  std::memcpy(blob.data() + kMagicOffset, kMagic, sizeof kMagic);
  blob[kVersionOffset] = kVersion;
  randombytes_buf(blob.data() + kNonceOffset, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(blob.data() + kCipherOffset, plain.data(), plain.size(),
                        blob.data() + kNonceOffset, key.data());
  return blob;
}

bool UnprotectData(std::span<const uint8_t> blob, std::vector<uint8_t>& plain) {
  plain.clear();
  if (blob.size() < kMinBlob || std::memcmp(blob.data() + kMagicOffset, kMagic, sizeof kMagic) != 0 ||
      blob[kVersionOffset] != kVersion) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  if (!ensureSodium()) return false;
  Key key;
  if (!loadKey(false, key)) return false;
  const size_t cipherSize = blob.size() - kCipherOffset;
  std::vector<uint8_t> out(cipherSize - crypto_secretbox_MACBYTES);
  if (crypto_secretbox_open_easy(out.data(), blob.data() + kCipherOffset, cipherSize,
                                 blob.data() + kNonceOffset, key.data()) != 0) {
    sodium_memzero(out.data(), out.size());
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  plain = std::move(out);
  return true;
}

std::string HashPassword(const std::string& password) {
  if (!ensureSodium()) return {};
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return {};
  }
  return std::string(hash);
}

namespace {

// The passwords this process verified lately. A sync run checks the same
// password twice within seconds (the front end's logon, then the engine's
// own session), each time with the slow hash: the second check only repeats
// the first. So a success is remembered for kVerifiedFor as a digest of the
// stored hash and the password, keyed with a random key made for this
// process (neither is kept, and the process holds the password itself
// anyway); a check of the same password against the same stored hash within
// that time is answered from it. A changed password is a new hash, which
// nothing remembered matches; a failure is never remembered, so a wrong
// password always costs the whole slow check.
class VerifiedPasswords {
 public:
  static constexpr std::chrono::minutes kVerifiedFor{10};
  static constexpr size_t kKept = 8;

  bool Holds(const std::string& password, const std::string& hash) {
    std::lock_guard<std::mutex> lock(m_lock);
    Digest digest;
    if (!digestOf(password, hash, digest)) return false;
    const auto now = std::chrono::steady_clock::now();
    for (const Entry& entry : m_entries) {
      if (now - entry.at < kVerifiedFor && sodium_memcmp(entry.digest.data(), digest.data(), digest.size()) == 0) {
        return true;
      }
    }
    return false;
  }
  void Note(const std::string& password, const std::string& hash) {
    std::lock_guard<std::mutex> lock(m_lock);
    Entry entry{{}, std::chrono::steady_clock::now()};
    if (!digestOf(password, hash, entry.digest)) return;
    if (m_entries.size() >= kKept) m_entries.erase(m_entries.begin());
    m_entries.push_back(entry);
  }

 private:
  using Digest = std::array<unsigned char, crypto_generichash_BYTES>;
  struct Entry {
    Digest digest;
    std::chrono::steady_clock::time_point at;
  };
  bool digestOf(const std::string& password, const std::string& hash, Digest& digest) {
    if (!m_keyed) {
      crypto_generichash_keygen(m_key.data());
      m_keyed = true;
    }
    // The hash's length first, so no two pairs run together alike.
    const uint64_t length = hash.size();
    crypto_generichash_state state;
    return crypto_generichash_init(&state, m_key.data(), m_key.size(), digest.size()) == 0 &&
           crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(&length), sizeof length) == 0 &&
           crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(hash.data()), hash.size()) == 0 &&
           crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(password.data()),
                                     password.size()) == 0 &&
           crypto_generichash_final(&state, digest.data(), digest.size()) == 0;
  }
  std::mutex m_lock;
  std::array<unsigned char, crypto_generichash_KEYBYTES> m_key{};
  bool m_keyed = false;
  std::vector<Entry> m_entries;
};

VerifiedPasswords g_verified;

}  // namespace

bool VerifyPassword(const std::string& password, const std::string& hash) {
  // The stored text must fit the library's buffer with its terminator and
  // hold no embedded zero, or it is not one of ours.
  if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES || hash.find('\0') != std::string::npos) {
    return false;
  }
  if (!ensureSodium()) return false;
  if (g_verified.Holds(password, hash)) return true;
  if (crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) != 0) return false;
  g_verified.Note(password, hash);
  return true;
}

bool RandomBytes(std::span<uint8_t> out) {
  if (!ensureSodium()) return false;
  randombytes_buf(out.data(), out.size());
  return true;
}

}  // namespace platform
