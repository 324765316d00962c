// COM helpers, version texts, stored credentials and the message box.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "deskfoundation/com_helpers.h"
#include "deskfoundation/credentials.h"
#include "deskfoundation/file_version.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/registry_helpers.h"
#include "deskfoundation/system_info.h"
#include "platform/messagebox.h"
#include "platform/messages.h"
#include "platform/path.h"
#include "platform/shared_memory.h"
#include "platform/testing/qt_app.h"
#include "test_machine.h"

namespace {

// ---- COM helpers -------------------------------------------------------------

constexpr IID kIidThing = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
// Differs from kIidThing in the first field only, so Thing answers E_NOINTERFACE to it.
constexpr IID kIidOther = {0x99999999, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};

// A minimal COM object that lives on the stack. QueryInterface hands out itself for kIidThing only
// and adds a reference, and Release only decrements. The tests can therefore read refs directly,
// and the object is never freed.
class Thing : public IUnknown {
 public:
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (!(iid == kIidThing)) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  ULONG refs = 1;
};

TEST(ComHelpers, ReferencesAndQueries) {
  Thing thing;
  // IsInterfaceAlive gives 1 for a live pointer and 0 for null, and the check leaves the count at
  // 1.
  EXPECT_EQ(IsInterfaceAlive(&thing), 1u);
  EXPECT_EQ(thing.refs, 1u);
  EXPECT_EQ(IsInterfaceAlive(nullptr), 0u);

  void* out = nullptr;
  // With the last argument 0 the source stays held, so only the successful query's reference is
  // added, taking refs from 1 to 2.
  EXPECT_EQ(QueryInterfaceTo(&thing, kIidThing, &out, 0), 1);
  EXPECT_EQ(out, &thing);
  EXPECT_EQ(thing.refs, 2u);
  // The source is released also when the query fails.
  EXPECT_EQ(QueryInterfaceTo(&thing, kIidOther, &out, 1), 0);
  // A failed query clears the output; refs drops from 2 to 1 because only the release took place.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(thing.refs, 1u);
  // A null output fails the call without a query, yet the source is still released, taking refs
  // from 1 to 0.
  EXPECT_EQ(QueryInterfaceTo(&thing, kIidThing, nullptr, 1), 0);
  EXPECT_EQ(thing.refs, 0u);
  EXPECT_EQ(QueryInterfaceTo(nullptr, kIidThing, &out, 1), 0);
}

TEST(ComHelpers, BstrAndVariantBool) {
  // Five UTF-16 units whose UTF-8 form is longer, so the length check and the converted text count
  // different units.
  BSTR text = SysAllocString(u"Grüße");
  EXPECT_EQ(SysStringLen(text), 5u);
  EXPECT_EQ(BstrToString(&text, 0), "Grüße");
  EXPECT_NE(text, nullptr);
  // With 1 the BSTR is freed and the caller's pointer set to null; with 0 it is left to the
  // caller.
  EXPECT_EQ(BstrToString(&text, 1), "Grüße");
  EXPECT_EQ(text, nullptr);
  BSTR empty = SysAllocString(u"");
  EXPECT_EQ(BstrToString(&empty, 1), "");
  EXPECT_NE(empty, nullptr);  // an empty text is left in place
  SysFreeString(empty);
  // A null pointer to a BSTR gives an empty string.
  EXPECT_EQ(BstrToString(nullptr, 1), "");

  // Any nonzero value counts as true, and BoolToVariantBool maps 5 to VARIANT_TRUE.
  EXPECT_EQ(VariantBoolToBool(1), 1);
  EXPECT_EQ(VariantBoolToBool(VARIANT_TRUE), 1);
  EXPECT_EQ(VariantBoolToBool(0), 0);
  EXPECT_EQ(BoolToVariantBool(5), VARIANT_TRUE);
  EXPECT_EQ(BoolToVariantBool(0), VARIANT_FALSE);
}

class GroupwareChecks : public DesktopMachineTest {};

TEST_F(GroupwareChecks, FolderFromAppPathsAndRunningClient) {
  EXPECT_EQ(GetGroupwareFolder(1), "");
  RegWriteString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\grpware.exe", "",
                 "C:\\Varnholt\\pdaclient\\grpware.exe", platform::HKEY_LOCAL_MACHINE);
  // The folder is the program path from App Paths without its file name; argument 1 keeps the
  // trailing backslash and 0 drops it.
  EXPECT_EQ(GetGroupwareFolder(1), "C:\\Varnholt\\pdaclient\\");
  EXPECT_EQ(GetGroupwareFolder(0), "C:\\Varnholt\\pdaclient");

