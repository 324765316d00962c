// The address-book synchronization's decisions: the records of the two sides
// paired (by their link to the docked store, else as the guesses of the
// docking joined them: DecideJoins), each pair decided once by the rules of
// contact_rules.h (DecideOutcome), the questions asked through the engine's
// EngineQuestions and their answers applied to the nodes. Plain code: the
// dialogs only show what they are given (dialog_questions.cpp).
//
// A guess joins records only within one book (the categories that map the
// book are routes to it, not a part of the names), or where an older link
// names the contact.
//
// A record without a partner is added to the other side when it changed
// (every handheld contact counts as changed unless the run writes only to
// the handheld); an entry whose contact the handheld still has in a category
// that is not mapped is left alone.

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "address_book_support.h"
#include "deskfoundation/registry_helpers.h"
#include "deskfoundation/text_utils.h"
#include "groupware/gw_address_book.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "syncengine/address_book_sync.h"
#include "syncengine/sync_engine_app.h"
#include "transferfiles/transfer_file.h"

using abook::DashLine;
using abook::Format;

namespace {

// Two values of field i as the comparison sees them: line breaks at the end
// of the notes carry nothing, so a text that went round unchanged is the
// same.
bool SameFieldText(size_t i, const std::string& a, const std::string& b) {
  if (i == CONTACT_POS_NOTES) return platform::EqualsNoCase(TrimTrailingLineBreaks(a), TrimTrailingLineBreaks(b));
  return platform::EqualsNoCase(a, b);
}

// The handheld's text of field i is the engine's image of the entry's (cut
// to what a transfer text carries, characters nobody can type dropped).
bool IsEngineImage(size_t i, const std::string& gwValue, const std::string& deviceValue) {
  for (const std::string& image : DeviceImagesOf(i, gwValue)) {
    if (SameFieldText(i, image, deviceValue)) return true;
  }
  return false;
}

bool IsBlank(size_t i, const std::string& text) { return SameFieldText(i, text, std::string()); }

}  // namespace

// ---- Fields of a pair ----------------------------------------------------------

std::string CAddressBookSync::GetRecordFieldText(const CContactNode& node, size_t i) const { return node.RecordText(i); }

void CAddressBookSync::SetRecordFieldText(CContactNode& node, const std::string& text, size_t i) {
  if (!node.m_pRecord || i < 1 || i > TRANSFER_CONTACT_TEXTS) return;
  node.m_pRecord->Text(i) = text;
  Log(Format("PDA Field Updated: Index: %d   \"%s\"", static_cast<int>(i), text.c_str()));
}

std::string CAddressBookSync::GroupwareFieldText(CContactNode& groupware, size_t i, bool& compared) {
  compared = false;
  if (!groupware.m_pEntry) return std::string();
  return m_fieldMap.GroupwareValue(*groupware.m_pEntry, i, compared);
}

CAddressBookSync::Agreement CAddressBookSync::CompareField(CContactNode& groupware, CContactNode& device, size_t i,
                                                           std::string& gwValue, std::string& deviceValue) {
  bool compared = false;
  gwValue = GroupwareFieldText(groupware, i, compared);
  if (!compared) return Agreement::Same;
  deviceValue = GetRecordFieldText(device, i);
  if (SameFieldText(i, gwValue, deviceValue)) return Agreement::Same;
  // What the engine itself made of the entry's text on its way to the
  // handheld is no change made there.
  return IsEngineImage(i, gwValue, deviceValue) ? Agreement::EngineImage : Agreement::Differ;
}

std::string CAddressBookSync::EntryValueFromDevice(CContactNode& groupware, CContactNode& device, size_t i,
                                                   const std::string& gwValue, const std::string& deviceValue) {
  const std::optional<CutTextEdit> edit = KeepCutTail(i, gwValue, deviceValue);
  if (!edit) return deviceValue;
  if (!m_bWholeDeviceTexts && MayHaveBeenCut(deviceValue)) {
    // The handheld's library (an earlier build's) sent no more of the text
    // than a transfer text carries: where the handheld's text ends is not
    // known, and the part it never had cannot be put after it. The entry
    // keeps its text until a library that sends the text whole does.
    Log(Format("Cut text edited on the handheld, not taken yet: ID: %012lu   Index: %d   the handheld's contacts "
               "library sent %lu bytes of it and may hold more; it is taken once the handheld has this version's "
               "library",
               static_cast<unsigned long>(groupware.m_dwRecordId), static_cast<int>(i),
               static_cast<unsigned long>(deviceValue.size())));
    return gwValue;
  }
  Log(Format("Cut text edited on the handheld: ID: %012lu   Index: %d   its %lu bytes are kept with the %lu bytes "
             "the handheld never had after them",
             static_cast<unsigned long>(groupware.m_dwRecordId), static_cast<int>(i),
             static_cast<unsigned long>(edit->m_strText.size() - edit->m_nTailBytes),
             static_cast<unsigned long>(edit->m_nTailBytes)));
  // The handheld keeps the engine's image of the new text (and no more, so
  // that its next edit is again one of that image).
  if (device.m_pRecord && DeviceImageOf(i, edit->m_strText) != deviceValue) {
    device.m_pRecord->Text(i) = edit->m_strText;
    device.m_bRefresh = true;
  }
  return edit->m_strText;
}

bool CAddressBookSync::ValuesDiffer(CContactNode& groupware, CContactNode& device, size_t i, std::string& gwValue,
                                    std::string& deviceValue) {
  return CompareField(groupware, device, i, gwValue, deviceValue) == Agreement::Differ;
}

CContactRecord CAddressBookSync::RecordForEntry(CContactNode& groupware, CContactNode& device) {
  CContactRecord record = *device.m_pRecord;
  // The entry keeps its own text where the contact holds only the engine's
  // cut or cleaned image of it: that must never flow back over it. A text
  // the engine cut keeps, after the handheld's edit, what the handheld never
  // had.
  for (size_t i = 1; i <= m_fieldMap.Count(); ++i) {
    std::string gwValue, deviceValue;
    switch (CompareField(groupware, device, i, gwValue, deviceValue)) {
      case Agreement::EngineImage: record.Text(i) = gwValue; break;
      case Agreement::Differ: record.Text(i) = EntryValueFromDevice(groupware, device, i, gwValue, deviceValue); break;
      case Agreement::Same: break;
    }
  }
  return record;
}

