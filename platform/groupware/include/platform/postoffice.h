#pragma once
// The post office of the emulated groupware client: one SQLite file holding
// users, proxy rights and history, folders, items with recipients, address
// books with entries, fields and field definitions. Several processes use it
// at once (WAL journal, busy timeout, a transaction around every change).
//
// Texts are UTF-8. Dates are DATE values (days since 1899-12-30, local time).
// Every method returns false / 0 / empty on failure and leaves a text in
// LastError(); nothing throws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace platform::sqlite {
class Database;
}

namespace platform::gw {

struct User {
  int64_t id = 0;
  std::string userId;       // login name, unique without regard to case
  std::string displayName;
  std::string email;
};

struct Folder {
  int64_t id = 0;
  int64_t ownerId = 0;
  int64_t parentId = 0;     // 0 for the root folder
  std::string folderId;     // the folder's id text
  std::string name;
  int32_t type = 4;         // FOLDER_*
  int32_t number = 0;
  bool flag = false;
};

// The stored properties of an item. `kind` words of the class name decide
// which of the kind properties mean anything.
enum class ItemField {
  ClassName, BoxType, Created, Modified, FromText, Subject, Body, SenderName, SenderEmail,
  Priority, Opened, Private, Flag12, Flag19, Flag26, Flag41, Flag43,
  Number22, Number24, Number35, Number38,
  Accepted, Declined, Comment, Place, StartDate, EndDate, TaskDate, Alarm, ShowAs, Completed,
  PriorityText, PriorityNumber, KindFlagA, KindFlagB, KindFlagC, KindFlagD,
  // The key a program gave the item when it made it (text; no value for an
  // item made without one): see Item::madeKey.
  MadeKey,
  // A program's note of the change it carried into the item (text; no value
  // for none): how the item came to be as it is, not a change of it, so
  // writing it does not date the item (SetItemField).
  CarriedChange,
};
using FieldValue = std::variant<std::monostate, int64_t, double, std::string>;
constexpr size_t kItemFieldCount = static_cast<size_t>(ItemField::CarriedChange) + 1;

// The forms of PostOffice::Dump. Text: indented lines, texts in quotation
// marks as they are. TabSeparated: the same records, each line a kind word
// and its fields separated by tabs, a text's backslashes, tabs, line feeds
// and carriage returns written as \\, \t, \n and \r, so that no text can
// be taken for another field or line (docs/postoffice.md lists the fields).
enum class DumpForm { Text, TabSeparated };

struct Recipient {
  int64_t id = 0;
  std::string displayName;
  std::string address;
  std::string addressType = "NGW";
  int32_t kind = 0;         // RECIPIENT_*
  int32_t status = 0;       // 1 delivered to a user of this post office
};

struct Item {
  int64_t id = 0;
  std::string itemId;
  int64_t ownerId = 0;
  int64_t folderId = 0;
  std::string className = "GW.MESSAGE.MAIL";
  int32_t boxType = 3;
  double created = 0, modified = 0;   // 0 = now
  std::string fromText, subject, body, senderName, senderEmail;
  int32_t priority = 2;
  bool opened = false, isPrivate = false;
  bool accepted = false, completed = false;
  std::string place;
  double startDate = 0, endDate = 0, taskDate = 0, alarm = 0;
  int32_t showAs = 0;
  std::string priorityText;
  int32_t priorityNumber = 0;
  // A key of the program that makes the item, stored by the insert that
  // makes it (empty: none): the sync engine names the handheld record an
  // item was made for, so that it finds the item again whatever happened to
  // the run that made it. Sending keeps it; the copies delivered to the
  // recipients do not carry it.
  std::string madeKey;
  std::vector<Recipient> recipients;
};

// Every stored property of an item as one read found it, each as
// GetItemField answers it.
struct ItemRow {
  int64_t id = 0;
  std::string itemId;
  int64_t ownerId = 0;
  int64_t folderId = 0;
  std::array<FieldValue, kItemFieldCount> fields;
  const FieldValue& operator[](ItemField field) const { return fields[static_cast<size_t>(field)]; }
};

// What a contents table shows of an item: its id, its last modification,
// whether it is in the trash, its hidden flag (19), its class and the key it
// was made with ("" for none).
struct ItemSummary {
  int64_t id = 0;
  std::string itemId;
  double modified = 0;
  bool deleted = false;
  bool hidden = false;
  std::string className;
  std::string madeKey;
};

struct AddressBook {
  int64_t id = 0;
  int64_t ownerId = 0;      // 0 for the system book
  std::string name;
  int32_t kind = 2;         // BOOK_*
};

struct Entry {
  int64_t id = 0;
  int64_t bookId = 0;
  std::string displayName, email, addressType = "NGW";
  int32_t objectType = 1;   // OBJECT_*
  int32_t revision = 0;
};

struct EntryField {
  std::string name;
  int32_t type = 1;
  std::optional<std::string> value;
  bool required = false;
};

struct FieldDefinition {
  int64_t id = 0;  // 0 for the client's own fields
  std::string name;
  int32_t type = 1;
};

// The client's own address-book fields (text fields): every book lists them
// among its field definitions, before the fields declared for it.
const std::vector<std::string>& StandardAddressBookFields();

// A place of a search: a whole account, or one folder.
struct SearchPlace {
  int64_t accountId = 0;    // set for an account
  int64_t folderId = 0;     // set for a folder
};

class PostOffice {
 public:
  ~PostOffice();
  PostOffice(const PostOffice&) = delete;
  PostOffice& operator=(const PostOffice&) = delete;