  EXPECT_EQ(IsGroupwareRunning(5), 0);
  // A shared memory block under this name is what the running check looks for; it stays open until
  // CloseHandle below.
  platform::HSHAREDMEM map = platform::CreateSharedMemory(std::string("Groupware32Map"), 64);
  ASSERT_NE(map, nullptr);
  // While the block exists the check answers 1 for arguments 5 and 6 but 0 for 4.
  EXPECT_EQ(IsGroupwareRunning(5), 1);
  EXPECT_EQ(IsGroupwareRunning(6), 1);
  EXPECT_EQ(IsGroupwareRunning(4), 0);
  platform::CloseHandle(map);
}

// ---- Version texts ------------------------------------------------------------

// A minimal little-endian ELF64 file: header, a name table and one section
// holding a version record; `cut` shortens the file to test bounded reads.
std::string MakeElf(bool withRecord, size_t cut = 0) {
  // The section name table has an empty name at 0, ".shstrtab" at 1 and ".kv_version" at 11. The
  // section headers below use these offsets.
  std::string names = std::string("\0.shstrtab\0.kv_version\0", 23);
  std::string record = "KVVERREC";
  auto u32 = [](std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto u64 = [&](std::string& s, uint64_t v) {
    u32(s, static_cast<uint32_t>(v));
    u32(s, static_cast<uint32_t>(v >> 32));
  };
  auto u16 = [](std::string& s, uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
  };
  // After the tag come 1 and 32, and 32 is the record's whole length: 8 tag bytes plus six 4-byte
  // words.
  u32(record, 1);
  u32(record, 32);
  // Each version takes two words, and each word packs two parts as its high and low 16 bits:
  // (6<<16)|1 and (2<<16)|3 give 6.1.2.3.
  u32(record, (6u << 16) | 1);  // 6.1.2.3
  u32(record, (2u << 16) | 3);
  u32(record, (7u << 16) | 0);  // 7.0.0.9
  u32(record, 9);
  // The payload follows the 64-byte header, so the names start at 64 and the record at 64+23=87.
  // The section table starts at 87+32=119.
  const uint64_t namesAt = 64, recordAt = namesAt + names.size(), tableAt = recordAt + record.size();
  std::string file = "\x7F" "ELF";
  file += '\x02';  // 64-bit
  file += '\x01';  // little-endian
  file += '\x01';
  file.append(9, '\0');
  u16(file, 2);       // e_type
  u16(file, 62);      // e_machine
  u32(file, 1);       // e_version
  u64(file, 0);       // e_entry
  u64(file, 0);       // e_phoff
  u64(file, tableAt); // e_shoff
  u32(file, 0);       // e_flags
  u16(file, 64);      // e_ehsize
  u16(file, 0);       // e_phentsize
  u16(file, 0);       // e_phnum
  u16(file, 64);      // e_shentsize
  u16(file, 3);       // e_shnum
  u16(file, 1);       // e_shstrndx
  file += names;
  file += record;
  // Writes one 64-byte section header: name offset, type 1, zero flags and address, then offset
  // and size. The last 24 zero bytes are link, info, alignment and entry size.
  auto section = [&](uint32_t name, uint64_t offset, uint64_t size) {
    u32(file, name);
    u32(file, 1);
    u64(file, 0);
    u64(file, 0);
    u64(file, offset);
    u64(file, size);
    file.append(24, '\0');
  };
  // Header 0 is the usual empty entry, and header 1 is the name table that e_shstrndx points at.
  section(0, 0, 0);
  section(1, namesAt, names.size());
  // Without the record, the third section gets the empty name, so no version section is found.
  section(withRecord ? 11 : 0, recordAt, record.size());
  // Cutting 10 bytes shortens the last section header, and the reader must then return nothing.
  if (cut > 0) file.resize(file.size() - cut);
  return file;
}

class VersionText : public DesktopMachineTest {};

TEST_F(VersionText, ReadsTheRecordOfAnElfFileWithinBounds) {
  struct Case {
    std::string bytes;
    const char* expected;
  } const cases[] = {
      {MakeElf(true), "6.1.2.3  (7.0.0.9)"},
      {MakeElf(false), ""},
      {MakeElf(true, 10), ""},  // section table cut short
      {"\x7F" "ELF", ""},
      {"not an executable", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own file, written at the host path that Host() gives for the machine
    // path.
    const std::string path = "C:\\version" + std::to_string(n++) + ".bin";
    std::ofstream(Host(path), std::ios::binary) << c.bytes;
    // Only the first case yields text: the first version, two spaces, then the second version in
    // parentheses.
    EXPECT_EQ(GetFileVersionText(path), c.expected) << path;
  }
  EXPECT_EQ(GetFileVersionText("C:\\missing.exe"), "");
}

TEST_F(VersionText, BuiltProgramsCarryTheirRecord) {
  std::string self;
  // The running test program's own file, whose build gives it a version record.
  ASSERT_GT(platform::GetModuleFileName(nullptr, self), 0u);
  EXPECT_EQ(GetFileVersionText(self), "1.2.3.4  (5.6.7.8)");
}

// ---- Credentials --------------------------------------------------------------

// The older password form, written the way the previous version wrote it.
std::string LegacyScramble(const std::string& plain, size_t field) {
  // Moves a printable character within the 95 codes from 32 to 126, wrapping around, so the result
  // stays printable.
  auto shift = [](char c, int amount) {
    return static_cast<char>(32 + ((static_cast<unsigned char>(c) - 32 + amount) % 95));
  };
  char digits[3];
  // The length comes first as two decimal digits, so "secret" becomes "06secret"; two digits allow
  // at most 99 characters.
  std::snprintf(digits, sizeof digits, "%02zu", plain.size());
  const std::string prefixed = std::string(digits) + plain;
  std::string out;
  for (size_t k = 0; k < prefixed.size(); ++k) {
    // The two digits move by 17 and 29. Each later character moves by its distance from the end,
    // so the last moves by 1. The loop after this pads up to the field width.
    const int amount = k == 0 ? 17 : (k == 1 ? 29 : static_cast<int>(prefixed.size() - k));
    out += shift(prefixed[k], amount);
  }
  while (out.size() < field) out += static_cast<char>('!' + out.size() % 90);
  return out;
}

class Credentials : public DesktopMachineTest {};

TEST_F(Credentials, UnscramblesTheOlderFormsOnly) {
  const std::string longest(99, 'p');
  struct Case {
    std::string plain;
  } const cases[] = {{"secret"}, {"a b~c"}, {longest}, {"x"}};
  for (const Case& c : cases) {
    // 255 is the whole stored field, and every case fits within it, the 99-character one too (101
    // scrambled bytes).
    const std::string stored = LegacyScramble(c.plain, 255);
    ASSERT_EQ(stored.size(), 255u);
    EXPECT_EQ(ScrambleText(stored, 0, 255), c.plain);
  }
  EXPECT_EQ(ScrambleText("", 0, 255), "");
  // Inputs too short to hold the two-digit length, or with no digits there, give an empty string.
  EXPECT_EQ(ScrambleText("z", 0, 255), "");
  EXPECT_EQ(ScrambleText("not digits at all", 0, 255), "");
  EXPECT_EQ(ScrambleText("secret", 1, 255), "");  // never written

  // Account file: key byte 'C' (67) at 2, length at 3, 67 filler bytes.
  std::string account = "ab";
  account += 'C';
  account += "005";
  account.append(67, '#');
  // Each text byte is XORed with the key byte 'C'.
  for (char ch : std::string("hello")) account += static_cast<char>(ch ^ 'C');
  // The padding up to the 255-byte field lies beyond the five announced bytes and is not read.
  account.resize(255, '~');
  EXPECT_EQ(ScrambleAccountText(account, 0), "hello");
  // Three bytes end before the length field is complete, so nothing is returned.
  EXPECT_EQ(ScrambleAccountText("ab\x05", 0), "");
  std::string truncated = account.substr(0, 74);  // the text is cut off: no read past the end
  // 74 bytes hold 2+1+3+67=73 bytes of header and filler plus one text byte, so only 'h' of the
  // five announced is read.
  EXPECT_EQ(ScrambleAccountText(truncated, 0), "h");
}

TEST_F(Credentials, PasswordsAreStoredProtectedAndOldOnesStillRead) {
  const std::string key = "Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC\\Default User\\Environment";
  // A value in the older scrambled form is still read back as plain text.
  RegWriteString(key, "Login Password", LegacyScramble("old pass", 255), platform::HKEY_CURRENT_USER);
  EXPECT_EQ(RegReadPassword(key, "Login Password", platform::HKEY_CURRENT_USER), "old pass");

  ASSERT_EQ(RegWritePassword(key, "Login Password", "new pass", platform::HKEY_CURRENT_USER), 0);
  RegistryValueList values;
  ASSERT_EQ(RegListValues(&values, key, platform::HKEY_CURRENT_USER, 0), 1);
  const auto stored = std::find_if(values.begin(), values.end(), [](const auto& e) { return e->name == "Login Password"; });
  ASSERT_NE(stored, values.end());
  // A new write stores binary data, not the scrambled string form.
  EXPECT_EQ((*stored)->type, platform::REG_BINARY);
  const std::string raw(reinterpret_cast<const char*>((*stored)->data.get()), (*stored)->size);
  EXPECT_EQ(raw.find("new pass"), std::string::npos);  // never in clear
  EXPECT_EQ(RegReadPassword(key, "Login Password", platform::HKEY_CURRENT_USER), "new pass");
  // A missing value gives an empty password.
  EXPECT_EQ(RegReadPassword(key, "Missing", platform::HKEY_CURRENT_USER), "");
}

TEST(PseudoGuid, FormAndRandomGroups) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    const std::string guid = MakePseudoGuid();
    // 36 characters: 32 hex digits in groups of 8, 4, 4, 4 and 12, with dashes at 8, 13, 18 and
    // 23.
    ASSERT_EQ(guid.size(), 36u);
    for (size_t pos : {8u, 13u, 18u, 23u}) EXPECT_EQ(guid[pos], '-') << guid;
    for (size_t p = 0; p < guid.size(); ++p) {
      if (p == 8 || p == 13 || p == 18 || p == 23) continue;
      EXPECT_TRUE((guid[p] >= '0' && guid[p] <= '9') || (guid[p] >= 'a' && guid[p] <= 'f')) << guid;
    }
    const unsigned third = std::stoul(guid.substr(14, 4), nullptr, 16);
    // The third group, characters 14 to 17, always has bit 0x1000 set.
    EXPECT_NE(third & 0x1000u, 0u) << guid;
    seen.insert(guid.substr(19, 4) + guid.substr(32, 4));  // the random groups
  }
  // Over eight calls the groups at 19 and 32 must differ at least once, so they cannot be fixed.
  EXPECT_GT(seen.size(), 1u);
}