int CAddressBookSync::FieldDiffers(CContactNode& groupware, CContactNode& device, size_t i) {
  std::string gwValue, deviceValue;
  if (!ValuesDiffer(groupware, device, i, gwValue, deviceValue)) return 0;
  Log(Format("Conflict:   ID: %012lu   Index: %d   GW: \"%s\"     PDA: \"%s\"",
             static_cast<unsigned long>(groupware.m_dwRecordId), static_cast<int>(i), gwValue.c_str(),
             deviceValue.c_str()));
  return 1;
}

int CAddressBookSync::AnyFieldDiffers(CContactNode& groupware, CContactNode& device) {
  for (size_t i = 1; i <= m_fieldMap.Count(); ++i) {
    if (FieldDiffers(groupware, device, i)) return 1;
  }
  return 0;
}

bool CAddressBookSync::SameNames(const CContactNode& gw, const std::string& first, const std::string& last,
                                 const std::string& company, bool byCompany) const {
  // An entry named by its display name alone (a resource, a person without
  // last and first name): the contact's names, or the company that names a
  // contact without them.
  const std::string shown = gw.DisplayName();
  return platform::SameNameText(m_fieldMap.FormatDisplayName(first, last), shown) ||
         (byCompany && platform::SameNameText(company, shown));
}

std::optional<JoinPair> CAddressBookSync::JoinPairOf(CContactNode& groupware, const CContactRecord& contact,
                                                     const std::string& contactBook, bool always) {
  JoinPair pair;
  PersonFacts& facts = pair.m_person;
  const std::string first = contact.Value(TRANSFER_POS_FIRST_NAME);
  const std::string last = contact.Value(TRANSFER_POS_LAST_NAME);
  const std::string company = contact.Value(TRANSFER_POS_COMPANY);
  // The suffix is part of the name (an unmapped one is none on the entry).
  bool suffixMapped = false;
  const std::string entrySuffix = GroupwareFieldText(groupware, CONTACT_POS_SUFFIX, suffixMapped);
  const std::string suffix = contact.Value(CONTACT_POS_SUFFIX);
  if (groupware.m_identity[0].empty() && groupware.m_identity[1].empty()) {
    // A contact without first and last name (a resource's) is named by its
    // company; one with names never is: a colleague holds the same company.
    // A contact without any of them has no names to agree.
    const bool byCompany = first.empty() && last.empty();
    facts.m_bSameNames = !(byCompany && company.empty()) && SameNames(groupware, first, last, company, byCompany) &&
                         SameSuffix(entrySuffix, suffix);
  } else if (groupware.m_pEntry && groupware.m_pEntry->GetObjectType() == ENTRY_RESOURCE) {
    facts.m_bSameNames = false;
  } else {
    facts.m_bSameNames =
        ::SameNames({groupware.m_identity[1], groupware.m_identity[0], entrySuffix}, {first, last, suffix});
  }
  pair.m_bInEntrysBook = !contactBook.empty() && platform::EqualsNoCase(groupware.m_strBookName, contactBook);
  // The fields that name one person. Every e-mail address of one side is
  // tried against every one of the other: an address moved to the second
  // place still names the person. A place the field map does not map is
  // known on one side only.
  struct Places {
    PersonField m_field;
    size_t m_positions[2];
  };
  static constexpr Places kPlaces[] = {
      {PersonField::EmailAddress, {TRANSFER_POS_EMAIL, CONTACT_POS_SECOND_EMAIL}},
      {PersonField::MobilePhone, {CONTACT_POS_MOBILE_PHONE, 0}},
  };
  for (const Places& places : kPlaces) {
    std::vector<std::pair<size_t, std::string>> entryValues;
    std::vector<std::string> contactValues;
    for (const size_t i : places.m_positions) {
      bool compared = false;
      std::string gwValue = i != 0 ? GroupwareFieldText(groupware, i, compared) : std::string();
      if (!compared) continue;
      if (!IsBlank(i, gwValue)) entryValues.emplace_back(i, std::move(gwValue));
      if (!IsBlank(i, contact.Value(i))) contactValues.push_back(contact.Value(i));
    }
    PersonFacts::Field& fact = facts.Of(places.m_field);
    fact.m_bHeldByBoth = !entryValues.empty() && !contactValues.empty();
    for (const auto& [i, gwValue] : entryValues) {
      for (const std::string& deviceValue : contactValues) {
        if (SameFieldText(i, gwValue, deviceValue) || IsEngineImage(i, gwValue, deviceValue)) fact.m_bAgrees = true;
      }
    }
  }
  // Records of other names are other people; they are kept apart (and the
  // log says so) only where an address or the mobile agrees.
  if (!facts.m_bSameNames && !always && !facts.Of(PersonField::EmailAddress).m_bAgrees &&
      !facts.Of(PersonField::MobilePhone).m_bAgrees) {
    return std::nullopt;
  }
  // The company, as the entry names its person's (whether the field map maps
  // it or not).
  PersonFacts::Field& companyFact = facts.Of(PersonField::Company);
  companyFact.m_bHeldByBoth = !groupware.m_identity[2].empty() && !company.empty();
  companyFact.m_bAgrees = companyFact.m_bHeldByBoth && platform::EqualsNoCase(groupware.m_identity[2], company);
  // Every other mapped field: one that both hold with different values
  // would be overwritten by a join.
  facts.m_bSameValues = true;
  for (size_t i = 1; i <= m_fieldMap.Count(); ++i) {
    bool compared = false;
    const std::string gwValue = GroupwareFieldText(groupware, i, compared);
    if (!compared) continue;
    const std::string deviceValue = contact.Value(i);
    if (SameFieldText(i, gwValue, deviceValue) || IsEngineImage(i, gwValue, deviceValue)) continue;
    facts.m_bSameValues = false;
    switch (i) {
      case TRANSFER_POS_LAST_NAME:
      case TRANSFER_POS_FIRST_NAME:
      case CONTACT_POS_SUFFIX:
      case TRANSFER_POS_COMPANY:
      case TRANSFER_POS_EMAIL:
      case CONTACT_POS_SECOND_EMAIL:
      case CONTACT_POS_MOBILE_PHONE: continue;
      default: break;
    }
    if (!IsBlank(i, gwValue) && !IsBlank(i, deviceValue) && facts.m_strOtherDiffers.empty()) {
      facts.m_strOtherDiffers = m_fieldMap.Target(i);
    }
  }
  return pair;
}

