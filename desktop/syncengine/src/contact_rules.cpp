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

namespace {

std::u16string NameKey(const std::string& name) { return platform::NoCaseKeyText(platform::Utf8ToUtf16(name)); }

// One letter wrong, missing or added, or two neighbours swapped (the
// optimal string alignment distance is 1); both names of three letters at
// least, so that short names differing by a letter stay other names.
bool IsTypo(const std::u16string& a, const std::u16string& b) {
  if (a.size() < 3 || b.size() < 3 || a == b) return false;
  const size_t n = a.size(), m = b.size();
  if (n > m + 1 || m > n + 1) return false;
  std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
  for (size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[n][m] == 1;
}

// One name the start of the other, the shorter of two letters at least
// ("Ben" and "Benjamin").
bool IsShortForm(const std::u16string& a, const std::u16string& b) {
  const std::u16string& shorter = a.size() < b.size() ? a : b;
  const std::u16string& longer = a.size() < b.size() ? b : a;
  return shorter.size() >= 2 && shorter.size() < longer.size() && longer.compare(0, shorter.size(), shorter) == 0;
}

}  // namespace

NameChange CompareNames(const std::string& entryFirst, const std::string& entryLast, const std::string& contactFirst,
                        const std::string& contactLast) {
  const std::u16string ef = NameKey(entryFirst), el = NameKey(entryLast);
  const std::u16string cf = NameKey(contactFirst), cl = NameKey(contactLast);
  const bool firstAgrees = ef == cf;
  const bool lastAgrees = el == cl;
  if (firstAgrees && lastAgrees) return NameChange::None;
  if (firstAgrees && !ef.empty() && !el.empty() && !cl.empty()) {
    return IsTypo(el, cl) ? NameChange::LastNameTypo : NameChange::NewLastName;
  }
  if (lastAgrees && !el.empty() && !ef.empty() && !cf.empty()) {
    if (IsShortForm(ef, cf)) return NameChange::ShortFirstName;
    if (IsTypo(ef, cf)) return NameChange::FirstNameTypo;
  }
  return NameChange::Other;
}

const char* NameChangeText(NameChange change) {
  switch (change) {
    case NameChange::None: return "none";
    case NameChange::NewLastName: return "a new last name";
    case NameChange::LastNameTypo: return "a typo in the last name";
    case NameChange::FirstNameTypo: return "a typo in the first name";
    case NameChange::ShortFirstName: return "a short form of the first name";
    case NameChange::Other: return "other names";
  }
  return "";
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

}  // namespace

PersonVerdict DecidePerson(const PersonFacts& facts) {
  if (facts.m_names == NameChange::Other) return {PersonKind::Other, "its names differ"};
  const size_t evidence = Count(facts, true, true);
  const bool changed = facts.m_names != NameChange::None;
  const std::string change = NameChangeText(facts.m_names);
  if (changed && evidence == 0) {
    return {PersonKind::Other,
            "its names differ (" + change + ") and no e-mail address or mobile phone number agrees"};
  }
  const size_t differing = Count(facts, false, false);
  if (differing > 0 || !facts.m_strOtherDiffers.empty()) {
    std::string reason = changed ? "the names differ by " + change + " and " + FieldList(facts, true, true) + Agree(evidence)
                                 : std::string("the names agree");
    if (differing > 0) {
      reason += ", but " + FieldList(facts, false, false) + (differing == 1 ? " differs" : " differ");
    } else {
      reason += ", but its \"" + facts.m_strOtherDiffers + "\" differs";
    }
    return {PersonKind::KeptApart, reason};
  }
  if (!changed) return {PersonKind::Same, "the names agree"};
  return {PersonKind::Same, "renamed (" + change + "), " + FieldList(facts, true, true) + Agree(evidence)};
}

namespace {

std::string IdText(uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "%012lu", static_cast<unsigned long>(id));
  return text;
}

// How good a pair is as a guess, best first: the names agreeing, an e-mail
// address or the mobile agreeing, the company, the older link naming the
// contact, every value the same.
using Rank = std::tuple<bool, size_t, bool, bool, bool>;

}  // namespace

