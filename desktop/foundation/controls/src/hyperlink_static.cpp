/*
 * Implements a label that behaves as a link: its text is underlined, it shows a hand cursor and a
 * tooltip, and it is coloured by hover and visited state. Mouse events feed setOver for hover and
 * onClicked for a left click. onClicked either passes an allowed target to ShellOpen, or goes
 * through GotoURL, which checks the target, asks the shell to open it and, if that fails, starts
 * the program registered for .htm files. Failures beep and show a message built by GetErrorText.
 * PositionWindow shrinks the widget to its text, either through the layout holding it or by
 * changing its own geometry.
 */
#include "deskfoundation/hyperlink_static.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cctype>
#include <thread>

#include "deskfoundation/desktop_files.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/registry_helpers.h"
#include "deskfoundation/system_info.h"
#include "platform/dialog_item.h"
#include "platform/error.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

// Show commands for the two launch routes: kShowNormal goes to ShellOpen in launch mode 0, kShow
// to GotoURL.
constexpr int kShowNormal = 1;
constexpr int kShow = 5;
// The room the registry values and the command line have.
constexpr size_t kValueLimit = 260;
constexpr size_t kCommandLimit = 520;

// The layout (of the parent's, at any depth) that holds the widget.
QLayout* layoutHolding(QLayout* layout, QWidget* widget) {
  if (!layout) return nullptr;
  // The search is depth-first, so a nested layout holding the widget is still found; items that
  // are not layouts give null and are skipped.
  if (layout->indexOf(widget) >= 0) return layout;
  for (int i = 0; i < layout->count(); ++i) {
    if (QLayout* found = layoutHolding(layout->itemAt(i)->layout(), widget)) return found;
  }
  return nullptr;
}

// What the fallback's program start reports, as the codes of a program
// start: 0 out of resources, 2 not found, 3 no such path, 11 not a program.
platform::LRESULT startCode(platform::DWORD error) {
  // Every error outside the four mapped ones reports 0; all results are 32 or below, so callers
  // read them as failures.
  switch (error) {
    case platform::ERROR_FILE_NOT_FOUND: return 2;
    case platform::ERROR_PATH_NOT_FOUND: return 3;
    case platform::ERROR_BAD_EXE_FORMAT: return 11;
    case platform::ERROR_ACCESS_DENIED: return 5;
    default: return 0;
  }
}

}  // namespace

// Launch mode 0 sends allowed targets to ShellOpen on a click, and any other value uses GotoURL.
// Mouse tracking delivers move events without a pressed button, so hover can follow the pointer.
CHyperLinkStatic::CHyperLinkStatic(int launchMode, QWidget* parent) : QLabel(parent), m_nLaunchMode(launchMode) {
  setMouseTracking(true);
}

platform::BOOL CHyperLinkStatic::SubclassDlgItem(platform::UINT id, QWidget* dialog) {
  platform::DlgItemFace face;
  if (!platform::AdoptDlgItem(dialog, static_cast<int>(id), this, &face)) return platform::FALSE;
  // The dialog item's text and alignment replace the label's own before PreSubclassWindow derives
  // the URL from them.
  setText(face.text);
  if (face.alignment) setAlignment(face.alignment);
  PreSubclassWindow();
  return platform::TRUE;
}

void CHyperLinkStatic::PreSubclassWindow() {
  // URL and text fill each other: an empty URL takes the text, and an empty text then shows the
  // URL; if both are empty, both stay empty.
  if (m_strURL.empty()) m_strURL = text().toStdString();
  if (text().isEmpty()) setText(QString::fromStdString(m_strURL));
  QFont linkFont = font();
  linkFont.setUnderline(m_bUnderline != 0);
  setFont(linkFont);
  // Sizing runs after the font change, so the measured extent uses the link font.
  PositionWindow();
  // The system's hand cursor.
  setCursor(Qt::PointingHandCursor);
  setToolTip(QString::fromStdString(m_strURL));
}

