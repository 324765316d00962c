/*
 * Defines the desk anchor, a docking number paired with a nonce, along with its text form and its
 * ordering. It also keeps the desktop's record of one handheld (anchor, note id and noted
 * deletions) as tab-separated lines that leave other handhelds' lines intact. JudgeDesk weighs
 * four witnesses of the last docking (the desktop's record, the handheld's copy, the post office
 * note and the contacts record), flags each one that went back, and picks the next docking number.
 */
#include "syncengine/desk_anchor.h"

#include <algorithm>
#include <cctype>

#include "syncengine/record_lines.h"

namespace {

// "docking 43", or "no docking" for none.
std::string DockingWords(const DeskAnchor& anchor) {
  return anchor.Known() ? "docking " + std::to_string(anchor.m_dwDocking) : std::string("no docking");
}

}  // namespace

// Equal anchors are Same, otherwise the docking number decides; the same number with unequal
// anchors is Apart, meaning two dockings each wrote that number.
AnchorOrder OrderOf(const DeskAnchor& anchor, const DeskAnchor& other) {
  if (anchor == other) return AnchorOrder::Same;
  if (anchor.m_dwDocking < other.m_dwDocking) return AnchorOrder::Older;
  if (anchor.m_dwDocking > other.m_dwDocking) return AnchorOrder::Newer;
  return AnchorOrder::Apart;
}

std::string DeskAnchorText(const DeskAnchor& anchor) {
  // An unknown anchor gives empty text, which ParseDeskAnchor rejects for lacking a space.
  if (!anchor.Known()) return std::string();
  return std::to_string(anchor.m_dwDocking) + " " + HexDigits(anchor.m_qwNonce, 16);
}

// Trailing whitespace such as a line end is trimmed, and the text splits at the first space. The
// docking must be a nonzero decimal and the rest must parse as 16 hex digits.
std::optional<DeskAnchor> ParseDeskAnchor(const std::string& text) {
  std::string trimmed = text;
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back())) != 0) trimmed.pop_back();
  const size_t space = trimmed.find(' ');
  if (space == std::string::npos) return std::nullopt;
  DeskAnchor anchor;
  if (!ParseDecimal(trimmed.substr(0, space), anchor.m_dwDocking) || anchor.m_dwDocking == 0 ||
      !ParseHexDigits(trimmed.substr(space + 1), 16, anchor.m_qwNonce)) {
    return std::nullopt;
  }
  return anchor;
}

// An identical deletion is not added twice. Entries more than kKeptDockings older are then
// dropped: with docking K+5, those below 5 go and 5 stays. At or below K nothing could qualify, so
// the pass is skipped.
void DeskRecord::NoteDeletion(uint32_t docking, uint32_t created, const std::string& itemId) {
  const Deletion deletion{docking, created, itemId};
  if (std::find(m_deletions.begin(), m_deletions.end(), deletion) == m_deletions.end()) m_deletions.push_back(deletion);
  if (docking > kKeptDockings) {
    std::erase_if(m_deletions, [&](const Deletion& d) { return d.m_dwDocking + kKeptDockings < docking; });
  }
}

std::vector<DeskRecord::Deletion> DeskRecord::DeletionsAfter(uint32_t docking) const {
  std::vector<Deletion> after;
  for (const Deletion& d : m_deletions) {
    // Strictly after: deletions noted in the given docking itself are left out.
    if (d.m_dwDocking > docking) after.push_back(d);
  }
  return after;
}

DeskRecord ParseDeskRecord(const std::string& text, const std::string& deviceId) {
  DeskRecord record;
  record.m_strDeviceId = deviceId;
  ForEachRecordLineOf(text, deviceId, [&](const std::vector<std::string>& f) {
    const std::string& kind = f[1];
    uint64_t wide = 0;
    uint32_t number = 0;
    // Docking 0 is refused, so an anchor line can never carry the unknown value; the last valid
    // line wins.
    if (kind == "anchor" && f.size() == 4 && ParseDecimal(f[2], number) && number != 0 && ParseHexDigits(f[3], 16, wide)) {
      record.m_anchor = {number, wide};
    } else if (kind == "note" && f.size() == 3 && !f[2].empty()) {
      record.m_strNoteId = f[2];
    } else if (kind == "deleted" && f.size() == 5 && ParseDecimal(f[2], number) && ParseHexDigits(f[3], 8, wide) &&
               !f[4].empty()) {
      // The created value is read as 8 hex digits into a 64-bit value, then narrowed.
      record.m_deletions.push_back({number, static_cast<uint32_t>(wide), f[4]});
    }
  });
  return record;
}

