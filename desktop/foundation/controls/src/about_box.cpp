/*
 * Builds the about dialog from a layout of control and bitmap ids: the constructor keeps the
 * release date, version and language texts and loads two bitmaps, and OnInitDialog writes the
 * texts into their labels after the base dialog has set up its controls. The paint handler draws
 * both bitmaps over the dialog with green as the transparent colour. The memory total and load are
 * read again each time the dialog is shown, so a dialog opened twice shows current figures.
 */
#include "deskfoundation/about_box.h"

#include <QLabel>
#include <QPainter>

#include "deskfoundation/desktop_files.h"
#include "deskfoundation/language.h"
#include "deskfoundation/masked_bitmap.h"
#include "deskfoundation/system_info.h"
#include "deskfoundation/text_utils.h"
#include "platform/resources.h"
#include "platform/text.h"

namespace {

constexpr COLORREF kGreen = RGB(0, 255, 0);

// Only a control that is a QLabel gets the text; an id with no control, or one of another kind, is
// passed over.
void setText(platform::ResourceDialog& dialog, int id, const std::string& text) {
  if (auto* label = dialog.GetDlgItemAs<QLabel>(id)) label->setText(QString::fromStdString(text));
}

}  // namespace

CAboutBox::CAboutBox(const AboutBoxLayout& layout, std::string releaseDate, std::string version, std::string language,
                     QWidget* parent)
    : platform::ResourceDialog(layout.templateId, parent),
      m_layout(layout),
      m_strReleaseDate(std::move(releaseDate)),
      m_strVersion(std::move(version)),
      m_strLanguage(std::move(language)) {
  m_corner = platform::LoadBitmap(layout.cornerBitmap);
  m_header = platform::LoadBitmap(layout.headerBitmap);
}

bool CAboutBox::OnInitDialog() {
  platform::ResourceDialog::OnInitDialog();
  // The release line is the date followed, in parentheses, by the program's module path in lower
  // case, shortened for display to about 40 characters.
  m_strRelease = m_strReleaseDate + " (" + ShortenPathForDisplay(platform::ToLowerText(GetModulePath()), 40) + ")";
  setText(*this, m_layout.releaseControl, m_strRelease);
  setText(*this, m_layout.versionControl, m_strVersion);
  setText(*this, m_layout.languageControl, m_strLanguage);
  // The command is handled and does nothing.
  if (QWidget* nothing = GetDlgItem(m_layout.nothingCommand)) nothing->setEnabled(true);
  showMemory();
  return true;
}

void CAboutBox::showMemory() {
  MemoryFigures figures;
  // When the figures cannot be read, both labels keep whatever text they had.
  if (!ReadMemoryFigures(LoadAppString(m_layout.memoryText), figures)) return;
  setText(*this, m_layout.memoryControl, figures.total);
  setText(*this, m_layout.loadControl, figures.load);
}

void CAboutBox::paintEvent(QPaintEvent* event) {
  platform::ResourceDialog::paintEvent(event);
  QPainter dc(this);
  // The corner bitmap sits 15 pixels in from the left and its bottom 15 pixels above the dialog's
  // bottom edge; the header sits at (16, 5). Green pixels are left undrawn.
  if (!m_corner.isNull()) DrawMaskedBitmap(&dc, m_corner, 15, height() - 15 - m_corner.height(), kGreen, 1);
  if (!m_header.isNull()) DrawMaskedBitmap(&dc, m_header, 16, 5, kGreen, 1);
}

void CAboutBox::showEvent(QShowEvent* event) {
  platform::ResourceDialog::showEvent(event);
  // Read here as well as in OnInitDialog, so every later showing refreshes the figures.
  showMemory();
}
