/*
 * Tests CMenuButton. Its drop-down buttons show a menu, take the chosen item's text as their
 * caption and report the choice to their owner; other kinds of button are toggled, bitmap or tiled
 * buttons. ItemsPanel sets up seven buttons on template 503 and records every message its
 * WidgetWindow receives in m_messages. Since that vector is cleared at the end of the constructor,
 * tests see only the messages their own actions cause. A click on a drop-down button stays inside
 * the open menu until it closes, so a test calls whenMenuOpens before the click to queue the
 * action it wants to take on the menu.
 */
#include "deskfoundation/menu_button.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include <functional>
#include <vector>

#include "control_pictures.h"
#include "platform/resource_dialog.h"
#include "platform/widget_window.h"

namespace {

using namespace controls_test;
using platform::FALSE;
using platform::TRUE;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

struct Message {
  platform::UINT message;
  platform::WPARAM wParam;
  platform::LPARAM lParam;
  // The defaulted comparison lets whole vectors of messages be compared in one EXPECT_EQ.
  bool operator==(const Message&) const = default;
};

// The console's items panel as far as the buttons go (template 503).
class ItemsPanel : public platform::ResourceDialog {
 public:
  ItemsPanel() : ResourceDialog(503) {
    // Kind 1 gives the button a menu; m_save keeps its default kind and has none. Menu position 1
    // opens the menu over the button, and the default, used by m_appointments, opens it below.
    m_mail.m_nKind = 1;
    m_mail.m_nMenuPosition = 1;
    EXPECT_TRUE(m_mail.Setup(1069, this, 0, 0, 1));
    // Items get ids counted from 500 by position: the tests see 501 for the second item and 503
    // for the empty fourth.
    for (const char* text : {"1 week", "2 weeks", "1 month", ""}) m_mail.AddMenuItem(text, 0, MF_STRING, FALSE);
    m_appointments.m_nKind = 1;
    EXPECT_TRUE(m_appointments.Setup(1073, this, 0, 0, 1));
    m_appointments.AddMenuItem("Past week", 0, MF_STRING, FALSE);
    // The separator also takes a position and an id, so "Past month" has id 502. The last
    // argument, TRUE, makes it the current item, which is checked and shown as the caption from
    // the start.
    m_appointments.AddMenuItem("", 0, MF_SEPARATOR, FALSE);
    m_appointments.AddMenuItem("Past month", 0, MF_STRING, TRUE);
    // This runs before the message log is cleared, so anything it sends to the owner is kept out
    // of the tests.
    m_appointments.OnMenuCommand();
    // Layout 5 centres the bitmap with green as its transparent colour. The second bitmap id gives
    // the picture that the pressed test expects while the button is down.
    EXPECT_TRUE(m_calendar.Setup(1090, this, 7710, 5, 0, nullptr, 7711));
    // Kind 2 is a toggle button, which flips at every press.
    m_bold.m_nKind = 2;
    EXPECT_TRUE(m_bold.Setup(1091, this, 0, 0, 0));
    EXPECT_TRUE(m_save.Setup(1092, this, 0, 0, 1));
    EXPECT_TRUE(m_disabled.Setup(1093, this, 0, 0, 0));
    m_disabled.EnableButton(FALSE);
    // Layout 3 tiles bitmap 7712 in rows that are offset like bricks.
    EXPECT_TRUE(m_tiled.Setup(1094, this, 0, 0, 3, nullptr, 0, 7712));
    // Clearing the log here drops the messages caused by the Setup calls above, since m_window
    // already records them while the constructor body runs.
    m_messages.clear();
    resize(330, 170);
  }
  CMenuButton m_mail, m_appointments, m_calendar, m_bold, m_save, m_disabled, m_tiled;
  std::vector<Message> m_messages;
  // Declared after m_messages, so the vector exists before the window that writes to it; each
  // message is recorded and answered with 0.
  platform::WidgetWindow m_window{this, "ItemsPanel", [this](platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
                                    m_messages.push_back({m, w, l});
                                    return platform::LRESULT{0};
                                  }};
};

QRect placeIn(const QWidget& control, const QWidget& window) {
  return QRect(control.mapTo(&window, QPoint(0, 0)), control.size());
}

// Runs `what` on the menu that the next press opens, once it is open.
void whenMenuOpens(const std::function<void(QMenu*)>& what) {
  // A zero timer fires at the next pass of the event loop, which the open menu's own loop runs;
  // the menu is the active popup by then.
  QTimer::singleShot(0, [what] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << "no menu opened";
    what(menu);
  });
}

// Positions count separators too, matching the index in actions().
void chooseItem(QMenu* menu, int position) {
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions()[position]).center());
}

