// The post office's address books: books, their entries with fields and
// field definitions, the change stamp, and the whole store's dump.

#include "platform/postoffice.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "platform/datetime.h"
#include "platform/gwfilter.h"
#include "platform/text.h"
#include "postoffice_store.h"

namespace platform::gw {

int64_t PostOffice::AddBook(int64_t ownerId, const std::string& name, int32_t kind) {
  // The length counts bytes. FindBook also searches the shared books, so a user's book cannot take
  // the name of a shared one in any letter case. Returns the new row id, or 0 on failure.
  if (name.empty() || name.size() > 256) {
    m_error = "a book name of 1 to 256 characters is needed";
    return 0;
  }
  AddressBook existing;
  if (FindBook(ownerId, name, existing)) {
    m_error = "an address book named " + name + " exists already";
    return 0;
  }
  Statement s(*this, "INSERT INTO books(owner, name, kind) VALUES (?, ?, ?)");
  s.bind(ownerId).bind(name).bind(kind);
  return s.run() ? sqlite3_last_insert_rowid(m_db->handle()) : 0;
}

namespace {
// The trailing space lets a WHERE clause be appended directly. The column order is the one
// ReadEntry reads by index.
constexpr const char* kEntryColumns =
    "SELECT id, book, display_name, email, address_type, object_type, revision FROM entries ";

// Expects the columns of kEntryColumns in their order.
void ReadEntry(const Statement& s, Entry& entry) {
  entry.id = s.i64(0);
  entry.bookId = s.i64(1);
  entry.displayName = s.text(2);
  entry.email = s.text(3);
  entry.addressType = s.text(4);
  entry.objectType = s.i32(5);
  entry.revision = s.i32(6);
}

// Expects id, owner, name and kind as columns 0 to 3.
void ReadBook(const Statement& s, AddressBook& b) {
  b.id = s.i64(0);
  b.ownerId = s.i64(1);
  b.name = s.text(2);
  b.kind = s.i32(3);
}
}  // namespace

bool PostOffice::GetBook(int64_t id, AddressBook& book) {
  Statement s(*this, "SELECT id, owner, name, kind FROM books WHERE id = ?");
  s.bind(id);
  if (!s.step()) return false;
  ReadBook(s, book);
  return true;
}

std::vector<AddressBook> PostOffice::Books(int64_t ownerId) {
  std::vector<AddressBook> books;
  // "owner <> 0" is 0 for shared books, so they come first, then the owner's own; each group is
  // sorted by id. ownerId 0 lists only the shared books.
  Statement s(*this, "SELECT id, owner, name, kind FROM books WHERE owner = 0 OR owner = ? "
                     "ORDER BY owner <> 0, id");
  s.bind(ownerId);
  while (s.step()) {
    AddressBook b;
    ReadBook(s, b);
    books.push_back(b);
  }
  return books;
}

bool PostOffice::FindBook(int64_t ownerId, const std::string& name, AddressBook& book) {
  // Case-insensitive, and the first match in Books order wins, so a shared book comes before an
  // own book of the same name.
  for (const AddressBook& b : Books(ownerId)) {
    if (EqualsNoCase(b.name, name)) {
      book = b;
      return true;
    }
  }
  return false;
}

int64_t PostOffice::AddEntry(Entry& entry) {
  // The 1024 limits count bytes. A new entry starts at revision 2, and entry's id and revision are
  // updated in place on success.
  if (entry.displayName.size() > 1024 || entry.email.size() > 1024) {
    m_error = "the entry's texts are too long";
    return 0;
  }
  Statement s(*this, "INSERT INTO entries(book, display_name, email, address_type, object_type, revision) "
                     "VALUES (?, ?, ?, ?, ?, 2)");
  s.bind(entry.bookId).bind(entry.displayName).bind(entry.email).bind(entry.addressType).bind(entry.objectType);
  if (!s.run()) return 0;
  entry.id = sqlite3_last_insert_rowid(m_db->handle());
  entry.revision = 2;
  return entry.id;
}

bool PostOffice::GetEntry(int64_t id, Entry& entry) {
  // Built once on first call and kept.
  static const std::string sql = std::string(kEntryColumns) + "WHERE id = ?";
  Statement s(*this, sql);
  s.bind(id);
  if (!s.step()) return false;
  ReadEntry(s, entry);
  return true;
}

std::vector<int64_t> PostOffice::BookEntries(int64_t bookId) {
  std::vector<int64_t> ids;
  Statement s(*this, "SELECT id FROM entries WHERE book = ? ORDER BY id");
  s.bind(bookId);
  while (s.step()) ids.push_back(s.i64(0));
  return ids;
}

uint64_t PostOffice::ChangeStamp() {
  // SQLite's data version counts the commits of other connections seen by
  // this one, its total changes those of this one; the read batch's
  // snapshot holds the data version still while it is open.
  Statement s(*this, "PRAGMA data_version");
  if (!s.step()) return 0;
  const auto others = static_cast<uint64_t>(s.i64(0));
  const auto own = static_cast<uint64_t>(sqlite3_total_changes64(m_db->handle()));
  // The data version sits in the high 32 bits and the own change count in the low ones. The top
  // bit is flipped, so small counts, such as both zero, still give a nonzero stamp, unlike the 0
  // of a failed read. For example, 3 and 5 give (3 << 32) ^ 5 ^ (1 << 63).
  return (others << 32) ^ own ^ (uint64_t{1} << 63);
}

uint64_t PostOffice::OwnChanges() { return static_cast<uint64_t>(sqlite3_total_changes64(m_db->handle())); }

bool PostOffice::BookRows(int64_t bookId, std::vector<Entry>& entries, std::vector<std::vector<EntryField>>& fields) {
  entries.clear();
  fields.clear();
  // A read transaction, so the entry and field queries see one snapshot.
  Transaction tx(*this, false);
  if (!tx.ok()) return false;
  std::unordered_map<int64_t, size_t> position;
  static const std::string sql = std::string(kEntryColumns) + "WHERE book = ? ORDER BY id";
  Statement s(*this, sql);
  s.bind(bookId);
  while (s.step()) {
    Entry entry;
    ReadEntry(s, entry);
    // position maps an entry id to its index, so fields[i] holds the fields of entries[i] in the
    // order they were added (rowid).
    position.emplace(entry.id, entries.size());
    entries.push_back(std::move(entry));
  }
  if (s.failed()) return false;
  fields.resize(entries.size());
  Statement f(*this, "SELECT f.name, f.type, f.value, f.required, f.entry_id FROM fields f "
                     "JOIN entries e ON e.id = f.entry_id WHERE e.book = ? ORDER BY f.entry_id, f.rowid");
  f.bind(bookId);
  while (f.step()) {
    const auto found = position.find(f.i64(4));
    // A field whose entry id is not among the entries read is skipped.
    if (found == position.end()) continue;
    EntryField field;
    field.name = f.text(0);
    field.type = f.i32(1);
    if (!f.isNull(2)) field.value = f.text(2);
    field.required = f.i32(3) != 0;
    fields[found->second].push_back(std::move(field));
  }
  return !f.failed();
}

bool PostOffice::SetEntryName(int64_t id, const std::string& name) {
  // Every change bumps revision. An unknown id changes no row and gives false.
  Statement s(*this, "UPDATE entries SET display_name = ?, revision = revision + 1 WHERE id = ?");
  s.bind(name).bind(id);
  return s.run() && sqlite3_changes(m_db->handle()) == 1;
}

bool PostOffice::SetEntryEmail(int64_t id, const std::string& email) {
  Statement s(*this, "UPDATE entries SET email = ?, revision = revision + 1 WHERE id = ?");
  s.bind(email).bind(id);
  return s.run() && sqlite3_changes(m_db->handle()) == 1;
}

bool PostOffice::DeleteEntry(int64_t id) {
  // Fields go first, then the entry, in one transaction. Success needs exactly one entry row
  // deleted, so an unknown id gives false.
  Transaction tx(*this);
  Statement fields(*this, "DELETE FROM fields WHERE entry_id = ?");
  fields.bind(id);
  Statement entry(*this, "DELETE FROM entries WHERE id = ?");
  entry.bind(id);
  return tx.ok() && fields.run() && entry.run() && sqlite3_changes(m_db->handle()) == 1 && tx.commit();
}

bool PostOffice::FindEntries(int64_t bookId, const std::string& formula, std::vector<int64_t>& ids) {
  ids.clear();
  EntryFormula compiled;
  std::string error;
  // The formula is compiled before anything is read, so a bad one costs no query.
  if (!compiled.Compile(formula, error)) {
    m_error = "invalid formula: " + error;
    return false;
  }
  Transaction tx(*this, false);
  if (!tx.ok()) return false;
  // Every entry of the book is loaded with its fields, and the formula is matched in memory. Ids
  // come out in id order.
  std::vector<std::pair<int64_t, EntryFacts>> entries;
  std::unordered_map<int64_t, size_t> position;
  Statement e(*this, "SELECT id, display_name, email FROM entries WHERE book = ? ORDER BY id");
  e.bind(bookId);
  while (e.step()) {
    position[e.i64(0)] = entries.size();
    entries.push_back({e.i64(0), EntryFacts{e.text(1), e.text(2), {}}});
  }
  if (e.failed()) return false;
  Statement f(*this, "SELECT f.entry_id, f.name, f.value FROM fields f JOIN entries e ON e.id = f.entry_id "
                     "WHERE e.book = ?");
  f.bind(bookId);
  while (f.step()) {
    const auto it = position.find(f.i64(0));
    if (it == position.end()) continue;
    std::optional<std::string> value;
    if (!f.isNull(2)) value = f.text(2);
    entries[it->second].second.fields.emplace_back(f.text(1), std::move(value));
  }
  if (f.failed()) return false;
  for (const auto& [id, facts] : entries) {
    if (compiled.Matches(facts)) ids.push_back(id);
  }
  return true;
}

std::vector<EntryField> PostOffice::Fields(int64_t entryId) {
  std::vector<EntryField> list;
  // Rowid order is the order the fields were added. A NULL value leaves the optional empty.
  Statement s(*this, "SELECT name, type, value, required FROM fields WHERE entry_id = ? ORDER BY rowid");
  s.bind(entryId);
  while (s.step()) {
    EntryField f;
    f.name = s.text(0);
    f.type = s.i32(1);
    if (!s.isNull(2)) f.value = s.text(2);
    f.required = s.i32(3) != 0;
    list.push_back(f);
  }
  return list;
}

bool PostOffice::GetField(int64_t entryId, const std::string& name, EntryField& field) {
  // The name is matched under the KVNOCASE collation, the same one SetFieldValue uses.
  Statement s(*this, "SELECT name, type, value, required FROM fields WHERE entry_id = ? AND name = ? "
                     "COLLATE KVNOCASE");
  s.bind(entryId).bind(name);
  if (!s.step()) return false;
  field.name = s.text(0);
  field.type = s.i32(1);
  // Reset first, so a NULL value does not leave the value a reused field held before.
  field.value.reset();
  if (!s.isNull(2)) field.value = s.text(2);
  field.required = s.i32(3) != 0;
  return true;
}

bool PostOffice::AddField(int64_t entryId, const EntryField& field) {
  EntryField existing;
  // An existing field of the same name, as GetField matches it, is refused.
  if (field.name.empty() || field.name.size() > 256 || GetField(entryId, field.name, existing)) {
    m_error = "the field name is empty, too long or in use";
    return false;
  }
  Transaction tx(*this);
  Statement s(*this, "INSERT INTO fields(entry_id, name, type, value, required) VALUES (?, ?, ?, ?, ?)");
  s.bind(entryId).bind(field.name).bind(field.type);
  if (field.value) {
    s.bind(*field.value);
  } else {
    s.bindNull();
  }
  s.bind(field.required ? 1 : 0);
  Statement rev(*this, "UPDATE entries SET revision = revision + 1 WHERE id = ?");
  rev.bind(entryId);
  // The insert and the revision bump share one transaction. The bump must change exactly one row,
  // so an unknown entry gives false.
  return tx.ok() && s.run() && rev.run() && sqlite3_changes(m_db->handle()) == 1 && tx.commit();
}

bool PostOffice::SetFieldValue(int64_t entryId, const std::string& name, const std::optional<std::string>& value) {
  Transaction tx(*this);
  // A std::nullopt value stores NULL.
  Statement s(*this, "UPDATE fields SET value = ? WHERE entry_id = ? AND name = ? COLLATE KVNOCASE");
  if (value) {
    s.bind(*value);
  } else {
    s.bindNull();
  }
  s.bind(entryId).bind(name);
  if (!tx.ok() || !s.run()) return false;
  // Exactly one row must change; otherwise the field is reported as missing and the revision is
  // left alone.
  if (sqlite3_changes(m_db->handle()) != 1) {
    m_error = "no field " + name;
    return false;
  }
  Statement rev(*this, "UPDATE entries SET revision = revision + 1 WHERE id = ?");
  rev.bind(entryId);
  return rev.run() && tx.commit();
}

bool PostOffice::ClearField(int64_t entryId, const std::string& name) {
  EntryField field;
  if (!GetField(entryId, name, field)) {
    m_error = "no field " + name;
    return false;
  }
  // A required field keeps its value; any other field is cleared to NULL through SetFieldValue.
  if (field.required) {
    m_error = "the field " + name + " is required";
    return false;
  }
  return SetFieldValue(entryId, name, std::nullopt);
}

const std::vector<std::string>& StandardAddressBookFields() {
  // The 30 names every book offers, built once and returned by reference.
  static const std::vector<std::string> names = {
      "Last Name",         "First Name",    "Suffix",       "Title",         "Organization",
      "Office Phone Number", "Home Phone Number", "Mobile Phone Number", "Pager Number", "E-Mail Address",
      "Address",           "City",          "State",        "ZIP Code",      "Country",
      "Title 2",           "Office Phone 2", "Fax Number",  "Home Fax",      "Department",
      "Web Site",          "Location",      "Home Address", "Home City",     "Home State",
      "Home ZIP Code",     "Home Country",  "Assistant",    "Assistant Phone", "E-Mail Address 2",
  };
  return names;
}

std::vector<FieldDefinition> PostOffice::FieldDefinitions(int64_t bookId) {
  std::vector<FieldDefinition> list;
  // The standard names come first, each with id 0 and type 1, then the book's own definitions by
  // id.
  for (const std::string& name : StandardAddressBookFields()) list.push_back(FieldDefinition{0, name, 1});
  Statement s(*this, "SELECT id, name, type FROM field_defs WHERE book = ? ORDER BY id");
  s.bind(bookId);
  while (s.step()) list.push_back(FieldDefinition{s.i64(0), s.text(1), s.i32(2)});
  return list;
}

int64_t PostOffice::AddFieldDefinition(int64_t bookId, const std::string& name, int32_t type) {
  if (name.empty() || name.size() > 256) {
    m_error = "a field name of 1 to 256 characters is needed";
    return 0;
  }
  // Matching ignores letter case across both standard and added names, so "last name" is refused.
  for (const FieldDefinition& known : FieldDefinitions(bookId)) {
    if (EqualsNoCase(known.name, name)) {
      m_error = "the field " + name + " is defined already";
      return 0;
    }
  }
  Statement s(*this, "INSERT INTO field_defs(book, name, type) VALUES (?, ?, ?)");
  s.bind(bookId).bind(name).bind(type);
  return s.run() ? sqlite3_last_insert_rowid(m_db->handle()) : 0;
}

namespace {
// A text as one field of the tab-separated dump: backslash, tab, line feed
// and carriage return written as \\, \t, \n and \r.
std::string fieldText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      // Backslash is doubled so an escaped "\t" cannot be confused with a literal backslash
      // followed by t. A tab in "a<tab>b", for example, becomes the two characters backslash and
      // t.
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c; break;
    }
  }
  return out;
}

