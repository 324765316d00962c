// contactbridge and devicemanager as the desktop meets them: installed into
// a handheld by `devicehost install`, called through the desktop's binding
// over a real devicehost, with the transfer files copied over the link and
// read back on both sides, and the handheld's stores looked at directly.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>

#include <filesystem>
#include <thread>

#include "deskfoundation/device_files.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/rapi_binding.h"
#include "device_fixture.h"
#include "platform/byte_codec.h"
#include "pdafoundation/registry_functions.h"
#include "platform/datetime.h"
#include "platform/error.h"
#include "platform/notify.h"
#include "platform/pim_contacts.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/testing/machines.h"
#include "platform/testing/qt_app.h"
#include "platform/text.h"
#include "platform/wait.h"
#include "transferfiles/transfer_file.h"

// posix_spawn takes the environment explicitly, so this process's own environment is declared here
// and handed on, and the spawned devicehost sees the same variables as the test.
extern char** environ;

using namespace platform;
using platform::pim::ContactItem;
using platform::pim::ContactItems;
using platform::pim::ContactProperty;

namespace {

// Gives every test in this binary a Qt core application; gtest takes ownership of the environment
// object, and storing the return value at namespace scope makes the registration run during static
// initialisation, before any test starts.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::CoreAppEnvironment);

// Texts of the message boxes the code under test tried to show; SetUp installs RecordBox as the
// hook and TearDown fails the test if anything was recorded, so a failure has to be quiet to pass.
std::vector<std::string> g_boxes;
void RecordBox(DWORD, UINT, const char* text) { g_boxes.push_back(text); }

// A UTF-16 input block with its terminating zero, as the desktop sends texts.
std::vector<uint8_t> TextInput(const std::u16string& text) {
  // The terminator is always written, so TextInput(u"") still sends two bytes; DeleteContacts is
  // tested both with this empty text and with no input block at all.
  platform::ByteWriter writer;
  writer.PutUnits(text);
  writer.PutU16(0);
  return writer.Bytes();
}

// Fractions of a day are allowed: 1.05 days is about 72 minutes past the same time tomorrow, and
// negative values give times already past.
SYSTEMTIME InDays(double days) {
  SYSTEMTIME st;
  (COleDateTime::GetCurrentTime() + COleDateTimeSpan(days)).GetAsSystemTime(st);
  return st;
}

// Runs a program by argument vector and gives its exit code and what it
// wrote to its standard output.
int RunForOutput(const std::string& program, const std::vector<std::string>& arguments, const std::string& outFile,
                 std::string& output) {
  // The child's argv[0] is the program path itself, followed by the caller's arguments.
  std::vector<std::string> args = {program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings held by args, so args must stay alive and unchanged until
  // posix_spawn has returned.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output (descriptor 1) goes to outFile, truncated first, so output holds
  // only this run.
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so program must be a full path, as machines.Bin gives.
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // -1 for a program that could not be started, kept apart from the exit codes 0 to 255 the tests
  // compare against.
  if (spawned != 0) return -1;
  int status = 0;
  // waitpid is retried when a signal interrupts it, so status is only read once the child has
  // really been reaped.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  output = ReadHostFile(outFile);
  // A child ended by a signal also yields -1, which no test expects as a success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One CeRapiInvoke call as the desktop sees it; in stream mode the stream must hold a u32 length
// and then exactly that many payload bytes.
struct Reply {
  HRESULT result = 0;
  bool streamed = false;           // a stream came back
  std::vector<uint8_t> payload;    // the frame's payload
  bool wellFormed = false;         // the stream held exactly one whole frame
};

class RemoteCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_boxes.clear();
    SetMessageBoxHook(RecordBox);
    // m_createOptions is filled by a derived fixture's constructor, which runs before SetUp, so
    // DeviceManagerTest's memory and OS options reach the created device.
    std::vector<std::string> options = {"--name", "Tester"};
    options.insert(options.end(), m_createOptions.begin(), m_createOptions.end());
    ASSERT_TRUE(machines.CreateDevice(options));
    // The handheld libraries are installed before docking, and docking comes before the binding
    // connects; the Pocket Outlook logon and the contacts folder are opened last, so every test
    // starts with a store it can read directly.
    ASSERT_EQ(RunTool(machines.Bin("devicehost"), {"install", machines.device()}), 0);
    ASSERT_TRUE(machines.Dock());
    g_pRapiBinding = new CRapiBinding;
    g_pRapiBinding->m_dwConnectWaitMs = 10000;
    ASSERT_GE(g_pRapiBinding->Connect(nullptr), 0);
    ASSERT_EQ(app.Logon(0), S_OK);
    std::unique_ptr<pim::ContactsFolder> folder;
    ASSERT_EQ(app.GetDefaultFolder(pim::olFolderContacts, folder), S_OK);
    ASSERT_EQ(folder->GetItems(items), S_OK);
  }
  void TearDown() override {
    // Fake clients still running are killed and waited for up to 5 seconds each, so no handheld
    // program outlives the test's machines.
    for (const ProcessId pid : m_clients) {
      TerminateProcess(pid);
      DWORD code = 0;
      WaitForProcess(pid, 5000, &code);
    }
    delete g_pRapiBinding;
    g_pRapiBinding = nullptr;
    SetMessageBoxHook(nullptr);
    // gtest only builds the streamed message when the expectation fails, so front() is reached
    // only when g_boxes holds at least one text.
    EXPECT_TRUE(g_boxes.empty()) << g_boxes.front();
  }

  // streamMode false passes no stream pointer, which is block mode; the remote function then
  // answers through its result alone.
  Reply Invoke(const char16_t* library, const char16_t* function, std::vector<uint8_t> input, bool streamMode) {
    Reply reply;
    IRAPIStream* stream = nullptr;
    DWORD outputSize = 0;
    // Empty input goes out as a null pointer with size 0.
    reply.result = g_pRapiBinding->CeRapiInvoke(library, function, static_cast<DWORD>(input.size()),
                                                input.empty() ? nullptr : input.data(), &outputSize, nullptr,
                                                streamMode ? &stream : nullptr, 0);
    // Block mode, or a stream mode call that handed back no stream: only the result is filled in.
    if (stream == nullptr) return reply;
    reply.streamed = true;
    uint8_t count[4];
    ULONG read = 0;
    // The 4-byte length prefix is read with LoadU32; a prefix shorter than 4 bytes leaves
    // wellFormed false.
    if (stream->Read(count, 4, &read) == S_OK && read == 4) {
      reply.payload.resize(platform::LoadU32(count));
      read = 0;
      // An empty payload needs no second read before the trailing-byte check.
      if (reply.payload.empty() || (stream->Read(reply.payload.data(), static_cast<ULONG>(reply.payload.size()),
                                                 &read) == S_OK &&
                                    read == reply.payload.size())) {
        uint8_t extra = 0;
        // One more read must deliver 0 bytes; any byte after the frame marks the reply as not well
        // formed.
        reply.wellFormed = stream->Read(&extra, 1, &read) == S_OK && read == 0;
      }
    }
    stream->Release();
    return reply;
  }
  Reply Contacts(const char16_t* function, std::vector<uint8_t> input = {}, bool streamMode = true) {
    return Invoke(u"contactbridge", function, std::move(input), streamMode);
  }
  Reply Manager(const char16_t* function, std::vector<uint8_t> input = {}, bool streamMode = true) {
    return Invoke(u"devicemanager", function, std::move(input), streamMode);
  }
  // The u32 of a reply that carries exactly one.
  static uint32_t U32Of(const Reply& reply) {
    EXPECT_TRUE(reply.wellFormed);
    EXPECT_EQ(reply.payload.size(), 4u);
    return reply.payload.size() == 4 ? platform::LoadU32(reply.payload.data()) : 0xDEADBEEF;
  }

  // A transfer file written on the desktop and copied to the handheld.
  void Send(const CTransferFileWriter& writer, const std::string& deviceName) {
    // The file is written through the desktop's C:\Temp in the host tree and then copied over the
    // link, so the copy path is exercised as in a real synchronization.
    const std::vector<uint8_t>& bytes = writer.Bytes();
    WriteHostFile(machines.home() + "/drive_c/Temp/" + deviceName, std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(CopyDesktopFileToDevice("C:\\Temp\\" + deviceName, "\\Temp\\" + deviceName), 0);
  }
  // A handheld transfer file copied to the desktop; empty when it is missing.
  std::vector<uint8_t> Fetch(const std::string& deviceName) {
    // A missing file gives an empty vector, on which the reader's Open then fails the test.
    if (!DeviceFileExists("\\Temp\\" + deviceName)) return {};
    EXPECT_EQ(CopyDeviceFileToDesktop("\\Temp\\" + deviceName, "C:\\Temp\\" + deviceName), 0);
    const std::string bytes = ReadHostFile(machines.home() + "/drive_c/Temp/" + deviceName);
    return {bytes.begin(), bytes.end()};
  }
  // Looks at the handheld's file tree directly on the host, not over the link, so no copy can hide
  // a file that is still there.
  bool OnHandheld(const std::string& deviceName) { return HostFileExists(machines.DeviceHostPath("Temp/" + deviceName)); }

  // birthday 0 means none is set on the new contact.
  DWORD AddContact(std::initializer_list<std::pair<ContactProperty, std::u16string>> values, DATE birthday = 0) {
    std::unique_ptr<ContactItem> contact;
    EXPECT_EQ(items->Add(contact), S_OK);
    for (const auto& [property, value] : values) contact->Set(property, value);
    if (birthday != 0) contact->SetBirthday(birthday);
    EXPECT_EQ(contact->Save(), S_OK);
    return contact->Oid();
  }
  // A null result is what the tests read as no contact with that oid.
  std::unique_ptr<ContactItem> Contact(DWORD oid) {
    std::unique_ptr<ContactItem> contact;
    app.GetItemFromOid(oid, contact);
    return contact;
  }
  int ContactCount() {
    // Stays -1 when GetCount fails, which no count in the tests expects.
    int count = -1;
    EXPECT_EQ(items->GetCount(count), S_OK);
    return count;
  }
  std::vector<std::u16string> LastNames() {
    std::vector<std::u16string> names;
    const int count = ContactCount();
    // The folder's Item index starts at 1, not 0.
    for (int i = 1; i <= count; ++i) {
      std::unique_ptr<ContactItem> contact;
      EXPECT_EQ(items->Item(i, contact), S_OK);
      if (contact) names.push_back(contact->Get(ContactProperty::LastName));
    }
    return names;
  }

  // Starts a handheld program with a window of that title; its log file.
  std::string StartClient(const std::string& title) {
    // Each client gets its own log, numbered by how many clients were started before it.
    const std::string log = machines.root() + "/client-" + std::to_string(m_clients.size()) + ".log";
    ProcessId pid = 0;
    EXPECT_TRUE(StartProcess(machines.Bin("fake_client"), {title, log}, {}, pid));
    m_clients.push_back(pid);
    // Waiting for "ready" ensures the window is entered in the directory before the test looks for
    // it or posts to it.
    EXPECT_TRUE(WaitForLine(log, "ready"));
    return log;
  }
  static bool WaitForLine(const std::string& log, const std::string& line) {
    // Polls up to 1000 times at 10 ms, about 10 seconds; the text must be followed by a newline,
    // so a value with an embedded newline such as "settings 242\nsettings 242" requires two
    // consecutive lines.
    for (int i = 0; i < 1000; ++i) {
      if (ReadHostFile(log).find(line + "\n") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Extra options for CreateDevice, set by derived fixtures before SetUp runs.
  std::vector<std::string> m_createOptions;
  DockedMachines machines;
  pim::PocketOutlookApplication app;
  std::unique_ptr<ContactItems> items;
  // The processes StartClient started that are still owed a termination in TearDown.
  std::vector<ProcessId> m_clients;
};

// A record as the desktop sends it: sendFlag chooses add, update or delete, and id names the
// handheld contact for updates and deletes; adds pass 0.
ContactTransferRecord Incoming(uint8_t sendFlag, uint32_t id, const std::string& last, const std::string& first,
                               const std::string& middle = "", const std::string& company = "") {
  ContactTransferRecord record;
  record.m_prefix = {TRANSFER_KIND_CONTACT, sendFlag, 0, 0};
  record.m_dwRecordId = id;
  record.Text(TRANSFER_POS_LAST_NAME) = last;
  record.Text(TRANSFER_POS_FIRST_NAME) = first;
  record.Text(TRANSFER_POS_MIDDLE_NAME) = middle;
  record.Text(TRANSFER_POS_COMPANY) = company;
  return record;
}

}  // namespace

TEST_F(RemoteCallTest, PutContactFileWritesEveryContactInFieldOrder) {
  const DWORD ann = AddContact({{ContactProperty::LastName, u"Lee"},
                                {ContactProperty::FirstName, u"Ann"},
                                {ContactProperty::Email1Address, u"ann@lee.example"},
                                {ContactProperty::Body, u"two\r\nlines"},
                                {ContactProperty::RadioTelephoneNumber, u"42"},
                                {ContactProperty::Categories, u"Work, Caf\u00e9"}},
                               25569.0);
  const DWORD bob = AddContact({{ContactProperty::CompanyName, u"Acme"}});
  // The engine calls PutContactFile in block mode: the result is 1 and no stream comes back.
  const Reply reply = Contacts(u"PutContactFile", {}, false);  // the engine calls it in block mode
  EXPECT_EQ(reply.result, 1);
  EXPECT_FALSE(reply.streamed);

  const std::vector<uint8_t> file = Fetch("ZVGW{1}.DB");
  CTransferFileReader reader(file);
  ASSERT_EQ(reader.Open(TRANSFER_TYPE_CONTACTS), TransferStatus::Ok);
  // Two contacts were added, so the header's count is 2.
  EXPECT_EQ(reader.Header().m_dwCount, 2u);
  // The header names the store the ids belong to.
  uint64_t generation = 0;
  ASSERT_EQ(app.GetStoreGeneration(generation), S_OK);
  EXPECT_EQ(reader.Header().m_qwStoreGeneration, generation);
  ContactTransferRecord first, second;
  ASSERT_TRUE(reader.ReadContact(first));
  ASSERT_TRUE(reader.ReadContact(second));
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(first.m_prefix.m_nKind, TRANSFER_KIND_CONTACT);
  EXPECT_EQ(first.m_dwRecordId, ann);
  // The record's texts are numbered positions: the test expects position 1 for the last name, 2
  // for the first name, 11 for the email, 22 for the notes, 42 for the radio telephone number and
  // 6 for the company.
  EXPECT_EQ(first.Text(1), "Lee");
  EXPECT_EQ(first.Text(2), "Ann");
  EXPECT_EQ(first.Text(11), "ann@lee.example");
  EXPECT_EQ(first.Text(22), "two\r\nlines");
  EXPECT_EQ(first.Text(42), "42");
  EXPECT_EQ(first.m_dtBirthday, 25569.0);
  // Categories are UTF-8 in the file, so the é of the store arrives as the two bytes C3 A9.
  EXPECT_EQ(first.m_strCategories, "Work, Caf\xc3\xa9");
  EXPECT_EQ(second.m_dwRecordId, bob);
  EXPECT_EQ(second.Text(6), "Acme");
  // A contact without a birthday carries date 0.0.
  EXPECT_EQ(second.m_dtBirthday, 0.0);
}

TEST_F(RemoteCallTest, GetContactFileAddsUpdatesAndDeletesAndAnswersInRecordOrder) {
  const DWORD kept = AddContact({{ContactProperty::LastName, u"Old"},
                                 {ContactProperty::Spouse, u"Sam"},
                                 {ContactProperty::FileAs, u"Old"},
                                 {ContactProperty::Categories, u"Work, Home"}},
                                30000.0);
  const DWORD doomed = AddContact({{ContactProperty::LastName, u"Doomed"}});

  struct Case {
    ContactTransferRecord record;
    // The delete case has no expected FileAs: its contact must be gone and is not read back.
    const char16_t* fileAs;  // null: the contact keeps what it had
  };
  // The expected FileAs values show the rule being checked: "Last, First Middle" when there is a
  // last name, the first name alone when there is no last name (even with a company), the company
  // when that is all there is, and an empty text for an empty record.
  std::vector<Case> cases = {
      {Incoming(TRANSFER_SEND_ADD, 0, "Smith", "", "J"), u"Smith, J"},
      {Incoming(TRANSFER_SEND_ADD, 0, "Smith", "Ann", "J"), u"Smith, Ann J"},
      {Incoming(TRANSFER_SEND_ADD, 0, "Smith", ""), u"Smith"},
      {Incoming(TRANSFER_SEND_ADD, 0, "", "", "", "Acme"), u"Acme"},
      {Incoming(TRANSFER_SEND_ADD, 0, "", "Zoe", "Q", "Acme"), u"Zoe"},
      {Incoming(TRANSFER_SEND_UPDATE, 987654, "Unknown", "Id"), u"Unknown, Id"},  // becomes a new contact
      {Incoming(TRANSFER_SEND_UPDATE, kept, "New", ""), u"New"},
      {Incoming(TRANSFER_SEND_DELETE, doomed, "Doomed", ""), nullptr},
      {Incoming(TRANSFER_SEND_ADD, 0, "", ""), u""},
  };
  cases[0].record.m_strCategories = "Work";
  cases[0].record.m_dtBirthday = 26000.0;
  cases[0].record.Text(TRANSFER_POS_EMAIL) = "j@smith.example";
  cases[0].record.Text(TRANSFER_POS_NOTES) = "note\r\n";
  // The update names Work and Travel; the existing Home must survive, giving "Work, Home, Travel"
  // below.
  cases[6].record.m_strCategories = "Work, Travel";  // "Home" is not named and stays
  // The header count is the number of records that follow, one per case.
  CTransferFileWriter writer(TRANSFER_TYPE_CONTACTS, static_cast<uint32_t>(cases.size()), 1.0);
  for (const Case& c : cases) writer.WriteContact(c.record);
  // The engine names its copy in lower case; the handheld's names ignore case.
  const std::vector<uint8_t>& bytes = writer.Bytes();
  WriteHostFile(machines.home() + "/drive_c/Temp/ZVGW{3}.db", std::string(bytes.begin(), bytes.end()));
  ASSERT_EQ(CopyDesktopFileToDevice("C:\\Temp\\ZVGW{3}.db", "\\Temp\\ZVGW{3}.db"), 0);
  // A PutContactFile output left on the handheld; GetContactFile is expected to remove it along
  // with its input.
  WriteHostFile(machines.DeviceHostPath("Temp/ZVGW{1}.DB"), "left from PutContactFile");

  const Reply reply = Contacts(u"GetContactFile");
  EXPECT_EQ(reply.result, 0);
  EXPECT_EQ(U32Of(reply), 0u);
  EXPECT_FALSE(OnHandheld("ZVGW{3}.db"));
  // Both the input file and the stale output are gone after a successful call.
  EXPECT_FALSE(OnHandheld("ZVGW{1}.DB"));

  const std::vector<uint8_t> answer = Fetch("ZVGW{4}.DB");
  CTransferFileReader reader(answer);
  ASSERT_EQ(reader.Open(TRANSFER_TYPE_CONTACT_UPDATE), TransferStatus::Ok);
  // The answer's header count is expected to be 0 even though one update record follows for each
  // incoming record.
  EXPECT_EQ(reader.Header().m_dwCount, 0u);
  std::vector<DWORD> ids;
  // Answer records come in the order of the incoming records, each echoing the send flag and the
  // name texts it answers.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record.Text(1) + "/" + c.record.Text(2));
    ContactUpdateRecord update;
    ASSERT_TRUE(reader.ReadContactUpdate(update));
    ids.push_back(update.m_dwRecordId);
    EXPECT_EQ(update.m_prefix.m_nSendFlag, c.record.m_prefix.m_nSendFlag);
    EXPECT_EQ(update.m_strLastName, c.record.Text(1));
    EXPECT_EQ(update.m_strFirstName, c.record.Text(2));
    EXPECT_EQ(update.m_strMiddleName, c.record.Text(3));
    EXPECT_EQ(update.m_strCompany, c.record.Text(6));
    EXPECT_EQ(update.m_strEmail, c.record.Text(11));
    if (c.record.m_prefix.m_nSendFlag == TRANSFER_SEND_DELETE) {
      // A deleted contact is answered with record id 0.
      EXPECT_EQ(update.m_dwRecordId, 0u);
      EXPECT_EQ(Contact(doomed), nullptr) << "a deleted contact is not saved again";
      continue;
    }
    auto contact = Contact(update.m_dwRecordId);
    ASSERT_NE(contact, nullptr);
    EXPECT_EQ(contact->Get(ContactProperty::LastName), Utf8ToUtf16(c.record.Text(1)));
    EXPECT_EQ(contact->Get(ContactProperty::FileAs), c.fileAs);
    // An update whose id names no contact is added instead and answered with a newly assigned id.
    if (c.record.m_dwRecordId == 987654) {
      EXPECT_NE(update.m_dwRecordId, 987654u);
    }
  }
  EXPECT_TRUE(reader.AtEnd());

  // ids[0] answers the first case, the add with the email, notes, categories and birthday set.
  auto first = Contact(ids[0]);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Get(ContactProperty::Email1Address), u"j@smith.example");
  EXPECT_EQ(first->Get(ContactProperty::Body), u"note\r\n");
  EXPECT_EQ(first->Get(ContactProperty::Categories), u"Work");
  EXPECT_EQ(first->Birthday(), 26000.0);
  // The update: date 0 keeps the birthday, categories not named stay, the
  // file's texts replace the contact's.
  auto updated = Contact(kept);
  ASSERT_NE(updated, nullptr);
  // The update carried date 0, so the stored birthday is kept.
  EXPECT_EQ(updated->Birthday(), 30000.0);
  EXPECT_EQ(updated->Get(ContactProperty::Categories), u"Work, Home, Travel");
  EXPECT_EQ(updated->Get(ContactProperty::LastName), u"New");
  // The update record has no spouse text, so the stored spouse is replaced by an empty one.
  EXPECT_EQ(updated->Get(ContactProperty::Spouse), u"");
}

TEST_F(RemoteCallTest, GetContactFileRefusesDamagedOrMissingFilesAndChangesNothing) {
  AddContact({{ContactProperty::LastName, u"Stays"}});
  // Missing.
  Reply reply = Contacts(u"GetContactFile");
  EXPECT_NE(U32Of(reply), 0u);
  EXPECT_NE(reply.result, 0);
  EXPECT_EQ(Contacts(u"GetContactFile", {}, false).result, 0) << "block mode: 0 for a failure";

  // Cut inside its second record, wrong type, and a count of 0 with records (whole or
  // cut) behind it: that file has no records.
  CTransferFileWriter two(TRANSFER_TYPE_CONTACTS, 2, 1.0);
  two.WriteContact(Incoming(TRANSFER_SEND_ADD, 0, "One", ""));
  two.WriteContact(Incoming(TRANSFER_SEND_ADD, 0, "Two", ""));
  std::vector<uint8_t> cut = two.Bytes();
  // Cutting 3 bytes off the end leaves the second record incomplete.
  cut.resize(cut.size() - 3);
  CTransferFileWriter wrongType(TRANSFER_TYPE_CATEGORIES, 1, 1.0);
  CTransferFileWriter zeroCount(TRANSFER_TYPE_CONTACTS, 0, 1.0);
  // A record behind a header whose count is 0 is not read, so this file counts as empty and
  // succeeds.
  zeroCount.WriteContact(Incoming(TRANSFER_SEND_ADD, 0, "Ignored", ""));
  std::vector<uint8_t> zeroCountCut = zeroCount.Bytes();
  zeroCountCut.resize(zeroCountCut.size() - 3);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t status;
  };
  // status is the u32 reply expected in stream mode: 1 for a refused file, 0 for one with a count
  // of 0.
  const Case cases[] = {
      {"cut", cut, 1},
      {"wrong type", wrongType.Bytes(), 1},
      {"not a transfer file", {'h', 'e', 'l', 'l', 'o'}, 1},
      {"count 0", zeroCount.Bytes(), 0},
      {"count 0 and a cut record", zeroCountCut, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written straight into the handheld's tree, upper-case name, so each case starts without a
    // copy over the link.
    WriteHostFile(machines.DeviceHostPath("Temp/ZVGW{3}.DB"), std::string(c.bytes.begin(), c.bytes.end()));
    EXPECT_EQ(U32Of(Contacts(u"GetContactFile")), c.status);
    // Whether refused or accepted, the input file is removed, no answer file appears and the one
    // stored contact stays untouched.
    EXPECT_FALSE(OnHandheld("ZVGW{3}.DB"));
    EXPECT_FALSE(OnHandheld("ZVGW{4}.DB")) << "no answer file";
    EXPECT_EQ(LastNames(), std::vector<std::u16string>{u"Stays"});
  }
}

TEST_F(RemoteCallTest, CategoryFileHoldsTheCategoriesOfContactsThatHaveSome) {
  Reply reply = Contacts(u"PutContactCategoryFile");
  EXPECT_EQ(U32Of(reply), 0u);
  std::vector<uint8_t> file = Fetch("ZVGW{2}.DB");
  // With no contacts the file is exactly one header and nothing else.
  ASSERT_EQ(file.size(), TRANSFER_HEADER_LENGTH) << "a header only";

  AddContact({{ContactProperty::LastName, u"A"}, {ContactProperty::Categories, u"Work"}});
  AddContact({{ContactProperty::LastName, u"B"}});
  AddContact({{ContactProperty::LastName, u"C"}, {ContactProperty::Categories, u"Home, Travel"}});
  // Block mode answers 1 for success.
  EXPECT_EQ(Contacts(u"PutContactCategoryFile", {}, false).result, 1);
  file = Fetch("ZVGW{2}.DB");
  CTransferFileReader reader(file);
  ASSERT_EQ(reader.Open(TRANSFER_TYPE_CATEGORIES), TransferStatus::Ok);
  // The count is the number of contacts, while records are written only for the two that have
  // categories.
  EXPECT_EQ(reader.Header().m_dwCount, 3u) << "the number of contacts";
  std::vector<std::string> categories;
  CategoryTransferRecord record;
  while (reader.ReadCategory(record)) {
    EXPECT_EQ(record.m_prefix.m_nKind, TRANSFER_KIND_CATEGORY);
    categories.push_back(record.m_strCategories);
  }
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(categories, (std::vector<std::string>{"Work", "Home, Travel"}));
}

TEST_F(RemoteCallTest, DeletionsByCategoryAndOfEveryContact) {
  AddContact({{ContactProperty::LastName, u"Work"}, {ContactProperty::Categories, u"Work"}});
  AddContact({{ContactProperty::LastName, u"Both"}, {ContactProperty::Categories, u"Work, Home"}});
  AddContact({{ContactProperty::LastName, u"None"}});
  AddContact({{ContactProperty::LastName, u"Semi"}, {ContactProperty::Categories, u"A;B"}});
  AddContact({{ContactProperty::LastName, u"A"}, {ContactProperty::Categories, u"A"}});
  AddContact({{ContactProperty::LastName, u"Quote"}, {ContactProperty::Categories, u"Say \"x\""}});

  // Empty input: nothing removed, success.
  EXPECT_EQ(U32Of(Contacts(u"DeleteContacts", TextInput(u""))), 0u);
  // Both the empty text and no input at all succeed and remove nothing.
  EXPECT_EQ(U32Of(Contacts(u"DeleteContacts")), 0u);
  EXPECT_EQ(ContactCount(), 6);

  // The list is split at ";" and the empty entry between ";;" names nothing; the expected result
  // removes only contacts all of whose categories are listed (Both keeps Home and stays) and,
  // through "< No Category >", the contact with none.
  EXPECT_EQ(U32Of(Contacts(u"DeleteContacts", TextInput(u"Work;;< No Category >"))), 0u);
  EXPECT_EQ(LastNames(), (std::vector<std::u16string>{u"Both", u"Semi", u"A", u"Quote"}));
  // A category with ";" in it is one category, not two.
  EXPECT_EQ(U32Of(Contacts(u"DeleteContacts", TextInput(JoinCategoryList(std::vector<std::u16string>{u"A;B"})))), 0u);
  // After the list from JoinCategoryList, "A;B" matched as a single category: Semi is removed and
  // the contact in category A stays.
  EXPECT_EQ(LastNames(), (std::vector<std::u16string>{u"Both", u"A", u"Quote"}));
  // A category with quote characters in it is matched as written.
  EXPECT_EQ(U32Of(Contacts(u"DeleteContacts", TextInput(u"Say \"x\""))), 0u);
  EXPECT_EQ(LastNames(), (std::vector<std::u16string>{u"Both", u"A"}));

  const Reply all = Contacts(u"DeleteAllContacts");
  EXPECT_EQ(all.result, 0);
  EXPECT_EQ(U32Of(all), 0u);
  EXPECT_EQ(ContactCount(), 0);

  const Reply resolve = Contacts(u"ResolveDuplicates");
  EXPECT_EQ(U32Of(resolve), 0u);
  // ResolveDuplicates replies 0 in stream mode and returns 1 in block mode.
  EXPECT_EQ(Contacts(u"ResolveDuplicates", {}, false).result, 1);
}

TEST_F(RemoteCallTest, AlarmFileBecomesNotificationsAndTheirHandlesComeBack) {
  std::vector<AlarmTransferRecord> alarms(3);
  for (size_t i = 0; i < alarms.size(); ++i) {
    // The prefix's last field carries the index; it must come back unchanged in the answer.
    alarms[i].m_prefix = {TRANSFER_KIND_ALARM, 0, 0, static_cast<uint32_t>(i)};
    alarms[i].m_dwItemRecord = 334 + 100 * static_cast<uint32_t>(i);
    alarms[i].m_stStart = InDays(1 + static_cast<double>(i));
    alarms[i].m_stEnd = InDays(1.05 + static_cast<double>(i));
    alarms[i].m_strApplication = "ZVKC";
    alarms[i].m_strDialogText = "Meeting " + std::to_string(i) + " \xe2\x82\xac";
  }
  // Month 14 is not a valid date: the handheld refuses this alarm and the answer carries handle 0
  // for it while the others still get handles.
  alarms[1].m_stStart.wMonth = 14;  // refused by the handheld: handle 0
  CTransferFileWriter writer(TRANSFER_TYPE_ALARMS, 3, 1.0);
  for (const AlarmTransferRecord& alarm : alarms) writer.WriteAlarm(alarm);
  Send(writer, "ZVGW{5}.DB");

  const Reply reply = Contacts(u"GetAlarmFile");
  EXPECT_EQ(reply.result, 0);
  EXPECT_EQ(U32Of(reply), 0u);
  EXPECT_FALSE(OnHandheld("ZVGW{5}.DB"));
  const std::vector<uint8_t> answer = Fetch("ZVGW{6}.DB");
  CTransferFileReader reader(answer);
  ASSERT_EQ(reader.Open(TRANSFER_TYPE_ALARM_UPDATE), TransferStatus::Ok);
  // The answer has one record per alarm, valid or not, in the same order.
  EXPECT_EQ(reader.Header().m_dwCount, 3u);
  std::vector<DWORD> handles;
  for (const AlarmTransferRecord& alarm : alarms) {
    AlarmTransferRecord read;
    ASSERT_TRUE(reader.ReadAlarm(read));
    EXPECT_EQ(read.m_prefix.m_dwReserved, alarm.m_prefix.m_dwReserved);
    EXPECT_EQ(read.m_dwItemRecord, alarm.m_dwItemRecord);
    EXPECT_EQ(std::memcmp(&read.m_stStart, &alarm.m_stStart, sizeof(SYSTEMTIME)), 0);
    // The answer drops the application and dialog texts; only the identifying fields and the
    // handle matter to the desktop.
    EXPECT_TRUE(read.m_strApplication.empty() && read.m_strDialogText.empty());
    handles.push_back(read.m_dwHandle);
  }
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_NE(handles[0], 0u);
  EXPECT_EQ(handles[1], 0u);
  EXPECT_NE(handles[2], 0u);
  CE_NOTIFICATION_INFO info;
  ASSERT_TRUE(CeGetUserNotification(handles[2], info));
  EXPECT_EQ(info.trigger.lpszApplication, u"ZVKC");
  EXPECT_EQ(info.userNotification.pwszDialogText, u"Meeting 2 \u20ac");
  EXPECT_EQ(info.userNotification.ActionFlags, PUN_DIALOG);
  EXPECT_EQ(info.trigger.stEndTime.wDay, alarms[2].m_stEnd.wDay);

  // A file with a count of 0 succeeds without an answer and is deleted.
  ASSERT_TRUE(DeleteDeviceFile("\\Temp\\ZVGW{6}.DB", FALSE));
  // The previous answer was deleted first, so its absence afterwards shows that a count of 0
  // writes none.
  Send(CTransferFileWriter(TRANSFER_TYPE_ALARMS, 0, 1.0), "ZVGW{5}.DB");
  EXPECT_EQ(U32Of(Contacts(u"GetAlarmFile")), 0u);
  EXPECT_FALSE(OnHandheld("ZVGW{5}.DB"));
  EXPECT_FALSE(OnHandheld("ZVGW{6}.DB"));
  // A missing one fails.
  EXPECT_EQ(Contacts(u"GetAlarmFile", {}, false).result, 0);
}

TEST_F(RemoteCallTest, SetNotificationAndClearAllNotifications) {
  // NotificationRequest: start and end, application, title, text.
  platform::ByteWriter request;
  // NotificationRequest layout: a u32, the start and end times as eight u16 fields each, the
  // application padded to 30 units, the title padded to 20 units, then the text with its
  // terminating zero.
  request.PutU32(0);
  for (const SYSTEMTIME& st : {InDays(2), InDays(2.1)}) {
    for (const WORD field : {st.wYear, st.wMonth, st.wDayOfWeek, st.wDay, st.wHour, st.wMinute, st.wSecond,
                             st.wMilliseconds}) {
      request.PutU16(field);
    }
  }
  // resize pads with zero units up to the fixed width; a longer text would be cut to that width.
  auto field = [&request](const std::u16string& text, size_t units) {
    std::u16string padded = text;
    padded.resize(units, u'\0');
    request.PutUnits(padded);
  };
  field(u"ZVKC", 30);
  field(u"pdaclient", 20);
  request.PutUnits(u"Dentist");
  request.PutU16(0);
  const Reply set = Contacts(u"SetNotification", request.Bytes());
  EXPECT_EQ(set.result, 0);
  const DWORD handle = U32Of(set);
  ASSERT_NE(handle, 0u);
  CE_NOTIFICATION_INFO info;
  ASSERT_TRUE(CeGetUserNotification(handle, info));
  EXPECT_EQ(info.trigger.lpszApplication, u"ZVKC");
  EXPECT_EQ(info.userNotification.pwszDialogTitle, u"pdaclient");
  EXPECT_EQ(info.userNotification.pwszDialogText, u"Dentist");
  // Block mode sets it too and returns 1: there is no stream to reply on.
  EXPECT_EQ(Contacts(u"SetNotification", request.Bytes(), false).result, 1);
  // Without a whole request nothing is set.
  EXPECT_EQ(Contacts(u"SetNotification", {1, 2, 3}).result, 1);
  // RemoveNotification without input returns 0 in block mode.
  EXPECT_EQ(Contacts(u"RemoveNotification", {}, false).result, 0);

  // Three notifications the clear must leave: one for ZVKC whose time is already past, one for
  // another application, and one for "zvkc" in lower case.
  CE_NOTIFICATION_TRIGGER trigger;
  trigger.lpszApplication = u"ZVKC";
  trigger.stStartTime = InDays(-1);
  trigger.stEndTime = InDays(-0.9);
  const DWORD signalled = CeSetUserNotificationEx(0, trigger, CE_USER_NOTIFICATION{});
  trigger.lpszApplication = u"Other";
  trigger.stStartTime = InDays(1);
  trigger.stEndTime = InDays(1.1);
  const DWORD other = CeSetUserNotificationEx(0, trigger, CE_USER_NOTIFICATION{});
  trigger.lpszApplication = u"zvkc";
  const DWORD otherCase = CeSetUserNotificationEx(0, trigger, CE_USER_NOTIFICATION{});

  const Reply clear = Contacts(u"ClearAllNotifications", TextInput(u"ZVKC"));
  EXPECT_EQ(clear.result, 0);
  EXPECT_EQ(static_cast<int32_t>(U32Of(clear)), 1);
  std::vector<DWORD> handles;
  ASSERT_TRUE(CeGetUserNotificationHandles(handles));
  // Only the two notifications SetNotification created went; the past one, the other application's
  // and the lower-case one remain, so the name is matched exactly.
  EXPECT_EQ(handles, (std::vector<DWORD>{signalled, other, otherCase}));

  const Reply noInput = Contacts(u"ClearAllNotifications");
  EXPECT_EQ(noInput.result, 1);
  // Without input nothing is cleared: result 1 and a reply of -1.
  EXPECT_EQ(static_cast<int32_t>(U32Of(noInput)), -1);
  // With none of its notifications left it succeeds; block mode answers 0.
  EXPECT_EQ(Contacts(u"ClearAllNotifications", TextInput(u"ZVKC"), false).result, 0);
}

class DeviceManagerTest : public RemoteCallTest {
 protected:
  // The expected memory reply equals these option values, so the device reports them as that many
  // KB; "5.1.70" becomes major 5, minor 1 and build 70.
  DeviceManagerTest() { m_createOptions = {"--memory-total", "65536", "--memory-free", "32256", "--os", "5.1.70"}; }
};

TEST_F(DeviceManagerTest, DeviceMemoryReportsKilobytesAndTheVersion) {
  const Reply reply = Manager(u"ZVMGetDeviceMemory");
  EXPECT_EQ(reply.result, 0);
  ASSERT_TRUE(reply.wellFormed);
  ASSERT_EQ(reply.payload.size(), 20u);
  const uint32_t expected[] = {32256, 65536, 5, 1, 70};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(platform::LoadU32(reply.payload.data() + 4 * i), expected[i]) << i;
  // Block mode has no stream for the 20-byte reply, so the call returns 1.
  EXPECT_EQ(Manager(u"ZVMGetDeviceMemory", {}, false).result, 1) << "no stream to reply to";
}

TEST_F(DeviceManagerTest, TimeZoneIsTheHandheldsOwnOffsetFromUtc) {
  // Zones east and west of UTC, one of them not in whole hours; the
  // handheld's clock may stand apart from the desktop's.
  const struct {
    const char* zone;
    int32_t offset;
  } zones[] = {{"Etc/GMT+5", -5 * 3600}, {"Asia/Kathmandu", 5 * 3600 + 45 * 60}, {"UTC", 0}};
  // Etc/GMT+5 is west of UTC under the POSIX sign convention, hence -18000 seconds; Kathmandu's
  // +5:45 gives 20700 seconds and checks a zone that is not in whole hours.
  for (const auto& z : zones) {
    SCOPED_TRACE(z.zone);
    platform::testing::SetMachineClock(machines.device(), z.zone, 900);
    const Reply reply = Manager(u"ZVMGetTimeZone");
    EXPECT_EQ(reply.result, 0);
    ASSERT_TRUE(reply.wellFormed);
    // The u32 is read back as i32, so western zones come out negative.
    EXPECT_EQ(static_cast<int32_t>(U32Of(reply)), z.offset);
  }
  EXPECT_EQ(Manager(u"ZVMGetTimeZone", {}, false).result, 1) << "no stream to reply to";
}

TEST_F(DeviceManagerTest, CloseApplicationEndsTheClientAndWaitsForIt) {
  const std::string log = StartClient("pdaclient");
  // A second client whose title only starts with the first one's, so matching by exact title is
  // checked.
  const std::string other = StartClient("pdaclient notes");
  EXPECT_EQ(Manager(u"ZVMCloseApplication", TextInput(u"pdaclient"), false).result, 1);
  // The call came back only once the client was gone.
  EXPECT_EQ(ReadHostFile(log), "ready\ncommand 2\ncommand 2\nquit\n");
  // The block mode result 1 means Closed; the log shows two WM_COMMAND messages with the cancel
  // value 2, and "quit" written after the client's event loop ended.
  EXPECT_FALSE(IsProcessAlive(m_clients[0])) << "its process has ended, not only its window";
  DWORD code = 1;
  // The client left its loop through the quit message and returned app.exec's code 0.
  EXPECT_EQ(WaitForProcess(m_clients[0], 5000, &code), WAIT_OBJECT_0);
  EXPECT_EQ(code, 0u);
  // Taken out of m_clients so TearDown does not try to terminate an ended process.
  m_clients.erase(m_clients.begin());

  // No window of that title: nothing posted, 0; stream mode replies 0.
  EXPECT_EQ(Manager(u"ZVMCloseApplication", TextInput(u"pdaclient"), false).result, 0);
  // The window is gone now, so the block mode call above returned 0 for NotFound and stream mode
  // replies 0 as well.
  const Reply reply = Manager(u"ZVMCloseApplication", TextInput(u"pdaclient"));
  EXPECT_EQ(reply.result, 0);
  EXPECT_EQ(U32Of(reply), 0u);
  // The other client received no message at all.
  EXPECT_EQ(ReadHostFile(other), "ready\n");
}

TEST_F(DeviceManagerTest, TodayRefreshAndTheInstallerHooksTakeOutTheTodayItems) {
  // A fake client titled "Desktop" receives the broadcast; "settings 242" is the WM_WININICHANGE
  // with kTodayRefresh, 0xF2.
  const std::string today = StartClient("Desktop");
  EXPECT_EQ(Manager(u"ZVMRefreshToday", {}, false).result, 1);
  EXPECT_TRUE(WaitForLine(today, "settings 242"));

  const std::u16string items = kTodayItemsKey;
  // The four system items, the old appointments key with its trailing dot, and an unrelated item
  // that must survive.
  const char16_t* names[] = {u"GW Appointments", u"GW Tasks", u"GW Notes", u"GW Mail", u"GW Appointments.",
                             u"Other Item"};
  for (const char16_t* name : names) {
    ASSERT_EQ(RegSetString(HKEY_LOCAL_MACHINE, items + name, std::u16string(u"DLL"),
                           std::u16string(u"\\Windows\\todayappointments.DLL")),
              0);
    ASSERT_EQ(RegSetDword(HKEY_LOCAL_MACHINE, items + name, std::u16string(u"Enabled"), 1), 0);
    // A subkey under each item shows that the whole key tree is deleted, not just its values.
    ASSERT_EQ(RegSetDword(HKEY_LOCAL_MACHINE, items + name + u"\\Sub", std::u16string(u"X"), 1), 0);
  }
  auto registered = [&](const char16_t* name) {
    HKEY key = nullptr;
    const bool open = RegOpenKeyEx(HKEY_LOCAL_MACHINE, items + name, 0, KEY_READ, &key) == 0;
    if (open) RegCloseKey(key);
    return open;
  };
  // Installing again: the installer calls Install_Init first.
  ASSERT_EQ(RunTool(machines.Bin("devicehost"), {"install", machines.device()}), 0);
  // Install_Init on its first call removed every item except "Other Item".
  for (const char16_t* name : names) EXPECT_EQ(registered(name), name == names[5]);
  // RemoveTodayItems refreshed the Today screen in between, so a second settings line follows the
  // first.
  EXPECT_TRUE(WaitForLine(today, "settings 242\nsettings 242"));

  // Removing the items when none is registered leaves nothing behind.
  ASSERT_EQ(RunTool(machines.Bin("devicehost"), {"uninstall", machines.device()}), 0);
  // Uninstall_Init removes the items again even though none is registered, and nothing reappears.
  for (const char16_t* name : names) EXPECT_EQ(registered(name), name == names[5]);
  EXPECT_FALSE(HostFileExists(machines.DeviceHostPath("Windows/contactbridge.so")));
  // Once uninstalled, contactbridge's file is gone and calling it fails with access denied.
  EXPECT_EQ(Contacts(u"PutContactFile", {}, false).result, HResultFromWin32(ERROR_ACCESS_DENIED))
      << "no longer callable";
}

TEST_F(DeviceManagerTest, InstallInitOnALaterCallLeavesTheTodayRegistryAlone) {
  const std::u16string key = std::u16string(kTodayItemsKey) + u"GW Mail";
  ASSERT_EQ(RegSetDword(HKEY_LOCAL_MACHINE, key, std::u16string(u"Enabled"), 1), 0);
  HMODULE library = LoadLibrary(std::u16string(u"\\Windows\\devicemanager.dll"));
  ASSERT_NE(library, nullptr) << GetModuleErrorDetail();
  using InstallInit = int (*)(uintptr_t, BOOL, BOOL, const char16_t*);
  // The first parameter is the HWND the installer passes; the test passes 0.
  auto init = reinterpret_cast<InstallInit>(GetProcAddress(library, "Install_Init"));
  ASSERT_NE(init, nullptr);
  // firstCall FALSE: Install_Init leaves the registry alone, so Enabled is still 1.
  EXPECT_EQ(init(0, FALSE, TRUE, u"\\Windows"), 0);
  DWORD enabled = 0;
  EXPECT_EQ(RegGetDword(HKEY_LOCAL_MACHINE, key, std::u16string(u"Enabled"), enabled), 0);
  EXPECT_EQ(enabled, 1u);
  // firstCall TRUE: the key is deleted, so reading Enabled fails.
  EXPECT_EQ(init(0, TRUE, TRUE, u"\\Windows"), 0);
  EXPECT_NE(RegGetDword(HKEY_LOCAL_MACHINE, key, std::u16string(u"Enabled"), enabled), 0);
  FreeLibrary(library);
}

TEST_F(RemoteCallTest, EveryCallOfOneLoadWorksAndFailuresShowNothing) {
  // A server that keeps the library loaded: the second call works as well.
  HMODULE library = LoadLibrary(std::u16string(u"\\Windows\\contactbridge.dll"));
  // The library is loaded directly and kept loaded across both calls, as a server that never
  // unloads it would.
  ASSERT_NE(library, nullptr) << GetModuleErrorDetail();
  auto put = reinterpret_cast<PFN_RemoteCall>(GetProcAddress(library, "PutContactFile"));
  ASSERT_NE(put, nullptr);
  AddContact({{ContactProperty::LastName, u"First"}});
  // A null stream is block mode, so success returns 1.
  EXPECT_EQ(put(0, nullptr, nullptr, nullptr, nullptr), 1);
  AddContact({{ContactProperty::LastName, u"Second"}});
  EXPECT_EQ(put(0, nullptr, nullptr, nullptr, nullptr), 1);
  const std::vector<uint8_t> file = Fetch("ZVGW{1}.DB");
  CTransferFileReader reader(file);
  ASSERT_EQ(reader.Open(TRANSFER_TYPE_CONTACTS), TransferStatus::Ok);
  // The second call wrote both contacts, so the store is read afresh on each call rather than
  // remembered from the first.
  EXPECT_EQ(reader.Header().m_dwCount, 2u);
  FreeLibrary(library);

  // A contacts store that cannot be opened fails the call quietly.
  std::filesystem::remove(machines.device() + "/contacts.db");
  // A directory in place of the contacts store makes opening it fail; TearDown then checks that no
  // message box was shown.
  std::filesystem::create_directory(machines.device() + "/contacts.db");
  EXPECT_EQ(Contacts(u"PutContactFile", {}, false).result, 0);
  // Block mode returns 0 for the failure; stream mode replies 1.
  EXPECT_EQ(U32Of(Contacts(u"DeleteAllContacts")), 1u);
}

TEST_F(RemoteCallTest, DevicehostShowsTheContactsAndNotificationsASyncLeft) {
  std::string output;
  const std::string devicehost = machines.Bin("devicehost");
  const std::string out = machines.root() + "/out.txt";
  // Property names ignore case ("firstname" is accepted); the command prints the new contact's
  // oid.
  ASSERT_EQ(RunForOutput(devicehost,
                         {"add-contact", machines.device(), "LastName=Lee", "firstname=Ann", "Birthday=1970-05-01",
                          "Categories=Work, Home"},
                         out, output),
            0);
  const DWORD oid = static_cast<DWORD>(std::stoul(output));
  auto contact = Contact(oid);
  ASSERT_NE(contact, nullptr);
  EXPECT_EQ(contact->Get(ContactProperty::FirstName), u"Ann");
  EXPECT_EQ(COleDateTime(contact->Birthday()).GetYear(), 1970);
  // Each argument list must be refused with exit code 2: an unknown property, a month of 13,
  // characters after the date, a leading space, a signed field, a year too large, a date without a
  // day, a pair with no "=", and no pairs at all.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"add-contact", machines.device(), "Nickname=x"},
           {"add-contact", machines.device(), "Birthday=1970-13-01"},
           {"add-contact", machines.device(), "Birthday=1970-05-01x"},
           {"add-contact", machines.device(), "Birthday= 1970-05-01"},
           {"add-contact", machines.device(), "Birthday=1970-+5-01"},
           {"add-contact", machines.device(), "Birthday=4294969266-05-01"},
           {"add-contact", machines.device(), "Birthday=1970-05"},
           {"add-contact", machines.device(), "LastName"},
           {"add-contact", machines.device()}}) {
    EXPECT_EQ(RunForOutput(devicehost, bad, out, output), 2) << bad.back();
  }
  // None of the refused commands added a contact.
  EXPECT_EQ(ContactCount(), 1);

