#pragma once
// The contacts of an address-book synchronization: CContactRecord, the
// desktop image of one handheld contact in the field order of the transfer
// files; CContactNode, one record of either side during a run, with its link
// key, its partner, what the run knows of its changes and what it does with
// it (named states, no loose flags); and CContactFieldMap, the address-book
// field map that pairs handheld field i (position i of a contact transfer
// record, 1 to 39) with a groupware address-book field, and copies a record
// from and to a groupware address-book entry. Plain code: no Qt.
//
// Link fields of a groupware entry (custom text fields), one value per
// handheld contacts store (contact_links.h):
//   "PocketPC Record ID"   the handheld record id; "0" or empty = not linked
//   "PDA Revision Number"  the entry's modification count that the last
//                          synchronization with that store expects; a larger
//                          count means the entry was changed since.
//
// Unmapped fields are never touched: a record copied from an entry keeps its
// handheld values where the field map maps nothing (the handheld applies
// every text of a record, so a blank would clear its field), and a field that
// is not mapped never counts as a difference.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transferfiles/transfer_file.h"

class CGWAddressBook;
class CGWAddressBookEntry;
class FieldMapEntry;

constexpr const char* LINK_FIELD_RECORD_ID = "PocketPC Record ID";
constexpr const char* LINK_FIELD_REVISION = "PDA Revision Number";

// Node sides.
constexpr uint32_t NODE_SIDE_GROUPWARE = 2;
constexpr uint32_t NODE_SIDE_DEVICE = 3;

// What a run knows of a record's changes since the last synchronization.
// The handheld keeps no change marks: every handheld contact counts as
// changed (unless the run writes only to the handheld), and the comparison
// of the fields tells what really changed. A groupware entry is changed when
// it has no link yet or its modification count is above its stored revision.
enum class NodeChange : uint8_t { Unchanged, Changed };

// What the run does with a record.
enum class NodeAction : uint8_t {
  None,    // nothing
  Write,   // carried to the other side: an update of its partner, or an addition
  Delete,  // handheld side: its entry was deleted at the desk; it goes from the handheld
};

// The form of an entry's link that a run took for the docked store when the
// entry had none of that store's own.
enum class OlderLink : uint8_t {
  None,
  Bare,               // a bare record id an older build wrote
  WithoutGeneration,  // this handheld's, written while its library gave no generation
};

// Object types of groupware entries.
constexpr int ENTRY_PERSON = 1;
constexpr int ENTRY_RESOURCE = 2;
constexpr int ENTRY_ORGANISATION = 3;

// The notes position; its line breaks at the end carry no meaning.
constexpr size_t CONTACT_POS_NOTES = TRANSFER_POS_NOTES;
// Handheld fields that a field map can map: positions 1 to 39 (the console's
// field list ends with the second e-mail address, position 39).
constexpr size_t CONTACT_MAPPED_FIELDS = 39;
// The suffix of the person's name ("Jr."), part of the name a person reads.
constexpr size_t CONTACT_POS_SUFFIX = 4;
// The person's own number and second address among them.
constexpr size_t CONTACT_POS_MOBILE_PHONE = 9;
constexpr size_t CONTACT_POS_SECOND_EMAIL = 39;

class CContactRecord {
 public:
  uint8_t m_nKind = TRANSFER_KIND_CONTACT;
  uint8_t m_nSendFlag = TRANSFER_SEND_NONE;
  uint8_t m_nReserved = 0;
  double m_dtBirthday = 0;
  std::array<std::string, TRANSFER_CONTACT_TEXTS> m_texts;  // position i at [i - 1]
  std::string m_strCategories;
  uint32_t m_dwRecordId = 0;
  std::string m_strAddressBook;
  CGWAddressBookEntry* m_pEntry = nullptr;  // not owned
  uint32_t m_nBookKind = 0;
  uint32_t m_nLastAction = 0;

  const std::string& Text(size_t position) const { return m_texts[position - 1]; }
  std::string& Text(size_t position) { return m_texts[position - 1]; }
  // Text `position` as a value: the handheld's "<EMPTY>" reads as "".
  std::string Value(size_t position) const;
  // True when every text is empty (or "<EMPTY>"): such a record is never
  // sent to either side.
  bool IsBlank() const;

