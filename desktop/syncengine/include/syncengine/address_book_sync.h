#pragma once
// CAddressBookSync: the contacts synchronization between groupware address
// books and the handheld's contacts, through transfer files. The engine's
// application object makes one when the library is loaded and hands it the
// run context (run_context.h: what it works with); the Sync driver calls its
// steps in the contacts part, in this order:
//
//   SetAddressBookMap, SetMultiSelectList, SetFieldMap, LogAddressBookMap,
//   LogFieldMap; then one of
//     UnlinkGroupwareRecords            ("Unlink GW Records AB")
//     DeletePdaRecords(0 or 1)          ("Remove Addresses AB", "Remove All Addresses AB")
//     the synchronization:
//       ReadDeviceContactsFile(<work>\ZVGW{1}.DB)   the handheld's contacts
//       GetGroupwareRecords                         the mapped groupware books
//       ResolveConflicts                            pairs, conflict rule, dialogs
//       PutGroupwareRecordsToPda, PutPdaRecordsToGroupware, UpdatePdaRecords
//       WriteDeviceContactsFile(<work>\ZVGW{3}.DB)  (the engine sends it)
//       UpdateGroupwareRecords(<work>)              links from the answer ZVGW{4}
//
// Every record of either side is a CContactNode in the node map of its side,
// keyed by its record id (the handheld record id; unlinked records get
// temporary keys counting down from -2). Maps keep their insertion order, so
// every walk is in the order the records were read.
//
// Links name the handheld's contacts store (contact_links.h): the docked
// handheld's device id and the generation its contacts file gives. An entry
// counts as linked only by this store's link; the links of another handheld,
// or of this handheld's store before a reset, are kept as they are and never
// matched by a bare record id. A handheld whose contacts library gives no
// generation has its links written without one; once its store names
// itself they are older links of this handheld.
//
// A link of this store is proof that two records are one person, and so is
// an older link (a bare number an older build wrote, or one written without
// a generation) written for this very store whose contact still carries
// the entry's names. Every other join is a guess, decided once every book
// is read as one assignment of the docking's entries and contacts not
// linked in the store (DecideJoins, contact_rules.h): the same names and
// nothing both hold differing, the older links among its facts. Whatever
// is not proof keeps both, and the log names the two as kept apart; a
// guessed join never empties a value of either record.
//
// What the desktop keeps of the store between dockings (ZVContacts.lst,
// contact_store_record.h) tells a store put back from a copy (its links
// prove a record only as the copy held it), an entry deleted at the desk
// (its contact goes from the handheld), a store made anew on a handheld
// that docked before (named; the run no success, unless the handheld was
// reset or the store removed as the desktop advised: WhyStoreRemade) and
// the deletions a person declined (nobody but a person confirms them).
//
// The decisions (ResolveConflicts) are plain code: the comparison pairs the
// records of the two sides (by link, or as the guesses joined them), and each pair
// whose records differ is decided by the conflict rule of the session
// (kConflictRules); the questions go through the engine's EngineQuestions
// (engine_questions.h): the dialogs where a person answers, the table of
// unattended answers where nobody does. The answers are applied here, never
// by a window.
//
// What a run never does: send a record without any text to either side,
// create a record that neither side had, link two records of one side to one
// record of the other, or leave a pair it resolved different on the two
// sides.
//
// Steps return 0 to go on and 1 when they failed or saw a stop; each logs
// what happened to the contacts log.

#include <cstdint>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/wintypes.h"
#include "syncengine/contact_links.h"
#include "syncengine/contact_record.h"
#include "syncengine/contact_rules.h"
#include "syncengine/contact_store_record.h"
#include "syncengine/engine_questions.h"
#include "syncrunner/sync_session.h"

class CSyncEngineApp;
class EngineRunContext;
class CGWAddressBook;
class CGWContentsTable;
class GroupwareWriteBatch;

// The literal name of "no category" that the handheld compares with.
constexpr const char* NO_CATEGORY_NAME = "< No Category >";