namespace {

// Whether a value of HKEY_CURRENT_USER is there (even empty).
bool HasRegistryValue(const std::string& key, const char* name) {
  platform::HKEY opened = nullptr;
  const platform::LONG status = platform::RegOpenKeyEx(platform::HKEY_CURRENT_USER, key, 0, platform::KEY_READ, &opened);
  if (status != platform::ERROR_SUCCESS) return false;
  platform::DWORD type = 0, size = 0;
  const bool found = platform::RegQueryValueEx(opened, name, nullptr, &type, nullptr, &size) == platform::ERROR_SUCCESS;
  platform::RegCloseKey(opened);
  return found;
}

// The key that finds the records whose names agree with a text's (case,
// accents and spacing aside); empty for an empty text.
std::u16string NamesKey(char kind, const std::string& text) {
  if (text.empty()) return std::u16string();
  return static_cast<char16_t>(kind) + platform::NameKeyText(platform::Utf8ToUtf16(text));
}

// The key of an address or a mobile number (case aside).
std::u16string ValueKey(char kind, const std::string& text) {
  if (text.empty()) return std::u16string();
  return static_cast<char16_t>(kind) + platform::NoCaseKeyText(platform::Utf8ToUtf16(text));
}

}  // namespace

CAddressBookSync::BareLinksOf CAddressBookSync::OlderLinksOwner() {
  const std::string deviceId = m_steps.DeviceId();
  // The profiles' key: the session's profile key without its last part.
  std::string profiles = Session().m_strProfileKey;
  while (!profiles.empty() && profiles.back() == '\\') profiles.pop_back();
  const size_t cut = profiles.rfind('\\');
  if (cut == std::string::npos || deviceId.empty()) return BareLinksOf::NotKnown;
  profiles.resize(cut);
  constexpr const char* kValue = "Older Links Handheld";
  std::string owner;
  if (HasRegistryValue(profiles, kValue)) {
    owner = RegReadString(profiles, kValue, platform::FALSE, platform::HKEY_CURRENT_USER);
  } else {
    // The first docking that meets them: the handheld whose profile holds a
    // docking the desktop finished before ("Last Connection"), where there
    // is exactly one; else none is known. Noted before anything is written,
    // so that a later docking of another handheld (which then has a profile
    // with a docking of its own) never takes them for its own.
    StringList names;
    RegListSubkeys(&names, profiles, platform::HKEY_CURRENT_USER);
    size_t found = 0;
    for (const std::string& name : names) {
      if (RegReadString(profiles + "\\" + name + "\\Environment", "Last Connection", platform::FALSE,
                        platform::HKEY_CURRENT_USER)
              .empty()) {
        continue;
      }
      ++found;
      owner = name;
    }
    if (found != 1) owner.clear();
    RegWriteString(profiles, kValue, owner, platform::HKEY_CURRENT_USER);
    Log(owner.empty() ? std::string("Older links: the handheld they were written for is not known; they are kept "
                                    "where they are not taken")
                      : "Older links: written for the handheld " + owner);
  }
  if (owner.empty()) return BareLinksOf::NotKnown;
  return platform::EqualsNoCase(owner, deviceId) ? BareLinksOf::ThisHandheld : BareLinksOf::AnotherHandheld;
}

std::vector<CAddressBookSync::JoinCandidate> CAddressBookSync::JoinContacts(bool withUnmapped) const {
  std::vector<JoinCandidate> contacts;
  for (const auto& node : m_deviceNodes.Nodes()) {
    if (node->m_pRecord) contacts.push_back({node->m_dwRecordId, node->m_pRecord.get(), node->m_strBookName});
  }
  if (withUnmapped) {
    // Kept for an older link that names one of them.
    std::vector<uint32_t> others;
    for (const auto& [id, record] : m_otherContacts) others.push_back(id);
    std::sort(others.begin(), others.end());
    for (const uint32_t id : others) contacts.push_back({id, &m_otherContacts.at(id), std::string()});
  }
  return contacts;
}

std::vector<OlderLinkOf> CAddressBookSync::OlderLinkKinds(const std::vector<ReadEntry*>& entries) {
  // An older link was written for the docked store only where the store has
  // given out every id the links of its kind name: a store made anew since
  // (a reset) has given out fewer.
  uint32_t largestBare = 0, largestWithout = 0;
  for (const ReadEntry* read : entries) {
    if (!read->olderId) continue;
    if (read->olderForm == OlderLink::Bare) largestBare = std::max(largestBare, *read->olderId);
    if (read->olderForm == OlderLink::WithoutGeneration) largestWithout = std::max(largestWithout, *read->olderId);
  }
  const BareLinksOf bareOwner = largestBare != 0 ? OlderLinksOwner() : BareLinksOf::NotKnown;
  const auto ofThisHandheld = [&](uint32_t largest) {
    return m_dwStoreCounter >= largest ? OlderLinkOf::ThisStore : OlderLinkOf::AnotherStore;
  };
  std::vector<OlderLinkOf> kinds;
  for (const ReadEntry* read : entries) {
    OlderLinkOf kind = OlderLinkOf::None;
    if (read->olderOfStoreGoneBack) {
      kind = OlderLinkOf::AnotherStore;
    } else if (read->olderForm == OlderLink::WithoutGeneration) {
      kind = ofThisHandheld(largestWithout);
    } else if (read->olderForm == OlderLink::Bare) {
      switch (bareOwner) {
        case BareLinksOf::ThisHandheld: kind = ofThisHandheld(largestBare); break;
        case BareLinksOf::NotKnown: kind = OlderLinkOf::NotKnown; break;
        case BareLinksOf::AnotherHandheld: kind = OlderLinkOf::None; break;
      }
    }
    // Written for this handheld's store before the docked one: the
    // handheld docked before with a store that is gone (where the record
    // does not know the store, or the store is not named).
    if (kind == OlderLinkOf::AnotherStore && !read->olderOfStoreGoneBack &&
        (m_storeVerdict.m_history == StoreHistory::First || !m_store.HasGeneration())) {
      m_bStoreRemade = true;
    }
    kinds.push_back(kind);
  }
  return kinds;
}