  // From and to the transfer-file form (the prefix's kind and send flag).
  void FromTransfer(const ContactTransferRecord& record);
  ContactTransferRecord ToTransfer() const;
};

class CContactNode {
 public:
  explicit CContactNode(uint32_t side);
  ~CContactNode();
  CContactNode(const CContactNode&) = delete;
  CContactNode& operator=(const CContactNode&) = delete;

  bool IsGroupware() const { return m_nSide == NODE_SIDE_GROUPWARE; }
  bool IsChanged() const { return m_change == NodeChange::Changed; }
  bool Writes() const { return m_action == NodeAction::Write; }
  // The display name of the groupware entry ("" without one).
  std::string DisplayName() const;
  // The handheld record's text at a position ("" without a record).
  std::string RecordText(size_t position) const;

  uint32_t m_nSide;
  // The record of the other side this one is paired with (not owned). Pairs
  // are made and broken on both nodes at once (CAddressBookSync::Pair and
  // Unpair): a node's partner always names it back.
  CContactNode* m_pPartner = nullptr;
  NodeChange m_change = NodeChange::Unchanged;
  NodeAction m_action = NodeAction::None;
  bool m_bMatched = false;  // paired in a comparison pass
  bool m_bRefresh = false;  // handheld side: the handheld copy must be rewritten
  // Groupware side: the run brought the entry and its contact in step, so
  // the entry's revision is stored and the next run sees it unchanged.
  bool m_bInStep = false;
  // Groupware side: in step once the handheld has taken what the run sends
  // it for this pair (its answer names the contact).
  bool m_bAwaitsAnswer = false;
  uint32_t m_dwRecordId = 0;  // the handheld record id; a temporary key when unlinked
  uint32_t m_dwRevision = 0;  // groupware side: the stored revision number of this store
  // Groupware side: the entry's modification count when it was read.
  uint32_t m_dwBaseCount = 0;
  // Groupware side: the entry holds a link of an older form that goes once
  // its link to this store is written: one taken for this store (an older
  // build's bare link, or this handheld's link written without a
  // generation), whose link is then written in this store's form once in
  // step, or an older build's bare link that this handheld decided and
  // retires.
  OlderLink m_olderLink = OlderLink::None;
  // Groupware side: joined to its contact by a guess (DecideJoins), not by a
  // link of this store: no value of either record is emptied, and its link
  // is written once the two are in step.
  bool m_bJoinedByGuess = false;
  // Groupware side: the run wrote some of the entry's values.
  bool m_bValuesWritten = false;
  // Groupware side: its older link names a contact the person deleted on
  // the handheld: the entry keeps it, written in the store's form, and is
  // not sent back.
  bool m_bContactDeleted = false;
  std::array<std::string, 3> m_identity;  // groupware side: last name, first name, company
  std::unique_ptr<CContactRecord> m_pRecord;      // handheld side
  CGWAddressBook* m_pAddressBook = nullptr;       // groupware side, not owned
  int m_nBookKind = 0;                            // groupware side
  std::unique_ptr<CGWAddressBookEntry> m_pEntry;  // groupware side
  std::string m_strCategory;
  std::string m_strBookName;
};

// The groupware names the field map and the copies rely on (texts 157, 159,
// 161, 163 and 168 of the language library).
struct GroupwareFieldNames {
  std::string m_strName = "Display Name";        // 157: a resource's or organisation's name
  std::string m_strFirstName = "First Name";     // 159
  std::string m_strLastName = "Last Name";       // 161
  std::string m_strCompany = "Organization";     // 163
  std::string m_strPhone = "Office Phone Number";  // 168: position 7 of resources and organisations
};

// Field texts of an entry by name: "Display Name" and "E-Mail Address" (also
// "Email Address", "Internet Address") are the entry's own name and address,
// every other name a field of the entry.
std::string GetEntryFieldText(CGWAddressBookEntry& entry, const std::string& name);
// 1 when the client took the text.
int SetEntryFieldText(CGWAddressBookEntry& entry, const std::string& name, const std::string& text);

