/*
 * Builds address lists from comma- or semicolon-separated texts, formats them back, and stores
 * them as an image {u16 byte length, u16 count, entries}. Each entry is stored as u8 presence
 * bits, u32 kind and u32 reserved, then the name and the address as u8-counted UTF-16LE texts when
 * present. GetByteLength sizes exactly what Write emits, and Read and Skip share one bounded
 * parser. LeaveOutWhatCannotBeStored shortens a list so that its names, addresses and total length
 * fit those counts.
 */
#include "mailboxdb/address_list.h"

#include <bit>
#include <cstring>
#include <new>

#include "platform/byte_codec.h"
#include "platform/text.h"

using platform::BYTE;
using platform::DWORD;

AddressEntry::AddressEntry(std::u16string_view name, std::u16string_view address, DWORD kind,
                           DWORD reserved)
    : m_dwKind(kind), m_dwReserved(reserved), m_strName(name), m_strAddress(address) {}

AddressEntry::AddressEntry(std::string_view name, std::string_view address, DWORD kind,
                           DWORD reserved)
    : AddressEntry(platform::Utf8ToUtf16(name), platform::Utf8ToUtf16(address), kind, reserved) {}

// An empty text counts as absent, so its bit stays clear and Write stores no text for it.
BYTE AddressEntry::GetBits() const {
  BYTE bits = 0;
  if (!m_strName.empty()) bits |= ADDRESS_ENTRY_NAME;
  if (!m_strAddress.empty()) bits |= ADDRESS_ENTRY_ADDRESS;
  return bits;
}

// Each present text adds its count byte plus two bytes per unit. A 3-unit name and a 10-unit
// address give the head length + 7 + 21.
int AddressEntry::GetByteLength() const {
  int length = ADDRESS_ENTRY_HEAD_LENGTH;
  if (!m_strName.empty()) length += 2 * static_cast<int>(m_strName.size()) + 1;
  if (!m_strAddress.empty()) length += 2 * static_cast<int>(m_strAddress.size()) + 1;
  return length;
}

