#pragma once
// CComposeDlg (template 129): the one form in which the handheld user writes
// new mail, appointments, tasks and notes, to send or as posted items,
// replies to and forwards mail, edits posted items and resends sent items.
// The form only collects values: the frame (item operations) configures it,
// runs it and turns its values into an item.
//
// CItemOptionsDlg (template 144): the form's priority and private choice.

#include <QDate>

#include <array>
#include <string>

#include "pdaclient/base_dialog.h"
#include "pdaclient/edit_ctrl.h"
#include "pdaclient/image_button.h"
#include "platform/datetime.h"

class CItemRecord;

constexpr platform::UINT IDD_COMPOSE = 129;
constexpr platform::UINT IDD_ITEM_OPTIONS = 144;
// The form's menus: posted appointment, other posted items, appointment to
// send, anything else to send.
constexpr platform::UINT IDR_COMPOSE_POSTED_APPOINTMENT = 156;
constexpr platform::UINT IDR_COMPOSE_POSTED = 148;
constexpr platform::UINT IDR_COMPOSE_APPOINTMENT = 157;
constexpr platform::UINT IDR_COMPOSE_SEND = 129;
// Texts: the reply and forward prefixes, the due and end labels, a task's
// missing due date, the address captions and the question on cancelling.
constexpr platform::UINT IDS_REPLY_PREFIX = 4017;
constexpr platform::UINT IDS_FORWARD_PREFIX = 4018;
constexpr platform::UINT IDS_DUE_LABEL = 4019;
constexpr platform::UINT IDS_END_LABEL = 4020;
// What a task's due date field shows for a task without a due date.
constexpr platform::UINT IDS_NO_DUE_DATE = 4026;
constexpr platform::UINT IDS_TO_CAPTION = 4021;
constexpr platform::UINT IDS_CC_CAPTION = 4023;
constexpr platform::UINT IDS_BC_CAPTION = 4024;
constexpr platform::UINT IDS_SUBJECT_CAPTION = 3008;
constexpr platform::UINT IDS_DISCARD_ITEM = 6005;

// What a field shows while it holds nothing.
inline constexpr char16_t kFieldPlaceholder[] = u"<...>";
// What the form says when the person tries to change a text the
// synchronization cut to fit the handheld.
inline constexpr char16_t kCutTextNote[] =
    u"This text was shortened to fit the handheld, so it cannot be edited here. Edit the text in pdaclient on the "
    u"desktop; everything else of the item can be changed here.";

// The line under the To line of the read form and of a reply to everyone or
// a resend (control 1045 of both templates) for an item whose recipient
// list the handheld holds shortened (ITEM_STATUS_RECIPIENTS_CUT): how many
// more there are ("and 11 more ..."), and, when `sending`, that the desktop
// sends to them too. Empty for a whole list.
constexpr int IDC_MORE_RECIPIENTS = 1045;
std::u16string MoreRecipientsText(const CItemRecord& item, bool sending);

// The line over the text of a forward or a resend of an item whose text
// the handheld holds cut (ITEM_STATUS_TEXT_CUT; control 1046 of the
// template): the desktop sends the part the handheld never had where the
// text was cut. Empty for a whole text.
constexpr int IDC_TEXT_CUT_NOTE = 1046;
std::u16string CutTextNote(const CItemRecord& source);

// The time texts of the form: "H:MM" or "HH:MM", with "AM"/"PM" after the
// minutes taken as a 12-hour time (hours 0 to 12: "0:30 AM", as the time
// formatter writes half past midnight, and "12:30 AM" are both 00:30). False
// when the text is no time.
bool ParseTimeText(const std::u16string& text, int& hour, int& minute);
// The task priority text of a letter and a number ("A1", "5", "A").
std::u16string FormatTaskPriority(const std::u16string& letter, platform::DWORD number);
// The letter and number of a task priority text: a first character that is
// a letter is the letter and the rest the number; else no letter and the
// whole text is the number; an empty text gives "" and 0.
void ParseTaskPriority(const std::u16string& text, std::u16string& letter, platform::DWORD& number);