// ---- Message box --------------------------------------------------------------

class MessageBoxes : public DesktopMachineTest {};

TEST_F(MessageBoxes, HookTakesTheTextWithTheLowFlags) {
  // Only the low 16 bits of the style reach the hook, so 0x00120040 arrives as 0x0040; the
  // fixture's recording hook answers 0.
  EXPECT_EQ(ShowMessageBox("Error: something", 0x00120040u), 0);
  ASSERT_EQ(ShownBoxes().size(), 1u);
  EXPECT_EQ(ShownBoxes()[0].style, 0x0040u);
  EXPECT_EQ(ShownBoxes()[0].text, "Error: something");
  EXPECT_EQ(ShowMessageEx("plain", 0x24), 0);
  EXPECT_EQ(ShownBoxes().back().style, 0x24u);
}

TEST_F(MessageBoxes, CaptionFallsBackToTheTitleAndTheAnswerComesBack) {
  // Removes the fixture's recording hook, so the platform hook set next receives each request.
  SetMessageBoxHook(nullptr);
  std::vector<platform::MessageBoxRequest> asked;
  platform::SetMessageBoxHook([&](const platform::MessageBoxRequest& r) {
    asked.push_back(r);
    return platform::IDYES;
  });
  SetAppTitle("Zelvo Kestrovane");
  // This call and the next give no caption, so both take the program title.
  EXPECT_EQ(ShowMessageBox("Question?", 0x24), platform::IDYES);
  EXPECT_EQ(ShowMessageBoxStr("Other", 0x40, 0, nullptr), platform::IDYES);
  EXPECT_EQ(ShowMessageBox("Own caption", 0x40, 0, "Caption"), platform::IDYES);
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].caption, "Zelvo Kestrovane");
  EXPECT_EQ(asked[1].caption, "Zelvo Kestrovane");
  EXPECT_EQ(asked[2].caption, "Caption");
  SetAppTitle("");
  // An empty title falls back to a non-empty name.
  EXPECT_FALSE(GetAppTitle().empty());  // the program's name
  // Clears the hook so later tests do not answer through this lambda, which refers to the local
  // list.
  platform::SetMessageBoxHook({});
}

