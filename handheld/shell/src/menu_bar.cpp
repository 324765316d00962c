/*
 * Shows a bar along the foot of the handheld screen: text buttons for a menu description and icon
 * buttons for tool bars fill it from the left, and a checkable input-panel button stays at its
 * right end. SetContents (or LoadContents, which first loads both descriptions by id) checks every
 * tool bar's images before touching the old contents. Every button posts its command through a
 * zero-delay timer to GiveCommand. GiveCommand asks m_target whether the command is enabled, gives
 * it, then refreshes all button states through UpdateButtons. A pop-up entry's button builds a
 * QMenu from the description and places it just above the bar.
 */
#include "pdashell/menu_bar.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

#include "pdashell/command_target.h"
#include "pdashell/input_panel.h"
#include "pdashell/popup_menu.h"
#include "pdashell/screen.h"
#include "pdashell/screen_keeper.h"
#include "platform/error.h"
#include "platform/resources.h"
#include "platform/syscolors.h"
#include "platform/system_fonts.h"

namespace platform {

namespace {

// A keyboard drawn for the input panel's button.
QIcon keyboardIcon(const QColor& colour) {
  // With a one-pixel pen, drawRect(0, 0, 17, 11) outlines the whole 18×12 pixmap. The keys are two
  // rows of five dots at x 3, 6, 9, 12 and 15 and at y 3 and 6, with a space bar below at y 9.
  QPixmap picture(18, 12);
  // Left transparent so that only the outline and keys show over the bar's colour.
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setPen(colour);
  painter.drawRect(0, 0, 17, 11);
  for (int row = 0; row < 2; ++row) {
    for (int key = 0; key < 5; ++key) painter.drawPoint(3 + key * 3, 3 + row * 3);
  }
  painter.drawLine(5, 9, 12, 9);
  return QIcon(picture);
}

}  // namespace

MenuBar::MenuBar(QWidget* parent) : QWidget(parent) {
  setFixedSize(kScreenWidth, kMenuBarHeight);
  // Starting colours only; SetColours replaces both, and paintEvent and new items take them from
  // these fields.
  m_background = ColorFromColorRef(GetSysColor(COLOR_BTNFACE));
  m_text = ColorFromColorRef(GetSysColor(COLOR_BTNTEXT));
  m_layout = new QHBoxLayout(this);
  m_layout->setContentsMargins(2, 1, 2, 1);
  m_layout->setSpacing(1);
  // Contents are inserted before this stretch, so they pack to the left and the input-panel button
  // stays at the right end.
  m_layout->addStretch(1);
  m_panelButton = new QToolButton(this);
  m_panelButton->setObjectName(QStringLiteral("inputPanel"));
  m_panelButton->setAutoRaise(true);
  m_panelButton->setIcon(keyboardIcon(m_text));
  m_panelButton->setCheckable(true);
  m_panelButton->setFixedSize(24, kMenuBarHeight - 2);
  m_layout->addWidget(m_panelButton);
  // A tap shows or hides the input panel according to the button's new checked state.
  QObject::connect(m_panelButton, &QToolButton::clicked, this,
                   [](bool on) { SipShowIM(on ? SIPF_ON : SIPF_OFF); });
  // Keeps the check mark in step when the panel goes up or down by any other means.
  InputPanelState::Instance().Listen(this, [this](bool up) { m_panelButton->setChecked(up); });
  m_panelButton->setChecked(InputPanelState::Instance().IsUp());
}

MenuBar::~MenuBar() = default;

// The background is only used by paintEvent; the text colour goes into every placed item's
// ButtonText palette and into a freshly drawn keyboard icon.
void MenuBar::SetColours(const QColor& background, const QColor& text) {
  m_background = background;
  m_text = text;
  for (QWidget* item : m_items) {
    QPalette palette = item->palette();
    palette.setColor(QPalette::ButtonText, m_text);
    item->setPalette(palette);
  }
  m_panelButton->setIcon(keyboardIcon(m_text));
  update();
}

void MenuBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), m_background);
  // A line on the top edge sets the bar off from the work area.
  painter.setPen(ColorFromColorRef(GetSysColor(COLOR_BTNSHADOW)));
  painter.drawLine(0, 0, width(), 0);
}

void MenuBar::Clear() {
  // m_menuButtons and m_commandButtons point at widgets owned through m_items, so all three lists
  // are emptied together. The input-panel button is not in m_items and survives.
  for (QWidget* item : m_items) delete item;
  m_items.clear();
  m_menuButtons.clear();
  m_commandButtons.clear();
  m_images.clear();
  m_menu.clear();
}

