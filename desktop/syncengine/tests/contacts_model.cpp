/*
 * Turns the synchronization rules into checks. Decide takes a pair's two records as they were
 * before a docking, plus the Docking's settings, and returns an Outcome: the values each side may
 * hold, a broken pair, or only that the two agree. CheckDocking indexes both sides before and
 * after by entry id and contact oid, finds each pair after the docking through the entry's link,
 * and tests what its records hold against the Outcome for the records it was made of, writing one
 * line per problem. GuessJoins decides whether two records without a link are one person.
 * PairsLeftUnlinked and EntriesInStep read the side after the docking, and SameValue is the
 * comparison every step uses.
 */
#include "contacts_model.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>

#include "platform/text.h"
#include "transferfiles/transfer_file.h"

namespace contacts_model {

namespace {

// Line breaks in the notes carry nothing: the two sides keep them
// differently at the end of the text.
std::string comparable(size_t position, const std::string& text) {
  // Only the notes lose their line breaks, so "a\r\nb\r\n" and "ab" compare equal there; every
  // other field is compared whole.
  if (position != TRANSFER_POS_NOTES) return text;
  std::string kept;
  for (const char c : text) {
    if (c != '\r' && c != '\n') kept += c;
  }
  return kept;
}

// Position i + 1 goes with index i, because mapped[i - 1] holds position i; only the length both
// vectors share is compared, so two empty records count as the same.
bool sameRecord(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (!SameValue(i + 1, a[i], b[i])) return false;
  }
  return true;
}

// One allowed value per field, the shape Outcome's vectors take.
std::vector<std::vector<std::string>> each(const std::vector<std::string>& values) {
  std::vector<std::vector<std::string>> out;
  for (const std::string& value : values) out.push_back({value});
  return out;
}

// Both sides must hold one and the same value in every field, as when one record's values go over
// the other's.
Outcome both(const std::vector<std::string>& values) {
  Outcome outcome;
  outcome.entryValues = each(values);
  outcome.contactValues = outcome.entryValues;
  return outcome;
}

// The record list's answer, field by field: every differing field takes one
// value on both sides.
Outcome answered(const std::vector<std::string>& entry, const std::vector<std::string>& contact, Answer answer,
                 bool handheldColumn) {
  Outcome outcome;
  outcome.entryValues = each(entry);
  outcome.contactValues = each(contact);
  for (size_t i = 0; i < entry.size(); ++i) {
    // A field that already agrees keeps each side's own value from each(), so a difference only of
    // case is never written.
    if (SameValue(i + 1, entry[i], contact[i])) continue;
    // The preset column: the pdaclient value, the handheld's where the
    // pdaclient's is empty.
    const bool handheld = handheldColumn || entry[i].empty();
    const std::string& chosen = handheld ? contact[i] : entry[i];
    const std::string& other = handheld ? entry[i] : contact[i];
    std::string value;
    switch (answer) {
      // Combine of chosen "Ann" and other "Anna" gives "Ann Anna", and an empty side gives the
      // other value alone, with no stray space; clear leaves the value empty; any other answer
      // takes the chosen value.
      case Answer::Combine: value = other.empty() ? chosen : chosen.empty() ? other : chosen + " " + other; break;
      case Answer::Clear: break;
      default: value = chosen; break;
    }
    outcome.entryValues[i] = {value};
    outcome.contactValues[i] = {value};
  }
  return outcome;
}

// Either of two outcomes, field by field; of two kinds, only agreement.
Outcome eitherOf(Outcome a, const Outcome& b) {
  // Two outcomes of different kinds fall back to Agree, and two Broken or two Agree outcomes come
  // back as a, unchanged.
  if (a.kind != b.kind || a.kind != Outcome::Kind::Values) {
    if (a.kind != b.kind) a.kind = Outcome::Kind::Agree;
    return a;
  }
  // Both outcomes come from one pair, so b has a's number of fields; a field may end with two
  // allowed values, one from each outcome.
  for (size_t i = 0; i < a.entryValues.size(); ++i) {
    for (const std::string& value : b.entryValues[i]) a.entryValues[i].push_back(value);
    for (const std::string& value : b.contactValues[i]) a.contactValues[i].push_back(value);
  }
  return a;
}

// An empty list of allowed values holds nothing, so such a field always reports a problem.
bool holds(size_t position, const std::string& value, const std::vector<std::string>& allowed) {
  return std::any_of(allowed.begin(), allowed.end(),
                     [&](const std::string& one) { return SameValue(position, value, one); });
}

// For example, {"a", "b"} shows as "a" or "b", each value in quotes and passed through Printable.
std::string shown(const std::vector<std::string>& allowed) {
  std::string text;
  for (const std::string& value : allowed) text += (text.empty() ? "\"" : " or \"") + Printable(value) + "\"";
  return text;
}

std::string describe(const Docking& docking) {
  std::string text = NameOf(docking.setting);
  if (docking.setting == Setting::Prompt) text += std::string(", ") + NameOf(docking.answer);
  if (docking.fault) text += ", after a fault";
  return text;
}

}  // namespace

