/*
 * Runs the handheld's form for writing mail, appointments, tasks and notes, either from defaults
 * or from an existing item that is replied to, forwarded, resent or edited. OnInitDialog fills the
 * member strings and dates first, marks empty fields with placeholders, and only then copies
 * everything into the controls with DoDataExchange(false). Later edits come back through
 * DoDataExchange(true). FieldText treats a placeholder as empty text, so the checks never mistake
 * it for input. Losing focus on a time or date control runs the end checks, so the end is never
 * left before the start, and OnOK runs the same checks before it validates recipients and accepts.
 * The free helpers parse times and task priorities and build the notes shown for shortened
 * recipient lists and texts, and CItemOptionsDlg edits priority and privacy.
 */
#include "pdaclient/compose_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "mailboxdb/device_user_record.h"
#include "mailboxdb/folder_record.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "pdaclient/address_dialogs.h"
#include "pdaclient/client_app.h"
#include "pdaclient/client_ids.h"
#include "pdaclient/image_button.h"
#include "pdaclient/startup_dialogs.h"
#include "pdaclient/text_choice_dialogs.h"
#include "pdafoundation/date_functions.h"
#include "pdafoundation/language.h"
#include "pdafoundation/message_box.h"
#include "pdashell/input_panel.h"
#include "platform/byte_codec.h"
#include "platform/messagebox.h"
#include "platform/text.h"

namespace {

// Controls of template 129.
constexpr int kFieldEdits[CComposeDlg::kFieldCount] = {1002, 1005, 1008, 1011, 1014};
constexpr int kMessage = 1012;
constexpr int kPriorityText = 1028;
constexpr int kCompleted = 1022;
constexpr int kStartTime = 1037;
constexpr int kEndTime = 1036;
constexpr int kStartDate = 1017;
constexpr int kEndDate = 1019;
// Labels attached in OnInitDialog pass clicks to OnCommand with their own id: 1001, 1004, 1007 and
// 1010 open a text entry dialog, and 1020 runs OnOK.
constexpr int kLabelIds[8] = {1001, 1004, 1007, 1010, 1013, 1015, 1018, 1020};
constexpr int kContactButtons[3] = {1003, 1006, 1009};
constexpr int kExpandButton = 1016;
constexpr platform::UINT ID_FORM_SEND = 4050;
// Shares its value with label 1020, so clicking the task priority label goes to the same OnOK case
// as the send command.
constexpr platform::UINT ID_TASK_PRIORITY_LABEL = 1020;

// True for any ASCII letter of either case; digits, punctuation and letters of other scripts give
// false.
bool isUpperLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// An invalid or null date gives a null QDate; the time of day is dropped.
QDate qdateOf(const platform::COleDateTime& date) {
  if (date.GetStatus() != platform::COleDateTime::valid) return {};
  return QDate(date.GetYear(), date.GetMonth(), date.GetDay());
}

// An empty picker date gives status invalid, not null; only noDate below marks "no date", and the
// due-date handling depends on that difference.
platform::COleDateTime dateOf(const QDate& date) {
  if (!date.isValid()) {
    platform::COleDateTime invalid;
    invalid.SetStatus(platform::COleDateTime::invalid);
    return invalid;
  }
  return platform::COleDateTime(date.year(), date.month(), date.day(), 0, 0, 0);
}

// Null status means "no date", so keepEndAfterStart leaves a task's due date empty instead of
// copying the start into it.
platform::COleDateTime noDate() {
  platform::COleDateTime none;
  none.SetStatus(platform::COleDateTime::null);
  return none;
}

}  // namespace

// Accepts an hour of one or two digits, ':' or '.', exactly two minute digits, and an optional
// AM/PM suffix. For example, "9:05 pm" gives 21:05, while "7:5" and "25:00" fail. When it fails,
// hour and minute are left unchanged.
bool ParseTimeText(const std::u16string& input, int& hour, int& minute) {
  const std::u16string text = TrimmedText(input);
  size_t i = 0;
  // Reads up to maxDigits digits starting at the shared index i and moves i past them; it fails
  // only when no digit is there.
  auto number = [&](int maxDigits, int& value) {
    int digits = 0;
    value = 0;
    while (i < text.size() && digits < maxDigits && text[i] >= u'0' && text[i] <= u'9') {
      value = value * 10 + (text[i] - u'0');
      ++i;
      ++digits;
    }
    return digits > 0;
  };
  int h = 0;
  int m = 0;
  if (!number(2, h) || i >= text.size() || (text[i] != u':' && text[i] != u'.')) return false;
  ++i;
  const size_t minuteStart = i;
  // Minutes must be exactly two digits. In "10:305", "30" is read and the extra "5" becomes an
  // unknown suffix, so the text is refused.
  if (!number(2, m) || i - minuteStart != 2) return false;
  while (i < text.size() && text[i] == u' ') ++i;
  // The suffix is compared as a whole, so forms such as "P.M." are refused.
  const std::u16string rest = text.substr(i);
  if (rest.empty()) {
    if (h > 23) return false;
  } else {
    const bool pm = rest == u"PM" || rest == u"pm" || rest == u"P" || rest == u"p";
    const bool am = rest == u"AM" || rest == u"am" || rest == u"A" || rest == u"a";
    // The formatter writes the hour of a 12-hour clock as it is from 1 to 12
    // and midnight's hour as 0 ("0:30 AM"); "12:30 AM" is the usual form.
    if ((!pm && !am) || h > 12) return false;
    // Examples: "12:15 PM" gives 0 + 12 = 12, "12:15 AM" gives 0, and "0:30 AM" also gives 0.
    h = h % 12 + (pm ? 12 : 0);
  }
  // The minute range is checked last, so "10:75" fails whatever suffix follows.
  if (m > 59) return false;
  hour = h;
  minute = m;
  return true;
}

