/*
 * Builds the startup progress window and the message icon dialog from their templates. The
 * progress window keeps its template title aside and shows it only while the window is visible. It
 * processes pending events after showing and after each line change, so the text appears even
 * during work that holds the event loop. It draws its picture near the right edge and, on cancel,
 * hides itself before calling the owner's closed callback.
 */
#include "startup_window.h"

#include <QApplication>
#include <QBitmap>
#include <QLabel>
#include <QPainter>

#include "deskfoundation/masked_bitmap.h"
#include "platform/messagebox.h"
#include "platform/resources.h"
#include "platform/widget_window.h"

CStartupProgressDlg::CStartupProgressDlg(QWidget* owner) : platform::ResourceDialog(kTemplateId, owner) {
  setWindowFlag(Qt::Dialog);
  setModal(false);
  m_picture = platform::LoadBitmap(14111);
  // Entered in the window directory under its title only while it shows: the
  // console's main window has the same title.
  m_strTitle = windowTitle().toStdString();
  setWindowTitle(QString());
  new platform::WidgetWindow(this, "ConsoleStartup");
}

void CStartupProgressDlg::SetLine(platform::UINT id, const std::string& text) {
  if (auto* label = GetDlgItemAs<QLabel>(static_cast<int>(id))) label->setText(QString::fromStdString(text));
  // Events are processed only while the window is visible, so the label repaints at once even when
  // the caller is busy on the GUI thread; a hidden window skips this.
  if (isVisible()) QApplication::processEvents();
}

void CStartupProgressDlg::ShowWindow(bool show) {
  if (show) {
    // Centred over the owner.
    if (QWidget* owner = parentWidget(); owner != nullptr && owner->isVisible()) {
      // Moving by the difference of the two centres puts the dialog's centre on the owner's; when
      // the owner is hidden or missing, the position stays as it is.
      move(owner->geometry().center() - rect().center());
    }
    setWindowTitle(QString::fromStdString(m_strTitle));
    this->show();
    QApplication::processEvents();
  } else {
    hide();
    setWindowTitle(QString());
  }
}

void CStartupProgressDlg::paintEvent(QPaintEvent* event) {
  platform::ResourceDialog::paintEvent(event);
  if (m_picture.isNull()) return;
  QPainter painter(this);
  const QRect client = rect();
  // The picture sits 20 pixels in from the right edge and is centred vertically, with pure green
  // passed as the mask colour.
  DrawMaskedBitmap(&painter, m_picture, client.right() - 20 - m_picture.width(),
                   client.height() / 2 - m_picture.height() / 2, RGB(0, 255, 0), platform::TRUE);
}

void CStartupProgressDlg::OnCancel() {
  // The window is hidden first, which clears its title before the owner reacts; without a
  // callback, cancelling only hides the window.
  ShowWindow(false);
  if (m_closed) m_closed();
}

CMessageIconDlg::CMessageIconDlg(QWidget* owner) : platform::ResourceDialog(kTemplateId, owner) {
  setWindowFlag(Qt::Dialog);
  setModal(false);
  if (auto* icon = GetDlgItemAs<QLabel>(1000)) {
    // Pure green is the picture's transparent colour.
    QPixmap picture = platform::LoadIcon(128).pixmap(32, 32);
    picture.setMask(picture.createMaskFromColor(QColor(0, 255, 0), Qt::MaskInColor));
    icon->setPixmap(picture);
  }
}
