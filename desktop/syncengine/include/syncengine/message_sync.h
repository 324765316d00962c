#pragma once
// CMessageSync: the mail, calendar, task and note synchronization between the
// groupware mailbox and the engine's working copy of the handheld mailbox
// database. The engine's application object makes one when the library is
// loaded and hands it the run context (run_context.h: what it works with);
// the Sync driver calls its steps in this order during the mail part:
//
//   ListGroupwareFolders   at groupware connect: the chosen groupware folders
//                          (and their subfolders) and the account's shared folders
//   Prepare                the account's identity into the user store
//   GetDeviceFolders       the handheld folder tree, matched to the groupware folders
//   GetDeviceMessages      every handheld record into the device-record map
//   UpdateDeviceMessages   per handheld record: deleted, changed, new, or left
//   SettleRemovedFolders   the records of the folders pdaclient no longer has
//   GetGroupwareMessages   the groupware items of the date window to the handheld
//   RemoveOldRecords       handheld records older than the age the user set
//   FileRecordsWhereTheHandheldShowsThem
//                          no record left under a folder the handheld lacks
//
// and then hands the pending alarms to the alarm step. Every step returns 0
// (done) or 1 (failed, or a stop was seen); a failure is logged by the step.
//
// The handheld database is input from another machine. Its action codes and
// deletions reach only items of this account: an item id is looked up in the
// account itself, and an item found only in a folder another user shares
// with the account is never deleted or changed. A handheld record makes the
// desktop send mail only when the handheld client made it as a new item to
// send and it was never synchronized.
//
// Threads: the worker thread only; the loops dispatch messages and poll the
// stop flag between records.

#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mailboxdb/address_list.h"
#include "mailboxdb/folder_record.h"
#include "mailboxdb/item_record.h"
#include "platform/com.h"
#include "platform/datetime.h"
#include "platform/wintypes.h"
#include "syncengine/earlier_run.h"
#include "syncengine/pending_alarm.h"

class CSyncEngineApp;
class EngineRunContext;
class GroupwareWriteBatch;
class CGWAccount;
class CGWFolder;
class CGWMessage;
class CGWMessageList;
class CItemRecord;
class CFolderRecord;
class CUserStore;
class FolderEntry;
class SyncSession;
struct RecordMappingOptions;

// Bits every transfer clears before it copies the groupware flags.
constexpr platform::DWORD ITEM_STATUS_TRANSFER_CLEARED =
    0x1 | 0x20 | ITEM_STATUS_DELETED_ANYWHERE | ITEM_STATUS_DECLINED |
    ITEM_STATUS_MADE_ON_HANDHELD | ITEM_STATUS_FORM_SAVE;

// Whether an id is one of a record made on the handheld.
inline bool IsLocalItemId(const std::string& id) { return id.rfind(ITEM_LOCAL_ID_PREFIX, 0) == 0; }

// Handheld action codes, set by the handheld client for the engine (the
// stored format both share, mailboxdb/item_record.h, names each by what it
// does). ACTION_RESEND is what a resend leaves on its original: retract and
// delete in the groupware; the resent copy is a new item of its own.
constexpr platform::DWORD ACTION_DECLINE = ITEM_ACTION_DELETE_EVERYWHERE;
constexpr platform::DWORD ACTION_DELETE = ITEM_ACTION_DELETE_IN_MAILBOX;
constexpr platform::DWORD ACTION_KEEP = ITEM_ACTION_KEEP_ON_HANDHELD;
constexpr platform::DWORD ACTION_RESEND = ITEM_ACTION_RETRACT;
constexpr platform::DWORD ACTION_RETRACT_DELETE = ITEM_ACTION_RETRACT_EVERYWHERE;

// Texts of a record are cut to this many characters unless "SizeLimit GW"
// is 2, which takes "MessageSize GW".
constexpr size_t MESSAGE_TEXT_LIMIT = 8192;

// How long the groupware search may take before the step gives up, and the
// pause between two polls.
constexpr std::chrono::milliseconds QUERY_TIME_LIMIT{15 * 60 * 1000};
constexpr std::chrono::milliseconds QUERY_POLL_INTERVAL{500};

class CMessageSync {
 public:
  explicit CMessageSync(EngineRunContext& run);
  // Empties every container in the order device records, new records,
  // folder entries, account folders, device folders, pending alarms.
  ~CMessageSync();
  CMessageSync(const CMessageSync&) = delete;
  CMessageSync& operator=(const CMessageSync&) = delete;

  // ---- Groupware side (at connect, and the retrieval) ---------------------
  // The chosen folders of the session's folder list (or all, with the
  // all-folders flag), their subfolders with the folder-walk flag, then the
  // account's shared folders (ScanAccountFolders). 1 without a session or
  // account.
  platform::BYTE ListGroupwareFolders();
  // Every folder of the account's collection whose folder number is 2 (a
  // folder another user shares with the account), under its id.
  void ScanAccountFolders(CGWAccount& account);
  // Ends the notes' clause where the client can filter by class: keeps the
  // notes of the system's own classes out. The log leaves it out.
  static constexpr const char* OWN_CLASS_CONDITION = " AND CLASS_NAME DoesNotContain \"ZELVO\"";
  // The filter text of the options at `now`: one clause per selected kind,
  // joined with OR; empty when every kind is switched off.
  std::string BuildQuery(const platform::COleDateTime& now) const;
  // One kind's clause (kind 1, 2, 3, 4, 5 or 6) with the date bounds given as
  // filter dates ("" for none).
  std::string BuildKindClause(int kind, const std::string& from, const std::string& to) const;
  // Runs the filter over the selected folders (or the whole account) into a
  // new result list: 1 with a list, 0 when the search failed, ran out of
  // time or a stop was seen (a failure logged, and kept as the step's
  // cause).
  int RunQuery(CGWAccount& account, const std::string& filter, std::unique_ptr<CGWMessageList>& holder);
  // The groupware items of the filter onto the handheld.
  platform::BYTE GetGroupwareMessages();
  // The handheld record that holds the message's item id, or null.
  CItemRecord* FindDeviceRecordFor(CGWMessage& message);
  // Whether the groupware item of a handheld record, last modified at
  // `modified` as the search's contents table says, is unchanged for it.
  bool UnchangedInGroupware(const CItemRecord& record, double modified) const;
  // Where FindGroupwareMessage found an item.
  enum FoundIn { kNotFound = 0, kInAccount = 1, kInSharedFolder = 2 };
  // Binds the (empty) holder to the item with that id: first in the account
  // itself, then, with alsoFolders, in the account's shared folders. The
  // item found must carry exactly that id.
  FoundIn FindGroupwareMessage(CGWAccount& account, const std::string& id, CGWMessage& holder,
                               bool alsoFolders);
  // The handheld folder key of a groupware item: its first holding folder's
  // id, or the mailbox folder's id for the folders whose id begins "A." or
  // "19." (any case); empty when it has no folder.
  std::string GetFolderKey(CGWMessage& message);