// Examples: letter "B" with 3 gives "B3", and number 0 gives just the letter, which is empty text
// when the letter is empty too.
std::u16string FormatTaskPriority(const std::u16string& letter, platform::DWORD number) {
  if (number < 1) return letter;
  return letter + platform::Utf8ToUtf16(std::to_string(number));
}

// Reads an optional leading letter and then digits, stopping at the first non-digit, so "B12x"
// gives "B" and 12. Text that starts with anything other than a letter or digit gives an empty
// letter and 0.
void ParseTaskPriority(const std::u16string& input, std::u16string& letter, platform::DWORD& number) {
  const std::u16string text = TrimmedText(input);
  letter.clear();
  number = 0;
  if (text.empty()) return;
  size_t i = 0;
  if (isUpperLetter(text[0])) {
    letter = text.substr(0, 1);
    i = 1;
  }
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    number = number * 10 + static_cast<platform::DWORD>(text[i] - u'0');
    // Stops adding digits once the value passes 0xFFFF, so the result is at most 65535 * 10 + 9 =
    // 655359.
    if (number > 0xFFFF) break;
  }
}

// Start and end begin as the current time. A default priority is taken from the user settings only
// when it is 1 to 3; otherwise m_dwPriority keeps its initial value.
CComposeDlg::CComposeDlg(QWidget* parent) : CBaseMenuDialog(IDD_COMPOSE, parent) {
  m_dtStart = platform::COleDateTime::GetCurrentTime();
  m_dtEnd = m_dtStart;
  if (CClientApp* app = GetClientApp(); app && app->GetDatabase() && app->GetDatabase()->GetSettings()) {
    const int priority = app->GetDatabase()->GetSettings()->m_nOptionWords[USER_OPTION_PRIORITY];
    if (priority >= 1 && priority <= 3) m_dwPriority = static_cast<platform::DWORD>(priority);
  }
}

CComposeDlg::~CComposeDlg() = default;

// field must be below kFieldCount, because it indexes kFieldEdits directly.
QWidget* CComposeDlg::fieldWidget(Field field) const { return GetDlgItem(kFieldEdits[field]); }

// A field still showing its placeholder reads as empty, so the send and cancel checks ignore
// placeholder text.
std::u16string CComposeDlg::FieldText(Field field) const {
  if (m_bPlaceholder[field]) return {};
  switch (field) {
    case kTo: return m_strTo;
    case kCC: return m_strCC;
    case kBC: return m_strBC;
    case kSubject: return m_strSubject;
    case kPlace: return m_strPlace;
    default: return {};
  }
}