// The groupware book kind that carries the link fields: the user's own
// (personal) books. Conflicts in other books (the system book) are ignored
// with "Conflict Ignore System AB".
bool BookCarriesLinkFields(int kind);
// A real handheld record id: neither 0 nor a temporary key.
bool IsLinkedRecordId(uint32_t id);

// Nodes of one side, in the order they were added, found by record id.
class CContactNodeMap {
 public:
  // False when the key is taken.
  bool Add(uint32_t key, std::unique_ptr<CContactNode> node);
  CContactNode* Find(uint32_t key) const;
  void Clear();
  bool IsEmpty() const { return m_nodes.empty(); }
  size_t Size() const { return m_nodes.size(); }
  const std::vector<std::unique_ptr<CContactNode>>& Nodes() const { return m_nodes; }

 private:
  std::vector<std::unique_ptr<CContactNode>> m_nodes;
  std::unordered_map<uint32_t, CContactNode*> m_byKey;
};

// One pair of the address-book map: a handheld category and its book.
struct BookMapEntry {
  std::string m_strCategory;
  std::string m_strAddressBookName;
  std::unique_ptr<CGWAddressBook> m_pAddressBook;  // opened during a run
  BookMapEntry();
  ~BookMapEntry();
  BookMapEntry(BookMapEntry&&) noexcept;
  BookMapEntry& operator=(BookMapEntry&&) noexcept;
};

class CAddressBookSync {
 public:
  explicit CAddressBookSync(EngineRunContext& run);
  ~CAddressBookSync();
  CAddressBookSync(const CAddressBookSync&) = delete;
  CAddressBookSync& operator=(const CAddressBookSync&) = delete;

  // The session's maps; 0 taken, 1 missing or the run was stopped.
  platform::BYTE SetAddressBookMap(const SessionList<AddressBookPair>& map);
  platform::BYTE SetMultiSelectList(const SessionList<AddressMapEntry>& map);
  platform::BYTE SetFieldMap(const SessionList<FieldMapEntry>& map);
  void LogAddressBookMap();
  void LogFieldMap();

  // Steps, each 0 succeeded, 1 failed or cancelled.
  platform::BYTE UnlinkGroupwareRecords();
  platform::BYTE DeletePdaRecords(int all);
  platform::BYTE ReadDeviceContactsFile(const std::string& path);
  platform::BYTE GetGroupwareRecords();
  platform::BYTE ResolveConflicts();
  platform::BYTE PutGroupwareRecordsToPda(int apply);
  platform::BYTE PutPdaRecordsToGroupware(int apply);
  platform::BYTE UpdatePdaRecords();
  platform::BYTE WriteDeviceContactsFile(const std::string& path);
  platform::BYTE UpdateGroupwareRecords(const std::string& workingDirectory);

  // Whether contact records wait to be written to the handheld.
  bool HasPendingDeviceRecords() const { return !m_pending.empty(); }
  size_t PendingDeviceRecordCount() const { return m_pending.size(); }
  // The docked handheld's contacts store, as its contacts file named it.
  const ContactStoreKey& Store() const { return m_store; }
  // Why the handheld's contacts file was refused (the handheld's file and
  // what was wrong with it); empty when it was read.
  const std::string& DeviceFileError() const { return m_strDeviceFileError; }

