#include "syncengine/contact_rules.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "platform/text.h"

const ConflictRule& ConflictRuleOf(int32_t type) {
  for (const ConflictRule& rule : kConflictRules) {
    if (rule.m_nType == type) return rule;
  }
  return ConflictRuleOf(CONFLICT_PROMPT);
}

PairOutcome DecideOutcome(const PairFacts& facts) {
  if (facts.m_bDeviceOlder) {
    // A store put back from a backup: the contact holds older values, not
    // changes, and the entry's go to it.
    if (!facts.m_bFieldsDiffer) return PairOutcome::InStep;
    return facts.m_nSyncType == kSyncToDesktop ? PairOutcome::Nothing : PairOutcome::GroupwareToDevice;
  }
  if (facts.m_bGroupwareOlder) {
    // pdaclient put back from a copy: the entry holds older values, not
    // changes, and the contact's go to it.
    if (!facts.m_bFieldsDiffer) return PairOutcome::InStep;
    return facts.m_nSyncType == kSyncToDevice ? PairOutcome::Nothing : PairOutcome::DeviceToGroupware;
  }
  if (!facts.m_bGroupwareChanged && !facts.m_bDeviceChanged) return PairOutcome::InStep;
  if (!facts.m_bDeviceChanged) return PairOutcome::GroupwareToDevice;
  if (!facts.m_bFieldsDiffer) return PairOutcome::InStep;
  if (facts.m_bIgnoreConflicts) return PairOutcome::Nothing;
  const PairOutcome outcome = ConflictRuleOf(facts.m_nConflictType).m_outcome;
  // A run that writes only to pdaclient never writes the handheld.
  if (facts.m_nSyncType == kSyncToDesktop && outcome == PairOutcome::GroupwareToDevice) return PairOutcome::Nothing;
  return outcome;
}

bool WritesOneOverTheOther(PairOutcome outcome) {
  switch (outcome) {
    case PairOutcome::GroupwareToDevice:
    case PairOutcome::DeviceToGroupware:
    case PairOutcome::Ask: return true;
    case PairOutcome::InStep:
    case PairOutcome::Nothing:
    case PairOutcome::KeepBoth: return false;
  }
  return false;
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
    case PersonField::Company: return "company";
  }
  return "";
}

bool NamesOnePerson(PersonField field) { return field != PersonField::Company; }

bool SameNames(const PersonName& entry, const PersonName& contact) {
  return platform::SameNameText(entry.first, contact.first) && platform::SameNameText(entry.last, contact.last) &&
         SameSuffix(entry.suffix, contact.suffix);
}

bool SameSuffix(const std::string& entrySuffix, const std::string& contactSuffix) {
  return platform::SameNameText(entrySuffix, contactSuffix);
}

namespace {

// "its e-mail address", "its e-mail address and mobile phone number": the
// fields held by both that agree (or differ); `evidence` only those that
// name one person.
std::string FieldList(const PersonFacts& facts, bool agreeing, bool evidence) {
  std::string list;
  for (const PersonField field : kPersonFields) {
    const PersonFacts::Field& fact = facts.Of(field);
    if (!fact.m_bHeldByBoth || fact.m_bAgrees != agreeing || (evidence && !NamesOnePerson(field))) continue;
    list += list.empty() ? "its " : " and ";
    list += PersonFieldName(field);
  }
  return list;
}

size_t Count(const PersonFacts& facts, bool agreeing, bool evidence) {
  size_t count = 0;
  for (const PersonField field : kPersonFields) {
    const PersonFacts::Field& fact = facts.Of(field);
    count += fact.m_bHeldByBoth && fact.m_bAgrees == agreeing && (!evidence || NamesOnePerson(field));
  }
  return count;
}

std::string Agree(size_t count) { return count == 1 ? " agrees" : " agree"; }

std::string IdText(uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "%012lu", static_cast<unsigned long>(id));
  return text;
}

}  // namespace

PersonVerdict DecidePerson(const PersonFacts& facts) {
  if (!facts.m_bSameNames) {
    // Another name is another person, whatever else they share; where an
    // address or the mobile agrees the two may be one person renamed, and
    // the log says so.
    const size_t evidence = Count(facts, true, true);
    if (evidence == 0) return {PersonKind::Other, "its names differ"};
    return {PersonKind::KeptApart, "its names differ, though " + FieldList(facts, true, true) + Agree(evidence)};
  }
  const size_t differing = Count(facts, false, false);
  if (differing > 0) {
    return {PersonKind::KeptApart, "the names agree, but " + FieldList(facts, false, false) +
                                       (differing == 1 ? " differs" : " differ")};
  }
  if (!facts.m_strOtherDiffers.empty()) {
    return {PersonKind::KeptApart, "the names agree, but its \"" + facts.m_strOtherDiffers + "\" differs"};
  }
  return {PersonKind::Same, "the names agree"};
}