  // ---- Handheld side -----------------------------------------------------
  // The account's display name and address as the mailbox owner's identity.
  platform::BYTE Prepare();
  // The handheld's folder tree, matched to pdaclient's folders. A stored tree
  // that cannot be read, or whose folder records fail their checks
  // (CheckFolderTree: a parent that does not exist, a loop, a kind out of
  // range, ...) was damaged on the handheld: the handheld's folders are
  // pdaclient's, so they are taken again from it, from the default tree up,
  // the damage named once in the log; the records keep their folders' keys,
  // so each finds its folder again.
  platform::BYTE GetDeviceFolders();
  // Every handheld record into the device-record map by its id. A record
  // is the one its mark names (an earlier client's, without one, by
  // MarkOfContent): a second record under a local id another holds, with
  // another mark (a settings file made anew or put back from a copy counted
  // its ids again), is a record of its own and is given an id of its own
  // (GiveRecordItsOwnId); only a copy (the same id and the same mark) is one
  // record, and goes, as a second record of a groupware item does and one
  // without an id.
  platform::BYTE GetDeviceMessages(platform::DWORD recordCount);
  platform::BYTE UpdateDeviceMessages();
  // 1 when the record's groupware item is in the trash or, unless
  // deviceOnly, cannot be found at all. Answered from the account's
  // contents table while UpdateDeviceMessages holds it (ReadAccountItems);
  // an item the table does not have is looked up by its id.
  int IsDeletedInGroupware(const CItemRecord& record, int deviceOnly);
  // Whether the account's trash holds the item, as its entries say.
  bool InGroupwareTrash(const std::string& id);
  // The account's items as one read of its contents table finds them, kept
  // for the handheld records' ids only: whether each is in the trash; and
  // the items made for this handheld's records, by their keys (MadeKey).
  // False when the table could not be read (the look-ups then go item by
  // item, and the run makes no keyed items).
  bool ReadAccountItems();
  // A record under a local id another record holds: stored again under a
  // new local id of the working copy's counter (the copy-back takes it to
  // the handheld), its times and its mark kept, the copy under the shared
  // id deleted, and put into the device-record map (logged). 0, or 1 when
  // the working copy refuses it.
  platform::BYTE GiveRecordItsOwnId(platform::DWORD entry, std::unique_ptr<CItemRecord> record);
  // The mark of a record an earlier client made without one: made of what
  // it carries (its id, subject and created time; never 0), the same at
  // every docking while the record is unchanged. The record keeps it in
  // memory for the run (and in the store once the run writes the record).
  static platform::DWORD MarkOfContent(const CItemRecord& record);
  // Deletes the record's entry from the store and its id from the
  // device-record map (the record object goes with it unless the caller
  // took it out first).
  void DeleteDeviceRecord(CItemRecord& record);
  // Appends a record with the engine's mark (modified and last synchronized
  // = now: CItemRecord::ChangedSinceSynchronized): 0, or 1 after "Put Error"
  // and "Error: Unable to write record to PDA".
  platform::BYTE WriteDeviceRecord(CItemRecord& record);
  // Rewrites a stored record's head with the engine's mark, so that the
  // change it carried counts as synchronized: 0, or 1 (logged).
  platform::BYTE WriteSynchronizedMark(CItemRecord& record);

  // ---- What changed since the last docking (message_sync_changes.cpp) -----
  // The groupware item's modified time folded to the mark a record keeps of
  // it (CItemRecord::m_dwGroupwareMark): its whole seconds since 1899-12-30
  // to 32 bits, never 0.
  static platform::DWORD GroupwareMark(const platform::COleDateTime& modified);
  // Whether the item is as the record's mark says it was when the record was
  // written from it: false without a mark (the item is taken again).
  static bool SameGroupwareItem(const CItemRecord& record, const platform::COleDateTime& modified);
  // Whether the groupware changed the item since the record was written
  // from it: the mark, or for a record without one (an earlier engine's)
  // the item dated after the record's last synchronization.
  static bool GroupwareChangedSince(const CItemRecord& record, const platform::COleDateTime& modified);
  // Of a change of the record on the handheld and one of its item in the
  // groupware, whether the groupware's is the later, in zone-free time: the
  // item's date in the desktop's zone, the record's in the zone its client
  // noted (the desktop's for a change an earlier client dated), the
  // handheld's clock set against the desktop's by HandheldClockAhead. Equal
  // to the second, the handheld's wins. `carried`: the item holds a change
  // of a handheld the engine carried (CarriedChangeOf), and its change time
  // is that change's, not the item's modified time.
  bool GroupwareChangeIsLater(const CItemRecord& record, const platform::COleDateTime& modified,
                              std::optional<int64_t> carried = std::nullopt) const;
  // The record's change on the handheld in zone-free time (seconds since
  // 1970, UTC), as GroupwareChangeIsLater orders it: false when the record
  // has no change time that can be read so.
  bool HandheldChangeSeconds(const CItemRecord& record, int64_t& seconds) const;
  // The note an item keeps of the handheld change the engine carried into
  // it (message position 48/49): the change's time, zone-free, and the
  // item's modified time as the carrying write left it.
  static std::string CarriedChangeNote(int64_t handheldSeconds, const platform::COleDateTime& modified);
  // The handheld change a note dates the item by: only while the item's
  // modified time (`modified`) is still the one the carrying write left
  // (to the second); any later change of the item counts as itself.
  static std::optional<int64_t> CarriedChangeOf(const std::string& note, const platform::COleDateTime& modified);
  // A zone-free time (seconds since 1970, UTC) as the desktop's clock reads it.
  static platform::COleDateTime DesktopTimeOf(int64_t seconds);
  // The note an item keeps (message position 48/49, as CarriedChangeNote's)
  // of a deletion made on a handheld that the engine carried into it,
  // written in one batch with the deletion: so the deletion itself tells a
  // later run that it was carried, also when the run was cut off between
  // its commit and its journal line. It names the handheld (its device
  // id), the record's change (its modified time, a DATE number as the
  // journal of carried changes notes it), the action carried, and the
  // item's modified time as the deletion left it.
  struct CarriedDeletion {
    std::string deviceId;
    double recordModified = 0;
    platform::DWORD action = 0;
    double modified = 0;
  };
  static std::string DeletionNote(const std::string& deviceId, double recordModified, platform::DWORD action,
                                  const platform::COleDateTime& modified);
  static std::optional<CarriedDeletion> CarriedDeletionOf(const std::string& note);
  // The item's note of a deletion this handheld made (its device id) that
  // an earlier run carried into it; none for another handheld's or for
  // any other note. DeletionCarriedEarlier and TrashedByCarriedDeletion
  // read the note through it.
  std::optional<CarriedDeletion> ThisHandheldsDeletion(CGWMessage& message) const;
  // A record deleted on the handheld (status 0x400).
  void DeleteInGroupware(CItemRecord& record);
  // Carries out the record's action code on the groupware item: 0 carried
  // out (or nothing to do), 1 the groupware refused it (the record keeps
  // its action and stays). A deletion carried is noted in the journal of
  // carried changes; one an earlier run carried (CarriedEarlier) whose item
  // the person took back out of the trash since is done, and the item stays
  // where it is.
  platform::BYTE ApplyDeviceAction(CItemRecord& record, CGWMessage& message);
  // Whether the record's action deletes its item (1, 2, 4, 5).
  static bool DeletesItem(const CItemRecord& record);
  // Whether an earlier run carried this very deletion of the record (its
  // change as it stands): this mailbox's journal of carried changes names
  // the write (CarriedEarlier), or the item's own note of the deletion
  // names this handheld and the change (the note is stored with the
  // deletion, so it tells also of a run cut off before the journal's
  // line). Where pdaclient went back since the last docking the journal's
  // line names a write into a pdaclient that is gone: only the note tells.
  bool DeletionCarriedEarlier(const std::string& id, const CItemRecord& record, CGWMessage& message);
  // Whether the item lies in the trash because an earlier run carried into
  // it a deletion made on this handheld that takes the record off the
  // handheld (1, 5), nothing changed the item since, and the handheld still
  // holds the record, no longer deleted: that run was cut off before the
  // handheld had its record back, and the person took the item back out of
  // the handheld's trash since. The handheld's later change is carried over
  // the run's own write: the item leaves pdaclient's trash too.
  bool TrashedByCarriedDeletion(const CItemRecord& record, CGWMessage& message);
  // A deletion made on the handheld that is done in pdaclient already: the
  // line logged, the record ends as its action leaves it (gone for 1 and 5,
  // kept without its action for 2 and 4).
  void EndCarriedDeletion(CItemRecord& record, const char* line);
  // The handheld's deletion of the item bound in `message` (under `id`),
  // done in pdaclient, noted in the record of this docking with the item's
  // created time: a copy of pdaclient put back later holds the item live
  // again, and only the record says the handheld deleted it (also when the
  // docking that carried it was cut off and this one ends it).
  void NoteDeletionDone(const std::string& id, CGWMessage& message);
  // Likewise for a record deleted on the handheld whose item is gone from
  // pdaclient (deleted and purged there, perhaps after a cut-off docking
  // carried the deletion): the item's created time is the record's. A
  // record rewritten on the handheld carries the time of its rewrite
  // instead; a copy put back later then keeps the item live, as it keeps
  // any it cannot tell.
  void NoteGoneItemsDeletion(const std::string& id, const CItemRecord& record);

