/*
 * Tests the message-box layer against one shared QApplication. It covers a hook that replaces the
 * box, the default and quit results chosen from the button flags, real boxes answered by key or
 * click, and boxes asked from worker threads but shown on the GUI thread. It also checks the
 * nesting count of the wait cursor. Since MessageBox blocks until its box ends, real boxes are
 * answered by a polling timer that waits for the active modal widget.
 */
#include "platform/messagebox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <thread>

#include "platform/testing/qt_app.h"

namespace platform {
namespace {

// Registering during static initialization makes gtest set up the application before any test
// runs.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new testing::GuiAppEnvironment);

class MessageBoxTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // An empty hook makes later boxes real again.
    SetMessageBoxHook({});
    // A test whose quit ended the GUI thread's loops leaves the next test's
    // boxes able to run theirs.
    ForgetQuitRequest();
  }
};

TEST_F(MessageBoxTest, TheHookAnswersInsteadOfABoxAndSeesWhatWasAsked) {
  std::vector<MessageBoxRequest> asked;
  // The hook runs instead of a box, so no widget is made, as the top-level count at the end
  // checks.
  SetMessageBoxHook([&](const MessageBoxRequest& r) {
    asked.push_back(r);
    return IDNO;
  });
  EXPECT_EQ(MessageBox(HWND{42}, "Error: Unable to open file\n\nx.db", "Zelvo Kestrovane", MB_YESNO | MB_ICONQUESTION),
            IDNO);
  // UTF-16 text and caption reach the hook as UTF-8, as the byte checks below show.
  EXPECT_EQ(MessageBox(HWND{0}, u"Fehler: \u00dcbertragung", u"Ger\u00e4t", MB_ICONINFORMATION), IDNO);
  ASSERT_EQ(asked.size(), 2u);
  // The owner handle reaches the request unchanged.
  EXPECT_EQ(asked[0].owner, 42u);
  EXPECT_EQ(asked[0].text, "Error: Unable to open file\n\nx.db");
  EXPECT_EQ(asked[0].caption, "Zelvo Kestrovane");
  // The request holds the flags as the caller combined them.
  EXPECT_EQ(asked[0].flags, 0x24u);
  EXPECT_EQ(asked[1].text, "Fehler: \xC3\x9C" "bertragung");
  EXPECT_EQ(asked[1].caption, "Ger\xC3\xA4t");
  EXPECT_EQ(QApplication::topLevelWidgets().size(), 0);
}

// The default-button flag picks that button of the set. A number beyond the set's buttons falls
// back to the first, as the RETRYCANCEL and OK cases show.
TEST_F(MessageBoxTest, DefaultResultFollowsTheButtonsAndTheDefaultButtonFlag) {
  struct Case {
    UINT flags;
    int expected;
  } cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
      {MB_YESNOCANCEL, IDYES},
      {MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION, IDNO},
      {MB_RETRYCANCEL | MB_DEFBUTTON3, IDRETRY},  // no third button: the first
      {MB_OK | MB_DEFBUTTON2, IDOK},
  };
  for (const Case& c : cases) EXPECT_EQ(DefaultMessageBoxResult(c.flags), c.expected) << std::hex << c.flags;
}

// Finds the box that is up, checks it, and answers it with a key or a button.
void answerWhenShown(std::function<void(QMessageBox*)> answer) {
  // The timer has no parent and deletes itself once it has answered. It polls every 5 ms because
  // the box only appears after MessageBox has been entered, and MessageBox blocks the caller.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    // Until the box runs its loop, there is no active modal widget and the tick does nothing.
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      // Stopping first keeps a later tick from answering again; deleteLater defers the timer's
      // deletion because this lambda belongs to it.
      timer->stop();
      timer->deleteLater();
      answer(box);
    }
  });
  timer->start(5);
}

TEST_F(MessageBoxTest, RealBoxesGiveTheResultOfTheButtonPressed) {
  struct Case {
    UINT flags;
    Qt::Key key;                         // pressed when not Key_unknown
    QMessageBox::StandardButton button;  // clicked otherwise
    int expected;
  } cases[] = {
      {MB_OK | MB_ICONINFORMATION, Qt::Key_Return, QMessageBox::NoButton, IDOK},
      {MB_OKCANCEL, Qt::Key_Escape, QMessageBox::NoButton, IDCANCEL},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, Qt::Key_Return, QMessageBox::NoButton, IDNO},
      {MB_ABORTRETRYIGNORE | MB_ICONEXCLAMATION, Qt::Key_unknown, QMessageBox::Ignore, IDIGNORE},
      {MB_RETRYCANCEL | MB_ICONHAND, Qt::Key_unknown, QMessageBox::Retry, IDRETRY},
  };
  // Each case arms its own answer before MessageBox blocks; the box's own event loop then runs the
  // timer.
  for (const Case& c : cases) {
    answerWhenShown([c](QMessageBox* box) {
      if (c.key != Qt::Key_unknown) {
        QTest::keyClick(box, c.key);
      } else {
        box->button(c.button)->click();
      }
    });
    // Return takes the default: MB_DEFBUTTON2 on yes/no/cancel gives IDNO. Escape gives IDCANCEL.
    EXPECT_EQ(MessageBox(HWND{0}, "Question", "Caption", c.flags), c.expected) << std::hex << c.flags;
  }
}