TEST_F(MessageBoxes, ShellOpenTextsFollowTheSwitches) {
  // 2 means the file was not found. With the sixth argument 1, a box shows the error text and the
  // name.
  ASSERT_EQ(ShellOpen("missing.txt", "C:\\", "", 0, 1, 1, 0), 2);
  ASSERT_EQ(ShownBoxes().size(), 1u);
  EXPECT_EQ(ShownBoxes()[0].text, "Error: File not found\n\nmissing.txt");
  // With the sixth argument 0 the result is the same, but no box is shown.
  EXPECT_EQ(ShellOpen("missing.txt", "C:\\", "", 0, 1, 0, 0), 2);
  SetMessagesEnabled(0);
  // Turning messages off also silences the box, so the count stays at one.
  EXPECT_EQ(ShellOpen("missing.txt", "C:\\", "", 0, 1, 1, 0), 2);
  SetMessagesEnabled(1);
  EXPECT_EQ(ShownBoxes().size(), 1u);
  // A missing folder gives 3 and its own text.
  EXPECT_EQ(ShellOpen("C:\\NoFolder\\file.txt", "", "", 0, 1, 1, 0), 3);
  EXPECT_EQ(ShownBoxes().back().text, "Error: Path not found\n\nC:\\NoFolder\\file.txt");
  // The folder and the file are run together as given.
  EXPECT_EQ(ShellOpen("file.txt", "C:\\NoFolder", "", 0, 1, 1, 0), 3);
  EXPECT_EQ(ShownBoxes().back().text, "Error: Path not found\n\nC:\\NoFolderfile.txt");
}

