// The mail and calendar panels: Items, Search, Folders and Advanced.

#include <QAbstractButton>
#include <QLineEdit>

#include "console_dlg.h"
#include "deskfoundation/date_format.h"
#include "deskfoundation/language.h"
#include "deskfoundation/message_box.h"
#include "mailboxdb/folder_record.h"
#include "options_panels.h"
#include "platform/messagebox.h"
#include "platform/resources.h"
#include "platform/syscolors.h"
#include "platform/text.h"

using platform::BOOL;
using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

namespace {

// ---- Items: the four kinds (mail, appointments, tasks, notes)

struct KindControls {
  // Control id of the kind's menu button. OnMessage matches the low word of a WM_COMMAND against
  // it and then re-runs enableKind for that kind.
  UINT button;
  // Ids of the kind's two opened-state check boxes. They are bound to m_bOpened, which Refresh
  // turns into m_nOpenedType.
  UINT opened[2];
  // Ids of the kind's two account check boxes, bound to m_bAccount in the primary, proxied order
  // that LoadSettings uses.
  UINT account[2];
  // String resource ids of the menu items, in menu order. Only the first count entries are loaded,
  // so the trailing zeros of the mail row are never read.
  unsigned texts[4];
  // Stored kind code for each menu position. Apply writes codes[position], and OnInitDialog checks
  // the item whose code equals the stored one. For example, on the mail row position 0 stores 1
  // and position 1 stores 0.
  int codes[4];
  // Number of menu items. The last item is the one whose selection disables the kind's boxes in
  // enableKind.
  int count;
};

// Rows are in the order mail, appointments, tasks, notes. This matches the index k used by
// m_kinds, m_nKind, m_bOpened and m_bAccount, and by the session fields in LoadSettings and Apply.
constexpr KindControls kKinds[4] = {
    {1069, {43, 46}, {45, 47}, {711, 336, 0, 0}, {1, 0, 0, 0}, 2},
    {1073, {49, 51}, {48, 50}, {337, 338, 711, 336}, {5, 4, 1, 0}, 4},
    {1077, {52, 20}, {53, 54}, {339, 340, 711, 336}, {7, 6, 1, 0}, 4},
    {1080, {22, 23}, {55, 56}, {337, 338, 711, 336}, {5, 4, 1, 0}, 4},
};

// Opened type from a pair of boxes and back: 0 both, 1 the first, 2 the second.
void pairFromType(int32_t type, int32_t (&pair)[2]) {
  // Example: type 1 gives {1, 0}, type 2 gives {0, 1} and type 0 gives {1, 1}. Any other value
  // gives {0, 0}, which Refresh later turns into type 2 by setting the second box.
  pair[0] = type == 0 || type == 1 ? 1 : 0;
  pair[1] = type == 0 || type == 2 ? 1 : 0;
}

}  // namespace

// Loads the session values at construction, so the members are filled before the dialog exists.
// The window wrapper sends raw messages to OnMessage.
COptionsGWItemsPage::COptionsGWItemsPage(CConsoleDlg& owner)
    : COptionsPanel(10023, owner),
      m_window(this, "ItemsPanel", [this](UINT m, WPARAM w, LPARAM l) { return OnMessage(m, w, l); }) {
  LoadSettings();
}

// Copies the session fields into the page's members. Controls show them only once DoDataExchange
// writes the members out.
void COptionsGWItemsPage::LoadSettings() {
  const SyncSession& s = m_owner.Session();
  m_bIncoming = s.m_bItemsIncomingGW;
  m_bOutgoing = s.m_bItemsOutgoingGW;
  m_bPosted = s.m_bItemsPostedGW;
  m_bDraft = s.m_bItemsDraftGW;
  // These local arrays put the per-kind session fields in kKinds order, so the loop below can fill
  // the indexed members.
  const uint8_t kinds[4] = {s.m_nItemsMailTypeGW, s.m_nItemsApptTypeGW, s.m_nItemsTaskTypeGW, s.m_nItemsNoteTypeGW};
  const uint8_t opened[4] = {s.m_nItemsMailOpenedTypeGW, s.m_nItemsApptOpenedTypeGW, s.m_nItemsTaskOpenedTypeGW,
                             s.m_nItemsNoteOpenedTypeGW};
  const BOOL accounts[4][2] = {{s.m_bItemsMailPrimary, s.m_bItemsMailProxied},
                               {s.m_bItemsApptPrimary, s.m_bItemsApptProxied},
                               {s.m_bItemsTaskPrimary, s.m_bItemsTaskProxied},
                               {s.m_bItemsNotePrimary, s.m_bItemsNoteProxied}};
  for (int k = 0; k < 4; ++k) {
    m_nKind[k] = kinds[k];
    m_nOpenedType[k] = opened[k];
    m_bAccount[k][0] = accounts[k][0];
    m_bAccount[k][1] = accounts[k][1];
    // The opened boxes are not stored in the session; they are derived here from the stored opened
    // type.
    pairFromType(m_nOpenedType[k], m_bOpened[k]);
  }
  m_nPrivate = s.m_nPrivateItemsGW;
  m_bCreateAlarms = s.m_bCreateAlarmsGW;
  m_bTaskWins = s.m_bHHTaskWinsGW;
  // Only appointments, tasks and notes have a multi-user type, so index 0 here belongs to kind 1.
  // Refresh keeps the same offset with k - 1.
  m_nMultiUserType[0] = s.m_nItemsApptMultiUserType;
  m_nMultiUserType[1] = s.m_nItemsTaskMultiUserType;
  m_nMultiUserType[2] = s.m_nItemsNoteMultiUserType;
}