  // ---- Item transfer -----------------------------------------------------
  // One groupware item (texts, flags and kind wrapper read) onto the
  // handheld, replacing the existing record when there is one: 0
  // transferred or left alone, 1 failed or a stop was seen.
  platform::BYTE TransferItem(CGWMessage& message, CItemRecord* existing);
  // A handheld change back into the groupware item: 0 written (or nothing
  // to write, or the item is gone and the record with it), 1 the groupware
  // refused a write (the record stays as it is).
  platform::BYTE UpdateGroupwareItem(CItemRecord& record);
  // A record made on the handheld as a new groupware item: 0, or 1 when
  // nothing could be made (the record stays under its own id). What an
  // earlier run whose copy-back never came left for the same record
  // (EarlierRunOf) decides first: an item made is taken instead of making
  // it again, a mail that went out is never sent again, one deleted in
  // pdaclient since takes the record off the handheld, and a mail that may
  // have gone out is kept as a draft.
  platform::BYTE CreateGroupwareItem(CItemRecord& record);

  // ---- Writes into the groupware and what they could not do --------------
  // Every write of the message sync into the groupware goes through Write:
  // true when the groupware took it (the call answered 1). A refusal is
  // logged with what was refused, and from then on no write is tried in
  // this run (a busy or full post office answers each one only after its
  // wait): every handheld change still to be written stays on the
  // handheld.
  template <typename Call>
  bool Write(const char* what, Call&& call) {
    if (m_bRefused) return false;
    platform::TakeErrorDescription();  // an earlier failure's, not this one's
    if (call() != 0) {
      NoteWritten();
      return true;
    }
    NoteRefusal(what, true);
    return false;
  }
  // UpdateDeviceMessages writes in batches (GroupwareWriteBatch). Before a
  // change on the handheld that needs its groupware write stored (a record
  // removed, an action cleared, a journal line of an item made), the batch
  // so far is committed: false when the groupware did not store it, which
  // counts as a refusal and keeps every record of the batch for the next
  // run.
  bool CommitWrites();
  // A write the groupware may refuse for what it carries (a recipient it
  // cannot resolve, a mail it cannot send): a refusal is logged and the
  // change kept, but the run's other writes go on.
  template <typename Call>
  bool WriteItemOnly(const char* what, Call&& call) {
    if (m_bRefused) return false;
    platform::TakeErrorDescription();
    if (call() != 0) {
      NoteWritten();
      return true;
    }
    NoteRefusal(what, false);
    return false;
  }
  bool GroupwareRefuses() const { return m_bRefused; }
  // A handheld record whose change did not reach the groupware: it keeps
  // its action and texts, is not replaced or removed in this run, and keeps
  // its change for the next run (StampKeptRecords).
  void KeepPending(const CItemRecord& record);
  bool IsKeptPending(const std::string& id) const { return m_keptPending.count(id) != 0; }
  size_t KeptPendingCount() const { return m_keptPending.size(); }
  // Rewrites the head of every kept record so the next run takes its change
  // up as the handheld's, not as one the groupware overtook: the record's
  // mark of its item is the item as this run's writes left it (a write taken
  // before the refusal is no change in the groupware), and a record whose
  // change was not the handheld's (the handheld's completion of a task)
  // is dated as changed. 0, or 1 when a record could not be written.
  platform::BYTE StampKeptRecords();
  // The line the run ends with when changes were kept: empty when none. It
  // counts them in words ("1 change ... is kept"), names what the person did
  // (the first few by the item's kind and subject: the change to the note
  // "Shopping list", the deletion of the mail "...", the new task "...")
  // and gives the post office's own reason for the first refusal ("database
  // or disk is full"), as pdaclient's error information tells it.
  std::string KeptPendingLine() const;
  // What the person did to a record, as the line above names it.
  static std::string WhatWasDone(const CItemRecord& record);

  // ---- What the handheld's format cannot hold ------------------------------
  // A groupware item whose record the format cannot hold even cut (an id,
  // a class or the sender's address longer than a record's texts hold), or
  // whose folder is not on the handheld, and a folder the tree cannot take
  // (a 256th child, a level too deep, an id too long): each is left out
  // with a log line, and the rest of the run goes on. A run that carried
  // everything else completes all the same: its merge says so
  // (LeftOutSummary) and its result names what was left out (LeftOutText).
  // `what` names the item or folder (QuotedName).
  void LeaveOut(const std::string& what, const std::string& why);
  size_t LeftOutCount() const { return m_leftOut.size(); }
  // "Completed, N left out"; empty when nothing was left out.
  std::string LeftOutSummary() const;
  // The summary, then one line ("<what>: <why>") per thing left out, as
  // many as fit in `room` bytes; the rest are counted in a last line.
  // Empty when nothing was left out.
  std::string LeftOutText(size_t room) const;
  // A name as a line of what was left out shows it: in quotation marks, a
  // long one cut on a whole character.
  static std::string QuotedName(const std::string& name);
  // Whether the folder with that groupware id was left out of the handheld's
  // tree in this run.
  bool IsFolderLeftOut(const std::string& id) const { return m_leftOutFolders.count(id) != 0; }

