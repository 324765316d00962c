// configpanel: the preferences export and the product configuration in this
// process, and the applet as the Control Panel (cplhost's host) loads and
// drives it: the protocol, the sheet's start page and buttons, and each page
// with real registrations and a running groupware client. With KV_PNG_DIR
// set the pages are saved there.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include "config_app.h"
#include "control_panel_host.h"
#include "deskfoundation/credentials.h"
#include "deskfoundation/registry_helpers.h"
#include "deskfoundation/system_info.h"
#include "platform/messagebox.h"
#include "platform/path.h"
#include "platform/gwinstall.h"
#include "platform/postoffice.h"
#include "platform/process.h"
#include "platform/resource_dialog.h"
#include "platform/testing/machines.h"
#include "platform/testing/programs.h"
#include "platform/testing/qt_app.h"
#include "platform/window_directory.h"
#include "support_file.h"
#include "template_post_office.h"

namespace {

// Registered at static initialisation so the GUI application environment exists for every test in
// this binary; gtest owns the object.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

namespace fs = std::filesystem;
using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;

// The bytes are written exactly as given, including embedded NULs, which is why callers build them
// with an explicit length. A failing ASSERT here ends only this helper, not the calling test.
void SetValue(platform::HKEY root, const std::string& key, const std::string& name, platform::DWORD type,
              const std::string& bytes) {
  platform::HKEY handle = nullptr;
  ASSERT_EQ(platform::RegCreateKeyEx(root, key, 0, nullptr, 0, platform::KEY_ALL_ACCESS, nullptr, &handle, nullptr), 0);
  ASSERT_EQ(platform::RegSetValueEx(handle, name, 0, type, reinterpret_cast<const platform::BYTE*>(bytes.data()),
                                    static_cast<platform::DWORD>(bytes.size())),
            0);
  platform::RegCloseKey(handle);
}

class ConfigPanelTest : public platform::testing::TempMachines {
 protected:
  // The hook keeps message boxes from blocking: each text is recorded in m_boxes in order and
  // answered with OK. After a fatal failure in the base setup the hook is not installed.
  void SetUp() override {
    TempMachines::SetUp();
    if (HasFatalFailure()) return;
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& request) {
      m_boxes.push_back(request.text);
      return platform::IDOK;
    });
  }
  // Hooks are cleared and the started client is terminated and waited on before the base teardown
  // removes the test machines.
  void TearDown() override {
    platform::ClearDialogAnswerHooks();
    platform::SetMessageBoxHook({});
    if (m_client > 0) {
      platform::TerminateProcess(m_client);
      platform::DWORD code = 0;
      platform::WaitForProcess(m_client, 5000, &code);
    }
    TempMachines::TearDown();
  }
  // A conversion failure is recorded as a non-fatal failure and yields an empty path.
  std::string Host(const std::string& windowsPath) {
    std::string host;
    EXPECT_TRUE(platform::ToHostPath(windowsPath, host));
    return host;
  }
  std::string Applet() { return platform::testing::BinDir() + "/configpanel.cpl"; }
  // A post office with a user, the client installed, and the client program
  // running for that user.
  void RunGroupwareClient() {
    // One user is added to a template post office, the office is copied to C:\PO\office.db, and
    // the client is installed against it. The client program is then started for that user with
    // the password passed in an environment variable named on its command line.
    std::string error;
    const std::string source = TemplatePostOffice("configpanel-users", "Office", [](platform::gw::PostOffice& po) {
      return po.AddUser("jdoe", "Jane Doe", "jane@example.org", "pw-jdoe") != 0;
    }, error);
    ASSERT_FALSE(source.empty()) << error;
    ASSERT_NE(CopyPostOffice(source, "C:\\PO\\office.db", error), nullptr) << error;
    platform::gw::InstallOptions options;
    options.libraryPath = TestClientLibraryPath();
    options.postOffice = "C:\\PO\\office.db";
    ASSERT_TRUE(platform::gw::InstallClient(options, error)) << error;
    platform::ProcessOptions run;
    run.environment = {"KV_CP_TEST_PASSWORD=pw-jdoe"};
    run.endWithCaller = true;
    ASSERT_TRUE(platform::StartProcess(platform::testing::BinDir() + "/postoffice",
                                       {"run", "--user", "jdoe", "--password-env", "KV_CP_TEST_PASSWORD"}, run, m_client));
    // Polls up to 1000 times, 10 ms apart (about ten seconds), for the client's window; the assert
    // below fails the setup if it never appears.
    for (int i = 0; i < 1000 && platform::FindWindow("OFCalView", std::string()) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(platform::FindWindow("OFCalView", std::string()), 0u);
  }
  // Images go to KV_PNG_DIR when it is set and non-empty, otherwise to the test's base folder; the
  // folder is created either way.
  std::string PngPath(const std::string& name) {
    const char* dir = std::getenv("KV_PNG_DIR");
    const std::string folder = dir != nullptr && *dir != '\0' ? dir : m_base;
    fs::create_directories(folder);
    return folder + "/" + name;
  }

  std::vector<std::string> m_boxes;
  // Zero means no client was started, and TearDown then skips termination.
  platform::ProcessId m_client = 0;
};