// Builds each kind's menu from kKinds and wires the check boxes to Refresh. It then runs Refresh
// once so the controls start in a consistent state.
bool COptionsGWItemsPage::OnInitDialog() {
  COptionsPanel::OnInitDialog();
  for (int k = 0; k < 4; ++k) {
    CMenuButton& button = m_kinds[k];
    button.m_nKind = 1;
    button.m_nMenuPosition = 1;
    button.Setup(kKinds[k].button, this, 0, 0, 1);
    for (int i = 0; i < kKinds[k].count; ++i) {
      // The item whose code matches the stored kind is added checked. On the mail row, for
      // example, a stored 0 checks the second item.
      button.AddMenuItem(LoadAppString(kKinds[k].texts[i]), 0, MF_STRING, kKinds[k].codes[i] == m_nKind[k]);
    }
    button.OnMenuCommand();
  }
  // Wired here: the four direction boxes, every opened box, the account boxes of appointments,
  // tasks and notes, and 1115. Each re-runs Refresh on click.
  for (const UINT id : {41u, 44u, 1214u, 1201u, 43u, 46u, 49u, 51u, 52u, 20u, 22u, 23u, 48u, 50u, 53u, 54u, 55u, 56u,
                        1115u}) {
    panel::OnClicked(*this, id, [this] { Refresh(); });
  }
  Refresh();
  return true;
}

// Moves values between members and controls: save true reads the controls into the members, false
// writes the members to the controls. It always returns TRUE.
BOOL COptionsGWItemsPage::DoDataExchange(BOOL save) {
  const bool s = save != 0;
  panel::Check(*this, 41, m_bIncoming, s);
  panel::Check(*this, 44, m_bOutgoing, s);
  panel::Check(*this, 1214, m_bPosted, s);
  panel::Check(*this, 1201, m_bDraft, s);
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i < 2; ++i) {
      panel::Check(*this, kKinds[k].opened[i], m_bOpened[k][i], s);
      panel::Check(*this, kKinds[k].account[i], m_bAccount[k][i], s);
    }
  }
  // m_nPrivate holds the index of the checked radio among 1076 and 1078.
  panel::Radio(*this, {1076, 1078}, m_nPrivate, s);
  panel::Check(*this, 1116, m_bCreateAlarms, s);
  panel::Check(*this, 1117, m_bTaskWins, s);
  return platform::TRUE;
}

// Disables the kind's opened and account boxes when its button's current command is the last menu
// item. Example: appointments have count 4, so the last command is MENUBUTTON_FIRST_COMMAND + 3.
void COptionsGWItemsPage::enableKind(int kind) {
  const CMenuButton& button = m_kinds[kind];
  const UINT last = MENUBUTTON_FIRST_COMMAND + static_cast<UINT>(kKinds[kind].count) - 1;
  const bool on = button.GetCurrentCommand() != last;
  const KindControls& c = kKinds[kind];
  panel::Enable(*this, {c.opened[0], c.opened[1], c.account[0], c.account[1]}, on);
}

// Reads the controls, forces each group back into a valid state and writes the result back. This
// way the user cannot leave a whole group cleared.
void COptionsGWItemsPage::Refresh() {
  UpdateData(platform::TRUE);
  // At least one direction must stay on. If all four are cleared, incoming is turned back on.
  if (m_bIncoming == 0 && m_bOutgoing == 0 && m_bPosted == 0 && m_bDraft == 0) m_bIncoming = 1;
  for (int k = 0; k < 4; ++k) {
    int32_t(&pair)[2] = m_bOpened[k];
    // Example: with only the second box checked the type is 2. With both boxes cleared the type is
    // also 2, after the second box is set again.
    if (pair[0] != 0 && pair[1] != 0) {
      m_nOpenedType[k] = 0;
    } else if (pair[0] != 0) {
      m_nOpenedType[k] = 1;
    } else {
      pair[1] = 1;
      m_nOpenedType[k] = 2;
    }
  }
  // The loop starts at 1 because the mail kind has no multi-user type, so its account boxes are
  // left as they were read.
  for (int k = 1; k < 4; ++k) {
    int32_t(&account)[2] = m_bAccount[k];
    if (account[0] != 0 && account[1] != 0) {
      m_nMultiUserType[k - 1] = 0;
    } else if (account[0] != 0) {
      m_nMultiUserType[k - 1] = 1;
    } else if (account[1] != 0) {
      m_nMultiUserType[k - 1] = 2;
    } else {
      // When both account boxes are cleared, primary is checked again and the type becomes 1.
      account[0] = 1;
      m_nMultiUserType[k - 1] = 1;
    }
  }
  // enableKind decides from each button's current command, not from the members normalized above.
  for (int k = 0; k < 4; ++k) enableKind(k);
  // Writes the corrected members back so the forced check marks appear in the controls.
  UpdateData(platform::FALSE);
}

// Returns 1 when the command came from one of the four kind buttons, and 0 for everything else.
LRESULT COptionsGWItemsPage::OnMessage(UINT message, WPARAM wParam, LPARAM) {
  if (message == platform::WM_COMMAND) {
    for (int k = 0; k < 4; ++k) {
      // The low 16 bits of wParam carry the control id.
      if ((wParam & 0xFFFF) == kKinds[k].button) {
        enableKind(k);
        return 1;
      }
    }
  }
  return 0;
}