bool CComposeDlg::OnInitDialog() {
  CBaseMenuDialog::OnInitDialog();
  const bool bAppointment = m_dwKind == ITEM_KIND_APPOINTMENT;
  // Both time boxes list the day in half hours.
  if (bAppointment) {
    // The lists must be filled before DoDataExchange(false) sets their edit text further down.
    for (int id : {kStartTime, kEndTime}) {
      if (auto* box = GetDlgItemAs<QComboBox>(id)) {
        box->clear();
        for (int slot = 0; slot < 48; ++slot) {
          // There are 48 slots, with hour slot/2 and minute (slot%2)*30; slot 21 gives 10:30. The
          // date 1899-12-30 is the zero date of COleDateTime, so only the time matters here.
          box->addItem(QString::fromStdU16String(PdaFormatTime(platform::COleDateTime(1899, 12, 30, slot / 2, (slot % 2) * 30, 0), 0)));
        }
        // No slot is preselected, so the text written by DoDataExchange is what the box shows.
        box->setCurrentIndex(-1);
        // As wide as the widest time of the list needs ("10:30 PM"): the
        // date beside it gives way first, so no hour is cut.
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        box->setMinimumWidth(box->sizeHint().width());
      }
    }
  }
  if (m_pSource) {
    fillFromSource();
  } else {
    fillNew();
  }
  // The menu bar by kind and mode.
  platform::UINT menu = IDR_COMPOSE_SEND;
  // Posted items (saved rather than sent) get menus of their own, and appointments a separate
  // variant in each mode.
  if (m_bPosted) {
    menu = bAppointment ? IDR_COMPOSE_POSTED_APPOINTMENT : IDR_COMPOSE_POSTED;
  } else if (bAppointment) {
    menu = IDR_COMPOSE_APPOINTMENT;
  }
  SetMenuBar(menu);
  const char16_t* word = m_dwKind == ITEM_KIND_APPOINTMENT ? u"Appointment"
                         : m_dwKind == ITEM_KIND_TASK      ? u"Task"
                         : m_dwKind == ITEM_KIND_NOTE      ? u"Note"
                                                           : u"Mail";
  // "Edit" appears only for a source item that is neither replied to nor forwarded. The later
  // checks overwrite the title in order, so Resend wins over Forward, and Forward wins over Reply.
  std::u16string title = std::u16string(m_pSource && !m_nReplyMode && !m_bForward ? u"Edit " : u"New ") + word;
  if (m_nReplyMode) title = u"Reply";
  if (m_bForward) title = u"Forward";
  if (m_bResend) title = u"Resend";
  setWindowTitle(QString::fromStdU16String(title));
  // Editable fields in the header colours with the edits' menu.
  for (int f = 0; f < kFieldCount; ++f) {
    m_fields[f].m_nMenuId = IDM_EDIT_POPUP;
    m_fields[f].m_bSingleLine = 1;
    m_fields[f].m_crBackground = CLIENT_HEADER_BACKGROUND;
    m_fields[f].m_crText = CLIENT_HEADER_TEXT;
    // Each header edit is attached and coloured only if its control exists in the template.
    if (m_fields[f].Attach(fieldWidget(static_cast<Field>(f)))) m_fields[f].ApplyColours();
    if (QWidget* widget = fieldWidget(static_cast<Field>(f))) widget->installEventFilter(this);
  }
  m_editPriority.m_nMenuId = IDM_EDIT_POPUP;
  m_editPriority.m_crBackground = CLIENT_HEADER_BACKGROUND;
  m_editPriority.m_crText = CLIENT_HEADER_TEXT;
  if (m_editPriority.Attach(GetDlgItem(kPriorityText))) m_editPriority.ApplyColours();
  m_editMessage.m_nMenuId = IDM_EDIT_POPUP;
  m_editMessage.Attach(GetDlgItem(kMessage));
  // Each text as long as its record's: an address line as long as any list
  // a record holds reads (its list is checked on sending).
  for (auto& field : m_fields) field.SetLimit(platform::kMaxText16Units);
  m_editMessage.SetLimit(platform::kMaxText16Units);
  if (IsTextCut()) {
    // The handheld holds the start of the text only: a rewrite here could
    // not replace the whole text in pdaclient, so the person is told at
    // the first try, and the text stays as it is.
    m_editMessage.SetReadOnly(true);
    m_editMessage.m_strReadOnlyNote = kCutTextNote;
  }
  // The 8 labels are attached as clickable, each forwarding its own id to OnCommand.
  for (int i = 0; i < 8; ++i) {
    if (auto* label = GetDlgItemAs<QLabel>(kLabelIds[i])) {
      m_labels[i].Attach(label, static_cast<platform::UINT>(kLabelIds[i]), [this](platform::UINT id) { OnCommand(id); });
    }
  }
  for (int id : {kStartTime, kEndTime, kStartDate, kEndDate}) {
    if (QWidget* widget = GetDlgItem(id)) widget->installEventFilter(this);
  }
  if (auto* label = GetDlgItemAs<QLabel>(1018)) {
    // Label 1018 reads "Due" for tasks and "End" for every other kind.
    label->setText(QString::fromStdU16String(PdaLoadString(m_dwKind == ITEM_KIND_TASK ? IDS_DUE_LABEL : IDS_END_LABEL) + u":"));
  }
  if (auto* due = GetDlgItemAs<QDateEdit>(kEndDate); due && m_dwKind == ITEM_KIND_TASK) {
    // "None", the picker's first day, lies just before the start (or an
    // earlier due date): a task without a due date keeps none when its form
    // is saved, a step up or the calendar starts from the start date, and a
    // step down from it takes a due date away.
    QDate first = qdateOf(m_dtStart);
    const QDate dueDate = qdateOf(m_dtEnd);
    // The earlier of the start and due dates sets the picker's lower bound.
    if (dueDate.isValid() && (!first.isValid() || dueDate < first)) first = dueDate;
    // Example: with a start of 5 March and no due date, "None" is 4 March; with a due date of 1
    // March it is 28 February. With neither date valid it falls back to 1 January 1900.
    m_noDueDate = first.isValid() ? first.addDays(-1) : QDate(1900, 1, 1);
    due->setMinimumDate(m_noDueDate);
    due->setSpecialValueText(QString::fromStdU16String(PdaLoadString(IDS_NO_DUE_DATE)));
  }
  // Placeholders are set after fillFromSource/fillNew so they fill only fields left empty, and
  // before DoDataExchange so the controls show them.
  setPlaceholders();
  DoDataExchange(false);
  if (auto* more = GetDlgItemAs<QLabel>(IDC_MORE_RECIPIENTS)) more->setText(QString::fromStdU16String(m_strMoreRecipients));
  if (auto* cut = GetDlgItemAs<QLabel>(IDC_TEXT_CUT_NOTE)) cut->setText(QString::fromStdU16String(m_strCutText));
  // The contact buttons show their picture when sending; the header button
  // gets its own in LayOutFields.
  if (!m_bPosted) {
    for (int id : kContactButtons) SetButtonBitmap(GetDlgItemAs<QPushButton>(id), IDB_CONTACT_BUTTON);
  }
  // Runs after the data exchange so the note labels already hold their text when their visibility
  // is decided.
  LayOutFields();
  // The focus: the To field when sending; the place, the start date or the
  // subject when posted.
  QWidget* focus = fieldWidget(kSubject);
  if (!m_bPosted) {
    focus = fieldWidget(kTo);
  } else if (bAppointment) {
    focus = fieldWidget(kPlace);
  } else if (m_dwKind == ITEM_KIND_TASK || (m_dwKind == ITEM_KIND_NOTE && m_bExpanded)) {
    focus = GetDlgItem(kStartDate);
  }
  if (focus) focus->setFocus();
  // No text selected once the form shows.
  PostCommand(ID_EDIT_REMOVE_SELECTION);
  return true;
}