void CAddressBookSync::AddJoinPairs(const std::vector<ReadEntry*>& entries, const std::vector<JoinCandidate>& contacts,
                                    JoinBook& book) {
  // The entries by the keys of their names, e-mail addresses and mobile:
  // a pair may be one person only where its names agree, and is kept apart
  // where an address or the mobile agrees; these keys find every such pair
  // without trying every entry against every contact.
  static constexpr size_t kEvidence[] = {TRANSFER_POS_EMAIL, CONTACT_POS_SECOND_EMAIL, CONTACT_POS_MOBILE_PHONE};
  const auto evidenceKey = [](size_t i, const std::string& value) {
    return ValueKey(i == CONTACT_POS_MOBILE_PHONE ? 'M' : 'E', IsBlank(i, value) ? std::string() : value);
  };
  std::unordered_map<std::u16string, std::vector<size_t>> byKey;
  for (size_t e = 0; e < entries.size(); ++e) {
    CContactNode& node = *entries[e]->node;
    std::vector<std::u16string> keys = {node.m_identity[0].empty() && node.m_identity[1].empty()
                                            ? NamesKey('D', node.DisplayName())
                                            : NamesKey('N', node.m_identity[0] + '\x1f' + node.m_identity[1])};
    for (const size_t i : kEvidence) {
      bool compared = false;
      const std::string value = GroupwareFieldText(node, i, compared);
      if (compared) keys.push_back(evidenceKey(i, value));
    }
    for (const std::u16string& key : keys) {
      if (!key.empty()) byKey[key].push_back(e);
    }
  }
  for (size_t c = 0; c < contacts.size(); ++c) {
    const CContactRecord& record = *contacts[c].record;
    const std::string first = record.Value(TRANSFER_POS_FIRST_NAME);
    const std::string last = record.Value(TRANSFER_POS_LAST_NAME);
    std::vector<std::u16string> keys = {
        first.empty() && last.empty() ? std::u16string() : NamesKey('N', last + '\x1f' + first),
        NamesKey('D', first.empty() && last.empty() ? record.Value(TRANSFER_POS_COMPANY)
                                                    : m_fieldMap.FormatDisplayName(first, last)),
    };
    for (const size_t i : kEvidence) keys.push_back(evidenceKey(i, record.Value(i)));
    std::unordered_set<size_t> tried;
    for (const std::u16string& key : keys) {
      const auto found = key.empty() ? byKey.end() : byKey.find(key);
      if (found == byKey.end()) continue;
      for (const size_t e : found->second) {
        if (!tried.insert(e).second) continue;
        std::optional<JoinPair> pair = JoinPairOf(*entries[e]->node, record, contacts[c].book, false);
        if (!pair) continue;
        pair->m_nEntry = e;
        pair->m_nContact = c;
        book.m_pairs.push_back(*pair);
      }
    }
  }
  // The pair of each older link, where no key brought it.
  for (size_t e = 0; e < entries.size(); ++e) {
    const std::optional<size_t> c = book.m_entries[e].m_olderContact;
    if (!c || std::any_of(book.m_pairs.begin(), book.m_pairs.end(),
                          [&](const JoinPair& p) { return p.m_nEntry == e && p.m_nContact == *c; })) {
      continue;
    }
    JoinPair pair = *JoinPairOf(*entries[e]->node, *contacts[*c].record, contacts[*c].book, true);
    pair.m_nEntry = e;
    pair.m_nContact = *c;
    book.m_pairs.push_back(pair);
  }
}

void CAddressBookSync::JoinByGuesses(const std::vector<ReadEntry*>& entries) {
  const std::vector<OlderLinkOf> kinds = OlderLinkKinds(entries);
  const bool olderLinksHere = std::any_of(kinds.begin(), kinds.end(), [](OlderLinkOf k) { return k != OlderLinkOf::None; });
  const std::vector<JoinCandidate> contacts = JoinContacts(olderLinksHere);
  std::unordered_map<uint32_t, size_t> contactOf;
  for (size_t c = 0; c < contacts.size(); ++c) contactOf.emplace(contacts[c].id, c);
  // Linked to a contact of its book on the handheld: a link whose contact
  // the whole list lacks, or holds in a category that is not mapped, pairs
  // nothing this docking, and the entry may be joined by a guess (a contact
  // typed again, or added by a docking whose link was not stored).
  std::unordered_set<uint32_t> linked;
  for (const ReadEntry* read : entries) {
    if (read->recordId) linked.insert(*read->recordId);
  }
  JoinBook book;
  for (const JoinCandidate& contact : contacts) {
    const std::string first = contact.record->Value(TRANSFER_POS_FIRST_NAME);
    const std::string last = contact.record->Value(TRANSFER_POS_LAST_NAME);
    book.m_contacts.push_back({contact.id,
                               first.empty() && last.empty() ? contact.record->Value(TRANSFER_POS_COMPANY)
                                                             : m_fieldMap.FormatDisplayName(first, last),
                               linked.count(contact.id) != 0});
  }
  for (size_t e = 0; e < entries.size(); ++e) {
    JoinEntry facts;
    facts.m_strName = entries[e]->node->DisplayName();
    facts.m_bLinked = entries[e]->recordId.has_value() && m_deviceNodes.Find(*entries[e]->recordId) != nullptr;
    facts.m_olderLink = kinds[e];
    if (kinds[e] != OlderLinkOf::None) {
      if (const auto found = contactOf.find(*entries[e]->olderId); found != contactOf.end()) {
        facts.m_olderContact = found->second;
      }
    }
    book.m_entries.push_back(facts);
  }
  AddJoinPairs(entries, contacts, book);
  ApplyJoins(entries, book, DecideJoins(book), contacts);
}

