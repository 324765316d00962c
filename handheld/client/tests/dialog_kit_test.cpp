// The client's dialog and control kit: edits with their commands and
// states, the multi-line edit's placeholder and one-line mode, the image
// button's layouts, caption and pop-up, the click label, and the start-up
// dialogs laid out on the handheld's screen (pictures).

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QDate>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/mailbox_database.h"
#include "pdaclient/base_dialog.h"
#include "pdaclient/client_app.h"
#include "pdaclient/client_ids.h"
#include "pdaclient/edit_ctrl.h"
#include "pdaclient/image_button.h"
#include "pdaclient/main_frame.h"
#include "pdaclient/startup_dialogs.h"
#include "pdafoundation/language.h"
#include "pdashell/input_panel.h"
#include "pdashell/menu_bar.h"
#include "pdashell/screen.h"
#include "pdashell/shell_dialog.h"
#include "platform/messagebox.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

class DialogKitTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    // A fatal failure in the base set-up ends this one here, so the language load is only tried on
    // a fixture that started.
    if (HasFatalFailure()) return;
    // The load must return a handle; if it fails, this fatal assertion makes gtest skip the test
    // body.
    ASSERT_NE(PdaLoadLanguageDll(u"\\Program Files\\Varnholt\\pdaclient\\pdalangUS.dll"), nullptr);
  }
  // Asks the target for one command's state. A target that does not handle the id returns false,
  // which fails the expectation with the id printed, and the default state is returned.
  static platform::CommandState state(platform::CommandTarget& target, platform::UINT id) {
    platform::CommandState result;
    EXPECT_TRUE(target.OnUpdateCommand(id, result)) << id;
    return result;
  }
};

TEST_F(DialogKitTest, EditCommandsFollowTheSelectionAndTheClipboard) {
  QLineEdit line;
  CEditCtrl edit;
  ASSERT_TRUE(edit.Attach(&line));
  // Attaching nothing is refused, and the later steps still act on the line attached first.
  EXPECT_FALSE(edit.Attach(nullptr));
  edit.SetText(u"hello world");
  // With no selection, Copy and Remove Selection are off while Select All is on.
  EXPECT_FALSE(state(edit, ID_EDIT_COPY).enabled);
  EXPECT_FALSE(state(edit, ID_EDIT_REMOVE_SELECTION).enabled);
  EXPECT_TRUE(state(edit, ID_EDIT_SELECT_TEXT).enabled);
  // Selects the first five characters, "hello", so Cut puts them on the clipboard and leaves "
  // world".
  edit.SetSel(0, 5);
  EXPECT_TRUE(state(edit, ID_EDIT_CUT).enabled);
  ASSERT_TRUE(edit.OnCommand(ID_EDIT_CUT));
  EXPECT_EQ(edit.GetText(), u" world");
  // After the cut the clipboard holds text, so Paste turns on, and the cut can be undone.
  EXPECT_TRUE(state(edit, ID_EDIT_PASTE).enabled);
  EXPECT_TRUE(state(edit, ID_EDIT_UNDO).enabled);
  // Select All then Clear empties the edit without touching the clipboard, so the paste after it
  // gives back "hello".
  ASSERT_TRUE(edit.OnCommand(ID_EDIT_SELECT_TEXT));
  ASSERT_TRUE(edit.OnCommand(ID_EDIT_CLEAR));
  EXPECT_EQ(edit.GetText(), u"");
  ASSERT_TRUE(edit.OnCommand(ID_EDIT_PASTE));
  EXPECT_EQ(edit.GetText(), u"hello");
  QApplication::clipboard()->clear();
  // With the clipboard emptied, Paste is off: its state follows the clipboard, not the edit.
  EXPECT_FALSE(state(edit, ID_EDIT_PASTE).enabled);
  edit.OnCommand(ID_EDIT_SELECT_TEXT);
  // Remove Selection drops the selection and leaves the caret at position 0.
  ASSERT_TRUE(edit.OnCommand(ID_EDIT_REMOVE_SELECTION));
  EXPECT_FALSE(edit.HasSelection());
  EXPECT_EQ(line.cursorPosition(), 0);
  platform::CommandState unknown;
  // An id the edit does not know is not handled, so the update call returns false.
  EXPECT_FALSE(edit.OnUpdateCommand(4711, unknown));
}