OlderLinkVerdict DecideOlderLink(const OlderLinkFacts& facts) {
  if (!facts.m_bContactHeld) return {OlderLinkProof::Deleted, "this handheld's contact of that ID was deleted on it"};
  if (facts.m_bContactTaken) {
    return {OlderLinkProof::Nothing, "this handheld's contact of that ID is linked to another entry already"};
  }
  if (facts.m_bSameNames) return {OlderLinkProof::Person, "the names agree"};
  return {OlderLinkProof::Nothing, "this handheld's contact of that ID has other names"};
}

GuessRank RankGuess(const PersonFacts& facts, bool olderLinkNamesIt) {
  return {Count(facts, true, true), facts.Of(PersonField::Company).m_bAgrees, olderLinkNamesIt, facts.m_bSameValues};
}

std::string WhatTellsApart(const GuessRank& better, const GuessRank& other, const PersonFacts& betterFacts) {
  if (better.m_nAgreeing > other.m_nAgreeing) return FieldList(betterFacts, true, true) + Agree(better.m_nAgreeing);
  if (better.m_nAgreeing < other.m_nAgreeing) return std::string();
  if (better.m_bCompany != other.m_bCompany) return better.m_bCompany ? "its company agrees" : std::string();
  if (better.m_bOlderLink != other.m_bOlderLink) {
    return better.m_bOlderLink ? "its older link names this contact" : std::string();
  }
  if (better.m_bSameValues && !other.m_bSameValues) return "its values are the same";
  return std::string();
}

namespace {

// The assignment of one docking: the older links written for the docked
// store first, then the best guesses, then the pairs kept apart and what
// decided each older link. Each step asks the rules above.
class Assignment {
 public:
  explicit Assignment(const JoinBook& book)
      : m_book(book), m_owner(book.m_contacts.size()), m_undecidedEntry(book.m_entries.size()),
        m_undecidedContact(book.m_contacts.size()), m_why(book.m_entries.size()),
        m_notJoined(book.m_entries.size()), m_pairOfLink(book.m_entries.size(), nullptr) {
    m_joins.m_entries.resize(book.m_entries.size());
    for (const JoinPair& pair : book.m_pairs) {
      if (OlderLinkNames(pair)) m_pairOfLink[pair.m_nEntry] = &pair;
    }
  }

  Joins Decide() {
    TakeOlderLinksOfThisStore();
    JoinBestGuesses();
    KeepApart();
    ExplainOlderLinks();
    return std::move(m_joins);
  }

 private:
  struct Candidate {
    const JoinPair* pair;
    GuessRank rank;
  };

  const JoinEntry& EntryOf(const JoinPair& pair) const { return m_book.m_entries[pair.m_nEntry]; }
  bool OlderLinkNames(const JoinPair& pair) const {
    const JoinEntry& entry = EntryOf(pair);
    return entry.m_olderLink != OlderLinkOf::None && entry.m_olderContact == pair.m_nContact;
  }
  // The pair takes part: neither record linked in the store, and the
  // contact in the entry's book or named by its older link.
  bool TakesPart(const JoinPair& pair) const {
    return !EntryOf(pair).m_bLinked && !m_book.m_contacts[pair.m_nContact].m_bLinked &&
           (pair.m_bInEntrysBook || OlderLinkNames(pair));
  }
  bool Open(size_t e, size_t c) const {
    return !m_joins.m_entries[e].m_person && !m_joins.m_entries[e].m_bDeleted && !m_owner[c] &&
           !m_undecidedEntry[e] && !m_undecidedContact[c];
  }
  void Join(size_t e, size_t c, std::string why) {
    m_joins.m_entries[e].m_person = c;
    m_owner[c] = e;
    m_why[e] = std::move(why);
  }

  // An older link written for the docked store is proof, or the person's
  // deletion, or nothing (DecideOlderLink); the proofs are taken before any
  // guess.
  void TakeOlderLinksOfThisStore() {
    for (size_t e = 0; e < m_book.m_entries.size(); ++e) {
      const JoinEntry& entry = m_book.m_entries[e];
      if (entry.m_olderLink != OlderLinkOf::ThisStore || entry.m_bLinked) continue;
      OlderLinkFacts facts;
      facts.m_bContactHeld = entry.m_olderContact.has_value();
      if (facts.m_bContactHeld) {
        const size_t c = *entry.m_olderContact;
        facts.m_bContactTaken = m_book.m_contacts[c].m_bLinked || m_owner[c].has_value();
        facts.m_bSameNames = m_pairOfLink[e] != nullptr && m_pairOfLink[e]->m_person.m_bSameNames;
      }
      const OlderLinkVerdict verdict = DecideOlderLink(facts);
      JoinVerdict& joined = m_joins.m_entries[e];
      switch (verdict.m_proof) {
        case OlderLinkProof::Person:
          Join(e, *entry.m_olderContact, verdict.m_strReason);
          joined.m_bProven = true;
          break;
        case OlderLinkProof::Deleted: joined.m_bDeleted = true; break;
        case OlderLinkProof::Nothing: break;
      }
      m_notJoined[e] = verdict.m_strReason;
    }
  }

