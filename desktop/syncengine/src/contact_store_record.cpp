/*
 * Keeps, per handheld, the desktop's record of that handheld's contacts store: its generation, a
 * bounded list of anchors, went-back counter, books, links, mailbox, removal advice, declined
 * contacts and desk anchor. The record is parsed from and written back to tab-separated lines
 * keyed by device id, and lines of other handhelds are carried through untouched. JudgeStore
 * compares the record against the store's current generation and anchor facts to class the store
 * as first seen, the same, remade or put back from a copy.
 */
#include "syncengine/contact_store_record.h"

#include <algorithm>

#include "syncengine/record_lines.h"

namespace {

std::string Hex(uint64_t value) { return HexDigits(value, 16); }

bool ParseHex(const std::string& text, uint64_t& value) { return ParseHexDigits(text, 16, value); }

}  // namespace

// New anchors go on the back unheld with counter 0, and the front is dropped past kKeptAnchors, so
// the list runs oldest to newest; JudgeStore depends on that order.
void ContactStoreRecord::AddAnchor(uint64_t anchor) {
  m_anchors.push_back({anchor, 0, false});
  if (m_anchors.size() > kKeptAnchors) m_anchors.erase(m_anchors.begin());
}

// Only the first matching anchor is marked held, and its counter only ever rises. False means the
// anchor is not among those kept, for example one already dropped from the front.
bool ContactStoreRecord::TookAnchor(uint64_t anchor, uint32_t counter) {
  for (Anchor& one : m_anchors) {
    if (one.m_qwAnchor != anchor) continue;
    one.m_bHeld = true;
    one.m_dwCounter = std::max(one.m_dwCounter, counter);
    return true;
  }
  return false;
}

// Unlike TookAnchor, this raises every matching entry and never marks it held.
void ContactStoreRecord::RaiseCounter(uint64_t anchor, uint32_t counter) {
  for (Anchor& one : m_anchors) {
    if (one.m_qwAnchor == anchor) one.m_dwCounter = std::max(one.m_dwCounter, counter);
  }
}

// Anchors proved held belong to the old store and go; unheld ones stay. Mailbox and desk anchor
// are kept across generations.
void ContactStoreRecord::ForgetStore(uint64_t generation) {
  m_qwGeneration = generation;
  std::erase_if(m_anchors, [](const Anchor& anchor) { return anchor.m_bHeld; });
  m_wentBack.reset();
  m_books.clear();
  m_linked.clear();
  m_removalAdvised.reset();
  m_declined.clear();
}

// Lines whose kind, field count or numbers do not fit are skipped. Single values take the last
// valid line, anchors and books keep file order, and a later linked line for the same contact
// overwrites the earlier.
ContactStoreRecord ParseContactStoreRecord(const std::string& text, const std::string& deviceId) {
  ContactStoreRecord record;
  record.m_strDeviceId = deviceId;
  ForEachRecordLineOf(text, deviceId, [&](const std::vector<std::string>& f) {
    const std::string& kind = f[1];
    uint64_t wide = 0;
    uint32_t number = 0;
    if (kind == "store" && f.size() == 3 && ParseHex(f[2], wide)) {
      record.m_qwGeneration = wide;
    } else if (kind == "anchor" && f.size() == 5 && ParseHex(f[2], wide) && ParseDecimal(f[3], number) &&
               (f[4] == "0" || f[4] == "1")) {
      record.m_anchors.push_back({wide, number, f[4] == "1"});
    } else if (kind == "went-back" && f.size() == 3 && ParseDecimal(f[2], number)) {
      record.m_wentBack = number;
    } else if (kind == "book" && f.size() == 3) {
      record.m_books.push_back(f[2]);
    } else if (kind == "linked" && f.size() == 4 && ParseDecimal(f[2], number) && ParseHex(f[3], wide)) {
      record.m_linked[number] = wide;
    } else if (kind == "mailbox" && f.size() == 3 && ParseHex(f[2], wide)) {
      record.m_qwMailbox = wide;
    } else if (kind == "advised-removal" && f.size() == 3 && ParseHex(f[2], wide)) {
      record.m_removalAdvised = wide;
    } else if (kind == "declined" && f.size() == 3 && ParseDecimal(f[2], number)) {
      record.m_declined.insert(number);
    } else if (kind == "desk" && f.size() == 4) {
      // The desk anchor is stored as two fields and rejoined with a space for ParseDeskAnchor, so
      // "43" and a nonce become "43 <nonce>"; an invalid one leaves m_desk as it was.
      if (const std::optional<DeskAnchor> desk = ParseDeskAnchor(f[2] + " " + f[3])) record.m_desk = *desk;
    }
  });
  return record;
}

