/*
 * Two address dialogs the item forms use. CAddressEntryDlg edits one line of addresses in a single
 * edit control. An empty editable entry starts with a placeholder that the first typed or inserted
 * text replaces. Menu commands insert fixed fragments or a quick text at the cursor, and the
 * lookup appends a contact's address. CContactPickerDlg lists the contacts that FindContacts
 * returns for a trimmed search prefix, one row each, and a tap-and-hold shows a whole row in a tip
 * that hides itself on a timer. OK returns the chosen contact's first e-mail address in
 * m_strAddress, and closing releases the rows and contacts.
 */
#include "pdaclient/address_dialogs.h"

#include "platform/messagebox.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>

#include "pdaclient/client_app.h"
#include "pdaclient/client_ids.h"
#include "pdaclient/image_button.h"
#include "pdaclient/startup_dialogs.h"
#include "pdaclient/text_choice_dialogs.h"
#include "pdafoundation/message_box.h"
#include "pdashell/input_panel.h"
#include "pdashell/menu_bar.h"
#include "pdashell/shell_dialog.h"
#include "pdashell/tap_and_hold.h"
#include "platform/pim_contacts.h"
#include "platform/syscolors.h"

namespace {

// Control and command ids: the entry's text, label, lookup button and OK command, then the
// picker's list, search text, search button and pick command.
constexpr int kText = 1034;
constexpr int kLabel = 1031;
constexpr platform::UINT ID_LOOKUP = 1050;
constexpr platform::UINT ID_ENTRY_OK = 1018;
constexpr int kList = 1045;
constexpr int kSearchText = 1046;
constexpr platform::UINT ID_SEARCH = 1047;
constexpr platform::UINT ID_PICK = 32800;

// The fragments of commands 4051 to 4057.
const char16_t* fragmentOf(platform::UINT id) {
  // Returning nullptr for any other id lets OnCommand and OnUpdateCommand use this both to
  // recognise a fragment command and to get its text.
  switch (id) {
    case 4051: return u";";
    case 4052: return u"@";
    case 4053: return u".com";
    case 4054: return u".net";
    case 4055: return u".org";
    case 4056: return u".edu";
    case 4057: return u".gov";
    default: return nullptr;
  }
}

}  // namespace

// ---- Address entry ------------------------------------------------------------------

CAddressEntryDlg::CAddressEntryDlg(QWidget* parent) : CBaseMenuDialog(IDD_ADDRESS_ENTRY, parent) {}

CAddressEntryDlg::~CAddressEntryDlg() = default;

bool CAddressEntryDlg::OnInitDialog() {
  CBaseMenuDialog::OnInitDialog();
  platform::SipShowIM(platform::SIPF_OFF);
  SetMenuBar(m_bReadOnly ? IDR_ADDRESS_VIEW : IDR_ADDRESS_ENTRY);
  m_editText.m_nMenuId = IDM_EDIT_POPUP;
  m_editText.Attach(GetDlgItem(kText));
  m_editText.SetLimit(m_nLimit);
  m_editText.SetReadOnly(m_bReadOnly != 0);
  if (QWidget* button = GetDlgItem(static_cast<int>(ID_LOOKUP))) button->setVisible(!m_bReadOnly);
  // The placeholder flag is set on both the dialog and the edit control, so the first typed
  // character or inserted fragment replaces the hint instead of adding to it; a read-only entry
  // never shows it.
  if (m_strText.empty() && !m_bReadOnly) {
    m_strText = kEnterTextPlaceholder;
    m_bPlaceholder = 1;
    m_editText.m_bPlaceholder = 1;
  }
  DoDataExchange(false);
  if (QWidget* text = GetDlgItem(kText)) text->setFocus();
  // Posted rather than run here, so it is queued behind the initialization and the focus change
  // above.
  PostCommand(ID_EDIT_REMOVE_SELECTION);
  return true;
}

// Saving reads the control into m_strText and drops the dialog's placeholder flag once the text
// differs from the hint. Loading writes m_strText and the label back to their controls.
void CAddressEntryDlg::DoDataExchange(bool bSave) {
  if (bSave) {
    if (m_editText.GetWidget()) m_strText = m_editText.GetText();
    // A typed character replaced the placeholder.
    if (m_bPlaceholder && m_strText != kEnterTextPlaceholder) m_bPlaceholder = 0;
    return;
  }
  if (m_editText.GetWidget()) m_editText.SetText(m_strText);
  if (auto* label = GetDlgItemAs<QLabel>(kLabel)) label->setText(QString::fromStdU16String(m_strLabel));
}

bool CAddressEntryDlg::textHasFocus() const { return m_editText.GetWidget() && FocusedControl() == m_editText.GetWidget(); }

