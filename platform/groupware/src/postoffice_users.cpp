// The post office's users: accounts with their folder tree and system
// address-book entry, passwords and keys, proxy rights and history.

#include "platform/postoffice.h"

#include "platform/gwapi.h"
#include "platform/protect.h"
#include "postoffice_store.h"

namespace platform::gw {

// Makes an account in one write transaction: the users row, a root folder named after the user
// with eight special folders under it, and an entry in the system address book. Any step that
// fails returns 0 before the commit, so the transaction (or, inside a write batch, its savepoint)
// is rolled back and no part of the account stays. Returns the new row id.
int64_t PostOffice::AddUser(const std::string& userId, const std::string& displayName, const std::string& email,
                            const std::string& password, const std::string& key) {
  // Sizes count bytes of the text: a user id of 1 to 256, a display name and email of at most 256
  // each; an empty display name is allowed and replaced by the user id below.
  if (userId.empty() || userId.size() > 256 || displayName.size() > 256 || email.size() > 256) {
    m_error = "a user id of 1 to 256 characters is needed";
    return 0;
  }
  // The key is optional: empty means the account has none, otherwise it must be exactly 64
  // characters.
  if (!key.empty() && key.size() != 64) {
    m_error = "a key has 64 characters";
    return 0;
  }
  // Hashing happens before the transaction begins, so none is open while it runs. An account
  // without a key stores an empty key_hash, which CheckKey reads as no key.
  const std::string passwordHash = HashPassword(password);
  const std::string keyHash = key.empty() ? std::string() : HashPassword(key);
  // An empty hash is taken as the hashing having failed.
  if (passwordHash.empty() || (!key.empty() && keyHash.empty())) {
    m_error = "the password cannot be hashed";
    return 0;
  }
  // A write transaction; per the shared header it first ends any read batch of this post office.
  Transaction tx(*this);
  if (!tx.ok()) return 0;
  Statement insert(*this,
                   "INSERT INTO users(user_id, display_name, email, password_hash, key_hash) VALUES (?, ?, ?, ?, ?)");
  // Five bindings in the INSERT's column order; an empty display name becomes the user id, here
  // and for the root folder and the address-book entry.
  insert.bind(userId).bind(displayName.empty() ? userId : displayName).bind(email).bind(passwordHash).bind(keyHash);
  if (!insert.run()) return 0;
  // The row id of the insert just run on this connection, the users.id the folders and the entry
  // refer to.
  const int64_t id = sqlite3_last_insert_rowid(m_db->handle());
  // The account's folder tree.
  const int64_t root = AddFolder(id, 0, displayName.empty() ? userId : displayName, FOLDER_ROOT);
  // Returning here skips the commit, so the user row inserted above is rolled back with it.
  if (root == 0) return 0;
  // The special folders every account gets, made in this order as children of the root.
  static const std::pair<const char*, int32_t> special[] = {
      {"Mailbox", FOLDER_MAILBOX},         {"Calendar", FOLDER_CALENDAR},     {"Cabinet", FOLDER_CABINET},
      {"Work In Progress", FOLDER_WORK_IN_PROGRESS}, {"Sent Items", FOLDER_SENT_ITEMS},
      {"Checklist", FOLDER_TYPE_8},        {"Contacts", FOLDER_TYPE_13},      {"Trash", FOLDER_TRASH}};
  for (const auto& [name, type] : special) {
    if (AddFolder(id, root, name, type) == 0) return 0;
  }
  // The user's entry in the system address book.
  Statement entry(*this,
                  "INSERT INTO entries(book, display_name, email, address_type, object_type, revision, user) "
                  "SELECT id, ?, ?, 'NGW', 1, 2, ? FROM books WHERE owner = 0 AND kind = 1");
  // The INSERT ... SELECT adds one entry to each book with owner 0 and kind 1; its user column
  // links the entry back to the account.
  entry.bind(displayName.empty() ? userId : displayName).bind(email).bind(id);
  if (!entry.run() || !tx.commit()) return 0;
  return id;
}

// False when no row has this id; m_error is written only when the statement fails.
bool PostOffice::GetUser(int64_t id, User& user) {
  Statement s(*this, "SELECT id, user_id, display_name, email FROM users WHERE id = ?");
  s.bind(id);
  if (!s.step()) return false;
  ReadUser(s, user);
  return true;
}

// Matches the name as a user id and as a display name, each under the KVNOCASE collation; LIMIT 1
// keeps a single row when several match.
bool PostOffice::FindUser(const std::string& name, User& user) {
  Statement s(*this,
              "SELECT id, user_id, display_name, email FROM users WHERE user_id = ? COLLATE KVNOCASE "
              "UNION ALL SELECT id, user_id, display_name, email FROM users WHERE display_name = ? COLLATE KVNOCASE "
              "LIMIT 1");
  s.bind(name).bind(name);
  // An empty name is refused although it was bound, with the same error text as a name that is not
  // found.
  if (name.empty() || !s.step()) {
    m_error = "no user " + name;
    return false;
  }
  ReadUser(s, user);
  return true;
}

std::vector<User> PostOffice::ListUsers() {
  std::vector<User> users;
  Statement s(*this, "SELECT id, user_id, display_name, email FROM users ORDER BY id");
  while (s.step()) {
    User user;
    ReadUser(s, user);
    users.push_back(user);
  }
  return users;
}

// An unknown user yields false; a given check replaces VerifyPassword and receives the stored hash
// as is.
bool PostOffice::CheckPassword(int64_t userId, const std::string& password, const SecretCheck& check) {
  Statement s(*this, "SELECT password_hash FROM users WHERE id = ?");
  s.bind(userId);
  if (!s.step()) return false;
  const std::string hash = s.text(0);
  return check ? check(password, hash) : VerifyPassword(password, hash);
}

// An account stored without a key has an empty hash and is refused before any check runs, so no
// check function can accept a key for it.
bool PostOffice::CheckKey(int64_t userId, const std::string& key, const SecretCheck& check) {
  Statement s(*this, "SELECT key_hash FROM users WHERE id = ?");
  s.bind(userId);
  if (!s.step()) return false;
  const std::string hash = s.text(0);
  return !hash.empty() && (check ? check(key, hash) : VerifyPassword(key, hash));
}

// The owner grants the grantee the right to open the owner's mailbox; OR IGNORE turns a grant that
// conflicts with an existing row into a success that changes nothing.
bool PostOffice::GrantProxy(int64_t ownerId, int64_t granteeId) {
  if (ownerId == granteeId) {
    m_error = "a user needs no proxy right to the own mailbox";
    return false;
  }
  Statement s(*this, "INSERT OR IGNORE INTO proxy_rights(owner, grantee) VALUES (?, ?)");
  s.bind(ownerId).bind(granteeId);
  return s.run();
}

// True only when a grant row exists; a failed step also gives false.
bool PostOffice::HasProxy(int64_t ownerId, int64_t granteeId) {
  Statement s(*this, "SELECT 1 FROM proxy_rights WHERE owner = ? AND grantee = ?");
  s.bind(ownerId).bind(granteeId);
  return s.step();
}

// One row per user and owner; each open takes the user's next sequence number. Example: opening A
// (seq 1), then B (seq 2), then A again updates A's row to seq 3, so ProxyHistory lists A before
// B. The ON CONFLICT target needs a unique index on (user, owner).
bool PostOffice::RecordProxyOpen(int64_t userId, int64_t ownerId) {
  Statement s(*this,
              "INSERT INTO proxy_history(user, owner, opened, seq) VALUES (?1, ?2, ?3, "
              "(SELECT IFNULL(MAX(seq), 0) + 1 FROM proxy_history WHERE user = ?1)) "
              "ON CONFLICT(user, owner) DO UPDATE SET opened = excluded.opened, seq = excluded.seq");
  // The three binds fill ?1, ?2 and ?3 in order; ?1 appears twice in the text and is bound once.
  s.bind(userId).bind(ownerId).bind(Now());
  return s.run();
}

// The owners this user opened as proxy, the most recently opened first by sequence number.
std::vector<User> PostOffice::ProxyHistory(int64_t userId) {
  std::vector<User> users;
  Statement s(*this,
              "SELECT u.id, u.user_id, u.display_name, u.email FROM proxy_history h JOIN users u ON u.id = h.owner "
              "WHERE h.user = ? ORDER BY h.seq DESC");
  s.bind(userId);
  while (s.step()) {
    User user;
    ReadUser(s, user);
    users.push_back(user);
  }
  return users;
}

// The column order must match the SELECT lists of this file: id, user_id, display_name, email.
void ReadUser(const Statement& s, User& user) {
  user.id = s.i64(0);
  user.userId = s.text(1);
  user.displayName = s.text(2);
  user.email = s.text(3);
}

}  // namespace platform::gw
