// The Login, Connection, Environment, Information and Start panels, and the
// two panels without a task-panel entry (multi-user, address-book multi-select).

#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QPainter>

#include "console_dlg.h"
#include "platform/system_fonts.h"
#include "deskfoundation/desktop_files.h"
#include "deskfoundation/language.h"
#include "deskfoundation/masked_bitmap.h"
#include "deskfoundation/select_folder_dlg.h"
#include "deskfoundation/system_info.h"
#include "deskfoundation/text_utils.h"
#include "options_panels.h"
#include "platform/messagebox.h"
#include "platform/resources.h"

using platform::BOOL;
using platform::UINT;

namespace {

// Key colour passed to DrawMaskedBitmap for every bitmap drawn on these panels.
constexpr COLORREF kGreen = RGB(0, 255, 0);

// Draws the bitmap at the top-left corner of the control's rectangle.
void drawAt(QWidget& panel, UINT controlId, const QPixmap& bitmap, QPainter& painter, QPoint offset = {}) {
  // A missing control or an empty bitmap draws nothing. Otherwise the control's origin is mapped
  // into panel coordinates and shifted by offset.
  const QWidget* control = static_cast<platform::ResourceDialog&>(panel).GetDlgItem(static_cast<int>(controlId));
  if (control == nullptr || bitmap.isNull()) return;
  const QPoint at = control->mapTo(&panel, QPoint(0, 0)) + offset;
  DrawMaskedBitmap(&painter, bitmap, at.x(), at.y(), kGreen, platform::TRUE);
}

}  // namespace

// ---- Login

COptionsLoginPage::COptionsLoginPage(CConsoleDlg& owner) : COptionsPanel(7041, owner) { LoadSettings(); }

void COptionsLoginPage::LoadSettings() {
  const SyncSession& s = m_owner.Session();
  m_strUserId = s.m_strLoginUserId;
  m_strAddress = s.m_strLoginIPAddress;
  m_strCachingPath = s.m_strLoginCachingPath;
  m_strOther = s.m_strLoginOther;
  m_nPort = s.m_nLoginIPPort;
  // A stored password is shown only as the mask. Apply keeps the stored value while the field
  // still holds exactly the mask.
  m_strPassword = s.m_strLoginPassword.empty() ? std::string() : std::string(kPasswordMask);
}

bool COptionsLoginPage::OnInitDialog() {
  COptionsPanel::OnInitDialog();
  m_browse.Setup(1004, this, 10005, 5, 1);
  QObject::connect(&m_browse, &QAbstractButton::clicked, this, [this] { OnBrowse(); });
  return true;
}

// With save set, control values move into the members; otherwise the members fill the controls. A
// port field that cannot be read ends the exchange with FALSE.
BOOL COptionsLoginPage::DoDataExchange(BOOL save) {
  panel::Text(*this, 204, m_strUserId, save != 0);
  panel::Text(*this, 205, m_strAddress, save != 0);
  panel::Text(*this, 206, m_strCachingPath, save != 0);
  panel::Text(*this, 207, m_strOther, save != 0);
  // No port set (0): the client's own; the field stays empty.
  if (!panel::OptionalNumber(*this, 208, m_nPort, save != 0)) return platform::FALSE;
  panel::Text(*this, 209, m_strPassword, save != 0);
  return platform::TRUE;
}

void COptionsLoginPage::OnBrowse() {
  // The fields are read first so the chooser starts at the typed path, and the FALSE refresh
  // afterwards keeps the other edits.
  UpdateData(platform::TRUE);
  CZVSelectFolderDlg chooser("Select the folder", m_strCachingPath.c_str(), this, 0x51);
  if (chooser.DoModal() == platform::IDOK) {
    m_strCachingPath = chooser.GetFolderPath();
    UpdateData(platform::FALSE);
  }
}

void COptionsLoginPage::Apply() {
  SyncSession& s = m_owner.Session();
  s.m_strLoginUserId = m_strUserId;
  s.m_strLoginIPAddress = m_strAddress;
  s.m_nLoginIPPort = static_cast<uint16_t>(m_nPort);
  s.m_strLoginCachingPath = m_strCachingPath;
  s.m_strLoginOther = m_strOther;
  // An untouched mask keeps the stored password; anything else replaces it.
  if (m_strPassword != kPasswordMask) s.m_strLoginPassword = m_strPassword;
}

// ---- Connection

COptionsConnectionPage::COptionsConnectionPage(CConsoleDlg& owner) : COptionsPanel(12051, owner) { LoadSettings(); }