// Writes the members back to the session. The kind is taken from each button's current command
// rather than from m_nKind.
void COptionsGWItemsPage::Apply() {
  SyncSession& s = m_owner.Session();
  s.m_bItemsIncomingGW = m_bIncoming;
  s.m_bItemsOutgoingGW = m_bOutgoing;
  s.m_bItemsPostedGW = m_bPosted;
  s.m_bItemsDraftGW = m_bDraft;
  BOOL* accounts[4][2] = {{&s.m_bItemsMailPrimary, &s.m_bItemsMailProxied},
                          {&s.m_bItemsApptPrimary, &s.m_bItemsApptProxied},
                          {&s.m_bItemsTaskPrimary, &s.m_bItemsTaskProxied},
                          {&s.m_bItemsNotePrimary, &s.m_bItemsNoteProxied}};
  uint8_t* kinds[4] = {&s.m_nItemsMailTypeGW, &s.m_nItemsApptTypeGW, &s.m_nItemsTaskTypeGW, &s.m_nItemsNoteTypeGW};
  uint8_t* opened[4] = {&s.m_nItemsMailOpenedTypeGW, &s.m_nItemsApptOpenedTypeGW, &s.m_nItemsTaskOpenedTypeGW,
                        &s.m_nItemsNoteOpenedTypeGW};
  for (int k = 0; k < 4; ++k) {
    *accounts[k][0] = m_bAccount[k][0];
    *accounts[k][1] = m_bAccount[k][1];
    const UINT current = m_kinds[k].GetCurrentCommand();
    // Example: on the tasks row, current command MENUBUTTON_FIRST_COMMAND + 2 gives position 2,
    // which stores code 1.
    const int position = static_cast<int>(current) - static_cast<int>(MENUBUTTON_FIRST_COMMAND);
    // A button without a current item leaves the stored code as it is.
    if (current != 0 && position >= 0 && position < kKinds[k].count) {
      *kinds[k] = static_cast<uint8_t>(kKinds[k].codes[position]);
    }
    *opened[k] = static_cast<uint8_t>(m_nOpenedType[k]);
  }
  s.m_bCreateAlarmsGW = m_bCreateAlarms;
  s.m_bHHTaskWinsGW = m_bTaskWins;
  s.m_nPrivateItemsGW = static_cast<uint8_t>(m_nPrivate);
  s.m_nItemsApptMultiUserType = static_cast<uint8_t>(m_nMultiUserType[0]);
  s.m_nItemsTaskMultiUserType = static_cast<uint8_t>(m_nMultiUserType[1]);
  s.m_nItemsNoteMultiUserType = static_cast<uint8_t>(m_nMultiUserType[2]);
}

// ---- Search

namespace {

// The after span's four unit radios followed by its number field 1040. spanRule enables or
// disables all five together.
constexpr UINT kAfterControls[] = {1070, 1074, 1084, 1088, 1040};
// The before span's four unit radios followed by its number field 1036.
constexpr UINT kBeforeControls[] = {1045, 1049, 1054, 1061, 1036};

// A date typed in a field, as a date only; false when it does not parse.
bool parseDate(const std::string& text, platform::COleDateTime& date) {
  // An empty text is rejected without calling the parser.
  return !text.empty() && ParseDateText(text, date, true);
}

// today() and dateText() both use format 13. Texts they produce for the same day therefore compare
// equal, which OnPickerClosed depends on.
std::string today() { return GetNowText(13, platform::TRUE); }
std::string dateText(const platform::COleDateTime& date) { return FormatDate(date, 13); }

// Current date as a value. It is used when a field holds no date that parses.
platform::COleDateTime now() {
  platform::COleDateTime value;
  GetNowDate(&value, platform::TRUE);
  return value;
}

}  // namespace

// Loads the session values at construction. OnMessage receives the picker's closing commands.
COptionsGWSearchPage::COptionsGWSearchPage(CConsoleDlg& owner)
    : COptionsPanel(10024, owner),
      m_window(this, "SearchPanel", [this](UINT m, WPARAM w, LPARAM l) { return OnMessage(m, w, l); }) {
  LoadSettings();
}

// In the session, the span counts are named Unit and the units are named Type; on this page they
// are called Span and Unit.
void COptionsGWSearchPage::LoadSettings() {
  const SyncSession& s = m_owner.Session();
  m_nRetrieveType = s.m_nRetrieveTypeGW;
  m_strStartDate = s.m_strStartDateGW;
  m_bBefore = s.m_bBeforeGW;
  m_nBeforeSpan = s.m_nBeforeUnitGW;
  m_nBeforeUnit = s.m_nBeforeTypeGW;
  m_bAfter = s.m_bAfterGW;
  m_nAfterSpan = s.m_nAfterUnitGW;
  m_nAfterUnit = s.m_nAfterTypeGW;
  m_strEndDate = s.m_strEndDateGW;
  m_bRemoveOld = s.m_bRemoveOldGW;
  m_nRemoveOldAge = s.m_nRemoveOldValueGW;
  m_nRemoveOldUnit = s.m_nRemoveOldTypeGW;
  m_strLastConnection = m_owner.Globals().m_strLastConnection;
  // When no last connection is recorded, string resource 3066 is shown instead.
  if (m_strLastConnection.empty()) m_strLastConnection = LoadAppString(3066);
}