TEST(MenuButtonTest, AChosenItemBecomesTheCaptionAndTheOwnerLearnsItsId) {
  ItemsPanel panel;
  Picture(&panel, "menu_button_panel");
  QPoint menuAt;
  whenMenuOpens([&](QMenu* menu) {
    menuAt = menu->pos();
    chooseItem(menu, 1);
  });
  // The click returns only after the queued action has chosen an item and the menu has closed.
  QTest::mouseClick(&panel.m_mail, Qt::LeftButton);
  EXPECT_EQ(panel.m_mail.GetCurrentCommand(), 501u);
  EXPECT_EQ(panel.m_mail.GetCaption(), "2 weeks");
  // The owner first gets WM_MENUBUTTON_SELECT, carrying the button id 1069 and item id 501, then
  // WM_COMMAND with the button id.
  EXPECT_EQ(panel.m_messages, (std::vector<Message>{{WM_MENUBUTTON_SELECT, 1069, 501}, {platform::WM_COMMAND, 1069, 0}}));
  EXPECT_EQ(menuAt.y(), panel.m_mail.mapToGlobal(QPoint(0, 0)).y()) << "menu position 1 opens over the button";
  const QList<QAction*> actions = panel.m_mail.GetMenu()->actions();
  EXPECT_FALSE(actions[0]->isChecked());
  EXPECT_TRUE(actions[1]->isChecked()) << "only the chosen item is checked";

  // A menu opening below: its top at the button's bottom.
  whenMenuOpens([&](QMenu* menu) {
    menuAt = menu->pos();
    chooseItem(menu, 0);
  });
  QTest::mouseClick(&panel.m_appointments, Qt::LeftButton);
  // With position 0, the menu's top is at the button's last row, height - 1.
  EXPECT_EQ(menuAt.y(), panel.m_appointments.mapToGlobal(QPoint(0, panel.m_appointments.height() - 1)).y());
  EXPECT_EQ(panel.m_appointments.GetCaption(), "Past week");
}

TEST(MenuButtonTest, DismissingTheMenuOrAnEmptyItemChangesNothing) {
  ItemsPanel panel;
  Picture(&panel, "menu_button_dismissed");
  whenMenuOpens([](QMenu* menu) { QTest::keyClick(menu, Qt::Key_Escape); });
  QTest::mouseClick(&panel.m_appointments, Qt::LeftButton);
  EXPECT_EQ(panel.m_appointments.GetCurrentCommand(), 0u);
  // Escape leaves no current command, and the caption keeps the item marked current at setup.
  EXPECT_EQ(panel.m_appointments.GetCaption(), "Past month");
  // (The click moved the focus from the first button, which tells the
  // owner with WM_KILLFOCUS; no choice was reported.)
  auto choices = [&panel] {
    return std::count_if(panel.m_messages.begin(), panel.m_messages.end(),
                         [](const Message& m) { return m.message != WM_KILLFOCUS; });
  };
  EXPECT_EQ(choices(), 0);
  // The fourth item has no text: chosen, it is never applied.
  whenMenuOpens([](QMenu* menu) { chooseItem(menu, 3); });
  QTest::mouseClick(&panel.m_mail, Qt::LeftButton);
  // The empty item becomes the current command, yet the caption keeps the template text and the
  // owner is told nothing.
  EXPECT_EQ(panel.m_mail.GetCurrentCommand(), 503u);
  EXPECT_EQ(panel.m_mail.GetCaption(), "(choose)");
  EXPECT_EQ(choices(), 0);
}

TEST(MenuButtonTest, ItemIdsCountEveryItemAndTheCurrentOneIsShownAtStart) {
  ItemsPanel panel;
  const QList<QAction*> actions = panel.m_appointments.GetMenu()->actions();
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(actions[2]->data().toUInt(), 502u) << "the separator has an id too";
  EXPECT_EQ(panel.m_appointments.GetCurrentCommand(), 502u);
  EXPECT_EQ(panel.m_appointments.GetCaption(), "Past month");
  EXPECT_TRUE(actions[2]->isChecked());
  // A button of another kind has no menu.
  panel.m_save.AddMenuItem("x", 0, MF_STRING, TRUE);
  EXPECT_EQ(panel.m_save.GetMenu(), nullptr);
  EXPECT_EQ(panel.m_save.GetCurrentCommand(), 0u);
}

TEST(MenuButtonTest, SpaceOpensTheMenuOfAFocusedDropDownButton) {
  ItemsPanel panel;
  Picture(&panel, "menu_button_space");
  panel.m_mail.setFocus();
  whenMenuOpens([](QMenu* menu) { chooseItem(menu, 2); });
  QTest::keyClick(&panel.m_mail, Qt::Key_Space);
  EXPECT_EQ(panel.m_mail.GetCaption(), "1 month");
  // Space produces the same two owner messages as a mouse choice, starting with the select message
  // for item 502.
  ASSERT_EQ(panel.m_messages.size(), 2u);
  EXPECT_EQ(panel.m_messages[0], (Message{WM_MENUBUTTON_SELECT, 1069, 502}));
}