void CAddressBookSync::ApplyJoins(const std::vector<ReadEntry*>& entries, const JoinBook& book, const Joins& joins,
                                  const std::vector<JoinCandidate>& contacts) {
  size_t left = 0;
  for (size_t e = 0; e < entries.size(); ++e) {
    ReadEntry& read = *entries[e];
    const JoinVerdict& verdict = joins.m_entries[e];
    const OlderLinkOf kind = book.m_entries[e].m_olderLink;
    if (read.olderId && kind == OlderLinkOf::None && !read.olderOfStoreGoneBack) {
      ++left;
    } else if (read.olderOfStoreGoneBack) {
      Log(Format("Link of a store put back from a copy: ID: %012lu   \"%s\": the copy did not hold that ID, so it "
                 "proves nothing; %s",
                 static_cast<unsigned long>(*read.olderId), read.node->DisplayName().c_str(),
                 verdict.m_bTaken ? "the contact of that ID is the entry's person by a guess"
                                  : verdict.m_strReason.c_str()));
    } else if (read.olderId && (!book.m_entries[e].m_bLinked || verdict.m_bRetired)) {
      const char* what = verdict.m_bTaken || verdict.m_bDeleted ? "taken for this handheld"
                         : verdict.m_bRetired                   ? "of this handheld retired"
                                                                : "kept for its own handheld";
      Log(Format("Older link %s: ID: %012lu   \"%s\": %s", what, static_cast<unsigned long>(*read.olderId),
                 read.node->DisplayName().c_str(), verdict.m_strReason.c_str()));
    }
    read.retireOlder = verdict.m_bRetired;
    if (verdict.m_bDeleted) {
      // The person deleted the contact on the handheld: the entry keeps the
      // link to it (in the store's form) and is not sent back. (A link of
      // the store's form stays the entry's.)
      if (!read.recordId) {
        read.recordId = read.olderId;
        read.revision = read.olderRevision;
      }
      read.contactDeleted = true;
      continue;
    }
    if (!verdict.m_person) continue;
    read.guessed = !verdict.m_bProven;
    if (verdict.m_bTaken && !read.olderOfStoreGoneBack) {
      // The link and its revision are written in the store's form, and the
      // older values go.
      read.recordId = read.olderId;
      read.revision = read.olderRevision;
      read.retireOlder = true;
    } else {
      // Its person is a contact its link (if any) does not name: the two
      // are new to this store.
      read.recordId = contacts[*verdict.m_person].id;
      read.byNames = true;
    }
  }
  if (left > 0) {
    Log("Older links of another handheld left as they are: " + CountOf(left, "entry", "entries"));
  }
  for (const KeptApart& apart : joins.m_keptApart) {
    Log(Format("Kept apart: \"%s\" and the handheld's contact of ID %012lu \"%s\": %s; each goes to the other side "
               "as a person of its own (merge the two if they are one person)",
               book.m_entries[apart.m_nEntry].m_strName.c_str(),
               static_cast<unsigned long>(book.m_contacts[apart.m_nContact].m_dwId),
               book.m_contacts[apart.m_nContact].m_strName.c_str(), apart.m_strReason.c_str()));
  }
}

// ---- Pairs ----------------------------------------------------------------------

void CAddressBookSync::Pair(CContactNode& groupware, CContactNode& device) {
  groupware.m_pPartner = &device;
  device.m_pPartner = &groupware;
  groupware.m_bMatched = true;
  device.m_bMatched = true;
  // An entry found by its names takes the contact's id: its link is written
  // again once the run has brought the two in step.
  groupware.m_dwRecordId = device.m_dwRecordId;
}

void CAddressBookSync::Unpair(CContactNode& groupware, CContactNode& device) {
  groupware.m_pPartner = nullptr;
  device.m_pPartner = nullptr;
  groupware.m_dwRecordId = NextTemporaryKey();
}

bool CAddressBookSync::FillFromEachOther(CContactNode& groupware, CContactNode& device) {
  if (!groupware.m_pEntry || !device.m_pRecord) return false;
  bool filled = false;
  for (size_t i = 1; i <= m_fieldMap.Count(); ++i) {
    std::string gwValue, deviceValue;
    if (CompareField(groupware, device, i, gwValue, deviceValue) != Agreement::Differ) continue;
    if (IsBlank(i, gwValue)) {
      m_fieldMap.SetGroupwareValue(*groupware.m_pEntry, deviceValue, i);
      groupware.m_bValuesWritten = true;
    } else if (IsBlank(i, deviceValue)) {
      device.m_pRecord->Text(i) = gwValue;
      device.m_bRefresh = true;
    } else {
      continue;
    }
    filled = true;
    Log(Format("Joined by a guess, filled: ID: %012lu   Index: %d   \"%s\"",
               static_cast<unsigned long>(groupware.m_dwRecordId), static_cast<int>(i),
               (IsBlank(i, gwValue) ? deviceValue : gwValue).c_str()));
  }
  return filled;
}

PairOutcome CAddressBookSync::DecidePair(CContactNode& groupware, CContactNode& device, bool logDifferences) {
  const SyncSession& session = Session();
  PairFacts facts;
  facts.m_bGroupwareChanged = groupware.IsChanged();
  facts.m_bDeviceChanged = device.IsChanged();
  // A store put back from a copy holds what the copy held: a linked contact
  // of it carries older values, not changes (a guessed pair is no such one).
  facts.m_bDeviceOlder = m_storeVerdict.m_history == StoreHistory::WentBack && !groupware.m_bJoinedByGuess &&
                         facts.m_bDeviceChanged;
  // pdaclient put back from a copy holds what the copy held: a linked entry
  // unchanged since it was linked carries older values, not changes (an
  // entry changed at the desk since keeps the conflict rule).
  facts.m_bGroupwareOlder = m_steps.Desk().m_bPostOfficeBack && !groupware.m_bJoinedByGuess &&
                            !facts.m_bGroupwareChanged && !facts.m_bDeviceOlder;
  const auto differ = [&] {
    if (logDifferences) return AnyFieldDiffers(groupware, device) != 0;
    std::string gwValue, deviceValue;
    for (size_t i = 1; i <= m_fieldMap.Count(); ++i) {
      if (ValuesDiffer(groupware, device, i, gwValue, deviceValue)) return true;
    }
    return false;
  };
  // Compared (and the difference logged) only where the outcome hangs on it.
  facts.m_bFieldsDiffer = (facts.m_bDeviceChanged || facts.m_bDeviceOlder || facts.m_bGroupwareOlder) && differ();
  facts.m_bIgnoreConflicts = session.m_bConflictIgnoreSystemAB && !BookCarriesLinkFields(groupware.m_nBookKind);
  facts.m_nConflictType = session.m_nConflictTypeAB;
  facts.m_nSyncType = session.m_nSyncTypeAB;
  return DecideOutcome(facts);
}