TEST_F(DialogKitTest, EditsRaiseThePanelOnlyWhenEditableAndTheOptionIsOn) {
  QWidget window;
  auto* first = new QLineEdit(&window);
  auto* second = new QLineEdit(&window);
  CEditCtrl editFirst, editSecond;
  editFirst.Attach(first);
  editSecond.Attach(second);
  window.show();
  QApplication::setActiveWindow(&window);
  // With the option on, focusing an editable edit raises the panel.
  SetAutoInputPanel(true);
  first->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(platform::InputPanelState::Instance().IsUp());
  editSecond.SetReadOnly(true);
  second->setFocus();
  QApplication::processEvents();
  EXPECT_FALSE(platform::InputPanelState::Instance().IsUp());  // the first lowered it, the second raised nothing
  // With the option off, even an editable edit leaves the panel down.
  SetAutoInputPanel(false);
  first->setFocus();
  QApplication::processEvents();
  EXPECT_FALSE(platform::InputPanelState::Instance().IsUp());
  // Turns the option back on, so the tests that follow run with it on.
  SetAutoInputPanel(true);
}

TEST_F(DialogKitTest, APlaceholderGoesWithTheFirstCharacterAndOneLineModeIgnoresEnter) {
  QPlainTextEdit text;
  CMultiLineEditCtrl edit;
  ASSERT_TRUE(edit.Attach(&text));
  edit.SetText(u"Type the message here");
  // Marks the given text as a placeholder, so the first typed character replaces all of it and "h"
  // is the whole text.
  edit.m_bPlaceholder = 1;
  // In one-line mode Return is swallowed, so the text goes from "h" to "hi" with no line break.
  edit.m_bSingleLine = 1;
  text.show();
  text.setFocus();
  // The caret is put after the placeholder, yet the first key still replaces the whole placeholder
  // instead of appending.
  text.moveCursor(QTextCursor::End);
  QTest::keyClick(&text, Qt::Key_H);
  EXPECT_EQ(edit.GetText(), u"h");
  QTest::keyClick(&text, Qt::Key_Return);
  QTest::keyClick(&text, Qt::Key_I);
  EXPECT_EQ(edit.GetText(), u"hi");
  // While read-only, a key press leaves the text as it is.
  edit.SetReadOnly(true);
  QTest::keyClick(&text, Qt::Key_X);
  EXPECT_EQ(edit.GetText(), u"hi");
  // The tap-and-hold menu: the first pop-up of menu 140 with the edit's states.
  edit.m_nMenuId = IDM_EDIT_POPUP;
  // The cast yields null, and the test stops, if the pop-up is not a QMenu.
  auto* menu = dynamic_cast<QMenu*>(edit.PopupMenuAt(QPoint(5, 5)));
  ASSERT_NE(menu, nullptr);
  // Menu actions are found by the object name "c" plus the command id; with nothing selected, Copy
  // is off.
  EXPECT_FALSE(menu->findChild<QAction*>(QStringLiteral("c%1").arg(ID_EDIT_COPY))->isEnabled());
  EXPECT_TRUE(menu->findChild<QAction*>(QStringLiteral("c%1").arg(ID_EDIT_SELECT_TEXT))->isEnabled());
  menu->close();
}