  // ---- Folders pdaclient no longer has -------------------------------------
  // GetDeviceFolders takes every handheld folder that pdaclient no longer
  // has (with its subfolders) off the handheld's tree, before it adds the
  // folders the handheld lacks, so the room it leaves takes a folder that
  // was left out. After the handheld's changes are carried
  // (UpdateDeviceMessages), the records filed under such a folder leave the
  // handheld: their items went with the folder or lie elsewhere now, where
  // the search finds them again. A record whose change is still to reach
  // pdaclient (kept for the next run, or made on the handheld) stays, and
  // its folder goes back on the handheld until then. 0 always.
  platform::BYTE SettleRemovedFolders();
  // Whether the handheld folder under that key was taken off the tree in
  // this run because pdaclient no longer has it.
  bool IsFolderRemoved(const std::string& key) const { return m_removedFolderKeys.count(key) != 0; }
  // ---- Where a record is filed on the handheld (message_sync_filing.cpp) --
  // No record goes to the handheld under a folder key its tree lacks: its
  // client would show no row for it while the Today screen counted it.
  // The key under which an item of the groupware folder `groupwareKey`
  // (GetFolderKey; an item in no folder goes to the Mailbox, as the client
  // files one) is filed: that folder when the handheld's tree holds it and
  // the client shows it, or when it can be given to the tree (with the
  // folders above it): a folder of the account that the search covers (the
  // whole account without a folder list, else the chosen folders: the
  // Checklist among them). Empty, with `why`, where the handheld cannot show
  // the item: the folder was left out of the tree, is of a kind the client
  // does not show (3 below another, 14, 15, the Trash), is no folder of the
  // account, or is one the folder list does not choose.
  std::string HandheldFolderKey(const std::string& groupwareKey, std::string& why);
  // Whether the groupware folder `groupwareKey` (GetFolderKey) is the
  // account's Trash: its item was deleted in pdaclient. The search takes no
  // deleted item, so a run meets one only when the person deleted it at the
  // desk while the run went on. That is a deletion wherever the run meets it
  // (TakeDeletionAtTheDesk: the record leaves the handheld, as the next
  // docking would take it), never a thing the handheld cannot show: it is
  // not left out, and the run's result does not name it.
  bool IsTrashFolder(const std::string& groupwareKey);
  // An item deleted at the desk during the run: its handheld record (none:
  // the item is not brought) removed, a line in the log.
  void TakeDeletionAtTheDesk(const std::string& subject, CItemRecord* record);
  // The name of the folder of the account `groupwareKey` names when a
  // folder list is in force and does not choose it (a folder of a kind the
  // handheld shows: not the Trash, not 14 or 15); none otherwise.
  std::optional<std::string> FolderNotChosen(const std::string& groupwareKey);
  // What the person did at the desk with an item, whenever the run meets
  // it: deleted it (the Trash: TakeDeletionAtTheDesk) or filed it into a
  // folder not chosen for the handheld (FolderNotChosen). Either way the
  // handheld's copy (`record`, may be none) leaves the handheld, an item
  // without one is not brought, nothing is written into the item, and
  // nothing is named left out: the handheld could hold it, and the person
  // chose where it lies. True when it was so; false for any other folder.
  bool TakeFilingAtTheDesk(const std::string& groupwareKey, const std::string& subject, CItemRecord* record);
  // Whether what the person did at the desk with an item (deleted, purged,
  // filed elsewhere) is taken for the record `id`: a record of a groupware
  // item (not one the handheld made that no run carried yet), not deleted,
  // and holding no change of the handheld's that still waits for pdaclient.
  // FileWhatThePersonFiledAway and TakePurgesAtTheDesk ask it.
  bool DeskWorkAppliesTo(const std::string& id, const CItemRecord& record) const;
  // ReadAccountItems, with a folder list: a record whose item changed in
  // pdaclient since the record's mark (its modified time `modified`).
  void NoteChangedAtTheDesk(const std::string& id, const CItemRecord& record, double modified);
  // The File Records step's first part: each record noted by
  // NoteChangedAtTheDesk that the search did not list is looked up, and one
  // the person filed into a folder not chosen for the handheld (its item
  // lies elsewhere than the record) leaves it (TakeFilingAtTheDesk), as one
  // filed there during the search does: a mail received and a mail the
  // handheld sent alike.
  platform::BYTE FileWhatThePersonFiledAway();
  // Items the search counted that were purged before the run read them (the
  // trash emptied at the desk): the table no longer has their rows, so each
  // record the search did not list (`listed`) whose item pdaclient no longer
  // has at all leaves the handheld (TakeDeletionAtTheDesk), as the next
  // docking's deletions would take it. Asked only when rows are missing.
  void TakePurgesAtTheDesk(CGWAccount& account, const std::unordered_set<std::string>& listed);
  // Whether the handheld's tree holds a folder under the key that its
  // client shows.
  bool ShowsFolder(const std::string& key);
  bool ShowsFolder(const std::u16string& key);
  // The last step of the merge, after the search: every record the run
  // read from the handheld and kept whose folder key the handheld cannot
  // show (a record an earlier engine filed under a folder the tree lacks,
  // or under none) is filed under its item's folder as HandheldFolderKey
  // gives it; one that can be filed nowhere the handheld shows is removed
  // from the handheld and left out (the run says so), unless it holds a
  // change for the groupware. Records made on the handheld keep the folder
  // their client gave them, deleted ones the Trash, one whose item is
  // gone is left to the next docking, and one whose item was deleted at the
  // desk meanwhile leaves the handheld (TakeDeletionAtTheDesk). A mail written on the handheld that an
  // earlier build sent and left in the Mailbox is filed as every sent mail
  // is (TakeSentItem). 0, or 1 when the store could not be written.
  platform::BYTE FileRecordsWhereTheHandheldShowsThem();

  // ---- pdaclient put back from a copy (message_sync_desk.cpp) --------------
  // When the run found pdaclient's mailbox older than at the last docking
  // (CSyncEngineApp::Desk, desk_anchor.h), what the handheld holds is the
  // newer, and before any record is carried (at the start of
  // UpdateDeviceMessages) each record of a groupware item is held against
  // the item pdaclient holds under its id:
  //
  //   pdaclient holds under the record's id        the record
  //   its item, live, as the record's mark says    in step (as every docking)
  //   its item, live, older than the mark          carried again into it, as a handheld
  //                                                change no edit in pdaclient overtook
  //   its item, live, newer than the mark          as every docking: an edit at the desk
  //   its item, in the trash                       as every docking: deleted at the desk
  //   nothing, or another item (the copy hands     its item made again in pdaclient as the
  //   its ids out again)                           handheld holds it, in its folder (a mail
  //                                                that went out is made as sent, never sent)
  //
  // and the deletions made on the handheld that the dockings since
  // pdaclient's copy carried (the record of the last docking names them) are
  // carried again where the copy holds their items live. An item is the
  // record's by what it carries: a key naming the record's mark, or the
  // record's created time to the second and its kind (for a record
  // rewritten on the handheld, its kind and no change later than the
  // record's mark); an id proves nothing after a copy was put back. 0, or 1 (the cause kept) when pdaclient
  // refused an item made again: the run then goes no further, and nothing
  // of the handheld is lost.
  platform::BYTE TakeUpWhatTheDeskLacks();
  // Whether the item bound in `message` (under the record's id) is the
  // record's: its key names the record's mark, or it is of the record's
  // kind and was created when the record's item was (to the second) or,
  // for a record rewritten on the handheld, changed last no later than the
  // record's mark of it.
  bool IsRecordsItem(const CItemRecord& record, CGWMessage& message);
  // The record's item made again in pdaclient from the record (or the one an
  // earlier run made again for it and was cut off before the handheld had
  // its record back, found by its key), and the record stored under its id
  // and put into the device-record map: 0, or 1 when pdaclient refused it
  // (the record is back in the map under its old id).
  platform::BYTE MakeItemAgain(std::unique_ptr<CItemRecord> record);
  // A record made on the handheld whose item an earlier run made whole or
  // sent, gone from pdaclient put back from a copy (`left` is lacked): no
  // deletion, the item is made again as the record holds it (MakeItemAgain:
  // a mail that went out as sent, never sent again) and the record stored
  // under its id. 0, or 1 when pdaclient refused it (the record keeps its
  // local id and its journal lines for the next run).
  platform::BYTE MakeLackedItemAgain(CItemRecord& record, const EarlierRun& left);
  // The deletions made on the handheld that dockings after pdaclient's copy
  // carried, whose items the copy holds live again (the same item: its
  // created time), carried again into the trash.
  void CarryDeletionsAgain();
  // What the run did about pdaclient gone back, in a line of the log (empty
  // when it did not go back).
  std::string DeskBackLine() const;
  // The key of an item made again: "<device id>/back/<created>/<the record's
  // id before>" (no key of an item made for a handheld record parses so),
  // and back.
  static std::string BackKey(const std::string& deviceId, platform::DWORD created, const std::string& recordId);
  static bool ParseBackKey(const std::string& key, std::string& deviceId, platform::DWORD& created,
                           std::string& recordId);

