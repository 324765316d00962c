/*
 * A modal message box sized for the handheld screen, which PresentBoxesOnScreen sets as the
 * message-box presenter on handheld machines. The constructor stacks a caption in strip colours
 * above a grid holding an optional icon, the wrapped plain text, and a row of buttons from
 * MessageBoxButtonResults. Each button stores its result and ends the dialog. Run turns a loop
 * that ended with no button into QuitBoxResult, and Escape clicks Cancel or a lone button.
 */
#include "pdashell/screen_box.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "pdashell/screen.h"
#include "platform/machine.h"
#include "platform/syscolors.h"
#include "platform/system_fonts.h"
#include "platform/text.h"

namespace platform {

namespace {

constexpr int kMargin = 8;
constexpr int kIconSize = 24;

// A result with no label here gets a button with empty text.
QString buttonText(int result) {
  switch (result) {
    case IDOK: return QStringLiteral("OK");
    case IDCANCEL: return QStringLiteral("Cancel");
    case IDABORT: return QStringLiteral("Abort");
    case IDRETRY: return QStringLiteral("Retry");
    case IDIGNORE: return QStringLiteral("Ignore");
    case IDYES: return QStringLiteral("Yes");
    case IDNO: return QStringLiteral("No");
    default: return QString();
  }
}

// SP_CustomBase stands for no icon, so flags without a known icon bit leave the picture column
// out.
QStyle::StandardPixmap iconOf(UINT flags) {
  switch (flags & MB_ICONMASK) {
    case MB_ICONHAND: return QStyle::SP_MessageBoxCritical;
    case MB_ICONQUESTION: return QStyle::SP_MessageBoxQuestion;
    case MB_ICONEXCLAMATION: return QStyle::SP_MessageBoxWarning;
    case MB_ICONINFORMATION: return QStyle::SP_MessageBoxInformation;
    default: return QStyle::SP_CustomBase;
  }
}

}  // namespace

ScreenBox::ScreenBox(QWidget* owner, const MessageBoxRequest& request)
    : QDialog(owner), m_flags(request.flags), m_results(MessageBoxButtonResults(request.flags)) {
  setWindowTitle(QString::fromStdString(request.caption));
  setModal(true);
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, ColorFromColorRef(GetSysColor(COLOR_WINDOW)));
  colours.setColor(QPalette::WindowText, ColorFromColorRef(GetSysColor(COLOR_WINDOWTEXT)));
  setPalette(colours);
  // The caption in the shell's strip colours, across the box.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);
  auto* caption = new QLabel(QString::fromStdString(request.caption), this);
  caption->setObjectName(QStringLiteral("caption"));
  caption->setFont(MakeSystemFont(u"Tahoma", 12, true));
  caption->setWordWrap(true);
  caption->setContentsMargins(kMargin - 2, 3, kMargin - 2, 3);
  caption->setAutoFillBackground(true);
  QPalette strip = caption->palette();
  strip.setColor(QPalette::Window, QColor::fromRgb(kStripBackground));
  strip.setColor(QPalette::WindowText, Qt::white);
  caption->setPalette(strip);
  column->addWidget(caption);
  auto* grid = new QGridLayout;
  grid->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  grid->setHorizontalSpacing(kMargin);
  grid->setVerticalSpacing(kMargin);
  column->addLayout(grid);
  int textColumn = 0;
  // With an icon the text takes column 1; without one it spans both columns from column 0.
  if (const QStyle::StandardPixmap icon = iconOf(m_flags); icon != QStyle::SP_CustomBase) {
    auto* picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(kIconSize, kIconSize));
    picture->setAlignment(Qt::AlignTop);
    grid->addWidget(picture, 1, 0);
    textColumn = 1;
  }
  auto* text = new QLabel(QString::fromStdString(request.text), this);
  text->setObjectName(QStringLiteral("text"));
  text->setFont(MakeSystemFont(u"Tahoma", 12));
  text->setWordWrap(true);
  text->setTextFormat(Qt::PlainText);
  grid->addWidget(text, 1, textColumn, 1, 2 - textColumn);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  const int wanted = DefaultMessageBoxResult(m_flags);
  for (size_t i = 0; i < m_results.size(); ++i) {
    auto* button = new QPushButton(buttonText(m_results[i]), this);
    // Only the button for DefaultMessageBoxResult is default; auto-default is off, so focus moving
    // to another button does not make it the default.
    button->setAutoDefault(false);
    button->setDefault(m_results[i] == wanted);
    const int result = m_results[i];
    connect(button, &QPushButton::clicked, this, [this, result] {
      m_answer = result;
      // The result is also kept in m_answer, because Run goes by that and not by exec's return
      // value.
      done(result);
    });
    row->addWidget(button);
    m_buttons.push_back(button);
  }
  grid->addLayout(row, 2, 0, 1, 2);
  grid->setColumnStretch(textColumn, 1);
  // As wide as the screen allows, as high as the wrapped text needs.
  const int width = kScreenWidth - 2 * kMargin;
  setFixedWidth(width);
  // Activated now so that the height for this width can be measured before the box is shown.
  column->activate();
  setFixedHeight(std::min(column->hasHeightForWidth() ? column->totalHeightForWidth(width) : sizeHint().height(),
                          kScreenHeight - 2 * kMargin));
}

void ScreenBox::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // A box has a frame of its own on the screen.
  QPainter painter(this);
  painter.setPen(ColorFromColorRef(GetSysColor(COLOR_WINDOWFRAME)));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

int ScreenBox::Run() {
  exec();
  // No button was pressed: a quit ended the loop.
  return m_answer != 0 ? m_answer : QuitBoxResult(m_flags);
}

// If there is no Cancel and more than one button, as in a Yes/No box, Escape does nothing and the
// box stays open. A box with a single OK clicks OK.
void ScreenBox::reject() {
  // Escape answers Cancel where there is one, OK on a lone OK button.
  for (size_t i = 0; i < m_results.size(); ++i) {
    if (m_results[i] == IDCANCEL || m_results.size() == 1) {
      m_buttons[i]->click();
      return;
    }
  }
}

void PresentBoxesOnScreen() {
  SetMessageBoxPresenter([](QWidget* owner, const MessageBoxRequest& request) {
    // A test that is the desktop too keeps the desktop's boxes.
    if (ProcessMachine() != Machine::Handheld) return 0;
    ScreenBox box(owner, request);
    return box.Run();
  });
}

}  // namespace platform