// Reply modes 1 and 2 answer the sender only; 3 and 4 add the source's recipients. Modes 2 and 4,
// like forwarding, quote the original text below the new message.
void CComposeDlg::fillFromSource() {
  const CItemRecord& source = *m_pSource;
  if (m_nReplyMode >= 1 && m_nReplyMode <= 4) {
    m_strTo = source.m_strSenderName;
    std::u16string to, cc, bc;
    CClientApp::FormatRecipientLists(&source.m_recipients, to, cc, bc);
    if (m_nReplyMode >= 3) {
      // The source's To list is joined with "; " only when there is a sender name to join it to.
      if (!to.empty()) m_strTo += (m_strTo.empty() ? u"" : u"; ") + to;
      m_strCC = cc;
      m_strBC = bc;
      m_strMoreRecipients = MoreRecipientsText(source, true);
    }
    const std::u16string prefix = PdaLoadString(IDS_REPLY_PREFIX);
    // The subject is kept as it is when the prefix and a colon appear anywhere in it. Example with
    // prefix "Re": "Hi" becomes "Re: Hi", and "Re: Hi" stays unchanged.
    m_strSubject = source.m_strSubject.find(prefix + u":") != std::u16string::npos
                       ? source.m_strSubject
                       : prefix + u": " + source.m_strSubject;
  } else if (m_bForward) {
    const std::u16string prefix = PdaLoadString(IDS_FORWARD_PREFIX);
    m_strSubject = source.m_strSubject.find(prefix + u": ") != std::u16string::npos
                       ? source.m_strSubject
                       : prefix + u": " + source.m_strSubject;
    m_strCutText = CutTextNote(source);
  }
  if (m_nReplyMode == 2 || m_nReplyMode == 4 || m_bForward) {
    const std::u16string created =
        source.m_dtCreated ? PdaFormatDateTime(*source.m_dtCreated, 0, 0) : std::u16string();
    // The quote starts with two empty lines, then a header ">>> sender date >>>", then the
    // original text. When the source has no creation date, the date part is empty.
    m_strMessage = u"\r\n\r\n>>> " + source.m_strSenderName + u" " + created + u" >>>\r\n" + source.m_strMessage;
  }
  // Replies and forwards stop here, so kind, dates and priority keep the form's own values.
  if (m_nReplyMode != 0 || m_bForward) return;
  // Editing a posted item: everything it holds.
  m_dwKind = source.m_dwKind;
  m_bPrivate = (source.m_dwStatus & ITEM_STATUS_PRIVATE) ? 1 : 0;
  if (source.m_dwPriority >= 1 && source.m_dwPriority <= 3) m_dwPriority = source.m_dwPriority;
  CClientApp::FormatRecipientLists(&source.m_recipients, m_strTo, m_strCC, m_strBC);
  m_strSubject = source.m_strSubject;
  m_strMessage = source.m_strMessage;
  // A source date counts only if it is present, valid and not the zero date 0.0; otherwise the
  // form keeps its own date.
  auto valid = [](const ItemDate& date) { return date && date->GetStatus() == platform::COleDateTime::valid && date->m_dt != 0.0; };
  if (m_dwKind == ITEM_KIND_APPOINTMENT) {
    m_strPlace = source.m_strPlace;
    if (valid(source.m_dtStart)) {
      m_dtStart = *source.m_dtStart;
      m_strStartTime = PdaFormatTime(m_dtStart, 0);
    }
    if (valid(source.m_dtEnd)) {
      m_dtEnd = *source.m_dtEnd;
      m_strEndTime = PdaFormatTime(m_dtEnd, 0);
    }
    m_dwShowAs = source.m_dwShowAs;
  } else if (m_dwKind == ITEM_KIND_NOTE) {
    if (valid(source.m_dtStart)) m_dtStart = *source.m_dtStart;
  } else if (m_dwKind == ITEM_KIND_TASK) {
    if (valid(source.m_dtStart)) m_dtStart = *source.m_dtStart;
    // A task whose source has no valid due date gets a null end, which the due picker shows as
    // "None".
    m_dtEnd = valid(source.m_dtEnd) ? *source.m_dtEnd : noDate();
    m_strTaskPriority = FormatTaskPriority(source.m_strTaskLetter, source.m_dwTaskPriority);
    m_bCompleted = (source.m_dwStatus & ITEM_STATUS_COMPLETED) ? 1 : 0;
  }
}

// New items: an appointment's To defaults to the user's display name when that option is set, and
// the dates come from the main frame's current date.
void CComposeDlg::fillNew() {
  CClientApp* app = GetClientApp();
  const CDeviceUserRecord* settings = app && app->GetDatabase() ? app->GetDatabase()->GetSettings() : nullptr;
  if (m_dwKind == ITEM_KIND_APPOINTMENT && !m_bResend && settings &&
      settings->m_nOptionWords[USER_OPTION_APPOINTMENT_NAME] != 0) {
    m_strTo = settings->GetText(USER_TEXT_DISPLAY_NAME);
  }
  // A resend keeps the dates the caller put into the form and only formats their times into the
  // time boxes.
  if (m_bResend) {
    if (m_dtStart.GetStatus() == platform::COleDateTime::valid) m_strStartTime = PdaFormatTime(m_dtStart, 0);
    if (m_dtEnd.GetStatus() == platform::COleDateTime::valid) m_strEndTime = PdaFormatTime(m_dtEnd, 0);
    return;
  }
  if (app && app->GetMainFrame()) {
    m_dtStart = app->GetMainFrame()->GetCurrentDate();
    m_dtEnd = m_dtStart;
  }
  if (m_dwKind != ITEM_KIND_APPOINTMENT) return;
  // The next whole hour, and the default length after it.
  const platform::COleDateTime now = platform::COleDateTime::GetCurrentTime();
  // Takes the current hour, dropping the minutes, and adds one hour. Example: at 14:20 the start
  // is 15:00, and with length setting 3 (15 minutes) the end is 15:15. After 23:00 the start wraps
  // to 00:00; only its time is used.
  platform::COleDateTime start(1899, 12, 30, now.GetHour(), 0, 0);
  platform::COleDateTime end = start;
  PdaAddDateSpan(start, platform::COleDateTimeSpan(0, 1, 0, 0));
  int minutes = 60;
  // Length settings outside 1 to 5, or no settings at all, give 60 minutes.
  switch (settings ? settings->m_wAppointmentLength : 0) {
    case 1: minutes = 360; break;
    case 2: minutes = 20; break;
    case 3: minutes = 15; break;
    case 4: minutes = 10; break;
    case 5: minutes = 5; break;
    default: minutes = 60; break;
  }
  end = start;
  PdaAddDateSpan(end, platform::COleDateTimeSpan(0, 0, minutes, 0));
  m_strStartTime = PdaFormatTime(start, 0);
  m_strEndTime = PdaFormatTime(end, 0);
}

// Only empty texts are marked. To, CC and BC are marked only when sending, Place only for
// appointments, and Subject always. The flags are then copied into the edit wrappers.
void CComposeDlg::setPlaceholders() {
  auto mark = [this](Field field, std::u16string& text) {
    if (!text.empty()) return;
    text = kFieldPlaceholder;
    m_bPlaceholder[field] = true;
  };
  if (!m_bPosted) {
    mark(kTo, m_strTo);
    mark(kCC, m_strCC);
    mark(kBC, m_strBC);
  }
  if (m_dwKind == ITEM_KIND_APPOINTMENT) mark(kPlace, m_strPlace);
  mark(kSubject, m_strSubject);
  for (int f = 0; f < kFieldCount; ++f) m_fields[f].m_bPlaceholder = m_bPlaceholder[f] ? 1 : 0;
}