// The fragment goes in at the cursor, replacing any selection. For example, with the hint showing,
// "@" gives "@". After the user typed "bob", the first save clears the flag and the result is
// "bob@".
void CAddressEntryDlg::InsertFragment(const std::u16string& fragment) {
  // What was typed since counts: a typed character replaced the
  // placeholder already, and stays.
  DoDataExchange(true);
  if (m_bPlaceholder) {
    m_strText.clear();
    m_editText.SetText(u"");
    m_bPlaceholder = 0;
    m_editText.m_bPlaceholder = 0;
  }
  if (QPlainTextEdit* plain = m_editText.TextEdit()) {
    plain->insertPlainText(QString::fromStdU16String(fragment));
  } else if (QLineEdit* line = m_editText.LineEdit()) {
    line->insert(QString::fromStdU16String(fragment));
  }
  DoDataExchange(true);
}

void CAddressEntryDlg::LookUpContact() {
  CClientApp* app = GetClientApp();
  const std::u16string address = app ? app->PickContactAddress() : std::u16string();
  if (address.empty()) return;
  DoDataExchange(true);
  if (m_bPlaceholder || m_strText.empty()) {
    m_strText = address;
    m_bPlaceholder = 0;
    m_editText.m_bPlaceholder = 0;
  } else {
    m_strText += u"; " + address;
  }
  DoDataExchange(false);
}

// Fragment, quick-text and lookup commands are consumed even when they do nothing (read-only, or
// focus elsewhere), so they never reach the base dialog. Edit commands go to the edit control only
// while it holds the focus.
bool CAddressEntryDlg::OnCommand(platform::UINT id) {
  if (id == ID_ENTRY_OK) {
    OnOK();
    return true;
  }
  if (const char16_t* fragment = fragmentOf(id)) {
    if (!m_bReadOnly && textHasFocus()) InsertFragment(fragment);
    return true;
  }
  if (id == ID_QUICK_TEXT) {
    if (m_bReadOnly || !textHasFocus()) return true;
    CQuickTextDlg picker(this);
    if (picker.DoModal() == platform::IDOK) InsertFragment(picker.m_strText);
    return true;
  }
  if (id == ID_LOOKUP) {
    if (!m_bReadOnly) LookUpContact();
    return true;
  }
  if (IsEditCommand(id)) {
    if (FocusedControl() == m_editText.GetWidget()) m_editText.OnCommand(id);
    return true;
  }
  return CBaseMenuDialog::OnCommand(id);
}

bool CAddressEntryDlg::OnUpdateCommand(platform::UINT id, platform::CommandState& state) {
  // Every command starts from the default state. Only the cases below change it, and ID_ENTRY_OK
  // keeps it as it is.
  state = platform::CommandState{};
  if (fragmentOf(id) || id == ID_QUICK_TEXT) {
    state.enabled = !m_bReadOnly && textHasFocus();
    return true;
  }
  if (id == ID_LOOKUP) {
    state.enabled = !m_bReadOnly;
    return true;
  }
  if (id == ID_ENTRY_OK) return true;
  if (IsEditCommand(id)) {
    if (FocusedControl() == m_editText.GetWidget()) return m_editText.OnUpdateCommand(id, state);
    state.enabled = false;
    return true;
  }
  return CBaseMenuDialog::OnUpdateCommand(id, state);
}

// An editable, non-placeholder text that fails TextFits keeps the dialog open. A text still
// showing the hint is returned as empty, never as the hint itself.
void CAddressEntryDlg::OnOK() {
  DoDataExchange(true);
  if (!m_bReadOnly && !m_bPlaceholder && !m_editText.TextFits()) return;
  if (m_bPlaceholder) m_strText.clear();
  CBaseMenuDialog::OnOK();
}

// ---- Contact picker ------------------------------------------------------------------

CContactPickerDlg::CContactPickerDlg(QWidget* parent) : CBaseDialog(IDD_CONTACT_PICKER, parent) {
  // The picker takes the client's header colours, and its menu bar gets the same pair in
  // OnInitDialog.
  m_crBackground = CLIENT_HEADER_BACKGROUND;
  m_crText = CLIENT_HEADER_TEXT;
}

CContactPickerDlg::~CContactPickerDlg() { ReleaseContacts(); }

// For example, ("Smith", "Ann", "Acme") gives "Smith, Ann", and ("", "Ann", "Acme") gives "Ann".
// Only ("", "", "Acme") falls back to "Acme".
std::u16string CContactPickerDlg::NameText(const std::u16string& last, const std::u16string& first,
                                           const std::u16string& company) {
  std::u16string text = last;
  if (!first.empty()) text += (text.empty() ? u"" : u", ") + first;
  // A contact without a name is known by its company.
  if (text.empty()) text = company;
  return text;
}