// One line of the dump in either form: the words of its kind, then its
// values. In the text form a value is written as it is (`raw`) or quoted;
// in the tab-separated form every value is a field of its own.
class DumpLine {
 public:
  DumpLine(DumpForm form, int depth, const char* kind) : m_form(form) {
    // The text form indents two spaces per level; the tab-separated form ignores depth.
    m_line = m_form == DumpForm::Text ? std::string(static_cast<size_t>(depth) * 2, ' ') + kind : kind;
  }
  // A value; in the text form after `label` (when given), quoted unless raw.
  DumpLine& value(const std::string& text, const char* label = nullptr, bool raw = false) {
    // The tab-separated form ignores label and raw: every value is one escaped field.
    if (m_form == DumpForm::TabSeparated) {
      m_line += '\t' + fieldText(text);
    } else {
      if (label != nullptr) m_line += std::string(" ") + label;
      m_line += raw ? " " + text : " \"" + text + "\"";
    }
    return *this;
  }
  DumpLine& raw(const std::string& text, const char* label = nullptr) { return value(text, label, true); }
  // A value that may be absent: in the text form left out when absent, in
  // the tab-separated form an empty field.
  DumpLine& optional(const std::optional<std::string>& text, const char* label) {
    if (text) return value(*text, label);
    // In the tab-separated form an absent value still adds its tab, so later columns keep their
    // places.
    if (m_form == DumpForm::TabSeparated) m_line += '\t';
    return *this;
  }
  // Words (flags): in the text form each after a space, in the
  // tab-separated form one field of words separated by spaces.
  DumpLine& words(const std::vector<std::string>& list) {
    std::string joined;
    // Words are joined with single spaces. An empty list adds nothing in the text form but an
    // empty field in the tab-separated one.
    for (const std::string& word : list) joined += (joined.empty() ? "" : " ") + word;
    if (m_form == DumpForm::TabSeparated) {
      m_line += '\t' + joined;
    } else if (!joined.empty()) {
      m_line += " " + joined;
    }
    return *this;
  }
  std::string text() const { return m_line + "\n"; }

