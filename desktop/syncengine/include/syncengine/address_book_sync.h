#pragma once
// CAddressBookSync: the contacts synchronization between groupware address
// books and the handheld's contacts, through transfer files. The engine's
// application object makes one when the library is loaded; the Sync driver
// calls its steps in the contacts part, in this order:
//
//   SetAddressBookMap, SetMultiSelectList, SetFieldMap, LogAddressBookMap,
//   LogFieldMap; then one of
//     UnlinkGroupwareRecords            ("Unlink GW Records AB")
//     DeletePdaRecords(0 or 1)          ("Remove Addresses AB", "Remove All Addresses AB")
//     the synchronization:
//       ReadDeviceContactsFile(<work>\ZVGW{1}.db)   the handheld's contacts
//       GetGroupwareRecords                         the mapped groupware books
//       ResolveConflicts                            pairs, conflict rule, dialogs
//       PutGroupwareRecordsToPda, PutPdaRecordsToGroupware, UpdatePdaRecords
//       WriteDeviceContactsFile(<work>\ZVGW{3}.db)  (the engine sends it)
//       UpdateGroupwareRecords(<work>)              links from the answer ZVGW{4}
//
// Every record of either side is a CContactNode in the node map of its side,
// keyed by its record id (the handheld record id; unlinked records get
// temporary keys counting down from -2). Maps keep their insertion order, so
// every walk is in the order the records were read.
//
// Steps return 0 to go on and 1 when they failed or saw a stop; each logs
// what happened to the contacts log. Questions and dialogs are shown on the
// GUI thread while the worker waits; without a user interface (no widget
// application object) the conflicts dialog decides as its countdown would
// (accept), the record list decides by its defaults, and questions take the
// message box's default answer.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/wintypes.h"
#include "syncengine/contact_record.h"
#include "syncrunner/sync_session.h"

class CSyncEngineApp;
class CGWAddressBook;

// The literal name of "no category" that the handheld compares with.
constexpr const char* NO_CATEGORY_NAME = "< No Category >";

// Conflict types ("Conflict Type AB").
constexpr int32_t CONFLICT_ADD_ALL = 0;
constexpr int32_t CONFLICT_IGNORE_ALL = 1;
constexpr int32_t CONFLICT_PROMPT = 2;
constexpr int32_t CONFLICT_PDA_WINS = 3;
constexpr int32_t CONFLICT_GW_WINS = 4;

// Modes of the conflicts dialog.
constexpr int CONFLICTS_DELETIONS = 0;
constexpr int CONFLICTS_ADDITIONS = 2;

// Results of the record list dialog besides IDOK and IDCANCEL.
constexpr int RECORD_LIST_SKIP = 1025;
constexpr int RECORD_LIST_NEXT = 1026;
constexpr int RECORD_LIST_UNLINK = 1172;
constexpr int RECORD_LIST_UNLINK_ALT = 200;
constexpr int RECORD_LIST_STOP = 33;

// The groupware book kind that carries the link fields: the user's own
// (personal) books. Conflicts in other books (the system book) are ignored
// with "Conflict Ignore System AB".
bool BookCarriesLinkFields(int kind);
// A real handheld record id: neither 0 nor a temporary key.
bool IsLinkedRecordId(uint32_t id);

// A field in which the two sides of a pair differ, as the record list
// dialog shows it: the groupware value (column 2) or the handheld value
// (column 3) is chosen (column 1, the marker, leaves the field alone).
struct ConflictField {
  size_t m_nIndex = 0;
  std::string m_strGroupware;
  std::string m_strDevice;
  int32_t m_nChosen = 2;
};

// Choices of the record list dialog's combo box.
constexpr int CHOICE_COPY = 0;     // the chosen value goes to the other side
constexpr int CHOICE_COMBINE = 1;  // the chosen side gets both values
constexpr int CHOICE_CLEAR = 2;    // the chosen side's field is emptied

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
  explicit CAddressBookSync(CSyncEngineApp& app);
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

  // ---- Used by the dialogs and the tests -----------------------------------
  CContactNodeMap& GroupwareNodes() { return m_gwNodes; }
  CContactNodeMap& DeviceNodes() { return m_deviceNodes; }
  const std::vector<CContactRecord>& Pending() const { return m_pending; }
  CContactFieldMap& FieldMap() { return m_fieldMap; }
  const std::string& NoCategoryName() const { return m_strNoCategory; }
  int32_t Additions() const { return m_nAdditions; }
  bool HasDeletions() const { return m_bDeletions; }
  SyncSession& Session() const;
  CSyncEngineApp& App() const { return m_app; }

  // 1 when the two sides differ at field i (logs a "Conflict:" line).
  int FieldDiffers(CContactNode& groupware, CContactNode& device, size_t i);
  int AnyFieldDiffers(CContactNode& groupware, CContactNode& device);
  // The groupware value of field i as FieldDiffers sees it.
  std::string GroupwareFieldText(CContactNode& groupware, size_t i, bool& compared);
  // Handheld field i of a node; "<EMPTY>" reads as "".
  std::string GetRecordFieldText(const CContactNode& node, size_t i) const;
  void SetRecordFieldText(CContactNode& node, const std::string& text, size_t i);

  // The differing fields of a pair, with their preset choice (the handheld
  // value when the groupware value is empty).
  std::vector<ConflictField> ConflictFields(CContactNode& groupware, CContactNode& device);
  // What OK of the record list dialog does with the rows and the choice.
  void ApplyConflictChoice(CContactNode& groupware, CContactNode& device, const std::vector<ConflictField>& fields,
                           int choice);
  // Unlinks a pair so that each record is added to the other side.
  void UnlinkPair(CContactNode& groupware, CContactNode& device);

  // The dialogs (conflicts_dlg.cpp, record_list_dlg.cpp): 0 accepted or
  // nothing to show, 1 cancelled; the record list's result.
  int ShowConflictsDialog(int mode);
  int ShowRecordListDialog(CContactNode& groupware, CContactNode& device, int number, int total);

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
  bool SameIdentity(const CContactNode& groupware, const CContactNode& device, bool companyFallback) const;
  platform::BYTE ComparePdaRecords(int32_t& count);
  platform::BYTE CompareGroupwareRecords(int32_t& count);
  platform::BYTE NotifyIfConflict(int32_t count);
  void ApplyPdaConflictRule(CContactNode& device, CContactNode& groupware, int32_t& count);
  bool WaitsForPrompt(const CContactNode& node) const;
  void UpdateGroupwareRevisions();
  void CountAddition(int delta);
  // Sets a link field; logs `error` when the client refuses.
  bool SetLinkField(CGWAddressBookEntry& entry, const char* name, const std::string& value, const char* error);
  // The entry's own change count made to start from its modification count.
  static void BaseChangeCount(CGWAddressBookEntry& entry);
  void Log(const std::string& text, int indent = 0);

  CSyncEngineApp& m_app;
  CContactNodeMap m_gwNodes;
  CContactNodeMap m_deviceNodes;
  int32_t m_nTemporaryKey = -1;
  bool m_bDeletions = false;
  int32_t m_nAdditions = 0;
  std::string m_strNoCategory = NO_CATEGORY_NAME;
  std::vector<BookMapEntry> m_bookMap;
  std::vector<AddressMapEntry> m_addressMap;
  CContactFieldMap m_fieldMap;
  std::vector<CContactRecord> m_pending;
  bool m_bLinkFieldsMissing = false;
};