  std::vector<Candidate> Candidates() const {
    std::vector<Candidate> candidates;
    for (const JoinPair& pair : m_book.m_pairs) {
      if (!TakesPart(pair) || !Open(pair.m_nEntry, pair.m_nContact)) continue;
      if (!DecidePerson(pair.m_person).SamePerson()) continue;
      candidates.push_back({&pair, RankGuess(pair.m_person, OlderLinkNames(pair))});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
      if (a.rank != b.rank) return a.rank > b.rank;
      return std::tie(a.pair->m_nEntry, a.pair->m_nContact) < std::tie(b.pair->m_nEntry, b.pair->m_nContact);
    });
    return candidates;
  }

  // The best pairs first; a record whose best pair has a rival as good for
  // it joins neither (unless the two are alike: then the first).
  void JoinBestGuesses() {
    const std::vector<Candidate> candidates = Candidates();
    std::vector<std::vector<const Candidate*>> ofContact(m_book.m_contacts.size()), ofEntry(m_book.m_entries.size());
    for (const Candidate& candidate : candidates) {
      ofContact[candidate.pair->m_nContact].push_back(&candidate);
      ofEntry[candidate.pair->m_nEntry].push_back(&candidate);
    }
    for (const Candidate& candidate : candidates) {
      const size_t e = candidate.pair->m_nEntry, c = candidate.pair->m_nContact;
      if (!Open(e, c)) continue;
      const std::vector<const Candidate*> entryRivals = Rivals(ofContact[c], candidate);
      const std::vector<const Candidate*> contactRivals = Rivals(ofEntry[e], candidate);
      if (!candidate.pair->m_person.m_bSameValues && (!entryRivals.empty() || !contactRivals.empty())) {
        Undecided(entryRivals, candidate, true);
        Undecided(contactRivals, candidate, false);
        continue;
      }
      Join(e, c, DecidePerson(candidate.pair->m_person).m_strReason + Told(candidate, ofContact[c], ofEntry[e]));
    }
  }

  // The other open candidates of one record as good as this one.
  std::vector<const Candidate*> Rivals(const std::vector<const Candidate*>& list, const Candidate& candidate) const {
    std::vector<const Candidate*> rivals;
    for (const Candidate* rival : list) {
      if (rival != &candidate && WhatTellsApart(candidate.rank, rival->rank, candidate.pair->m_person).empty() &&
          Open(rival->pair->m_nEntry, rival->pair->m_nContact)) {
        rivals.push_back(rival);
      }
    }
    return rivals;
  }

  // Equally good for two records that are not alike: the desktop cannot
  // tell which one is the record's person; it joins neither.
  void Undecided(const std::vector<const Candidate*>& rivals, const Candidate& candidate, bool ofTheContact) {
    if (rivals.empty()) return;
    const size_t e = candidate.pair->m_nEntry, c = candidate.pair->m_nContact;
    const std::string reason = "of the " + std::to_string(rivals.size() + 1) +
                               (ofTheContact ? " entries" : " contacts") +
                               " these names may be, nothing tells which one is its person";
    (ofTheContact ? m_undecidedContact[c] : m_undecidedEntry[e]) = true;
    for (const Candidate* one : rivals) m_apart.push_back({one->pair->m_nEntry, one->pair->m_nContact, reason});
    m_apart.push_back({e, c, reason});
  }

  // What told the joined pair from the best other pair of its contact or of
  // its entry, for the log.
  std::string Told(const Candidate& joined, const std::vector<const Candidate*>& ofContact,
                   const std::vector<const Candidate*>& ofEntry) const {
    const std::vector<const Candidate*>& rivals = ofContact.size() > 1 ? ofContact : ofEntry;
    if (rivals.size() < 2) return std::string();
    GuessRank next;
    for (const auto* list : {&ofContact, &ofEntry}) {
      for (const Candidate* rival : *list) {
        if (rival != &joined) next = std::max(next, rival->rank);
      }
    }
    const std::string what = WhatTellsApart(joined.rank, next, joined.pair->m_person);
    return "; of the " + std::to_string(rivals.size()) + (ofContact.size() > 1 ? " entries" : " contacts") +
           " these names may be, " + (what.empty() ? std::string("its values are the same") : what);
  }