std::string ContactStoreRecordText(const ContactStoreRecord& record, const std::string& text) {
  // Other handhelds' lines come first, then this one's in a fixed order. Zero generation or
  // mailbox and empty optionals are not written, so parsing the text back yields the same
  // defaults.
  std::string out = OtherHandheldsLines(text, record.m_strDeviceId);
  const std::string& id = record.m_strDeviceId;
  if (record.m_qwGeneration != 0) out += id + "\tstore\t" + Hex(record.m_qwGeneration) + "\n";
  for (const ContactStoreRecord::Anchor& anchor : record.m_anchors) {
    out += id + "\tanchor\t" + Hex(anchor.m_qwAnchor) + "\t" + std::to_string(anchor.m_dwCounter) + "\t" +
           (anchor.m_bHeld ? "1" : "0") + "\n";
  }
  if (record.m_wentBack) out += id + "\twent-back\t" + std::to_string(*record.m_wentBack) + "\n";
  for (const std::string& book : record.m_books) out += id + "\tbook\t" + book + "\n";
  for (const auto& [contact, digest] : record.m_linked) {
    out += id + "\tlinked\t" + std::to_string(contact) + "\t" + Hex(digest) + "\n";
  }
  if (record.m_qwMailbox != 0) out += id + "\tmailbox\t" + Hex(record.m_qwMailbox) + "\n";
  if (record.m_removalAdvised) out += id + "\tadvised-removal\t" + Hex(*record.m_removalAdvised) + "\n";
  for (const uint32_t contact : record.m_declined) out += id + "\tdeclined\t" + std::to_string(contact) + "\n";
  if (record.m_desk.Known()) {
    out += id + "\tdesk\t" + std::to_string(record.m_desk.m_dwDocking) + "\t" + Hex(record.m_desk.m_qwNonce) + "\n";
  }
  return out;
}

// Reset needs both mailbox values nonzero and different: before 0 and now 5 falls through to the
// advice check, then to Lost.
StoreRemade WhyStoreRemade(uint64_t mailboxBefore, uint64_t mailboxNow, bool removalAdvised) {
  if (mailboxBefore != 0 && mailboxNow != 0 && mailboxBefore != mailboxNow) return StoreRemade::Reset;
  if (removalAdvised) return StoreRemade::AsAdvised;
  return StoreRemade::Lost;
}

// Checks run in order: no generation now gives Same, none recorded gives First, and a different
// one gives Remade. Anchors are consulted only when the generations match.
StoreVerdict JudgeStore(const ContactStoreRecord& record, uint64_t generation, const std::optional<StoreFacts>& facts) {
  if (generation == 0) return {StoreHistory::Same, 0, "the handheld's contacts library names no store"};
  if (record.m_qwGeneration == 0) return {StoreHistory::First, 0, "the first docking of this store"};
  if (record.m_qwGeneration != generation) {
    return {StoreHistory::Remade, 0, "the store the last docking left is gone: this one was made anew since"};
  }
  StoreVerdict verdict{StoreHistory::Same, 0, "the store the last docking left"};
  if (facts) {
    const auto& anchors = record.m_anchors;
    // last is the newest held anchor, found from the back; held is the kept anchor equal to the
    // one the store holds now.
    const auto last = std::find_if(anchors.rbegin(), anchors.rend(),
                                   [](const ContactStoreRecord::Anchor& a) { return a.m_bHeld; });
    const auto held = std::find_if(anchors.begin(), anchors.end(), [&](const ContactStoreRecord::Anchor& a) {
      return a.m_qwAnchor == facts->m_qwAnchorBefore;
    });
    // With no anchor ever held there is nothing to compare against, and the verdict stays Same.
    if (last != anchors.rend()) {
      // Turns the reverse iterator into an index: for [A,B,C] with B the newest held, rend-last is
      // 2, giving 1.
      const size_t lastHeld = static_cast<size_t>(anchors.rend() - last) - 1;
      if (held == anchors.end()) {
        verdict = {StoreHistory::WentBack, 0,
                   "it holds none of the anchors this desktop left in it since: it was put back from a copy older "
                   "than every docking the desktop remembers"};
      } else if (static_cast<size_t>(held - anchors.begin()) < lastHeld) {
        verdict = {StoreHistory::WentBack, held->m_dwCounter,
                   "it holds the anchor of an earlier docking: it was put back from a copy made after that docking, "
                   "which knew its contacts up to ID " + std::to_string(held->m_dwCounter)};
      }
    }
  }
  // A docking that found the store gone back and did not end still holds
  // the older links for none.
  if (record.m_wentBack && (verdict.m_history != StoreHistory::WentBack || *record.m_wentBack < verdict.m_dwCounter)) {
    verdict = {StoreHistory::WentBack, *record.m_wentBack,
               "a docking that did not end found it put back from a copy that knew its contacts up to ID " +
                   std::to_string(*record.m_wentBack)};
  }
  return verdict;
}

// Each unit is fed low byte then high byte. The end unit after every key makes ["ab","c"] and
// ["a","bc"] differ. Key order matters, and an empty list returns the starting value.
uint64_t ValuesDigest(const std::vector<std::u16string>& keys) {
  // FNV-1a over the texts, each ended by a unit no text holds.
  uint64_t digest = 0xCBF29CE484222325ull;
  const auto add = [&](char16_t unit) {
    for (const uint8_t byte : {static_cast<uint8_t>(unit & 0xFF), static_cast<uint8_t>(unit >> 8)}) {
      digest ^= byte;
      digest *= 0x100000001B3ull;
    }
  };
  for (const std::u16string& key : keys) {
    for (const char16_t unit : key) add(unit);
    add(0xFFFF);
  }
  return digest;
}