// Sets up the buttons, spins and handlers, writes the members to the controls, then runs the
// rules. RetrieveTypeRule runs last, so its enabling overrides what the span rules set.
bool COptionsGWSearchPage::OnInitDialog() {
  COptionsPanel::OnInitDialog();
  panel::Heading(*this, 1165, m_label);
  m_startButton.Setup(1090, this, 163, 5, 1);
  m_endButton.Setup(1094, this, 163, 5, 1);
  QObject::connect(&m_startButton, &QAbstractButton::clicked, this, [this] { OpenPicker(true); });
  QObject::connect(&m_endButton, &QAbstractButton::clicked, this, [this] { OpenPicker(false); });
  // Each pair is a spin id and its buddy edit: the after span, the before span and the remove-old
  // age.
  const std::pair<UINT, UINT> spins[3] = {{1065, 1040}, {1043, 1036}, {1066, 1041}};
  const int32_t positions[3] = {m_nAfterSpan, m_nBeforeSpan, m_nRemoveOldAge};
  for (int i = 0; i < 3; ++i) {
    m_spins[i].SubclassDlgItem(spins[i].first, this, spins[i].second);
    // The 0..365 range matches the clamp applied when one of the fields loses focus.
    m_spins[i].SetRange32(0, 365);
    m_spins[i].SetPos(static_cast<uint32_t>(positions[i]));
  }
  for (const UINT id : {1166u, 1167u, 1023u, 1024u}) panel::OnClicked(*this, id, [this] { RetrieveTypeRule(); });
  panel::OnClicked(*this, 1104, [this] { AfterRule(); });
  panel::OnClicked(*this, 1101, [this] { BeforeRule(); });
  panel::OnClicked(*this, 4011, [this] { RemoveOldRule(); });
  panel::OnKillFocus(*this, 1057, [this] { StartDateCheck(); });
  panel::OnKillFocus(*this, 1092, [this] { EndDateCheck(); });
  for (const UINT id : {1036u, 1040u, 1041u}) {
    // Leaving any of the three fields clamps all three into 0..365. If UpdateData reports failure,
    // nothing is changed.
    panel::OnKillFocus(*this, id, [this] {
      if (!UpdateData(platform::TRUE)) return;
      panel::Clamp(m_nBeforeSpan, 0, 365);
      panel::Clamp(m_nAfterSpan, 0, 365);
      panel::Clamp(m_nRemoveOldAge, 0, 365);
      UpdateData(platform::FALSE);
    });
  }
  UpdateData(platform::FALSE);
  AfterRule();
  BeforeRule();
  RemoveOldRule();
  RetrieveTypeRule();
  return true;
}

// Returns FALSE as soon as a number field fails to convert. The controls after it are then not
// exchanged.
BOOL COptionsGWSearchPage::DoDataExchange(BOOL save) {
  const bool s = save != 0;
  panel::Text(*this, 1092, m_strEndDate, s);
  panel::Text(*this, 1057, m_strStartDate, s);
  if (!panel::Number(*this, 1036, m_nBeforeSpan, s) || !panel::Number(*this, 1040, m_nAfterSpan, s) ||
      !panel::Number(*this, 1041, m_nRemoveOldAge, s)) {
    return platform::FALSE;
  }
  panel::Radio(*this, {1070, 1074, 1084, 1088}, m_nAfterUnit, s);
  panel::Radio(*this, {1045, 1049, 1054, 1061}, m_nBeforeUnit, s);
  panel::Check(*this, 1104, m_bAfter, s);
  panel::Check(*this, 1101, m_bBefore, s);
  panel::Radio(*this, {1166, 1167, 1023, 1024}, m_nRetrieveType, s);
  // The last-connection text is only written to its control, never read back.
  if (!s) panel::Text(*this, 1163, m_strLastConnection, false);
  panel::Check(*this, 4011, m_bRemoveOld, s);
  panel::Radio(*this, {1071, 1075, 1085, 1089}, m_nRemoveOldUnit, s);
  return platform::TRUE;
}

// After a run, refreshes only the last-connection label, falling back to string 3066 when the
// global text is empty.
void COptionsGWSearchPage::OnRunEnded(uint32_t) {
  m_strLastConnection = m_owner.Globals().m_strLastConnection;
  if (m_strLastConnection.empty()) m_strLastConnection = LoadAppString(3066);
  panel::Text(*this, 1163, m_strLastConnection, false);
}

// Type 0 disables and empties the whole date window. Any other type enables it and leaves the
// final enabling to the span rules. Only type 3 keeps the start date and its button editable.
void COptionsGWSearchPage::RetrieveTypeRule() {
  UpdateData(platform::TRUE);
  panel::Enable(*this, {1166, 1167, 1163, 1024, 1023, 1025, 4011}, true);
  RemoveOldRule();
  // Resets the heading to the normal button-text color and to string 3068.
  m_label.SetTextColor(platform::GetSysColor(platform::COLOR_BTNTEXT));
  m_label.SetWindowText(LoadAppString(3068));
  const std::initializer_list<UINT> window = {1105, 1094, 1092, 1104, 1070, 1074, 1084, 1088,
                                              1040, 1101, 1045, 1049, 1054, 1061, 1036};
  if (m_nRetrieveType != 0) {
    // A start date is kept only for type 3. The other nonzero types drop it.
    if (m_nRetrieveType != 3) m_strStartDate.clear();
    panel::Enable(*this, {1090, 1057}, m_nRetrieveType == 3);
    panel::Enable(*this, window, true);
    UpdateData(platform::FALSE);
    // The span rules run after the controls are written, because each rule first reads the
    // controls back into the members.
    AfterRule();
    BeforeRule();
  } else {
    m_strStartDate.clear();
    m_strEndDate.clear();
    panel::Enable(*this, {1090, 1057}, false);
    panel::Enable(*this, window, false);
    UpdateData(platform::FALSE);
  }
}