void CAddressBookSync::ApplyOutcome(CContactNode& groupware, CContactNode& device, PairOutcome outcome) {
  groupware.m_action = NodeAction::None;
  device.m_action = NodeAction::None;
  switch (outcome) {
    case PairOutcome::InStep: groupware.m_bInStep = true; break;
    case PairOutcome::GroupwareToDevice:
      // In step once the handheld has taken it (UpdateGroupwareRecords).
      groupware.m_action = NodeAction::Write;
      groupware.m_bAwaitsAnswer = true;
      break;
    case PairOutcome::DeviceToGroupware:
      device.m_action = NodeAction::Write;
      groupware.m_bInStep = true;
      break;
    case PairOutcome::KeepBoth:
      Unpair(groupware, device);
      groupware.m_action = NodeAction::Write;
      device.m_action = NodeAction::Write;
      m_nAdditions += 2;
      break;
    case PairOutcome::Nothing:
    case PairOutcome::Ask: break;
  }
}

// ---- The comparison ----------------------------------------------------------------

platform::BYTE CAddressBookSync::ComparePdaRecords() {
  Log(DashLine());
  Log("Compare PDA Records");
  Log(DashLine());
  if (m_deviceNodes.IsEmpty()) {
    Log("Nothing to do - List empty");
    Log("");
    return 0;
  }
  auto aborted = [this]() {
    Log("");
    Log("*** Compare PDA Address Book Records Aborted ***");
    return static_cast<platform::BYTE>(1);
  };
  // Each handheld contact takes the entry linked to it in this store, or
  // joined to it by the guesses of the docking (JoinByGuesses): no other
  // pair is made.
  for (const auto& owned : m_deviceNodes.Nodes()) {
    CContactNode& q = *owned;
    m_steps.DispatchMessages();
    if (m_steps.IsCancelRequested()) return aborted();
    CContactNode* p = m_gwNodes.Find(q.m_dwRecordId);
    if (p != nullptr && !p->m_bMatched) Pair(*p, q);
  }
  // This list type adds no handheld contact that pdaclient does not know.
  if (Session().m_nAddressListTypeAB == 1 && !m_gwNodes.IsEmpty()) {
    for (const auto& owned : m_deviceNodes.Nodes()) {
      if (!owned->m_bMatched) owned->m_change = NodeChange::Unchanged;
    }
  }
  Log("");
  return 0;
}

platform::BYTE CAddressBookSync::CompareGroupwareRecords() {
  Log(DashLine());
  Log("Compare pdaclient Address Records");
  Log(DashLine());
  if (m_gwNodes.IsEmpty()) {
    Log("Nothing to do - List empty");
    return 0;
  }
  // Every pair was made by the first pass: an entry pairs only with the
  // contact its link, or a guess of the docking, names.
  m_steps.DispatchMessages();
  if (m_steps.IsCancelRequested()) {
    Log("*** Compare pdaclient Address Book Records Aborted ***");
    return 1;
  }
  return 0;
}

platform::BYTE CAddressBookSync::DecideRecords(int32_t& count) {
  std::vector<std::pair<CContactNode*, CContactNode*>> prompts;
  for (const auto& owned : m_gwNodes.Nodes()) {
    CContactNode& g = *owned;
    if (m_steps.IsCancelRequested()) return 1;
    if (g.m_pPartner != nullptr) {
      CContactNode& d = *g.m_pPartner;
      PairOutcome outcome = DecidePair(g, d);
      // A guess never empties a value: where one record would be written over
      // the other, each first gets what it lacks of the other's values, and
      // only what both hold is left to the rule (the names a person changed).
      if (g.m_bJoinedByGuess && WritesOneOverTheOther(outcome) && FillFromEachOther(g, d)) {
        outcome = DecidePair(g, d, false);
      }
      ApplyOutcome(g, d, outcome);
      if (g.m_bJoinedByGuess && d.m_bRefresh && g.m_bInStep) {
        // In step, and linked, once the handheld has taken its filled values.
        g.m_bInStep = false;
        g.m_bAwaitsAnswer = true;
      }
      if (outcome == PairOutcome::Ask) prompts.emplace_back(&g, &d);
    } else if (!g.IsChanged()) {
      // An older link that names a contact the person deleted is written in
      // the store's form: the entry is in step with the deletion.
      if (g.m_bContactDeleted) g.m_bInStep = true;
      continue;
    } else if (IsLinkedRecordId(g.m_dwRecordId) && m_allDeviceIds.count(g.m_dwRecordId) != 0) {
      // Its contact is on the handheld in a category that is not mapped:
      // adding it again would make a second one.
      Log(Format("Record Skipped: ID: %012lu   \"%s\": its handheld contact is not in a mapped category",
                 static_cast<unsigned long>(g.m_dwRecordId), g.DisplayName().c_str()));
    } else {
      g.m_action = NodeAction::Write;
      ++m_nAdditions;
    }
  }
  DecideDeskDeletions();
  size_t deletions = 0;
  for (const auto& owned : m_deviceNodes.Nodes()) {
    CContactNode& d = *owned;
    if (d.m_action == NodeAction::Delete) {
      ++deletions;
    } else if (d.m_pPartner == nullptr && d.IsChanged() && !d.Writes()) {
      d.m_action = NodeAction::Write;
      ++m_nAdditions;
    }
  }
  count = static_cast<int32_t>(prompts.size() + deletions);
  for (const auto* map : {&m_gwNodes, &m_deviceNodes}) {
    for (const auto& node : map->Nodes()) count += node->Writes() || node->m_bRefresh ? 1 : 0;
  }
  Log(Format("Items: %ld", static_cast<long>(count)));
  Log("");
  if (count == 0) return 0;
  // A person's Cancel ends the contacts part, said as such (the run's line):
  // nothing is written, and the contacts wait for the next docking. A
  // question the run's stop ended is the stop's.
  const auto cancelled = [this](const char* question) {
    if (!m_steps.IsCancelRequested()) {
      m_strCancelledLine = std::string("The ") + question + " was cancelled: the contacts wait for the next docking";
    }
    return platform::BYTE{1};
  };
  if (m_nAdditions > 0 && Session().m_bConfirmRecordAddAB) {
    const ConfirmAnswer answer = m_steps.Questions().ConfirmRecords(MakeConfirmRequest());
    if (!answer.m_bAccepted) return cancelled("question of the records to add");
    ApplyConfirmAnswer(answer);
  }
  if (deletions > 0 && Session().m_bConfirmRecordDeleteAB) {
    const ConfirmAnswer answer = m_steps.Questions().ConfirmRecords(MakeConfirmRequest(CONFLICTS_DELETIONS));
    if (answer.m_bAccepted) ApplyConfirmAnswer(answer);
    // What the person declined is kept before anything is written.
    if (!NoteDeclinedDeletions(!answer.m_bAccepted)) return 1;
    if (!answer.m_bAccepted) return cancelled("deletion question");
  }
  if (prompts.empty() || NotifyIfConflict(prompts) == 0) return 0;
  return cancelled("question of a differing contact");
}

