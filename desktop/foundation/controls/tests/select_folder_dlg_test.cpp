/*
 * Drives the folder chooser end to end. Each test builds a CZVSelectFolderDlg, and run schedules a
 * zero-delay timer so the given lambda acts on the browser once DoModal is running, then returns
 * DoModal's result. The lambda finds the browser's CShellFolderTree, status label, edit box and
 * button box by type or object name, then clicks OK or Cancel. The test then checks the result
 * code and GetFolderPath. SetUp first creates a small set of real folders under the test machine's
 * C drive, so every path the chooser shows exists on the host.
 */
#include "deskfoundation/select_folder_dlg.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <functional>

#include "control_pictures.h"
#include "deskfoundation/shell_folder_tree.h"
#include "test_machine.h"

namespace {

using namespace controls_test;

// Registered with gtest at static initialisation; gtest owns the environment and sets it up before
// the first test runs.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

constexpr platform::UINT kConsoleFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_EDITBOX;  // 0x51

// A chooser that counts the names the browser refused.
class CountingChooser : public CZVSelectFolderDlg {
 public:
  using CZVSelectFolderDlg::CZVSelectFolderDlg;
  // Incremented by each OnValidateFailed call; read both inside the drive lambda, right after OK,
  // and after DoModal has returned.
  int refused = 0;