std::u16string CContactPickerDlg::RowText(const std::u16string& last, const std::u16string& first,
                                          const std::u16string& company, const std::u16string& address) {
  std::u16string text = NameText(last, first, company);
  if (!address.empty()) text += (text.empty() ? u"" : u"    ") + address;
  return text;
}

// The index is not checked here. Callers pass one already compared against m_contacts.size(), as
// ShowWholeRow does.
std::u16string CContactPickerDlg::nameOf(size_t contact) const {
  using platform::pim::ContactProperty;
  const platform::pim::ContactItem& c = *m_contacts[contact];
  return NameText(c.Get(ContactProperty::LastName), c.Get(ContactProperty::FirstName), c.Get(ContactProperty::CompanyName));
}

std::u16string CContactPickerDlg::addressOf(size_t contact) const {
  return m_contacts[contact]->Get(platform::pim::ContactProperty::Email1Address);
}

// Returns false when the point is on no row, or when the row's stored index falls outside
// m_contacts. The label and its single-shot timer are made on the first hold and reused
// afterwards.
bool CContactPickerDlg::ShowWholeRow(QPoint point) {
  auto* list = GetDlgItemAs<QListWidget>(kList);
  QListWidgetItem* row = list ? list->itemAt(point) : nullptr;
  if (!row) return false;
  const int index = row->data(Qt::UserRole).toInt();
  if (index < 0 || index >= static_cast<int>(m_contacts.size())) return false;
  if (!m_pRowTip) {
    // A tip of the handheld's own colours over the dialog (a system tool
    // tip goes with the stylus's lift).
    m_pRowTip = new QLabel(this);
    m_pRowTip->setTextFormat(Qt::PlainText);
    m_pRowTip->setFrameShape(QFrame::Box);
    m_pRowTip->setMargin(2);
    m_pRowTip->setAutoFillBackground(true);
    m_pRowTip->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette colours = m_pRowTip->palette();
    colours.setColor(QPalette::Window, platform::ColorFromColorRef(platform::GetSysColor(platform::COLOR_INFOBK)));
    colours.setColor(QPalette::WindowText, platform::ColorFromColorRef(platform::GetSysColor(platform::COLOR_INFOTEXT)));
    m_pRowTip->setPalette(colours);
    m_pRowTip->setFont(list->font());
    m_pRowTipTimer = new QTimer(this);
    m_pRowTipTimer->setSingleShot(true);
    QObject::connect(m_pRowTipTimer, &QTimer::timeout, this, [this] { hideRowTip(); });
  }
  // The name, then the address, each in lines within the list: an address
  // wider than the screen is broken, not cut.
  const QRect inList = list->viewport()->rect();
  // The width left for text inside the tip. For example, a 220-pixel viewport with margin 2 and
  // frame 1 leaves 220 - 6 - 2 = 212.
  const int room = inList.width() - 2 * (m_pRowTip->margin() + m_pRowTip->frameWidth()) - 2;
  const QFontMetrics metrics(m_pRowTip->font());
  QStringList parts;
  for (const std::u16string& part : {nameOf(static_cast<size_t>(index)), addressOf(static_cast<size_t>(index))}) {
    if (!part.empty()) parts << LinesWithin(QString::fromStdU16String(part), metrics, room);
  }
  m_pRowTip->setText(parts.join(QLatin1Char('\n')));
  m_pRowTip->adjustSize();
  const QRect held = list->visualItemRect(row);
  const QPoint below = list->viewport()->mapTo(this, QPoint(inList.left(), held.bottom() + 1));
  const QPoint above = list->viewport()->mapTo(this, QPoint(inList.left(), held.top() - m_pRowTip->height()));
  const int listBottom = list->viewport()->mapTo(this, inList.bottomLeft()).y();
  // The tip goes below the held row when it ends inside the list, otherwise above it.
  m_pRowTip->move(below.y() + m_pRowTip->height() - 1 <= listBottom ? below : above);
  m_pRowTip->show();
  m_pRowTip->raise();
  // Each hold restarts the timer. The tip also hides on the next press of a row and whenever the
  // rows are rebuilt.
  m_pRowTipTimer->start(kRowTipMs);
  return true;
}

void CContactPickerDlg::hideRowTip() {
  if (m_pRowTipTimer) m_pRowTipTimer->stop();
  if (m_pRowTip) m_pRowTip->hide();
}

void CContactPickerDlg::ReleaseContacts() {
  // The rows only hold indexes into m_contacts, so both are cleared together.
  if (auto* list = GetDlgItemAs<QListWidget>(kList)) list->clear();
  m_contacts.clear();
}

void CContactPickerDlg::FillContacts(const std::u16string& prefix) {
  ReleaseContacts();
  // The trimmed prefix is stored and used for the query. Without an app the list stays empty.
  m_strSearch = TrimmedText(prefix);
  if (CClientApp* app = GetClientApp()) app->FindContacts(m_contacts, m_strSearch);
  fillRows();
}