bool CAddressBookSync::NoteDeclinedDeletions(bool cancelled) {
  std::set<uint32_t> declined;
  for (const uint32_t id : m_deletionCandidates) {
    const CContactNode* node = m_deviceNodes.Find(id);
    if (cancelled || node == nullptr || node->m_action != NodeAction::Delete) declined.insert(id);
  }
  if (declined == m_record.m_declined) return true;
  m_record.m_declined = std::move(declined);
  return SaveStoreRecord();
}

void CAddressBookSync::DecideDeskDeletions() {
  // Only in a store the desktop knows, with every book the last docking
  // read read again (an entry of a book not read is not gone), where the
  // run writes the handheld.
  m_deletionCandidates.clear();
  const StoreHistory history = m_storeVerdict.m_history;
  if ((history != StoreHistory::Same && history != StoreHistory::WentBack) || !m_store.HasGeneration() ||
      m_record.m_qwGeneration != m_store.m_qwGeneration || m_record.m_linked.empty() ||
      Session().m_nSyncTypeAB == kSyncToDesktop || Session().m_bResyncAllGWAB) {
    return;
  }
  for (const std::string& book : m_record.m_books) {
    const bool read = std::any_of(m_booksRead.begin(), m_booksRead.end(),
                                  [&](const std::string& name) { return platform::EqualsNoCase(name, book); });
    if (!read) return;
  }
  // pdaclient went back: an entry it lacks may be one the copy never held,
  // and whatever the desk cannot tell keeps the handheld's copy: the
  // contact comes back to pdaclient as an entry of its own.
  const bool deskBack = m_steps.Desk().m_bPostOfficeBack;
  for (const auto& owned : m_deviceNodes.Nodes()) {
    CContactNode& d = *owned;
    if (d.m_pPartner != nullptr || !d.m_pRecord || !IsLinkedRecordId(d.m_dwRecordId)) continue;
    const auto linked = m_record.m_linked.find(d.m_dwRecordId);
    if (linked == m_record.m_linked.end() || m_linkedByEntries.count(d.m_dwRecordId) != 0) continue;
    const std::string name = m_fieldMap.FormatDisplayName(d.RecordText(TRANSFER_POS_FIRST_NAME),
                                                           d.RecordText(TRANSFER_POS_LAST_NAME));
    if (deskBack) {
      Log(Format("Not deleted: ID: %012lu   \"%s\": pdaclient's address book is older than at the last docking, and "
                 "lacks its entry; the contact comes back to pdaclient",
                 static_cast<unsigned long>(d.m_dwRecordId), name.c_str()));
      continue;
    }
    if (DigestOf(*d.m_pRecord) != linked->second) {
      // Both did something: the entry was deleted, the contact changed.
      // Whatever is not sure keeps both: the contact comes back.
      Log(Format("Deleted in pdaclient, but changed on the handheld since the last docking: ID: %012lu   \"%s\": "
                 "the contact is kept and comes back to pdaclient",
                 static_cast<unsigned long>(d.m_dwRecordId), name.c_str()));
      continue;
    }
    d.m_action = NodeAction::Delete;
    d.m_bRefresh = false;
    m_deletionCandidates.insert(d.m_dwRecordId);
    if (m_record.m_declined.count(d.m_dwRecordId) != 0 && Session().m_bConfirmRecordDeleteAB) {
      Log(Format("Deleted in pdaclient: ID: %012lu   \"%s\": a person declined its deletion at an earlier docking: "
                 "the contact goes from the handheld once a person confirms it",
                 static_cast<unsigned long>(d.m_dwRecordId), name.c_str()));
      continue;
    }
    Log(Format("Deleted in pdaclient: ID: %012lu   \"%s\": the contact goes from the handheld",
               static_cast<unsigned long>(d.m_dwRecordId), name.c_str()));
  }
}

platform::BYTE CAddressBookSync::ResolveConflicts() {
  m_nAdditions = 0;
  m_strCancelledLine.clear();
  for (const auto* map : {&m_gwNodes, &m_deviceNodes}) {
    for (const auto& node : map->Nodes()) {
      node->m_bMatched = false;
      node->m_pPartner = nullptr;
      node->m_action = NodeAction::None;
      node->m_bInStep = false;
      node->m_bAwaitsAnswer = false;
    }
  }
  if (ComparePdaRecords() != 0) return 1;
  if (CompareGroupwareRecords() != 0) return 1;
  int32_t count = 0;
  if (DecideRecords(count) != 0) return 1;
  return NoteLinksGiven() ? 0 : 1;
}

// ---- The questions ----------------------------------------------------------------