std::string DeskRecordText(const DeskRecord& record, const std::string& text) {
  // Other handhelds' lines come first. An unknown anchor and an empty note id are left out, and
  // deletions keep their stored order.
  std::string out = OtherHandheldsLines(text, record.m_strDeviceId);
  const std::string& id = record.m_strDeviceId;
  if (record.m_anchor.Known()) {
    out += id + "\tanchor\t" + std::to_string(record.m_anchor.m_dwDocking) + "\t" +
           HexDigits(record.m_anchor.m_qwNonce, 16) + "\n";
  }
  if (!record.m_strNoteId.empty()) out += id + "\tnote\t" + record.m_strNoteId + "\n";
  for (const DeskRecord::Deletion& d : record.m_deletions) {
    out += id + "\tdeleted\t" + std::to_string(d.m_dwDocking) + "\t" + HexDigits(d.m_dwCreated, 8) + "\t" +
           d.m_strItemId + "\n";
  }
  return out;
}

DeskVerdict JudgeDesk(const DeskFacts& facts) {
  DeskVerdict verdict;
  // The last docking: the newer of the two witnesses. Two of one number
  // with other nonces: the desktop's record went back and another docking
  // wrote it since; the handheld's copy is the last docking's.
  const AnchorOrder record = OrderOf(facts.m_desk, facts.m_handheld);
  // The handheld copy is taken unless the desktop's is strictly newer, so Same, Older and Apart
  // all pick the handheld.
  verdict.m_last = record == AnchorOrder::Newer ? facts.m_desk : facts.m_handheld;
  // With no known handheld copy, the desktop's anchor stands, even if it too is unknown.
  if (!verdict.m_last.Known()) verdict.m_last = facts.m_desk;
  verdict.m_postOffice = facts.m_postOffice;
  // Flagged only when the handheld holds a known anchor that the desktop's record trails or
  // conflicts with.
  if (facts.m_handheld.Known() && (record == AnchorOrder::Older || record == AnchorOrder::Apart)) {
    verdict.m_bRecordBack = true;
    verdict.m_strRecordLine =
        "The desktop's record of the last docking (ZVDesk.lst) is older than the handheld's copy of it: it holds " +
        DockingWords(facts.m_desk) + ", the handheld " + DockingWords(facts.m_handheld) +
        " (the desktop's folder was put back from a copy). The handheld's copy is taken";
  }
  // Judged only when the note could be read and a last docking is known; a missing anchor in a
  // read note is still compared.
  if (verdict.m_last.Known() && facts.m_bPostOfficeRead) {
    const AnchorOrder po = OrderOf(facts.m_postOffice, verdict.m_last);
    if (po == AnchorOrder::Older || po == AnchorOrder::Apart) {
      verdict.m_bPostOfficeBack = true;
      verdict.m_strPostOfficeLine =
          "pdaclient's mailbox is older than at the last docking: it holds " +
          (facts.m_postOffice.Known() ? "the desktop's anchor of " + DockingWords(facts.m_postOffice)
                                      : std::string("no anchor of this desktop's")) +
          ", the last docking was " + DockingWords(verdict.m_last) +
          " (pdaclient's files were put back from a copy). What the handheld holds is the newer: what pdaclient "
          "lacks of it goes back to pdaclient, the handheld's changes since are carried again, and nothing is "
          "deleted for what pdaclient lacks";
    }
  }
  // An unknown contacts anchor is no evidence either way, so it is not judged.
  if (verdict.m_last.Known() && facts.m_contacts.Known()) {
    const AnchorOrder contacts = OrderOf(facts.m_contacts, verdict.m_last);
    if (contacts == AnchorOrder::Older || contacts == AnchorOrder::Apart) {
      verdict.m_bContactsRecordBack = true;
      verdict.m_strContactsLine =
          "The desktop's record of the handheld's contacts store (ZVContacts.lst) is older than the last docking: it "
          "names " + DockingWords(facts.m_contacts) + ", the last docking was " + DockingWords(verdict.m_last) +
          " (it was put back from a copy). Its anchors and links are no proof of what the store did since: the store "
          "is taken as the one the last docking left, and nothing is deleted for what the address book lacks";
    }
  }
  // The next number sits above every witness, so a number reused after a put-back is not issued
  // again: desk 41, handheld 43 and post office 42 give 44.
  uint32_t highest = 0;
  for (const DeskAnchor* anchor : {&facts.m_postOffice, &facts.m_desk, &facts.m_handheld, &facts.m_contacts}) {
    highest = std::max(highest, anchor->m_dwDocking);
  }
  verdict.m_dwNext = highest + 1;
  return verdict;
}