// The handheld fields that hold several lines: the notes and the three
// street addresses.
bool IsMultiLinePosition(size_t position);
// Makes a handheld text of position `position` what a person can type: drops
// control characters (an embedded NUL included), keeping tabs and line breaks
// in the fields that hold several lines; malformed UTF-8 becomes U+FFFD.
// Returns the number of characters dropped (1 when only a malformed byte was
// replaced), 0 when the text was clean.
size_t CleanContactText(size_t position, std::string& text);

// A text with its line breaks at the end removed (the notes compare so).
std::string TrimTrailingLineBreaks(const std::string& text);

// What the handheld holds of a groupware text the engine sends it at a
// position: what a person can type (CleanContactText), then cut to what a
// transfer text carries (TRANSFER_STRING_MAX bytes, whole characters). The
// engine sends every text so.
std::string DeviceImageOf(size_t position, std::string text);
// The texts a handheld contact holds for a groupware text that nobody
// edited there: the engine's image of it, and what a handheld that was sent
// the text cut but not cleaned reads back as once cleaned. A handheld text
// equal to one of them is the engine's own doing, never a change made on the
// handheld.
std::array<std::string, 2> DeviceImagesOf(size_t position, const std::string& text);

// A handheld's edit of a text the engine cut for it (a text over what a
// transfer text carries, DeviceImageOf): the engine knows what it gave the
// handheld, and the part of the entry's text after it, which the handheld
// never had. The entry's new text is the handheld's whole text, then that
// part: an edit anywhere in the image lands where it was made, text typed at
// the cut stays before the part, a deletion at the end stays deleted, and
// nothing is searched for. Nothing (nullopt) where the engine did not cut
// the entry's text, or where the handheld's text is empty: a field cleared
// on the handheld is cleared.
struct CutTextEdit {
  std::string m_strText;
  size_t m_nTailBytes = 0;  // of the entry's text, after the handheld's
};
std::optional<CutTextEdit> KeepCutTail(size_t position, const std::string& entryText, const std::string& deviceText);
// A handheld text that fills a transfer text: from a contacts library that
// does not send long texts whole (an earlier build's), the handheld may hold
// more of it than came over.
bool MayHaveBeenCut(const std::string& deviceText);

class CContactFieldMap {
 public:
  // Copies the target names of the session's field map (an entry not in use
  // maps nothing).
  void Set(const std::vector<const FieldMapEntry*>& entries);
  void SetTargets(std::vector<std::string> targets) { m_targets = std::move(targets); }
  size_t Count() const { return m_targets.size(); }
  bool IsMapped(size_t i) const { return i >= 1 && i <= m_targets.size() && !m_targets[i - 1].empty(); }
  const std::string& Target(size_t i) const;

  // "Address Display Format AB": 1 last name first.
  void SetDisplayFormat(int format) { m_nDisplayFormat = format; }
  std::string FormatDisplayName(const std::string& first, const std::string& last) const;

  GroupwareFieldNames m_names;

  // The entry's text of mapped field i; "" when it is not mapped.
  std::string GetMappedFieldText(CGWAddressBookEntry& entry, size_t i) const;
  // Writes mapped field i; 1 written, 0 refused, -1 not mapped (nothing done).
  int SetMappedFieldText(CGWAddressBookEntry& entry, const std::string& text, size_t i) const;
  // Writes field i where GroupwareValue reads it (a resource's or an
  // organisation's name is its display name); as SetMappedFieldText.
  int SetGroupwareValue(CGWAddressBookEntry& entry, const std::string& text, size_t i) const;
  // The groupware value of field i as the comparison sees it (by the entry's
  // object type); `compared` false when field i never differs for that type
  // or is not mapped.
  std::string GroupwareValue(CGWAddressBookEntry& entry, size_t i, bool& compared) const;

  // The entry into the record's mapped positions (others unchanged).
  void ReadFromGroupware(CContactRecord& record, CGWAddressBookEntry& entry) const;
  // The record's mapped positions into the entry.
  void WriteToGroupware(const CContactRecord& record, CGWAddressBookEntry& entry) const;

 private:
  std::vector<std::string> m_targets;
  int m_nDisplayFormat = 0;
};