void CContactPickerDlg::fillRows() {
  // The tip describes a row that is about to be removed.
  hideRowTip();
  auto* list = GetDlgItemAs<QListWidget>(kList);
  if (!list) return;
  list->clear();
  using platform::pim::ContactProperty;
  for (size_t i = 0; i < m_contacts.size(); ++i) {
    const platform::pim::ContactItem& contact = *m_contacts[i];
    const QString text = QString::fromStdU16String(
        RowText(contact.Get(ContactProperty::LastName), contact.Get(ContactProperty::FirstName),
                contact.Get(ContactProperty::CompanyName), contact.Get(ContactProperty::Email1Address)));
    auto* row = new QListWidgetItem(text);
    // A row too long for the list ends in "..."; the whole of it shows on a
    // hold (ShowWholeRow), and as the mouse's tip.
    row->setToolTip(text);
    // The row keeps its contact's index, and OnOK and ShowWholeRow map back through it.
    row->setData(Qt::UserRole, static_cast<int>(i));
    list->addItem(row);
  }
}

// The rows' texts in list order, or nothing when the list control is absent.
std::vector<std::u16string> CContactPickerDlg::RowTexts() const {
  std::vector<std::u16string> rows;
  if (auto* list = GetDlgItemAs<QListWidget>(kList)) {
    for (int i = 0; i < list->count(); ++i) rows.push_back(list->item(i)->text().toStdU16String());
  }
  return rows;
}

bool CContactPickerDlg::OnInitDialog() {
  CBaseDialog::OnInitDialog();
  if (platform::MenuBar* bar = platform::DialogMenuBar(this)) {
    bar->SetColours(platform::ColorFromColorRef(CLIENT_HEADER_BACKGROUND), platform::ColorFromColorRef(CLIENT_HEADER_TEXT));
    bar->LoadContents(IDR_CONTACT_PICKER, {});
  }
  // Cleared so that a picker closed without a choice reports no address.
  m_strAddress.clear();
  SetButtonBitmap(GetDlgItemAs<QAbstractButton>(static_cast<int>(ID_SEARCH)), IDB_FIND_BUTTON);
  m_editSearch.Attach(GetDlgItem(kSearchText));
  if (auto* list = GetDlgItemAs<QListWidget>(kList)) {
    // One line a contact: a second line of a long row would read as
    // another contact.
    OneLineListRows(list);
    QObject::connect(list, &QListWidget::itemDoubleClicked, this, [this] { OnOK(); });
    new platform::TapAndHold(list->viewport(), [this](QPoint point) { ShowWholeRow(point); });
    QObject::connect(list, &QListWidget::itemPressed, this, [this] { hideRowTip(); });
  }
  DoDataExchange(false);
  // Shows whatever m_contacts holds at this point; a search then refills it.
  fillRows();
  return true;
}

void CContactPickerDlg::DoDataExchange(bool bSave) {
  CBaseDialog::DoDataExchange(bSave);
  DDX_Text(this, kSearchText, m_strSearch, bSave);
}

// The search text is read, queried and written back trimmed, so "  sm " becomes "sm" in the field.
bool CContactPickerDlg::OnCommand(platform::UINT id) {
  if (id == ID_SEARCH) {
    DoDataExchange(true);
    FillContacts(m_strSearch);
    DoDataExchange(false);
    return true;
  }
  if (id == ID_PICK) {
    OnOK();
    return true;
  }
  return CBaseDialog::OnCommand(id);
}

bool CContactPickerDlg::OnUpdateCommand(platform::UINT id, platform::CommandState& state) {
  if (id == ID_SEARCH || id == ID_PICK) {
    state = platform::CommandState{};
    return true;
  }
  return CBaseDialog::OnUpdateCommand(id, state);
}

// Reached by OK, by a double tap and by ID_PICK. The result is the contact's Email1Address, which
// may be empty.
void CContactPickerDlg::OnOK() {
  DoDataExchange(true);
  auto* list = GetDlgItemAs<QListWidget>(kList);
  QListWidgetItem* row = list ? list->currentItem() : nullptr;
  if (!row || !row->isSelected()) return;  // nothing chosen: the picker stays
  const int index = row->data(Qt::UserRole).toInt();
  if (index < 0 || index >= static_cast<int>(m_contacts.size())) return;
  m_strAddress = m_contacts[static_cast<size_t>(index)]->Get(platform::pim::ContactProperty::Email1Address);
  CBaseDialog::OnOK();
}

void CContactPickerDlg::done(int result) {
  CBaseDialog::done(result);
  // Closing the window releases the rows and their contacts.
  ReleaseContacts();
}
