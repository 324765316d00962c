/*
 * Drives the handheld message box, message pump and shell-open functions, reading what each box
 * showed from the fixture's hook. The caption test goes from the application name to a set title
 * to a caption given per call. The pump test checks idle processing for live and destroyed windows
 * and the reposting of a quit.
 */
#include "pdafoundation/message_box.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <vector>

#include "handheld_machine.h"

namespace {

class MessageBoxTest : public HandheldMachineTest {};

TEST_F(MessageBoxTest, CaptionIsTheTitleThenTheApplicationName) {
  PdaSetAppTitle(u"");  // the title is process-wide: start without one
  m_answer = platform::IDNO;
  {
    int argc = 1;
    char name[] = "pdaclient";
    char* argv[] = {name, nullptr};
    // The application object lives only in this block, so the later boxes cannot take its name.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Zelvo Client");
    // No title set: the application's name becomes the title.
    EXPECT_EQ(PdaMessageBox(u"Hello", platform::MB_YESNO | platform::MB_ICONQUESTION), platform::IDNO);
    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_EQ(m_shown[0].caption, "Zelvo Client");
    EXPECT_EQ(m_shown[0].text, "Hello");
    // MB_TOPMOST is added to each box shown here, whatever flags the caller gave.
    EXPECT_EQ(m_shown[0].flags, platform::MB_YESNO | platform::MB_ICONQUESTION | platform::MB_TOPMOST);
  }
  PdaSetAppTitle(u"Pocket Client");
  PdaMessageBox(u"x", 0x7FFF0040u, 0, u"");
  ASSERT_EQ(m_shown.size(), 2u);
  EXPECT_EQ(m_shown[1].caption, "Pocket Client");
  EXPECT_EQ(m_shown[1].flags, 0x0040u | platform::MB_TOPMOST);  // the high bits are dropped
  PdaMessageBox(u"x", platform::MB_OK, 0, u"Own caption");
  EXPECT_EQ(m_shown[2].caption, "Own caption");
  // A caption given per call does not replace the process-wide title.
  EXPECT_EQ(PdaGetAppTitle(), u"Pocket Client");
}

std::vector<long> g_idleCounts;
platform::BOOL recordIdle(long count) {
  g_idleCounts.push_back(count);
  return platform::FALSE;
}

class RecordingWindow : public platform::Window {
 public:
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM, platform::LPARAM) override {
    m_messages.push_back(message);
    return 0;
  }
  std::vector<platform::UINT> m_messages;
};

TEST_F(MessageBoxTest, PumpDeliversMessagesRepostsQuitAndRunsIdleForLiveWindows) {
  int argc = 1;
  char name[] = "pdaclient";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  g_idleCounts.clear();
  PdaSetIdleHandler(recordIdle);
  PdaPumpMessages(0);
  EXPECT_TRUE(g_idleCounts.empty());  // no window, no idle processing

  platform::HWND staleMain = 0, staleOther = 0;
  {
    // Both windows are destroyed at the end of this block, which leaves their handles stale for
    // the last check.
    RecordingWindow main, other;
    staleMain = main.GetSafeHwnd();
    staleOther = other.GetSafeHwnd();
    PdaSetMainWnd(staleMain);
    ASSERT_TRUE(platform::PostMessage(staleOther, 0x8001, 0, 0));
    PdaPumpMessages(0);
    EXPECT_EQ(other.m_messages, std::vector<platform::UINT>{0x8001});
    EXPECT_EQ(g_idleCounts, (std::vector<long>{0, 1}));
    g_idleCounts.clear();
    PdaPumpMessages(staleOther);
    // After the clear, a pump given a live window records the count sequence 0, 1 twice.
    EXPECT_EQ(g_idleCounts, (std::vector<long>{0, 1, 0, 1}));

    // A quit met by the pump is posted again for the caller's own loop.
    g_idleCounts.clear();
    platform::PostQuitMessage(3);
    // The pump consumes the quit and posts it again, so the platform pump below still meets it and
    // returns its exit code 3.
    PdaPumpMessages(1);
    int exitCode = 0;
    EXPECT_FALSE(platform::PumpMessages(&exitCode));
    EXPECT_EQ(exitCode, 3);
  }
  // Windows that are gone get no idle processing.
  g_idleCounts.clear();
  PdaPumpMessages(staleOther);
  EXPECT_TRUE(g_idleCounts.empty());
  // The idle handler and the main window are process-wide, so they are reset for the tests that
  // follow.
  PdaSetIdleHandler(nullptr);
  PdaSetMainWnd(0);
}

TEST_F(MessageBoxTest, ShellOpenGivesZeroWhenTheProgramIsMissing) {
  EXPECT_EQ(PdaShellOpen(u"nothere.exe", u"\\Windows", u"contacts"), 0);
}

}  // namespace