TEST(MenuButtonTest, AToggleButtonFlipsAtEveryPressAndIsDrawnSunkenWhileToggled) {
  ItemsPanel panel;
  const QImage up = Picture(&panel, "menu_button_toggle_up");
  const QRect bold = placeIn(panel.m_bold, panel);
  // Raised means a light top-left edge and a black bottom-right edge; sunken means a black
  // top-left edge with the shadow colour just inside it.
  EXPECT_EQ(At(up, bold.topLeft()), panel.m_bold.m_crLight) << "raised: light top-left edge";
  EXPECT_EQ(At(up, bold.right(), bold.bottom()), RGB(0, 0, 0)) << "raised: black bottom-right edge";
  QTest::mouseClick(&panel.m_bold, Qt::LeftButton);
  EXPECT_TRUE(panel.m_bold.IsToggled());
  const QImage down = Picture(&panel, "menu_button_toggle_down");
  EXPECT_EQ(At(down, bold.topLeft()), RGB(0, 0, 0)) << "sunken: black top-left edge";
  EXPECT_EQ(At(down, bold.left() + 1, bold.top() + 1), GetSysColor(COLOR_BTNSHADOW));
  QTest::mouseClick(&panel.m_bold, Qt::LeftButton);
  EXPECT_FALSE(panel.m_bold.IsToggled());
}

TEST(MenuButtonTest, TheCaptionLosesOneAmpersandAtEachPaint) {
  ItemsPanel panel;
  EXPECT_EQ(panel.m_save.GetCaption(), "&&Save");
  // The first paint, inside Picture, has already removed one ampersand, so the caption is set
  // again before the count starts.
  Picture(&panel, "menu_button_ampersands");
  panel.m_save.SetCaption("&&Save");
  // Each paint removes one ampersand, "&&Save" to "&Save" to "Save", and stops once none is left.
  RedrawNow(&panel.m_save);
  EXPECT_EQ(panel.m_save.GetCaption(), "&Save");
  RedrawNow(&panel.m_save);
  EXPECT_EQ(panel.m_save.GetCaption(), "Save");
  RedrawNow(&panel.m_save);
  EXPECT_EQ(panel.m_save.GetCaption(), "Save");
}