// bSave true copies controls into members, and false copies members into controls. Controls
// missing from the template are skipped, so their members keep their values.
void CComposeDlg::DoDataExchange(bool bSave) {
  std::u16string* texts[kFieldCount] = {&m_strTo, &m_strCC, &m_strBC, &m_strSubject, &m_strPlace};
  for (int f = 0; f < kFieldCount; ++f) {
    if (!m_fields[f].GetWidget()) continue;
    if (bSave) {
      *texts[f] = m_fields[f].GetText();
      // A typed character cleared the placeholder.
      if (m_bPlaceholder[f] && *texts[f] != kFieldPlaceholder) m_bPlaceholder[f] = false;
    } else {
      m_fields[f].SetText(*texts[f]);
      m_fields[f].m_bPlaceholder = m_bPlaceholder[f] ? 1 : 0;
      // A long address list shows from its beginning.
      if (QLineEdit* line = m_fields[f].LineEdit()) line->setCursorPosition(0);
    }
  }
  if (m_editMessage.GetWidget()) {
    if (bSave) {
      // A cut text is never changed from the form (see IsTextCut).
      if (!IsTextCut()) m_strMessage = m_editMessage.GetText();
    } else {
      m_editMessage.SetText(m_strMessage);
    }
  }
  if (m_editPriority.GetWidget()) {
    if (bSave) {
      m_strTaskPriority = m_editPriority.GetText();
    } else {
      m_editPriority.SetText(m_strTaskPriority);
    }
  }
  DDX_Check(this, kCompleted, m_bCompleted, bSave);
  // On save, the combo's current text is taken, which may be typed freely rather than one of the
  // 48 slots; CheckEndTime parses it later.
  for (auto [id, text] : {std::pair{kStartTime, &m_strStartTime}, std::pair{kEndTime, &m_strEndTime}}) {
    auto* box = GetDlgItemAs<QComboBox>(id);
    if (!box) continue;
    if (bSave) {
      *text = box->currentText().toStdU16String();
    } else {
      box->setEditText(QString::fromStdU16String(*text));
    }
  }
  for (auto [id, date] : {std::pair{kStartDate, &m_dtStart}, std::pair{kEndDate, &m_dtEnd}}) {
    auto* edit = GetDlgItemAs<QDateEdit>(id);
    if (!edit) continue;
    const bool dueDate = id == kEndDate && m_dwKind == ITEM_KIND_TASK;
    if (bSave) {
      *date = dueDate && edit->date() == m_noDueDate ? noDate() : dateOf(edit->date());
    } else if (date->GetStatus() == platform::COleDateTime::valid) {
      edit->setDate(qdateOf(*date));
    } else if (dueDate) {
      edit->setDate(m_noDueDate);
    }
  }
}

// Shows only the rows each kind and mode uses. The CC and BC rows, a note's date and the end or
// due date appear only when the header is expanded.
void CComposeDlg::LayOutFields() {
  const bool send = !m_bPosted;
  const bool appointment = m_dwKind == ITEM_KIND_APPOINTMENT;
  const bool task = m_dwKind == ITEM_KIND_TASK;
  const bool note = m_dwKind == ITEM_KIND_NOTE;
  auto show = [this](std::initializer_list<int> ids, bool visible) { ShowDlgItems(this, ids, visible); };
  show({1001, 1002, 1003}, send);
  show({IDC_MORE_RECIPIENTS}, send && !m_strMoreRecipients.empty());
  show({IDC_TEXT_CUT_NOTE}, !m_strCutText.empty());
  show({1004, 1005, 1006, 1007, 1008, 1009}, send && m_bExpanded);
  show({1013, 1014}, appointment);
  const bool firstDate = appointment || task || (note && m_bExpanded);
  show({1015, 1017}, firstDate);
  show({kStartTime}, firstDate && appointment);
  const bool secondDate = (appointment || task) && m_bExpanded;
  show({1018, 1019}, secondDate);
  show({kEndTime}, secondDate && appointment);
  show({1020, 1028}, task);
  show({kCompleted}, task && m_bPosted);
  // If the header picture cannot be set, the button falls back to an arrow character: up (U+25B2)
  // when expanded, down (U+25BC) when collapsed.
  if (auto* button = GetDlgItemAs<QPushButton>(kExpandButton); !SetButtonBitmap(button, IDB_HEADER_BUTTON, m_bExpanded ? 1 : 0)) {
    if (button) button->setText(QString(QChar(m_bExpanded ? 0x25B2 : 0x25BC)));
  }
}

// Reads m_strMessage, so callers must save the controls first. Posted items count subject, text
// and, for appointments, place; sent items count subject, text and the three address lines.
bool CComposeDlg::nothingEntered() const {
  const bool subjectEmpty = FieldText(kSubject).empty() && m_strMessage.empty();
  if (m_bPosted) return subjectEmpty && (m_dwKind != ITEM_KIND_APPOINTMENT || FieldText(kPlace).empty());
  return subjectEmpty && FieldText(kTo).empty() && FieldText(kCC).empty() && FieldText(kBC).empty();
}

