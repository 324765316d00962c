#include "syncengine/desk_anchor.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "platform/text.h"

namespace {

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (;;) {
    const size_t tab = line.find('\t', from);
    fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
    if (tab == std::string::npos) return fields;
    from = tab + 1;
  }
}

bool ParseHex(const std::string& text, size_t digits, uint64_t& value) {
  if (text.size() != digits ||
      !std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
    return false;
  }
  value = std::strtoull(text.c_str(), nullptr, 16);
  return true;
}

bool ParseNumber(const std::string& text, uint32_t& value) {
  if (text.empty() || text.size() > 10 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const unsigned long long number = std::strtoull(text.c_str(), nullptr, 10);
  if (number > 0xFFFFFFFFull) return false;
  value = static_cast<uint32_t>(number);
  return true;
}

std::string Hex(uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*" PRIX64, digits, value);
  return text;
}

// Each line of a text, without its line break.
template <typename Visit>
void ForEachLine(const std::string& text, Visit visit) {
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) visit(line);
    from = end + 1;
  }
}

// "docking 43", or "no docking" for none.
std::string DockingWords(const DeskAnchor& anchor) {
  return anchor.Known() ? "docking " + std::to_string(anchor.m_dwDocking) : std::string("no docking");
}

}  // namespace

AnchorOrder OrderOf(const DeskAnchor& anchor, const DeskAnchor& other) {
  if (anchor == other) return AnchorOrder::Same;
  if (anchor.m_dwDocking < other.m_dwDocking) return AnchorOrder::Older;
  if (anchor.m_dwDocking > other.m_dwDocking) return AnchorOrder::Newer;
  return AnchorOrder::Apart;
}

std::string DeskAnchorText(const DeskAnchor& anchor) {
  if (!anchor.Known()) return std::string();
  return std::to_string(anchor.m_dwDocking) + " " + Hex(anchor.m_qwNonce, 16);
}

std::optional<DeskAnchor> ParseDeskAnchor(const std::string& text) {
  std::string trimmed = text;
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back())) != 0) trimmed.pop_back();
  const size_t space = trimmed.find(' ');
  if (space == std::string::npos) return std::nullopt;
  DeskAnchor anchor;
  if (!ParseNumber(trimmed.substr(0, space), anchor.m_dwDocking) || anchor.m_dwDocking == 0 ||
      !ParseHex(trimmed.substr(space + 1), 16, anchor.m_qwNonce)) {
    return std::nullopt;
  }
  return anchor;
}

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
    if (d.m_dwDocking > docking) after.push_back(d);
  }
  return after;
}

DeskRecord ParseDeskRecord(const std::string& text, const std::string& deviceId) {
  DeskRecord record;
  record.m_strDeviceId = deviceId;
  ForEachLine(text, [&](const std::string& line) {
    const std::vector<std::string> f = Fields(line);
    if (f.size() < 3 || !platform::EqualsNoCase(f[0], deviceId)) return;
    const std::string& kind = f[1];
    uint64_t wide = 0;
    uint32_t number = 0;
    if (kind == "anchor" && f.size() == 4 && ParseNumber(f[2], number) && number != 0 && ParseHex(f[3], 16, wide)) {
      record.m_anchor = {number, wide};
    } else if (kind == "note" && f.size() == 3 && !f[2].empty()) {
      record.m_strNoteId = f[2];
    } else if (kind == "deleted" && f.size() == 5 && ParseNumber(f[2], number) && ParseHex(f[3], 8, wide) &&
               !f[4].empty()) {
      record.m_deletions.push_back({number, static_cast<uint32_t>(wide), f[4]});
    }
  });
  return record;
}

std::string DeskRecordText(const DeskRecord& record, const std::string& text) {
  std::string out;
  ForEachLine(text, [&](const std::string& line) {
    const std::vector<std::string> f = Fields(line);
    if (!f.empty() && !platform::EqualsNoCase(f[0], record.m_strDeviceId)) out += line + "\n";
  });
  const std::string& id = record.m_strDeviceId;
  if (record.m_anchor.Known()) {
    out += id + "\tanchor\t" + std::to_string(record.m_anchor.m_dwDocking) + "\t" + Hex(record.m_anchor.m_qwNonce, 16) +
           "\n";
  }
  if (!record.m_strNoteId.empty()) out += id + "\tnote\t" + record.m_strNoteId + "\n";
  for (const DeskRecord::Deletion& d : record.m_deletions) {
    out += id + "\tdeleted\t" + std::to_string(d.m_dwDocking) + "\t" + Hex(d.m_dwCreated, 8) + "\t" + d.m_strItemId +
           "\n";
  }
  return out;
}

DeskVerdict JudgeDesk(const DeskFacts& facts) {
  DeskVerdict verdict;
  // The last docking: the newer of the two witnesses. Two of one number
  // with other nonces: the desktop's record went back and another docking
  // wrote it since; the handheld's copy is the last docking's.
  const AnchorOrder record = OrderOf(facts.m_desk, facts.m_handheld);
  verdict.m_last = record == AnchorOrder::Newer ? facts.m_desk : facts.m_handheld;
  if (!verdict.m_last.Known()) verdict.m_last = facts.m_desk;
  verdict.m_postOffice = facts.m_postOffice;
  if (facts.m_handheld.Known() && (record == AnchorOrder::Older || record == AnchorOrder::Apart)) {
    verdict.m_bRecordBack = true;
    verdict.m_strRecordLine =
        "The desktop's record of the last docking (ZVDesk.lst) is older than the handheld's copy of it: it holds " +
        DockingWords(facts.m_desk) + ", the handheld " + DockingWords(facts.m_handheld) +
        " (the desktop's folder was put back from a copy). The handheld's copy is taken";
  }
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
  uint32_t highest = 0;
  for (const DeskAnchor* anchor : {&facts.m_postOffice, &facts.m_desk, &facts.m_handheld, &facts.m_contacts}) {
    highest = std::max(highest, anchor->m_dwDocking);
  }
  verdict.m_dwNext = highest + 1;
  return verdict;
}
