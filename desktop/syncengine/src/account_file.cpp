/*
 * Reads an account file and takes the user id, note and key out of it. LoadAccountFile opens the
 * file read-only, reads at most ACCOUNT_FILE_MAX_LENGTH bytes and hands them to ParseAccountFile.
 * ParseAccountFile checks a fixed head, then reads a fixed number of length-prefixed items. The
 * key item goes through unsealKey, which either unprotects it with the platform's data protection
 * or unscrambles it. The output is reset first, so any failure leaves the caller an empty
 * AccountFile.
 */
#include "syncengine/account_file.h"

#include <vector>

#include "deskfoundation/credentials.h"
#include "platform/byte_codec.h"
#include "platform/file.h"
#include "platform/protect.h"

namespace {

// Offsets of the head.
constexpr size_t OFF_MAGIC = 0;
constexpr size_t OFF_FORMAT = 8;
constexpr uint8_t FORMAT_BYTES[3] = {14, 1, 0};
// Items (1-based) that carry something.
constexpr size_t ITEM_USER_ID = 4;
constexpr size_t ITEM_KEY = 5;
constexpr size_t ITEM_NOTE = 7;
// A key sealed with the platform's data protection.
constexpr char PROTECTED_PREFIX[] = "KVDP";

// An item is a kind byte, a length byte (0 to 255) and that many text bytes. The kind is read but
// not used. On a short buffer it returns false and leaves text as it was.
bool readItem(platform::ByteReader& reader, std::string& text) {
  uint8_t kind = 0, length = 0;
  if (reader.Remaining() < 2u) return false;
  reader.GetU8(kind);
  reader.GetU8(length);
  if (reader.Remaining() < length) return false;
  std::string bytes(length, '\0');
  for (char& c : bytes) {
    uint8_t value = 0;
    reader.GetU8(value);
    c = static_cast<char>(value);
  }
  text = std::move(bytes);
  return true;
}

bool unsealKey(const std::string& stored, SecretText& key) {
  // rfind at position 0 is a starts-with test: a key without the prefix is unscrambled with
  // ScrambleAccountText, and the temporary copy is zeroed.
  if (stored.rfind(PROTECTED_PREFIX, 0) != 0) {
    std::string plain = ScrambleAccountText(stored, 0);
    key = plain;
    std::fill(plain.begin(), plain.end(), '\0');
    return true;
  }
  std::vector<uint8_t> plain;
  const auto* blob = reinterpret_cast<const uint8_t*>(stored.data());
  if (!platform::UnprotectData(std::span<const uint8_t>(blob, stored.size()), plain)) return false;
  key = std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size());
  std::fill(plain.begin(), plain.end(), 0);
  return true;
}

}  // namespace

AccountFileStatus ParseAccountFile(std::span<const uint8_t> bytes, AccountFile& file) {
  file = AccountFile();
  // Longer input is cut, not rejected, so bytes past the limit are ignored.
  if (bytes.size() > ACCOUNT_FILE_MAX_LENGTH) bytes = bytes.first(ACCOUNT_FILE_MAX_LENGTH);
  if (bytes.size() < ACCOUNT_FILE_HEAD_LENGTH) return AccountFileStatus::TooShort;
  if (platform::LoadU32(bytes.data() + OFF_MAGIC) != ACCOUNT_FILE_MAGIC) return AccountFileStatus::BadMagic;
  for (size_t i = 0; i < sizeof FORMAT_BYTES; ++i) {
    if (bytes[OFF_FORMAT + i] != FORMAT_BYTES[i]) return AccountFileStatus::BadFormat;
  }
  platform::ByteReader reader(bytes.subspan(ACCOUNT_FILE_HEAD_LENGTH));
  std::string items[ACCOUNT_FILE_ITEMS];
  // Every one of the ACCOUNT_FILE_ITEMS items must be whole, or the file counts as damaged. The
  // ITEM_ constants are 1-based, hence the minus one below.
  for (std::string& item : items) {
    if (!readItem(reader, item)) return AccountFileStatus::DamagedItems;
  }
  AccountFile read;
  read.m_strUserId = items[ITEM_USER_ID - 1];
  read.m_strNote = items[ITEM_NOTE - 1];
  const bool keyRead = unsealKey(items[ITEM_KEY - 1], read.m_strKey);
  // The raw key item is zeroed whether or not unsealing succeeded.
  std::fill(items[ITEM_KEY - 1].begin(), items[ITEM_KEY - 1].end(), '\0');
  if (!keyRead) return AccountFileStatus::KeyUnreadable;
  file = std::move(read);
  return AccountFileStatus::Ok;
}

AccountFileStatus LoadAccountFile(const std::string& path, AccountFile& file) {
  file = AccountFile();
  if (path.empty()) return AccountFileStatus::TooShort;
  const platform::DWORD attributes = platform::GetFileAttributes(path);
  // A failed attribute lookup does not stop the load; the open below decides.
  if (attributes != platform::INVALID_FILE_ATTRIBUTES &&
      (attributes & (platform::FILE_ATTRIBUTE_DIRECTORY | platform::FILE_ATTRIBUTE_DEVICE)) != 0) {
    return AccountFileStatus::NotAFile;
  }
  // Read-only: the engine never changes the file it was given.
  const platform::HANDLE handle = platform::CreateFile(path, platform::GENERIC_READ, platform::FILE_SHARE_READ,
                                                       platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL);
  if (handle == platform::INVALID_HANDLE_VALUE) return AccountFileStatus::TooShort;
  std::vector<uint8_t> bytes(ACCOUNT_FILE_MAX_LENGTH);
  platform::DWORD got = 0;
  const platform::BOOL ok =
      platform::ReadFile(handle, bytes.data(), static_cast<platform::DWORD>(bytes.size()), &got);
  platform::CloseHandle(handle);
  // One read fills the buffer. A failed read leaves it empty, which ParseAccountFile reports as
  // TooShort.
  bytes.resize(ok ? got : 0);
  const AccountFileStatus status = ParseAccountFile(bytes, file);
  // The buffer held key bytes, so it is zeroed before it is freed.
  std::fill(bytes.begin(), bytes.end(), 0);
  return status;
}