  // ---- The journals of the user directory (message_sync_journals.cpp) ----
  // ZVMade.lst notes the items made for handheld records: a "part" line as
  // soon as an item exists, before its first field; a "made" line once it
  // is whole (or sent), so a run cut off before its copy-back leaves what
  // it made known to the next run; "sending" just before a mail is sent,
  // "gone" once a part-made item is removed. ZVCarry.lst notes each write
  // of a handheld change that a groupware item took (the record's modified
  // date and the item's after the write), so the next run tells a change
  // its predecessor half wrote from an edit made in the groupware since.
  // Every line names the handheld mailbox that wrote it (device id and
  // mailbox generation) and is honoured for that mailbox alone; a made item
  // only while it is where the run made it and as it noted it (its folder
  // and its created date). Empty paths without a user directory (no
  // journals).
  std::string MadeItemsJournalPath() const;
  std::string CarriedChangesJournalPath() const;
  // A journal longer than this is not read: the run fails and says so.
  static constexpr uint64_t kJournalBytes = uint64_t{64} * 1024 * 1024;
  // Reads both journals for the working copy's mailbox, before anything is
  // written into the groupware: each file only as a file that holds bytes
  // (a pipe or a device is refused without waiting) and within
  // kJournalBytes. This mailbox's lines are taken, other handhelds' lines
  // kept for them, and every line not used is reported in the log. A
  // mailbox without a generation (made by an older build) is given one
  // here (the one an earlier run gave it, if any), which the copy-back
  // takes to the handheld. 0, or 1 with the cause (StepCause) when a
  // journal cannot be read or the handheld's device id is not known.
  platform::BYTE ReadJournals(const std::string& deviceId);
  // Which of this handheld's mailboxes the working copy is, once its
  // records and the account's keys are read (at the start of
  // UpdateDeviceMessages, before anything is written): the settings'
  // generation, unless the journals' lines and the keys of one other
  // mailbox of this handheld, and of none but it, name records the handheld
  // holds (a record made there by its local id and its own mark, a record
  // whose change was carried by its item's id and the change's time). Then
  // the settings file was made anew, or damaged, since that mailbox's
  // docking was cut off: the working copy takes that mailbox's generation
  // (logged), and its lines. The settings file cannot name the mailbox
  // alone: it is the file a bad card takes, and one made anew has a new
  // generation.
  void IdentifyMailbox();
  // Removes the items that a run left begun (its removal refused, or the
  // run cut off while it wrote them) and that no record made whole in this
  // run, after the handheld's records are carried and before anything is
  // searched: the journal's part-made items, and this handheld's keyed
  // items still begun (of this mailbox, whose record is gone or was not
  // carried; of an older one, whose record went with it), each as
  // EarlierItemOf reads it. A mail that went out, or may have, is never
  // removed; one already in the trash is not removed again. 0, or 1
  // without an account. A refused removal ends the run's writes, and the
  // item stays noted for the next run; the search never brings such an
  // item to the handheld. A journal line whose item is not as it was noted
  // is dropped, and the item left alone.
  platform::BYTE RemovePartMadeItems();
  // Whether an item is one begun for a handheld record and not made whole
  // (noted in the journal, or keyed "part", and not gone out), or one made
  // for a record the handheld still holds under its local id (which takes
  // it up): no search brings it to the handheld as an item of its own. A
  // mail that went out (ItemWentOut) is never begun: once its record is the
  // sent item it is compared, carried, moved and deleted like every item.
  bool IsPartMade(const std::string& groupwareId) const;
  // The line the run ends with when a mail whose sending an earlier run
  // began may have gone out, and was kept as a draft: empty when none.
  std::string UnsureSendingLine() const;

  // ---- The keys of the items made for handheld records --------------------
  // Each item made for a handheld record carries a key of its own, which
  // the insert that makes the item stores with it (CGWMessages::Add):
  //
  //   <device id>/<generation>/<state>/<mark>/<local id>
  //
  // the handheld's device id and its mailbox's generation (as the journals
  // name the mailbox; never 0), the state "part" while the item is being
  // made, the record's own mark (CItemRecord::LocalIdMark, 8 hexadecimal
  // digits, 00000000 for a record without one) and its local id. The last
  // write that makes the item whole puts the state "whole", the sending the
  // state "sent" on the sent item. So the post office itself says what the
  // engine made for which record and how far it got, whatever happened to
  // the run that made it or to the journal: the next run takes an item made
  // whole or sent for its record, makes a part-made one whole, and removes
  // one whose record is gone. The account's contents table shows the keys
  // (ReadAccountItems); a client that keeps none shows no column, and the
  // run goes by its journals alone. Keys of the earlier form (no mark, no
  // "sent") are read too.
  enum class KeyState { Part, Whole, Sent };
  static std::string MadeKey(const std::string& deviceId, uint64_t generation, KeyState state, platform::DWORD mark,
                             const std::string& localId);
  // The parts of a key; false for a text that is no key of this form.
  struct KeyParts {
    std::string deviceId;
    uint64_t generation = 0;
    KeyState state = KeyState::Part;
    bool marked = false;  // a key of the earlier form carries no mark
    platform::DWORD mark = 0;
    std::string localId;
  };
  static bool ParseMadeKey(const std::string& key, KeyParts& parts);
  // The line the run ends with when a part-made item is still in the
  // groupware: empty when none.
  std::string PartMadeLine() const;
  // After a copy-back (or the deletion of the handheld's database): both
  // journals are written anew with the other handhelds' lines and this
  // mailbox's part-made items still in the groupware (each file whole, then
  // moved over the old one); a journal left empty goes.
  void SettleJournals();

  // ---- Old records -------------------------------------------------------
  platform::BYTE RemoveOldRecords();
  // The cut-off of "Remove Old Value GW" units of "Remove Old Type GW" (0
  // days, 1 weeks, 2 months, 3 years) before `now`, at 23:59:59; invalid
  // when the date cannot be moved.
  static platform::COleDateTime RemovalCutOff(const platform::COleDateTime& now, int value, int unit);

  // ---- What the steps share ----------------------------------------------
  void Log(const std::string& text, int indent);
  // The steps' banner: an empty line, 76 "-", the title, the dashes and an
  // empty line.
  void LogBanner(const std::string& title);

  // The alarms to arm on the handheld, in creation order.
  std::list<std::unique_ptr<PendingAlarm>>& GetPendingAlarms() { return m_pendingAlarms; }

  // After the mail part: the records of both maps and the pending alarms
  // go (what the run needed of them is in the store and on the handheld),
  // so the contacts part does not run beside them.
  void ReleaseRecords();

  // What the maps hold (for the driver's log and the tests).
  size_t DeviceRecordCount() const { return m_deviceRecords.size(); }
  size_t NewRecordCount() const { return m_newRecords.size(); }
  size_t FolderEntryCount() const { return m_folderEntries.size(); }
  size_t AccountFolderCount() const { return m_accountFolders.size(); }
  // The handheld folder under a key (after GetDeviceFolders), or null.
  CFolderRecord* FindDeviceFolder(const std::string& key) const;
  // Counters of the last run of the transfer.
  unsigned RecordsWritten() const { return m_nWritten; }
  unsigned RecordsReplaced() const { return m_nReplaced; }

