#include "syncengine/contact_rules.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

const ConflictRule& ConflictRuleOf(int32_t type) {
  for (const ConflictRule& rule : kConflictRules) {
    if (rule.m_nType == type) return rule;
  }
  return ConflictRuleOf(CONFLICT_PROMPT);
}

PairOutcome DecideOutcome(const PairFacts& facts) {
  if (!facts.m_bGroupwareChanged && !facts.m_bDeviceChanged) return PairOutcome::InStep;
  if (!facts.m_bDeviceChanged) return PairOutcome::GroupwareToDevice;
  if (!facts.m_bFieldsDiffer) return PairOutcome::InStep;
  if (facts.m_bIgnoreConflicts) return PairOutcome::Nothing;
  const PairOutcome outcome = ConflictRuleOf(facts.m_nConflictType).m_outcome;
  // A run that writes only to pdaclient never writes the handheld.
  if (facts.m_nSyncType == kSyncToDesktop && outcome == PairOutcome::GroupwareToDevice) return PairOutcome::Nothing;
  return outcome;
}

std::string ResolvedValue(const ConflictField& field, int choice) {
  const bool groupwareChosen = field.m_nChosen == COLUMN_GROUPWARE;
  const std::string& chosen = groupwareChosen ? field.m_strGroupware : field.m_strDevice;
  const std::string& other = groupwareChosen ? field.m_strDevice : field.m_strGroupware;
  switch (choice) {
    case CHOICE_COMBINE:
      if (chosen.empty()) return other;
      return other.empty() ? chosen : chosen + " " + other;
    case CHOICE_CLEAR: return std::string();
    default: return chosen;
  }
}

const char* PersonFieldName(PersonField field) {
  switch (field) {
    case PersonField::EmailAddress: return "e-mail address";
    case PersonField::MobilePhone: return "mobile phone number";
  }
  return "";
}

namespace {

// "its e-mail address", "its e-mail address and mobile phone number".
std::string FieldList(const PersonFacts& facts, bool agreeing) {
  std::string list;
  for (const PersonField field : kPersonFields) {
    const PersonFacts::Field& fact = facts.Of(field);
    if (!fact.m_bHeldByBoth || fact.m_bAgrees != agreeing) continue;
    list += list.empty() ? "its " : " and ";
    list += PersonFieldName(field);
  }
  return list;
}

size_t Count(const PersonFacts& facts, bool agreeing) {
  size_t count = 0;
  for (const PersonFacts::Field& fact : facts.m_fields) count += fact.m_bHeldByBoth && fact.m_bAgrees == agreeing;
  return count;
}

}  // namespace

PersonVerdict DecidePerson(const PersonFacts& facts) {
  if (facts.m_bSameNames) return {true, "the names agree"};
  const size_t agreeing = Count(facts, true);
  if (agreeing > 0) return {true, "renamed, " + FieldList(facts, true) + (agreeing == 1 ? " agrees" : " agree")};
  const std::string other = "this handheld's contact of that ID is another person: its names differ";
  const size_t differing = Count(facts, false);
  if (differing == 0) return {false, other + " and no e-mail address or mobile phone number is held by both"};
  return {false, other + ", and so " + (differing == 1 ? "does " : "do ") + FieldList(facts, false)};
}

namespace {

std::string IdText(uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "%012lu", static_cast<unsigned long>(id));
  return text;
}

}  // namespace

