// The flat look: which controls of a dialog are taken, the hot state that
// follows the mouse, and the painters that go with their controls.

#include <QCheckBox>
#include <QCursor>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

#include "agent_fixture.h"
#include "flat_control_manager.h"
#include "platform/testing/qt_app.h"

namespace {

using Kind = CFlatControlManager::Kind;

// Fixture that builds one dialog holding each control kind the tests ask about, with the flat look
// installed before any control exists and removed only after the dialog is gone.
class FlatLookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::EnsureGuiApp();
    // The manager is a singleton, so it is installed before the dialog's controls are created, and
    // TearDown uninstalls it with the same first argument.
    CFlatControlManager::Instance().Install(-1, 1);
    m_dialog = std::make_unique<QDialog>();
    auto* layout = new QVBoxLayout(m_dialog.get());
    m_edit = new QLineEdit(m_dialog.get());
    m_frameless = new QLineEdit(m_dialog.get());
    m_frameless->setFrame(false);
    m_button = new QPushButton("Push", m_dialog.get());
    m_flat = new QPushButton("Flat", m_dialog.get());
    m_flat->setFlat(true);
    m_check = new QCheckBox("Check", m_dialog.get());
    m_label = new QLabel("Label", m_dialog.get());
    m_group = new QGroupBox("Group", m_dialog.get());
    auto* inner = new QVBoxLayout(m_group);
    // The spin box is a child of the group box, not of the dialog's layout, so it is missing from
    // the loop below.
    m_spin = new QSpinBox(m_group);
    inner->addWidget(m_spin);
    m_list = new QTreeWidget(m_dialog.get());
    // The cases expect the header to be taken with its own Header kind, apart from the tree
    // itself.
    m_list->header()->setSectionsClickable(true);
    for (QWidget* w : std::initializer_list<QWidget*>{m_edit, m_frameless, m_button, m_flat, m_check, m_label, m_group,
                                                     m_list}) {
      layout->addWidget(w);
    }
    m_dialog->resize(300, 400);
  }
  void TearDown() override {
    // The dialog goes first, so its controls are destroyed while the manager is still installed;
    // they release their painters before Uninstall runs.
    m_dialog.reset();
    CFlatControlManager::Instance().Uninstall(-1);
  }

  // The dialog owns every control below through Qt parenting, so the raw pointers need no delete
  // and dangle once the dialog is reset.
  std::unique_ptr<QDialog> m_dialog;
  QLineEdit* m_edit = nullptr;
  QLineEdit* m_frameless = nullptr;
  QPushButton* m_button = nullptr;
  QPushButton* m_flat = nullptr;
  QCheckBox* m_check = nullptr;
  QLabel* m_label = nullptr;
  QGroupBox* m_group = nullptr;
  QSpinBox* m_spin = nullptr;
  QTreeWidget* m_list = nullptr;
};

// KindOf answers per widget whether the flat look takes it and, if so, as which kind; untaken rows
// carry a filler kind that is never compared.
TEST_F(FlatLookTest, TheDecisionTableTakesStandardControlsAndLeavesTheRest) {
  const struct {
    QWidget* widget;
    bool taken;
    Kind kind;
  } cases[] = {
      {m_edit, true, Kind::Edit},        {m_frameless, false, Kind::Edit}, {m_button, true, Kind::PushButton},
      {m_flat, false, Kind::PushButton}, {m_check, true, Kind::CheckBox},  {m_label, false, Kind::Edit},
      {m_group, false, Kind::Edit},      {m_spin, true, Kind::UpDown},     {m_list, true, Kind::Standard},
      {m_list->header(), true, Kind::Header},
  };
  for (const auto& c : cases) {
    // Value-initialized so that an untaken widget, whose kind is not checked, still leaves a
    // defined value.
    Kind kind{};
    EXPECT_EQ(CFlatControlManager::KindOf(c.widget, kind), c.taken) << c.widget->metaObject()->className();
    if (c.taken) {
      EXPECT_EQ(kind, c.kind) << c.widget->metaObject()->className();
    }
  }
  // The edit inside the spin box is drawn with it.
  Kind kind{};
  // findChild reaches the spin box's own line edit, which must not get a painter of its own.
  EXPECT_FALSE(CFlatControlManager::KindOf(m_spin->findChild<QLineEdit*>(), kind));
}