// Text that cannot be parsed as a time is cleared. On the same day, an end before the start
// becomes the start plus one hour: a start of 15:30 and an end of 14:00 give 16:30.
void CComposeDlg::CheckEndTime() {
  DoDataExchange(true);
  if (m_strEndTime.empty()) return;
  int endHour = 0;
  int endMinute = 0;
  if (!ParseTimeText(m_strEndTime, endHour, endMinute)) {
    m_strEndTime.clear();
  } else {
    int startHour = 0;
    int startMinute = 0;
    platform::COleDateTime end(1899, 12, 30, endHour, endMinute, 0);
    if (ParseTimeText(m_strStartTime, startHour, startMinute) && PdaIsSameDay(m_dtStart, m_dtEnd) &&
        startHour * 60 + startMinute > endHour * 60 + endMinute) {
      end = platform::COleDateTime(1899, 12, 30, startHour, startMinute, 0);
      PdaAddDateSpan(end, platform::COleDateTimeSpan(0, 1, 0, 0));
      // A start of 23:30 gives an end of 00:30 on the zero date's next day, so the day is no
      // longer 30 and the end date moves to the day after the start.
      if (end.GetDay() != 30) {
        // Past midnight: the end is on the next day, never before the start.
        PdaCopyDateTimePart(m_dtEnd, m_dtStart, PDA_COPY_DATE);
        PdaAddDays(m_dtEnd, 1);
        if (auto* date = GetDlgItemAs<QDateEdit>(kEndDate)) date->setDate(qdateOf(m_dtEnd));
      }
    }
    // Parsed end times are rewritten in the formatter's style, so "9.05pm" shows as the formatter
    // writes 21:05.
    m_strEndTime = PdaFormatTime(end, 0);
  }
  if (auto* box = GetDlgItemAs<QComboBox>(kEndTime)) box->setEditText(QString::fromStdU16String(m_strEndTime));
}

void CComposeDlg::CheckStartDate() {
  DoDataExchange(true);
  // A start date left invalid in the picker is replaced by the current date and time.
  if (m_dtStart.GetStatus() != platform::COleDateTime::valid) m_dtStart = platform::COleDateTime::GetCurrentTime();
  keepEndAfterStart();
  DoDataExchange(false);
}

void CComposeDlg::CheckEndDate() {
  DoDataExchange(true);
  keepEndAfterStart();
  DoDataExchange(false);
}

// A missing or earlier end is replaced by the whole start value, time included. Example: a start
// of 10 May with an end of 8 May gives an end of 10 May.
void CComposeDlg::keepEndAfterStart() {
  // A task without a due date keeps none.
  if (m_dwKind == ITEM_KIND_TASK && m_dtEnd.GetStatus() == platform::COleDateTime::null) return;
  if (m_dtEnd.GetStatus() != platform::COleDateTime::valid || PdaCompareDate(m_dtEnd, m_dtStart) < 0) m_dtEnd = m_dtStart;
}

// Only focus loss on the time and date controls triggers a check; every event is still passed on
// to the base class.
bool CComposeDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    if (watched == GetDlgItem(kStartTime) || watched == GetDlgItem(kEndTime)) {
      CheckEndTime();
    } else if (watched == GetDlgItem(kStartDate)) {
      CheckStartDate();
    } else if (watched == GetDlgItem(kEndDate)) {
      CheckEndDate();
    }
  }
  return CBaseMenuDialog::eventFilter(watched, event);
}

// Maps the focused widget to its edit wrapper; date pickers, combos and any other control give
// null.
CEditCtrl* CComposeDlg::focusedEdit() {
  QWidget* focus = FocusedControl();
  if (!focus) return nullptr;
  for (auto& field : m_fields) {
    if (field.GetWidget() == focus) return &field;
  }
  if (m_editMessage.GetWidget() == focus) return &m_editMessage;
  if (m_editPriority.GetWidget() == focus) return &m_editPriority;
  return nullptr;
}

// field must be kTo, kCC or kBC, since only three texts are indexed. Example: "ann" plus "bob"
// gives "ann; bob", while a placeholder or empty line is simply replaced.
void CComposeDlg::appendAddress(Field field, const std::u16string& text) {
  DoDataExchange(true);
  std::u16string* texts[3] = {&m_strTo, &m_strCC, &m_strBC};
  std::u16string& target = *texts[field];
  if (m_bPlaceholder[field] || target.empty()) {
    target = text;
    m_bPlaceholder[field] = false;
  } else {
    target += u"; " + text;
  }
  DoDataExchange(false);
}

void CComposeDlg::pickContact(Field field) {
  CClientApp* app = GetClientApp();
  // An empty address, from a cancelled pick or a missing app, changes nothing.
  const std::u16string address = app ? app->PickContactAddress() : std::u16string();
  if (!address.empty()) appendAddress(field, address);
}

void CComposeDlg::enterText(Field field) {
  // Only four captions exist, so field must be kTo to kSubject; Place is never edited this way.
  static constexpr platform::UINT captions[] = {IDS_TO_CAPTION, IDS_CC_CAPTION, IDS_BC_CAPTION, IDS_SUBJECT_CAPTION};
  DoDataExchange(true);
  CAddressEntryDlg dialog(this);
  dialog.m_nLimit = platform::kMaxText16Units;
  dialog.m_strLabel = PdaLoadString(captions[field]) + u":";
  dialog.m_strText = FieldText(field);
  dialog.m_bReadOnly = 0;
  // On cancel, the fields stay as saved and no placeholder flag changes.
  if (dialog.DoModal() != platform::IDOK) return;
  std::u16string* texts[4] = {&m_strTo, &m_strCC, &m_strBC, &m_strSubject};
  *texts[field] = dialog.m_strText;
  m_bPlaceholder[field] = false;
  DoDataExchange(false);
  // After the subject is entered, the input panel is closed.
  if (field == kSubject) platform::SipShowIM(platform::SIPF_OFF);
  if (QWidget* widget = fieldWidget(field)) widget->setFocus();
}

