// The Today data library in-process: reading one kind's record, rebuilding
// the index without touching the store, the writer lock, the reset marker
// and the mailbox directory.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "handheld_machine.h"
#include "mailbox_fixture.h"
#include "mailboxdb/database_lock.h"
#include "mailboxdb/mailbox_location.h"
#include "mailboxdb/today_index.h"
#include "pdafoundation/registry_functions.h"
#include "platform/testing/qt_app.h"
#include "today_data_app.h"

namespace {

// Registers the application environment once for the whole test program, before any test runs;
// gtest owns the environment, and the pointer is kept only so that the call happens at static
// initialization.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

// Records handed to collect, in the order they arrive; SetUp clears it, so each test sees only
// what its own calls delivered.
std::vector<TodayRecord> g_delivered;
// Callback for GetRecords: copies each delivered record and ignores the two integer arguments.
void collect(int32_t, int32_t, TodayRecord* record) { g_delivered.push_back(*record); }

// An in-memory answer stream for CreateTodayItems: reads give nothing, writes are appended in
// order to m_bytes, and the reference count is a plain number that a test can check after the
// call.
class MemoryStream final : public IRAPIStream {
 public:
  // Offers no other interface and clears out, so a caller that asks for one gets a null pointer
  // along with the error.
  HRESULT QueryInterface(const IID&, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override { return --m_refs; }
  // Reports zero bytes read with success, so anything reading from it sees an empty stream.
  HRESULT Read(void*, ULONG, ULONG* read) override {
    if (read) *read = 0;
    return S_OK;
  }
  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
    const auto* p = static_cast<const uint8_t*>(buffer);
    m_bytes.insert(m_bytes.end(), p, p + count);
    if (written) *written = count;
    return S_OK;
  }
  std::vector<uint8_t> m_bytes;
  // Starts at one, the test's own reference; Release never frees, so the stack object stays valid
  // even when the count reaches zero.
  ULONG m_refs = 1;
};

class TodayDataTest : public HandheldMachineTest {
 protected:
  void SetUp() override {
    HandheldMachineTest::SetUp();
    if (HasFatalFailure()) return;
    g_delivered.clear();
    // Points the client's mailbox directory at \Mail, so the databases that MakeMailbox writes
    // under \Mail\ofuser are the ones the app reads.
    PdaRegWriteString(kClientEnvironmentKey, kMailboxDirectoryValue, u"\\Mail");
  }
  // Host path of a file in the user's mailbox folder, where the handheld's \Mail\ofuser is stored.
  std::string Db(const std::string& name) const { return Host("Mail/ofuser/" + name); }
  // Whole file as raw bytes (binary, so no newline translation); a missing file gives an empty
  // string.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_F(TodayDataTest, GetRecordsHandsOverTheFirstRecordOfTheKindOnly) {
  ASSERT_TRUE(todaytest::MakeMailbox(u"\\Mail\\ofuser", todaytest::kSampleMailbox));
  // A second appointments record behind the first is never delivered.
  CTodayIndexFile file(std::u16string(u"\\Mail\\ofuser\\Idx01.db"));
  ASSERT_EQ(file.Open(1), 0);
  // Two appointment entries in one index; only the first may come back from GetRecords.
  for (const char16_t* line : {u"2 Appointments (10:00 AM)", u"9 Appointments"}) {
    TodayEntry entry;
    entry.m_wKind = TODAY_ITEM_APPOINTMENTS;
    entry.m_strLines[0] = line;
    entry.m_strLines[1] = u"b";
    entry.m_strLines[2] = u"c";
    ASSERT_EQ(file.Append(entry), 0);
  }
  file.Close();

  CTodayDataApp app;
  EXPECT_EQ(app.GetRecords(collect, TODAY_ITEM_APPOINTMENTS), 0);
  ASSERT_EQ(g_delivered.size(), 1u);
  EXPECT_EQ(g_delivered[0].m_strLine1, u"2 Appointments (10:00 AM)");
  EXPECT_EQ(g_delivered[0].m_strLine2, u"b");
  EXPECT_EQ(g_delivered[0].m_strLine3, u"c");
  EXPECT_EQ(g_delivered[0].m_nKind, TODAY_ITEM_APPOINTMENTS);