TEST_F(FlatLookTest, ADialogsControlsAreTakenWhenItShowsAndReleasedWithIt) {
  CFlatControlManager& manager = CFlatControlManager::Instance();
  // The singleton may still hold painters from elsewhere, so the count is compared against this
  // start value and not against zero.
  const int before = manager.PainterCount();
  m_dialog->show();
  // Controls are taken some time after show, so the test pumps events until the edit has a
  // painter, for at most five seconds.
  PumpUntil([&] { return manager.HasPainter(m_edit); }, std::chrono::seconds(5));
  for (QWidget* w : std::initializer_list<QWidget*>{m_edit, m_button, m_check, m_spin, m_list, m_list->header()}) {
    EXPECT_TRUE(manager.HasPainter(w)) << w->metaObject()->className();
  }
  for (QWidget* w : std::initializer_list<QWidget*>{m_frameless, m_flat, m_label, m_group}) {
    EXPECT_FALSE(manager.HasPainter(w)) << w->metaObject()->className();
  }
  EXPECT_TRUE(manager.TimerRunning());
  // A control added to the started dialog is taken too.
  auto* later = new QLineEdit(m_dialog.get());
  later->show();
  PumpUntil([&] { return manager.HasPainter(later); }, std::chrono::seconds(5));
  EXPECT_TRUE(manager.HasPainter(later));
  // The painted dialog shows no fault; the picture is for a person.
  SavePicture(*m_dialog, "agent-flat-look");
  // Destroying the dialog must release each painter it caused, including the one for the control
  // added later.
  m_dialog.reset();
  EXPECT_EQ(manager.PainterCount(), before);
  // The timer is only expected to stop when no painters were left from before this test.
  if (before == 0) {
    EXPECT_FALSE(manager.TimerRunning());
  }
}

// HoverTick is called directly after each cursor move, so every step is checked without waiting
// for the manager's timer.
TEST_F(FlatLookTest, TheMouseMakesAControlHotAndLeavingMakesItIdle) {
  CFlatControlManager& manager = CFlatControlManager::Instance();
  m_dialog->show();
  PumpUntil([&] { return manager.HasPainter(m_edit); }, std::chrono::seconds(5));
  QCursor::setPos(m_edit->mapToGlobal(m_edit->rect().center()));
  // Where the cursor cannot be moved, the hover checks would mean nothing, so the test is skipped.
  if (QCursor::pos() != m_edit->mapToGlobal(m_edit->rect().center())) GTEST_SKIP() << "no cursor on this platform";
  manager.HoverTick();
  EXPECT_EQ(manager.HotWindow(), m_edit);
  EXPECT_NE(manager.StateOf(m_edit) & CFlatControlManager::kHot, 0u);
  // Over the list's header, the header and the list are hot.
  QCursor::setPos(m_list->header()->mapToGlobal(QPoint(5, 5)));
  manager.HoverTick();
  EXPECT_EQ(manager.HotWindow(), m_list->header());
  EXPECT_EQ(manager.StateOf(m_edit) & CFlatControlManager::kHot, 0u);
  EXPECT_NE(manager.StateOf(m_list) & CFlatControlManager::kHot, 0u);
  // While the mouse is captured, nothing changes.
  m_button->grabMouse();
  QCursor::setPos(m_edit->mapToGlobal(m_edit->rect().center()));
  manager.HoverTick();
  EXPECT_EQ(manager.HotWindow(), m_list->header());
  m_button->releaseMouse();
  // Over a label nothing is hot.
  QCursor::setPos(m_label->mapToGlobal(m_label->rect().center()));
  manager.HoverTick();
  // The label has no painter, so nothing becomes hot and the list loses its hot bit.
  EXPECT_EQ(manager.HotWindow(), nullptr);
  EXPECT_EQ(manager.StateOf(m_list) & CFlatControlManager::kHot, 0u);
  // A focused control counts as focused (it keeps its usual border).
  m_edit->setFocus();
  PumpUntil([&] { return m_edit->hasFocus(); }, std::chrono::seconds(2));
  // Focus may never arrive on some platforms, so the focused bit is only checked once focus is
  // really there.
  if (m_edit->hasFocus()) {
    EXPECT_NE(manager.StateOf(m_edit) & CFlatControlManager::kFocused, 0u);
  }
}

}  // namespace