// When the given span is checked, it disables the fixed end date and enables its own unit and
// count controls. It then clears the end date and defaults the start date to today.
void COptionsGWSearchPage::spanRule(bool after) {
  UpdateData(platform::TRUE);
  const int32_t flag = after ? m_bAfter : m_bBefore;
  const int32_t other = after ? m_bBefore : m_bAfter;
  const UINT* controls = after ? kAfterControls : kBeforeControls;
  auto enableSpan = [&](bool on) {
    for (int i = 0; i < 5; ++i) panel::Enable(*this, {controls[i]}, on);
  };
  if (flag != 0) {
    // End-date button, label and field: a span takes the place of a fixed end date.
    panel::Enable(*this, {1105, 1094, 1092}, false);
    enableSpan(true);
    m_strEndDate.clear();
    if (m_strStartDate.empty()) m_strStartDate = today();
  } else {
    // When only the other span is set, the end date is still cleared, but the end-date controls
    // keep the state that span's rule gave them.
    if (other != 0) {
      m_strEndDate.clear();
      if (m_strStartDate.empty()) m_strStartDate = today();
    } else {
      // The end date becomes editable again only when neither span is checked.
      panel::Enable(*this, {1105, 1094, 1092}, true);
    }
    enableSpan(false);
  }
  UpdateData(platform::FALSE);
}

void COptionsGWSearchPage::AfterRule() { spanRule(true); }
void COptionsGWSearchPage::BeforeRule() { spanRule(false); }

// Enables the age field, its spin and its unit radios only while remove-old is checked.
void COptionsGWSearchPage::RemoveOldRule() {
  UpdateData(platform::TRUE);
  panel::Enable(*this, {1041, 1066, 1071, 1075, 1085, 1089}, m_bRemoveOld != 0);
}

// Runs when the start field loses focus. An empty or unparsable text becomes today when a span is
// on and stays empty otherwise. A valid text is reformatted and pushes an earlier end date up to
// it.
void COptionsGWSearchPage::StartDateCheck() {
  UpdateData(platform::TRUE);
  const bool flags = m_bBefore != 0 || m_bAfter != 0;
  if (m_strStartDate.empty()) {
    if (flags) {
      m_strStartDate = today();
      UpdateData(platform::FALSE);
    }
    return;
  }
  platform::COleDateTime start;
  if (!parseDate(m_strStartDate, start)) {
    if (flags) {
      m_strStartDate = today();
    } else {
      m_strStartDate.clear();
    }
  } else {
    platform::COleDateTime end;
    if (!m_strEndDate.empty()) {
      // An end date that does not parse stops the check before anything is written back, so the
      // start text stays as typed.
      if (!parseDate(m_strEndDate, end)) return;
      // Example: start on the 10th and end on the 5th makes the end the 10th.
      if (end.m_dt < start.m_dt) m_strEndDate = dateText(start);
    }
    m_strStartDate = dateText(start);
  }
  UpdateData(platform::FALSE);
}

// The reverse of StartDateCheck. An end date that does not parse is cleared, and an end before the
// start is raised to the start.
void COptionsGWSearchPage::EndDateCheck() {
  UpdateData(platform::TRUE);
  if (m_strEndDate.empty()) return;
  platform::COleDateTime end;
  if (!parseDate(m_strEndDate, end)) {
    m_strEndDate.clear();
  } else {
    platform::COleDateTime start;
    if (!m_strStartDate.empty()) {
      // A start date that does not parse stops the check, and nothing is written back.
      if (!parseDate(m_strStartDate, start)) return;
      if (start.m_dt > end.m_dt) end = start;
    }
    m_strEndDate = dateText(end);
  }
  UpdateData(platform::FALSE);
}

// Shows the picker on the field's date, or on today when the field is empty or does not parse. It
// also sets the command the picker sends on closing: 2029 for start, 2030 for end. OnMessage
// routes that command to OnPickerClosed.
void COptionsGWSearchPage::OpenPicker(bool start) {
  UpdateData(platform::TRUE);
  CDatePickerWnd& picker = Picker(start);
  const std::string& text = start ? m_strStartDate : m_strEndDate;
  platform::COleDateTime date;
  if (!parseDate(text, date)) date = now();
  picker.m_dtShown = date;
  picker.m_nCommandId = start ? 2029 : 2030;
  QWidget* button = start ? static_cast<QWidget*>(&m_startButton) : static_cast<QWidget*>(&m_endButton);
  // The picker is created only when it is not open, at the button's screen position. Otherwise the
  // open one is reused.
  if (!picker.m_bOpen) {
    picker.Create(QRect(button->mapToGlobal(QPoint(0, 0)), QSize(100, 100)), this, start ? 1010 : 1011);
  }
  picker.SetDate(date);
  picker.show();
}

// Takes the picked date into the field when it differs from the field's date or the field is
// empty. It then runs the matching date check so the order of the two dates is kept.
void COptionsGWSearchPage::OnPickerClosed(bool start) {
  UpdateData(platform::TRUE);
  std::string& text = start ? m_strStartDate : m_strEndDate;
  platform::COleDateTime current;
  if (!parseDate(text, current)) current = now();
  const std::string picked = dateText(Picker(start).m_dtShown);
  // Comparing formatted text compares by day only. A field that does not parse is compared as if
  // it held today.
  if (picked != dateText(current) || text.empty()) {
    text = picked;
    UpdateData(platform::FALSE);
  }
  if (start) {
    StartDateCheck();
  } else {
    EndDateCheck();
  }
}

// Only the two picker-closing commands are handled; every other message returns 0.
LRESULT COptionsGWSearchPage::OnMessage(UINT message, WPARAM wParam, LPARAM) {
  if (message != platform::WM_COMMAND) return 0;
  const UINT command = static_cast<UINT>(wParam & 0xFFFF);
  if (command == 2029 || command == 2030) {
    OnPickerClosed(command == 2029);
    return 1;
  }
  return 0;
}

