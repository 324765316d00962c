#include "about_dlg.h"

#include <QLabel>
#include <QPainter>

#include "agent_app.h"
#include "deskfoundation/desktop_files.h"
#include "deskfoundation/language.h"
#include "deskfoundation/masked_bitmap.h"
#include "deskfoundation/text_utils.h"
#include "platform/resources.h"
#include "platform/sysinfo.h"
#include "platform/text.h"

namespace {

constexpr platform::UINT kRelease = 3021;
constexpr platform::UINT kVersion = 3022;
constexpr platform::UINT kLanguage = 3023;
constexpr platform::UINT kMemory = 700;
constexpr platform::UINT kLoad = 701;
constexpr platform::UINT kTextMemoryUnit = 700;
constexpr platform::UINT kCornerBitmap = 150;
constexpr platform::UINT kHeaderBitmap = 12010;
constexpr platform::UINT kNothingCommand = 3004;
constexpr COLORREF kGreen = RGB(0, 255, 0);

void setText(platform::ResourceDialog& dialog, platform::UINT id, const std::string& text) {
  if (auto* label = dialog.GetDlgItemAs<QLabel>(static_cast<int>(id))) label->setText(QString::fromStdString(text));
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : platform::ResourceDialog(kTemplateId, parent) {
  m_corner = platform::LoadBitmap(kCornerBitmap);
  m_header = platform::LoadBitmap(kHeaderBitmap);
}

std::string CAboutDlg::MemoryText(uint64_t totalBytes) {
  const uint64_t kilobytes = totalBytes / 1024;
  const auto shown = static_cast<platform::DWORD>(kilobytes > 0xFFFFFFFFull ? 0xFFFFFFFFull : kilobytes);
  return FormatThousands(shown) + " " + LoadAppString(kTextMemoryUnit);
}

std::string CAboutDlg::LoadText(unsigned percent) { return std::to_string(percent) + "% "; }

bool CAboutDlg::OnInitDialog() {
  platform::ResourceDialog::OnInitDialog();
  m_strRelease = std::string(kAgentReleaseDate) + " (" + ShortenPathForDisplay(platform::ToLowerText(GetModulePath()), 40) + ")";
  m_strVersion = kAgentVersion;
  m_strLanguage = AgentLanguage();
  setText(*this, kRelease, m_strRelease);
  setText(*this, kVersion, m_strVersion);
  setText(*this, kLanguage, m_strLanguage);
  // Command 3004 is handled and does nothing.
  if (QWidget* nothing = GetDlgItem(kNothingCommand)) nothing->setEnabled(true);
  showMemory();
  return true;
}

void CAboutDlg::showMemory() {
  platform::MemoryStatus status;
  if (!platform::GetMemoryStatus(status)) return;
  setText(*this, kMemory, MemoryText(status.totalPhys));
  setText(*this, kLoad, LoadText(status.memoryLoad));
}

void CAboutDlg::paintEvent(QPaintEvent* event) {
  platform::ResourceDialog::paintEvent(event);
  QPainter dc(this);
  if (!m_corner.isNull()) DrawMaskedBitmap(&dc, m_corner, 15, height() - 15 - m_corner.height(), kGreen, 1);
  if (!m_header.isNull()) DrawMaskedBitmap(&dc, m_header, 16, 5, kGreen, 1);
}

void CAboutDlg::showEvent(QShowEvent* event) {
  platform::ResourceDialog::showEvent(event);
  showMemory();
}