void CHyperLinkStatic::PositionWindow() {
  if (!m_bAdjustToFit) return;
  const QSize extent = QFontMetrics(font()).size(Qt::TextSingleLine, text());
  const Qt::Alignment align = alignment();
  QWidget* parent = parentWidget();
  if (QLayout* layout = parent ? layoutHolding(parent->layout(), this) : nullptr) {
    // In a layout the size is fixed and the slot's alignment keeps the edge.
    setFixedSize(extent);
    // Horizontal centre wins over right, and anything else becomes left; vertically only centre is
    // kept, so bottom alignment becomes top.
    Qt::Alignment slot = align & Qt::AlignHCenter ? Qt::AlignHCenter : (align & Qt::AlignRight ? Qt::AlignRight : Qt::AlignLeft);
    slot |= align & Qt::AlignVCenter ? Qt::AlignVCenter : Qt::AlignTop;
    layout->setAlignment(this, slot);
    return;
  }
  // Without a layout, the current geometry shrinks to the text extent while keeping the edge the
  // alignment names: a 100-wide right-aligned area at x=0 with 60-pixel text becomes x=40..99.
  QRect area = geometry();
  if (align & Qt::AlignVCenter) {
    // Vertical centring keeps the middle: an area 30 high with 16-pixel text moves its top down by
    // 7.
    area = QRect(area.left(), area.top() + (area.height() - extent.height()) / 2, area.width(), extent.height());
  } else {
    area.setHeight(extent.height());
  }
  if (align & Qt::AlignHCenter) {
    area = QRect(area.left() + (area.width() - extent.width()) / 2, area.top(), extent.width(), area.height());
  } else if (align & Qt::AlignRight) {
    area.setLeft(area.right() + 1 - extent.width());
  } else {
    area.setWidth(extent.width());
  }
  setGeometry(area);
}

void CHyperLinkStatic::SetVisited(platform::BOOL visited) {
  m_bVisited = visited;
  update();
}

void CHyperLinkStatic::paintEvent(QPaintEvent*) {
  // Transparent: the parent's background shows through.
  QPainter dc(this);
  dc.setFont(font());
  // Hover colour wins over visited, and visited wins over the plain link colour.
  dc.setPen(ColorFromRef(m_bOverControl ? m_crHoverColour : (m_bVisited ? m_crVisitedColour : m_crLinkColour)));
  dc.drawText(contentsRect(), static_cast<int>(alignment()) | (wordWrap() ? Qt::TextWordWrap : Qt::TextSingleLine),
              text());
}

void CHyperLinkStatic::setOver(bool over) {
  // Only a real change of state redraws, so repeated moves inside the label cost nothing.
  if (over == (m_bOverControl != 0)) return;
  m_bOverControl = over ? platform::TRUE : platform::FALSE;
  RedrawNow(this);
}

void CHyperLinkStatic::enterEvent(QEnterEvent* event) {
  QLabel::enterEvent(event);
  setOver(true);
}

void CHyperLinkStatic::leaveEvent(QEvent* event) {
  QLabel::leaveEvent(event);
  setOver(false);
}

void CHyperLinkStatic::mouseMoveEvent(QMouseEvent* event) {
  QLabel::mouseMoveEvent(event);
  // While a button is held, move events keep arriving outside the label, so the point is tested
  // against the rect and leaving clears hover.
  setOver(rect().contains(event->position().toPoint()));
}

void CHyperLinkStatic::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // A click counts only when the left button is released inside the label, so dragging off before
  // release cancels it.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onClicked();
}

void CHyperLinkStatic::onClicked() {
  if (m_strURL.empty()) return;
  // In mode 0 an allowed target goes to ShellOpen together with GetModuleFolder(TRUE), and its
  // result is not checked; a target that is not allowed falls through as access denied.
  if (m_nLaunchMode == 0 && IsAllowedTarget(m_strURL)) {
    ShellOpen(m_strURL, GetModuleFolder(platform::TRUE), std::string(), 0, kShowNormal, platform::TRUE,
              platform::FALSE);
    return;
  }
  const platform::LRESULT result = m_nLaunchMode == 0 ? platform::SE_ERR_ACCESSDENIED : GotoURL(m_strURL, kShow);
  // Results above 32 mean success; 32 and below are the codes GetErrorText turns into text.
  if (result > 32) {
    SetVisited(platform::TRUE);
    return;
  }
  // The colour stays until the next paint.
  m_bVisited = platform::FALSE;
  // A failure beeps and then shows a modal message with the error text.
  QApplication::beep();
  ShowMessageBox("Unable to open ZVHyperLink:\n\n" + GetErrorText(result), MB_ICONEXCLAMATION_STYLE);
}