 protected:
  // Counts the refusal and then defers to the base class, so the browser reacts to a refused name
  // exactly as without the counter.
  int OnValidateFailed(const std::string& typedName) override {
    ++refused;
    return CZVSelectFolderDlg::OnValidateFailed(typedName);
  }
};

class SelectFolderDlgTest : public DesktopMachineTest {
 protected:
  void SetUp() override {
    DesktopMachineTest::SetUp();
    // Stops before creating folders when the machine setup already failed fatally.
    if (HasFatalFailure()) return;
    // Gamma gets a child folder so a path two levels below Data can be typed and selected.
    for (const char* folder : {"Data/Alpha", "Data/beta", "Data/Gamma/Sub"}) {
      std::filesystem::create_directories(m_driveC + "/" + folder);
    }
  }
  // Runs the chooser; `drive` acts on the open browser.
  int run(CZVSelectFolderDlg& chooser, const std::function<void(QDialog*, CShellFolderTree*)>& drive) {
    // The zero-delay timer fires only after DoModal has entered its event loop, the first moment
    // GetBrowserWindow can return the open browser. A null browser ends the lambda through
    // ASSERT_NE without driving anything.
    QTimer::singleShot(0, [&chooser, drive] {
      QDialog* browser = chooser.GetBrowserWindow();
      ASSERT_NE(browser, nullptr);
      drive(browser, browser->findChild<CShellFolderTree*>());
    });
    // Blocks until the drive lambda closes the browser. In these tests OK gives 1, Cancel gives 2,
    // and OK on an item without a path gives -1.
    return chooser.DoModal();
  }
  // The first QDialogButtonBox found under the browser supplies the OK or Cancel button.
  static QPushButton* button(QDialog* browser, QDialogButtonBox::StandardButton which) {
    return browser->findChild<QDialogButtonBox*>()->button(which);
  }
  // Sets the text of the edit box named "edit" directly, standing in for a typed name; no key
  // events are sent.
  static void type(QDialog* browser, const char* text) { browser->findChild<QLineEdit*>("edit")->setText(text); }
};

TEST_F(SelectFolderDlgTest, TheBrowserOpensOnTheCurrentFolderAndOkHandsItBack) {
  // BIF_STATUSTEXT adds the status label checked below. The label shows the full path while the
  // edit box holds only the last name.
  CZVSelectFolderDlg chooser("Select the folder", "C:\\Data\\Gamma", nullptr, kConsoleFlags | BIF_STATUSTEXT);
  EXPECT_EQ(run(chooser,
                [](QDialog* browser, CShellFolderTree* tree) {
                  EXPECT_EQ(browser->windowTitle(), "Browse for Folder");
                  EXPECT_EQ(tree->GetSelectedPath(), "C:\\Data\\Gamma");
                  EXPECT_EQ(browser->findChild<QLabel*>("status")->text(), "C:\\Data\\Gamma");
                  EXPECT_EQ(browser->findChild<QLineEdit*>("edit")->text(), "Gamma");
                  Picture(browser, "select_folder");
                  button(browser, QDialogButtonBox::Ok)->click();
                }),
            1);
  EXPECT_EQ(chooser.GetFolderPath(), "C:\\Data\\Gamma");
}

TEST_F(SelectFolderDlgTest, CancellingLeavesThePathEmpty) {
  CZVSelectFolderDlg chooser("Select the folder", "C:\\Data", nullptr, kConsoleFlags);
  EXPECT_EQ(run(chooser, [](QDialog* browser, CShellFolderTree*) { button(browser, QDialogButtonBox::Cancel)->click(); }),
            2);
  EXPECT_EQ(chooser.GetFolderPath(), "");
}

TEST_F(SelectFolderDlgTest, AnItemWithoutAFileSystemPathGivesMinusOneOrCannotBeChosen) {
  // Flags of 0 leave out BIF_RETURNONLYFSDIRS, so OK stays enabled on My Computer and DoModal
  // reports -1 for it.
  CZVSelectFolderDlg anyItem("Select the folder", nullptr, nullptr, 0);
  EXPECT_EQ(run(anyItem,
                [](QDialog* browser, CShellFolderTree* tree) {
                  EXPECT_EQ(tree->GetSelectedItem(), nullptr) << "no initial folder: the default selection";
                  tree->SelectItem(tree->GetRootItem());  // "My Computer"
                  button(browser, QDialogButtonBox::Ok)->click();
                }),
            -1);
  // With the console's flags, OK is disabled on an item without a path and enabled again once a
  // real folder is selected.
  CZVSelectFolderDlg foldersOnly("Select the folder", nullptr, nullptr, kConsoleFlags);
  EXPECT_EQ(run(foldersOnly,
                [](QDialog* browser, CShellFolderTree* tree) {
                  tree->SelectItem(tree->GetRootItem());
                  EXPECT_FALSE(button(browser, QDialogButtonBox::Ok)->isEnabled());
                  tree->SelectPath("C:\\Data");
                  EXPECT_TRUE(button(browser, QDialogButtonBox::Ok)->isEnabled());
                  button(browser, QDialogButtonBox::Cancel)->click();
                }),
            2);
}

TEST_F(SelectFolderDlgTest, ATypedFolderIsTakenAndATypedNameThatIsNoneIsCheckedOnlyWhenAsked) {
  // Each case gives the typed name, the flags, the refusals expected and the path expected
  // afterwards; an empty path means the browser had to be cancelled.
  struct Case {
    const char* typed;
    platform::UINT flags;
    int refused;
    const char* chosen;
  } cases[] = {
      {"Alpha", kConsoleFlags, 0, "C:\\Data\\Alpha"},
      {"C:\\Data\\Gamma\\Sub", kConsoleFlags, 0, "C:\\Data\\Gamma\\Sub"},
      {"Nope", kConsoleFlags, 0, "C:\\Data"},  // the console's flags do not validate: the selection counts
      {"Nope", kConsoleFlags | BIF_VALIDATE, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    CountingChooser chooser("Select the folder", "C:\\Data", nullptr, c.flags);
    const int result = run(chooser, [&c, &chooser](QDialog* browser, CShellFolderTree*) {
      type(browser, c.typed);
      button(browser, QDialogButtonBox::Ok)->click();
      // A refused name keeps the browser open, so the lambda must cancel it or DoModal would not
      // return.
      if (chooser.refused) {
        EXPECT_TRUE(browser->isVisible()) << "a refused name keeps the browser open";
        button(browser, QDialogButtonBox::Cancel)->click();
      }
    });
    EXPECT_EQ(chooser.refused, c.refused);
    EXPECT_EQ(chooser.GetFolderPath(), c.chosen);
    // A non-empty expected path means OK succeeded (1); the empty one is the refused case that
    // ended with Cancel (2).
    EXPECT_EQ(result, c.chosen[0] ? 1 : 2);
  }
}

TEST_F(SelectFolderDlgTest, AnInitialFolderTooLongForTheBrowserIsNotTaken) {
  // 300 characters after the drive prefix. The browser then starts with no selection, as when no
  // initial folder is given.
  const std::string tooLong = "C:\\" + std::string(300, 'x');
  CZVSelectFolderDlg chooser("Select the folder", tooLong.c_str(), nullptr, kConsoleFlags);
  EXPECT_EQ(run(chooser,
                [](QDialog* browser, CShellFolderTree* tree) {
                  EXPECT_EQ(tree->GetSelectedItem(), nullptr);
                  button(browser, QDialogButtonBox::Cancel)->click();
                }),
            2);
}

}  // namespace
