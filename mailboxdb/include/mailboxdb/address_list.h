#pragma once
// The sender and recipient entries of a mailbox item and the ordered lists
// that hold them.
//
// Stored form of a list (inside an item record):
//   offset 0  u16  byte length of the whole list, these 4 bytes included
//   offset 2  u16  entry count
//   offset 4  the entries, each:
//     +0  u8   entry bits: 1 name present, 2 address present
//     +1  u32  address kind: 0 To, 1 CC, 2 BC, 8 From (16 an emptied entry)
//     +5  u32  reserved, 0
//     +9  name, then address, as u8-counted UTF-16LE texts, each only when
//         its bit is set
// A list is stored only when it has at least one entry.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_codec.h"
#include "platform/wintypes.h"

// Address kinds of an entry.
constexpr platform::DWORD ADDRESS_KIND_TO = 0;
constexpr platform::DWORD ADDRESS_KIND_CC = 1;
constexpr platform::DWORD ADDRESS_KIND_BC = 2;
constexpr platform::DWORD ADDRESS_KIND_FROM = 8;
constexpr platform::DWORD ADDRESS_KIND_EMPTY = 16;

// Entry bits of the stored form.
constexpr platform::BYTE ADDRESS_ENTRY_NAME = 0x1;
constexpr platform::BYTE ADDRESS_ENTRY_ADDRESS = 0x2;

// Fixed part of a stored entry: bits, kind, reserved.
constexpr int ADDRESS_ENTRY_HEAD_LENGTH = 9;
// Head of a stored list: byte length and count.
constexpr int ADDRESS_LIST_HEAD_LENGTH = 4;

// Stored UTF-16LE units (of a text of a list or an item) as a text.
std::u16string UnitsFromStored(std::span<const uint8_t> bytes);

class AddressEntry {
 public:
  // An empty entry: kind 16, no texts.
  AddressEntry() = default;
  AddressEntry(std::u16string_view name, std::u16string_view address, platform::DWORD kind,
               platform::DWORD reserved = 0);
  // Desktop form: the texts are UTF-8 and converted.
  AddressEntry(std::string_view name, std::string_view address, platform::DWORD kind,
               platform::DWORD reserved = 0);

  // 1 for a name, 2 for an address, as held.
  platform::BYTE GetBits() const;
  // Stored size: 9 + (2n + 1 for a name of n units) + (2m + 1 for an address).
  int GetByteLength() const;

  platform::DWORD m_dwKind = ADDRESS_KIND_EMPTY;
  platform::DWORD m_dwReserved = 0;
  std::u16string m_strName;
  std::u16string m_strAddress;
};

class AddressList {
 public:
  // Appends at the end; -1 without memory.
  int Add(const AddressEntry& entry);
  // Deletes every entry.
  void Clear();

  // Splits a comma-separated text and adds one entry of the kind per piece,
  // named by the piece trimmed of white space, without an address; a piece
  // that is empty once trimmed adds nothing. The number of entries added,
  // or -1 without memory (the entries added so far stay).
  int AddParsed(std::u16string_view text, platform::DWORD kind);
  int AddParsed(std::string_view text, platform::DWORD kind);  // desktop: UTF-8
  // The handheld client's address texts: pieces separated by ";" (the
  // separator FormatAddresses joins with), each trimmed of white space; a
  // piece with an "@" becomes the entry's address, any other its name. A
  // piece that is empty once trimmed adds nothing. The number of entries
  // added, or -1 without memory.
  int AddTyped(std::u16string_view text, platform::DWORD kind);
  // The entries of one kind as the client shows them: each entry's address,
  // else its name, joined with "; " (entries with neither are left out).
  std::u16string FormatAddresses(platform::DWORD kind) const;

  // 4 + the entries' stored sizes; 0 for an empty list.
  int GetByteLength() const;

  // Writes the stored form: 0, -1 for an empty list, -2 when the head cannot
  // be written (the list is longer than its u16 byte length can say), -3 when
  // an entry cannot (a text longer than 255 units).
  int Write(platform::ByteWriter& writer) const;
  // Empties the list and reads it back: 0, -2 for a short head, -4 when an
  // entry cannot be read whole. The entries read before stay in the list.
  int Read(platform::ByteReader& reader);
  // Passes over a stored list as Read would read it, building nothing: the
  // same result, and the reader stands where Read would leave it.
  static int Skip(platform::ByteReader& reader);

  // Cuts names longer than a u8-counted text can hold to 255 units on a
  // character boundary; addresses are left as they are.
  void CutNames();
  // Makes the list one a record can store, leaving out what cannot be
  // stored: names are cut (CutNames); an entry whose address is longer than
  // a u8-counted text is left out (a cut address would be another one);
  // then whole entries are left out from the end until the stored list fits
  // its u16 byte length. The number of entries left out (0 when the list
  // was storable as it was).
  int LeaveOutWhatCannotBeStored();

  int GetCount() const { return static_cast<int>(m_entries.size()); }
  bool IsEmpty() const { return m_entries.empty(); }
  const AddressEntry& GetAt(int index) const { return m_entries.at(static_cast<size_t>(index)); }
  AddressEntry& GetAt(int index) { return m_entries.at(static_cast<size_t>(index)); }
  auto begin() const { return m_entries.begin(); }
  auto end() const { return m_entries.end(); }

 private:
  std::vector<AddressEntry> m_entries;
};
