// The post office's items: made, read (one by one, many at a time, by a
// search), changed, moved to the trash, sent and retracted; their recipients.

#include "platform/postoffice.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/gwapi.h"
#include "platform/gwfilter.h"
#include "postoffice_store.h"

namespace platform::gw {

int64_t PostOffice::AddItem(Item& item) {
  Folder folder;
  // The folder must exist, and the item's owner is always taken from it, overriding whatever the
  // caller set.
  if (!GetFolder(item.folderId, folder)) {
    m_error = "no folder for the item";
    return 0;
  }
  item.ownerId = folder.ownerId;
  const double now = Now();
  // A missing created date becomes now; a missing modified date becomes the later of created and
  // now, so an item created 10 seconds ahead of now gets modified equal to created.
  if (item.created == 0) item.created = now;
  if (item.modified == 0) item.modified = item.created > now ? item.created : now;
  // One transaction covers the item, its key and its recipients, so they are committed together or
  // not at all.
  Transaction tx(*this);
  // The row is chosen here so that rows freed by emptying the trash are not reused; without a
  // value, NULL is bound and SQLite picks the row itself.
  const std::optional<int64_t> row = RowForNewItem();
  Statement s(*this,
              "INSERT INTO items(id, owner, folder, class_name, box_type, created, modified, from_text, subject, body, "
              "sender_name, sender_email, priority, opened, private, accepted, completed, place, start_date, "
              "end_date, task_date, alarm, show_as, priority_text, priority_number, made_key) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (row) {
    s.bind(*row);
  } else {
    s.bindNull();
  }
  s.bind(item.ownerId).bind(item.folderId).bind(item.className).bind(item.boxType).bind(item.created)
      .bind(item.modified).bind(item.fromText).bind(item.subject).bind(item.body).bind(item.senderName)
      .bind(item.senderEmail).bind(item.priority).bind(item.opened ? 1 : 0).bind(item.isPrivate ? 1 : 0)
      .bind(item.accepted ? 1 : 0).bind(item.completed ? 1 : 0).bind(item.place).bind(item.startDate)
      .bind(item.endDate).bind(item.taskDate).bind(item.alarm).bind(item.showAs).bind(item.priorityText)
      .bind(item.priorityNumber);
  // The key goes in with the item, never after it.
  if (item.madeKey.empty()) {
    s.bindNull();
  } else {
    s.bind(item.madeKey);
  }
  if (!tx.ok() || !s.run()) return 0;
  // The row just inserted supplies both item.id and the first part of item_id, whose last part is
  // the box type.
  item.id = sqlite3_last_insert_rowid(m_db->handle());
  item.itemId = Hex(item.id, "") + "." + Name() + "." + std::to_string(item.ownerId) + ".1.1.0.1@" +
                std::to_string(item.boxType);
  Statement key(*this, "UPDATE items SET item_id = ? WHERE id = ?");
  key.bind(item.itemId).bind(item.id);
  if (!key.run()) return 0;
  // Each recipient's new row id is written back into the caller's item.
  for (Recipient& r : item.recipients) {
    Statement rs(*this,
                 "INSERT INTO recipients(item, display_name, address, address_type, kind, status) "
                 "VALUES (?, ?, ?, ?, ?, ?)");
    rs.bind(item.id).bind(r.displayName).bind(r.address).bind(r.addressType).bind(r.kind).bind(r.status);
    if (!rs.run()) return 0;
    r.id = sqlite3_last_insert_rowid(m_db->handle());
  }
  return tx.commit() ? item.id : 0;
}

namespace {
constexpr const char* kItemBasicsColumns =
    "SELECT id, item_id, owner, folder, class_name, box_type, created, modified FROM items ";

// The column indexes follow the order of kItemBasicsColumns.
void ReadItemBasics(const Statement& s, Item& item) {
  item.id = s.i64(0);
  item.itemId = s.text(1);
  item.ownerId = s.i64(2);
  item.folderId = s.i64(3);
  item.className = s.text(4);
  item.boxType = s.i32(5);
  item.created = s.dbl(6);
  item.modified = s.dbl(7);
}
}  // namespace

bool PostOffice::GetItemBasics(int64_t id, Item& item) {
  Statement s(*this, std::string(kItemBasicsColumns) + "WHERE id = ?");
  s.bind(id);
  if (!s.step()) return false;
  ReadItemBasics(s, item);
  return true;
}

bool PostOffice::FindItem(int64_t ownerId, const std::string& itemId, Item& item) {
  if (itemId.empty()) return false;
  Statement s(*this, std::string(kItemBasicsColumns) + "WHERE owner = ? AND item_id = ?");
  s.bind(ownerId).bind(itemId);
  if (!s.step()) return false;
  ReadItemBasics(s, item);
  return true;
}

bool PostOffice::IsItemInTrash(int64_t ownerId, const std::string& itemId) {
  if (itemId.empty()) return false;
  Statement s(*this, "SELECT deleted FROM items WHERE owner = ? AND item_id = ?");
  s.bind(ownerId).bind(itemId);
  return s.step() && s.i32(0) != 0;
}

FieldValue PostOffice::GetItemField(int64_t id, ItemField field) {
  const char* column = ColumnOf(field);
  // A field with no column yields an empty value, as does an id with no row.
  if (column == nullptr) return std::monostate{};
  Statement s(*this, std::string("SELECT ") + column + " FROM items WHERE id = ?");
  s.bind(id);
  return s.step() ? s.value(0) : FieldValue{};
}

namespace {
// The columns of an item row in the order of the properties, so column 4 + n
// is property n.
const std::string& ItemRowColumns() {
  static const std::string columns = [] {
    std::string text = "SELECT id, item_id, owner, folder";
    // The columns are built once from ColumnOf over every field in enum order; ReadItemRow relies
    // on that same order.
    for (size_t n = 0; n < kItemFieldCount; ++n) text += std::string(", ") + ColumnOf(static_cast<ItemField>(n));
    return text + " FROM items ";
  }();
  return columns;
}

void ReadItemRow(const Statement& s, ItemRow& row) {
  row.id = s.i64(0);
  row.itemId = s.text(1);
  row.ownerId = s.i64(2);
  row.folderId = s.i64(3);
  // Field n is read from column 4 + n, past the four fixed columns.
  for (size_t n = 0; n < kItemFieldCount; ++n) row.fields[n] = s.value(static_cast<int>(4 + n));
}

constexpr const char* kRecipientColumns = "SELECT id, display_name, address, address_type, kind, status, item FROM recipients ";

void ReadRecipient(const Statement& s, Recipient& r) {
  r.id = s.i64(0);
  r.displayName = s.text(1);
  r.address = s.text(2);
  r.addressType = s.text(3);
  r.kind = s.i32(4);
  // Column 6, the recipient's item, is not stored in the Recipient; callers use it to place the
  // recipient.
  r.status = s.i32(5);
}

// Steps a statement over recipients (their item in column 6) and adds each
// to the list of its item's row, as `position` places the rows; recipients
// of items without a row are passed over.
bool ReadRecipientsOfRows(Statement& s, const std::unordered_map<int64_t, size_t>& position,
                          std::vector<std::vector<Recipient>>& recipients) {
  while (s.step()) {
    const auto found = position.find(s.i64(6));
    if (found == position.end()) continue;
    Recipient r;
    ReadRecipient(s, r);
    recipients[found->second].push_back(std::move(r));
  }
  // Skipping recipients of unknown items is not an error; only a failed step makes this return
  // false.
  return !s.failed();
}

// "(?, ?, ..., ?)" with one mark for each id a many-item read takes.
const std::string& ManyIdMarks() {
  static const std::string marks = [] {
    std::string text = "(?";
    // The statement text holds exactly kManyItems marks, so it never changes with the number of
    // ids.
    for (size_t n = 1; n < PostOffice::kManyItems; ++n) text += ", ?";
    return text + ")";
  }();
  return marks;
}

// Binds the ids (at most kManyItems), the places left over as NULL (which
// match no row), so every many-item read is one cached statement.
void BindManyIds(Statement& s, const std::vector<int64_t>& ids) {
  // Ids past kManyItems would be ignored, so callers must check the count first, as GetItemRows
  // does.
  for (size_t n = 0; n < PostOffice::kManyItems; ++n) {
    if (n < ids.size()) {
      s.bind(ids[n]);
    } else {
      s.bindNull();
    }
  }
}
}  // namespace

bool PostOffice::GetItemRow(int64_t id, ItemRow& row) {
  static const std::string sql = ItemRowColumns() + "WHERE id = ?";
  Statement s(*this, sql);
  s.bind(id);
  if (!s.step()) return false;
  ReadItemRow(s, row);
  return true;
}

bool PostOffice::FindItemRow(int64_t ownerId, const std::string& itemId, ItemRow& row) {
  if (itemId.empty()) return false;
  static const std::string sql = ItemRowColumns() + "WHERE owner = ? AND item_id = ?";
  Statement s(*this, sql);
  s.bind(ownerId).bind(itemId);
  if (!s.step()) return false;
  ReadItemRow(s, row);
  return true;
}

bool PostOffice::GetItemRows(const std::vector<int64_t>& ids, std::vector<ItemRow>& rows,
                             std::vector<std::vector<Recipient>>& recipients) {
  rows.clear();
  recipients.clear();
  // More ids than kManyItems are refused with both outputs left empty; no ids is a success with
  // nothing read.
  if (ids.size() > kManyItems) {
    m_error = "too many items for one read";
    return false;
  }
  if (ids.empty()) return true;
  static const std::string rowSql = ItemRowColumns() + "WHERE id IN " + ManyIdMarks();
  static const std::string recipientSql =
      std::string(kRecipientColumns) + "WHERE item IN " + ManyIdMarks() + " ORDER BY item, id";
  // Both reads see one state of the store: the read batch's snapshot (the
  // first statement lives on, so the batch cannot be renewed between them),
  // else a read transaction of their own.
  std::optional<Transaction> tx;
  // Inside a wanted batch the batch's snapshot is used; otherwise a read-only transaction is
  // opened here.
  if (!m_batch.wanted) {
    tx.emplace(*this, false);
    if (!tx->ok()) return false;
  }
  std::unordered_map<int64_t, size_t> position;
  rows.reserve(ids.size());
  Statement items(*this, rowSql);
  BindManyIds(items, ids);
  while (items.step()) {
    // Rows come in the order the query yields them, not the order of ids; a duplicated id gives a
    // single row, and an unknown id gives none.
    position.emplace(items.i64(0), rows.size());
    rows.emplace_back();
    ReadItemRow(items, rows.back());
  }
  if (items.failed()) return false;
  // There is one recipient list per row found, at the same index, empty for items without
  // recipients.
  recipients.resize(rows.size());
  Statement s(*this, recipientSql);
  BindManyIds(s, ids);
  return ReadRecipientsOfRows(s, position, recipients);
}

// ---- Contents tables ------------------------------------------------------------

namespace {

constexpr const char* kSummaryColumns =
    "SELECT id, item_id, modified, deleted, flag19, class_name, made_key FROM items ";

void ReadSummary(const Statement& s, ItemSummary& row) {
  row.id = s.i64(0);
  row.itemId = s.text(1);
  row.modified = s.dbl(2);
  row.deleted = s.i64(3) != 0;
  row.hidden = s.i64(4) != 0;
  row.className = s.text(5);
  row.madeKey = s.text(6);
}

}  // namespace

bool PostOffice::OwnerItemSummaries(int64_t ownerId, std::vector<ItemSummary>& rows) {
  rows.clear();
  // A snapshot of its own: a table shows the store as it is when read.
  Transaction tx(*this, false);
  // Both the count and the row read run inside this one read transaction, so the reservation
  // matches the rows that follow.
  if (!tx.ok()) return false;
  // The rows' number first: a table of every item of a large account is
  // the largest thing a docking holds, and a vector grown row by row would
  // hold up to twice its rows while it grows.
  {
    Statement count(*this, "SELECT count(*) FROM items WHERE owner = ?");
    count.bind(ownerId);
    // If the count cannot be read, the vector just grows without a reservation.
    if (count.step()) rows.reserve(static_cast<size_t>(count.i64(0)));
  }
  static const std::string sql = std::string(kSummaryColumns) + "WHERE owner = ? ORDER BY id";
  Statement s(*this, sql);
  s.bind(ownerId);
  while (s.step()) {
    rows.emplace_back();
    ReadSummary(s, rows.back());
  }
  return !s.failed();
}

bool PostOffice::ItemSummaries(const std::vector<int64_t>& ids, std::vector<ItemSummary>& rows) {
  rows.clear();
  if (ids.empty()) return true;
  // The ids go in as one JSON array: one statement for any number of items.
  std::string list = "[";
  for (const int64_t id : ids) {
    // A comma is added before every id except the first.
    if (list.size() > 1) list += ',';
    list += std::to_string(id);
  }
  list += ']';
  // With ids 5 and 3 the bound text is "[5,3]", and json_each turns it into the values matched by
  // IN.
  static const std::string sql = std::string(kSummaryColumns) + "WHERE id IN (SELECT value FROM json_each(?))";
  Transaction tx(*this, false);
  if (!tx.ok()) return false;
  Statement s(*this, sql);
  s.bind(list);
  std::unordered_map<int64_t, ItemSummary> found;
  found.reserve(ids.size());
  while (s.step()) {
    ItemSummary row;
    ReadSummary(s, row);
    const int64_t id = row.id;
    found.emplace(id, std::move(row));
  }
  if (s.failed()) return false;
  rows.reserve(found.size());
  // Results follow the order of ids: unknown ids are dropped, and a duplicated id gives its row
  // again at each place it appears.
  for (const int64_t id : ids) {
    const auto item = found.find(id);
    if (item != found.end()) rows.push_back(item->second);
  }
  return true;
}

bool PostOffice::SetItemField(int64_t id, ItemField field, const FieldValue& value) {
  const char* column = ColumnOf(field);
  if (column == nullptr) return false;
  // The modified date itself, and the note of a change carried into the
  // item (which changes nothing of it), leave the item's date alone.
  const bool dates = field != ItemField::Modified && field != ItemField::CarriedChange;
  // Parameter 1 is the value, 2 the id and 3 the new modified date, matching the order of the
  // binds below.
  const std::string sql = dates ? std::string("UPDATE items SET ") + column + " = ?1, modified = ?3 WHERE id = ?2"
                                : std::string("UPDATE items SET ") + column + " = ?1 WHERE id = ?2";
  Statement s(*this, sql);
  s.bind(value).bind(id);
  if (dates) s.bind(Now());
  // Success needs exactly one changed row, so an unknown id gives false.
  return s.run() && sqlite3_changes(m_db->handle()) == 1;
}

bool PostOffice::TouchItem(int64_t id) {
  Statement s(*this, "UPDATE items SET modified = ? WHERE id = ?");
  s.bind(Now()).bind(id);
  return s.run() && sqlite3_changes(m_db->handle()) == 1;
}

int32_t PostOffice::CountFolderItems(int64_t folderId) {
  // Items in the trash are left out of the count, and a failed read also counts as 0.
  Statement s(*this, "SELECT COUNT(*) FROM items WHERE folder = ? AND deleted = 0");
  s.bind(folderId);
  return s.step() ? s.i32(0) : 0;
}

std::vector<int64_t> PostOffice::FolderItems(int64_t folderId) {
  std::vector<int64_t> ids;
  Statement s(*this, "SELECT id FROM items WHERE folder = ? AND deleted = 0 ORDER BY id");
  s.bind(folderId);
  while (s.step()) ids.push_back(s.i64(0));
  return ids;
}

std::vector<Recipient> PostOffice::Recipients(int64_t itemId) {
  std::vector<Recipient> list;
  static const std::string sql = std::string(kRecipientColumns) + "WHERE item = ? ORDER BY id";
  Statement s(*this, sql);
  s.bind(itemId);
  while (s.step()) {
    Recipient r;
    ReadRecipient(s, r);
    list.push_back(std::move(r));
  }
  return list;
}

int64_t PostOffice::AddRecipient(int64_t itemId, const Recipient& r) {
  Transaction tx(*this);
  Statement s(*this, "INSERT INTO recipients(item, display_name, address, address_type, kind, status) "
                     "VALUES (?, ?, ?, ?, ?, 0)");
  s.bind(itemId).bind(r.displayName).bind(r.address).bind(r.addressType).bind(r.kind);
  // New recipients always start with status 0, and their item's modified date is bumped in the
  // same transaction.
  if (!tx.ok() || !s.run()) return 0;
  const int64_t id = sqlite3_last_insert_rowid(m_db->handle());
  return TouchItem(itemId) && tx.commit() ? id : 0;
}

bool PostOffice::SetRecipientField(int64_t recipientId, bool addressType, const std::string& value) {
  Statement s(*this, addressType ? "UPDATE recipients SET address_type = ? WHERE id = ?"
                                 : "UPDATE recipients SET address = ? WHERE id = ?");
  s.bind(value).bind(recipientId);
  return s.run() && sqlite3_changes(m_db->handle()) == 1;
}

bool PostOffice::DeleteItem(int64_t id) {
  Item item;
  Folder trash;
  // Both the item and its owner's trash folder must exist before anything changes.
  if (!GetItemBasics(id, item) || !FindSpecialFolder(item.ownerId, FOLDER_TRASH, trash)) {
    m_error = "no such item";
    return false;
  }
  // The current folder is kept in prev_folder so that UndeleteItem can put the item back; for an
  // item already in the trash nothing changes, and true is still returned.
  Statement s(*this, "UPDATE items SET deleted = 1, prev_folder = folder, folder = ?, modified = ? "
                     "WHERE id = ? AND deleted = 0");
  s.bind(trash.id).bind(Now()).bind(id);
  return s.run();
}

bool PostOffice::MoveItem(int64_t id, int64_t folderId) {
  // A folder that does not exist makes the subquery NULL, which matches no owner, so the move is
  // refused like a folder of another owner.
  Statement s(*this, "UPDATE items SET folder = ?1, modified = ?2 WHERE id = ?3 AND deleted = 0 AND "
                     "owner = (SELECT owner FROM folders WHERE id = ?1)");
  s.bind(folderId).bind(Now()).bind(id);
  if (!s.run()) return false;
  if (sqlite3_changes(m_db->handle()) == 1) return true;
  m_error = "no such item outside the trash, or a folder of another owner";
  return false;
}

bool PostOffice::UndeleteItem(int64_t id) {
  Statement s(*this, "UPDATE items SET deleted = 0, folder = prev_folder, modified = ? "
                     "WHERE id = ? AND deleted = 1 AND prev_folder <> 0");
  s.bind(Now()).bind(id);
  if (!s.run()) return false;
  if (sqlite3_changes(m_db->handle()) == 1) return true;
  m_error = "the item is not in the trash";
  return false;
}

bool PostOffice::IsInTrash(int64_t id) {
  Statement s(*this, "SELECT deleted FROM items WHERE id = ?");
  s.bind(id);
  return s.step() && s.i32(0) != 0;
}

std::vector<int64_t> PostOffice::TrashItems(int64_t ownerId) {
  std::vector<int64_t> ids;
  Statement s(*this, "SELECT id FROM items WHERE owner = ? AND deleted = 1 ORDER BY id");
  s.bind(ownerId);
  while (s.step()) ids.push_back(s.i64(0));
  return ids;
}

// The highest row of an item the trash's emptying removed (0 for none):
// an item's id is made from its row, and SQLite would give the row of a
// removed last item to the next one.
constexpr const char* kRemovedItemRowsKey = "removed_item_rows";

std::optional<int64_t> PostOffice::RowForNewItem() {
  // With items ending at row 40 and a remembered value of 57, this gives 58; without the meta row
  // the query yields nothing, and the item's row is left to SQLite.
  Statement s(*this, "SELECT MAX(COALESCE((SELECT MAX(id) FROM items), 0), CAST(value AS INTEGER)) + 1 FROM meta "
                     "WHERE key = ?");
  s.bind(kRemovedItemRowsKey);
  if (!s.step()) return std::nullopt;
  return s.i64(0);
}

int PostOffice::EmptyTrash(int64_t ownerId) {
  Transaction tx(*this);
  // The result is the number of items removed, 0 when the trash is empty, and -1 on any failure.
  if (!tx.ok()) return -1;
  int64_t highest = 0;
  int count = 0;
  {
    Statement s(*this, "SELECT COUNT(*), COALESCE(MAX(id), 0) FROM items WHERE owner = ? AND deleted = 1");
    s.bind(ownerId);
    if (!s.step()) return -1;
    count = s.i32(0);
    highest = s.i64(1);
  }
  if (count == 0) return tx.commit() ? 0 : -1;
  // Recipients must go first, because their subquery finds the trashed items that the next
  // statement deletes.
  Statement recipients(*this, "DELETE FROM recipients WHERE item IN (SELECT id FROM items WHERE owner = ? AND deleted = 1)");
  recipients.bind(ownerId);
  Statement items(*this, "DELETE FROM items WHERE owner = ? AND deleted = 1");
  items.bind(ownerId);
  Statement kept(*this,
                 "INSERT INTO meta(key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = "
                 "MAX(CAST(value AS INTEGER), CAST(excluded.value AS INTEGER))");
  kept.bind(kRemovedItemRowsKey).bind(std::to_string(highest));
  if (!recipients.run() || !items.run() || !kept.run() || !tx.commit()) return -1;
  return count;
}

bool PostOffice::SendItem(int64_t id) {
  Item item;
  if (!GetItemBasics(id, item)) {
    m_error = "no such item";
    return false;
  }
  // Only drafts outside the trash can be sent, and only when they have at least one recipient.
  if (item.boxType != BOX_DRAFT || IsInTrash(id)) {
    m_error = "only a draft can be sent";
    return false;
  }
  const std::vector<Recipient> recipients = Recipients(id);
  if (recipients.empty()) {
    m_error = "the item has no recipients";
    return false;
  }
  User sender;
  Folder sent;
  if (!GetUser(item.ownerId, sender) || !FindSpecialFolder(item.ownerId, FOLDER_SENT_ITEMS, sent)) return false;
  Transaction tx(*this);
  if (!tx.ok()) return false;
  const double now = Now();
  // The item moves to the sender's sent folder with new dates and the sender's name and e-mail;
  // from_text is set only when it is empty.
  Statement move(*this, "UPDATE items SET folder = ?, box_type = 2, created = ?, modified = ?, sender_name = ?, "
                        "sender_email = ?, from_text = CASE WHEN from_text = '' THEN ? ELSE from_text END "
                        "WHERE id = ?");
  move.bind(sent.id).bind(now).bind(now).bind(sender.displayName).bind(sender.email).bind(sender.displayName)
      .bind(id);
  if (!move.run()) return false;
  // An incoming copy for each recipient that is a user here (by e-mail,
  // user id or display name).
  for (const Recipient& r : recipients) {
    User user;
    bool found = false;
    {
      Statement u(*this, "SELECT id, user_id, display_name, email FROM users WHERE (email <> '' AND email = ?1 "
                         "COLLATE KVNOCASE) OR user_id = ?1 COLLATE KVNOCASE OR display_name = ?2 COLLATE KVNOCASE "
                         "LIMIT 1");
      // Parameter 1 is the address, matched against e-mail and user id; parameter 2 is the display
      // name, or the address when the name is empty.
      u.bind(r.address).bind(r.displayName.empty() ? r.address : r.displayName);
      if (u.step()) {
        ReadUser(u, user);
        found = true;
      }
    }
    // A recipient who is not a user here, or who has no mailbox folder, is skipped without failing
    // the send.
    if (!found) continue;
    Folder mailbox;
    if (!FindSpecialFolder(user.id, FOLDER_MAILBOX, mailbox)) continue;
    const std::optional<int64_t> row = RowForNewItem();
    Statement copy(*this,
                   "INSERT INTO items(id, owner, folder, source, class_name, box_type, created, modified, from_text, "
                   "subject, body, sender_name, sender_email, priority, place, start_date, end_date, task_date, "
                   "alarm, show_as, priority_text, priority_number) SELECT ?, ?, ?, id, class_name, 1, ?, ?, from_text, "
                   "subject, body, sender_name, sender_email, priority, place, start_date, end_date, task_date, "
                   "alarm, show_as, priority_text, priority_number FROM items WHERE id = ?");
    if (row) {
      copy.bind(*row);
    } else {
      copy.bindNull();
    }
    copy.bind(user.id).bind(mailbox.id).bind(now).bind(now).bind(id);
    if (!copy.run()) return false;
    const int64_t copyId = sqlite3_last_insert_rowid(m_db->handle());
    Statement key(*this, "UPDATE items SET item_id = ? WHERE id = ?");
    // The copy's key ends in "@1", which matches the box type 1 given to the copy, in the same
    // form AddItem uses.
    key.bind(Hex(copyId, "") + "." + Name() + "." + std::to_string(user.id) + ".1.1.0.1@1").bind(copyId);
    Statement recipientsCopy(*this,
                             "INSERT INTO recipients(item, display_name, address, address_type, kind, status) "
                             "SELECT ?, display_name, address, address_type, kind, 1 FROM recipients WHERE item = ?");
    recipientsCopy.bind(copyId).bind(id);
    Statement delivered(*this, "UPDATE recipients SET status = 1 WHERE id = ?");
    delivered.bind(r.id);
    if (!key.run() || !recipientsCopy.run() || !delivered.run()) return false;
  }
  return tx.commit();
}

bool PostOffice::RetractItem(int64_t id) {
  Item item;
  // Only items whose box type is BOX_OUTGOING can be retracted.
  if (!GetItemBasics(id, item) || item.boxType != BOX_OUTGOING) {
    m_error = "only a sent item can be retracted";
    return false;
  }
  Transaction tx(*this);
  // Every copy still outside the trash is marked deleted and moved into the folder of type 30
  // belonging to that copy's owner, remembering its folder in prev_folder.
  Statement copies(*this, "UPDATE items SET flag12 = 1, deleted = 1, prev_folder = folder, modified = ?, "
                          "folder = (SELECT f.id FROM folders f WHERE f.owner = items.owner AND f.type = 30) "
                          "WHERE source = ? AND deleted = 0");
  copies.bind(Now()).bind(id);
  // Every recipient of the original goes back to status 0.
  Statement status(*this, "UPDATE recipients SET status = 0 WHERE item = ?");
  status.bind(id);
  return tx.ok() && copies.run() && status.run() && tx.commit();
}

bool PostOffice::Search(const std::vector<SearchPlace>& places, const std::string& filter,
                        std::vector<int64_t>& ids) {
  ids.clear();
  ItemFilter compiled;
  std::string error;
  // The filter is compiled before the places are looked at, so a bad filter is reported even when
  // there are no places.
  if (!compiled.Compile(filter, error)) {
    m_error = "invalid filter: " + error;
    return false;
  }
  if (places.empty()) return true;
  // The filter is evaluated here, item by item, over what the places hold;
  // one read transaction gives every place the same view.
  Transaction tx(*this, false);
  if (!tx.ok()) return false;
  std::unordered_set<int64_t> seen;
  std::vector<std::pair<double, int64_t>> found;  // modified, id
  for (const SearchPlace& place : places) {
    Statement s(*this, std::string("SELECT id, class_name, box_type, created, modified, start_date, end_date, "
                                   "accepted, completed, opened, private FROM items WHERE deleted = 0 AND ") +
                           (place.folderId != 0 ? "folder = ?" : "owner = ?"));
    s.bind(place.folderId != 0 ? place.folderId : place.accountId);
    ItemFacts item;
    while (s.step()) {
      // An item reached through several places is judged and listed only once.
      if (!seen.insert(s.i64(0)).second) continue;
      item.className = s.text(1);
      item.boxType = s.i32(2);
      item.created = s.dbl(3);
      item.modified = s.dbl(4);
      item.startDate = s.dbl(5);
      item.endDate = s.dbl(6);
      item.accepted = s.i64(7) != 0;
      item.completed = s.i64(8) != 0;
      item.opened = s.i64(9) != 0;
      item.isPrivate = s.i64(10) != 0;
      if (compiled.Matches(item)) found.emplace_back(item.modified, s.i64(0));
    }
    if (s.failed()) return false;
  }
  // Newest modified first.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    // Ties in modified date are broken by higher id first: items (5.0, 3) and (5.0, 9) come out as
    // 9 and then 3.
    return a.first != b.first ? a.first > b.first : a.second > b.second;
  });
  ids.reserve(found.size());
  for (const auto& [modified, id] : found) ids.push_back(id);
  return true;
}

