/*
 * Tests the post office store on real SQLite files, each test in a /tmp directory of its own. The
 * tests check that files which are not post offices are refused and that passwords are never
 * stored in clear. They also check that files of earlier forms are brought forward and that
 * parallel connections can all write. Further tests cover the tab-separated dump, whole reads
 * against reads one by one, emptying the trash without reuse of ids, and write batches that are
 * stored whole or not at all. Several tests open a second connection, a raw SQLite handle or a
 * child process on the same file to see what each of them sees.
 */
#include "platform/postoffice.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/gwapi.h"
#include "platform/sqlite_database.h"

namespace platform::gw {
namespace {

// The removal at teardown takes every file in the directory, including the journal files SQLite
// leaves beside the database.
class PostOfficeStore : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kvgwpXXXXXX";
    m_root = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(m_root); }
  std::string m_root;
};

TEST_F(PostOfficeStore, RefusesWhatIsNotAPostOfficeAndKeepsPasswordsHashed) {
  std::string error;
  // Open does not create a file that is missing.
  EXPECT_FALSE(PostOffice::Open(m_root + "/missing.db", error));
  {
    // The file exists but holds plain text, not a database.
    std::FILE* f = std::fopen((m_root + "/other.db").c_str(), "w");
    std::fputs("not a database", f);
    std::fclose(f);
  }
  EXPECT_FALSE(PostOffice::Open(m_root + "/other.db", error));
  EXPECT_FALSE(PostOffice::Create(m_root + "/bad.db", "a.b", error));
  auto po = PostOffice::Create(m_root + "/po.db", "KVPO", error);
  ASSERT_TRUE(po) << error;
  // Create refuses a path where a post office already exists rather than overwriting it.
  EXPECT_FALSE(PostOffice::Create(m_root + "/po.db", "KVPO", error));
  const int64_t alice = po->AddUser("alice", "Alice", "a@example.org", "s3cret!");
  ASSERT_NE(alice, 0);
  EXPECT_EQ(po->AddUser("ALICE", "Other", "", "x"), 0);  // user ids are unique without regard to case
  // The call with the fifth argument "short key" fails, so no user carol is made.
  EXPECT_EQ(po->AddUser("carol", "Carol", "", "x", "short key"), 0);
  EXPECT_TRUE(po->CheckPassword(alice, "s3cret!"));
  EXPECT_FALSE(po->CheckPassword(alice, "s3cret"));
  EXPECT_FALSE(po->CheckKey(alice, ""));
  // The dump gives no password, not even its beginning.
  EXPECT_EQ(po->Dump().find("s3cret"), std::string::npos);
  // The whole file holds no password in clear.
  po.reset();
  std::ifstream in(m_root + "/po.db", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.find("s3cret!"), std::string::npos);
}

