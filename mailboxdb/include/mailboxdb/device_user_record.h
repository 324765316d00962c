#pragma once
// The user's settings of the handheld mailbox database: the handheld client's
// options, the work-day hours, the account texts the engine copies in, the
// keys of the special folders, the start-up password, the counter of the ids
// of items made on the handheld, the time of the last synchronization and the
// block table of the user store. Stored as a fixed 4432-byte image at the
// front of the user store file; the layout is in device_user_record.cpp.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/datetime.h"
#include "platform/file.h"
#include "platform/wintypes.h"

// Option words with a use (the others are stored and copied unchanged).
constexpr int USER_OPTION_ENGINE_RUN_1 = 0;       // -1 at each synchronization
constexpr int USER_OPTION_ENGINE_RUN_2 = 1;       // -1 at each synchronization
constexpr int USER_OPTION_SORT_DIRECTION = 5;     // 0 ascending, 1 descending
constexpr int USER_OPTION_SORT_KEY = 7;           // 1 sender, 2 subject, 3 date
constexpr int USER_OPTION_LIST_KIND = 8;          // message-list filter
constexpr int USER_OPTION_LIST_STATUS = 9;
constexpr int USER_OPTION_LIST_BOX = 11;
constexpr int USER_OPTION_CALENDAR_KIND = 12;     // calendar views' filter
constexpr int USER_OPTION_CALENDAR_STATUS = 13;
constexpr int USER_OPTION_CALENDAR_BOX = 15;
constexpr int USER_OPTION_PRIORITY = 16;          // priority of a new item
constexpr int USER_OPTION_OPEN_SENT_ITEMS = 24;   // the client's general settings: how sent items open
constexpr int USER_OPTION_LIST_SAVE_DEFAULT = 25;
constexpr int USER_OPTION_CALENDAR_SAVE_DEFAULT = 26;
constexpr int USER_OPTION_PASSWORD_CHOICE = 27;   // the password dialog's masking switch
constexpr int USER_OPTION_APPOINTMENT_NAME = 29;  // display name in new appointments (calendar settings)
constexpr int USER_OPTION_SECOND_ALARM = 30;      // the second alarm switch (calendar settings)
// Option words copied into a new item as its item options 2 to 7.
constexpr int USER_OPTION_ITEM_OPTIONS[6] = {17, 18, 19, 20, 22, 23};

// Bits of the option bits (image offset 4) that the handheld client sets.
constexpr platform::DWORD USER_OPTION_BIT_ALARMS = 0x8;             // alarms on (calendar settings)
constexpr platform::DWORD USER_OPTION_BIT_GENERAL = 0x10;           // the general settings' check box
constexpr platform::DWORD USER_OPTION_BIT_AUTO_INPUT_PANEL = 0x8000;  // raise the input panel in edits

// Text slots, 1 to 13.
constexpr int USER_TEXT_DISPLAY_NAME = 1;
constexpr int USER_TEXT_ADDRESS = 2;
constexpr int USER_TEXT_ACCOUNT = 5;
constexpr int USER_TEXT_ACCOUNT_2 = 6;
constexpr int USER_TEXT_ACCOUNT_NUMBER = 7;
constexpr int USER_TEXT_ROOT_KEY = 8;
constexpr int USER_TEXT_CURRENT_KEY = 9;
constexpr int USER_TEXT_TRASH_KEY = 10;
constexpr int USER_TEXT_MAILBOX_KEY = 11;
constexpr int USER_TEXT_SENT_KEY = 12;
constexpr int USER_TEXT_CALENDAR_KEY = 13;

// Kinds of the user store's typed blocks that the block table records.
constexpr platform::BYTE USER_BLOCK_ALARMS = 3;
constexpr platform::BYTE USER_BLOCK_FOLDERS = 5;
constexpr platform::BYTE USER_BLOCK_TEXTS = 8;
constexpr platform::BYTE USER_BLOCK_IDENTITIES = 9;

class CDeviceUserRecord {
 public:
  static constexpr size_t IMAGE_LENGTH = 4432;
  // Where the image holds the mailbox's generation (u64).
  static constexpr size_t GENERATION_OFFSET = 72;
  static constexpr int TEXT_SLOTS = 13;
  static constexpr int OPTION_WORDS = 32;
  static constexpr size_t PASSWORD_FIELD_LENGTH = 16;
  static constexpr size_t BYTE_BLOCK_LENGTH = 256;

  // A new record with the defaults, marked changed.
  CDeviceUserRecord();

  // A new mailbox generation: random, never 0.
  static uint64_t NewGeneration();
  // The generation an image holds when its bytes reach that far (an image
  // cut short: a settings file the handheld left cut); none when they do
  // not, or when it is 0.
  static std::optional<uint64_t> GenerationIn(std::span<const uint8_t> imageStart);

  // Fills a 4432-byte image: 0, or -4 when the buffer is not 4432 bytes long.
  int Pack(std::span<uint8_t> image) const;
  // Fills the record from an image: 0, or -7 when the buffer is not 4432
  // bytes long (nothing changes then). Does not touch the changed flag.
  int Unpack(std::span<const uint8_t> image);

