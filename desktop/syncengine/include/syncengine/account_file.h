#pragma once
// The account file: a small file a user is given that carries a groupware
// user id and the 64-character key with which that user logs in without a
// password. The engine only reads it (the file is opened read-only and never
// written), and its key never reaches a log line or a message.
//
// Layout (integers little-endian):
//
//   offset  size  field
//   0       4     magic: bytes FF 5A 45 4C (u32 0x4C455AFF)
//   4       4     not read
//   8       1     format byte, 14
//   9       1     format byte, 1
//   10      1     format byte, 0
//   11      21    not read
//   32      -     eight items, each: u8 kind, u8 length n (0..255), n bytes
//                 of text
//
// Items in order: 1-3 not used; 4 the user id; 5 the key, in the keyless
// scramble of account files (ScrambleAccountText) or, in files written by a
// tool of this system, sealed with the platform's data protection for the
// user (a blob beginning "KVDP"); 6 not used; 7 an optional note; 8 not used.
// Bytes after the eighth item are not read.

#include <cstdint>
#include <span>
#include <string>

#include "syncrunner/secret_text.h"

constexpr uint32_t ACCOUNT_FILE_MAGIC = 0x4C455AFFu;
constexpr size_t ACCOUNT_FILE_HEAD_LENGTH = 32;
constexpr size_t ACCOUNT_FILE_ITEMS = 8;
// The most a valid file needs to be read: the head and eight full items.
constexpr size_t ACCOUNT_FILE_MAX_LENGTH = ACCOUNT_FILE_HEAD_LENGTH + ACCOUNT_FILE_ITEMS * (2 + 255);
// The key a login takes.
constexpr size_t ACCOUNT_KEY_LENGTH = 64;

struct AccountFile {
  std::string m_strUserId;  // item 4
  SecretText m_strKey;      // item 5, unscrambled (at most 255 characters)
  std::string m_strNote;    // item 7
};

enum class AccountFileStatus {
  Ok,
  TooShort,       // fewer bytes than the head
  BadMagic,       // not an account file
  BadFormat,      // another format (the bytes at 8, 9, 10)
  DamagedItems,   // an item runs past the end of the file
  KeyUnreadable,  // the key is sealed for another user or damaged
  NotAFile,       // the path names no regular file (a folder, a pipe, a device)
};

// Reads the bytes of a whole account file (at most ACCOUNT_FILE_MAX_LENGTH
// of them are looked at). On any status but Ok the record is left empty.
AccountFileStatus ParseAccountFile(std::span<const uint8_t> bytes, AccountFile& file);

// Opens the file read-only and parses it; a file that cannot be opened or
// read gives TooShort. Only a regular file is opened: the path comes from a
// setting, and a pipe or a device there would keep the run waiting.
AccountFileStatus LoadAccountFile(const std::string& path, AccountFile& file);