// Stores the members back into the session's differently named fields, the reverse of
// LoadSettings.
void COptionsGWSearchPage::Apply() {
  SyncSession& s = m_owner.Session();
  s.m_nRetrieveTypeGW = static_cast<uint8_t>(m_nRetrieveType);
  s.m_strStartDateGW = m_strStartDate;
  s.m_bBeforeGW = m_bBefore;
  s.m_nBeforeUnitGW = m_nBeforeSpan;
  s.m_nBeforeTypeGW = static_cast<uint8_t>(m_nBeforeUnit);
  s.m_bAfterGW = m_bAfter;
  s.m_nAfterUnitGW = m_nAfterSpan;
  s.m_nAfterTypeGW = static_cast<uint8_t>(m_nAfterUnit);
  s.m_strEndDateGW = m_strEndDate;
  s.m_bRemoveOldGW = m_bRemoveOld;
  s.m_nRemoveOldValueGW = m_nRemoveOldAge;
  s.m_nRemoveOldTypeGW = static_cast<uint8_t>(m_nRemoveOldUnit);
}

// ---- Advanced (mail)

COptionsGWAdvancedPage::COptionsGWAdvancedPage(CConsoleDlg& owner) : COptionsPanel(10026, owner) { LoadSettings(); }

// Recipients and message size are clamped on load to their spin ranges. The item limit is clamped
// only when one of the fields loses focus.
void COptionsGWAdvancedPage::LoadSettings() {
  const SyncSession& s = m_owner.Session();
  m_nRecipients = s.m_nRecipientSizeGW;
  m_nMessageSize = s.m_nMessageSizeGW;
  m_nSizeRule = s.m_nSizeLimitGW;
  m_bLimitItems = s.m_bLimitItemsGW;
  m_nItemLimit = s.m_nLimitItemNumberGW;
  m_bDeleteDatabase = s.m_bDeleteDBGW;
  panel::Clamp<uint32_t>(m_nRecipients, 1, 20);
  panel::Clamp<uint32_t>(m_nMessageSize, 32, 1024);
}

bool COptionsGWAdvancedPage::OnInitDialog() {
  COptionsPanel::OnInitDialog();
  // Each tuple holds a spin id, its buddy edit, the low and high limits and the start position, in
  // the order message size, recipients, item limit.
  const std::tuple<UINT, UINT, int, int, uint32_t> spins[3] = {
      {1142, 1140, 32, 1024, m_nMessageSize}, {1147, 1144, 1, 20, m_nRecipients}, {1200, 1196, 1, 9999, m_nItemLimit}};
  for (int i = 0; i < 3; ++i) {
    const auto& [id, buddy, low, high, position] = spins[i];
    m_spins[i].SubclassDlgItem(id, this, buddy);
    m_spins[i].SetRange32(low, high);
    m_spins[i].SetPos(position);
  }
  for (const UINT id : {42u, 1146u, 1148u, 1193u}) panel::OnClicked(*this, id, [this] { Refresh(); });
  panel::OnClicked(*this, 1160, [this] { OnDeleteDatabase(); });
  // Leaving any of the three fields clamps all three. Nothing changes if UpdateData reports
  // failure.
  for (const UINT id : {1140u, 1144u, 1196u}) {
    panel::OnKillFocus(*this, id, [this] {
      if (!UpdateData(platform::TRUE)) return;
      panel::Clamp<uint32_t>(m_nRecipients, 1, 20);
      panel::Clamp<uint32_t>(m_nMessageSize, 32, 1024);
      panel::Clamp<uint32_t>(m_nItemLimit, 1, 9999);
      UpdateData(platform::FALSE);
    });
  }
  UpdateData(platform::FALSE);
  Refresh();
  return true;
}

BOOL COptionsGWAdvancedPage::DoDataExchange(BOOL save) {
  const bool s = save != 0;
  if (!panel::Number(*this, 1144, m_nRecipients, s) || !panel::Number(*this, 1140, m_nMessageSize, s) ||
      !panel::Number(*this, 1196, m_nItemLimit, s)) {
    return platform::FALSE;
  }
  // The size rule is the index among three radios. In Refresh, only index 2 enables the size
  // fields.
  panel::Radio(*this, {42, 1146, 1148}, m_nSizeRule, s);
  panel::Check(*this, 1193, m_bLimitItems, s);
  panel::Check(*this, 1160, m_bDeleteDatabase, s);
  return platform::TRUE;
}

void COptionsGWAdvancedPage::Refresh() {
  UpdateData(platform::TRUE);
  // Values outside 0..2 leave the size controls' enabling unchanged.
  if (m_nSizeRule == 0 || m_nSizeRule == 1 || m_nSizeRule == 2) {
    panel::Enable(*this, {1150, 1140, 1142, 1155, 1151, 1144, 1147, 1153}, m_nSizeRule == 2);
  }
  panel::Enable(*this, {1196, 1200, 1198}, m_bLimitItems != 0);
}