  // A new post office at a host path (the file must not exist).
  static std::unique_ptr<PostOffice> Create(const std::string& hostPath, const std::string& name,
                                            std::string& error);
  // An existing post office at a host path. A file of an earlier form
  // (schema 1, items without their made key; schema 2, without the note of
  // the change carried into them) is brought to this one when it is opened:
  // the columns it lacks are added (no item has a value in them then) and
  // the schema moves on to 3, in one write transaction; a file that cannot
  // be brought so is not opened, and the error says why.
  static std::unique_ptr<PostOffice> Open(const std::string& hostPath, std::string& error);
  // The form of the files this store writes.
  static constexpr int kSchemaVersion = 3;

  const std::string& LastError() const { return m_error; }
  // A write that waits for another program's write transaction (up to the
  // store's busy timeout) gives up as soon as abandoned() answers true, and
  // fails as at the timeout's end ("database is locked"); null: it waits
  // the whole timeout (sqlite::Database::abandonBusyWaitWhen).
  void AbandonWaitsWhen(std::function<bool()> abandoned);
  std::string Name();
  std::string HostPath() const { return m_path; }
  std::string TcpIpAddress();
  uint32_t TcpIpPort();
  bool SetTcpIp(const std::string& address, uint32_t port);

  // Users. AddUser makes the user's folders (root, Mailbox, Cabinet,
  // Calendar, Work In Progress, Sent Items, Trash, Checklist, Contacts) and
  // the user's entry in the system address book; `key` (64 characters or
  // empty) is a credential accepted in place of the password.
  int64_t AddUser(const std::string& userId, const std::string& displayName, const std::string& email,
                  const std::string& password, const std::string& key = {});
  bool GetUser(int64_t id, User& user);
  // By user id, else by display name (both without regard to case).
  bool FindUser(const std::string& name, User& user);
  std::vector<User> ListUsers();
  // Whether the secret matches the user's stored hash, checked by `check`
  // (none: platform::VerifyPassword) once the hash is read.
  using SecretCheck = std::function<bool(const std::string& secret, const std::string& hash)>;
  bool CheckPassword(int64_t userId, const std::string& password, const SecretCheck& check = {});
  bool CheckKey(int64_t userId, const std::string& key, const SecretCheck& check = {});
  bool GrantProxy(int64_t ownerId, int64_t granteeId);
  bool HasProxy(int64_t ownerId, int64_t granteeId);
  bool RecordProxyOpen(int64_t userId, int64_t ownerId);
  std::vector<User> ProxyHistory(int64_t userId);  // newest first

  // Folders.
  int64_t AddFolder(int64_t ownerId, int64_t parentId, const std::string& name, int32_t type,
                    int32_t number = 0, bool flag = false);
  bool GetFolder(int64_t id, Folder& folder);
  bool FindFolderById(int64_t ownerId, const std::string& folderId, Folder& folder);
  bool FindSpecialFolder(int64_t ownerId, int32_t type, Folder& folder);
  std::vector<Folder> Subfolders(int64_t ownerId, int64_t parentId);  // parentId 0: the root's children
  bool FindSubfolderByName(int64_t ownerId, int64_t parentId, const std::string& name, Folder& folder);

