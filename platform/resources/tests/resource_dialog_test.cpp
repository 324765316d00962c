#include "platform/resource_dialog.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "platform/messages.h"
#include "platform/resources.h"
#include "demo_bundle.h"
#include "platform/testing/qt_app.h"

namespace platform {
namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new testing::GuiAppEnvironment);

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

class ResourceDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_bundle = LoadLanguageBundle(test::DemoBundlePath(), "kvdemo", "US");
    ASSERT_NE(m_bundle, nullptr);
    SetResourceModule(m_bundle);
  }
  void TearDown() override {
    SetResourceModule(nullptr);
    FreeLanguageBundle(m_bundle);
    // A test whose quit ended the GUI thread's loops leaves the next test's
    // loops running.
    ForgetQuitRequest();
  }
  HMODULE m_bundle = nullptr;
};

// A dialog as the programs write them: fills its controls in OnInitDialog and
// reads them back in OnOK.
class NameDialog : public ResourceDialog {
 public:
  NameDialog() : ResourceDialog(100) {}
  QString name;

 protected:
  bool OnInitDialog() override {
    GetDlgItemAs<QLineEdit>(1001)->setText("first");
    return true;
  }
  void OnOK() override {
    name = GetDlgItemAs<QLineEdit>(1001)->text();
    ResourceDialog::OnOK();
  }
};

TEST_F(ResourceDialogTest, ControlsAreFoundByIdAndTheButtonsEndTheDialog) {
  struct Case {
    const char* what;
    int control;  // the button clicked, or 0 for the Escape key
    int expected;
  } cases[] = {{"OK", 1, IDOK}, {"Cancel", 2, IDCANCEL}, {"Escape", 0, IDCANCEL}};
  for (const Case& c : cases) {
    NameDialog dialog;
    ASSERT_TRUE(dialog.HasTemplate());
    EXPECT_EQ(dialog.windowTitle(), "Kestrovane Demo");
    ASSERT_NE(dialog.GetDlgItemAs<QLabel>(1000), nullptr);
    EXPECT_EQ(dialog.GetDlgItemAs<QLabel>(1000)->text(), "Name:");
    EXPECT_EQ(dialog.GetDlgItem(4711), nullptr);
    QTimer::singleShot(0, &dialog, [&dialog, c] {
      auto* edit = dialog.GetDlgItemAs<QLineEdit>(1001);
      edit->setText("Ada");
      if (c.control) {
        dialog.GetDlgItemAs<QPushButton>(c.control)->click();
      } else {
        QTest::keyClick(&dialog, Qt::Key_Escape);
      }
    });
    EXPECT_EQ(dialog.DoModal(), c.expected) << c.what;
    EXPECT_EQ(dialog.name, c.expected == IDOK ? "Ada" : "") << c.what;
  }
}

// A template is data: loading one runs no plug-in, not even the designer
// plug-ins installed beside Qt's others.
TEST_F(ResourceDialogTest, ATemplateLoadsNoPlugIn) {
  NameDialog dialog;
  ASSERT_TRUE(dialog.HasTemplate());
  QFile maps("/proc/self/maps");
  ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
  const QByteArray mapped = maps.readAll();
  EXPECT_FALSE(mapped.contains("/designer/")) << mapped.toStdString();
  EXPECT_FALSE(mapped.contains("libQt6Quick")) << mapped.toStdString();
}

TEST_F(ResourceDialogTest, AMissingTemplateGivesNoDialog) {
  ResourceDialog dialog(999);
  EXPECT_FALSE(dialog.HasTemplate());
  EXPECT_EQ(dialog.GetDlgItem(1), nullptr);
  EXPECT_EQ(dialog.DoModal(), -1);
  EXPECT_EQ(LoadDialogTemplate(ProgramModule(), 100, nullptr), nullptr);
}

TEST_F(ResourceDialogTest, TheDialogDrawsToAPictureOfItsOwnSize) {
  NameDialog dialog;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QTemporaryDir dir;
  const QString path = dir.path() + "/dialog100.png";
  ASSERT_TRUE(dialog.grab().save(path, "PNG"));
  const QImage image(path);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), dialog.size() * dialog.devicePixelRatio());
  EXPECT_GE(image.width(), 200);
  // Not a blank picture: the controls are drawn in more than one colour.
  EXPECT_NE(image.pixelColor(2, 2), image.pixelColor(dialog.GetDlgItem(1001)->geometry().center()));
}

// A dialog that refuses an empty name and stays open, as a password prompt
// refuses a wrong password.
class RequiredNameDialog : public NameDialog {
 public:
  int refused = 0;

 protected:
  void OnOK() override {
    if (GetDlgItemAs<QLineEdit>(1001)->text().isEmpty()) {
      ++refused;
      return;
    }
    NameDialog::OnOK();
  }
};

TEST_F(ResourceDialogTest, AnAnswerHookDrivesTheDialogUntilItEnds) {
  std::vector<int> calls;
  SetDialogAnswerHook(100, [&calls](ResourceDialog& dialog, int call) {
    calls.push_back(call);
    EXPECT_TRUE(dialog.isVisible());
    // First a refused answer, then an accepted one.
    dialog.GetDlgItemAs<QLineEdit>(1001)->setText(call == 0 ? "" : "Grace");
    EXPECT_TRUE(dialog.PressButton(IDOK));
  });
  RequiredNameDialog dialog;
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.name, "Grace");
  EXPECT_EQ(dialog.refused, 1);
  EXPECT_EQ(calls, (std::vector<int>{0, 1}));
  EXPECT_FALSE(dialog.isVisible());

  // A hook that never ends the dialog gets it cancelled after its calls.
  int count = 0;
  SetDialogAnswerHook(100, [&count](ResourceDialog&, int) { ++count; });
  RequiredNameDialog stuck;
  EXPECT_EQ(stuck.DoModal(), IDCANCEL);
  EXPECT_EQ(count, kMaxAnswerCalls);

  // A disabled button cannot be pressed; other templates are not answered.
  SetDialogAnswerHook(100, [](ResourceDialog& dialog, int) {
    dialog.GetDlgItemAs<QPushButton>(IDOK)->setEnabled(false);
    EXPECT_FALSE(dialog.PressButton(IDOK));
    EXPECT_FALSE(dialog.PressButton(4711));
    EXPECT_TRUE(dialog.PressButton(IDCANCEL));
  });
  NameDialog disabled;
  EXPECT_EQ(disabled.DoModal(), IDCANCEL);
  SetDialogAnswerHook(100, nullptr);
  ClearDialogAnswerHooks();
}

TEST_F(ResourceDialogTest, AQuitEndsTheModalLoopAsACancel) {
  NameDialog dialog;
  QTimer::singleShot(0, &dialog, [] { PostQuitMessage(3); });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.name, "");
  int code = 0;
  EXPECT_TRUE(IsQuitRequested(&code));
  EXPECT_EQ(code, 3);
}

}  // namespace
}  // namespace platform