// Asks for confirmation when the box has just been checked; any answer but Yes clears it again.
// Unchecking needs no confirmation.
void COptionsGWAdvancedPage::OnDeleteDatabase() {
  UpdateData(platform::TRUE);
  if (m_bDeleteDatabase == 0) return;
  if (ShowMessageBox(LoadAppString(1476), platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES) {
    m_bDeleteDatabase = 0;
    UpdateData(platform::FALSE);
  }
}

// When a run reports that the delete-database one-shot was cleared, the box is cleared too and
// written straight to its control.
void COptionsGWAdvancedPage::OnRunEnded(uint32_t clearedOneShots) {
  if ((clearedOneShots & SYNC_ONE_SHOT_DELETE_DB) == 0) return;
  m_bDeleteDatabase = 0;
  panel::Check(*this, 1160, m_bDeleteDatabase, false);
}

void COptionsGWAdvancedPage::Apply() {
  SyncSession& s = m_owner.Session();
  // Narrowed to the session's 16-bit and 8-bit fields.
  s.m_nRecipientSizeGW = static_cast<uint16_t>(m_nRecipients);
  s.m_nMessageSizeGW = static_cast<uint16_t>(m_nMessageSize);
  s.m_nSizeLimitGW = static_cast<uint8_t>(m_nSizeRule);
  s.m_bLimitItemsGW = m_bLimitItems;
  s.m_nLimitItemNumberGW = static_cast<uint16_t>(m_nItemLimit);
  s.m_bDeleteDBGW = m_bDeleteDatabase;
}

// ---- Folders

namespace {

// The folders the tree does not offer: a kind the handheld's tree leaves out
// (IsHiddenFolderKind), one of no kind (0), and type 3. Every special folder
// of the account (IsSpecialFolderKind) is offered: the handheld takes it.
bool hiddenType(int32_t type) {
  // A negative type matches none of these tests, so such a folder is offered.
  return type == 0 || type == 3 || (type > 0 && IsHiddenFolderKind(static_cast<platform::DWORD>(type)));
}

// Returns the normal and selected image indices for a folder type; unlisted types use 0 and 1.
// Example: type 5 draws images 6 and 7.
std::pair<int, int> folderImages(int32_t type) {
  switch (type) {
    case 1: return {2, 3};
    case 2: return {8, 9};
    case 5: return {6, 7};
    case 6: return {4, 5};
    case 7: return {14, 15};
    case 9: return {18, 19};
    case 10: return {22, 23};
    case 11: return {20, 21};
    case 12: return {26, 27};
    case 13: return {32, 33};
    default: return {0, 1};
  }
}

// Every item from the first, depth first: an item, its children, its next sibling.
template <class F>
void walkTree(CCheckTreeCtrl& tree, HTREEITEM item, F visit) {
  for (; item != nullptr; item = tree.GetNextSiblingItem(item)) {
    visit(item);
    walkTree(tree, tree.GetChildItem(item), visit);
  }
}

}  // namespace

// Loads the two session flags at construction. OnMessage receives the page's raw messages.
COptionsGWFoldersPage::COptionsGWFoldersPage(CConsoleDlg& owner)
    : COptionsPanel(10025, owner),
      m_window(this, "FoldersPanel", [this](UINT m, WPARAM w, LPARAM l) { return OnMessage(m, w, l); }) {
  LoadSettings();
}

void COptionsGWFoldersPage::LoadSettings() {
  m_bFolderListing = m_owner.Session().m_bFolderWalk;
  m_bRemoveFolders = m_owner.Session().m_bRemoveFoldersGW;
}

// Builds the image lists, with a different strip for clients below kFolderTypesBuild. It fills the
// tree only if a groupware session is ready or can be started.
bool COptionsGWFoldersPage::OnInitDialog() {
  COptionsPanel::OnInitDialog();
  panel::Heading(*this, 1165, m_label);
  m_tree.SubclassDlgItem(1004, this);
  constexpr COLORREF kGreen = RGB(0, 255, 0);
  if (m_owner.Globals().m_nClientBuild < kFolderTypesBuild) {
    m_images.Create(16, 16, ILC_COLOR8 | ILC_MASK, 8, 1);
    m_images.Add(platform::LoadBitmap(10007), kGreen);
  } else {
    m_images.Create(16, 16, ILC_COLOR8 | ILC_MASK, 8, 1);
    m_images.Add(platform::LoadBitmap(14093), kGreen);
  }
  m_stateImages.Create(16, 16, ILC_COLOR8 | ILC_MASK, 4, 1);
  m_stateImages.Add(platform::LoadBitmap(7704), kGreen);
  m_tree.SetImageList(&m_images, TVSIL_NORMAL);
  m_tree.SetImageList(&m_stateImages, TVSIL_STATE);
  m_tree.m_bCheckBoxes = platform::TRUE;
  panel::OnClicked(*this, 4003, [this] { CheckAll(); });
  panel::OnClicked(*this, 4006, [this] { UncheckAll(); });
  panel::OnClicked(*this, 1006, [this] { RefreshFolders(); });
  // If starting the session returns 0, the page shows with an empty tree. Apply then leaves the
  // stored selection untouched.
  if (!m_owner.GroupwareReady()) {
    m_owner.CollectLoginSettings();
    if (m_owner.StartGroupwareSession(1) == 0) return true;
  }
  FillTree();
  UpdateData(platform::FALSE);
  return true;
}

BOOL COptionsGWFoldersPage::DoDataExchange(BOOL save) {
  panel::Check(*this, 1292, m_bFolderListing, save != 0);
  panel::Check(*this, 1159, m_bRemoveFolders, save != 0);
  return platform::TRUE;
}

void COptionsGWFoldersPage::ClearTree() { m_tree.DeleteAllItems(); }

// Builds the tree in one pass over the session's folder list. A parent is found only if it came
// earlier in the list. Ids are matched without regard to case by upper-casing them.
void COptionsGWFoldersPage::FillTree() {
  PumpMessages();
  ShowWaitCursor();
  SessionList<FolderEntry>& list = m_owner.Session().m_folderList;
  const FolderEntryMap& selected = m_owner.Globals().m_folderMap;
  // Each record's item, to find the parent of the next level.
  std::map<const FolderEntry*, HTREEITEM> items;
  std::map<std::string, FolderEntry*> byId;
  HTREEITEM root = nullptr;
  for (const auto& entry : list) {
    FolderEntry* record = entry.get();
    // Each record is registered before its parent is looked up. A record that names itself as its
    // parent is caught by the parent->second == record test.
    byId.emplace(platform::ToUpperText(record->m_strFolderId), record);
    const auto parent = byId.find(platform::ToUpperText(record->m_strParentId));
    FolderEntry* parentRecord =
        record->m_strParentId.empty() || parent == byId.end() || parent->second == record ? nullptr : parent->second;
    if (hiddenType(record->m_nType)) {
      // A hidden child counts down its parent's subfolder count, and at 0 the parent item loses
      // its expand button. This changes the record held in the session list.
      if (parentRecord != nullptr && parentRecord->m_nSubfolderCount > 0 && --parentRecord->m_nSubfolderCount == 0) {
        const auto at = items.find(parentRecord);
        if (at != items.end()) m_tree.SetItemHasChildren(at->second, false);
      }
      continue;
    }
    // A folder under a hidden one goes under the nearest shown ancestor.
    HTREEITEM parentItem = TVI_ROOT;
    // Climbs through hidden or unlisted ancestors. Example: shown A, hidden B under A, and C under
    // B puts C under A. With no shown ancestor the item goes to the root.
    for (FolderEntry* up = parentRecord; up != nullptr;) {
      const auto at = items.find(up);
      if (at != items.end()) {
        parentItem = at->second;
        break;
      }
      const auto next = byId.find(platform::ToUpperText(up->m_strParentId));
      up = up->m_strParentId.empty() || next == byId.end() || next->second == up ? nullptr : next->second;
    }
    const auto [image, selectedImage] = folderImages(record->m_nType);
    HTREEITEM item = m_tree.InsertItem(record->m_strName, image, selectedImage, parentItem);
    // Apply reads this value back as a FolderEntry pointer into the session list.
    m_tree.SetItemData(item, reinterpret_cast<uintptr_t>(record));
    // Every item gets state image 1 before the stored selection is applied.
    m_tree.SetItemState(item, INDEXTOSTATEIMAGEMASK(1), TVIS_STATEIMAGEMASK);
    if (record->m_nSubfolderCount > 0) m_tree.SetItemHasChildren(item, true);
    // The first item inserted is the one expanded at the end.
    if (root == nullptr) root = item;
    items[record] = item;
    // Folders found in the stored selection map get check value 0, the value CheckAll uses.
    if (selected.count(record->m_strFolderId) != 0) m_tree.SetItemCheck(item, 0);
  }
  if (root != nullptr) m_tree.Expand(root, TVE_EXPAND);
  ShowArrowCursor();
  PumpMessages();
}

// Asks for confirmation once per page and does not ask again after a Yes. It then passes 0 to
// every item.
void COptionsGWFoldersPage::CheckAll() {
  if (m_bSelectAllConfirmed == 0) {
    if (ShowMessageBox(LoadAppString(1486), platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES) return;
    m_bSelectAllConfirmed = 1;
  }
  walkTree(m_tree, m_tree.GetRootItem(), [this](HTREEITEM item) {
    m_tree.SetItemCheck(item, 0);
  });
}

// Passes 1 to every item, the opposite of CheckAll. It never asks for confirmation.
void COptionsGWFoldersPage::UncheckAll() {
  walkTree(m_tree, m_tree.GetRootItem(), [this](HTREEITEM item) {
    m_tree.SetItemCheck(item, 1);
  });
}

// Rebuilds only when the page window exists: it clears the tree, reloads the folder list for the
// current account, then refills the tree.
void COptionsGWFoldersPage::RefreshFolders() {
  PumpMessages();
  ShowWaitCursor();
  if (HasWindow()) {
    ClearTree();
    m_owner.LoadFolderTree(m_owner.GroupwareSession().GetCurrentAccount());
    FillTree();
    UpdateData(platform::FALSE);
  }
  ShowArrowCursor();
  PumpMessages();
}

// The page handles no raw messages; it always returns 0.
LRESULT COptionsGWFoldersPage::OnMessage(UINT, WPARAM, LPARAM) { return 0; }

void COptionsGWFoldersPage::Apply() {
  SyncSession& s = m_owner.Session();
  s.m_bFolderWalk = m_bFolderListing;
  s.m_bRemoveFoldersGW = m_bRemoveFolders;
  // A tree that shows no folders (the login failed, nothing was read) is no
  // choice of the user's: the stored selection stays as it is.
  if (m_tree.GetRootItem() == nullptr) return;
  // The selection map is rebuilt from scratch from the checked items.
  FolderEntryMap& map = m_owner.Globals().m_folderMap;
  map.clear();
  // This flag stays 1 only when no item is checked.
  s.m_bAllFolders = 1;
  walkTree(m_tree, m_tree.GetRootItem(), [&](HTREEITEM item) {
    const auto* record = reinterpret_cast<const FolderEntry*>(m_tree.GetItemData(item));
    if (record == nullptr) return;
    // Each item is matched to the session list by folder id without regard to case, not by its
    // stored pointer.
    for (const auto& entry : s.m_folderList) {
      if (!platform::EqualsNoCase(entry->m_strFolderId, record->m_strFolderId)) continue;
      if (m_tree.IsItemChecked(item)) {
        entry->m_nSelected = 1;
        s.m_bAllFolders = 0;
        // The map holds its own copies, so later changes to the session list do not reach it.
        map[entry->m_strFolderId] = std::make_unique<FolderEntry>(*entry);
      } else {
        entry->m_nSelected = 0;
      }
      break;
    }
  });
}
