#include "about_dlg.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "deskfoundation/desktop_files.h"
#include "deskfoundation/masked_bitmap.h"
#include "deskfoundation/text_utils.h"
#include "main_frame.h"
#include "platform/resources.h"
#include "platform/sysinfo.h"
#include "platform/text.h"

namespace {

constexpr int IDC_RELEASE = 3001;
constexpr int IDC_VERSION = 3002;
constexpr int IDC_LANGUAGE = 3003;
constexpr int IDC_MEMORY = 4000;
constexpr int IDC_MEMORY_LOAD = 4001;
constexpr int IDC_NOTHING = 3004;
constexpr platform::UINT IDB_CORNER = 400;
constexpr platform::UINT IDB_HEADER = 401;
constexpr platform::UINT IDS_MEMORY_UNIT = 4000;
constexpr COLORREF kGreen = 0x0000FF00;

void SetText(platform::ResourceDialog* dialog, int id, const std::string& text) {
  if (auto* label = dialog->GetDlgItemAs<QLabel>(id)) label->setText(QString::fromStdString(text));
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent)
    : platform::ResourceDialog(IDD, parent),
      m_corner(platform::LoadBitmap(IDB_CORNER)),
      m_header(platform::LoadBitmap(IDB_HEADER)) {}

bool CAboutDlg::OnInitDialog() {
  platform::ResourceDialog::OnInitDialog();
  const std::string path = platform::ToLowerText(GetModulePath());
  SetText(this, IDC_RELEASE, GetReleaseDate() + " (" + ShortenPathForDisplay(path, 40) + ")");
  SetText(this, IDC_VERSION, "6.1");
  SetText(this, IDC_LANGUAGE, GetInterfaceLanguage());
  if (auto* nothing = GetDlgItemAs<QPushButton>(IDC_NOTHING)) nothing->setEnabled(true);
  ShowMemory();
  return true;
}

void CAboutDlg::ShowMemory() {
  platform::MemoryStatus status;
  if (!platform::GetMemoryStatus(status)) return;
  SetText(this, IDC_MEMORY,
          FormatThousands(static_cast<platform::DWORD>(status.totalPhys / 1024)) + " " +
              platform::LoadString(IDS_MEMORY_UNIT));
  SetText(this, IDC_MEMORY_LOAD, std::to_string(status.memoryLoad) + "% ");
}

void CAboutDlg::paintEvent(QPaintEvent* event) {
  platform::ResourceDialog::paintEvent(event);
  QPainter painter(this);
  if (!m_corner.isNull()) DrawMaskedBitmap(&painter, m_corner, 15, height() - 15 - m_corner.height(), kGreen, 1);
  if (!m_header.isNull()) DrawMaskedBitmap(&painter, m_header, 16, 5, kGreen, 1);
}