const char* NameOf(Setting setting) {
  // Indexed by the enum's value, so this order must follow Setting's declaration order.
  static const char* const names[] = {"add all", "ignore all", "prompt", "handheld wins", "pdaclient wins"};
  return names[static_cast<int>(setting)];
}

const char* NameOf(Answer answer) {
  // Indexed by the enum's value, so this order must follow Answer's declaration order.
  static const char* const names[] = {"apply (copy)", "apply (combine)", "apply (clear)", "keep both",
                                      "nobody there"};
  return names[static_cast<int>(answer)];
}

// A carriage return is dropped and a line feed is written as the two characters backslash and n,
// so "a\r\nb" shows as a\nb.
std::string Printable(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c != '\r') {
      out += c;
    }
  }
  return out;
}

bool Docking::Proves(const Record& entry) const {
  // Once the store was put back from a copy, a link proves its pair only up to the copy's counter:
  // with copyCounter 12, link "12" proves the pair and "13" does not.
  return entry.Linked() && (!wentBack || std::strtoul(entry.link.c_str(), nullptr, 10) <= copyCounter);
}

bool SameValue(size_t position, const std::string& a, const std::string& b) {
  return platform::EqualsNoCase(comparable(position, a), comparable(position, b));
}

namespace {

std::string lower(std::string text) {
  // The cast to unsigned char keeps bytes above 127 (UTF-8 text) from reaching tolower as negative
  // values.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool GuessJoins(const std::vector<std::string>& entry, const std::vector<std::string>& contact) {
  // Positions count from 1; names are compared as exact lowercase text, not through SameValue.
  const auto at = [](const std::vector<std::string>& r, size_t position) { return lower(r[position - 1]); };
  // The same names, or other people (whatever else they share).
  if (at(entry, TRANSFER_POS_LAST_NAME) != at(contact, TRANSFER_POS_LAST_NAME) ||
      at(entry, TRANSFER_POS_FIRST_NAME) != at(contact, TRANSFER_POS_FIRST_NAME)) {
    return false;
  }
  // The e-mail addresses (either place): where both hold some, one in
  // common.
  std::vector<std::string> entryMails, contactMails;
  // Position 39 is the second e-mail address, so an address in either place of either record takes
  // part.
  for (const size_t position : {size_t{TRANSFER_POS_EMAIL}, size_t{39}}) {
    if (!entry[position - 1].empty()) entryMails.push_back(at(entry, position));
    if (!contact[position - 1].empty()) contactMails.push_back(at(contact, position));
  }
  bool mailAgrees = false;
  for (const std::string& a : entryMails) {
    // Any address of one record that equals any of the other's is enough, for example the entry's
    // first address and the contact's second.
    for (const std::string& b : contactMails) mailAgrees = mailAgrees || a == b;
  }
  // Where either record holds no address at all, the addresses decide nothing.
  if (!entryMails.empty() && !contactMails.empty() && !mailAgrees) return false;
  // Nothing else that both hold differs.
  for (size_t i = 1; i <= entry.size(); ++i) {
    if (i == TRANSFER_POS_EMAIL || i == 39) continue;
    // A field only one of them holds never stops the join, so a contact that lacks the company
    // still joins an entry that has one.
    if (!entry[i - 1].empty() && !contact[i - 1].empty() && !SameValue(i, entry[i - 1], contact[i - 1])) return false;
  }
  return true;
}

Outcome Decide(const std::vector<std::string>& entry, const std::vector<std::string>& contact, bool entryChanged,
               const Docking& docking, bool guessed) {
  // Records that already agree keep their own values, whatever the setting.
  if (sameRecord(entry, contact)) {
    Outcome outcome;
    outcome.entryValues = each(entry);
    outcome.contactValues = each(contact);
    return outcome;
  }
  Outcome broken;
  // After a fault a pair may have been broken only part-way, so a broken outcome is then held only
  // to agreement.
  broken.kind = docking.fault ? Outcome::Kind::Agree : Outcome::Kind::Broken;
  // Add all and ignore all go by the raw values; for example, entry company "X" and an empty
  // contact company become "X" on both sides before the setting decides.
  if (guessed && docking.setting != Setting::AddAll && docking.setting != Setting::IgnoreAll) {
    // Each field one of them lacks takes the other's value; what both hold
    // goes by the setting.
    std::vector<std::string> filledEntry = entry, filledContact = contact;
    for (size_t i = 0; i < entry.size(); ++i) {
      if (filledEntry[i].empty()) filledEntry[i] = contact[i];
      if (filledContact[i].empty()) filledContact[i] = entry[i];
    }
    // The call goes once more with guessed false, so it cannot recurse again; if filling made the
    // records agree, sameRecord returns the filled values.
    return Decide(filledEntry, filledContact, entryChanged, docking, false);
  }
  switch (docking.setting) {
    case Setting::HandheldWins: return both(contact);
    case Setting::PdaclientWins: return both(entry);
    case Setting::IgnoreAll: {
      Outcome outcome;
      outcome.entryValues = each(entry);
      outcome.contactValues = each(contact);
      return outcome;
    }
    case Setting::AddAll: return broken;
    case Setting::Prompt: break;
  }
  switch (docking.answer) {
    // Keep both breaks the pair, as add all does.
    case Answer::KeepBoth: return broken;
    case Answer::Combine:
      // A combine run a second time would append its values again, so after a fault only the two
      // sides agreeing is checked.
      if (docking.fault) {
        Outcome agree;
        agree.kind = Outcome::Kind::Agree;
        return agree;
      }
      return answered(entry, contact, Answer::Combine, false);
    case Answer::Nobody:
      // The cut docking's own writes may make the entry look changed, so either column may stand.
      if (docking.fault) return eitherOf(answered(entry, contact, Answer::Copy, false), answered(entry, contact, Answer::Copy, true));
      // The handheld's column is used only where the entry is unchanged, matching the table of
      // unattended answers.
      return answered(entry, contact, Answer::Copy, !entryChanged);
    default: return answered(entry, contact, docking.answer, false);
  }
}

std::string CheckDocking(const Sides& before, const Sides& after, const Docking& docking,
                         const std::set<int64_t>& changedEntries) {
  // Contacts outside the mapped categories are left out of both maps, so a pair whose contact left
  // them is not checked here.
  std::map<int64_t, const Record*> entriesBefore;
  std::map<uint32_t, const Record*> contactsBefore, contactsAfter;
  for (const Record& e : before.entries) entriesBefore[e.id] = &e;
  for (const Record& c : before.contacts) {
    if (c.inMappedCategory) contactsBefore[c.oid] = &c;
  }
  for (const Record& c : after.contacts) {
    if (c.inMappedCategory) contactsAfter[c.oid] = &c;
  }
  auto contactOf = [](const std::map<uint32_t, const Record*>& contacts, const Record& entry) -> const Record* {
    if (!entry.Linked()) return nullptr;
    // The link is read as the contact's oid in decimal; a link to no mapped contact gives nullptr.
    const auto found = contacts.find(static_cast<uint32_t>(std::strtoul(entry.link.c_str(), nullptr, 10)));
    return found == contacts.end() ? nullptr : found->second;
  };
  auto changed = [&](const Record& entry) {
    // In a one-shot docking, or where the link proves nothing, the entry counts as changed;
    // otherwise only the entries in changedEntries do.
    return docking.oneShot || !docking.Proves(entry) || changedEntries.count(entry.id) != 0;
  };
  // Two records meet without a link after an unlink or a resync, or where
  // the entry had none that proves anything.
  auto guessed = [&](const Record& entry) { return docking.oneShot || !docking.Proves(entry); };
  // A fault may have cut the unlink or the resync short before it unlinked
  // a pair: its two records then stayed linked.
  auto maybeLinked = [&](const Record& entry) { return docking.oneShot && docking.fault && docking.Proves(entry); };
  // A pair its link proves; in a store put back from a copy the contact's
  // values are older and the entry's go to it.
  auto linked = [&](const Record& entry, const Record& contact) {
    // After a restore the entry's values go to the contact whatever the setting, because the
    // contact's differing values are older, not changes.
    return docking.wentBack ? both(entry.mapped) : Decide(entry.mapped, contact.mapped, changed(entry), docking, false);
  };
  auto decide = [&](const Record& entry, const Record& contact) {
    if (!guessed(entry)) return linked(entry, contact);
    const Outcome outcome = Decide(entry.mapped, contact.mapped, changed(entry), docking, true);
    if (!maybeLinked(entry)) return outcome;
    return eitherOf(outcome, linked(entry, contact));
  };

  std::ostringstream problems;
  for (const Record& e : after.entries) {
    // Entries without a link, or linking no mapped contact, are not checked here;
    // PairsLeftUnlinked covers the ignore-all ones.
    const Record* c = contactOf(contactsAfter, e);
    if (c == nullptr) continue;
    const auto entryBefore = entriesBefore.find(e.id);
    const auto contactBefore = contactsBefore.find(c->oid);
    const bool hadEntry = entryBefore != entriesBefore.end();
    const bool hadContact = contactBefore != contactsBefore.end();
    const std::string pair = "entry " + std::to_string(e.id) + " and contact " + std::to_string(c->oid);
    Outcome outcome;
    if (hadEntry && hadContact) {
      // A join by guess that GuessJoins rejects is a wrong join unless a fault may have left the
      // old link in place.
      if (guessed(*entryBefore->second) && !maybeLinked(*entryBefore->second) &&
          !GuessJoins(entryBefore->second->mapped, contactBefore->second->mapped)) {
        problems << pair << " were joined without a link, and the desktop cannot tell that they are one person\n";
        continue;
      }
      outcome = decide(*entryBefore->second, *contactBefore->second);
    } else if (hadEntry || hadContact) {
      // A record the docking made holds the values of the one it was made
      // from.
      outcome = both(hadEntry ? entryBefore->second->mapped : contactBefore->second->mapped);
    } else {
      // A pair must come from at least one record that was there before the docking.
      problems << pair << " are a pair, and neither was there before the docking\n";
      continue;
    }
    if (outcome.kind == Outcome::Kind::Broken) {
      problems << pair << " differed, and " << describe(docking)
               << " keeps both apart and adds each to the other side; they are still a pair\n";
      continue;
    }
    for (size_t i = 1; i <= e.mapped.size(); ++i) {
      // Under Agree every field only has to match between the two records, whatever the value.
      if (outcome.kind == Outcome::Kind::Agree) {
        if (!SameValue(i, e.mapped[i - 1], c->mapped[i - 1])) {
          problems << pair << " differ in field " << i << ": \"" << Printable(e.mapped[i - 1]) << "\" / \""
                   << Printable(c->mapped[i - 1]) << "\"\n";
        }
        continue;
      }
      const std::vector<std::string>& entryAllowed = outcome.entryValues[i - 1];
      const std::vector<std::string>& contactAllowed = outcome.contactValues[i - 1];
      if (holds(i, e.mapped[i - 1], entryAllowed) && holds(i, c->mapped[i - 1], contactAllowed)) continue;
      problems << pair << ", field " << i << ": the entry holds \"" << Printable(e.mapped[i - 1])
               << "\", the contact \"" << Printable(c->mapped[i - 1]) << "\"; " << describe(docking)
               << " gives the entry " << shown(entryAllowed) << " and the contact " << shown(contactAllowed);
      // The values before the docking are printed only where both records existed, because only
      // then did Decide read them.
      if (hadEntry && hadContact) {
        problems << " (before: entry \"" << Printable(entryBefore->second->mapped[i - 1])
                 << "\", contact \"" << Printable(contactBefore->second->mapped[i - 1])
                 << "\"" << (changed(*entryBefore->second) ? ", the entry changed" : "") << ")";
      }
      problems << "\n";
    }
  }

  // A pair stays a pair unless its rule broke it. Records paired anew after
  // an unlink or a resync may find other partners of the same names.
  if (!docking.oneShot) {
    std::map<int64_t, const Record*> entriesAfter;
    for (const Record& e : after.entries) entriesAfter[e.id] = &e;
    for (const Record& e : before.entries) {
      const Record* c = contactOf(contactsBefore, e);
      const auto entryAfter = entriesAfter.find(e.id);
      // Only a pair that was proven, is still on both sides, and had a mapped contact before is
      // held to its link.
      if (c == nullptr || !docking.Proves(e) || entryAfter == entriesAfter.end() || contactsAfter.count(c->oid) == 0) {
        continue;
      }
      // A pair the rule breaks, or holds only to agreement, may have lost its link.
      if (decide(e, *c).kind != Outcome::Kind::Values) continue;
      if (entryAfter->second->link != e.link) {
        problems << "entry " << e.id << " and contact " << c->oid << " were a pair, and the entry now links \""
                 << entryAfter->second->link << "\"\n";
      }
    }
  }
  return problems.str();
}

LeftUnlinked PairsLeftUnlinked(const Sides& before, const Sides& after, const Docking& docking, std::string& problems) {
  LeftUnlinked left;
  // Only ignore all leaves a differing pair without a link; under every other setting the result
  // is empty.
  if (docking.setting != Setting::IgnoreAll) return left;
  std::set<std::string> linked;
  for (const Record& e : after.entries) {
    if (e.Linked()) linked.insert(e.link);
  }
  auto valuesBefore = [](const std::vector<Record>& side, auto same) -> const Record* {
    const auto found = std::find_if(side.begin(), side.end(), same);
    return found == side.end() ? nullptr : &*found;
  };
  for (const Record& e : after.entries) {
    if (e.Linked()) continue;
    for (const Record& c : after.contacts) {
      // A contact already linked by some entry, or already taken by an earlier entry, is skipped,
      // so each contact is left unlinked at most once.
      if (!c.inMappedCategory || linked.count(std::to_string(c.oid)) != 0 || left.contacts.count(c.oid) != 0) continue;
      // Only pairs that join by guess and still differ count; agreeing ones would have been
      // linked.
      if (!GuessJoins(e.mapped, c.mapped) || sameRecord(e.mapped, c.mapped)) continue;
      left.entries.insert(e.id);
      left.contacts.insert(c.oid);
      const Record* entryBefore = valuesBefore(before.entries, [&](const Record& r) { return r.id == e.id; });
      const Record* contactBefore = valuesBefore(before.contacts, [&](const Record& r) { return r.oid == c.oid; });
      // Such a pair must be what it was: a record missing before the docking, or changed during
      // it, is a problem.
      if (entryBefore == nullptr || contactBefore == nullptr || !sameRecord(entryBefore->mapped, e.mapped) ||
          !sameRecord(contactBefore->mapped, c.mapped)) {
        problems += "entry " + std::to_string(e.id) + " and contact " + std::to_string(c.oid) +
                    ", left without a link by ignore all, changed or were made by the docking\n";
      }
      // Each entry takes the first contact that fits and stops looking.
      break;
    }
  }
  return left;
}

std::set<int64_t> EntriesInStep(const Sides& after) {
  std::map<uint32_t, const Record*> contacts;
  for (const Record& c : after.contacts) {
    if (c.inMappedCategory) contacts[c.oid] = &c;
  }
  std::set<int64_t> inStep;
  for (const Record& e : after.entries) {
    if (!e.Linked()) continue;
    const auto found = contacts.find(static_cast<uint32_t>(std::strtoul(e.link.c_str(), nullptr, 10)));
    // Only linked entries whose contact is mapped and agrees in every field are in step.
    if (found != contacts.end() && sameRecord(e.mapped, found->second->mapped)) inStep.insert(e.id);
  }
  return inStep;
}

}  // namespace contacts_model