// The quit result is the answer that goes no further: No rather than Yes, Cancel where there is
// one, Abort even when Ignore is the default, and OK when it is the only button.
TEST_F(MessageBoxTest, ABoxEndedByAQuitAnswersTheWayThatGoesNoFurther) {
  struct Case {
    UINT flags;
    int expected;
  } cases[] = {
      {MB_YESNO | MB_ICONQUESTION, IDNO},  // never the default Yes
      {MB_YESNOCANCEL, IDCANCEL},
      {MB_OKCANCEL, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDABORT},
      {MB_OK, IDOK},
  };
  for (const Case& c : cases) EXPECT_EQ(QuitBoxResult(c.flags), c.expected) << std::hex << c.flags;
  // A real box whose loop a quit ends.
  QTimer::singleShot(0, [] { PostQuitMessage(0); });
  EXPECT_EQ(MessageBox(HWND{0}, "Delete?", "Caption", MB_YESNO), IDNO);
  EXPECT_TRUE(IsQuitRequested());
}

// The worker blocks in MessageBox while the box runs on the GUI thread. This thread pumps events
// in steps of at most 10 ms, for up to 10 s, so both the timer and the box can run.
TEST_F(MessageBoxTest, ABoxAskedFromAWorkerIsShownOnTheGuiThreadWhileItKeepsRunning) {
  std::atomic<int> result{-1};
  std::atomic<bool> done{false};
  bool shownOnGuiThread = false;
  QString text;
  answerWhenShown([&](QMessageBox* box) {
    // The application object lives on the GUI thread, so matching threads means the box was made
    // there.
    shownOnGuiThread = box->thread() == QApplication::instance()->thread();
    text = box->text();
    // Return takes the default No (MB_DEFBUTTON2), so IDNO below shows that the key reached the
    // box.
    QTest::keyClick(box, Qt::Key_Return);
  });
  std::thread worker([&] {
    result = MessageBox(HWND{0}, "Continue the synchronization?", "Zelvo Kestrovane",
                        MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION);
    done = true;
  });
  QElapsedTimer timer;
  timer.start();
  while (!done && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  worker.join();
  EXPECT_EQ(result.load(), IDNO);
  EXPECT_TRUE(shownOnGuiThread);
  EXPECT_EQ(text.toStdString(), "Continue the synchronization?");
}

// A worker that asks a question and ends.
class AskingWorker : public MessageThread {
 public:
  // Atomic because the worker writes it and the test thread reads it.
  std::atomic<int> result{0};

 protected:
  // All of the worker's work happens here; the result is stored before the false return.
  bool InitInstance() override {
    result = MessageBox(HWND{0}, "Overwrite the handheld's copy?", "Zelvo Kestrovane",
                        MB_YESNOCANCEL | MB_ICONQUESTION);
    return false;
  }
};

// Here the GUI thread blocks in WaitForThread instead of pumping, yet the box still appears and is
// answered on it.
TEST_F(MessageBoxTest, AWorkersBoxIsAnsweredWhileTheGuiThreadWaitsForThatWorker) {
  bool shownOnGuiThread = false;
  answerWhenShown([&](QMessageBox* box) {
    shownOnGuiThread = box->thread() == QApplication::instance()->thread();
    box->button(QMessageBox::No)->click();
  });
  AskingWorker worker;
  worker.start();
  // If the worker has not ended within 20 s, the ASSERT stops the test before the result is read.
  ASSERT_TRUE(WaitForThread(&worker, 20000));
  EXPECT_EQ(worker.result.load(), IDNO);
  EXPECT_TRUE(shownOnGuiThread);
}

// With a hook set, the request is not carried to the GUI thread; the hook runs on the worker, so
// no events need pumping here.
TEST_F(MessageBoxTest, TheHookAnswersAWorkerOnTheWorkersOwnThread) {
  std::thread::id hookThread;
  SetMessageBoxHook([&](const MessageBoxRequest&) {
    hookThread = std::this_thread::get_id();
    return IDRETRY;
  });
  std::thread::id workerThread;
  int result = 0;
  std::thread worker([&] {
    workerThread = std::this_thread::get_id();
    result = MessageBox(HWND{0}, "x", "y", MB_RETRYCANCEL);
  });
  // The join waits with no event processing, which works only because no box goes to the GUI
  // thread.
  worker.join();
  EXPECT_EQ(result, IDRETRY);
  EXPECT_EQ(hookThread, workerThread);
}

// Begins and Ends nest as a count. ShowArrowCursor removes the override without changing the
// count, and RestoreWaitCursor brings it back only while the count is above zero.
TEST(WaitCursorTest, NestedBeginsNeedAsManyEndsAndTheArrowCanBeShownInBetween) {
  BeginWaitCursor();
  BeginWaitCursor();
  EXPECT_TRUE(IsWaitCursorShown());
  // The wait cursor is shown as Qt's override cursor with the wait shape.
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  EndWaitCursor();
  EXPECT_TRUE(IsWaitCursorShown());
  ShowArrowCursor();
  EXPECT_FALSE(IsWaitCursorShown());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  RestoreWaitCursor();
  EXPECT_TRUE(IsWaitCursorShown());
  EndWaitCursor();
  EXPECT_FALSE(IsWaitCursorShown());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EndWaitCursor();  // one End too many changes nothing
  // With the count at zero, restoring shows nothing.
  RestoreWaitCursor();
  EXPECT_FALSE(IsWaitCursorShown());
}

}  // namespace
}  // namespace platform