  ASSERT_EQ(RunForOutput(devicehost, {"contacts", machines.device()}, out, output), 0);
  EXPECT_EQ(output, "1 contact\n#" + std::to_string(oid) +
                        "\n  LastName: Lee\n  FirstName: Ann\n  Categories: Work, Home\n  Birthday: 1970-05-01\n");

  CE_NOTIFICATION_TRIGGER trigger;
  trigger.lpszApplication = u"ZVKC";
  // SYSTEMTIME fields in order: year, month, day of week, day, hour, minute, second, milliseconds.
  trigger.stStartTime = SYSTEMTIME{2031, 4, 0, 2, 9, 30, 0, 0};
  trigger.stEndTime = SYSTEMTIME{2031, 4, 0, 2, 10, 0, 0, 0};
  CE_USER_NOTIFICATION dialog;
  dialog.pwszDialogTitle = u"pdaclient";
  dialog.pwszDialogText = u"Budget";
  const DWORD handle = CeSetUserNotificationEx(0, trigger, dialog);
  ASSERT_NE(handle, 0u);
  ASSERT_EQ(RunForOutput(devicehost, {"notifications", machines.device()}, out, output), 0);
  // A notification whose start is still ahead is listed as pending, with its application and both
  // times to the minute.
  EXPECT_EQ(output, "1 notification\n#" + std::to_string(handle) +
                        " pending  ZVKC  2031-04-02 09:30 - 2031-04-02 10:00\n  Title: pdaclient\n  Text: Budget\n");
}