TEST(MenuButtonTest, FramesBitmapsArrowsAndDisabledCaptionsAreDrawnWhereTheyBelong) {
  ItemsPanel panel;
  const QImage picture = Picture(&panel, "menu_buttons");
  // Style 1, focused: a black frame, the light edge inside it.
  const QRect mail = placeIn(panel.m_mail, panel);
  // The first button of the panel holds the focus, so it is drawn with the black focus frame
  // outside its light edge.
  ASSERT_TRUE(panel.m_mail.hasFocus());
  EXPECT_EQ(At(picture, mail.left() + 5, mail.top()), RGB(0, 0, 0));
  EXPECT_EQ(At(picture, mail.left() + 5, mail.top() + 1), panel.m_mail.m_crLight);
  // Style 1 without the focus: light top edge, black right edge, the caption
  // of a drop-down button from 10 pixels in, and its arrow near the right.
  const QRect appointments = placeIn(panel.m_appointments, panel);
  EXPECT_EQ(At(picture, appointments.left() + 5, appointments.top()), panel.m_mail.m_crLight);
  EXPECT_EQ(At(picture, appointments.right(), appointments.top() + 5), RGB(0, 0, 0));
  EXPECT_EQ(At(picture, appointments.right() - 1, appointments.top() + 5), GetSysColor(COLOR_BTNSHADOW));
  int textLeft = -1;
  // This finds the first column, scanning from the left, in which CountNear sees near-black within
  // a tolerance of 100. It stops at the first hit and keeps clear of the arrow area at the right.
  for (int x = appointments.left() + 2; x < appointments.right() - 20 && textLeft < 0; ++x) {
    if (CountNear(picture, QRect(x, appointments.top() + 2, 1, appointments.height() - 4), RGB(0, 0, 0), 100)) textLeft = x;
  }
  EXPECT_GE(textLeft, appointments.left() + 10);
  EXPECT_LE(textLeft, appointments.left() + 13);
  const int m = mail.top() + mail.height() / 2;
  // right is one past the last column. For an 80-pixel button at x = 0, right is 80, the
  // triangles' 7-pixel rows cover columns 65..71, and the tip is at column 68.
  const int right = mail.left() + mail.width();  // just outside, as the system counts
  // Menu position 1: an upward triangle (its widest row at m - 2) over a
  // downward one (widest at m + 1).
  EXPECT_EQ(CountColor(picture, QRect(right - 15, m - 2, 7, 1), RGB(0, 0, 0)), 7);
  EXPECT_EQ(CountColor(picture, QRect(right - 15, m + 1, 7, 1), RGB(0, 0, 0)), 7);
  // The upward triangle's tip is three rows above its widest row; row m, between the two
  // triangles, holds no black.
  EXPECT_EQ(CountColor(picture, QRect(right - 12, m - 5, 1, 1), RGB(0, 0, 0)), 1) << "the tip";
  EXPECT_EQ(CountColor(picture, QRect(right - 15, m, 7, 1), RGB(0, 0, 0)), 0) << "the gap between them";
  const int m2 = appointments.top() + appointments.height() / 2;
  const int right2 = appointments.left() + appointments.width();
  // A single downward triangle is widest at m2 - 3 and has its tip at m2.
  EXPECT_EQ(CountColor(picture, QRect(right2 - 15, m2 - 3, 7, 1), RGB(0, 0, 0)), 7) << "menu position 0: downward";
  EXPECT_EQ(CountColor(picture, QRect(right2 - 12, m2, 1, 1), RGB(0, 0, 0)), 1);
  // Layout 5: the bitmap centred, green transparent.
  const QRect calendar = placeIn(panel.m_calendar, panel);
  // (the 16-pixel picture starts at 14 - 8 = 6; its dot covers 7 to 9 across and 8 to 10 down)
  EXPECT_EQ(At(picture, calendar.left() + 14, calendar.top() + 15), RGB(200, 0, 0)) << "the red dot of the picture";
  // No green may remain, which shows that the bitmap's mask colour was drawn transparent.
  EXPECT_EQ(CountColor(picture, calendar, RGB(0, 255, 0)), 0);
  EXPECT_GT(CountColor(picture, calendar, RGB(0, 0, 128)), 20);
  // Disabled: the caption embossed in the light colour, the grey text on top.
  const QRect disabled = placeIn(panel.m_disabled, panel);
  // The tolerance of 20 lets CountNear pick out the disabled text colour in the grey, blended
  // text.
  EXPECT_GT(CountNear(picture, disabled.adjusted(2, 2, -2, -2), panel.m_disabled.m_crDisabledText, 20), 10);
  // The tile bitmap in bricks: the second row starts half a tile to the left.
  const QRect tiled = placeIn(panel.m_tiled, panel);
  EXPECT_EQ(At(picture, tiled.left() + 1, tiled.top() + 1), RGB(214, 208, 180)) << "the tile's diagonal at 1,1";
  EXPECT_EQ(At(picture, tiled.left() + 5, tiled.top() + 9), RGB(214, 208, 180)) << "row two, moved by 4";
}

TEST(MenuButtonTest, ThePressedBitmapIsShownWhilePressed) {
  ItemsPanel panel;
  Picture(&panel, "menu_button_pressed_setup");
  // setDown shows the pressed state without a click, which would open no menu but would change the
  // focus.
  panel.m_calendar.setDown(true);
  const QImage pressed = Picture(&panel, "menu_button_pressed");
  const QRect calendar = placeIn(panel.m_calendar, panel);
  // The pixel one step right and down from the normal check (14,15) shows the pressed picture's
  // colour, so the pressed picture is drawn one pixel lower and to the right.
  EXPECT_EQ(At(pressed, calendar.left() + 15, calendar.top() + 16), RGB(0, 0, 128)) << "the pressed picture, moved by one";
  EXPECT_EQ(At(pressed, calendar.left(), calendar.top()), GetSysColor(COLOR_BTNFACE)) << "and no frame";
}

TEST(MenuButtonTest, LosingTheFocusToAnotherWindowIsPassedToTheOwner) {
  QWidget owner;
  std::vector<Message> messages;
  platform::WidgetWindow window(&owner, "Owner", [&](platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
    messages.push_back({m, w, l});
    return platform::LRESULT{0};
  });
  auto* button = new CMenuButton(&owner);
  button->setFocusPolicy(Qt::StrongFocus);
  button->setGeometry(5, 5, 80, 24);
  auto* edit = new QLineEdit(&owner);
  edit->setGeometry(5, 40, 80, 24);
  owner.resize(100, 80);
  owner.show();
  // Focus changes take effect only in the active window, so the test waits for activation first.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
  button->setFocus();
  // Moving the focus to the button's parent sends the owner nothing.
  owner.setFocus();
  EXPECT_TRUE(messages.empty()) << "the focus went to the parent";
  button->setFocus();
  // Moving the focus to a sibling widget sends exactly one WM_KILLFOCUS to the owner.
  edit->setFocus();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].message, WM_KILLFOCUS);
}

}  // namespace
