#pragma once
// What earlier runs left of the item of a record made on the handheld: one
// rule, apart from the post office and the journal it reads, so that every
// step of the message sync asks the same question and gets the same answer.
//
// A run cut off before its copy-back (killed, undocked, a write refused, the
// desktop gone) leaves the handheld with the record under its local id,
// while pdaclient may hold an item the run began for it, made whole, or a
// mail that went out; and the person may have moved, deleted or purged that
// item in pdaclient since. Three things tell of it: the item's key in the
// post office (while pdaclient has the item; CMessageSync::MadeKey), the
// lines of the journal of items made (while the desktop keeps it;
// CMessageSync::MadeItemsJournalPath) and the record's own mark
// (CItemRecord::LocalIdMark, which no copy of the handheld repeats).
// CMessageSync reads them once per run, with what pdaclient shows of each
// item they name (EarlierItemEvidence), and asks DecideEarlierRun for the
// record's state (EarlierRun):
//
//   what tells of an item of the record               state            what the docking does
//   nothing (or only another record's items)          Nothing          makes the item; a mail is sent
//   begun ("part", or "sending" or "sent" and not     Begun            makes that item whole; a mail is sent
//     outgoing), in pdaclient outside the trash
//   begun, in the trash or gone                       Nothing          makes the item anew (the begun one
//                                                                      went nowhere; in the trash it stays)
//   made whole ("whole", a "made" line), in pdaclient Whole            writes the record into it again
//   made whole, in the trash or gone                  Whole, deleted   the deletion in pdaclient wins: the
//                                                                      record leaves the handheld
//   went out (box type 2, whatever names it), in      WentOut          the record is the sent item
//     pdaclient outside the trash                                      (TakeSentItem), never sent again
//   went out: box type 2 in the trash, or gone and    WentOut, deleted never sent again; the deletion in
//     named "sent" (the key, or a "made" line after                    pdaclient wins: the record leaves
//     a "sending" line)                                                the handheld, and the log says so
//   made whole or went out, gone, where pdaclient     Whole, WentOut:  no deletion: the record is made again in
//     went back since the last docking (the desk      lacked           pdaclient as the handheld holds it (a mail
//     anchor's verdict, desk_anchor.h): its copy                       that went out as sent, never sent
//     may lack what the cut-off docking made                           again); the run counts it with what it
//                                                                      made again
//   a "sending" line, its item gone (or not the one   MayHaveGoneOut   never sent again; an error line names
//     the line noted): nothing shows whether the                       the mail and what to check, the run's
//     sending finished; or a mail that went out by                     status says it, and the record stays
//     a key or line naming no mark, its item gone;                     as a draft (made a draft in pdaclient,
//     or, for a mail to send, an item made whole                       or that item taken as the draft)
//     (the draft a docking cut off while it kept such
//     a mail began: a mail to send is never made whole
//     but as such a draft), also one gone from a
//     pdaclient that went back
//
// An item is the record's when the key (or the line) and the record carry
// the same mark; where either carries none (an earlier build's key or line,
// an earlier client's record), an item in pdaclient is the record's when it
// carries the record's subject, or when it was only begun (nothing of it
// went anywhere). One whose marks differ is another record's (a handheld put
// back from a copy, or a second one set up from it, gives the same local
// ids again): left alone and named in the log. Of a gone item that names
// no mark nothing says whose it is: a mail that may have gone out is then
// held back and the person told (never sent twice), an item made whole is
// let go (the record is made again rather than lost).
//
// Of several items of one record the first of this order wins: went out
// (in pdaclient, then deleted), may have gone out, made whole in pdaclient,
// begun in pdaclient, made whole and deleted; equal ones by their ids.
//
// What one side lacks is a deletion only once that side is known not to
// have gone back: in pdaclient put back from a copy an item gone "without
// passing the trash" may be one the copy never held, so a gone item made
// whole or sent is lacked, not deleted (in the trash it is a deletion all
// the same: the copy or the person put it there).
//
// A record the person deleted on the handheld since asks the same rule
// (CMessageSync::DeleteEarlierItem): the item of its state that pdaclient
// holds (for "may have gone out", the draft) is deleted as any record's
// item is; where pdaclient holds none, but an item of the record was made
// or begun (itemsOfTheRecord: deleted, gone or lacked since, perhaps by
// this very deletion carried by a docking cut off in turn), the record
// leaves the handheld.
//
// Plain code without a post office or a store (syncengine_decisions); the
// tests check it as the table above.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The box type of a groupware item that went out (outgoing): the one meaning
// of "went out" in the message sync. The sending gives it to the item in the
// same write that files it in Sent Items, wherever the person moves or
// deletes it afterwards, and whatever its key says.
constexpr int GROUPWARE_BOX_OUTGOING = 2;
inline bool ItemWentOut(int groupwareBoxType) { return groupwareBoxType == GROUPWARE_BOX_OUTGOING; }

