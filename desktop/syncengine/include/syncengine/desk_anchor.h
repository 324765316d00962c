#pragma once
// Whether the desktop's own side went back since the last docking: the post
// office (pdaclient's mailbox and address book) put back from a copy, or the
// desktop's own record of the last docking (its user folder) put back with
// it or alone. Neither can tell by itself; a copy of the post office looks
// like the person's own work at the desk (a mail deleted and purged, a read
// mark taken back). So every docking that moved anything hands a desk
// anchor, a number counted up from docking to docking with a random nonce,
// and three places keep it:
//
//   - pdaclient's mailbox: a hidden note of the system's own class
//     (GW.MESSAGE.NOTE.ZELVO.DESK, one for each handheld) whose text is the
//     anchor; it goes back with the post office;
//   - the desktop's record of the last docking (ZVDesk.lst in the
//     handheld's user folder); it goes back with the desktop's folder;
//   - the handheld's copy of that record (ZVDesk.lst beside its mailbox
//     database); it goes back only with the handheld.
//
// and the desktop's record of the handheld's contacts store (ZVContacts.lst)
// names the anchor of the docking that last wrote it. The anchor moves on at
// the end of a docking that went through: first in pdaclient, then in the
// desktop's record, then on the handheld. So pdaclient never holds an older
// anchor than the handheld's unless it went back (a docking cut off between
// the writes leaves pdaclient the newer one), and the desktop's record never
// an older one than the handheld's unless it went back.
//
// The record holds besides the id of pdaclient's note and the deletions
// made on the handheld that the dockings carried (each item's id and its
// created time, by the docking that carried it): a copy of pdaclient put
// back holds such an item live again, and only the record knows it was the
// handheld's deletion. Lines, a tab between fields, each naming the handheld
// (its device id) first; other handhelds' lines are kept as they are:
//
//   <device id>  anchor   <docking> <nonce>
//   <device id>  note     <item id>
//   <device id>  deleted  <docking> <created> <item id>
//
// <nonce> is 16 hexadecimal digits, <created> the item's created time as a
// record's mark of its item is folded (8 hexadecimal digits). Plain code: no
// Qt, no files.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct DeskAnchor {
  uint32_t m_dwDocking = 0;  // 0: none
  uint64_t m_qwNonce = 0;
  bool Known() const { return m_dwDocking != 0; }
  bool operator==(const DeskAnchor&) const = default;
};

// How one anchor stands to another.
enum class AnchorOrder : uint8_t {
  Same,
  Older,   // of an earlier docking: a lower number, or none while the other is known
  Newer,
  Apart,   // the same number with another nonce: two histories, neither the other's
};
AnchorOrder OrderOf(const DeskAnchor& anchor, const DeskAnchor& other);

// The anchor as pdaclient's note and the record's line hold it: "<docking>
// <nonce>" ("" for none), and back; none for a text that is no anchor.
std::string DeskAnchorText(const DeskAnchor& anchor);
std::optional<DeskAnchor> ParseDeskAnchor(const std::string& text);

struct DeskRecord {
  std::string m_strDeviceId;
  DeskAnchor m_anchor;
  std::string m_strNoteId;  // pdaclient's note of the anchor ("" for none known)
  struct Deletion {
    uint32_t m_dwDocking = 0;
    uint32_t m_dwCreated = 0;  // the item's created time, folded as a record's mark
    std::string m_strItemId;
    bool operator==(const Deletion&) const = default;
  };
  std::vector<Deletion> m_deletions;  // oldest first

  // The deletions of so many dockings back are kept: a copy older than
  // that is put back without them.
  static constexpr uint32_t kKeptDockings = 32;
  // A deletion the docking numbered `docking` carried; the deletions of
  // dockings older than kKeptDockings before it go.
  void NoteDeletion(uint32_t docking, uint32_t created, const std::string& itemId);
  // The deletions carried by dockings after `docking`: what a copy of
  // pdaclient that holds that docking's anchor does not know of.
  std::vector<Deletion> DeletionsAfter(uint32_t docking) const;
};

// The record of `deviceId` in a file's text (empty when it has none).
DeskRecord ParseDeskRecord(const std::string& text, const std::string& deviceId);
// The file's text with the record's lines in place of its handheld's, the
// other handhelds' lines kept.
std::string DeskRecordText(const DeskRecord& record, const std::string& text);

// What the places hold when a docking begins.
struct DeskFacts {
  // pdaclient's note: none when it has none for this handheld; not read
  // when pdaclient could not be asked (nothing is concluded of it then).
  bool m_bPostOfficeRead = false;
  DeskAnchor m_postOffice;
  DeskAnchor m_desk;      // the desktop's record (ZVDesk.lst)
  DeskAnchor m_handheld;  // the handheld's copy
  DeskAnchor m_contacts;  // the anchor ZVContacts.lst names (none: an earlier build's, or none yet)
};

// What went back, decided once at the start of a docking from the facts:
//
//   the last docking   = the newer of the desktop's record and the handheld's copy
//   pdaclient's anchor  against the last docking        pdaclient
//   -                   none known                      as it was (the first docking that keeps anchors)
//   the same, or newer  -                               as it was (newer: a docking cut off after
//                                                       pdaclient took its anchor)
//   older, none, or     known                           went back: older than at the last docking
//   apart
//   desktop's record    against the handheld's copy     the desktop's record
//   older, none, apart  known                           went back: the handheld's copy stands for it
//   ZVContacts.lst      against the last docking        the contacts record
//   older, apart        known                           went back: its anchors and links are no
//                                                       proof of the handheld's store
//
// Where pdaclient could not be asked nothing is concluded of it. The next
// anchor's number is one past every number any place holds.
struct DeskVerdict {
  bool m_bPostOfficeBack = false;
  bool m_bRecordBack = false;          // ZVDesk.lst
  bool m_bContactsRecordBack = false;  // ZVContacts.lst
  DeskAnchor m_last;        // the last docking, as the newer witness holds it
  DeskAnchor m_postOffice;  // what pdaclient holds
  uint32_t m_dwNext = 1;    // the number this docking's anchor takes
  // The lines the run says it with, once each (none when nothing went back).
  std::string m_strPostOfficeLine;
  std::string m_strRecordLine;
  std::string m_strContactsLine;
  bool AnythingBack() const { return m_bPostOfficeBack || m_bRecordBack || m_bContactsRecordBack; }
};
DeskVerdict JudgeDesk(const DeskFacts& facts);