bool MenuBar::SetContents(const std::vector<MenuItem>& menu, const std::vector<ToolBarDescription>& toolBars) {
  std::vector<ImageList> images;
  for (const ToolBarDescription& bar : toolBars) {
    ImageList list;
    // Each tool bar's image list is built and checked before Clear, so a failure returns false
    // with the old contents still in place.
    if (!list.Create(bar.bitmap, bar.imageWidth, bar.transparent)) return false;
    for (const ToolBarButton& button : bar.buttons) {
      // Separators carry no image. With four images in a list, an image index of 4 or more fails
      // the whole call.
      if (!button.separator && button.image >= list.Count()) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
      }
    }
    images.push_back(std::move(list));
  }
  // Only reached once every tool bar has passed its checks.
  Clear();
  m_menu = menu;
  m_images = std::move(images);
  const QFont font = MakeSystemFont(u"Tahoma", 12, true);
  int position = 0;
  // position starts at 0 and rises with each widget, so items keep their order ahead of the
  // stretch and the panel button.
  auto place = [&](QWidget* widget) {
    m_layout->insertWidget(position++, widget);
    m_items.push_back(widget);
  };
  for (size_t i = 0; i < m_menu.size(); ++i) {
    const MenuItem& item = m_menu[i];
    if (item.kind == MenuItem::Kind::Separator) {
      auto* gap = new QWidget(this);
      gap->setFixedWidth(6);
      place(gap);
      continue;
    }
    auto* button = new QToolButton(this);
    // Mnemonic markers are dropped, so "&File" shows as "File".
    button->setText(QString::fromStdString(item.text).remove(QLatin1Char('&')));
    button->setFont(font);
    button->setAutoRaise(true);
    button->setFixedHeight(kMenuBarHeight - 2);
    // Pop-ups are named by their index among all text buttons, and commands by id. For entries
    // Popup, Command 100 and Popup, the names are "menu0", "c100" and "menu2".
    button->setObjectName(item.kind == MenuItem::Kind::Popup ? QStringLiteral("menu%1").arg(m_menuButtons.size())
                                                             : QStringLiteral("c%1").arg(item.id));
    // The index counts non-separator entries, the same count OpenPopup and MenuButton use.
    const int index = static_cast<int>(m_menuButtons.size());
    if (item.kind == MenuItem::Kind::Popup) {
      QObject::connect(button, &QToolButton::clicked, this, [this, index] { OpenPopup(index); });
    } else {
      const UINT id = item.id;
      QObject::connect(button, &QToolButton::clicked, this, [this, id] { postCommand(id); });
    }
    m_menuButtons.push_back(button);
    place(button);
  }
  for (size_t b = 0; b < toolBars.size(); ++b) {
    // A gap comes before each tool bar, except before the first one when there are no menu items
    // ahead of it.
    if (!m_items.empty() || b > 0) {
      auto* gap = new QWidget(this);
      gap->setFixedWidth(4);
      place(gap);
    }
    for (const ToolBarButton& entry : toolBars[b].buttons) {
      if (entry.separator) {
        auto* gap = new QWidget(this);
        gap->setFixedWidth(6);
        place(gap);
        continue;
      }
      auto* button = new QToolButton(this);
      button->setObjectName(QStringLiteral("c%1").arg(entry.id));
      button->setAutoRaise(true);
      // m_images[b] belongs to toolBars[b], since the lists were pushed in the same order. The
      // image index was already checked against it.
      button->setIcon(m_images[b].Icon(entry.image));
      button->setIconSize(m_images[b].ImageSize());
      button->setToolTip(QString::fromStdString(entry.tip));
      // Six pixels wider than the image; 16-pixel images give 22-pixel buttons.
      button->setFixedSize(m_images[b].ImageSize().width() + 6, kMenuBarHeight - 2);
      const UINT id = entry.id;
      QObject::connect(button, &QToolButton::clicked, this, [this, id] { postCommand(id); });
      m_commandButtons.emplace_back(id, button);
      place(button);
    }
  }
  // Gives the new widgets the current text colour and repaints the bar.
  SetColours(m_background, m_text);
  // Takes the first enabled and checked states from m_target.
  UpdateButtons();
  return true;
}

// A menuId of 0 means no menu. Any load that fails returns false before SetContents, so the bar is
// left unchanged.
bool MenuBar::LoadContents(UINT menuId, const std::vector<UINT>& toolBarIds) {
  std::vector<MenuItem> menu;
  if (menuId != 0) {
    auto items = LoadMenuDescription(menuId);
    if (!items) return false;
    menu = std::move(*items);
  }
  std::vector<ToolBarDescription> bars;
  for (UINT id : toolBarIds) {
    auto bar = LoadToolBarDescription(id);
    if (!bar) return false;
    bars.push_back(std::move(*bar));
  }
  return SetContents(menu, bars);
}