Joins DecideJoins(const JoinBook& book) {
  const std::vector<JoinEntry>& entries = book.m_entries;
  const std::vector<JoinContact>& contacts = book.m_contacts;
  Joins joins;
  joins.m_entries.resize(entries.size());
  std::vector<JoinVerdict>& verdicts = joins.m_entries;
  const bool linksCount = book.m_olderLinks != OlderLinksOf::AnotherHandheld;
  const auto ownLink = [&](const JoinPair& pair) {
    return linksCount && entries[pair.m_nEntry].m_bOlderLink && entries[pair.m_nEntry].m_olderContact == pair.m_nContact;
  };
  const auto takesPart = [&](const JoinPair& pair) {
    return !entries[pair.m_nEntry].m_bLinked && !contacts[pair.m_nContact].m_bLinked;
  };

  // Whose names are on the other side: every entry and contact counts, the
  // linked ones too. And the pair of each older link.
  std::vector<std::optional<size_t>> entryNamesOn(entries.size());    // a contact with the entry's names
  std::vector<std::optional<size_t>> contactNamesOn(contacts.size());  // an entry with the contact's names
  std::vector<const JoinPair*> linkPair(entries.size(), nullptr);
  for (const JoinPair& pair : book.m_pairs) {
    if (pair.m_person.m_names == NameChange::None) {
      if (!entryNamesOn[pair.m_nEntry]) entryNamesOn[pair.m_nEntry] = pair.m_nContact;
      if (!contactNamesOn[pair.m_nContact]) contactNamesOn[pair.m_nContact] = pair.m_nEntry;
    }
    if (ownLink(pair)) linkPair[pair.m_nEntry] = &pair;
  }

  // Why each older link's own pair is not joined, where DecidePerson alone
  // does not say.
  std::vector<std::string> notJoined(entries.size());
  const std::string other = "this handheld's contact of that ID is another person: ";
  const std::string keptApart = "kept apart from this handheld's contact of that ID: ";

  // The pairs that may join.
  struct Candidate {
    const JoinPair* pair;
    Rank rank;
    std::string why;
  };
  std::vector<Candidate> candidates;
  for (const JoinPair& pair : book.m_pairs) {
    if (!takesPart(pair) || !(pair.m_bInEntrysBook || ownLink(pair))) continue;
    const PersonVerdict verdict = DecidePerson(pair.m_person);
    if (!verdict.SamePerson()) continue;
    if (pair.m_person.m_names != NameChange::None) {
      // A namesake of another person is no rename of this one.
      const std::optional<size_t> namesakeEntry = contactNamesOn[pair.m_nContact];
      const std::optional<size_t> namesakeContact = entryNamesOn[pair.m_nEntry];
      if (namesakeEntry && ownLink(pair)) {
        notJoined[pair.m_nEntry] = other + "its names are those of \"" + entries[*namesakeEntry].m_strName + "\"";
      } else if (namesakeContact && ownLink(pair)) {
        notJoined[pair.m_nEntry] =
            other + "the entry's names are those of the contact of ID " + IdText(contacts[*namesakeContact].m_dwId);
      }
      if (namesakeEntry || namesakeContact) continue;
    }
    const PersonFacts& facts = pair.m_person;
    const Rank rank{facts.m_names == NameChange::None, Count(facts, true, true), facts.Of(PersonField::Company).m_bAgrees,
                    ownLink(pair), facts.m_bSameValues};
    candidates.push_back({&pair, rank, verdict.m_strReason});
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.rank != b.rank) return a.rank > b.rank;
    return std::tie(a.pair->m_nEntry, a.pair->m_nContact) < std::tie(b.pair->m_nEntry, b.pair->m_nContact);
  });
  std::vector<std::vector<const Candidate*>> ofContact(contacts.size()), ofEntry(entries.size());
  for (const Candidate& candidate : candidates) {
    ofContact[candidate.pair->m_nContact].push_back(&candidate);
    ofEntry[candidate.pair->m_nEntry].push_back(&candidate);
  }

  std::vector<std::optional<size_t>> owner(contacts.size());  // the entry each contact is joined to
  std::vector<bool> entryUndecided(entries.size()), contactUndecided(contacts.size());
  std::vector<std::string> why(entries.size());  // why an entry's contact is its person
  std::vector<KeptApart> apart;
  const auto open = [&](const Candidate& c) {
    const size_t e = c.pair->m_nEntry, k = c.pair->m_nContact;
    return !verdicts[e].m_person && !owner[k] && !entryUndecided[e] && !contactUndecided[k];
  };
  const auto rivalsOf = [&](const std::vector<const Candidate*>& list, const Candidate& candidate) {
    std::vector<const Candidate*> rivals;
    for (const Candidate* rival : list) {
      if (rival != &candidate && rival->rank == candidate.rank && open(*rival)) rivals.push_back(rival);
    }
    return rivals;
  };
  for (const Candidate& candidate : candidates) {
    if (!open(candidate)) continue;
    const size_t e = candidate.pair->m_nEntry;
    const size_t c = candidate.pair->m_nContact;
    const std::vector<const Candidate*> entryRivals = rivalsOf(ofContact[c], candidate);
    const std::vector<const Candidate*> contactRivals = rivalsOf(ofEntry[e], candidate);
    if (!candidate.pair->m_person.m_bSameValues && (!entryRivals.empty() || !contactRivals.empty())) {
      // Equally good for two records that are not alike: the desktop cannot
      // tell which one is this record's person.
      const auto undecided = [&](const std::vector<const Candidate*>& rivals, bool ofTheContact) {
        if (rivals.empty()) return;
        const std::string reason = "of the " + std::to_string(rivals.size() + 1) +
                                   (ofTheContact ? " entries" : " contacts") +
                                   " these names may be, nothing tells which one is its person";
        (ofTheContact ? contactUndecided[c] : entryUndecided[e]) = true;
        for (const Candidate* one : rivals) apart.push_back({one->pair->m_nEntry, one->pair->m_nContact, reason});
        apart.push_back({e, c, reason});
        for (const Candidate* one : rivals) {
          if (ownLink(*one->pair)) notJoined[one->pair->m_nEntry] = keptApart + reason;
        }
        if (ownLink(*candidate.pair)) notJoined[e] = keptApart + reason;
      };
      undecided(entryRivals, true);
      undecided(contactRivals, false);
      continue;
    }
    verdicts[e].m_person = c;
    owner[c] = e;
    why[e] = candidate.why;
    // What told it from the best other pair of its contact or of its entry.
    const std::vector<const Candidate*>& rivals = ofContact[c].size() > 1 ? ofContact[c] : ofEntry[e];
    if (rivals.size() < 2) continue;
    Rank next{false, 0, false, false, false};
    for (const auto* list : {&ofContact[c], &ofEntry[e]}) {
      for (const Candidate* rival : *list) {
        if (rival != &candidate) next = std::max(next, rival->rank);
      }
    }
    const bool names = std::get<0>(candidate.rank);
    const size_t agreeing = std::get<1>(candidate.rank);
    const bool company = std::get<2>(candidate.rank);
    const bool link = std::get<3>(candidate.rank);
    why[e] += "; of the " + std::to_string(rivals.size()) + (ofContact[c].size() > 1 ? " entries" : " contacts") +
              " these names may be, ";
    const PersonFacts& facts = candidate.pair->m_person;
    if (names && !std::get<0>(next)) {
      why[e] += "its names agree";
    } else if (agreeing > std::get<1>(next)) {
      why[e] += FieldList(facts, true, true) + Agree(agreeing);
    } else if (company && !std::get<2>(next)) {
      why[e] += "its company agrees";
    } else if (link && !std::get<3>(next)) {
      why[e] += "its older link names this contact";
    } else {
      why[e] += "its values are the same";
    }
  }

  // Kept apart: the pairs whose names agree (or differ by a change with
  // evidence) but whose values differ, neither joined to another record.
  for (const JoinPair& pair : book.m_pairs) {
    if (!takesPart(pair) || !(pair.m_bInEntrysBook || ownLink(pair))) continue;
    const PersonVerdict verdict = DecidePerson(pair.m_person);
    if (verdict.m_kind == PersonKind::KeptApart) apart.push_back({pair.m_nEntry, pair.m_nContact, verdict.m_strReason});
  }
  for (const KeptApart& one : apart) {
    if (verdicts[one.m_nEntry].m_person || owner[one.m_nContact]) continue;
    const bool known = std::any_of(joins.m_keptApart.begin(), joins.m_keptApart.end(), [&](const KeptApart& k) {
      return k.m_nEntry == one.m_nEntry && k.m_nContact == one.m_nContact;
    });
    if (!known) joins.m_keptApart.push_back(one);
  }

  std::sort(joins.m_keptApart.begin(), joins.m_keptApart.end(), [](const KeptApart& a, const KeptApart& b) {
    return std::tie(a.m_nEntry, a.m_nContact) < std::tie(b.m_nEntry, b.m_nContact);
  });

  // What decided each older link.
  for (size_t e = 0; e < entries.size(); ++e) {
    const JoinEntry& entry = entries[e];
    if (!entry.m_bOlderLink || !linksCount) continue;
    JoinVerdict& verdict = verdicts[e];
    verdict.m_bRetired = book.m_olderLinks == OlderLinksOf::ThisHandheld;
    const std::optional<size_t> c = entry.m_olderContact;
    if (entry.m_bLinked) {
      verdict.m_strReason = "the entry is linked to this handheld's store already";
    } else if (verdict.m_person && verdict.m_person == c) {
      verdict.m_bTaken = true;
      verdict.m_strReason = why[e];
    } else if (verdict.m_person) {
      verdict.m_strReason = "its person on this handheld is the contact of ID " +
                            IdText(contacts[*verdict.m_person].m_dwId) + ": " + why[e];
    } else if (!c) {
      verdict.m_strReason = "this handheld has no contact of that ID";
    } else if (contacts[*c].m_bLinked) {
      verdict.m_strReason = "this handheld's contact of that ID is linked to another entry already";
    } else if (owner[*c]) {
      verdict.m_strReason = "this handheld's contact of that ID is the person of \"" + entries[*owner[*c]].m_strName +
                            "\": " + why[*owner[*c]];
    } else if (!notJoined[e].empty()) {
      verdict.m_strReason = notJoined[e];
    } else {
      const PersonVerdict person = DecidePerson(linkPair[e] != nullptr ? linkPair[e]->m_person : PersonFacts{});
      switch (person.m_kind) {
        case PersonKind::Other: verdict.m_strReason = other + person.m_strReason; break;
        case PersonKind::KeptApart: verdict.m_strReason = keptApart + person.m_strReason; break;
        case PersonKind::Same:
          // Its contact was left undecided among others equally good.
          verdict.m_strReason = keptApart + person.m_strReason + ", but another record may as well be its person";
          break;
      }
    }
  }
  return joins;
}