TEST(SystemInfo, VersionTextAndPump) {
  // The test machine reports version 6, and the version text repeats it.
  EXPECT_EQ(ReadOsVersion(), 6);
  const std::string text = GetOsVersionText();
  EXPECT_NE(text.find(" on 6 - "), std::string::npos) << text;
  EXPECT_EQ(PumpMessages(0), 0);  // no main window: nothing to do
  EXPECT_FALSE(GetProcessorArchitectureName().empty());
}

// The memory figures every window shows: the total in KB with its unit, and
// the share in use counted from the available memory (free memory and the
// caches the kernel gives back are not in use).
TEST(SystemInfo, MemoryFiguresCountTheAvailableMemoryAsFree) {
  struct Case {
    uint64_t total, available;
    const char* unit;
    const char* shownTotal;
    const char* shownLoad;
  };
  // 536346624 bytes are 523,776 KB, and the 402259968 bytes not available are exactly 75% of them.
  // An empty unit leaves the number bare, as the 8 GiB case shows 8,388,608. A zero total shows
  // 0%.
  const Case cases[] = {
      {536346624, 134086656, "KB", "523,776 KB", "75% "},
      {512ull << 20, 512ull << 20, "KB", "524,288 KB", "0% "},
      {8ull << 30, 0, "", "8,388,608", "100% "},
      {1000 * 1024, 2000 * 1024, "KB", "1,000 KB", "0% "},  // more available than there is: none in use
      {0, 0, "KB", "0 KB", "0% "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shownTotal);
    platform::MemoryStatus status;
    status.totalPhys = c.total;
    status.availPhys = c.available;
    // The load text ends with a space after the percent sign.
    const MemoryFigures figures = FormatMemoryFigures(status, c.unit);
    EXPECT_EQ(figures.total, c.shownTotal);
    EXPECT_EQ(figures.load, c.shownLoad);
  }
  // Read now: what /proc/meminfo leaves unavailable, not what is not free.
  MemoryFigures now;
  ASSERT_TRUE(ReadMemoryFigures("KB", now));
  std::ifstream meminfo("/proc/meminfo");
  std::map<std::string, uint64_t> kilobytes;
  std::string name;
  uint64_t value = 0;
  std::string unit;
  // Each /proc/meminfo line holds a name with its colon and a number in kB; getline drops the rest
  // of the line.
  while (meminfo >> name >> value) {
    kilobytes[name] = value;
    std::getline(meminfo, unit);
  }
  ASSERT_GT(kilobytes["MemTotal:"], 0u);
  EXPECT_EQ(now.total, FormatThousands(static_cast<platform::DWORD>(kilobytes["MemTotal:"])) + " KB");
  // The share in use is counted as the helper counts it, from MemTotal and MemAvailable.
  const long inUse = static_cast<long>((kilobytes["MemTotal:"] - kilobytes["MemAvailable:"]) * 100 / kilobytes["MemTotal:"]);
  // Memory use changes between the two reads, so a difference of two points is allowed.
  EXPECT_LE(std::labs(std::stol(now.load) - inUse), 2) << now.load << " against " << inUse;
}