  // ---- What the desktop keeps of the handheld's contacts store -----------------
  // (contact_store_record.h, the file ZVContacts.lst of the user folder)
  // The anchor handed to the store with the call that lists its contacts,
  // noted in the record first; 0 (none handed) where the record cannot be
  // written.
  uint64_t HandAnchor();
  // After a docking whose contacts part went through: the anchor's counter,
  // the contacts linked with the digests of their values, the books read;
  // false when the record could not be written.
  bool NoteDockingDone();
  // The line of a contacts part that went through but met a store made
  // anew on a handheld that docked before, alone (what was added there
  // since the last docking is gone); empty for none, and for a store made
  // anew by a reset or as the desktop advised (WhyStoreRemade), which the
  // log names in a plain line.
  const std::string& StoreLine() const { return m_strStoreLine; }
  // Before the desktop advises the person to remove the store the handheld
  // says is damaged: the advice is noted in the record, so that the store
  // made anew after it is taken for the advice followed. False when the
  // record could not be written.
  bool NoteRemovalAdvised();
  // The line of a contacts part that a person's Cancel of one of its
  // questions ended (which question: the contacts wait for the next
  // docking); empty when none did.
  const std::string& CancelledLine() const { return m_strCancelledLine; }

  // ---- The decisions, for the steps and the tests ----------------------------
  CContactNodeMap& GroupwareNodes() { return m_gwNodes; }
  CContactNodeMap& DeviceNodes() { return m_deviceNodes; }
  const std::vector<CContactRecord>& Pending() const { return m_pending; }
  CContactFieldMap& FieldMap() { return m_fieldMap; }
  const std::string& NoCategoryName() const { return m_strNoCategory; }
  int32_t Additions() const { return m_nAdditions; }
  SyncSession& Session() const;

  // Pairs two records of the two sides (both name each other; the entry
  // takes the contact's id), and breaks a pair (the entry loses its link).
  void Pair(CContactNode& groupware, CContactNode& device);
  void Unpair(CContactNode& groupware, CContactNode& device);
  // What the session's rules make of a pair: which record is written (each
  // differing field logged with `logDifferences`).
  PairOutcome DecidePair(CContactNode& groupware, CContactNode& device, bool logDifferences = true);
  // Sets the actions of a pair for an outcome.
  void ApplyOutcome(CContactNode& groupware, CContactNode& device, PairOutcome outcome);

  // 1 when the two sides differ at field i (logs a "Conflict:" line).
  int FieldDiffers(CContactNode& groupware, CContactNode& device, size_t i);
  int AnyFieldDiffers(CContactNode& groupware, CContactNode& device);
  // The groupware value of field i as FieldDiffers sees it.
  std::string GroupwareFieldText(CContactNode& groupware, size_t i, bool& compared);
  // Handheld field i of a node; "<EMPTY>" reads as "".
  std::string GetRecordFieldText(const CContactNode& node, size_t i) const;
  void SetRecordFieldText(CContactNode& node, const std::string& text, size_t i);

  // The record list's question for a pair: the differing fields with their
  // preset columns (the pdaclient value, the handheld's where the
  // pdaclient's is empty) and every mapped field for the details.
  ConflictPrompt MakeConflictPrompt(CContactNode& groupware, CContactNode& device, int number, int total);
  // The record list's answer applied to a pair. Each row's field gets one
  // value on both sides: the chosen value (copy), the chosen value, a space
  // and the other (combine), or nothing (clear); the entry is written at
  // once, the contact goes to the handheld. "Keep both" breaks the pair so
  // each record is added to the other side. False for Cancel.
  bool ApplyConflictAnswer(CContactNode& groupware, CContactNode& device, const ConflictAnswer& answer);
  // The conflicts dialog's answer: the rows left out are not written.
  void ApplyConfirmAnswer(const ConfirmAnswer& answer);
  // The records the conflicts dialog offers for additions, or for deletions
  // (the contacts whose entries were deleted at the desk).
  ConfirmRequest MakeConfirmRequest(int mode = CONFLICTS_ADDITIONS) const;

  // Frees the maps, the list copies and the pending list.
  void FreeAll();