// A post office of an earlier form (the first, written before items had
// keys; the second, before they kept the note of a carried change) is
// brought to this one when it is opened: its items stay, without keys or
// notes, and items take theirs from then on; another process opening it
// afterwards finds it so. A file that cannot be changed is not opened, and
// one of a form this client does not know is refused.
TEST_F(PostOfficeStore, AFileOfAnEarlierFormIsBroughtToThisOneWhenOpened) {
  struct Form {
    const char* version;
    // These columns are dropped so that the file looks like a post office written by an earlier
    // client.
    std::vector<const char*> missing;  // the columns it lacks
  };
  for (const Form& form : {Form{"1", {"made_key", "carried_change"}}, Form{"2", {"carried_change"}}}) {
    SCOPED_TRACE(std::string("form ") + form.version);
    const std::string path = m_root + "/po" + form.version + ".db";
    std::string error;
    int64_t alice = 0;
    Item before;
    {
      auto po = PostOffice::Create(path, "KVPO", error);
      ASSERT_TRUE(po) << error;
      alice = po->AddUser("alice", "Alice", "a@example.org", "pw");
      Folder mailbox;
      ASSERT_TRUE(po->FindSpecialFolder(alice, FOLDER_MAILBOX, mailbox));
      before.folderId = mailbox.id;
      before.subject = "Before keys";
      ASSERT_GT(po->AddItem(before), 0);
    }
    // Uses a raw SQLite connection, below the store, to drop the given item columns and rewrite
    // the version recorded in meta.
    const auto setForm = [&](const std::string& file, const char* version, const std::vector<const char*>& drop) {
      platform::sqlite::OpenError openError;
      auto db = platform::sqlite::Database::Open(file, platform::sqlite::Create::No, openError);
      ASSERT_TRUE(db) << openError.text;
      for (const char* column : drop) {
        ASSERT_EQ(db->exec((std::string("ALTER TABLE items DROP COLUMN ") + column).c_str()), SQLITE_OK);
      }
      const std::string moved = std::string("UPDATE meta SET value = '") + version + "' WHERE key = 'version'";
      ASSERT_EQ(db->exec(moved.c_str()), SQLITE_OK);
    };
    setForm(path, form.version, form.missing);
    const std::string unknown = m_root + "/unknown" + form.version + ".db";
    std::filesystem::copy_file(path, unknown);
    // The copy is marked with version "4", which the expectation at the end of the loop treats as
    // a form this client does not know.
    setForm(unknown, "4", {});

    // Another program holds the file past the (shortened) busy timeout: the
    // file cannot be changed, so it is not opened.
    {
      platform::sqlite::OpenError openError;
      auto holder = platform::sqlite::Database::Open(path, platform::sqlite::Create::No, openError);
      ASSERT_TRUE(holder) << openError.text;
      // The exclusive transaction holds the lock past the busy timeout set next, so the change of
      // form cannot be written.
      ASSERT_EQ(holder->exec("BEGIN EXCLUSIVE"), SQLITE_OK);
      ::setenv(platform::sqlite::kBusyTimeoutVariable, "200", 1);
      EXPECT_FALSE(PostOffice::Open(path, error));
      ::unsetenv(platform::sqlite::kBusyTimeoutVariable);
      EXPECT_NE(error.find("could not be brought to this client's form"), std::string::npos) << error;
      // The rollback frees the lock so that the next Open can bring the file to this form.
      holder->exec("ROLLBACK");
    }

    auto po = PostOffice::Open(path, error);
    ASSERT_TRUE(po) << error;
    for (const ItemField field : {ItemField::MadeKey, ItemField::CarriedChange}) {
      // Items from before the change of form have neither a key nor a note.
      EXPECT_TRUE(std::holds_alternative<std::monostate>(po->GetItemField(before.id, field)));
    }
    EXPECT_EQ(std::get<std::string>(po->GetItemField(before.id, ItemField::Subject)), "Before keys");
    Item keyed;
    keyed.folderId = before.folderId;
    keyed.madeKey = "made for a record";
    ASSERT_GT(po->AddItem(keyed), 0);
    ASSERT_TRUE(po->SetItemField(keyed.id, ItemField::CarriedChange, std::string("a change carried")));
    // A second connection opens the file that has already been changed and reads the values the
    // first connection wrote.
    auto again = PostOffice::Open(path, error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(std::get<std::string>(again->GetItemField(keyed.id, ItemField::MadeKey)), "made for a record");
    EXPECT_EQ(std::get<std::string>(again->GetItemField(keyed.id, ItemField::CarriedChange)), "a change carried");
    std::vector<ItemSummary> rows;
    ASSERT_TRUE(again->OwnerItemSummaries(alice, rows));
    // The test expects the earlier item first and the keyed item second.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].madeKey, "");
    EXPECT_EQ(rows[1].madeKey, "made for a record");

    // The unknown form is refused although its columns match this form.
    EXPECT_FALSE(PostOffice::Open(unknown, error));
    EXPECT_NE(error.find("is not a post office of this client"), std::string::npos) << error;
  }
}

TEST_F(PostOfficeStore, SeveralConnectionsWriteAtOnce) {
  std::string error;
  auto po = PostOffice::Create(m_root + "/po.db", "KVPO", error);
  ASSERT_TRUE(po) << error;
  const int64_t alice = po->AddUser("alice", "Alice", "", "pw");
  Folder mailbox;
  // Each of four threads opens a connection of its own and adds 25 items, so 100 items must be
  // counted afterwards.
  ASSERT_TRUE(po->FindSpecialFolder(alice, 1, mailbox));
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&] {
      std::string e;
      auto own = PostOffice::Open(m_root + "/po.db", e);
      // A failed ASSERT here only returns from the thread's lambda.
      ASSERT_TRUE(own) << e;
      for (int i = 0; i < 25; ++i) {
        Item item;
        item.folderId = mailbox.id;
        EXPECT_NE(own->AddItem(item), 0) << own->LastError();
      }
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(po->CountFolderItems(mailbox.id), 100);
}

}  // namespace
// The whole reads give what the reads item by item (and entry by entry) give.
// The dump's tab-separated form gives every value as one field, whatever
// the texts hold (quotation marks, tabs, line breaks, backslashes): a
// script reads each item's subject, flags, key and note by its place, and
// an item in the trash by its folder field "trash".
TEST_F(PostOfficeStore, TheTabSeparatedDumpGivesEachValueAsOneField) {
  std::string error;
  auto po = PostOffice::Create(m_root + "/po.db", "KVPO", error);
  ASSERT_TRUE(po) << error;
  const int64_t alice = po->AddUser("alice", "Alice \"Al\" Smith", "a@example.org", "pw");
  Folder mailbox;
  ASSERT_TRUE(po->FindSpecialFolder(alice, 1, mailbox));
  // The subject holds quotation marks, a tab, CR LF and a backslash, all of which the dump must
  // escape.
  const std::string subject = "Say \"hi\"\tthere\r\nsecond line \\ end made for \"x\"";
  Item read;
  read.folderId = mailbox.id;
  read.subject = subject;
  read.madeKey = "DEVICE/00000000000000AB/part/ZV.2FC: 1 :7";
  ASSERT_NE(po->AddItem(read), 0) << po->LastError();
  ASSERT_TRUE(po->SetItemField(read.id, ItemField::Opened, int64_t{1}));
  ASSERT_TRUE(po->SetItemField(read.id, ItemField::CarriedChange, std::string("handheld 17 at \"46372.5\"")));
  Item gone;
  gone.folderId = mailbox.id;
  gone.className = "GW.MESSAGE.APPOINTMENT";
  gone.subject = "Lunch";
  ASSERT_NE(po->AddItem(gone), 0) << po->LastError();
  ASSERT_TRUE(po->DeleteItem(gone.id));
  Entry entry;
  entry.bookId = po->AddBook(alice, "Friends\tand family");
  entry.displayName = "Doe, \"John\"";
  entry.email = "john@example.org";
  ASSERT_NE(po->AddEntry(entry), 0) << po->LastError();

  // Turns a backslash followed by t, n or r back into a tab, line feed or carriage return. After a
  // backslash, any other character stands for itself, so "\\\\" gives one backslash, and a
  // backslash at the end of a field is kept.
  const auto unescape = [](const std::string& field) {
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
      if (field[i] != '\\' || i + 1 == field.size()) {
        text += field[i];
        continue;
      }
      const char c = field[++i];
      text += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return text;
  };
  std::map<std::string, std::vector<std::vector<std::string>>> lines;  // by kind
  std::istringstream dump(po->Dump(DumpForm::TabSeparated));
  for (std::string line; std::getline(dump, line);) {
    std::vector<std::string> fields;
    for (size_t from = 0;;) {
      const size_t tab = line.find('\t', from);
      // When no tab follows, tab - from covers the rest of the line, so the last field is taken
      // whole.
      fields.push_back(unescape(line.substr(from, tab - from)));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    // Lines are grouped by their first field, the kind of record.
    lines[fields[0]].push_back(fields);
  }
  ASSERT_EQ(lines["user"].size(), 1u);
  EXPECT_EQ(lines["user"][0], (std::vector<std::string>{"user", "alice", "Alice \"Al\" Smith", "a@example.org"}));
  ASSERT_EQ(lines["item"].size(), 2u);
  // Eleven fields: the kind and the ten listed below, which shifts each listed place up by one.
  for (const auto& item : lines["item"]) ASSERT_EQ(item.size(), 11u);
  // user, folder, id, class, box, modified, subject, flags, key, note
  const std::vector<std::string>& first = lines["item"][0];
  EXPECT_EQ(first[1], "alice");
  EXPECT_EQ(first[2], mailbox.folderId);
  EXPECT_EQ(first[3], read.itemId);
  EXPECT_EQ(first[4], "GW.MESSAGE.MAIL");
  // Place 7 is the subject, and after unescaping it is equal to the original text, tab and line
  // break included.
  EXPECT_EQ(first[7], subject);
  EXPECT_EQ(first[8], "opened");
  EXPECT_EQ(first[9], read.madeKey);
  EXPECT_EQ(first[10], "handheld 17 at \"46372.5\"");
  const std::vector<std::string>& second = lines["item"][1];
  // The deleted item's folder field is "trash" instead of a folder id.
  EXPECT_EQ(second[2], "trash");
  EXPECT_EQ(second[3], gone.itemId);
  EXPECT_EQ(second[7], "Lunch");
  EXPECT_EQ(second[8], "");
  EXPECT_EQ(second[9], "");
  EXPECT_EQ(second[10], "");
  // The system book's entry of Alice, then hers.
  ASSERT_EQ(lines["entry"].size(), 2u);
  // Index 1 is the second entry line, from Alice's own book.
  EXPECT_EQ(lines["entry"][1], (std::vector<std::string>{"entry", "Friends\tand family", "Doe, \"John\"", "john@example.org",
                                                        "1", "2"}));
}

TEST_F(PostOfficeStore, WholeReadsMatchTheReadsOneByOne) {
  std::string error;
  auto po = PostOffice::Create(m_root + "/po.db", "KVPO", error);
  ASSERT_TRUE(po) << error;
  const int64_t alice = po->AddUser("alice", "Alice", "a@example.org", "pw");
  const int64_t bob = po->AddUser("bob", "Bob", "b@example.org", "pw");
  Folder mailbox, calendar, bobs;
  ASSERT_TRUE(po->FindSpecialFolder(alice, 1, mailbox) && po->FindSpecialFolder(alice, 6, calendar) &&
              po->FindSpecialFolder(bob, 1, bobs));
  std::vector<int64_t> ids;
  for (int i = 0; i < 12; ++i) {
    Item item;
    // Items 0, 3, 6 and 9 are appointments in the calendar, item 7 is mail in bob's mailbox, and
    // the rest are mail in alice's mailbox. Item i has i % 3 recipients and was modified at 40000
    // + i.
    item.folderId = i % 3 == 0 ? calendar.id : (i == 7 ? bobs.id : mailbox.id);
    item.className = i % 3 == 0 ? "GW.MESSAGE.APPOINTMENT" : "GW.MESSAGE.MAIL";
    item.subject = "Item " + std::to_string(i);
    item.modified = 40000.0 + i;
    item.startDate = 40000.5 + i;
    item.endDate = 40000.6 + i;
    for (int r = 0; r < i % 3; ++r) item.recipients.push_back(Recipient{0, "R" + std::to_string(r), "r@x", "NGW", 0, 0});
    ASSERT_NE(po->AddItem(item), 0) << po->LastError();
    ids.push_back(item.id);
  }
  ASSERT_TRUE(po->DeleteItem(ids[4]));  // in the trash: found by neither
  struct Case {
    const char* filter;
    double after;
  };
  // With the cutoff 40005.0, only items modified after it (i from 6 to 11) are expected among
  // those the filter finds.
  for (const Case& c : {Case{"MAIL", 0}, Case{"MAIL OR APPOINTMENT", 40005.0}, Case{"APPOINTMENT", 0}}) {
    SCOPED_TRACE(c.filter);
    std::vector<int64_t> found;
    // Search gives the ids that are filtered by their modified time just below, to serve as the
    // expected result for SearchRows.
    ASSERT_TRUE(po->Search({SearchPlace{alice, 0}}, c.filter, found));
    std::vector<ItemRow> rows;
    std::vector<std::vector<Recipient>> recipients;
    ASSERT_TRUE(po->SearchRows(alice, c.filter, c.after, rows, recipients));
    std::vector<int64_t> expected;
    for (const int64_t id : found) {
      Item basics;
      ASSERT_TRUE(po->GetItemBasics(id, basics));
      if (basics.modified > c.after) expected.push_back(id);
    }
    std::vector<int64_t> got;
    // Each whole row and its recipients are compared with GetItemRow and Recipients for the same
    // id.
    for (size_t n = 0; n < rows.size(); ++n) {
      got.push_back(rows[n].id);
      ItemRow one;
      ASSERT_TRUE(po->GetItemRow(rows[n].id, one));
      EXPECT_EQ(rows[n].fields, one.fields);
      const std::vector<Recipient> each = po->Recipients(rows[n].id);
      ASSERT_EQ(recipients[n].size(), each.size());
      for (size_t r = 0; r < each.size(); ++r) EXPECT_EQ(recipients[n][r].displayName, each[r].displayName);
    }
    // Both lists are sorted, since only which items are found is compared and not their order.
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
  }
  std::vector<ItemRow> rows;
  std::vector<std::vector<Recipient>> recipients;
  // A filter with an unclosed parenthesis makes SearchRows fail.
  EXPECT_FALSE(po->SearchRows(alice, "MAIL AND (", 0, rows, recipients));

  const int64_t book = po->AddBook(alice, "Friends");
  for (int i = 0; i < 3; ++i) {
    Entry entry;
    entry.bookId = book;
    entry.displayName = "Friend " + std::to_string(i);
    ASSERT_GT(po->AddEntry(entry), 0);
    // Entry i gets i fields, so entries with zero, one and two fields are all compared.
    for (int f = 0; f < i; ++f) ASSERT_TRUE(po->AddField(entry.id, EntryField{"Field " + std::to_string(f), 1, "v", false}));
  }
  std::vector<Entry> entries;
  std::vector<std::vector<EntryField>> fields;
  ASSERT_TRUE(po->BookRows(book, entries, fields));
  ASSERT_EQ(entries.size(), 3u);
  for (size_t n = 0; n < entries.size(); ++n) {
    Entry one;
    ASSERT_TRUE(po->GetEntry(entries[n].id, one));
    EXPECT_EQ(entries[n].displayName, one.displayName);
    EXPECT_EQ(entries[n].revision, one.revision);
    const std::vector<EntryField> each = po->Fields(entries[n].id);
    ASSERT_EQ(fields[n].size(), each.size());
    for (size_t f = 0; f < each.size(); ++f) EXPECT_EQ(fields[n][f].name, each[f].name);
  }
}


// Emptying the trash removes the owner's items in it for good, with their
// recipients, and nothing else (the copies another user got stay); no item
// made afterwards, by Add or by a sending, takes the id of one removed,
// also when the last item made was among them.
TEST_F(PostOfficeStore, AnEmptiedTrashIsGoneForGoodAndItsIdsAreNeverGivenAgain) {
  std::string error;
  auto po = PostOffice::Create(m_root + "/po.db", "KVPO", error);
  ASSERT_TRUE(po) << error;
  const int64_t alice = po->AddUser("alice", "Alice", "a@example.org", "pw");
  const int64_t bob = po->AddUser("bob", "Bob", "b@example.org", "pw");
  Folder mailbox, work;
  ASSERT_TRUE(po->FindSpecialFolder(alice, FOLDER_MAILBOX, mailbox) && po->FindSpecialFolder(alice, FOLDER_WORK_IN_PROGRESS, work));
  // Each item made here has Bob as its one recipient, so the recipient rows can be checked after
  // the emptying.
  const auto add = [&](int64_t folder, const std::string& subject, int32_t box) {
    Item item;
    item.folderId = folder;
    item.className = "GW.MESSAGE.MAIL";
    item.boxType = box;
    item.subject = subject;
    item.recipients.push_back(Recipient{0, "Bob", "b@example.org", "NGW", RECIPIENT_TO, 0});
    EXPECT_NE(po->AddItem(item), 0) << po->LastError();
    return item;
  };
  const Item kept = add(mailbox.id, "Kept", BOX_INCOMING);
  const Item sent = add(work.id, "Sent, then deleted", BOX_DRAFT);
  // Sending delivers a copy to Bob, and that copy must survive when Alice's trash is emptied.
  ASSERT_TRUE(po->SendItem(sent.id));
  // Made last and then deleted, so the highest item id is among those removed.
  const Item last = add(mailbox.id, "The last one made, deleted", BOX_INCOMING);
  ASSERT_TRUE(po->DeleteItem(sent.id));
  ASSERT_TRUE(po->DeleteItem(last.id));
  Folder bobsMailbox;
  ASSERT_TRUE(po->FindSpecialFolder(bob, FOLDER_MAILBOX, bobsMailbox));
  const std::vector<int64_t> bobsBefore = po->FolderItems(bobsMailbox.id);
  ASSERT_EQ(bobsBefore.size(), 1u);

  // Bob's trash is empty, so nothing of his is removed.
  EXPECT_EQ(po->EmptyTrash(bob), 0);
  EXPECT_EQ(po->EmptyTrash(alice), 2);
  EXPECT_TRUE(po->TrashItems(alice).empty());
  Item gone;
  for (const Item& item : {sent, last}) {
    EXPECT_FALSE(po->GetItemBasics(item.id, gone)) << item.subject;
    EXPECT_FALSE(po->FindItem(alice, item.itemId, gone)) << item.subject;
    // The recipient rows of the removed items are gone as well.
    EXPECT_TRUE(po->Recipients(item.id).empty()) << item.subject;
  }
  Item still;
  EXPECT_TRUE(po->FindItem(alice, kept.itemId, still));
  EXPECT_EQ(po->Recipients(kept.id).size(), 1u);
  Item bobs;
  EXPECT_TRUE(po->GetItemBasics(bobsBefore.front(), bobs));
  // A second emptying finds nothing left to remove.
  EXPECT_EQ(po->EmptyTrash(alice), 0);

  // Made after the emptying: new rows, new ids, in another connection too.
  const Item after = add(mailbox.id, "Made after", BOX_INCOMING);
  // The new id is above the one removed, even though that one had been the highest.
  EXPECT_GT(after.id, last.id);
  EXPECT_NE(after.itemId, last.itemId);
  // A second connection makes the next item, so the rule must hold across connections too.
  auto other = PostOffice::Open(m_root + "/po.db", error);
  ASSERT_TRUE(other) << error;
  Item draft;
  draft.folderId = work.id;
  draft.className = "GW.MESSAGE.MAIL";
  draft.boxType = BOX_DRAFT;
  draft.subject = "Sent after";
  draft.recipients.push_back(Recipient{0, "Bob", "b@example.org", "NGW", RECIPIENT_TO, 0});
  ASSERT_NE(other->AddItem(draft), 0);
  ASSERT_TRUE(po->DeleteItem(draft.id));
  ASSERT_TRUE(po->DeleteItem(after.id));
  // Both items are removed, including the one made by the other connection.
  EXPECT_EQ(po->EmptyTrash(alice), 2);
  Item sentAgain = add(work.id, "Sent once more", BOX_DRAFT);
  EXPECT_GT(sentAgain.id, draft.id);
  ASSERT_TRUE(po->SendItem(sentAgain.id));
  // The copy delivered since lies above every row removed.
  for (const int64_t row : po->FolderItems(bobsMailbox.id)) {
    if (row != bobsBefore.front()) {
      EXPECT_GT(row, draft.id);
    }
  }
  // Bob has his first copy and the one just delivered.
  EXPECT_EQ(po->FolderItems(bobsMailbox.id).size(), 2u);
}

// A write batch is stored whole at its commit or not at all: another
// connection sees none of it before the commit; a change the store refuses
// leaves the batch's others in it; a process killed before the commit, and
// a commit the file system refuses, leave none of it.
TEST_F(PostOfficeStore, AWriteBatchIsStoredWholeOrNotAtAll) {
  std::string error;
  auto po = PostOffice::Create(m_root + "/po.db", "KVPO", error);
  ASSERT_TRUE(po) << error;
  const int64_t alice = po->AddUser("alice", "Alice", "a@example.org", "pw");
  const int64_t book = po->AddBook(alice, "Friends");
  Entry ann;
  ann.bookId = book;
  ann.displayName = "Ann";
  ASSERT_GT(po->AddEntry(ann), 0);
  auto other = PostOffice::Open(m_root + "/po.db", error);
  ASSERT_TRUE(other) << error;
  const auto nameSeen = [&] {
    Entry seen;
    return other->GetEntry(ann.id, seen) ? seen.displayName : std::string("-");
  };

  ASSERT_TRUE(po->BeginWriteBatch());
  // Batches do not nest: beginning one while a batch is open fails.
  EXPECT_FALSE(po->BeginWriteBatch());
  EXPECT_TRUE(po->SetEntryName(ann.id, "Ann Brown"));
  // A refused change does not end the batch, and the other changes stay in it.
  EXPECT_FALSE(po->SetEntryName(ann.id + 100, "nobody"));  // refused: no such entry
  EXPECT_TRUE(po->AddField(ann.id, EntryField{"Notes", 1, std::string("met in May"), false}));
  EXPECT_FALSE(po->AddField(ann.id, EntryField{"Notes", 1, std::string("twice"), false}));  // refused: in use
  Entry dee;
  dee.bookId = book;
  dee.displayName = "Dee";
  EXPECT_GT(po->AddEntry(dee), 0);
  Entry own;
  ASSERT_TRUE(po->GetEntry(ann.id, own));
  EXPECT_EQ(own.displayName, "Ann Brown");  // the batch's connection reads its own writes
  // Until the commit, the other connection still sees the old name and one entry.
  EXPECT_EQ(nameSeen(), "Ann");
  EXPECT_EQ(other->BookEntries(book).size(), 1u);
  ASSERT_TRUE(po->CommitWriteBatch()) << po->LastError();
  EXPECT_EQ(nameSeen(), "Ann Brown");
  EXPECT_EQ(other->BookEntries(book).size(), 2u);
  EntryField notes;
  ASSERT_TRUE(other->GetField(ann.id, "Notes", notes));
  EXPECT_EQ(notes.value, std::optional<std::string>("met in May"));
  // Committing with no batch open succeeds and does nothing.
  EXPECT_TRUE(po->CommitWriteBatch());  // none open: nothing to do

  // Killed before its commit.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string e;
    auto own = PostOffice::Open(m_root + "/po.db", e);
    // Exit code 3 marks a failed step, so only a kill after every write succeeded passes the
    // signal check below.
    if (!own || !own->BeginWriteBatch() || !own->SetEntryName(ann.id, "killed") || own->AddEntry(dee) == 0) _exit(3);
    raise(SIGKILL);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  // Nothing of the killed child's batch is seen.
  EXPECT_EQ(nameSeen(), "Ann Brown");
  EXPECT_EQ(other->BookEntries(book).size(), 2u);

  // A commit the file system refuses: the journal may not grow past what
  // the batch's first small write needs.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit unlimited = limit;
  std::error_code ec;
  // The journal may not exist yet; then ec is set and its size counts as 0.
  const auto wal = std::filesystem::file_size(m_root + "/po.db-wal", ec);
  // The limit is the larger of the database and journal sizes plus 64 KiB; with a 40 KiB database
  // and a 100 KiB journal it is 164 KiB.
  limit.rlim_cur = std::max<rlim_t>(std::filesystem::file_size(m_root + "/po.db"), ec ? 0 : wal) + 64 * 1024;
  ASSERT_TRUE(po->BeginWriteBatch());
  // The limit is set only after the batch has begun, so only the batch's own writes run into it.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const bool renamed = po->SetEntryName(ann.id, "Ann Black");
  bool grown = true;
  // Up to four fields of 256 KiB each are added, stopping at the first one refused; together they
  // are far more than the 64 KiB left.
  for (int n = 0; n < 4 && grown; ++n) {
    grown = po->AddField(ann.id, EntryField{"Big " + std::to_string(n), 1, std::string(256 * 1024, 'x'), false});
  }
  const bool stored = po->CommitWriteBatch();
  // The old limit is restored before checking, so that later writes may grow the files again.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
  EXPECT_TRUE(renamed);
  EXPECT_FALSE(stored);
  EXPECT_EQ(nameSeen(), "Ann Brown");
  // None of the refused batch's fields reached the file.
  EXPECT_FALSE(other->GetField(ann.id, "Big 0", notes));
  // The connection goes on writing afterwards.
  EXPECT_TRUE(po->SetEntryName(ann.id, "Ann Grey"));
  EXPECT_EQ(nameSeen(), "Ann Grey");
}

}  // namespace platform::gw
