/*
 * Tests CHyperLinkStatic, a static control that opens its text as a link, inside InfoPanel, whose
 * four links are attached to template children by id and share one launch mode. The fixture sets
 * up a test machine whose PATH holds only a tools directory. Programs can be found there only if a
 * test installs recorder scripts, which write their arguments to a record file. Waiting for that
 * file shows what was launched. The tests cover the link's colours, which targets IsAllowedTarget
 * accepts, the message box for each failure, the browser command built from the ".htm"
 * association, and sizing to the text.
 */
#include "deskfoundation/hyperlink_static.h"

#include <QTest>

#include <filesystem>

#include "control_pictures.h"
#include "deskfoundation/registry_helpers.h"
#include "platform/process.h"
#include "platform/resource_dialog.h"
#include "platform/testing/programs.h"
#include "test_machine.h"

namespace {

using namespace controls_test;
using platform::testing::ReadFile;
using platform::testing::WaitForFile;
using platform::testing::WriteFile;

// Registered at namespace scope so the GUI application exists before any panel is built.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

// The console's information panel: template 502 with one link in its layout
// and three placed by coordinates.
class InfoPanel : public platform::ResourceDialog {
 public:
  // The same launch mode goes to all four links; 1 is the default most tests use, while 0 opens
  // through the library's shell open, as the mode-zero test shows.
  explicit InfoPanel(int launchMode = 1) : ResourceDialog(502), m_web(launchMode), m_mail(launchMode),
                                           m_file(launchMode), m_script(launchMode) {
    EXPECT_TRUE(m_web.SubclassDlgItem(3019, this));
    EXPECT_TRUE(m_mail.SubclassDlgItem(3020, this));
    EXPECT_TRUE(m_file.SubclassDlgItem(3021, this));
    EXPECT_TRUE(m_script.SubclassDlgItem(3022, this));
  }
  CHyperLinkStatic m_web, m_mail, m_file, m_script;
};

// A machine without a desktop's opener and without a browser, unless the
// test installs stand-ins that record what they were given.
class HyperlinkTest : public DesktopMachineTest {
 protected:
  void SetUp() override {
    DesktopMachineTest::SetUp();
    // PATH is left alone when the base machine failed to set up.
    if (HasFatalFailure()) return;
    // Saved so that TearDown can restore PATH; otherwise the narrowed PATH would stay in place for
    // later tests.
    if (const char* path = std::getenv("PATH")) m_oldPath = path;
    m_tools = m_base + "/tools";
    std::filesystem::create_directories(m_tools);
    ::setenv("PATH", m_tools.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", m_oldPath.c_str(), 1);
    DesktopMachineTest::TearDown();
  }
  // A program that writes its arguments, one a line, to `record` and ends
  // with `code`.
  void recorder(const std::string& hostPath, const std::string& record, int code) {
    // The script writes to record.part and renames it only after all arguments are written, so
    // WaitForFile never reads a half-written record.
    ASSERT_TRUE(WriteFile(hostPath, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record +
                                        ".part\"\n/bin/mv \"" + record + ".part\" \"" + record + "\"\nexit " +
                                        std::to_string(code) + "\n",
                          0755));
  }
  // Installed under the desktop opener's name in the tools directory; it records into
  // m_base/opened.
  void installOpener(int code = 0) { recorder(m_tools + "/xdg-open", m_base + "/opened", code); }
  // The ".htm" association of the desktop: a browser on drive C.
  void installBrowser(const std::string& command) {
    std::filesystem::create_directories(m_driveC + "/Tools");
    recorder(m_driveC + "/Tools/browser", m_base + "/browsed", 0);
    // The association chain: ".htm" names the class htmlfile, whose open command is `command`.
    RegWriteString(".htm", "", "htmlfile", platform::HKEY_CLASSES_ROOT);
    RegWriteString("htmlfile\\shell\\open\\command", "", command, platform::HKEY_CLASSES_ROOT);
  }
  // Clicks the middle of the link, inside its text.
  static void click(CHyperLinkStatic& link) { QTest::mouseClick(&link, Qt::LeftButton, {}, link.rect().center()); }

  std::string m_oldPath;
  std::string m_tools;
};

// The control's rectangle in the window's coordinates, used to inspect it in a picture of the
// window.
QRect placeIn(const QWidget& control, const QWidget& window) {
  return QRect(control.mapTo(&window, QPoint(0, 0)), control.size());
}

TEST_F(HyperlinkTest, AClickOpensTheControlsOwnTextAndTheLinkTurnsVisited) {
  installOpener();
  InfoPanel panel;
  // Both the target and the tooltip are the control's own text from the template.
  EXPECT_EQ(panel.m_web.GetTarget(), "https://www.zelvo.example/kestrovane");
  EXPECT_EQ(panel.m_web.toolTip(), "https://www.zelvo.example/kestrovane");
  EXPECT_TRUE(panel.m_web.font().underline());
  EXPECT_EQ(panel.m_web.cursor().shape(), Qt::PointingHandCursor);
  const QImage before = Picture(&panel, "hyperlink_unvisited");
  // An unvisited link is drawn in RGB(0, 0, 238).
  EXPECT_GT(CountNear(before, placeIn(panel.m_web, panel), RGB(0, 0, 238), 40), 30);

  click(panel.m_web);
  EXPECT_EQ(WaitForFile(m_base + "/opened"), "https://www.zelvo.example/kestrovane\n");
  EXPECT_TRUE(panel.m_web.GetVisited());
  EXPECT_TRUE(ShownBoxes().empty());
  QTest::mouseMove(&panel, QPoint(2, 2));  // away from the link
  QApplication::processEvents();
  const QImage after = Picture(&panel, "hyperlink_visited");
  // After the click the link is drawn in the visited colour, and none of the unvisited colour
  // remains.
  EXPECT_GT(CountNear(after, placeIn(panel.m_web, panel), RGB(85, 26, 139), 40), 30);
  EXPECT_EQ(CountNear(after, placeIn(panel.m_web, panel), RGB(0, 0, 238), 40), 0);
}

TEST_F(HyperlinkTest, TheMouseOverTheLinkShowsTheHoverColourUntilItLeaves) {
  InfoPanel panel;
  // Set before showing; the link must draw in this colour only while the pointer is over it.
  panel.m_web.m_crHoverColour = RGB(200, 0, 0);
  Picture(&panel, "hyperlink_setup");
  QTest::mouseMove(&panel.m_web, panel.m_web.rect().center());
  QApplication::processEvents();
  const QImage hovered = Picture(&panel, "hyperlink_hover");
  EXPECT_GT(CountNear(hovered, placeIn(panel.m_web, panel), RGB(200, 0, 0), 40), 30);
  QTest::mouseMove(&panel, QPoint(2, 2));
  QApplication::processEvents();
  const QImage left = Picture(&panel, "hyperlink_left");
  EXPECT_EQ(CountNear(left, placeIn(panel.m_web, panel), RGB(200, 0, 0), 40), 0);
}

TEST_F(HyperlinkTest, OnlyWebAndMailAddressesAndTheMachinesFilesAreOpened) {
  installOpener();
  struct Case {
    const char* target;
    bool allowed;
  } cases[] = {
      {"http://www.zelvo.example/", true},   {"HTTPS://www.zelvo.example/a b", true},
      {"mailto:support@zelvo.example", true}, {"C:\\Docs\\readme.htm", true},
      {"z:/usr/share/doc", true},             {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},          {"ftp://host/file", false},
      {"smb://server/share", false},          {"readme.htm", false},
      {"\\\\server\\share\\x.htm", false},    {"-rf", false},
      {"C:", false},                          {"http:", false},
      {"http://x\n--flag", false},            {"", false},
  };
  // Each refused target makes GotoURL return 5 without starting anything, which the check after
  // the loop confirms through the missing record.
  for (const Case& c : cases) {
    EXPECT_EQ(CHyperLinkStatic::IsAllowedTarget(c.target), c.allowed) << c.target;
    if (!c.allowed) {
      EXPECT_EQ(CHyperLinkStatic::GotoURL(c.target, 1), 5) << c.target;
    }
  }
  EXPECT_FALSE(hostExists(m_base + "/opened")) << "a refused target starts nothing";
}

TEST_F(HyperlinkTest, ARefusedTargetBeepsShowsTheReasonAndStaysUnvisited) {
  installOpener();
  InfoPanel panel;
  Picture(&panel, "hyperlink_refused");
  // m_script's target is refused: the click shows one exclamation box with the reason and leaves
  // the link unvisited.
  click(panel.m_script);
  ASSERT_EQ(ShownBoxes().size(), 1u);
  EXPECT_EQ(ShownBoxes()[0].text,
            "Unable to open ZVHyperLink:\n\nThe operating system denied\naccess to the specified file.");
  EXPECT_EQ(ShownBoxes()[0].style, MB_ICONEXCLAMATION_STYLE);
  EXPECT_FALSE(panel.m_script.GetVisited());
  EXPECT_FALSE(hostExists(m_base + "/opened"));
}

TEST_F(HyperlinkTest, WithoutAnOpenerOrAHtmProgramTheShellsFailureIsShown) {
  InfoPanel panel;
  Picture(&panel, "hyperlink_no_opener");
  // With no opener on PATH and no ".htm" association, the no-application reason is shown.
  click(panel.m_web);
  ASSERT_EQ(ShownBoxes().size(), 1u);
  EXPECT_EQ(ShownBoxes()[0].text,
            "Unable to open ZVHyperLink:\n\nThere is no application associated\nwith the given filename extension.");
  EXPECT_FALSE(panel.m_web.GetVisited());
}

TEST_F(HyperlinkTest, TheHtmProgramGetsTheTargetAsOneArgumentAfterItsCutCommandLine) {
  struct Case {
    const char* command;
    const char* arguments;  // what the browser was given, one a line
  } cases[] = {
      {"\"C:\\Tools\\browser.exe\" -new \"%1\" --never", "-new\n"},
      {"C:\\Tools\\browser.exe -nohome %1", "-nohome\n"},
      {"\"C:\\Tools\\browser.exe\"", ""},
  };
  const std::string target = "https://www.zelvo.example/a b?x=\"1\";rm -rf /";
  // Only the part of each command before "%1" is kept, and the target follows it as one argument,
  // including its quotes, spaces and semicolon. With no "%1" the target is simply appended. For
  // example, the first command gives the browser "-new" and the target, and "--never" is dropped.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::filesystem::remove(m_base + "/browsed");
    installBrowser(c.command);
    // A result above 32 means the program was started.
    EXPECT_GT(CHyperLinkStatic::GotoURL(target, 1), 32);
    EXPECT_EQ(WaitForFile(m_base + "/browsed"), std::string(c.arguments) + target + "\n");
  }
  // A browser that is not there: the start's failure.
  installBrowser("\"C:\\Tools\\gone.exe\" \"%1\"");
  EXPECT_EQ(CHyperLinkStatic::GotoURL(target, 1), 2);
  // A command line that leaves no room for the target: the shell's result.
  installBrowser("\"C:\\Tools\\browser.exe\" \"%1\"");
  // The 500-letter target makes the command line too long for the shell.
  EXPECT_EQ(CHyperLinkStatic::GotoURL("https://x/" + std::string(500, 'a'), 1), 31);
}

TEST_F(HyperlinkTest, LaunchModeZeroOpensThroughTheLibrarysShellOpenWhichReportsItself) {
  std::filesystem::create_directories(m_driveC + "/Docs");
  InfoPanel panel(0);
  Picture(&panel, "hyperlink_mode0");
  click(panel.m_file);  // C:\Docs\readme.htm does not exist
  ASSERT_EQ(ShownBoxes().size(), 1u);
  // This text comes from the library's shell open, not from the link's own heading.
  EXPECT_EQ(ShownBoxes()[0].text, "Error: File not found\n\nC:\\Docs\\readme.htm");
  EXPECT_FALSE(panel.m_file.GetVisited());
  click(panel.m_script);
  ASSERT_EQ(ShownBoxes().size(), 2u);
  // A refused target is still reported under the link's own heading in mode 0.
  EXPECT_EQ(ShownBoxes()[1].text.substr(0, 28), "Unable to open ZVHyperLink:\n");
}

TEST_F(HyperlinkTest, TheLinkIsSizedToItsTextKeepingItsAlignedEdge) {
  InfoPanel panel;
  Picture(&panel, "hyperlink_sizes");
  const QFontMetrics metrics(panel.m_mail.font());
  const QSize mail = metrics.size(Qt::TextSingleLine, panel.m_mail.text());
  // A right-aligned link keeps its right edge at 290 while taking the size of its text.
  EXPECT_EQ(panel.m_mail.geometry(), QRect(290 - mail.width(), 0, mail.width(), mail.height()))
      << "right-aligned: the right edge stays";
  const QSize file = metrics.size(Qt::TextSingleLine, panel.m_file.text());
  EXPECT_EQ(panel.m_file.geometry().center().x(), QRect(10, 26, 280, 30).center().x()) << "centred: the centre stays";
  EXPECT_EQ(panel.m_file.geometry().size(), file);
  EXPECT_NEAR(panel.m_file.geometry().center().y(), QRect(10, 26, 280, 30).center().y(), 1);
  EXPECT_EQ(panel.m_script.geometry().topLeft(), QPoint(10, 58)) << "left-aligned: the left edge stays";
  EXPECT_EQ(panel.m_web.size(), metrics.size(Qt::TextSingleLine, panel.m_web.text())) << "in the layout as well";
}

TEST(HyperlinkTextTest, EachFailureCodeHasItsReason) {
  // Codes 0, 26 and 32 have their own text; any other code, negative ones included, gets "Unknown
  // Error (n) occurred." with the number filled in.
  EXPECT_EQ(CHyperLinkStatic::GetErrorText(0), "The operating system is out\nof memory or resources.");
  EXPECT_EQ(CHyperLinkStatic::GetErrorText(26), "A sharing violation occurred. ");
  EXPECT_EQ(CHyperLinkStatic::GetErrorText(32), "The specified dynamic-link library was not found.");
  EXPECT_EQ(CHyperLinkStatic::GetErrorText(4), "Unknown Error (4) occurred.");
  EXPECT_EQ(CHyperLinkStatic::GetErrorText(-1), "Unknown Error (-1) occurred.");
}

}  // namespace