 private:
  DumpForm m_form;
  std::string m_line;
};
}  // namespace

std::string PostOffice::Dump(DumpForm form) {
  const bool tabs = form == DumpForm::TabSeparated;
  // The output is the post office line, then each user's folder tree depth-first with each
  // folder's items before its subfolders, then the trash, then every book with its entries and
  // fields.
  std::string out = DumpLine(form, 0, "post office").raw(Name()).text();
  auto date = [](double d) {
    // 0 is the unset date and prints as "-".
    if (d == 0) return std::string("-");
    COleDateTime t(d);
    char text[32];
    std::snprintf(text, sizeof(text), "%04d/%02d/%02d %02d:%02d:%02d", t.GetYear(), t.GetMonth(), t.GetDay(),
                  t.GetHour(), t.GetMinute(), t.GetSecond());
    return std::string(text);
  };
  auto textField = [&](int64_t id, ItemField field) -> std::optional<std::string> {
    const FieldValue value = GetItemField(id, field);
    // Gives std::nullopt when the stored value is not text.
    if (!std::holds_alternative<std::string>(value)) return std::nullopt;
    return std::get<std::string>(value);
  };
  for (const User& u : ListUsers()) {
    if (tabs) {
      out += DumpLine(form, 0, "user").value(u.userId).value(u.displayName).value(u.email).text();
    } else {
      // The text form writes the user line directly, with the email in angle brackets.
      out += "user " + u.userId + " \"" + u.displayName + "\" <" + u.email + ">\n";
    }
    // One line an item: id, class, box, modification, subject, the flags
    // that are set, the key it was made with and the note of a change
    // carried into it. The tab-separated form names the user and the
    // folder (or "trash") too.
    auto itemLine = [&](int64_t id, int depth, const std::string& where) {
      Item item;
      GetItemBasics(id, item);
      DumpLine line(form, depth, "item");
      if (tabs) line.value(u.userId).value(where);
      line.raw(item.itemId).raw(item.className).raw(std::to_string(item.boxType), "box").raw(date(item.modified), "modified");
      line.value(textField(id, ItemField::Subject).value_or(""));
      std::vector<std::string> flags;
      for (const auto& [field, word] : {std::pair{ItemField::Opened, "opened"}, std::pair{ItemField::Accepted, "accepted"},
                                        std::pair{ItemField::Declined, "declined"}, std::pair{ItemField::Completed, "completed"}}) {
        const FieldValue flag = GetItemField(id, field);
        // A flag is listed only when it reads as an integer other than zero.
        if (std::holds_alternative<int64_t>(flag) && std::get<int64_t>(flag) != 0) flags.push_back(word);
      }
      line.words(flags);
      line.optional(textField(id, ItemField::MadeKey), "made for");
      line.optional(textField(id, ItemField::CarriedChange), "carried");
      out += line.text();
    };
    // A std::function so the lambda can call itself. Top-level folders have parent 0, depth 1 and
    // an empty parent id in the tab-separated form.
    std::function<void(int64_t, int, const std::string&)> walk = [&](int64_t parent, int depth, const std::string& parentId) {
      for (const Folder& f : Subfolders(u.id, parent)) {
        DumpLine line(form, depth, "folder");
        if (tabs) line.value(u.userId).value(parentId);
        out += line.raw(f.folderId).value(f.name).raw(std::to_string(f.type), "type").raw(std::to_string(f.number), "number").text();
        for (int64_t id : FolderItems(f.id)) itemLine(id, depth + 1, f.folderId);
        walk(f.id, depth + 1, f.folderId);
      }
    };
    walk(0, 1, std::string());
    const std::vector<int64_t> trash = TrashItems(u.id);
    // Only the text form prints the count line. Trash items sit at depth 2, with "trash" in the
    // folder column.
    if (!tabs) out += "  trash " + std::to_string(trash.size()) + " items\n";
    for (int64_t id : trash) itemLine(id, 2, "trash");
  }
  // Every book, each user's included, is listed in id order.
  Statement books(*this, "SELECT id, owner, name, kind FROM books ORDER BY id");
  while (books.step()) {
    AddressBook b;
    ReadBook(books, b);
    out += DumpLine(form, 0, "book").value(b.name).raw(std::to_string(b.kind), "kind").raw(std::to_string(b.ownerId), "owner").text();
    for (int64_t id : BookEntries(b.id)) {
      Entry e;
      GetEntry(id, e);
      if (tabs) {
        out += DumpLine(form, 1, "entry").value(b.name).value(e.displayName).value(e.email).value(std::to_string(e.objectType))
                   .value(std::to_string(e.revision)).text();
      } else {
        out += "  entry \"" + e.displayName + "\" <" + e.email + "> type " + std::to_string(e.objectType) +
               " revision " + std::to_string(e.revision) + "\n";
      }
      for (const EntryField& f : Fields(id)) {
        if (tabs) {
          // With no label, an absent value gives an empty field.
          out += DumpLine(form, 2, "field").value(b.name).value(e.displayName).value(f.name).optional(f.value, nullptr).text();
        } else {
          out += "    field \"" + f.name + "\" = " + (f.value ? "\"" + *f.value + "\"" : std::string("null")) + "\n";
        }
      }
    }
  }
  return out;
}

}  // namespace platform::gw