// Records each idle call in order, so a case can compare the whole sequence at once.
std::vector<std::string> g_idleCalls;
platform::BOOL appIdle(long count) {
  g_idleCalls.push_back("app" + std::to_string(count));
  return 0;
}
platform::BOOL threadIdle(long count) {
  g_idleCalls.push_back("thread" + std::to_string(count));
  return 0;
}

TEST(SystemInfo, QuitMetByThePumpStaysForTheMainLoop) {
  platform::testing::EnsureGuiApp();  // one application object serves every test of the program
  // Queues a quit before pumping.
  platform::PostQuitMessage(3);
  // PumpMessages(1) meets the quit but leaves it in the queue for the main loop.
  EXPECT_EQ(PumpMessages(1), 0);
  int exitCode = -1;
  EXPECT_FALSE(platform::PumpMessages(&exitCode));  // the quit is still queued
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(platform::PumpMessages(&exitCode));   // and only once
}

TEST(SystemInfo, PumpRunsTheIdleHandlersByTarget) {
  // With no main window set, target 0 has nothing to pump.
  SetMainWindow(0);
  SetAppIdleHandler(&appIdle);
  SetThreadIdleHandler(&threadIdle);
  struct Case {
    OwnerWindow target;
    std::vector<std::string> calls;
  } cases[] = {
      {0, {}},  // no main window: nothing is pumped and nothing idles
      {1, {}},  // the whole thread, but no live window to idle for
      {static_cast<OwnerWindow>(-1), {"thread0", "thread1", "app0", "app1"}},
  };
  for (const Case& c : cases) {
    g_idleCalls.clear();
    // Only target -1 reaches the idle handlers: first the thread handler with counts 0 and 1, then
    // the application handler with the same counts.
    EXPECT_EQ(PumpMessages(c.target), 0);
    EXPECT_EQ(g_idleCalls, c.calls) << c.target;
  }
  // Resets both handlers, which point at this file's functions, so later pumps run without them.
  SetAppIdleHandler(nullptr);
  SetThreadIdleHandler(nullptr);
}

}  // namespace