ConfirmRequest CAddressBookSync::MakeConfirmRequest(int mode) const {
  ConfirmRequest request;
  request.m_nMode = mode;
  request.m_strNoCategory = m_strNoCategory;
  const SyncSession& session = Session();
  request.m_bResyncAllGroupware = session.m_bResyncAllGWAB != 0;
  request.m_bResyncAllDevice = session.m_bResyncAllPDAAB != 0;
  if (mode == CONFLICTS_DELETIONS) {
    for (const auto& node : m_deviceNodes.Nodes()) {
      if (node->m_action != NodeAction::Delete) continue;
      request.m_device.push_back(node.get());
      if (m_record.m_declined.count(node->m_dwRecordId) != 0) request.m_declined.push_back(node.get());
    }
    return request;
  }
  for (const auto& node : m_gwNodes.Nodes()) {
    if (node->Writes() && node->m_pPartner == nullptr) request.m_groupware.push_back(node.get());
  }
  for (const auto& node : m_deviceNodes.Nodes()) {
    if (node->Writes() && node->m_pPartner == nullptr) request.m_device.push_back(node.get());
  }
  return request;
}

void CAddressBookSync::ApplyConfirmAnswer(const ConfirmAnswer& answer) {
  for (const auto* map : {&m_gwNodes, &m_deviceNodes}) {
    for (const auto& node : map->Nodes()) {
      if (std::find(answer.m_leftOut.begin(), answer.m_leftOut.end(), node.get()) == answer.m_leftOut.end()) continue;
      // Not written (or deleted) this time; it is offered again at the next
      // run.
      if (node->Writes()) m_nAdditions = std::max(0, m_nAdditions - 1);
      node->m_action = NodeAction::None;
    }
  }
}

ConflictPrompt CAddressBookSync::MakeConflictPrompt(CContactNode& groupware, CContactNode& device, int number,
                                                    int total) {
  ConflictPrompt prompt;
  prompt.m_strDisplayName = groupware.DisplayName();
  prompt.m_nNumber = number;
  prompt.m_nTotal = total;
  prompt.m_bGroupwareChanged = groupware.IsChanged();
  for (size_t i = 1; i <= m_fieldMap.Count(); ++i) {
    bool compared = false;
    const std::string gwValue = GroupwareFieldText(groupware, i, compared);
    prompt.m_details.push_back({i, gwValue, GetRecordFieldText(device, i)});
    if (!FieldDiffers(groupware, device, i)) continue;
    ConflictField field;
    field.m_nIndex = i;
    field.m_strGroupware = gwValue;
    field.m_strDevice = GetRecordFieldText(device, i);
    field.m_nChosen = field.m_strGroupware.empty() ? COLUMN_DEVICE : COLUMN_GROUPWARE;
    prompt.m_fields.push_back(std::move(field));
  }
  return prompt;
}

bool CAddressBookSync::ApplyConflictAnswer(CContactNode& groupware, CContactNode& device,
                                           const ConflictAnswer& answer) {
  switch (answer.m_nResult) {
    case RECORD_LIST_CANCEL: return false;
    case RECORD_LIST_UNLINK:
    case RECORD_LIST_UNLINK_ALT: ApplyOutcome(groupware, device, PairOutcome::KeepBoth); return true;
    case RECORD_LIST_APPLY: break;
    default:
      // Skipped: both records stay as they are, and are offered again.
      return true;
  }
  bool everyRow = true;
  bool nameChanged = false;
  for (const ConflictField& field : answer.m_fields) {
    if (field.m_nChosen != COLUMN_GROUPWARE && field.m_nChosen != COLUMN_DEVICE) {
      everyRow = false;
      continue;
    }
    const std::string value = ResolvedValue(field, answer.m_nChoice);
    if (value != field.m_strDevice) {
      SetRecordFieldText(device, value, field.m_nIndex);
      device.m_bRefresh = true;
    }
    if (value != field.m_strGroupware && groupware.m_pEntry) {
      // The handheld's text chosen for a text the engine cut keeps what the
      // handheld never had.
      const std::string entryValue =
          value == field.m_strDevice
              ? EntryValueFromDevice(groupware, device, field.m_nIndex, field.m_strGroupware, value)
              : value;
      m_fieldMap.SetGroupwareValue(*groupware.m_pEntry, entryValue, field.m_nIndex);
      groupware.m_bValuesWritten = true;
      nameChanged = nameChanged || field.m_nIndex == TRANSFER_POS_LAST_NAME || field.m_nIndex == TRANSFER_POS_FIRST_NAME;
    }
  }
  // A person's display name is made from the names, as a copy from the
  // handheld makes it.
  CGWAddressBookEntry* entry = groupware.m_pEntry.get();
  if (nameChanged && entry != nullptr && entry->GetObjectType() != ENTRY_RESOURCE &&
      entry->GetObjectType() != ENTRY_ORGANISATION) {
    entry->SetName(m_fieldMap.FormatDisplayName(device.RecordText(TRANSFER_POS_FIRST_NAME),
                                                 device.RecordText(TRANSFER_POS_LAST_NAME)));
    groupware.m_bValuesWritten = true;
  }
  groupware.m_action = NodeAction::None;
  device.m_action = NodeAction::None;
  // The entry is in step once its contact is (at once when nothing goes to
  // the handheld, else when the handheld has taken it).
  groupware.m_bInStep = everyRow && !device.m_bRefresh;
  groupware.m_bAwaitsAnswer = everyRow && device.m_bRefresh;
  return true;
}

platform::BYTE CAddressBookSync::NotifyIfConflict(std::vector<std::pair<CContactNode*, CContactNode*>>& prompts) {
  Log(DashLine());
  Log("Notify If Conflict");
  Log(DashLine());
  const int total = static_cast<int>(prompts.size());
  int number = 0;
  for (auto& [groupware, device] : prompts) {
    m_steps.DispatchMessages();
    const ConflictAnswer answer =
        m_steps.Questions().ResolveConflict(MakeConflictPrompt(*groupware, *device, ++number, total));
    if (!ApplyConflictAnswer(*groupware, *device, answer)) {
      Log("");
      return 1;
    }
  }
  Log("");
  return 0;
}