bool CHyperLinkStatic::IsAllowedTarget(const std::string& target) {
  if (target.empty()) return false;
  for (const unsigned char c : target) {
    // Control characters, tab and newline included, and DEL reject the target outright.
    if (c < 0x20 || c == 0x7F) return false;
  }
  // A drive path of the desktop machine.
  if (target.size() >= 3 && std::isalpha(static_cast<unsigned char>(target[0])) && target[1] == ':' &&
      (target[2] == '\\' || target[2] == '/')) {
    return true;
  }
  // Otherwise the text before the first colon is the scheme; it must be http, https or mailto in
  // any letter case and have something after the colon, so "mailto:" alone is refused.
  const size_t colon = target.find(':');
  if (colon == std::string::npos) return false;
  const std::string scheme = target.substr(0, colon);
  for (const char* allowed : {"http", "https", "mailto"}) {
    if (platform::EqualsNoCase(scheme, allowed)) return colon + 1 < target.size();
  }
  return false;
}

platform::LRESULT CHyperLinkStatic::GotoURL(const std::string& target, int showCommand) {
  // An allowed target is required on this route too, whatever the launch mode.
  if (!IsAllowedTarget(target)) return platform::SE_ERR_ACCESSDENIED;
  const platform::LRESULT shell = platform::ShellOpen(target, std::string(), std::string(), showCommand);
  // The registry route runs only when the shell cannot open the target, and every failure on it
  // returns the shell's own code.
  if (shell > 32) return shell;

  // The program registered for ".htm" files.
  const std::string fileClass = RegReadString(".htm", "", platform::FALSE, platform::HKEY_CLASSES_ROOT);
  // Values at or above the limit count as failures; they are not truncated.
  if (fileClass.empty() || fileClass.size() >= kValueLimit) return shell;
  std::string command =
      RegReadString(fileClass + "\\shell\\open\\command", "", platform::FALSE, platform::HKEY_CLASSES_ROOT);
  if (command.empty() || command.size() >= kValueLimit) return shell;
  // Cut the line where its "%1" (quoted or not) begins; the target goes
  // after it as one argument of its own.
  size_t cut = command.find("\"%1\"");
  // The quoted form is searched first so its opening quote is cut as well: 'prog -x "%1"' becomes
  // 'prog -x '. A command with no %1 is kept whole.
  if (cut == std::string::npos) cut = command.find("%1");
  if (cut != std::string::npos) command.erase(cut);
  // The line and the target must fit the room the line has.
  if (command.size() + 1 + target.size() >= kCommandLimit) return shell;
  std::vector<std::string> arguments = platform::SplitCommandLine(command);
  if (arguments.empty() || arguments[0].empty()) return shell;
  // The first word is the program; the remaining words stay as arguments, with the target added
  // last.
  const std::string program = arguments[0];
  arguments.erase(arguments.begin());
  arguments.push_back(target);
  platform::ProcessId pid = 0;
  // A failed start maps the system error through startCode, so the caller sees a failure code.
  if (!platform::StartProcess(program, arguments, {}, pid)) return startCode(platform::GetLastError());
  // Nobody waits for the browser; it is reaped whenever it ends.
  std::thread([pid] { platform::WaitForProcess(pid, platform::INFINITE, nullptr); }).detach();
  // onClicked marks the link visited only when this value is above 32.
  return platform::SHELL_OPEN_STARTED;
}

std::string CHyperLinkStatic::GetErrorText(platform::LRESULT code) {
  // Any code not listed, a success value included, gives the unknown-error text with the number.
  switch (code) {
    case 0: return "The operating system is out\nof memory or resources.";
    case 2: return "The specified file was not found.";
    case 3: return "The specified path was not found.";
    case 5: return "The operating system denied\naccess to the specified file.";
    case 8: return "There was not enough memory to complete the operation.";
    case 11: return "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).";
    case 26: return "A sharing violation occurred. ";
    case 27: return "The filename association is\nincomplete or invalid.";
    case 28: return "The DDE transaction could not\nbe completed because the request timed out.";
    case 29: return "The DDE transaction failed.";
    case 30: return "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed.";
    case 31: return "There is no application associated\nwith the given filename extension.";
    case 32: return "The specified dynamic-link library was not found.";
    default: return "Unknown Error (" + std::to_string(code) + ") occurred.";
  }
}