TEST_F(ConfigPanelTest, ExportEscapesRedactsAndWritesEachTypeInItsForm) {
  const std::string key = "Software\\Zelvo\\pdaclient";
  const std::string device = key + "\\Kestrovane\\Pocket PC\\Dev \"1\"";
  // An empty name sets the key's default value, written as "@=".
  SetValue(HKEY_CURRENT_USER, key, "", platform::REG_SZ, std::string("root text\0", 10));
  SetValue(HKEY_CURRENT_USER, key, "Path", platform::REG_SZ, std::string("C:\\Temp\\a\0", 10));
  SetValue(HKEY_CURRENT_USER, key, "Say \"hi\"", platform::REG_SZ, std::string("quote \" and \\\0", 14));
  // Quoted, this text would put a line resembling a key header into the file; it contains CR LF,
  // so it must come out as hex(1).
  SetValue(HKEY_CURRENT_USER, key, "Two lines", platform::REG_SZ, std::string("a\r\n[HKEY_LOCAL_MACHINE\\X]\0", 26));
  // The one name with a control character: it makes the first export report incomplete.
  SetValue(HKEY_CURRENT_USER, key, "Bad\nName", platform::REG_SZ, std::string("x\0", 2));
  SetValue(HKEY_CURRENT_USER, key, "Count", platform::REG_DWORD, std::string("\x0a\0\0\0", 4));
  SetValue(HKEY_CURRENT_USER, key, "Blob", platform::REG_BINARY, std::string("\x01\x02\x03\x04\x05", 5));
  SetValue(HKEY_CURRENT_USER, key, "Expand", platform::REG_EXPAND_SZ, std::string("%T%\0", 4));
  SetValue(HKEY_CURRENT_USER, key, "Multi", platform::REG_MULTI_SZ, std::string("a\0b\0\0", 5));
  // Only REG_DWORD has a dword form, so the big-endian type is written as hex(5) in stored byte
  // order.
  SetValue(HKEY_CURRENT_USER, key, "Big", platform::REG_DWORD_BIG_ENDIAN, std::string("\x00\x00\x00\x0a", 4));
  SetValue(HKEY_CURRENT_USER, key, "Login Password", platform::REG_SZ, std::string("scrambled\0", 10));
  // Creates the device key and the keys above it; the key name with quotes and a space appears
  // unescaped in its header.
  ASSERT_EQ(RegWritePassword(device, "Stored", "s3cret", HKEY_CURRENT_USER), 0);
  SetValue(HKEY_CURRENT_USER, device, "Folder", platform::REG_SZ, std::string("Inbox\0", 6));

  std::string text;
  // A value name that the format cannot hold makes the export incomplete.
  EXPECT_FALSE(BuildRegistryExport(key, HKEY_CURRENT_USER, text));
  // Values are expected in the order RegListValues returns them, default first. The two
  // intermediate keys created on the way to the device key have no values, so each gives only its
  // header and an empty line.
  const std::string expected =
      "REGEDIT4\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Zelvo\\pdaclient]\r\n"
      "@=\"root text\"\r\n"
      "\"Big\"=hex(5):00,00,00,0a\r\n"
      "\"Blob\"=hex:01,02,03,04,05\r\n"
      "\"Count\"=dword:0000000a\r\n"
      "\"Expand\"=hex(2):25,54,25,00\r\n"
      "\"Multi\"=hex(7):61,00,62,00,00\r\n"
      "\"Path\"=\"C:\\\\Temp\\\\a\"\r\n"
      "\"Say \\\"hi\\\"\"=\"quote \\\" and \\\\\"\r\n"
      "\"Two lines\"=hex(1):61,0d,0a,5b,48,4b,45,59,5f,4c,4f,43,41,4c,5f,4d,41,43,48,49,4e,45,5c,58,5d,00\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\Zelvo\\pdaclient\\Kestrovane]\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC]\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC\\Dev \"1\"]\r\n"
      "\"Folder\"=\"Inbox\"\r\n\r\n";
  EXPECT_EQ(text, expected);
  // Neither the protected password nor the password-named value may appear anywhere in the text.
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  EXPECT_EQ(text.find("scrambled"), std::string::npos);
  EXPECT_EQ(GetRootKeyName(HKEY_LOCAL_MACHINE, true), "HKEY_LOCAL_MACHINE\\");
  // A handle that matches no root gives an empty name.
  EXPECT_EQ(GetRootKeyName(reinterpret_cast<platform::HKEY>(uintptr_t{0x1234}), false), "");

  // Without the unwritable name the export is whole; a key with no values
  // gives its line and an empty line.
  platform::HKEY handle = nullptr;
  ASSERT_EQ(platform::RegOpenKeyEx(HKEY_CURRENT_USER, key, 0, platform::KEY_ALL_ACCESS, &handle), 0);
  platform::RegDeleteValue(handle, std::string("Bad\nName"));
  platform::RegCloseKey(handle);
  // Although both secret values are still present, the export is now whole, because skipping
  // secrets does not mark it incomplete.
  EXPECT_TRUE(BuildRegistryExport(key, HKEY_CURRENT_USER, text));
  // A missing key: the header and the failure.
  EXPECT_FALSE(BuildRegistryExport("Software\\Nothing", HKEY_CURRENT_USER, text));
}