std::vector<OlderLinkVerdict> DecideOlderLinks(const OlderLinkBook& book) {
  const std::vector<OlderLinkEntry>& entries = book.m_entries;
  const std::vector<OlderLinkContact>& contacts = book.m_contacts;
  std::vector<OlderLinkVerdict> verdicts(entries.size());
  std::vector<std::optional<size_t>> owner(contacts.size());  // the entry whose person each contact is
  std::vector<std::string> why(entries.size());               // why an entry's person is its person, or is not
  const auto ownLink = [&](const OlderLinkPair& pair) { return entries[pair.m_nEntry].m_olderContact == pair.m_nContact; };
  const auto takesPart = [&](const OlderLinkPair& pair) {
    return !entries[pair.m_nEntry].m_bLinked && !contacts[pair.m_nContact].m_bLinked;
  };

  // Whose names are on the other side: every entry and contact counts, the
  // linked ones too. And the pair of each older link.
  std::vector<std::optional<size_t>> entryNamesOn(entries.size());    // a contact with the entry's names
  std::vector<std::optional<size_t>> contactNamesOn(contacts.size());  // an entry with the contact's names
  std::vector<const OlderLinkPair*> linkPair(entries.size(), nullptr);
  for (const OlderLinkPair& pair : book.m_pairs) {
    if (pair.m_person.m_bSameNames) {
      if (!entryNamesOn[pair.m_nEntry]) entryNamesOn[pair.m_nEntry] = pair.m_nContact;
      if (!contactNamesOn[pair.m_nContact]) contactNamesOn[pair.m_nContact] = pair.m_nEntry;
    }
    if (ownLink(pair)) linkPair[pair.m_nEntry] = &pair;
  }

  // The names, before any rename: of several people of one name, the pair
  // whose e-mail address or mobile agrees, then whose company agrees, then
  // the one the older link names, then the first read.
  std::vector<const OlderLinkPair*> named;
  for (const OlderLinkPair& pair : book.m_pairs) {
    if (!pair.m_person.m_bSameNames || !takesPart(pair) || !(pair.m_bPairsByNames || ownLink(pair))) continue;
    named.push_back(&pair);
  }
  const auto rank = [&](const OlderLinkPair& pair) {
    return std::tuple{Count(pair.m_person, true) > 0, pair.m_bSameCompany, ownLink(pair)};
  };
  std::stable_sort(named.begin(), named.end(), [&](const OlderLinkPair* a, const OlderLinkPair* b) {
    if (rank(*a) != rank(*b)) return rank(*a) > rank(*b);
    return std::tie(a->m_nEntry, a->m_nContact) < std::tie(b->m_nEntry, b->m_nContact);
  });
  // The pairs of these names of each contact and of each entry.
  std::vector<std::vector<const OlderLinkPair*>> namedOfContact(contacts.size()), namedOfEntry(entries.size());
  for (const OlderLinkPair* pair : named) {
    namedOfContact[pair->m_nContact].push_back(pair);
    namedOfEntry[pair->m_nEntry].push_back(pair);
  }
  for (const OlderLinkPair* pair : named) {
    const size_t e = pair->m_nEntry;
    const size_t c = pair->m_nContact;
    if (verdicts[e].m_person || owner[c]) continue;
    verdicts[e].m_person = c;
    owner[c] = e;
    why[e] = "the names agree";
    const size_t entriesOfNames = namedOfContact[c].size();
    const size_t several = entriesOfNames > 1 ? entriesOfNames : namedOfEntry[e].size();
    if (several < 2) continue;
    // What told it from the best of the others of these names.
    std::tuple<bool, bool, bool> next{false, false, false};
    for (const auto* rivals : {&namedOfContact[c], &namedOfEntry[e]}) {
      for (const OlderLinkPair* rival : *rivals) {
        if (rival != pair) next = std::max(next, rank(*rival));
      }
    }
    const auto [agrees, company, link] = rank(*pair);
    why[e] += "; of the " + std::to_string(several) + (entriesOfNames > 1 ? " entries" : " contacts") +
              " of these names, ";
    if (agrees && !std::get<0>(next)) {
      why[e] += FieldList(pair->m_person, true) + (Count(pair->m_person, true) == 1 ? " agrees" : " agree");
    } else if (company && !std::get<1>(next)) {
      why[e] += "its company agrees";
    } else if (link && !std::get<2>(next)) {
      why[e] += "its older link names this contact";
    } else {
      why[e] += "it is the first";
    }
  }

  // A rename, of the contact the older link names only: where no entry has
  // the contact's names, the entry's names are on no contact, and an e-mail
  // address or the mobile agrees.
  const std::string other = "this handheld's contact of that ID is another person: ";
  for (size_t e = 0; e < entries.size(); ++e) {
    const OlderLinkEntry& entry = entries[e];
    if (!entry.m_bOlderLink || entry.m_bLinked || verdicts[e].m_person || !entry.m_olderContact) continue;
    const size_t c = *entry.m_olderContact;
    if (contacts[c].m_bLinked || owner[c]) continue;
    const PersonVerdict verdict = DecidePerson(linkPair[e] != nullptr ? linkPair[e]->m_person : PersonFacts{});
    if (!verdict.m_bSamePerson) {
      why[e] = verdict.m_strReason;
    } else if (contactNamesOn[c]) {
      why[e] = other + "its names are those of \"" + entries[*contactNamesOn[c]].m_strName + "\"";
    } else if (entryNamesOn[e]) {
      why[e] = other + "the entry's names are those of the contact of ID " + IdText(contacts[*entryNamesOn[e]].m_dwId);
    } else {
      verdicts[e].m_person = c;
      owner[c] = e;
      why[e] = verdict.m_strReason;
    }
  }

  // What decided each older link.
  for (size_t e = 0; e < entries.size(); ++e) {
    const OlderLinkEntry& entry = entries[e];
    if (!entry.m_bOlderLink) continue;
    OlderLinkVerdict& verdict = verdicts[e];
    const std::optional<size_t> c = entry.m_olderContact;
    if (verdict.m_person && verdict.m_person == c) {
      verdict.m_bTaken = true;
      verdict.m_strReason = why[e];
    } else if (verdict.m_person) {
      verdict.m_strReason = "its person on this handheld is the contact of ID " +
                            IdText(contacts[*verdict.m_person].m_dwId) + ": " + why[e];
    } else if (entry.m_bLinked) {
      verdict.m_strReason = "the entry is linked to this handheld's store already";
    } else if (!c) {
      verdict.m_strReason = "this handheld has no contact of that ID";
    } else if (contacts[*c].m_bLinked) {
      verdict.m_strReason = "this handheld's contact of that ID is linked to another entry already";
    } else if (owner[*c]) {
      verdict.m_strReason = "this handheld's contact of that ID is the person of \"" + entries[*owner[*c]].m_strName +
                            "\": " + why[*owner[*c]];
    } else {
      verdict.m_strReason = why[e];
    }
  }
  return verdicts;
}