 private:
  platform::BYTE AddRecordToMap(std::unique_ptr<CContactNode>& node);
  uint32_t NextTemporaryKey();
  // The mapping of a Categories text: the category (empty for "no
  // category") and its book; false when nothing maps it.
  bool FindMappedCategory(const std::string& categories, std::string& category, std::string& book) const;
  platform::BYTE OpenBook(BookMapEntry& entry);
  void EnsureLinkFields(CGWAddressBook& book);
  // The columns of a book's contents table: the entry's own values, the
  // link fields, the fields that name a record and every mapped field.
  bool AddEntryColumns(CGWContentsTable& table) const;
  // An entry as read from its book, before the joins of the docking are
  // decided: its node, its row, this store's link and revision, and an
  // older link with its revision (a bare one, one written without a
  // generation, or a link of a store gone back to an id given out again).
  struct ReadEntry {
    std::unique_ptr<CContactNode> node;
    unsigned long row = 0;
    std::optional<uint32_t> recordId, revision;
    std::optional<uint32_t> olderId, olderRevision;
    OlderLink olderForm = OlderLink::None;  // the form its older link goes by (None: this store's own)
    bool olderOfStoreGoneBack = false;      // the older link is this store's, beyond what a copy put back held
    bool byNames = false;  // joined by a guess with a contact its link does not name: new to this store
    bool guessed = false;  // joined by a guess (its older link taken by the guess, or byNames)
    bool retireOlder = false;  // its older link goes once its link to this store is written
    bool contactDeleted = false;  // its older link names a contact the person deleted: kept as its link
  };
  // An entry's links as read: this store's link and revision, an older
  // link (a link of a store put back from a copy beyond what the copy held
  // among them); true when it links another store of this handheld.
  bool ReadLinks(CGWAddressBookEntry& entry, CContactNode& node, ReadEntry& one);
  // The joins of the docking (DecideJoins over the facts of the whole book):
  // an entry joined to a contact takes that contact's id (and, where its
  // older link names it, the link and its revision). Each older link is
  // logged with what decided, and so is each pair kept apart.
  void JoinByGuesses(const std::vector<ReadEntry*>& entries);
  // The handheld's contacts as the joins see them, mapped (in the file's
  // order) and not (those an older link may name), with the book each
  // one's category maps.
  struct JoinCandidate {
    uint32_t id;
    const CContactRecord* record;
    std::string book;
  };
  std::vector<JoinCandidate> JoinContacts(bool withUnmapped) const;
  // Whose each entry's older link is (OlderLinkOf), from whose the bare
  // links are and the store's counter of ids.
  std::vector<OlderLinkOf> OlderLinkKinds(const std::vector<ReadEntry*>& entries);
  // Every pair of an entry and a contact whose names agree, or whose
  // e-mail address or mobile agrees, and the pair of each older link.
  void AddJoinPairs(const std::vector<ReadEntry*>& entries, const std::vector<JoinCandidate>& contacts,
                    JoinBook& book);
  // The verdicts of the joins applied to the entries read, and logged.
  void ApplyJoins(const std::vector<ReadEntry*>& entries, const JoinBook& book, const Joins& joins,
                  const std::vector<JoinCandidate>& contacts);
  // Whose the older build's links are: the handheld the desktop had docked
  // before this build met them, noted in the settings the first time (under
  // the profiles' key, "Older Links Handheld"), and read from there since.
  enum class BareLinksOf : uint8_t { ThisHandheld, NotKnown, AnotherHandheld };
  BareLinksOf OlderLinksOwner();
  // An entry read made a node of the map: its id, revision and change
  // (logged as read).
  void AddGroupwareNode(ReadEntry& read);
  // What an entry and a handheld contact have in common, for the guesses:
  // the facts DecidePerson (contact_rules.h) decides on (the names, the
  // e-mail addresses, the mobile phone number, the company, every other
  // mapped field) and whether the contact is in the entry's book. Nothing
  // where the names differ and no e-mail address or mobile agrees, unless
  // `always`.
  std::optional<JoinPair> JoinPairOf(CContactNode& groupware, const CContactRecord& contact,
                                     const std::string& contactBook, bool always);
  // A pair joined by a guess: each mapped field one of the two lacks takes
  // the other's value (logged); true when any did.
  bool FillFromEachOther(CContactNode& groupware, CContactNode& device);
  // The names alone, for an entry without last and first name (a resource,
  // an organisation): its display name against the contact's names (or,
  // with `byCompany`, its company).
  bool SameNames(const CContactNode& groupware, const std::string& first, const std::string& last,
                 const std::string& company, bool byCompany) const;
  // The handheld's contact of that id, in a mapped category or not (null
  // when the handheld has none).
  const CContactRecord* DeviceContact(uint32_t id) const;
  // Field i as the comparison sees it on both sides: the same (or not
  // compared), the same but for the engine's own cut or cleaning of the
  // entry's text on the handheld (DeviceImagesOf), or different.
  enum class Agreement { Same, EngineImage, Differ };
  Agreement CompareField(CContactNode& groupware, CContactNode& device, size_t i, std::string& gwValue,
                         std::string& deviceValue);
  // True when field i differs (CompareField says Differ).
  bool ValuesDiffer(CContactNode& groupware, CContactNode& device, size_t i, std::string& gwValue,
                    std::string& deviceValue);
  // A paired contact's record as it is written into its entry: a field that
  // holds only the engine's image of the entry's text keeps the entry's, and
  // an edit of a text the engine cut keeps what the handheld never had.
  CContactRecord RecordForEntry(CContactNode& groupware, CContactNode& device);
  // The entry's text for the handheld's value of field i: the handheld's
  // value, or for a text the engine cut (KeepCutTail) the handheld's text
  // with what it never had after it (logged); the contact is then marked to
  // be rewritten when its text is no longer the engine's image of it.
  std::string EntryValueFromDevice(CContactNode& groupware, CContactNode& device, size_t i,
                                   const std::string& gwValue, const std::string& deviceValue);
  // The record of the store (ZVContacts.lst), read and written whole.
  std::string StoreRecordPath() const;
  bool LoadStoreRecord();
  bool SaveStoreRecord();
  // What the store the handheld listed is (JudgeStore), noted in the record
  // before anything is written; false when the record could not be written.
  bool JudgeDockedStore(const std::optional<StoreFacts>& facts);
  // The digest of a contact's mapped values as the comparison reads them.
  uint64_t DigestOf(const CContactRecord& record) const;
  // The contacts whose entries were deleted at the desk since the last
  // docking (linked then, linked by no entry now, their values as that
  // docking left them): they go from the handheld. One changed on the
  // handheld since comes back to pdaclient.
  void DecideDeskDeletions();
  // After the deletion question (answered, or cancelled: `cancelled`): the
  // deletions the person declined are noted in the record of the store
  // before anything goes, so that nobody but a person confirms them later;
  // false when the record could not be written.
  bool NoteDeclinedDeletions(bool cancelled);
  // The contacts the docking's decisions leave without a link no longer
  // count as linked: noted before anything is written, so that a cut
  // docking never takes them for deletions at the desk.
  bool NoteLinksGiven();
  platform::BYTE ComparePdaRecords();
  platform::BYTE CompareGroupwareRecords();
  platform::BYTE DecideRecords(int32_t& count);
  platform::BYTE NotifyIfConflict(std::vector<std::pair<CContactNode*, CContactNode*>>& prompts);
  // Drops what a person cannot type from the texts of a handheld record;
  // false when nothing had to go.
  bool CleanDeviceRecord(CContactRecord& record);
  // A handheld record carries some text in a mapped field.
  bool HasMappedText(const CContactRecord& record) const;
  // The revisions of the entries the run brought in step, written in the
  // batches of `batch`: false when a batch was not stored.
  bool UpdateGroupwareRevisions(GroupwareWriteBatch& batch);
  // A batch of writes that the groupware did not store: logged, 1.
  platform::BYTE RefusedBatch();
  // Sets a link field; logs `error` when the client refuses.
  bool SetLinkField(CGWAddressBookEntry& entry, const char* name, const std::string& value, const char* error);
  // This store's link of an entry set to a record id (0: removed), the
  // links of other stores kept; an older bare link that `node` took for
  // this store goes. Written only when the field changes.
  bool SetStoreLink(CGWAddressBookEntry& entry, const CContactNode* node, uint32_t id);
  // The revision an entry expects after the run's writes, stored for this
  // store: the next run sees the entry unchanged. The revisions of other
  // stores that were in step with the entry when it was read (`node`) move
  // on with it when the run wrote none of its values, so the link fields
  // written for one handheld never look like a change to another. False
  // when the client refused it.
  bool StoreRevision(CGWAddressBookEntry& entry, const CContactNode* node, uint32_t& revision);
  // The entry's own change count made to start from its modification count.
  static void BaseChangeCount(CGWAddressBookEntry& entry);
  void Log(const std::string& text, int indent = 0);