  // Items.
  int64_t AddItem(Item& item);  // fills id, itemId, created/modified when 0
  bool GetItemBasics(int64_t id, Item& item);
  bool FindItem(int64_t ownerId, const std::string& itemId, Item& item);
  // Whether the owner's item with that id is in the trash, in one statement.
  bool IsItemInTrash(int64_t ownerId, const std::string& itemId);
  FieldValue GetItemField(int64_t id, ItemField field);
  // The whole row in one statement.
  bool GetItemRow(int64_t id, ItemRow& row);
  // The row of the owner's item with that id, in one statement.
  bool FindItemRow(int64_t ownerId, const std::string& itemId, ItemRow& row);
  // The rows of up to kManyItems items and the recipients of each (in the
  // order Recipients gives them, recipients[n] those of rows[n]) in two
  // statements; items that do not exist are left out, rows come in no set
  // order.
  static constexpr size_t kManyItems = 64;
  bool GetItemRows(const std::vector<int64_t>& ids, std::vector<ItemRow>& rows,
                   std::vector<std::vector<Recipient>>& recipients);
  // Writes the property and sets the modify date to now (but for the modify
  // date itself and the note of a carried change, which leave it alone).
  bool SetItemField(int64_t id, ItemField field, const FieldValue& value);
  bool TouchItem(int64_t id);
  int32_t CountFolderItems(int64_t folderId);
  std::vector<int64_t> FolderItems(int64_t folderId);
  std::vector<Recipient> Recipients(int64_t itemId);
  int64_t AddRecipient(int64_t itemId, const Recipient& recipient);
  bool SetRecipientField(int64_t recipientId, bool addressType, const std::string& value);
  bool DeleteItem(int64_t id);  // to the owner's trash
  // Files an item (not in the trash) into another folder of its owner, as
  // the person's desktop client moves it (its modify date is now); false for
  // an item in the trash or a folder that is not its owner's.
  bool MoveItem(int64_t id, int64_t folderId);
  // Takes an item the owner deleted back out of the trash into the folder
  // it was deleted from (the person's undelete; its modify date is now);
  // false for an item that is not in the trash.
  bool UndeleteItem(int64_t id);
  bool IsInTrash(int64_t id);
  std::vector<int64_t> TrashItems(int64_t ownerId);
  // The trash emptied, as the desktop client empties it: the owner's items
  // in the trash are gone for good, with their recipients (the copies
  // delivered to other users stay theirs). No item made later takes the row
  // of one gone, so no item id ever names two items. The number of items
  // removed, or -1 when the store refused.
  int EmptyTrash(int64_t ownerId);
  // A draft with recipients becomes the sent item; copies go to the
  // recipients that are users here. Returns the sent item's id (the same row).
  bool SendItem(int64_t id);
  bool RetractItem(int64_t id);
  // Items of the places (no place: none) that match a filter, outside the
  // trash, newest modified first; false with LastError() for a bad filter
  // or when the store cannot be read (never an empty success).
  bool Search(const std::vector<SearchPlace>& places, const std::string& filter, std::vector<int64_t>& ids);
  // The items of an account outside the trash that match a filter and were
  // modified after `modifiedAfter` (0: all), read whole in one statement,
  // with their recipients in one more (recipients[n] those of rows[n], in
  // the order Recipients gives them); rows come in no set order. False with
  // LastError() as Search.
  bool SearchRows(int64_t ownerId, const std::string& filter, double modifiedAfter, std::vector<ItemRow>& rows,
                  std::vector<std::vector<Recipient>>& recipients);

  // The summaries of every item of an owner, in the trash and outside it,
  // in one statement (in id order).
  bool OwnerItemSummaries(int64_t ownerId, std::vector<ItemSummary>& rows);
  // The summaries of the items given, in one statement, in the order given;
  // items that do not exist are left out.
  bool ItemSummaries(const std::vector<int64_t>& ids, std::vector<ItemSummary>& rows);

  // Address books. Books an account sees: the system book, then its own.
  int64_t AddBook(int64_t ownerId, const std::string& name, int32_t kind = 2);
  bool GetBook(int64_t id, AddressBook& book);
  std::vector<AddressBook> Books(int64_t ownerId);
  bool FindBook(int64_t ownerId, const std::string& name, AddressBook& book);
  int64_t AddEntry(Entry& entry);  // revision 2
  bool GetEntry(int64_t id, Entry& entry);
  std::vector<int64_t> BookEntries(int64_t bookId);
  // Every entry of a book with its fields (fields[n] those of entries[n],
  // in the order Fields gives them), in two statements; entries in id order.
  bool BookRows(int64_t bookId, std::vector<Entry>& entries, std::vector<std::vector<EntryField>>& fields);
  bool SetEntryName(int64_t id, const std::string& name);   // revision + 1
  bool SetEntryEmail(int64_t id, const std::string& email); // revision + 1
  bool DeleteEntry(int64_t id);
  // Entries of the book matching an address-book formula; false with
  // LastError() for a bad formula or when the store cannot be read.
  bool FindEntries(int64_t bookId, const std::string& formula, std::vector<int64_t>& ids);
  std::vector<EntryField> Fields(int64_t entryId);
  bool GetField(int64_t entryId, const std::string& name, EntryField& field);
  bool AddField(int64_t entryId, const EntryField& field);          // revision + 1
  bool SetFieldValue(int64_t entryId, const std::string& name,
                     const std::optional<std::string>& value);        // revision + 1
  bool ClearField(int64_t entryId, const std::string& name);        // revision + 1; refused when required
  // The client's own fields, then the book's declared ones in order.
  std::vector<FieldDefinition> FieldDefinitions(int64_t bookId);
  int64_t AddFieldDefinition(int64_t bookId, const std::string& name, int32_t type);