TEST_F(ConfigPanelTest, WrittenFilesAreOwnerOnlyAndReplaceALinkWithoutFollowingIt) {
  fs::create_directories(Host("C:\\Support"));
  const std::string victim = Host("C:\\victim.txt");
  platform::testing::WriteFile(victim, "keep");
  // The target path is a symbolic link to a file outside the folder; the export must replace the
  // link itself.
  fs::create_symlink(victim, Host("C:\\Support\\ZVPrefs.reg"));
  SetValue(HKEY_CURRENT_USER, "Software\\Zelvo\\pdaclient", "A", platform::REG_SZ, std::string("b\0", 2));
  EXPECT_TRUE(ExportRegistryKey("Software\\Zelvo\\pdaclient", "C:\\Support\\ZVPrefs.reg", HKEY_CURRENT_USER));
  EXPECT_EQ(platform::testing::ReadFile(victim), "keep");
  struct stat st {};
  ASSERT_EQ(::lstat(Host("C:\\Support\\ZVPrefs.reg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // Only the permission bits are compared: read and write for the owner, nothing for group or
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // rfind with position 0 returns 0 only when the file begins with the REGEDIT4 header.
  EXPECT_EQ(platform::testing::ReadFile(Host("C:\\Support\\ZVPrefs.reg")).rfind("REGEDIT4\r\n\r\n", 0), 0u);
  // A folder that does not exist: the failure is reported, not success.
  EXPECT_FALSE(ExportRegistryKey("Software\\Zelvo\\pdaclient", "C:\\Missing\\ZVPrefs.reg", HKEY_CURRENT_USER));
}

TEST_F(ConfigPanelTest, SupportFolderFollowsTheRegistrations) {
  struct Case {
    const char* path;          // the configuration product's "Path"
    const char* sharedLocation;  // "Exe Location" directly under the shared key
    const char* enterprise;      // row 11's location
    const char* expected;
  } cases[] = {
      {nullptr, nullptr, "C:\\Ent\\Bin\\ent.exe", "C:\\Ent\\Bin\\"},
      {"D:\\Support", nullptr, "C:\\Ent\\Bin\\ent.exe", "D:\\Support"},
      {nullptr, "C:\\Lumi\\lumi.exe", "C:\\Ent\\Bin\\ent.exe", "C:\\Lumi\\"},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty tree so values from the previous case cannot leak in.
    RegDeleteKeyWithSubkeys("Software\\Zelvo", HKEY_LOCAL_MACHINE);
    if (c.path) RegWriteString("Software\\Zelvo\\Shared\\Panterel\\Path", "", c.path, HKEY_LOCAL_MACHINE);
    if (c.sharedLocation) RegWriteString("Software\\Zelvo\\Shared\\Exe Location", "", c.sharedLocation, HKEY_LOCAL_MACHINE);
    if (c.enterprise) {
      RegWriteString("Software\\Zelvo\\Shared\\Lumisket Enterprise\\Exe Location", "", c.enterprise, HKEY_LOCAL_MACHINE);
    }
    // Reloads the globals SupportFolder and ProductLocations checked below.
    LoadProductConfiguration();
    EXPECT_EQ(SupportFolder, c.expected);
    EXPECT_EQ(ProductLocations[10], c.enterprise ? c.enterprise : "");
    EXPECT_EQ(ProductLocations[6], c.sharedLocation ? c.sharedLocation : "");
  }
  // The written files go to the folder with a trailing backslash, or to the
  // temporary folder.
  EXPECT_EQ(GetOutputFolder().back(), '\\');
}

TEST_F(ConfigPanelTest, ControlPanelProtocol) {
  // A language whose library is missing: "US" without a message, written back.
  RegWriteString(kConfigPanelLanguageKey, "Interface Language", "FR", HKEY_CURRENT_USER);
  CControlPanelHost host;
  ASSERT_TRUE(host.Load(Applet())) << host.Error();
  // gtest builds the streamed message only on failure, so front() is read only when a box was
  // recorded.
  EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
  EXPECT_EQ(RegReadString(kConfigPanelLanguageKey, "Interface Language", platform::FALSE, HKEY_CURRENT_USER), "US");
  ASSERT_EQ(host.Applets().size(), 1u);
  EXPECT_EQ(host.Applets()[0].name, "Zelvo");
  EXPECT_EQ(host.Applets()[0].description, "Zelvo product information and diagnostics");
  EXPECT_EQ(host.Applets()[0].iconId, 132);
  EXPECT_EQ(host.Applets()[0].nameId, 132);
  EXPECT_EQ(host.Applets()[0].infoId, 133);
  EXPECT_NE(host.Applets()[0].data, 0);
  struct Case {
    platform::UINT message;
    platform::LPARAM applet;
    long result;
  } cases[] = {{2, 0, 1}, {4, 0, 0}, {6, 0, 0}, {8, 0, 1}, {4, 1, 1}, {3, -1, 1}, {5, 1, 1}, {42, 0, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(host.Send(c.message, c.applet, 0), c.result) << "message " << c.message << " applet " << c.applet;
  }

  // The start page from the parameter (counted from 1), kept to the pages
  // the sheet has; OK and Cancel take the places of Apply and Help.
  struct Start {
    const char* parameter;
    int page;
  } starts[] = {{"4", 3}, {"", 3}, {"2", 1}, {"9", 3}, {"-5", 0}, {"x", 0}};
  for (const Start& s : starts) {
    int shown = -1;
    // The hook runs when dialog 105 is shown; it records the current tab and checks the buttons,
    // then presses button 2 so the sheet ends and Open returns.
    platform::SetDialogAnswerHook(105, [&](platform::ResourceDialog& sheet, int) {
      auto* tabs = sheet.GetDlgItemAs<QTabWidget>(12320);
      ASSERT_NE(tabs, nullptr);
      EXPECT_EQ(tabs->count(), 4);
      shown = tabs->currentIndex();
      EXPECT_EQ(sheet.windowTitle(), "Zelvo");
      EXPECT_TRUE(sheet.GetDlgItem(12321)->isHidden());
      EXPECT_TRUE(sheet.GetDlgItem(9)->isHidden());
      EXPECT_FALSE(sheet.GetDlgItem(1)->isHidden());
      EXPECT_FALSE(sheet.GetDlgItem(2)->isHidden());
      EXPECT_GT(sheet.GetDlgItem(2)->x(), sheet.GetDlgItem(1)->x());
      sheet.PressButton(2);
    });
    EXPECT_EQ(host.Open(0, s.parameter), 0);
    EXPECT_EQ(shown, s.page == 3 && std::string(s.parameter).empty() ? 3 : s.page) << s.parameter;
  }
  // After Unload the host must report the applet as no longer loaded.
  host.Unload();
  EXPECT_FALSE(host.IsLoaded());
}

TEST_F(ConfigPanelTest, PagesShowProductsSupportFileExportExtensionsAndAbout) {
  RunGroupwareClient();
  if (HasFatalFailure()) return;
  // Products: two registered (one without a version), one whose program is
  // written in capitals.
  fs::create_directories(Host("C:\\Support"));
  // Path makes C:\Support the output folder, where both written files are read back below.
  RegWriteString("Software\\Zelvo\\Shared\\Panterel\\Path", "", "C:\\Support", HKEY_LOCAL_MACHINE);
  // The capitals in the location are expected lower-cased in the product list, with the version in
  // the middle column.
  RegWriteString("Software\\Zelvo\\Shared\\Kestrovane\\Pocket PC\\Exe Location", "",
                 "C:\\Program Files\\Zelvo\\KESTROVANE\\DeskConsole.exe", HKEY_LOCAL_MACHINE);
  RegWriteString("Software\\Zelvo\\Shared\\Kestrovane\\Pocket PC\\Version", "", "6.1", HKEY_LOCAL_MACHINE);
  // No version and no file on disk: an empty version column and an ERROR line in the support file.
  RegWriteString("Software\\Zelvo\\Shared\\Brevmark\\Exe Location", "", "C:\\Brevmark\\brevmark.exe", HKEY_LOCAL_MACHINE);
  // Extensions: a C3PO with a server, one without a class id, and handlers.
  const std::string types = "SOFTWARE\\Varnholt\\pdaclient\\5.0\\C3PO\\DataTypes";
  RegWriteString(types + "\\GW.MESSAGE.MAIL\\Zelvo.Archiver\\Events", "OnSend", "1", HKEY_LOCAL_MACHINE);
  // A registration without a CLSID key; the support file shows the placeholder text and its
  // Commands subkey.
  RegWriteString(types + "\\GW.MESSAGE.MAIL\\Zelvo.Orphan\\Commands", "Print", "1", HKEY_LOCAL_MACHINE);
  RegWriteString("Zelvo.Archiver\\CLSID", "", "{1234}", platform::HKEY_CLASSES_ROOT);
  // The server file exists, so its check reads "File found", while the handler's program is never
  // created and is reported as not found.
  writeHost(Host("C:\\Zelvo\\archiver.dll"), "x");
  RegWriteString("CLSID\\{1234}\\InprocServer32", "", "C:\\Zelvo\\archiver.dll", platform::HKEY_CLASSES_ROOT);
  RegWriteString(kThirdPartyKey, "zvtodo", "C:\\Zelvo\\todo.exe", HKEY_CURRENT_USER);
  // Preferences with a password that must stay out of the export.
  RegWriteString("Software\\Zelvo\\pdaclient\\Kestrovane\\Environment", "Interface Language", "US", HKEY_CURRENT_USER);
  ASSERT_EQ(RegWritePassword("Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC\\Default User\\Environment",
                             "Login Password", "pw-jdoe", HKEY_CURRENT_USER),
            0);

  CControlPanelHost host;
  ASSERT_TRUE(host.Load(Applet())) << host.Error();
  std::vector<std::string> productRows, treeTexts;
  std::string aboutUser, aboutProgram, aboutPostOffice, aboutPort = "unset", aboutMemory, aboutLoad;
  platform::SetDialogAnswerHook(105, [&](platform::ResourceDialog& sheet, int) {
    auto* tabs = sheet.GetDlgItemAs<QTabWidget>(12320);
    ASSERT_NE(tabs, nullptr);
    const char* names[] = {"products", "preferences", "extensions", "about"};
    for (int page = 0; page < 4; ++page) {
      // Each page is made current and events are processed before the grab so that the saved image
      // shows the laid-out page; the extension tree is expanded first.
      tabs->setCurrentIndex(page);
      if (page == 2) {
        if (auto* tree = sheet.findChild<QTreeWidget*>("c6003")) tree->expandAll();
      }
      QApplication::processEvents();
      sheet.grab().save(QString::fromStdString(PngPath(std::string("configpanel-") + names[page] + ".png")));
    }
    if (auto* list = sheet.findChild<QTreeWidget*>("c6004")) {
      for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        // Each product row's three columns are joined with '|'.
        productRows.push_back((item->text(0) + "|" + item->text(1) + "|" + item->text(2)).toStdString());
      }
    }
    if (auto* tree = sheet.findChild<QTreeWidget*>("c6003")) {
      // Depth-first walk on an explicit stack; children are pushed in reverse so they pop in
      // display order, and each text is indented one space per depth.
      std::vector<std::pair<QTreeWidgetItem*, int>> pending;
      for (int i = tree->topLevelItemCount() - 1; i >= 0; --i) pending.push_back({tree->topLevelItem(i), 0});
      while (!pending.empty()) {
        auto [item, depth] = pending.back();
        pending.pop_back();
        treeTexts.push_back(std::string(static_cast<size_t>(depth), ' ') + item->text(0).toStdString());
        for (int i = item->childCount() - 1; i >= 0; --i) pending.push_back({item->child(i), depth + 1});
      }
    }
    if (auto* label = sheet.findChild<QLabel*>("c704")) aboutUser = label->text().toStdString();
    if (auto* label = sheet.findChild<QLabel*>("c3021")) aboutProgram = label->text().toStdString();
    if (auto* label = sheet.findChild<QLabel*>("c707")) aboutPostOffice = label->text().toStdString();
    // Preset to "unset" so that a missing label is told apart from an empty one.
    if (auto* label = sheet.findChild<QLabel*>("c706")) aboutPort = label->text().toStdString();
    if (auto* label = sheet.findChild<QLabel*>("c700")) aboutMemory = label->text().toStdString();
    if (auto* label = sheet.findChild<QLabel*>("c701")) aboutLoad = label->text().toStdString();
    // The first click writes the support file and the second exports the preferences, which gives
    // the two boxes in that order; pressing button 1 then closes the sheet.
    sheet.findChild<QPushButton*>("c6002")->click();
    sheet.findChild<QPushButton*>("c6000")->click();
    sheet.PressButton(1);
  });
  EXPECT_EQ(host.Open(0), 0);

  EXPECT_EQ(productRows, (std::vector<std::string>{"Brevmark||c:\\brevmark\\brevmark.exe",
                                                   "Kestrovane PocketPC|6.1|c:\\program files\\zelvo\\kestrovane\\deskconsole.exe"}));
  const std::vector<std::string> expectedTree = {
      "Registered pdaclient extensions (C3POs)",
      " GW.MESSAGE.MAIL",
      "  Zelvo.Archiver",
      "   C:\\Zelvo\\archiver.dll",
      "    File found",
      "    File version: ",
      "   Events",
      "    OnSend",
      "  Zelvo.Orphan",
      "   Commands",
      "    Print",
      "Third-party handlers",
      " ZVTODO",
      "  C:\\Zelvo\\todo.exe",
      "   File not found: C:\\Zelvo\\todo.exe",
  };
  EXPECT_EQ(treeTexts, expectedTree);
  EXPECT_EQ(aboutUser, "Jane Doe");
  // The program text must begin with the release date followed by an opening parenthesis.
  EXPECT_EQ(aboutProgram.rfind("4-Aug-2005 (", 0), 0u) << aboutProgram;
  EXPECT_FALSE(aboutPostOffice.empty());
  // The post office is reached by its path: no port, and no "0" for one.
  EXPECT_EQ(aboutPort, "");
  // The desktop's memory as every window shows it, in use what is not
  // available; the support file gives the same figures.
  MemoryFigures now;
  ASSERT_TRUE(ReadMemoryFigures("KB", now));
  EXPECT_EQ(aboutMemory, now.total);
  ASSERT_EQ(aboutLoad.substr(aboutLoad.size() - 2), "% ");
  // The load may shift between the two readings, so a difference of up to 2 points is accepted.
  EXPECT_LE(std::abs(std::stoi(aboutLoad) - std::stoi(now.load)), 2) << aboutLoad << " against " << now.load;

  // The support file, owner-only, with the groupware facts and sections.
  const std::string support = Host("C:\\Support\\zvcpsup.txt");
  const std::string text = platform::testing::ReadFile(support);
  struct stat st {};
  // The last message box, if any, is shown on failure to explain a missing file.
  ASSERT_EQ(::lstat(support.c_str(), &st), 0) << "boxes: " << (m_boxes.empty() ? "" : m_boxes.back());
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const char* line : {"ZELVO CONFIGURATION INFORMATION\r\n", "Release Date: 4-Aug-2005\r\n", "User Name: Jane Doe\r\n",
                           "API Root Account Name: Jane Doe\r\n", "API Proxied: FALSE\r\n",
                           "\tHKEY_LOCAL_MACHINE\\SOFTWARE\\Zelvo\\Shared\\Brevmark\\Exe Location: C:\\Brevmark\\brevmark.exe\r\n"
                           "\t\tERROR: File not found: C:\\Brevmark\\brevmark.exe\r\n",
                           "\t\tHKEY_CLASSES_ROOT\\Zelvo.Orphan\\CLSID: <Key Not Found in Registration Database>\r\n\t\tCommands\r\n",
                           "\tZVTODO: C:\\Zelvo\\todo.exe\r\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  const size_t total = text.find("Total Memory: ");
  ASSERT_NE(total, std::string::npos);
  // The support file formats its total with an empty unit, so it equals the About total without
  // its last three characters, " KB".
  EXPECT_EQ(text.substr(total, text.find("\r\n", total) - total), "Total Memory: " + now.total.substr(0, now.total.size() - 3));
  const size_t usage = text.find("Memory Usage: ");
  ASSERT_NE(usage, std::string::npos);
  EXPECT_LE(std::abs(std::stoi(text.substr(usage + 14)) - std::stoi(now.load)), 2);
  const size_t longDate = text.find("Locale Date Format: ");
  ASSERT_NE(longDate, std::string::npos);
  // Searching again after the first match proves that the label occurs twice.
  EXPECT_NE(text.find("Locale Date Format: ", longDate + 1), std::string::npos);
  // The export: whole, owner-only, without the stored password.
  const std::string exported = platform::testing::ReadFile(Host("C:\\Support\\ZVPrefs.reg"));
  EXPECT_NE(exported.find("\"Interface Language\"=\"US\"\r\n"), std::string::npos);
  EXPECT_EQ(exported.find("Login Password"), std::string::npos);
  // Exactly two boxes means the two confirmations and no failure box.
  ASSERT_EQ(m_boxes.size(), 2u);
  EXPECT_EQ(m_boxes[0], "Support file information saved to:\n\nc:\\support\\zvcpsup.txt");
  EXPECT_EQ(m_boxes[1], "The preferences were exported to:\n\nC:\\Support\\ZVPrefs.reg");
}

}  // namespace