namespace {
// What a filter looks at, from a whole row.
ItemFacts FactsOf(const ItemRow& row) {
  auto number = [&](ItemField field) {
    const FieldValue& value = row[field];
    // Numbers may be stored as either double or integer; any other value counts as 0.
    if (const auto* d = std::get_if<double>(&value)) return *d;
    if (const auto* i = std::get_if<int64_t>(&value)) return static_cast<double>(*i);
    return 0.0;
  };
  ItemFacts facts;
  // A class name that is not text leaves className at its default.
  if (const auto* name = std::get_if<std::string>(&row[ItemField::ClassName])) facts.className = *name;
  facts.boxType = static_cast<int32_t>(number(ItemField::BoxType));
  facts.created = number(ItemField::Created);
  facts.modified = number(ItemField::Modified);
  facts.startDate = number(ItemField::StartDate);
  facts.endDate = number(ItemField::EndDate);
  facts.accepted = number(ItemField::Accepted) != 0;
  facts.completed = number(ItemField::Completed) != 0;
  facts.opened = number(ItemField::Opened) != 0;
  facts.isPrivate = number(ItemField::Private) != 0;
  return facts;
}
}  // namespace

bool PostOffice::SearchRows(int64_t ownerId, const std::string& filter, double modifiedAfter,
                            std::vector<ItemRow>& rows, std::vector<std::vector<Recipient>>& recipients) {
  rows.clear();
  recipients.clear();
  ItemFilter compiled;
  std::string error;
  if (!compiled.Compile(filter, error)) {
    m_error = "invalid filter: " + error;
    return false;
  }
  // Only items modified strictly after modifiedAfter are read; the filter is applied here, row by
  // row.
  static const std::string rowSql = ItemRowColumns() + "WHERE owner = ? AND deleted = 0 AND modified > ?";
  static const std::string recipientSql =
      "SELECT r.id, r.display_name, r.address, r.address_type, r.kind, r.status, r.item FROM recipients r "
      "JOIN items i ON i.id = r.item WHERE i.owner = ? AND i.deleted = 0 AND i.modified > ? ORDER BY r.item, r.id";
  // Both reads see one state of the store.
  Transaction tx(*this, false);
  if (!tx.ok()) return false;
  std::unordered_map<int64_t, size_t> position;
  Statement items(*this, rowSql);
  items.bind(ownerId).bind(modifiedAfter);
  ItemRow row;
  while (items.step()) {
    ReadItemRow(items, row);
    if (!compiled.Matches(FactsOf(row))) continue;
    position.emplace(row.id, rows.size());
    rows.push_back(std::move(row));
  }
  if (items.failed()) return false;
  recipients.resize(rows.size());
  Statement s(*this, recipientSql);
  s.bind(ownerId).bind(modifiedAfter);
  return ReadRecipientsOfRows(s, position, recipients);
}

}  // namespace platform::gw