  // A value that differs whenever what this connection reads may have
  // changed since the last call: another connection committed, or this one
  // wrote (a value read when the stamp was S is still current while the
  // stamp is S). 0 when the store cannot be asked.
  uint64_t ChangeStamp();
  // The rows this connection has written so far, without a statement: a
  // value this connection read is still its own latest while this holds.
  uint64_t OwnChanges();

  // Write batches, for a run's many small writes. Between BeginWriteBatch
  // and CommitWriteBatch every write of this connection goes into one write
  // transaction, begun at the first write: the file is synced once a batch
  // instead of once a change, and a change is durable once its batch is
  // committed, not when its own call returns (a process that ends before
  // the commit leaves none of the batch's changes). Each change keeps its
  // own all-or-nothing (a savepoint inside the batch), so a refused change
  // leaves the batch's others in it. Writers on other connections wait for
  // the batch (up to the busy timeout), so callers commit often; readers do
  // not wait, and see none of the batch until it is committed.
  // BeginWriteBatch is false while a batch is open. CommitWriteBatch is
  // true when every change of the batch is stored (or no batch was open),
  // false when none is: the commit failed, or SQLite gave the transaction
  // up after a failure inside it. A read batch never opens during a write
  // batch: reads see the batch's own changes.
  bool BeginWriteBatch();
  bool CommitWriteBatch();
  bool InWriteBatch() const { return m_write.wanted; }

  // Whole-file dump (for people, tests and scripts): as text for people to
  // read, or tab-separated, one record a line with every value a field of
  // its own (see DumpForm).
  std::string Dump(DumpForm form = DumpForm::Text);

  // Read batches, for walks over many items. Between BeginReadBatch and
  // EndReadBatch the reads of this connection share one read transaction
  // (one snapshot of the store, taken by the first read), so the file's read
  // lock is taken once a batch instead of once a statement. The batch ends,
  // and the next read takes a fresh snapshot, when this connection writes or
  // begins a transaction, when the snapshot is older than kReadBatchAge, and
  // at EndReadBatch; BeginReadBatch during a batch starts the next one. What
  // other connections commit is seen from the next batch on. A batch belongs
  // to the thread that uses the post office.
  static constexpr int kReadBatchAgeMs = 50;
  void BeginReadBatch();
  void EndReadBatch();
  // The serial of the snapshot the reads share now, unique for this
  // connection; 0 when no batch holds one (each read sees the store as it is
  // then). A value read under a serial is what any read under it finds. A
  // snapshot grown older than kReadBatchAgeMs is left here.
  uint64_t ReadSnapshot();

 private:
  PostOffice() = default;
  static std::unique_ptr<PostOffice> Connect(const std::string& hostPath, bool create, std::string& error);
  // A file of an earlier schema brought to this form (Open).
  bool UpgradeFromEarlierForm();
  // The row a new item takes once the trash has been emptied (above every
  // row an item ever had); none before, when SQLite's own choice is that.
  std::optional<int64_t> RowForNewItem();
  bool exec(const char* sql);
  // Before a statement runs: a write or a transaction ends the read batch;
  // a read opens its snapshot (or a fresh one when it is too old).
  void BeforeStatement(bool write);
  void CloseReadBatch();
  void LeaveOldSnapshot();
  // Before a write: the write batch's transaction, begun when a batch is
  // wanted and none is open (a transaction that SQLite gave up marks the
  // batch lost).
  void OpenWriteBatch();
  struct WriteBatch {
    bool wanted = false;
    bool open = false;
    bool lost = false;
  };
  WriteBatch m_write;
  struct ReadBatch {
    bool wanted = false;
    bool open = false;
    uint64_t serial = 0;
    int64_t openedMs = 0;
    int liveStatements = 0;
  };
  ReadBatch m_batch;
  // Folders as read under the snapshot of m_folderSerial: under one snapshot
  // a folder reads the same every time.
  std::unordered_map<int64_t, Folder> m_folders;
  uint64_t m_folderSerial = 0;
  // Prepared statements kept for their next use, by their text: a store is
  // asked the same few dozen questions over and over.
  struct StatementCache;
  std::unique_ptr<StatementCache> m_statements;
  std::unique_ptr<sqlite::Database> m_db;
  std::string m_path;
  std::string m_error;
  friend class Statement;
  friend class Transaction;
};

// True when a class name is of that filter kind (MAIL, APPOINTMENT, ...).
bool ClassIsKind(const std::string& className, const std::string& kindWord);

}  // namespace platform::gw