// A multi-line edit hands back every character of its text that the person
// did not touch as it was given, whatever line breaks and spaces it holds
// (the edit shows CR LF, a lone CR and a lone LF alike as one line break,
// and its plain-text export gives a space for a non-breaking space): only
// what the person typed or pasted is new, its line breaks CR LF. An undo
// puts back what was there. A read-only edit with a note says why at once
// when a person tries to change it.
TEST_F(DialogKitTest, AMultiLineEditKeepsEveryCharacterThePersonDidNotTouch) {
  QPlainTextEdit text;
  CMultiLineEditCtrl edit;
  ASSERT_TRUE(edit.Attach(&text));
  text.show();
  text.setFocus();
  // The caret where a tap would put it: before the character at `at`.
  auto caretAt = [&text](int at) {
    // Setting the position on a copy of the cursor and handing it back moves the caret without
    // selecting anything.
    QTextCursor cursor = text.textCursor();
    cursor.setPosition(at);
    text.setTextCursor(cursor);
  };
  // Sends each key as a press and release to the edit, in the order given.
  auto keys = [&text](std::initializer_list<Qt::Key> pressed) {
    for (const Qt::Key key : pressed) QTest::keyClick(&text, key);
  };
  // Mixes every line-break form the edit shows alike with non-breaking spaces; an untouched round
  // trip must give each back as given.
  const std::u16string prices = u"Prix\u00A0: 10\u00A0000\u00A0EUR\rTVA\u00A0: 20\u00A0%\nTotal\r\nFin";
  const struct {
    const char* what;
    std::u16string given;
    std::function<void()> edit;
    std::u16string expected;
  } cases[] = {
      {"nothing done", prices, [] {}, prices},
      {"typed at the end", u"one\rtwo\r", [&] { caretAt(8); keys({Qt::Key_Exclam}); }, u"one\rtwo\r!"},
      {"typed at the end after LF", u"one\ntwo", [&] { caretAt(7); keys({Qt::Key_Exclam}); }, u"one\ntwo!"},
      // "TVA : 20 %" becomes "TVA : 21 %" and gets a new line after it.
      {"one line edited", prices,
       [&] { caretAt(26); keys({Qt::Key_Backspace, Qt::Key_1, Qt::Key_End, Qt::Key_Return, Qt::Key_X}); },
       u"Prix\u00A0: 10\u00A0000\u00A0EUR\rTVA\u00A0: 21\u00A0%\r\nx\nTotal\r\nFin"},
      {"a non-breaking space typed", u"a\rb", [&] { caretAt(1); QTest::keyClicks(&text, QString(QChar(0xA0))); },
       u"a\u00A0\rb"},
      {"a lone CR removed, then undone", u"one\rtwo\nthree",
       [&] {
         // Position 3 is just before the lone CR, so Delete removes that line break and joins
         // "one" and "two".
         caretAt(3);
         keys({Qt::Key_Delete});
         EXPECT_EQ(edit.GetText(), u"onetwo\nthree");
         // One undo step brings back the lone CR as it was given, not as CR LF.
         text.undo();
       },
       u"one\rtwo\nthree"},
      {"a line taken out by Backspace, then undone", u"one\rtwo\nthree",
       [&] {
         // Position 7 is just before the LF, so four Backspaces take "owt" and the CR before it,
         // leaving "one\nthree".
         caretAt(7);
         keys({Qt::Key_Backspace, Qt::Key_Backspace, Qt::Key_Backspace, Qt::Key_Backspace});
         EXPECT_EQ(edit.GetText(), u"one\nthree");
         while (text.document()->isUndoAvailable()) text.undo();
       },
       u"one\rtwo\nthree"},
      {"everything typed over", u"a\rb\u00A0c",
       [&] {
         // All the given text is selected and typed over, so none of it survives and the typed
         // Return comes back as CR LF.
         text.selectAll();
         QTest::keyClicks(&text, "new");
         keys({Qt::Key_Return});
       },
       u"new\r\n"},
      {"two lines pasted", u"a\rb",
       [&] {
         // The pasted LF is new text and comes back as CR LF, while the given CR after it stays a
         // lone CR.
         QApplication::clipboard()->setText("x\ny");
         caretAt(1);
         text.paste();
       },
       u"ax\r\ny\rb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case reuses the same edit; the first check confirms the given text comes back unchanged
    // before any edit is made.
    edit.SetText(c.given);
    EXPECT_EQ(edit.GetText(), c.given);
    c.edit();
    EXPECT_EQ(edit.GetText(), c.expected);
  }

  std::vector<std::string> shown;
  // Stands in for message boxes: it records each text and answers OK, so nothing waits on a
  // person.
  platform::SetMessageBoxHook([&](const platform::MessageBoxRequest& request) {
    shown.push_back(request.text);
    return static_cast<int>(platform::IDOK);
  });
  edit.SetText(u"kept\r\nas it is");
  edit.SetReadOnly(true);
  edit.m_strReadOnlyNote = u"Cannot be edited here.";
  QApplication::clipboard()->setText("pasted");
  // Selects "kept", so Copy has something to copy and stays on while every changing command is
  // off.
  edit.SetSel(0, 4);
  for (const platform::UINT id : {ID_EDIT_UNDO, ID_EDIT_CUT, ID_EDIT_PASTE, ID_EDIT_CLEAR}) {
    EXPECT_FALSE(state(edit, id).enabled) << id;
  }
  EXPECT_TRUE(state(edit, ID_EDIT_COPY).enabled);
  QTest::keyClick(&text, Qt::Key_X);
  QTest::keyClick(&text, Qt::Key_Y);  // said once
  // Paste is handled and returns true, yet it only shows the note a second time and leaves the
  // text alone.
  EXPECT_TRUE(edit.OnCommand(ID_EDIT_PASTE));
  EXPECT_EQ(shown, (std::vector<std::string>{"Cannot be edited here.", "Cannot be edited here."}));
  EXPECT_EQ(edit.GetText(), u"kept\r\nas it is");
  // Removes the hook so it does not outlive the vector it captured by reference.
  platform::SetMessageBoxHook(nullptr);
}

TEST_F(DialogKitTest, ImageButtonPlacesImageAndCaptionByLayout) {
  QWidget parent;
  parent.resize(200, 40);
  auto* placeholder = new QPushButton(QStringLiteral("From template"), &parent);  // the template's control
  // Controls are looked up by the object name "c" plus the id, which is how SetButton finds this
  // one.
  placeholder->setObjectName(QStringLiteral("c1044"));
  placeholder->setGeometry(0, 0, 120, 30);
  CImageButton button;
  // An empty caption comes from the template's control.
  button.SetButton(1044, &parent, IDB_ICONS_10, IMAGE_BUTTON_LEFT, 0);
  EXPECT_EQ(button.GetCaption(), u"From template");
  // The geometry is taken over from the template control as well.
  EXPECT_EQ(button.geometry(), QRect(0, 0, 120, 30));
  // The button took the template control's place and id.
  EXPECT_EQ(parent.findChild<QWidget*>(QStringLiteral("c1044")), &button);
  // Each layout is applied to the same 120 x 30 button; centre puts the image at ((120-50)/2,
  // (30-10)/2) = (35, 10), and top keeps x 35 but moves y to 2.
  struct Case {
    platform::WORD layout;
    QRect image;  // for a 50 x 10 strip bitmap in a 120 x 30 button
    bool caption;
  } cases[] = {
      {IMAGE_BUTTON_LEFT, QRect(2, 10, 50, 10), true},
      {IMAGE_BUTTON_RIGHT, QRect(65, 10, 50, 10), true},
      {IMAGE_BUTTON_TOP, QRect(35, 2, 50, 10), true},
      {IMAGE_BUTTON_CENTRE, QRect(35, 10, 50, 10), false},
      {IMAGE_BUTTON_CORNER, QRect(0, 0, 50, 10), false},
      {7, QRect(), true},
  };
  for (const Case& c : cases) {
    button.m_wLayout = c.layout;
    button.ApplyButton();
    EXPECT_EQ(button.ImageRect(), c.image) << c.layout;
    EXPECT_EQ(button.CaptionRect().isEmpty(), !c.caption) << c.layout;
  }
  button.m_wLayout = IMAGE_BUTTON_LEFT;
  button.ApplyButton();
  // In the left layout the caption starts six pixels past the image: right() is 2+50-1 = 51, so
  // the caption's left is 58.
  EXPECT_EQ(button.CaptionRect().left(), button.ImageRect().right() + 1 + 6);
}

TEST_F(DialogKitTest, ImageButtonMenuEntriesBecomeTheCaptionAndTellTheParent) {
  QWidget parent;
  CImageButton button;
  // The menu flag gives the button a pop-up; 2000 is the id the choice handler receives.
  button.SetButton(2000, &parent, 0, 0, IMAGE_BUTTON_MENU);
  ASSERT_NE(button.GetMenu(), nullptr);
  std::vector<std::pair<platform::UINT, platform::UINT>> told;
  button.SetChoiceHandler([&told](platform::UINT id, platform::UINT command) { told.emplace_back(id, command); });
  // The first entry gets command 500 and the second 501, as the action names show; the second is
  // added checked.
  button.AddMenuEntry(u"By Date", 0, false);
  button.AddMenuEntry(u"By Subject", 0, true);
  button.OnMenuCommand(500);
  // The stored selection is what the command applies.
  EXPECT_EQ(button.GetCaption(), u"By Subject");
  EXPECT_TRUE(button.GetMenu()->findChild<QAction*>(QStringLiteral("c501"))->isChecked());
  EXPECT_FALSE(button.GetMenu()->findChild<QAction*>(QStringLiteral("c500"))->isChecked());
  ASSERT_EQ(told.size(), 1u);
  // The handler gets the button's id and the command exactly as given.
  EXPECT_EQ(told[0], std::make_pair(2000u, 500u));
  button.OnMenuCommand(600);  // outside 500-599: nothing
  EXPECT_EQ(told.size(), 1u);
}

TEST_F(DialogKitTest, AClickLabelGivesItsCommandOnTheTapUp) {
  QLabel label(QStringLiteral("Tap me"));
  std::vector<platform::UINT> given;
  CClickLabel click;
  // Attach takes the label, the command id and a callback; the callback is how the command reaches
  // the test.
  ASSERT_TRUE(click.Attach(&label, 1234, [&given](platform::UINT id) { given.push_back(id); }));
  label.show();
  QTest::mousePress(&label, Qt::LeftButton);
  // The press only marks the label pressed; no command is given yet.
  EXPECT_EQ(click.m_bPressed, 1u);
  EXPECT_TRUE(given.empty());
  QTest::mouseRelease(&label, Qt::LeftButton);
  // The release gives the command once and clears the pressed mark.
  EXPECT_EQ(given, std::vector<platform::UINT>{1234});
  EXPECT_EQ(click.m_bPressed, 0u);
}

TEST_F(DialogKitTest, StartUpDialogsCoverTheScreenPictures) {
  // Each dialog's picture is saved under this folder, named after the dialog.
  const std::string folder = PictureFolder();
  // The account name and address are written into the settings before start, so the About dialog
  // has them to show.
  MakeDatabase([](CMailboxDatabase& database) {
    database.GetSettings()->SetText(u"Synchronized Account Name", USER_TEXT_ACCOUNT);
    database.GetSettings()->SetText(u"ada@example.org", USER_TEXT_ADDRESS);
    database.GetSettings()->m_bChanged = true;
  });
  ASSERT_TRUE(Start());
  // Each dialog must fill the whole screen and carry a title strip before its picture is taken.
  auto grab = [&folder](platform::ResourceDialog& dialog, const char* name) {
    EXPECT_EQ(dialog.size(), QSize(platform::kScreenWidth, platform::kScreenHeight)) << name;
    EXPECT_NE(platform::DialogTitleStrip(&dialog), nullptr) << name;
    dialog.grab().save(QString::fromStdString(folder + "/" + name + ".png"));
  };
  // The hook answers the modal dialog as it opens: it fills a field, saves the picture and
  // cancels, so DoModal returns without a person.
  platform::SetDialogAnswerHook(IDD_FIRST_RUN, [&](platform::ResourceDialog& dialog, int) {
    dialog.GetDlgItemAs<QLineEdit>(1035)->setText("Ada Lovelace");
    grab(dialog, "dialog147-first-run");
    dialog.PressButton(platform::IDCANCEL);
  });
  CFirstRunSetupDlg firstRun;
  EXPECT_EQ(firstRun.DoModal(), platform::IDCANCEL);
  platform::SetDialogAnswerHook(IDD_PASSWORD_PROMPT, [&](platform::ResourceDialog& dialog, int) {
    dialog.GetDlgItemAs<QLineEdit>(1030)->setText("secret");
    grab(dialog, "dialog140-password");
    dialog.PressButton(platform::IDCANCEL);
  });
  // The prompt is given the settings of the started application's database.
  CPasswordPromptDlg prompt(m_app->GetDatabase()->GetSettings());
  EXPECT_EQ(prompt.DoModal(), platform::IDCANCEL);
  // The hook is set before the command because the dialog opens inside GiveCommand.
  platform::SetDialogAnswerHook(IDD_ABOUT, [&](platform::ResourceDialog& dialog, int) {
    EXPECT_EQ(dialog.GetDlgItemAs<QLabel>(1002)->text(), QStringLiteral("Synchronized Account Name"));
    // The day this build was made: a real date, not before this code was
    // written and not after today.
    const QDate built = QLocale::c().toDate(dialog.GetDlgItemAs<QLabel>(1000)->text(), QStringLiteral("dd-MMM-yyyy"));
    EXPECT_TRUE(built.isValid()) << dialog.GetDlgItemAs<QLabel>(1000)->text().toStdString();
    EXPECT_GE(built, QDate(2025, 1, 1));
    EXPECT_LE(built, QDate::currentDate());
    // This label shows the address written into the settings before start.
    EXPECT_EQ(dialog.GetDlgItemAs<QLabel>(1001)->text(), QStringLiteral("ada@example.org"));
    grab(dialog, "dialog100-about");
    dialog.PressButton(platform::IDOK);
  });
  // From the menu bar's Tools menu, as a person opens it.
  EXPECT_TRUE(m_app->GetMainFrame()->GetWindow()->GetMenuBar()->GiveCommand(ID_APP_ABOUT));
}

}  // namespace