  g_delivered.clear();
  // Kinds with no entry in this index return 1 and call the callback not at all.
  for (int kind : {TODAY_ITEM_TASKS, TODAY_ITEM_NOTES, TODAY_ITEM_MAIL}) {
    EXPECT_EQ(app.GetRecords(collect, kind), 1) << kind;
  }
  EXPECT_TRUE(g_delivered.empty());
  EXPECT_FALSE(app.GetDatabase().IsOpen());
}

TEST_F(TodayDataTest, RebuildWritesTheIndexAndLeavesTheStoreAsItWas) {
  ASSERT_TRUE(todaytest::MakeMailbox(u"\\Mail\\ofuser", todaytest::kSampleMailbox));
  std::map<std::string, std::string> before;
  // Snapshot of every store file's bytes before the rebuild; only files present now are compared
  // afterwards, so a newly created index is not part of that check.
  for (const auto& entry : std::filesystem::directory_iterator(Host("Mail/ofuser"))) {
    before[entry.path().filename().string()] = Read(entry.path().string());
  }
  const auto stamp = std::filesystem::last_write_time(Db("Msg01.db"));

  CTodayDataApp app;
  MemoryStream stream;
  EXPECT_EQ(app.CreateTodayItems(&stream), 0);
  // One answer: four bytes, status 0.
  EXPECT_EQ(stream.m_bytes, (std::vector<uint8_t>{4, 0, 0, 0, 0, 0, 0, 0}));
  // Back at zero: the rebuild released the stream it was given.
  EXPECT_EQ(stream.m_refs, 0u);
  EXPECT_FALSE(app.GetDatabase().IsOpen());

  for (const auto& [name, bytes] : before) EXPECT_EQ(Read(Db(name)), bytes) << name;
  EXPECT_EQ(std::filesystem::last_write_time(Db("Msg01.db")), stamp);
  for (int kind : {TODAY_ITEM_APPOINTMENTS, TODAY_ITEM_TASKS, TODAY_ITEM_NOTES, TODAY_ITEM_MAIL}) {
    EXPECT_EQ(app.GetRecords(collect, kind), 0) << kind;
  }
  // Records arrive in the order asked, so index 1 is tasks and 3 is mail; the counts match
  // kSampleMailbox's two tasks and three unread messages.
  ASSERT_EQ(g_delivered.size(), 4u);
  EXPECT_EQ(g_delivered[1].m_strLine1, u"2 Active tasks");
  EXPECT_EQ(g_delivered[3].m_strLine1, u"3 Unread messages");
}

TEST_F(TodayDataTest, RebuildIsRefusedWithOneAnswerWhenItCannotOrMustNotRun) {
  ASSERT_TRUE(todaytest::MakeMailbox(u"\\Mail\\ofuser", todaytest::kSampleMailbox));
  // Each case sets up one reason to refuse and undoes it at the end of the loop, so no case
  // inherits another's blocker.
  const struct {
    const char* what;
    bool marker;
    bool busy;
    bool noUserStore;
  } cases[] = {
      {"reset marker", true, false, false},
      {"the client or a synchronization is writing", false, true, false},
      {"no user store yet", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing the index first lets its absence afterwards prove that no rebuild ran.
    std::filesystem::remove(Db("Idx01.db"));
    if (c.marker) std::ofstream(Db("default.ini")) << "";
    if (c.noUserStore) std::filesystem::rename(Db("User01.db"), Db("User01.keep"));
    // The lock is owned by a thread: another thread stands in for the client.
    std::atomic<bool> held{false}, done{false};
    std::thread writer;
    if (c.busy) {
      writer = std::thread([&] {
        CMailboxWriterLock lock;
        held = lock.Acquire(platform::INFINITE);
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      });
      while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    CTodayDataApp app;
    MemoryStream stream;
    EXPECT_EQ(app.CreateTodayItems(&stream), 0);
    // A refusal still writes exactly one answer, now with status 1; with no stream, the refusal
    // shows as the return value 1.
    EXPECT_EQ(stream.m_bytes, (std::vector<uint8_t>{4, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(app.CreateTodayItems(nullptr), 1);
    EXPECT_FALSE(std::filesystem::exists(Db("Idx01.db")));
    // Set before join, so the writer's loop ends and its lock is released when the thread leaves
    // its scope.
    done = true;
    if (writer.joinable()) writer.join();
    std::filesystem::remove(Db("default.ini"));
    if (c.noUserStore) std::filesystem::rename(Db("User01.keep"), Db("User01.db"));
  }
  // Free again: rebuilt.
  CTodayDataApp app;
  // With every blocker removed, the same call rebuilds and the index file appears.
  EXPECT_EQ(app.CreateTodayItems(nullptr), 0);
  EXPECT_TRUE(std::filesystem::exists(Db("Idx01.db")));
}

TEST_F(TodayDataTest, MissingMailboxValueIsNotWrittenBack) {
  // Deletes the value outright rather than leaving it empty.
  PdaRegDeleteValue(kClientEnvironmentKey, kMailboxDirectoryValue);
  CTodayDataApp app;
  EXPECT_EQ(app.GetRecords(collect, TODAY_ITEM_MAIL), 1);
  // The test program lies outside the handheld: its own folder gives no
  // handheld path, so the default directory stands in.
  EXPECT_EQ(app.GetMailboxDirectory(), kDefaultMailboxDirectory);
  EXPECT_EQ(app.GetUserDirectory(), std::u16string(kDefaultMailboxDirectory) + u"\\ofuser");
  // Both reads find nothing, so the fallback directory was used only in memory and never stored in
  // the registry.
  EXPECT_EQ(PdaRegReadString(kClientEnvironmentKey, kMailboxDirectoryValue), u"");
  platform::DWORD ignored = 0;
  EXPECT_FALSE(PdaRegReadDword(kClientEnvironmentKey, kMailboxDirectoryValue, ignored));
}

}  // namespace