  EngineRunContext& m_run;  // what the job's objects are (run_context.h)
  CSyncEngineApp& m_steps;  // the step services: m_run.Steps()
  CContactNodeMap m_gwNodes;
  CContactNodeMap m_deviceNodes;
  int32_t m_nTemporaryKey = -1;
  int32_t m_nAdditions = 0;
  std::string m_strNoCategory = NO_CATEGORY_NAME;
  std::vector<BookMapEntry> m_bookMap;
  std::vector<AddressMapEntry> m_addressMap;
  CContactFieldMap m_fieldMap;
  std::vector<CContactRecord> m_pending;
  // The groupware node whose revision the handheld's answer to each pending
  // record settles (null for none), in the order of m_pending.
  std::vector<CContactNode*> m_pendingSettles;
  // The groupware node of each pending record's entry (null for none).
  std::vector<CContactNode*> m_pendingEntries;
  // The id of every contact the handheld sent, mapped or not.
  std::unordered_set<uint32_t> m_allDeviceIds;
  // The contacts the handheld sent in categories that are not mapped, by id.
  std::unordered_map<uint32_t, CContactRecord> m_otherContacts;
  // The handheld's contacts file carries every text whole (its library is
  // of this build): a text the engine cut that the handheld lengthened came
  // over whole. From an earlier library a text that fills a transfer text
  // may have been cut on its way.
  bool m_bWholeDeviceTexts = true;
  std::string m_strDeviceFileError;
  // The docked handheld's contacts store.
  ContactStoreKey m_store;
  bool m_bLinkFieldsMissing = false;
  // What the desktop keeps of the store, the text of its file (other
  // handhelds' lines too), the anchor handed at this docking, and what the
  // store was found to be.
  ContactStoreRecord m_record;
  std::string m_strRecordText;
  bool m_bRecordLoaded = false;
  uint64_t m_qwHandedAnchor = 0;
  StoreVerdict m_storeVerdict;
  // The highest id the store has given out, as far as the desktop can see
  // (its facts, or the largest id it listed).
  uint32_t m_dwStoreCounter = 0;
  // The store was made anew on a handheld that docked before.
  bool m_bStoreRemade = false;
  std::string m_strStoreLine;
  // What the record knew before this docking judged the store: the
  // mailbox that docked with the last store, and whether the desktop
  // advised removing that store (WhyStoreRemade).
  uint64_t m_qwMailboxBefore = 0;
  bool m_bRemovalAdvised = false;
  // The ids the entries' fields link in this store as read (a resync or a
  // store gone back aside), the books read, the ids that new entries were
  // linked to, and the largest id the handheld answered.
  std::unordered_set<uint32_t> m_linkedByEntries;
  std::vector<std::string> m_booksRead;
  std::vector<uint32_t> m_newEntryLinks;
  uint32_t m_dwMaxAnswered = 0;
  // The contacts found deleted at the desk (the person may leave some out
  // of the deletions this time: they stay linked, offered again).
  std::unordered_set<uint32_t> m_deletionCandidates;
  // CancelledLine.
  std::string m_strCancelledLine;
};