// A read-only edit, such as a cut message, refuses the insert. The picked text goes in at the
// caret of the focused edit.
void CComposeDlg::insertQuickText() {
  CEditCtrl* edit = focusedEdit();
  if (!edit) return;
  if (edit->m_bReadOnly) {
    edit->RefuseChange();
    return;
  }
  CQuickTextDlg picker(this);
  if (picker.DoModal() != platform::IDOK) return;
  std::u16string text = picker.m_strText;
  for (int f = 0; f < kFieldCount; ++f) {
    if (edit != &m_fields[f]) continue;
    // Only a CR LF pair becomes a space; a lone CR or LF is kept. The subject keeps its line
    // breaks as picked.
    if (f != kSubject) {
      // One-line fields take line breaks as spaces.
      std::u16string joined;
      for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
          joined += u' ';
          ++i;
        } else {
          joined += text[i];
        }
      }
      text = joined;
    }
    // The placeholder is cleared before inserting, so the new text does not join it.
    if (m_bPlaceholder[f]) {
      m_bPlaceholder[f] = false;
      m_fields[f].m_bPlaceholder = 0;
      m_fields[f].SetText(u"");
    }
  }
  if (QLineEdit* line = edit->LineEdit()) {
    line->insert(QString::fromStdU16String(text));
  } else if (QPlainTextEdit* plain = edit->TextEdit()) {
    plain->insertPlainText(QString::fromStdU16String(text));
  }
  // Saves right away, so members already hold the inserted text.
  DoDataExchange(true);
}

bool CComposeDlg::OnCommand(platform::UINT id) {
  switch (id) {
    case ID_ITEM_PROPERTIES: {
      CItemOptionsDlg options(this);
      // Priority 1 to 3 maps to list indexes 0 to 2 and back after OK; the dialog's OnOK keeps the
      // index within range.
      options.m_nPriorityIndex = static_cast<int>(m_dwPriority) - 1;
      options.m_bPrivate = m_bPrivate;
      if (CClientApp* app = GetClientApp(); app && app->GetCurrentFolder()) options.m_strFolder = app->GetCurrentFolder()->m_strName;
      if (options.DoModal() == platform::IDOK) {
        m_dwPriority = static_cast<platform::DWORD>(options.m_nPriorityIndex + 1);
        m_bPrivate = options.m_bPrivate;
      }
      return true;
    }
    case 1003: pickContact(kTo); return true;
    case 1006: pickContact(kCC); return true;
    case 1009: pickContact(kBC); return true;
    case 1001: enterText(kTo); return true;
    case 1004: enterText(kCC); return true;
    case 1007: enterText(kBC); return true;
    case 1010: enterText(kSubject); return true;
    case kExpandButton:
      // Typed text is saved into the members before the rows change.
      DoDataExchange(true);
      m_bExpanded = m_bExpanded ? 0 : 1;
      LayOutFields();
      return true;
    case ID_ITEM_PRIVATE:
      m_bPrivate = m_bPrivate ? 0 : 1;
      return true;
    case ID_QUICK_TEXT: insertQuickText(); return true;
    case ID_TASK_PRIORITY_LABEL:
    case ID_FORM_SEND: OnOK(); return true;
    // Handled with no action; the checkbox state is read by DoDataExchange.
    case kCompleted: return true;
    default: break;
  }
  // ShowAsOfCommand gives a negative value for ids that are not show-as commands.
  if (const int showAs = ShowAsOfCommand(id); showAs >= 0) {
    m_dwShowAs = static_cast<platform::DWORD>(showAs);
    return true;
  }
  // Edit commands go to the focused edit; with none, they are consumed here and never reach the
  // base class.
  if (IsEditCommand(id)) {
    if (CEditCtrl* edit = focusedEdit()) return edit->OnCommand(id);
    // A date picker (the focus of a posted task) selects its first part,
    // the month, as it takes the focus: nothing stays selected, as in the
    // edits, so no key replaces it unasked. The caret goes after the year,
    // where a typed digit is refused (before the month it would make
    // January November).
    if (id == ID_EDIT_REMOVE_SELECTION) {
      if (auto* date = qobject_cast<QDateEdit*>(FocusedControl())) {
        if (auto* text = date->findChild<QLineEdit*>()) {
          text->deselect();
          text->end(false);
        }
      }
    }
    return true;
  }
  return CBaseMenuDialog::OnCommand(id);
}

bool CComposeDlg::OnUpdateCommand(platform::UINT id, platform::CommandState& state) {
  // The state is reset on every query, so only the flags set below are on.
  state = platform::CommandState{};
  switch (id) {
    case ID_QUICK_TEXT: {
      CEditCtrl* edit = focusedEdit();
      // Quick text is offered only in the message and the subject, though insertQuickText itself
      // accepts any edit.
      state.enabled = edit == &m_editMessage || edit == &m_fields[kSubject];
      return true;
    }
    case ID_ITEM_PRIVATE:
      state.checked = m_bPrivate != 0;
      return true;
    default: break;
  }
  if (IsEditCommand(id)) {
    if (CEditCtrl* edit = focusedEdit()) return edit->OnUpdateCommand(id, state);
    state.enabled = false;
    return true;
  }
  if (const int showAs = ShowAsOfCommand(id); showAs >= 0) {
    state.enabled = m_dwKind == ITEM_KIND_APPOINTMENT;
    state.checked = static_cast<int>(m_dwShowAs) == showAs;
    return true;
  }
  // The form's own commands are reported as handled with the default state, which leaves them
  // unchecked.
  if (id == ID_ITEM_PROPERTIES || (id >= 1001 && id <= 1010) || id == kExpandButton || id == ID_FORM_SEND ||
      id == ID_TASK_PRIORITY_LABEL || id == kCompleted) {
    return true;
  }
  return CBaseMenuDialog::OnUpdateCommand(id, state);
}