void COptionsConnectionPage::LoadSettings() {
  const SyncSession& s = m_owner.Session();
  m_bClientIntegration = s.m_bClientIntegration;
  m_nScheduleMinutes = s.m_nScheduleMinutes;
  m_nScheduleType = s.m_nScheduleType;
  m_strMailboxDirectory = s.m_strMailboxDirectory;
  m_strDeviceId = s.m_strLastDeviceId;
}

bool COptionsConnectionPage::OnInitDialog() {
  COptionsPanel::OnInitDialog();
  m_spin.SubclassDlgItem(1045, this, 1044);
  // The spin range matches the bounds that clampMinutes and Apply enforce.
  m_spin.SetRange32(kMinScheduleMinutes, kMaxScheduleMinutes);
  m_spin.SetPos(m_nScheduleMinutes);
  panel::OnKillFocus(*this, 1044, [this] { clampMinutes(); });
  panel::OnClicked(*this, 1033, [this] { m_owner.ShowConnectionSettings(); });
  return true;
}

void COptionsConnectionPage::clampMinutes() {
  // If the field does not read as a number, the exchange fails and the value is left as typed.
  if (!UpdateData(platform::TRUE)) return;
  panel::Clamp<uint32_t>(m_nScheduleMinutes, kMinScheduleMinutes, kMaxScheduleMinutes);
  UpdateData(platform::FALSE);
}

BOOL COptionsConnectionPage::DoDataExchange(BOOL save) {
  panel::Check(*this, 1032, m_bClientIntegration, save != 0);
  if (!panel::Number(*this, 1044, m_nScheduleMinutes, save != 0)) return platform::FALSE;
  // m_nScheduleType is the position of the checked button in this list of three.
  panel::Radio(*this, {1055, 1059, 1060}, m_nScheduleType, save != 0);
  panel::Text(*this, 1056, m_strMailboxDirectory, save != 0);
  panel::Text(*this, 1058, m_strDeviceId, save != 0);
  return platform::TRUE;
}

void COptionsConnectionPage::Apply() {
  SyncSession& s = m_owner.Session();
  s.m_bClientIntegration = m_bClientIntegration;
  s.m_nScheduleType = static_cast<uint8_t>(m_nScheduleType);
  // A minute count out of the timer's range would make the tray monitor
  // fire without pause (0) or never; it is kept inside it.
  uint32_t minutes = m_nScheduleMinutes;
  panel::Clamp<uint32_t>(minutes, kMinScheduleMinutes, kMaxScheduleMinutes);
  s.m_nScheduleMinutes = static_cast<uint16_t>(minutes);
  s.m_strMailboxDirectory = m_strMailboxDirectory;
}

// ---- Environment

COptionsEnvironmentPage::COptionsEnvironmentPage(CConsoleDlg& owner, int side)
    : COptionsPanel(10022, owner), m_nSide(side) {
  LoadSettings();
  const UINT ids[4] = {135, 14096, 14097, 132};
  // The four bitmaps are drawn in paintEvent at the four anchor controls, in the same order.
  for (int i = 0; i < 4; ++i) m_bitmaps[i] = platform::LoadBitmap(ids[i]);
}

void COptionsEnvironmentPage::LoadSettings() {
  const SyncSession& s = m_owner.Session();
  // Side 0 uses the GW settings and any other side the AB settings; Apply writes back to the same
  // side.
  m_nSyncType = m_nSide == 0 ? s.m_nSyncTypeGW : s.m_nSyncTypeAB;
  const int32_t memory = m_nSide == 0 ? s.m_nMinimumMemoryGW : s.m_nMinimumMemoryAB;
  // A negative stored amount reads as 0, and clamp then lifts it. For example, -5 becomes 1000 and
  // 600000 becomes 512000.
  m_nMinimumMemory = memory < 0 ? 0u : static_cast<uint32_t>(memory);
  m_bLogEnabled = m_nSide == 0 ? s.m_bLogEnabledGW : s.m_bLogEnabledAB;
  clamp();
}

void COptionsEnvironmentPage::clamp() { panel::Clamp<uint32_t>(m_nMinimumMemory, 1000, 512000); }