void MenuBar::UpdateButtons() {
  for (const auto& [id, button] : m_commandButtons) {
    CommandState state;
    // With no target, or a target that does not handle the id, the button is disabled.
    const bool handled = m_target && m_target->OnUpdateCommand(id, state);
    button->setEnabled(handled && state.enabled);
    // A button is only checkable while the target reports a checked state for it.
    button->setCheckable(state.checked.has_value());
    if (state.checked) button->setChecked(*state.checked);
  }
  // The n-th text button stands for the n-th entry that is not a separator.
  size_t button = 0;
  for (const MenuItem& entry : m_menu) {
    if (entry.kind == MenuItem::Kind::Separator) continue;
    // Guards against more entries than buttons.
    if (button >= m_menuButtons.size()) break;
    QToolButton* widget = m_menuButtons[button++];
    // Pop-up buttons are counted but never disabled here.
    if (entry.kind != MenuItem::Kind::Command) continue;
    CommandState state;
    const bool handled = m_target && m_target->OnUpdateCommand(entry.id, state);
    widget->setEnabled(handled && state.enabled);
  }
}

void MenuBar::UpdateMenu(QMenu* menu) const { UpdateMenuStates(menu, m_target); }

QToolButton* MenuBar::MenuButton(int index) const {
  if (index < 0 || index >= static_cast<int>(m_menuButtons.size())) return nullptr;
  return m_menuButtons[static_cast<size_t>(index)];
}

QToolButton* MenuBar::CommandButton(UINT id) const {
  for (const auto& [command, button] : m_commandButtons) {
    if (command == id) return button;
  }
  return nullptr;
}

// The index counts entries that are not separators. For Separator, Popup, Command, index 0 is the
// pop-up and index 1 gives null, because it is a command.
QMenu* MenuBar::OpenPopup(int index) {
  // The n-th button stands for the n-th entry that is not a separator.
  int seen = -1;
  const MenuItem* item = nullptr;
  for (const MenuItem& entry : m_menu) {
    if (entry.kind == MenuItem::Kind::Separator) continue;
    if (++seen == index) {
      item = &entry;
      break;
    }
  }
  if (!item || item->kind != MenuItem::Kind::Popup) return nullptr;
  QMenu* menu = CreateMenuFromDescription(item->items, this);
  // The menu deletes itself when closed, so the returned pointer is only good while it is open.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setFont(MakeSystemFont(u"Tahoma", 12));
  UpdateMenu(menu);
  QObject::connect(menu, &QMenu::triggered, this, [this](QAction* action) {
    bool ok = false;
    const UINT id = action->data().toUInt(&ok);
    // Action data holds the command id; an entry with no number, or with 0, gives nothing.
    if (ok && id != 0) postCommand(id);
  });
  // Upwards from the button, over the work area: the menu's foot on the
  // bar, once the screen has fitted it (a long menu scrolls).
  QToolButton* button = MenuButton(index);
  const QPoint corner = button ? button->mapToGlobal(QPoint(0, 0)) : mapToGlobal(QPoint(0, 0));
  // Fitted before popup, so sizeHint already includes any scroll strips and fits within
  // MaxMenuHeight.
  FitMenuHeight(menu, MaxMenuHeight());
  // At the button's left, raised by the menu's height, so its foot starts at the button's top.
  menu->popup(QPoint(corner.x(), corner.y() - menu->sizeHint().height()));
  QRect placed = menu->geometry();
  // The foot is then set one pixel above the bar's top edge; a bar top at y 300 puts the menu's
  // bottom at y 299.
  placed.moveBottom(mapToGlobal(QPoint(0, 0)).y() - 1);
  const QRect screen = HandheldScreenRect();
  // Pulled back inside the screen's right edge, and kept below its top.
  if (placed.right() > screen.right()) placed.moveRight(screen.right());
  if (placed.top() < screen.top()) placed.moveTop(screen.top());
  menu->setGeometry(placed);
  return menu;
}

// Returns false with no target, or when the target does not handle the command or has it disabled;
// otherwise it returns OnCommand's result. The buttons are refreshed afterwards, since a command
// may change states.
bool MenuBar::GiveCommand(UINT id) {
  if (!m_target) return false;
  CommandState state;
  if (!m_target->OnUpdateCommand(id, state) || !state.enabled) return false;
  const bool handled = m_target->OnCommand(id);
  UpdateButtons();
  return handled;
}

// The timer is bound to this bar, so a bar destroyed before it fires gives no command.
void MenuBar::postCommand(UINT id) {
  // After the pop-up has gone and the tap has ended, as a posted command.
  QTimer::singleShot(0, this, [this, id] { GiveCommand(id); });
}

}  // namespace platform