  // Why the last step that failed did, as the run's failure line says it
  // (the log may be off): empty when the step gave no cause.
  const std::string& StepCause() const { return m_strStepCause; }

  // The search's time limit and poll pause (the tests shorten them).
  void SetQueryTiming(std::chrono::milliseconds limit, std::chrono::milliseconds interval) {
    m_queryTimeLimit = limit;
    m_queryPollInterval = interval;
  }

 private:
  using RecordMap = std::unordered_map<std::string, std::unique_ptr<CItemRecord>>;

  // The folder-entry map keeps the order in which entries came, so "the first
  // selected entry" is the first of the session's list.
  struct FolderEntryMap {
    std::vector<std::unique_ptr<FolderEntry>> entries;
    std::unordered_map<std::string, size_t> index;
    FolderEntry* Find(const std::string& id) const;
    // Adds or replaces the entry under its id.
    void Put(const std::string& id, std::unique_ptr<FolderEntry> entry);
    size_t size() const { return entries.size(); }
    void clear();
  };

  SyncSession& Session() const;
  CGWAccount* Account() const;
  // The account's special folder of a type (1, 2, 5, 6, 7, 8, 12, 13),
  // found on first use; null when the account has none.
  CGWFolder* SpecialFolder(int type) const;
  std::string SpecialFolderId(int type) const;

  // The subfolders of an entry's folder, walked into the folder-entry map.
  int WalkSubfolders(FolderEntry& entry);
  // Whether the search runs over the whole account: no folder is chosen,
  // or the first chosen one is of type 0.
  bool SearchesWholeAccount() const;
  // Whether the folder list chooses the folder (always without one).
  bool chosen(const std::string& key) const;
  // A folder of the account by its id (the folder collection's look-up):
  // its name, type and parent's id. False when the account has none.
  struct AccountFolder {
    std::string name;
    int type = 0;
    std::string parentId;
  };
  bool FindAccountFolder(const std::string& id, AccountFolder& folder);
  // A handheld folder for a groupware folder (and for its ancestors that the
  // handheld lacks): 0, or 1 when it cannot be added, with the reason in
  // `why` (the folder, and an ancestor that could not be added, are left
  // out).
  int AddDeviceFolder(const std::string& name, int type, const std::string& id, const std::string& parentId,
                      int depth, std::string& why);
  // Leaves a folder out of the handheld's tree (logged once).
  void LeaveOutFolder(const std::string& id, const std::string& name, const std::string& why);
  // Takes the handheld's user folders that pdaclient no longer has off the
  // tree (`folders`: the tree in pre-order), each with its subfolders.
  void RemoveFoldersGoneFromGroupware(const std::vector<CFolderRecord*>& folders);
  // Puts a folder taken off the tree back under its parent (the parent has
  // room): true when it is back.
  bool PutBackRemovedFolder(size_t index);
  void LinkParentKeys(CFolderRecord& folder);
  void MapFolderTree(CFolderRecord& folder);
  // The store's tree as the handheld holds it, or the default tree when the
  // stored one is damaged (said in the log): 0, 1 when neither can be had.
  platform::BYTE ReadDeviceFolderTree(CUserStore& store);
  // The settings' key of each special folder (top folder, Mailbox, Sent
  // Items, Trash, Calendar) that names no folder of the tree is taken again
  // from the tree's system folder of its kind, whose key is pdaclient's (a
  // line for each); a tree without such a folder keeps the key.
  void TakeSpecialFolderKeysAgain(const CFolderRecord& root);

  // The date window's bounds as filter dates ("" for none).
  void DateWindow(const platform::COleDateTime& now, std::string& from, std::string& to) const;
  // The filter text as it is logged: without the own-class conditions.
  static std::string LoggableFilter(const std::string& filter);

  void NoteRefusal(const char* what, bool endsWrites);
  // A write the groupware took: the run moved something (its desk anchor
  // moves on, CSyncEngineApp::NoteDeskMoved).
  void NoteWritten();

  // The states of an item in the journal of items made.
  static constexpr const char* kJournalPart = "part";
  static constexpr const char* kJournalSending = "sending";
  static constexpr const char* kJournalMade = "made";
  static constexpr const char* kJournalGone = "gone";
  // What a journal line notes of the item it names: where it was made (its
  // folder key, "-" for none) and its created date (a DATE number).
  struct MadeNote {
    std::string folder;
    double created = 0;
  };
  // The note of an item as it is now.
  MadeNote NoteOf(CGWMessage& message);
  // Whether the item is the one the line noted: with the noted created date
  // (wherever it lies: the person may have moved or deleted it since) or,
  // for a mail whose sending was noted (`maySent`), gone out (ItemWentOut)
  // and dated no earlier than the note (the sending dates it anew).
  bool IsMadeAsNoted(CGWMessage& message, const MadeNote& note, bool maySent);
  // One line onto the journal of items made ("part", "sending", "gone" or
  // "made"): 0, or 1 when it could not be noted.
  platform::BYTE NoteMadeItem(const std::string& localId, platform::DWORD mark, const std::string& groupwareId,
                              const char* state, const MadeNote& note);
  // The first two fields of every line this run writes.
  std::string TieFields() const;
  // This mailbox's lines (m_tie's generation) of those ReadJournals read,
  // in the order they were noted.
  void TakeMailboxLines();

  // ---- What an earlier run left (message_sync_earlier.cpp) -----------------
  // Every item an earlier run made (or may have made) that a later step of
  // this run may ask about, read once at the start of UpdateDeviceMessages
  // (ReadEarlierItems): what names it (its key, or the journal's line),
  // for which local id and mailbox, and what pdaclient shows of it.
  struct EarlierItemFacts {
    EarlierItemEvidence evidence;
    std::string localId;
    uint64_t generation = 0;
    bool keyed = false;       // named by its key (else by the journal's lines)
    bool notAsNoted = false;  // a journal line's item that is not the one it noted
    bool settled = false;     // a record of this run took it, or it was removed
  };
  // Reads the items: those keyed for a record the handheld holds under its
  // local id (this mailbox), those keyed "part" (every mailbox of this
  // handheld), and those the journal's lines name that carry no key.
  void ReadEarlierItems();
  // The facts of an item: as ReadEarlierItems read them, or, for an item
  // only this run's own lines name, read when first asked (this run may
  // have sent it meanwhile). The one place a journal line's item is read.
  // Null for an item no key or line names.
  const EarlierItemFacts* EarlierItemOf(const std::string& groupwareId);
  EarlierItemFacts ReadEarlierItem(const std::string& groupwareId, EarlierNamed named, const std::string& localId,
                                   uint64_t generation, bool keyed, bool marked, platform::DWORD mark,
                                   const MadeNote* note);
  // Where pdaclient keeps an item, the holder bound to it when it has it.
  EarlierWhere WhereIs(const std::string& groupwareId, CGWMessage& holder);
  // What earlier runs left for a record made on the handheld
  // (DecideEarlierRun over the items named for its local id), decided once,
  // before anything is written for it; the lines it leaves out are logged.
  EarlierRun EarlierRunOf(const CItemRecord& record);
  // What the rule of earlier runs knows of a record (its mark, its subject,
  // whether it is a mail to send), without the items named for it.
  EarlierEvidence EvidenceOf(const CItemRecord& record) const;
  // A record's earlier item is done with: taken by the record, or removed.
  void SettleEarlierItem(const std::string& groupwareId);
  // The record's item went out, or was made whole, and was deleted in
  // pdaclient since: the deletion wins, the record leaves the handheld
  // (logged, the record freed). 0.
  platform::BYTE LeaveDeletedEarlierItem(CItemRecord& record, const EarlierRun& left);
  // A record made on the handheld and deleted there, after an earlier run
  // that made (or sent) an item for it was cut off before its copy-back:
  // the record is that item's whatever its id says (EarlierRunOf), and its
  // deletion reaches the item as any record's deletion reaches its item
  // (ApplyDeviceAction); an item deleted in pdaclient since takes the
  // record off the handheld (LeaveDeletedEarlierItem). `forGood`: deleted
  // there for good (its trash emptied, status 0x400): the record goes once
  // the deletion is carried; else a record its action keeps on the handheld
  // takes the item's id. False when no earlier run left an item of the
  // record in pdaclient (nothing is done); true otherwise (carried, or kept
  // for the next run where pdaclient refused it).
  bool DeleteEarlierItem(CItemRecord& record, bool forGood);