// Asks only when something was entered; answering No keeps the form open.
void CComposeDlg::OnCancel() {
  platform::SipShowIM(platform::SIPF_OFF);
  DoDataExchange(true);
  if (!nothingEntered() &&
      PdaMessageBox(PdaLoadString(IDS_DISCARD_ITEM), platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES) {
    return;
  }
  CBaseMenuDialog::OnCancel();
}

void CComposeDlg::OnOK() {
  // The dates and times as the fields would leave them on losing the
  // focus: the end never before the start.
  if (m_dwKind == ITEM_KIND_APPOINTMENT || m_dwKind == ITEM_KIND_TASK) CheckEndDate();
  CheckEndTime();
  platform::SipShowIM(platform::SIPF_OFF);
  DoDataExchange(true);
  // A message too long to fit keeps the form open.
  if (!m_editMessage.TextFits()) return;
  auto clearPlaceholders = [this](std::initializer_list<Field> fields) {
    std::u16string* texts[kFieldCount] = {&m_strTo, &m_strCC, &m_strBC, &m_strSubject, &m_strPlace};
    for (Field f : fields) {
      if (!m_bPlaceholder[f]) continue;
      texts[f]->clear();
      m_bPlaceholder[f] = false;
    }
  };
  if (m_bPosted) {
    // A posted item with no subject, text or appointment place is closed without saving.
    if (FieldText(kSubject).empty() && m_strMessage.empty() &&
        !(m_dwKind == ITEM_KIND_APPOINTMENT && !FieldText(kPlace).empty())) {
      CBaseMenuDialog::OnCancel();
      return;
    }
    clearPlaceholders({kSubject, kPlace});
    CBaseMenuDialog::OnOK();
    return;
  }
  if (nothingEntered()) {
    CBaseMenuDialog::OnCancel();
    return;
  }
  // After nothingEntered, a non-empty To also means its placeholder is gone, so clearPlaceholders
  // need not touch it.
  if (FieldText(kTo).empty()) {
    PdaMessageBox(u"You must fill in the To: address before sending this item.", platform::MB_ICONINFORMATION);
    return;
  }
  if (!recipientsFit()) return;
  if (PdaMessageBox(u"Do you now want to send the item?", platform::MB_YESNO | platform::MB_ICONQUESTION) !=
      platform::IDYES) {
    return;
  }
  // Placeholders are emptied so their text is never sent as content.
  clearPlaceholders({kCC, kBC, kSubject, kPlace});
  CBaseMenuDialog::OnOK();
}

// ---- Item options ------------------------------------------------------------------

CItemOptionsDlg::CItemOptionsDlg(QWidget* parent) : CBaseDialog(IDD_ITEM_OPTIONS, parent) {}

bool CItemOptionsDlg::OnInitDialog() {
  CBaseDialog::OnInitDialog();
  DoDataExchange(false);
  return true;
}

void CItemOptionsDlg::DoDataExchange(bool bSave) {
  CBaseDialog::DoDataExchange(bSave);
  DDX_CBIndex(this, 1028, m_nPriorityIndex, bSave);
  DDX_Check(this, 1029, m_bPrivate, bSave);
  if (!bSave) {
    if (auto* label = GetDlgItemAs<QLabel>(1012)) label->setText(QString::fromStdU16String(m_strFolder));
  }
}

void CItemOptionsDlg::OnOK() {
  DoDataExchange(true);
  // A priority index outside 0 to 2 becomes 1, the middle choice.
  if (m_nPriorityIndex < 0 || m_nPriorityIndex > 2) m_nPriorityIndex = 1;
  CBaseDialog::OnOK();
}

std::u16string MoreRecipientsText(const CItemRecord& item, bool sending) {
  if ((item.m_dwStatus & ITEM_STATUS_RECIPIENTS_CUT) == 0) return {};
  // A list an earlier engine marked says only that some are missing.
  const platform::DWORD more = item.RecipientsLeftOut();
  // Example: 3 missing recipients gives "and 3 more: the desktop sends to them too"; a count of 0
  // gives "and more".
  const std::u16string count = more != 0 ? platform::Utf8ToUtf16(std::to_string(more)) + u" " : std::u16string();
  return u"and " + count + u"more" +
         (sending ? u": the desktop sends to them too"
                  : u" (the list was shortened on the handheld)");
}

std::u16string CutTextNote(const CItemRecord& source) {
  if ((source.m_dwStatus & ITEM_STATUS_TEXT_CUT) == 0) return {};
  return u"The text was shortened on the handheld: the desktop sends the rest of it where it was cut.";
}

// Parses each address line into typed entries. Every entry, measured by its address or by its name
// when the address is empty, must be at most kMaxText8Units long; the first one that is too long
// is shown cut to 40 characters, and its field takes the focus.
bool CComposeDlg::recipientsFit() {
  AddressList list;
  const std::pair<Field, platform::DWORD> lines[] = {{kTo, ADDRESS_KIND_TO}, {kCC, ADDRESS_KIND_CC}, {kBC, ADDRESS_KIND_BC}};
  for (const auto& [field, kind] : lines) {
    const int before = list.GetCount();
    list.AddTyped(FieldText(field), kind);
    for (int i = before; i < list.GetCount(); ++i) {
      const AddressEntry& entry = list.GetAt(i);
      const std::u16string& text = entry.m_strAddress.empty() ? entry.m_strName : entry.m_strAddress;
      if (text.size() <= platform::kMaxText8Units) continue;
      PdaMessageBox(u"A name or address can have at most " + platform::Utf8ToUtf16(std::to_string(platform::kMaxText8Units)) +
                        u" characters; this one has " + platform::Utf8ToUtf16(std::to_string(text.size())) + u": " +
                        text.substr(0, 40) + u"...",
                    platform::MB_ICONINFORMATION);
      if (QWidget* widget = fieldWidget(field)) widget->setFocus();
      return false;
    }
  }
  // All three lines together must encode within 0xFFFF bytes.
  if (list.GetByteLength() > 0xFFFF) {
    PdaMessageBox(u"The To, CC and BC lines name more people than an item can hold: take some off.", platform::MB_ICONINFORMATION);
    if (QWidget* widget = fieldWidget(kTo)) widget->setFocus();
    return false;
  }
  return true;
}

// True only when editing an existing item, not for a reply, forward or resend, whose source text
// is flagged as cut.
bool CComposeDlg::IsTextCut() const {
  return m_pSource != nullptr && m_nReplyMode == 0 && !m_bForward && !m_bResend &&
         (m_pSource->m_dwStatus & ITEM_STATUS_TEXT_CUT) != 0;
}