class CComposeDlg : public CBaseMenuDialog {
 public:
  explicit CComposeDlg(QWidget* parent = nullptr);
  ~CComposeDlg() override;

  // The fields a field index names (placeholders, addresses, quick text).
  enum Field { kTo = 0, kCC = 1, kBC = 2, kSubject = 3, kPlace = 4, kFieldCount = 5 };

  // Set by the caller before DoModal.
  platform::DWORD m_dwKind = 3;
  platform::DWORD m_bPosted = 0;
  int m_nReplyMode = 0;  // 1 sender, 2 sender with text, 3 all, 4 all with text
  platform::DWORD m_bForward = 0;
  platform::DWORD m_bResend = 0;
  const CItemRecord* m_pSource = nullptr;  // not owned

  // The line on the recipients the handheld's list of the source lacks
  // (MoreRecipientsText): set for a reply to everyone from the source, by
  // the caller for a resend; empty hides it.
  std::u16string m_strMoreRecipients;
  // The line on the text the handheld holds cut (CutTextNote): set for a
  // forward from the source, by the caller for a resend; empty hides it.
  std::u16string m_strCutText;

  // The values (read by the caller after IDOK).
  std::u16string m_strTo, m_strCC, m_strBC, m_strSubject, m_strMessage, m_strPlace, m_strTaskPriority;
  platform::DWORD m_bCompleted = 0;
  std::u16string m_strStartTime, m_strEndTime;
  platform::COleDateTime m_dtStart, m_dtEnd;
  // The due date picker's "None" of a task (see CheckStartDate).
  QDate m_noDueDate;
  platform::DWORD m_dwPriority = 2;
  platform::DWORD m_bPrivate = 0;
  platform::DWORD m_dwShowAs = 1;
  platform::DWORD m_bExpanded = 0;
  // While set the field shows kFieldPlaceholder and counts as empty.
  std::array<bool, kFieldCount> m_bPlaceholder{};

  void DoDataExchange(bool bSave);
  bool OnCommand(platform::UINT id) override;
  bool OnUpdateCommand(platform::UINT id, platform::CommandState& state) override;

  // The end-time check of the time boxes and of OK.
  void CheckEndTime();
  // The checks of the two date pickers losing the focus. A task's due date
  // picker shows "None" (IDS_NO_DUE_DATE) for a task without a due date;
  // m_dtEnd is then a null date.
  void CheckStartDate();
  void CheckEndDate();
  // Shows or hides the rows for the kind, the mode and the expanded flag.
  void LayOutFields();
  // A field's text as it counts (empty while the placeholder shows).
  std::u16string FieldText(Field field) const;
  // Whether the form edits a posted item whose text the synchronization cut
  // to fit the handheld (ITEM_STATUS_TEXT_CUT): its text cannot be edited
  // here, and the form says so at the first try (kCutTextNote).
  bool IsTextCut() const;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fillFromSource();
  void fillNew();
  // The end never before the start; a task without a due date keeps none.
  void keepEndAfterStart();
  void setPlaceholders();
  bool nothingEntered() const;
  // Whether the To, CC and BC texts make a recipient list an item holds
  // (no name or address over 255 characters, the whole list within a
  // record's); else the person is told what is too long and false.
  bool recipientsFit();
  void pickContact(Field field);
  void enterText(Field field);
  void insertQuickText();
  void appendAddress(Field field, const std::u16string& text);
  QWidget* fieldWidget(Field field) const;
  CEditCtrl* focusedEdit();

  std::array<CMultiLineEditCtrl, kFieldCount> m_fields;
  CMultiLineEditCtrl m_editPriority;
  CMultiLineEditCtrl m_editMessage;
  std::array<CClickLabel, 8> m_labels;
};

class CItemOptionsDlg : public CBaseDialog {
 public:
  explicit CItemOptionsDlg(QWidget* parent = nullptr);

  int m_nPriorityIndex = 1;  // drop-down list 1028: priority - 1
  std::u16string m_strFolder;  // 1012: the current folder's name
  platform::DWORD m_bPrivate = 0;  // check box 1029

  void DoDataExchange(bool bSave) override;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
};