// What the key or the journal's lines say an earlier run did with an item.
enum class EarlierNamed {
  Part,     // begun: the key "part", a journal "part" line
  Sending,  // its sending begun: a journal "sending" line and no "made" line after it
  Whole,    // made whole: the key "whole", a journal "made" line of an item not sent
  Sent,     // sent: the key "sent", a journal "made" line after a "sending" line
};

// Where the item is now.
enum class EarlierWhere {
  InPdaclient,  // in pdaclient, outside the trash
  InTrash,      // deleted in pdaclient, in the trash
  Gone,         // purged (or the id names no item the line noted)
};

// One item an earlier run made (or may have made) for a local id.
struct EarlierItemEvidence {
  std::string id;  // its groupware id
  EarlierNamed named = EarlierNamed::Part;
  bool marked = false;  // the key or the line names a record's mark
  uint32_t mark = 0;    // that mark (0: the record had none)
  EarlierWhere where = EarlierWhere::Gone;
  int boxType = 0;      // while pdaclient has it (in the trash or outside it)
  std::string subject;  // likewise
};

// A record made on the handheld, and every item named for its local id in
// its mailbox.
struct EarlierEvidence {
  uint32_t recordMark = 0;  // 0: an earlier client's record, without a mark
  std::string subject;
  // A mail the handheld wrote to send and that was never synchronized: an
  // item made whole for it in pdaclient is the draft a docking kept it as.
  bool mailToSend = false;
  // pdaclient went back since the last docking (DeskVerdict's
  // m_bPostOfficeBack): what it lacks is no deletion.
  bool deskBack = false;
  std::vector<EarlierItemEvidence> items;
};

enum class EarlierState { Nothing, Begun, Whole, WentOut, MayHaveGoneOut };

// What earlier runs left for a record.
struct EarlierRun {
  EarlierState state = EarlierState::Nothing;
  std::string itemId;  // the item of the state (none for Nothing)
  EarlierWhere where = EarlierWhere::Gone;
  // MayHaveGoneOut: an item made whole (or begun) for the record that is in
  // pdaclient (the draft a docking cut off while it kept the mail so began
  // to make): it is taken as the draft, not made again.
  std::string draftId;
  // Items named for the local id that are another record's: left alone.
  std::vector<std::string> othersItems;
  // Some item named for the local id is the record's, whatever became of
  // it (a begun one in the trash or gone too): an earlier run made or began
  // something for the record.
  bool itemsOfTheRecord = false;
  // Whole or WentOut: the item is gone from a pdaclient that went back, so
  // the record is made again as the handheld holds it (not deleted).
  bool lacked = false;
  // The item was deleted in pdaclient since (in the trash, or purged).
  bool Deleted() const { return where != EarlierWhere::InPdaclient && !lacked; }
};

// What an item is by what names it and what pdaclient shows of it (before
// whose it is): went out, may have gone out, made whole or begun.
EarlierState StateOfItem(const EarlierItemEvidence& item);

// Whose an item is.
enum class EarlierOwner { Record, Other, Unknown };
EarlierOwner OwnerOfItem(const EarlierEvidence& record, const EarlierItemEvidence& item);

// The record's state, by the table above.
EarlierRun DecideEarlierRun(const EarlierEvidence& evidence);

// Names for the log and the tests.
const char* EarlierStateName(EarlierState state);

// Which of a handheld's mailboxes the working copy is, by the records its
// mailboxes' journal lines and keys name (by a record's local id and mark,
// or a carried change's item id and time): generation -> how many of the
// handheld's records it names. The settings file's own generation stays
// unless it names none and exactly one other mailbox does: then the
// settings file was made anew or damaged after that mailbox's docking was
// cut off, and the mailbox is that one. Two others naming records prove
// neither: taking either would hand its lines the records of the other
// and, for a record without a mark, the lines of a mailbox that never
// wrote it. (What any of them noted of a record it names by the record's
// mark is that record's whichever generation is chosen.)
struct MailboxChoice {
  uint64_t generation = 0;  // the settings' own, or the one taken
  size_t candidates = 0;    // other mailboxes naming records, when the settings' names none
};
MailboxChoice MailboxOfRecords(uint64_t settingsGeneration, const std::map<uint64_t, size_t>& named);