bool COptionsEnvironmentPage::OnInitDialog() {
  COptionsPanel::OnInitDialog();
  m_spin.SubclassDlgItem(1170, this, 1169);
  m_spin.SetRange32(1000, 512000);
  m_spin.SetPos(m_nMinimumMemory);
  // On side 1 three buttons get different texts.
  if (m_nSide == 1) {
    const std::pair<UINT, unsigned> texts[] = {{1012, 3126}, {3014, 3095}, {35, 3094}};
    for (const auto& [id, text] : texts) {
      if (auto* button = GetDlgItemAs<QAbstractButton>(static_cast<int>(id))) {
        button->setText(QString::fromStdString(LoadAppString(text)));
      }
    }
  }
  // Each sync-type click reads the controls at once, so m_nSyncType follows the checked button.
  for (const UINT id : {1012u, 35u, 1025u, 3014u}) panel::OnClicked(*this, id, [this] { UpdateData(platform::TRUE); });
  panel::OnKillFocus(*this, 1169, [this] {
    if (!UpdateData(platform::TRUE)) return;
    clamp();
    UpdateData(platform::FALSE);
  });
  // The loaded values go into the controls and are read straight back, so the members start equal
  // to what the controls show.
  UpdateData(platform::FALSE);
  UpdateData(platform::TRUE);
  return true;
}

BOOL COptionsEnvironmentPage::DoDataExchange(BOOL save) {
  panel::Radio(*this, {1012, 35, 1025, 3014}, m_nSyncType, save != 0);
  if (!panel::Number(*this, 1169, m_nMinimumMemory, save != 0)) return platform::FALSE;
  panel::Check(*this, 1057, m_bLogEnabled, save != 0);
  return platform::TRUE;
}

void COptionsEnvironmentPage::paintEvent(QPaintEvent* event) {
  // The base panel paints first so the bitmaps sit on top.
  COptionsPanel::paintEvent(event);
  QPainter painter(this);
  const UINT anchors[4] = {1135, 1138, 1139, 1141};
  for (int i = 0; i < 4; ++i) drawAt(*this, anchors[i], m_bitmaps[i], painter);
}

void COptionsEnvironmentPage::Apply() {
  SyncSession& s = m_owner.Session();
  (m_nSide == 0 ? s.m_nSyncTypeGW : s.m_nSyncTypeAB) = static_cast<uint8_t>(m_nSyncType);
  (m_nSide == 0 ? s.m_nMinimumMemoryGW : s.m_nMinimumMemoryAB) = static_cast<int32_t>(m_nMinimumMemory);
  (m_nSide == 0 ? s.m_bLogEnabledGW : s.m_bLogEnabledAB) = m_bLogEnabled;
}

// ---- Information

COptionsInfoPage::COptionsInfoPage(CConsoleDlg& owner) : COptionsPanel(131, owner) {
  m_bitmap = platform::LoadBitmap(12010);
}

bool COptionsInfoPage::OnInitDialog() {
  COptionsPanel::OnInitDialog();
  m_link.SubclassDlgItem(3019, this);
  const ConsoleGlobals& g = m_owner.Globals();
  std::string path = GetModulePath();
  // The module path is lower-cased and shortened to 30 characters, and shown after the release
  // date.
  for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string line = std::string(kReleaseDate) + " (" + ShortenPathForDisplay(path, 30) + ")";
  panel::Text(*this, 3021, line, false);
  std::string version = "6.1.0";
  panel::Text(*this, 3022, version, false);
  // An empty interface language is shown as "US".
  std::string language = g.m_strInterfaceLanguage.empty() ? std::string("US") : g.m_strInterfaceLanguage;
  panel::Text(*this, 3023, language, false);
  FillVersionRows();
  FillAccountRows();
  return true;
}

void COptionsInfoPage::FillVersionRows() {
  // Nothing is filled until the panel has a window, since the controls exist only then.
  if (!HasWindow()) return;
  const GroupwareFacts& f = m_owner.Facts();
  // The running client's version date and name, when it told them.
  const bool versionRows = !f.m_strVersionDate.empty();
  // Label and value controls are shown or hidden together.
  panel::Show(*this, {1036, 708, 1037, 709}, versionRows);
  if (versionRows) {
    std::string date = f.m_strVersionDate, name = f.m_strVersionName;
    panel::Text(*this, 708, date, false);
    panel::Text(*this, 709, name, false);
  }
}

