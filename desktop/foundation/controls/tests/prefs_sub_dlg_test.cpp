/*
 * Tests CPrefsSubDlg, a panel that is created as a child of a host dialog on first use and
 * exchanges member values with its controls through DoDataExchange. LoginPanel copies m_user to
 * and from edit 1001 and counts both exchanges and presses of button 1004. Host provides a default
 * Save button and counts its presses and its rejections, so the tests can tell where Enter, Esc
 * and OK ended up. Host::place must run before any control is reached, since the panel has no
 * window until Create.
 */
#include "deskfoundation/prefs_sub_dlg.h"

#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "control_pictures.h"

namespace {

using namespace controls_test;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

// A panel with a text member exchanged with its edit 1001.
class LoginPanel : public CPrefsSubDlg {
 public:
  // No window is made here; the first test checks HasWindow is false until place calls Create.
  LoginPanel() : CPrefsSubDlg(505, nullptr) {}
  std::string m_user = "Ada";
  int m_exchanges = 0;
  int m_browses = 0;

 protected:
  // TRUE reads the edit into m_user, FALSE writes m_user into the edit. Each call is counted, so
  // the OK test can prove that no exchange happened.
  platform::BOOL DoDataExchange(platform::BOOL save) override {
    ++m_exchanges;
    auto* edit = GetDlgItemAs<QLineEdit>(1001);
    if (save) {
      m_user = edit->text().toStdString();
    } else {
      edit->setText(QString::fromStdString(m_user));
    }
    return platform::TRUE;
  }
  bool OnInitDialog() override {
    // The base class runs first, so the controls exist when button 1004 is connected.
    CPrefsSubDlg::OnInitDialog();
    connect(GetDlgItemAs<QPushButton>(1004), &QPushButton::clicked, this, [this] { ++m_browses; });
    return true;
  }
};

// The console's main window as far as panels go: a dialog with a default
// button and a panel area.
class Host : public QDialog {
 public:
  Host() {
    auto* layout = new QVBoxLayout(this);
    m_area = new QWidget(this);
    m_area->setMinimumSize(300, 220);
    layout->addWidget(m_area);
    m_save = new QPushButton("Save", this);
    m_save->setDefault(true);
    layout->addWidget(m_save);
    connect(m_save, &QPushButton::clicked, this, [this] { ++m_saves; });
    connect(this, &QDialog::rejected, this, [this] { ++m_rejects; });
  }
  void place(LoginPanel& panel) {
    // The host is set before Create; ASSERT_TRUE in a void function returns early, so a failed
    // Create stops place before the panel is shown.
    panel.m_pHost = this;
    ASSERT_TRUE(panel.Create(panel.m_nTemplateID, this));
    panel.setGeometry(m_area->geometry());
    panel.show();
    show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(this));
  }
  QWidget* m_area = nullptr;
  QPushButton* m_save = nullptr;
  int m_saves = 0;
  int m_rejects = 0;
};

TEST(PrefsSubDlgTest, TheWindowComesOnFirstUseAndTheMembersGoIntoItsControls) {
  Host host;  // the panel goes first, as a member of its host does
  LoginPanel panel;
  EXPECT_FALSE(panel.HasWindow());
  EXPECT_EQ(panel.m_exchanges, 0);
  EXPECT_EQ(panel.m_pHost, nullptr);
  host.place(panel);
  EXPECT_TRUE(panel.HasWindow());
  EXPECT_EQ(panel.parentWidget(), &host);
  EXPECT_FALSE(panel.isWindow()) << "a child of the host, not a window of its own";
  EXPECT_EQ(panel.GetDlgItemAs<QLineEdit>(1001)->text(), "Ada");
  // A second Create fails because the window already exists.
  EXPECT_FALSE(panel.Create(505, &host)) << "made once";
  panel.GetDlgItemAs<QLineEdit>(1001)->setText("Grace");
  EXPECT_TRUE(panel.UpdateData(platform::TRUE));
  EXPECT_EQ(panel.m_user, "Grace");
  Picture(&host, "prefs_sub_dlg");
}

TEST(PrefsSubDlgTest, EscInThePanelReachesNeitherThePanelNorTheHost) {
  Host host;
  LoginPanel panel;
  host.place(panel);
  // Esc is sent from each kind of control in turn: single-line edit, multi-line edit and button.
  for (int id : {1001, 1002, 1004}) {
    panel.GetDlgItem(id)->setFocus();
    QTest::keyClick(panel.GetDlgItem(id), Qt::Key_Escape);
  }
  EXPECT_TRUE(panel.isVisible());
  EXPECT_TRUE(host.isVisible());
  EXPECT_EQ(host.m_rejects, 0);
}

TEST(PrefsSubDlgTest, EnterBreaksTheLineOfAMultiLineEditAndElseGoesToTheHost) {
  Host host;
  LoginPanel panel;
  host.place(panel);
  auto* notes = panel.GetDlgItemAs<QPlainTextEdit>(1002);
  notes->setFocus();
  QTest::keyClicks(notes, "one");
  QTest::keyClick(notes, Qt::Key_Return);
  QTest::keyClicks(notes, "two");
  EXPECT_EQ(notes->toPlainText(), "one\ntwo");
  EXPECT_EQ(host.m_saves, 0);
  struct Case {
    int control;
    const char* what;
  } cases[] = {{1001, "a single-line edit"}, {1003, "a multi-line edit that does not take Enter"}};
  int saves = 0;
  for (const Case& c : cases) {
    panel.GetDlgItem(c.control)->setFocus();
    QTest::keyClick(panel.GetDlgItem(c.control), Qt::Key_Return);
    EXPECT_EQ(host.m_saves, ++saves) << c.what << ": the host's default button";
  }
  EXPECT_TRUE(panel.GetDlgItemAs<QPlainTextEdit>(1003)->toPlainText().isEmpty());
  // A focused button is the host's default while it has the focus, so the
  // host's handling presses it; the panel's own default (Done) is never
  // pressed by Enter.
  panel.GetDlgItem(1004)->setFocus();
  QTest::keyClick(panel.GetDlgItem(1004), Qt::Key_Return);
  EXPECT_EQ(panel.m_browses, 1);
  EXPECT_EQ(host.m_saves, saves);
  EXPECT_TRUE(panel.isVisible());
}

TEST(PrefsSubDlgTest, OkEndsThePanelWithoutExchangingData) {
  Host host;
  LoginPanel panel;
  host.place(panel);
  const int exchanges = panel.m_exchanges;
  panel.GetDlgItemAs<QLineEdit>(1001)->setText("Changed");
  // Button id 1 hides the panel without calling DoDataExchange, so m_user keeps "Ada" even though
  // the edit now reads "Changed".
  QTest::mouseClick(panel.GetDlgItemAs<QPushButton>(1), Qt::LeftButton);
  EXPECT_FALSE(panel.isVisible());
  EXPECT_EQ(panel.m_exchanges, exchanges);
  EXPECT_EQ(panel.m_user, "Ada") << "the members keep the last exchange";
  EXPECT_EQ(host.m_saves, 0);
}

}  // namespace