// -1 when the copy cannot be allocated; push_back then leaves the list as it was.
int AddressList::Add(const AddressEntry& entry) {
  try {
    m_entries.push_back(entry);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

void AddressList::Clear() { m_entries.clear(); }

namespace {

bool IsWhiteSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

}  // namespace

// The text is split at each comma; runs of commas count as one. Each piece
// is trimmed of white space at both ends, because the compose form's To, CC
// and BC texts are typed by hand and a name that carries a stray blank would
// not match its contact or its recipient. A piece that is empty after
// trimming adds no entry, wherever it is.
int AddressList::AddParsed(std::u16string_view text, DWORD kind) {
  int added = 0;
  while (!text.empty()) {
    const size_t comma = text.find(u',');
    std::u16string_view piece = text.substr(0, comma);
    if (comma == std::u16string_view::npos) {
      text = {};
    } else {
      text.remove_prefix(comma + 1);
      while (!text.empty() && text.front() == u',') text.remove_prefix(1);
    }
    while (!piece.empty() && IsWhiteSpace(piece.front())) piece.remove_prefix(1);
    while (!piece.empty() && IsWhiteSpace(piece.back())) piece.remove_suffix(1);
    if (piece.empty()) continue;
    // Every piece becomes a name-only entry. For " Ann , ,Bob" the pieces "Ann" and "Bob" are
    // added and 2 is returned. On -1 the entries added before the failure stay.
    if (Add(AddressEntry(piece, std::u16string_view(), kind)) != 0) return -1;
    ++added;
  }
  return added;
}

int AddressList::AddTyped(std::u16string_view text, DWORD kind) {
  int added = 0;
  while (!text.empty()) {
    const size_t separator = text.find(u';');
    std::u16string_view piece = text.substr(0, separator);
    text = separator == std::u16string_view::npos ? std::u16string_view() : text.substr(separator + 1);
    while (!piece.empty() && IsWhiteSpace(piece.front())) piece.remove_prefix(1);
    while (!piece.empty() && IsWhiteSpace(piece.back())) piece.remove_suffix(1);
    if (piece.empty()) continue;
    const bool address = piece.find(u'@') != std::u16string_view::npos;
    if (Add(AddressEntry(address ? std::u16string_view() : piece, address ? piece : std::u16string_view(), kind)) != 0) {
      return -1;
    }
    ++added;
  }
  return added;
}

// Joins the entries of one kind with "; ", each shown by its address when it has one and else by
// its name. Entries with both texts empty are left out.
std::u16string AddressList::FormatAddresses(DWORD kind) const {
  std::u16string text;
  for (const AddressEntry& entry : m_entries) {
    if (entry.m_dwKind != kind) continue;
    const std::u16string& shown = entry.m_strAddress.empty() ? entry.m_strName : entry.m_strAddress;
    if (shown.empty()) continue;
    if (!text.empty()) text += u"; ";
    text += shown;
  }
  return text;
}

int AddressList::AddParsed(std::string_view text, DWORD kind) {
  // The converted temporary lives until the end of the full expression, so the view stays valid
  // for the whole call.
  return AddParsed(std::u16string_view(platform::Utf8ToUtf16(text)), kind);
}

int AddressList::GetByteLength() const {
  // An empty list has no stored form at all, not even the head.
  if (m_entries.empty()) return 0;
  int length = ADDRESS_LIST_HEAD_LENGTH;
  for (const AddressEntry& entry : m_entries) length += entry.GetByteLength();
  return length;
}

int AddressList::Write(platform::ByteWriter& writer) const {
  // Every limit is checked before the first byte is put, so on -1, -2 or -3 the writer is
  // untouched. The total-length check comes first, so a list breaking both limits gives -2.
  if (m_entries.empty()) return -1;
  const int length = GetByteLength();
  if (length > 0xFFFF) return -2;
  for (const AddressEntry& entry : m_entries) {
    if (entry.m_strName.size() > platform::kMaxText8Units ||
        entry.m_strAddress.size() > platform::kMaxText8Units) {
      return -3;
    }
  }
  writer.PutU16(static_cast<uint16_t>(length));
  writer.PutU16(static_cast<uint16_t>(m_entries.size()));
  for (const AddressEntry& entry : m_entries) {
    writer.PutU8(entry.GetBits());
    writer.PutU32(entry.m_dwKind);
    writer.PutU32(entry.m_dwReserved);
    // PutText8 cannot refuse here, because both text lengths were checked above.
    if (!entry.m_strName.empty()) writer.PutText8(entry.m_strName);
    if (!entry.m_strAddress.empty()) writer.PutText8(entry.m_strAddress);
  }
  return 0;
}

namespace {

// Reads a stored list entry by entry: `take` gets each entry's head values
// and its name and address as stored units (empty when absent) and says
// whether it could keep them. The stored byte length is not used: the count
// says how many entries follow, and every entry is read within the reader's
// bounds.
template <typename Take>
int ReadStoredEntries(platform::ByteReader& reader, Take&& take) {
  uint16_t length = 0;
  uint16_t count = 0;
  if (!reader.GetU16(length) || !reader.GetU16(count)) return -2;
  // Takes a u8 unit count and then 2n raw bytes; it fails when either is short.
  const auto text8 = [&reader](std::span<const uint8_t>& units) {
    uint8_t n = 0;
    return reader.GetU8(n) && reader.GetRaw(2 * size_t{n}, units);
  };
  for (uint16_t i = 0; i < count; ++i) {
    BYTE bits = 0;
    DWORD kind = 0;
    DWORD reserved = 0;
    std::span<const uint8_t> name;
    std::span<const uint8_t> address;
    if (!reader.GetU8(bits) || !reader.GetU32(kind) || !reader.GetU32(reserved)) return -4;
    if ((bits & ADDRESS_ENTRY_NAME) && !text8(name)) return -4;
    if ((bits & ADDRESS_ENTRY_ADDRESS) && !text8(address)) return -4;
    // A refusal by take is reported as -4, the same code as a short read.
    if (!take(kind, reserved, name, address)) return -4;
  }
  return 0;
}

}  // namespace

// A trailing odd byte is dropped. A little-endian host copies the bytes directly, any other host
// loads each unit with LoadU16.
std::u16string UnitsFromStored(std::span<const uint8_t> bytes) {
  std::u16string text(bytes.size() / 2, u'\0');
  if (text.empty()) return text;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(text.data(), bytes.data(), 2 * text.size());
  } else {
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(platform::LoadU16(bytes.data() + 2 * i));
  }
  return text;
}

// The list is cleared first, so after a failure it holds only the entries read before the failing
// one.
int AddressList::Read(platform::ByteReader& reader) {
  m_entries.clear();
  return ReadStoredEntries(reader, [this](DWORD kind, DWORD reserved, std::span<const uint8_t> name,
                                          std::span<const uint8_t> address) {
    try {
      AddressEntry& entry = m_entries.emplace_back();
      entry.m_dwKind = kind;
      entry.m_dwReserved = reserved;
      entry.m_strName = UnitsFromStored(name);
      entry.m_strAddress = UnitsFromStored(address);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  });
}

// Moves the reader past a stored list without keeping it, with the same codes as Read.
int AddressList::Skip(platform::ByteReader& reader) {
  return ReadStoredEntries(reader, [](DWORD, DWORD, std::span<const uint8_t>, std::span<const uint8_t>) { return true; });
}

void AddressList::CutNames() {
  for (AddressEntry& entry : m_entries) {
    if (entry.m_strName.size() > platform::kMaxText8Units)
      entry.m_strName.resize(platform::Utf16PrefixLength(entry.m_strName, platform::kMaxText8Units));
  }
}

// Returns the number of entries removed. An address over 255 units is not shortened; its whole
// entry is removed. Names are cut first so their shorter lengths count before entries are dropped
// from the end.
int AddressList::LeaveOutWhatCannotBeStored() {
  CutNames();
  const size_t before = m_entries.size();
  std::erase_if(m_entries, [](const AddressEntry& entry) { return entry.m_strAddress.size() > platform::kMaxText8Units; });
  // The list is cut at a whole entry: its byte length counts its head once.
  int length = GetByteLength();
  // The loop stops at the latest when the list is empty, because GetByteLength then gives 0.
  while (length > 0xFFFF) {
    length -= m_entries.back().GetByteLength();
    m_entries.pop_back();
  }
  return static_cast<int>(before - m_entries.size());
}