void COptionsInfoPage::FillAccountRows() {
  if (!HasWindow()) return;
  const GroupwareFacts& f = m_owner.Facts();
  std::string owner = f.m_strOwnerAddress, client = f.m_strClientVersion;
  // Only the first 80 characters of the first account text are shown.
  std::string first = f.m_strAccountText1.substr(0, 80);
  std::string second = f.m_strAccountText2, number = f.m_strAccountNumber;
  panel::Text(*this, 704, owner, false);
  panel::Text(*this, 710, client, false);
  panel::Text(*this, 707, first, false);
  const bool firstShown = !first.empty();
  panel::Show(*this, {707, 1035}, firstShown);
  // The second text and the number are filled, and their rows shown, only when the first text is
  // empty; a non-empty second text is also needed.
  if (!firstShown) {
    panel::Text(*this, 705, second, false);
    panel::Text(*this, 706, number, false);
  }
  panel::Show(*this, {705, 706, 1033, 1034}, !firstShown && !second.empty());
  // The desktop's physical memory and how much of it is in use.
  MemoryFigures memory;
  // The memory figures come back as display text for the total and the load.
  ReadMemoryFigures(LoadAppString(700), memory);
  panel::Text(*this, 700, memory.total, false);
  panel::Text(*this, 701, memory.load, false);
}

void COptionsInfoPage::paintEvent(QPaintEvent* event) {
  COptionsPanel::paintEvent(event);
  QPainter painter(this);
  // The offset shifts the bitmap 2 pixels left and 7 down from the anchor's corner.
  drawAt(*this, 2300, m_bitmap, painter, QPoint(-2, 7));
}

// ---- Multi-user and address-book multi-select (no task-panel entry)

COptionsMultiUserPage::COptionsMultiUserPage(CConsoleDlg& owner) : COptionsPanel(kTemplateId, owner) { LoadSettings(); }

// A copy of the session's user list, used only to fill the list box.
void COptionsMultiUserPage::LoadSettings() { m_users = m_owner.Session().m_multiUserList; }

bool COptionsMultiUserPage::OnInitDialog() {
  COptionsPanel::OnInitDialog();
  if (auto* list = GetDlgItemAs<QListWidget>(1160)) {
    list->clear();
    for (const std::string& user : m_users) list->addItem(QString::fromStdString(user));
  }
  return true;
}

COptionsABMultiSelectPage::COptionsABMultiSelectPage(CConsoleDlg& owner) : COptionsPanel(kTemplateId, owner) {
  LoadSettings();
}

// Any non-zero global becomes 1.
void COptionsABMultiSelectPage::LoadSettings() { m_bMultiSelect = m_owner.Globals().m_bMultiSelect != 0 ? 1 : 0; }

bool COptionsABMultiSelectPage::OnInitDialog() {
  COptionsPanel::OnInitDialog();
  // The check box is disabled, so the switch can be seen but not changed here.
  panel::Enable(*this, {1057}, false);
  UpdateData(platform::FALSE);
  return true;
}

platform::BOOL COptionsABMultiSelectPage::DoDataExchange(platform::BOOL save) {
  // Shown only: reading the controls never changes the switch.
  if (save == 0) panel::Check(*this, 1057, m_bMultiSelect, false);
  return platform::TRUE;
}

// ---- Start

COptionsStartPage::COptionsStartPage(CConsoleDlg& owner) : COptionsPanel(7043, owner) {}

bool COptionsStartPage::OnInitDialog() {
  COptionsPanel::OnInitDialog();
  if (QWidget* title = GetDlgItem(2229)) title->setFont(platform::MakeSystemFont(u"MS San Serif", 24, true));
  if (QWidget* subtitle = GetDlgItem(1028)) {
    QFont font = platform::MakeSystemFont(u"Arial", 16, true);
    font.setItalic(true);
    subtitle->setFont(font);
  }
  m_bitmap = platform::LoadBitmap(134);
  return true;
}

void COptionsStartPage::paintEvent(QPaintEvent* event) {
  COptionsPanel::paintEvent(event);
  const QWidget* anchor = GetDlgItem(2059);
  if (anchor == nullptr || m_bitmap.isNull()) return;
  QPainter painter(this);
  // Bottom-right corner of the anchor. The bitmap ends 10 pixels left of it and 1 above; with a
  // corner at (300, 200) and a 64x32 bitmap it is drawn at (226, 167).
  const QPoint corner = anchor->mapTo(this, QPoint(anchor->width(), anchor->height()));
  DrawMaskedBitmap(&painter, m_bitmap, corner.x() - 10 - m_bitmap.width(), corner.y() - 1 - m_bitmap.height(), kGreen, platform::TRUE);
}

void COptionsStartPage::hideEvent(QHideEvent* event) {
  COptionsPanel::hideEvent(event);
  // The pixmap is released when the panel hides; paintEvent then draws nothing until OnInitDialog
  // loads it again.
  m_bitmap = QPixmap();
}