  // The pairs that may be one person but are not joined (their names agree
  // and a value differs, or their names differ and an address or the
  // mobile agrees), neither record joined to another.
  void KeepApart() {
    for (const JoinPair& pair : m_book.m_pairs) {
      if (!TakesPart(pair)) continue;
      const PersonVerdict verdict = DecidePerson(pair.m_person);
      if (verdict.m_kind == PersonKind::KeptApart) m_apart.push_back({pair.m_nEntry, pair.m_nContact, verdict.m_strReason});
    }
    for (const KeptApart& one : m_apart) {
      const JoinVerdict& entry = m_joins.m_entries[one.m_nEntry];
      if (entry.m_person || entry.m_bDeleted || m_owner[one.m_nContact]) continue;
      const bool known = std::any_of(m_joins.m_keptApart.begin(), m_joins.m_keptApart.end(), [&](const KeptApart& k) {
        return k.m_nEntry == one.m_nEntry && k.m_nContact == one.m_nContact;
      });
      if (!known) m_joins.m_keptApart.push_back(one);
    }
    std::sort(m_joins.m_keptApart.begin(), m_joins.m_keptApart.end(), [](const KeptApart& a, const KeptApart& b) {
      return std::tie(a.m_nEntry, a.m_nContact) < std::tie(b.m_nEntry, b.m_nContact);
    });
  }

  // What decided each older link, and whether it goes.
  void ExplainOlderLinks() {
    const std::string other = "this handheld's contact of that ID is another person: ";
    for (size_t e = 0; e < m_book.m_entries.size(); ++e) {
      const JoinEntry& entry = m_book.m_entries[e];
      if (entry.m_olderLink == OlderLinkOf::None) continue;
      JoinVerdict& verdict = m_joins.m_entries[e];
      const std::optional<size_t> c = entry.m_olderContact;
      verdict.m_bTaken = verdict.m_person && verdict.m_person == c;
      verdict.m_bRetired = entry.m_olderLink != OlderLinkOf::NotKnown || verdict.m_bTaken;
      if (entry.m_bLinked) {
        verdict.m_strReason = "the entry is linked to this handheld's store already";
      } else if (verdict.m_bTaken || verdict.m_bDeleted) {
        verdict.m_strReason = verdict.m_bDeleted ? m_notJoined[e] : m_why[e];
      } else if (verdict.m_person) {
        verdict.m_strReason = (m_notJoined[e].empty() ? std::string() : m_notJoined[e] + "; ") +
                              "its person on this handheld is the contact of ID " +
                              IdText(m_book.m_contacts[*verdict.m_person].m_dwId) + ": " + m_why[e];
      } else if (!m_notJoined[e].empty()) {
        verdict.m_strReason = m_notJoined[e];
      } else if (!c) {
        verdict.m_strReason = "this handheld has no contact of that ID";
      } else if (m_book.m_contacts[*c].m_bLinked) {
        verdict.m_strReason = "this handheld's contact of that ID is linked to another entry already";
      } else if (m_owner[*c]) {
        verdict.m_strReason = "this handheld's contact of that ID is the person of \"" +
                              m_book.m_entries[*m_owner[*c]].m_strName + "\": " + m_why[*m_owner[*c]];
      } else {
        const PersonVerdict person =
            DecidePerson(m_pairOfLink[e] != nullptr ? m_pairOfLink[e]->m_person : PersonFacts{});
        switch (person.m_kind) {
          case PersonKind::Other: verdict.m_strReason = other + person.m_strReason; break;
          case PersonKind::KeptApart:
            verdict.m_strReason = "kept apart from this handheld's contact of that ID: " + person.m_strReason;
            break;
          case PersonKind::Same:
            // Left undecided among others equally good.
            verdict.m_strReason = "kept apart from this handheld's contact of that ID: " + person.m_strReason +
                                  ", but another record may as well be its person";
            break;
        }
      }
    }
  }

  const JoinBook& m_book;
  Joins m_joins;
  std::vector<std::optional<size_t>> m_owner;  // the entry each contact is joined to
  std::vector<bool> m_undecidedEntry, m_undecidedContact;
  std::vector<std::string> m_why;        // why an entry's contact is its person
  std::vector<std::string> m_notJoined;  // what an older link of the docked store told
  std::vector<const JoinPair*> m_pairOfLink;
  std::vector<KeptApart> m_apart;
};

}  // namespace

Joins DecideJoins(const JoinBook& book) { return Assignment(book).Decide(); }