  // The key of an item made in this run for the record (empty when the run
  // makes no keyed items: the client keeps none, or the account could not be
  // read).
  std::string KeyFor(const CItemRecord& record, KeyState state) const;
  // Whether the groupware item was last changed by this mailbox's own
  // write of a handheld change (the journal's last line for the item names
  // the item's `modified` as that write left it): then nothing else changed
  // it since, whether the record still holds that change or the handheld
  // changed it again since.
  bool HalfCarried(const std::string& id, const platform::COleDateTime& modified);
  // Whether this mailbox's journal of carried changes names a write of the
  // record's change as it stands (its modified time): an earlier run carried
  // it and was cut off before the handheld had the record back.
  bool CarriedEarlier(const std::string& id, const CItemRecord& record) const;
  // Notes a write of the record's change taken by the item.
  void NoteCarriedWrite(const std::string& id, const CItemRecord& record, CGWMessage& message);
  // The handheld record stored again whole under the groupware's id: 0, or 1.
  platform::BYTE StoreUnderNewId(CItemRecord& record, const std::string& newId);
  // A mail written on the handheld that pdaclient sent, whichever run sent
  // it (the record's own, or an earlier one cut off before its copy-back):
  // the record is the sent item, with its mark, filed where pdaclient filed
  // it, and stored under its id; where the handheld does not carry that
  // folder (Sent Items, or one the person moved it to) the record leaves
  // the handheld (logged, the record freed). 0, or 1 when the record could
  // not be stored. (A mail deleted in pdaclient since it went out is
  // LeaveDeletedEarlierItem's.)
  platform::BYTE TakeSentItem(CItemRecord& record, const std::string& sentId, CGWMessage& sent);

  // The recipient list made one a record holds: whole recipients left out
  // (ITEM_STATUS_RECIPIENTS_CUT, logged) when it does not.
  void FitRecipients(CItemRecord& record);
  // Why a record made for a groupware item cannot go to the handheld (its
  // folder was left out, or a text or list the format cannot hold even
  // cut); empty when it can.
  std::string WhyNotStorable(CItemRecord& record, const std::string& folderKey) const;
  bool MaySend(const CItemRecord& record) const;
  // A mail the handheld wrote to send: box type 2, with recipients (sent
  // where MaySend says so, else kept as a draft).
  static bool WrittenToSend(const CItemRecord& record);

  // ---- The steps of the transfer (message_sync_transfer.cpp) ---------------
  // Whether a groupware item replaces the record that holds it: not when the
  // record keeps a change for the next run, when the item is as the record
  // was written from it, when the handheld's completion of the task wins
  // (KeepHandheldCompletion), or when the record is to be kept.
  bool ReplacesRecord(CGWMessage& message, CItemRecord& record);
  // A task completed (or reopened) on the handheld whose item changed in
  // nothing else: the completion is written into the item and the record
  // marked. True when it was taken care of so (or the write was refused and
  // the record kept for the next run).
  bool KeepHandheldCompletion(CGWMessage& message, CItemRecord& record);
  // The folder a new item for the record is made in; null when there is none.
  CGWFolder* FolderForNewItem(const CItemRecord& record, CGWAccount& account, std::unique_ptr<CGWFolder>& ownFolder);
  // A new item filled: sent to `sendTo` when it is a mail to send, else its
  // read mark written; noted as made and the record stored under its id: 0,
  // or 1.
  // `addressed`: the recipients go into the item also when it is not sent
  // (a mail kept as a draft because an earlier run may have sent it).
  platform::BYTE CompleteMadeItem(CGWMessage& message, CItemRecord& record, const AddressList& sendTo, bool send,
                                  bool addressed, int boxType, std::string newId, MadeNote itemNote, bool madeWhole);
  // What the handheld never had of the item a mail written there was made
  // from (the record's m_bMadeAs and m_strMadeFromId): for a reply to
  // everyone and a resend, the item's recipients the handheld's copy of it
  // lacks; for a forward and a resend of a text the copy held cut, the
  // record's text with the rest of the item's. The copy is the handheld's
  // record of the item, or, when the handheld no longer holds it, the record
  // the transfer makes of the item. Nothing for other records, or when the
  // item is not in pdaclient (logged).
  struct NeverHad {
    std::vector<AddressEntry> recipients;
    std::optional<std::u16string> text;
  };
  NeverHad WhatTheHandheldNeverHad(const CItemRecord& record, CGWAccount& account);
  // The options of a record's text as the transfer cuts it (the size limit,
  // the words a cut text ends with); `replaced`: the record replaces one.
  RecordMappingOptions TextOptions(bool replaced);

  // ---- Taking up what an earlier run made ------------------------------------
  // The record takes the mail an earlier run sent for it (noted "made"),
  // as TakeSentItem.
  platform::BYTE TakeEarlierSentItem(CItemRecord& record, const std::string& groupwareId, CGWMessage& item);
  // The recipients of the list that the item does not hold yet (a
  // recipient counts as held when one of the item's has its name or address
  // and its kind, each of the item's counted once): so a recipient added by
  // an earlier run is not added again. False when the item's recipients
  // cannot be read.
  bool AddMissingRecipients(CGWMessage& message, const AddressList& list, std::string& refused);
  // An item made for the record that could not be completed: removed and
  // noted "gone", or, when the removal is refused, left noted as part-made
  // for the next run; one an earlier run made whole (`madeWhole`) stays as
  // it was, and the record keeps its change. Logs `why`; 1.
  platform::BYTE AbandonMadeItem(CGWMessage& message, const CItemRecord& record, const std::string& groupwareId,
                                 const MadeNote& note, bool madeWhole, const std::string& why);
  // Whether the groupware's edit of the item, later than the handheld's
  // change, wins over it (logged): not when the item's only change since
  // the record's mark is an earlier run's own write of a handheld change,
  // cut off before the handheld had it back (HalfCarried).
  bool GroupwareEditWins(const std::string& id, const CItemRecord& record, CGWMessage& message);
  // The item took the record's change: it keeps the note of when that
  // change was made on the handheld (CarriedChangeNote), so that the change
  // is ordered by that time, not by its arrival, against a change of
  // another handheld. False when the groupware refused the note.
  bool NoteCarriedChange(const CItemRecord& record, CGWMessage& message);