  // Writes the packed image whole at the file's position and clears the
  // changed flag: 0, -3 when no buffer can be had, -4 when packing fails, -5
  // when the write fails.
  int WriteToFile(platform::File& file);
  // Reads an image at the file's position and unpacks it, clearing the
  // changed flag: 0, -6 when no buffer can be had or the read fails, -7 when
  // fewer than 4432 bytes are there (nothing changes then), -5 when memory
  // runs out while unpacking.
  int ReadFromFile(platform::File& file);

  // Replaces the text of a slot (1 to 13) with a copy and marks the record
  // changed: 0, or 1 when the text is empty or the slot does not exist
  // (nothing changes). The text is held whole; packing cuts it to its slot.
  int SetText(std::u16string_view text, int slot);
  int SetTextAnsi(std::string_view text, int slot);  // desktop: UTF-8
  // The text of a slot; empty for no text or a slot that does not exist.
  const std::u16string& GetText(int slot) const;
  // Capacity of a slot in UTF-16 units including the terminator; 0 for a
  // slot that does not exist.
  static size_t GetTextCapacity(int slot);

  // The block table: offset of a block's head in the user store file (0 = no
  // such block) and its reserved length, for kinds 3, 5, 8 and 9; 0 for any
  // other kind. The setters mark the record changed only when the value
  // differs and ignore other kinds.
  platform::DWORD GetBlockOffset(platform::BYTE kind) const;
  platform::DWORD GetBlockLength(platform::BYTE kind) const;
  void SetBlockOffset(platform::BYTE kind, platform::DWORD offset);
  void SetBlockLength(platform::BYTE kind, platform::DWORD length);

  // The start-up password. The 16-byte field tells whether one is set (its
  // first four bytes are not all zero); the password itself is kept only as
  // a salted slow hash, in the image's password-hash area. A field in the
  // older scrambled form is still checked, and replaced by the hash as soon
  // as it matches.
  //
  // One rule serves setting and asking, so a password that could be set
  // can always be typed again: the text is taken without white space at
  // either end, and at most STARTUP_PASSWORD_MAX_LENGTH characters are
  // taken (the prompt's edit holds no more).
  static constexpr size_t STARTUP_PASSWORD_MAX_LENGTH = 31;
  static std::u16string NormalizeStartupPassword(std::u16string_view text);
  bool HasStartupPassword() const;
  // Sets the password (one that is empty by the rule clears it) and marks
  // the record changed: 0, -2 when it is longer than the rule allows, or -1
  // when the hash cannot be made (nothing changes then).
  int SetStartupPassword(std::u16string_view password);
  void ClearStartupPassword();
  // True when the entered password is the one set, by the same rule (false
  // when none is set). An older scrambled password is compared by the rule
  // too.
  bool CheckStartupPassword(std::u16string_view password);

  // The fields, as the client and the engine read and change them directly;
  // whoever changes one marks the record changed.
  bool m_bChanged = true;
  platform::DWORD m_dwVersion = 3;
  platform::DWORD m_dwOptions = 0x8000;  // bit 3, 4 and 15: client options
  platform::DWORD m_dwReserved = 0;
  platform::DWORD m_dwValue12 = 17;
  // When either is 1 the engine asks before it synchronizes a handheld whose
  // stored address differs from the account's. The handheld client reads the
  // same two bytes as the record's version bytes (1 and 1 in a current
  // database).
  platform::BYTE m_bOwnerCheck[2] = {1, 1};
  // The order the sender and subject indexes are sorted in: the version of
  // the case data of the comparison that sorted them
  // (platform::CaseDataVersion()); 0 in a database of a build that kept no
  // such note. The database sorts the two indexes again when it differs.
  platform::DWORD m_dwTextIndexOrder = 0;
  // The mailbox's generation: given when its user store is made (CUserStore
  // gives every store it makes a new one), kept as long as the mailbox
  // lives, so whoever keeps notes about a handheld's mailbox (the engine's
  // journals) can tell it from a mailbox the handheld had before (a reset
  // starts the ids of items made on the handheld again). 0 in a mailbox made
  // by a build that gave none.
  uint64_t m_qwGeneration = 0;
  platform::COleDateTime m_dtLastSync;
  platform::BYTE m_bItemTag = 0;  // tag of every new item record
  int32_t m_nOptionWords[OPTION_WORDS];
  platform::COleDateTime m_dtValue224;
  platform::COleDateTime m_dtWorkDayStart;  // time of day on 1899-12-30
  platform::COleDateTime m_dtWorkDayEnd;
  platform::WORD m_wAppointmentLength = 0;
  platform::COleDateTimeSpan m_alarmLead;
  platform::DWORD m_dwValue264 = 0;
  platform::DWORD m_dwNewItemCounter = 0;  // ids of items made on the handheld
  platform::DWORD m_dwValue272 = 0;
  platform::DWORD m_dwValue276 = 0;
  platform::BYTE m_byteBlock[BYTE_BLOCK_LENGTH] = {};
  platform::BYTE m_password[PASSWORD_FIELD_LENGTH] = {};

 private:
  struct BlockExtent {
    platform::DWORD dwOffset = 0;
    platform::DWORD dwLength = 0;
  };
  BlockExtent* FindBlock(platform::BYTE kind);
  const BlockExtent* FindBlock(platform::BYTE kind) const;
  bool IsHashedPassword() const;

  BlockExtent m_blocks[4];  // kinds 5, 3, 8, 9, in image order
  std::u16string m_strTexts[TEXT_SLOTS];
  std::string m_strPasswordHash;  // salted slow hash, empty when none
};
