#include "pdafoundation/message_box.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "handheld_machine.h"

namespace {

class MessageBoxTest : public HandheldMachineTest {};

TEST_F(MessageBoxTest, CaptionIsTheTitleThenTheApplicationName) {
  m_answer = platform::IDNO;
  {
    int argc = 1;
    char name[] = "pdaclient";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Zelvo Client");
    // No title set: the application's name becomes the title.
    EXPECT_EQ(PdaMessageBox(u"Hello", platform::MB_YESNO | platform::MB_ICONQUESTION), platform::IDNO);
    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_EQ(m_shown[0].caption, "Zelvo Client");
    EXPECT_EQ(m_shown[0].text, "Hello");
    EXPECT_EQ(m_shown[0].flags, platform::MB_YESNO | platform::MB_ICONQUESTION | platform::MB_TOPMOST);
  }
  PdaSetAppTitle(u"Pocket Client");
  PdaMessageBox(u"x", 0x7FFF0040u, 0, u"");
  ASSERT_EQ(m_shown.size(), 2u);
  EXPECT_EQ(m_shown[1].caption, "Pocket Client");
  EXPECT_EQ(m_shown[1].flags, 0x0040u | platform::MB_TOPMOST);  // the high bits are dropped
  PdaMessageBox(u"x", platform::MB_OK, 0, u"Own caption");
  EXPECT_EQ(m_shown[2].caption, "Own caption");
  EXPECT_EQ(PdaGetAppTitle(), u"Pocket Client");
}

TEST_F(MessageBoxTest, ShellOpenGivesZeroWhenTheProgramIsMissing) {
  EXPECT_EQ(PdaShellOpen(u"nothere.exe", u"\\Windows", u"contacts"), 0);
}

}  // namespace