  EngineRunContext& m_run;  // what the job's objects are (run_context.h)
  CSyncEngineApp& m_steps;  // the step services: m_run.Steps()
  RecordMap m_deviceRecords;
  // The records given an id of their own in this run (GiveRecordItsOwnId):
  // their mark -> their new id. What an earlier docking that was cut off
  // made for such a record names it by its mark under whatever id that
  // docking gave it.
  std::unordered_map<platform::DWORD, std::string> m_renamedByMark;
  RecordMap m_newRecords;
  FolderEntryMap m_folderEntries;
  std::unordered_map<std::string, std::unique_ptr<CGWFolder>> m_accountFolders;
  std::unordered_map<std::string, CFolderRecord*> m_deviceFolders;  // owned by the folder tree
  std::list<std::unique_ptr<PendingAlarm>> m_pendingAlarms;
  // The handheld mailbox this run synchronizes, as its journal lines name
  // it, once ReadJournals has read them.
  struct MailboxTie {
    std::string deviceId;
    uint64_t generation = 0;
  };
  MailboxTie m_tie;
  bool m_bJournalsRead = false;
  // This mailbox's items made whole, by the record's local id, with the
  // record's mark the line names (`marked` false for a line of the earlier
  // form, which names none).
  struct MadeItem {
    std::string groupwareId;
    MadeNote note;
    bool marked = false;
    platform::DWORD mark = 0;
    bool sent = false;  // its "made" line followed its "sending" line: the mail went out
  };
  std::unordered_map<std::string, MadeItem> m_madeItems;
  // The items made part-way and not removed, by groupware id: the local
  // id and mark, whether the mail may have been sent, and what was noted.
  struct PartMade {
    std::string localId;
    bool sending = false;
    MadeNote note;
    bool marked = false;
    platform::DWORD mark = 0;
  };
  std::map<std::string, PartMade> m_partMade;
  // This mailbox's carried changes: item id -> (record's modified date,
  // item's modified date), both DATE numbers.
  std::unordered_map<std::string, std::pair<double, double>> m_carried;
  // This handheld's sound lines of each journal, of every mailbox it had
  // (its generation), as read: the run takes those of the mailbox it
  // synchronizes (TakeMailboxLines).
  struct MadeLine {
    uint64_t generation = 0;
    std::string localId;
    std::string groupwareId;
    std::string state;
    MadeNote note;
    bool marked = false;
    platform::DWORD mark = 0;
  };
  struct CarryLine {
    uint64_t generation = 0;
    std::string itemId;
    double change = 0;   // the record's modified date
    double written = 0;  // the item's modified date after the write
  };
  std::vector<MadeLine> m_madeLines;
  std::vector<CarryLine> m_carryLines;
  // A mailbox's items made and begun as its lines of ZVMade.lst say, in
  // the order noted (TakeMailboxLines takes the run's own mailbox's so).
  void FoldMadeLines(uint64_t generation, std::unordered_map<std::string, MadeItem>& made,
                     std::map<std::string, PartMade>& part) const;
  // The carried changes the run honours (m_carried): its own mailbox's
  // lines, and another mailbox's of this handheld that name a record it
  // holds (NamesHeldChange).
  void TakeCarriedLines();
  // Whether a line of ZVCarry.lst names a record the handheld holds: under
  // its item id, with the change's time as the handheld dated it, to the
  // bit.
  bool NamesHeldChange(const CarryLine& line) const;
  // The record the handheld holds under a local id with that mark (never
  // 0), or the record of that mark given an id of its own in this run
  // (m_renamedByMark); null when none.
  CItemRecord* RecordOfMark(const std::string& localId, platform::DWORD mark) const;
  // The record a key or a line of ZVMade.lst names: of any mailbox of this
  // handheld, the record its mark names (RecordOfMark); of the run's own
  // mailbox, else the record under its local id, whose the item is then
  // for the marks or the subject to say (OwnerOfItem). Null when none.
  CItemRecord* RecordNamedBy(uint64_t generation, const std::string& localId, bool marked, platform::DWORD mark) const;
  // Whether nothing anywhere names a record made on the handheld: no key
  // of pdaclient's items and no line of ZVMade.lst (every state) names it,
  // by its mark (any mailbox of this handheld) or by its local id (this
  // mailbox, whatever mark the key or line carries). Known only from
  // the whole: the journals read and the account's items read at once in
  // this run with their keys; false otherwise.
  bool NothingNamesRecord(const CItemRecord& record) const;
  // This handheld's keyed items (every generation) as the account's table
  // showed them, by groupware id; m_bKeysShown while the table showed the
  // keys' column (the run then makes its items with keys).
  struct KeyedItem {
    KeyParts key;
    bool deleted = false;
  };
  std::unordered_map<std::string, KeyedItem> m_keyed;
  bool m_bKeysShown = false;
  // What earlier runs left: the items (ReadEarlierItems) by groupware id.
  std::map<std::string, EarlierItemFacts> m_earlierItems;
  // The subjects of the mails that may have gone out at an earlier run and
  // were kept as drafts in this one.
  std::vector<std::string> m_unsureSendings;
  // The other handhelds' lines of each journal, as they were read.
  std::string m_madeKept;
  std::string m_carryKept;
  unsigned m_nWritten = 0;
  unsigned m_nReplaced = 0;
  // The groupware refused a write in this run; the first refusal's line.
  bool m_bRefused = false;
  std::string m_strRefusal;
  // The post office's own words for the first refusal ("" when it gave
  // none).
  std::string m_strRefusalReason;
  // UpdateDeviceMessages' batch of writes, and the ids of the records whose
  // changes went into it since its last commit.
  GroupwareWriteBatch* m_pBatch = nullptr;
  std::vector<std::string> m_batchRecords;
  // The handheld records' items in the account's contents table: id -> in
  // the trash. m_bAccountItemsRead while it holds a read.
  std::unordered_map<std::string, bool> m_accountItems;
  // Records whose item changed at the desk since their mark, with a folder
  // list, not yet listed by the search (NoteChangedAtTheDesk).
  std::unordered_set<std::string> m_changedAtDesk;
  bool m_bAccountItemsRead = false;
  std::string m_strStepCause;
  // The ids of the handheld records whose changes are kept for the next run.
  std::set<std::string> m_keptPending;
  // What the handheld could not take ("<what>: <why>"), in order, and the
  // groupware ids of the folders left out.
  std::vector<std::string> m_leftOut;
  std::set<std::string> m_leftOutFolders;
  // The folders taken off the handheld's tree because pdaclient no longer
  // has them (each with its subtree and the parent it was under), and the
  // key of every folder of those subtrees -> its entry there.
  struct RemovedFolder {
    std::unique_ptr<CFolderRecord> folder;
    CFolderRecord* parent = nullptr;
  };
  std::vector<RemovedFolder> m_removedFolders;
  std::unordered_map<std::string, size_t> m_removedFolderKeys;
  // The keys of the handheld tree's folders, each with whether the client
  // shows it; read from the tree at first use after GetDeviceFolders.
  std::unordered_map<std::u16string, bool> m_treeFolderKeys;
  bool m_bTreeFolderKeysRead = false;
  // The words a text cut to the size limit ends with, read once.
  std::u16string m_strCutSuffix;
  std::chrono::milliseconds m_queryTimeLimit = QUERY_TIME_LIMIT;
  std::chrono::milliseconds m_queryPollInterval = QUERY_POLL_INTERVAL;
  // pdaclient gone back (TakeUpWhatTheDeskLacks): the records whose item
  // pdaclient holds older than their mark, carried again; the items an
  // earlier run made again, by their key (the id their record had before
  // and its created time: an id alone is handed out again), with whether
  // they are in the trash; what the run did.
  std::unordered_set<std::string> m_carryAgain;
  struct BackItem {
    std::string itemId;
    bool deleted = false;
  };
  std::unordered_map<std::string, BackItem> m_backItems;
  unsigned m_nMadeAgain = 0;
  unsigned m_nCarriedAgain = 0;
  unsigned m_nDeletedAgain = 0;
};
