// CMainFrame's item operations: new items and edits from the compose form,
// opening, reply, forward and resend, delete, undelete and empty Trash,
// accept and decline, the marks, show-as, item properties and the
// appointment alarms. The client records what the user did in each item's
// status bits and pending action code; the next synchronization carries it
// out in the groupware mailbox.

#include <QApplication>

#include <algorithm>
#include <cstdio>

#include "mailboxdb/device_user_record.h"
#include "mailboxdb/folder_record.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/message_store.h"
#include "mailboxdb/primary_index.h"
#include "pdaclient/base_view.h"
#include "pdaclient/client_app.h"
#include "pdaclient/client_ids.h"
#include "pdaclient/compose_form.h"
#include "pdaclient/confirm_dialogs.h"
#include "pdaclient/item_rules.h"
#include "pdaclient/main_frame.h"
#include "pdaclient/read_form.h"
#include "pdaclient/text_choice_dialogs.h"
#include "pdafoundation/date_functions.h"
#include "pdafoundation/language.h"
#include "pdafoundation/message_box.h"
#include "platform/messagebox.h"
#include "platform/notify.h"
#include "platform/text.h"

namespace {

constexpr platform::DWORD STATUS_OPENED_READ = ITEM_STATUS_OPENED | ITEM_STATUS_READ;

constexpr platform::UINT IDS_REPLY_RECEIVED_ONLY = 6004;
constexpr platform::UINT IDS_RETRACT_ORIGINAL = 6006;
constexpr platform::UINT IDS_RETRACT_CAPTION = 6007;

const char16_t kNoSelection[] =
    u"You need to highlight an item or place a check next to one or more items in the list to use this feature.";
const char16_t kNoFocus[] = u"You need to highlight an item in the list to use this feature.";

bool validDate(const ItemDate& date) {
  return date && date->GetStatus() == platform::COleDateTime::valid && date->m_dt != 0.0;
}

// The form's date with the time of a time text (00:00:00 when it is none).
platform::COleDateTime dateWithTime(const platform::COleDateTime& date, const std::u16string& time) {
  int hour = 0;
  int minute = 0;
  if (!ParseTimeText(time, hour, minute)) hour = minute = 0;
  return platform::COleDateTime(date.GetYear(), date.GetMonth(), date.GetDay(), hour, minute, 0);
}

platform::COleDateTime dateOnly(const platform::COleDateTime& date) {
  return platform::COleDateTime(date.GetYear(), date.GetMonth(), date.GetDay(), 0, 0, 0);
}

ItemFacts factsOf(const CItemRecord& item) {
  ItemFacts facts;
  facts.m_dwKind = item.m_dwKind;
  facts.m_dwBoxType = item.m_dwBoxType;
  facts.m_dwStatus = item.m_dwStatus;
  facts.m_dwAction = item.m_dwAction;
  facts.m_bHasComment = !item.m_strComment.empty();
  return facts;
}

// Carries out what an item command's rule says for one item: 0 written, -1
// the record could not be written.
int applyChange(CMainFrame& frame, CItemRecord& item, const ItemChange& change, const std::u16string& comment) {
  item.m_dwStatus = change.m_dwStatus;
  item.m_dwAction = change.m_dwAction;
  if (change.m_nShowAs >= 0) item.m_dwShowAs = static_cast<platform::DWORD>(change.m_nShowAs);
  if (change.m_alarm == AlarmEffect::Arm) frame.ArmAlarm(item);
  if (change.m_alarm == AlarmEffect::Clear) frame.ClearAlarm(item);
  if (change.m_bClearComment) item.m_strComment.clear();
  if (change.m_bStoreComment) item.m_strComment = comment;
  return frame.WriteItem(item, change.m_bWholeRecord) == 0 ? 0 : -1;
}

// After a delete or an undelete of `changed` items.
void followRows(CMainFrame& frame, CBaseView* view, int changed, int lastPosition) {
  const ListUpdate update = ListUpdateAfterRows(changed, view ? view->GetViewId() : 0);
  if (update == ListUpdate::Nothing) return;
  if (update == ListUpdate::RemoveRow) {
    view->RemoveRowAt(lastPosition >= 0 ? lastPosition : view->GetCurrentIndex());
  } else {
    frame.Refresh(1);
  }
  frame.RefreshKeepSelection(1);
}

}  // namespace

platform::DWORD ActionOfDeleteChoice(int choice) {
  // The choices of the delete options dialog, in its order.
  static constexpr platform::DWORD actions[6] = {
      ITEM_ACTION_DELETE_EVERYWHERE,  // here and in my mailbox
      ITEM_ACTION_DELETE_IN_MAILBOX,  // in my mailbox only
      ITEM_ACTION_KEEP_ON_HANDHELD,   // on this handheld only
      ITEM_ACTION_RETRACT,            // retract, in the mailbox only
      ITEM_ACTION_RETRACT_EVERYWHERE, // retract, here and there
      ITEM_ACTION_LEAVE,              // leave them as they are
  };
  return choice >= 0 && choice < 6 ? actions[choice] : ITEM_ACTION_NONE;
}

// ---- Writing ------------------------------------------------------------------------

int CMainFrame::WriteItem(CItemRecord& item, bool bWhole) {
  CMailboxDatabase* database = m_pApp->GetDatabase();
  CMessageStore* store = database && database->IsOpen() ? database->GetMessageStore() : nullptr;
  if (!store || item.m_dwPosition == 0) return -1;
  const platform::DWORD old = item.m_dwPosition;
  platform::DWORD entry = CBaseView::kNoEntry;
  if (!bWhole) {
    if (store->Update(&item, old, ITEM_IO_HEAD) != 0) return -2;
  } else {
    // The new record is stored before the old one goes, so a failed write
    // loses nothing.
    CPrimaryIndex* primary = database->GetPrimaryIndex();
    if (store->Append(&item, 1) < 0) {
      item.m_dwPosition = old;
      return -2;
    }
    // The index appends the new record's entry.
    if (primary->GetCount() > 0 && primary->GetEntry(primary->GetCount() - 1) == item.m_dwPosition) {
      entry = primary->GetCount() - 1;
    }
    primary->DeleteByPosition(old);
  }
  itemStored(old, item, entry);
  return 0;
}

void CMainFrame::itemStored(platform::DWORD oldPosition, const CItemRecord& item, platform::DWORD entry) {
  // Every view, shown or not: a hidden view keeps its rows until it is
  // shown again, and the user may act on them there.
  for (const auto& [id, view] : m_views) view->ItemStored(oldPosition, item, entry);
}

// ---- Alarms -------------------------------------------------------------------------

void CMainFrame::ClearAlarm(CItemRecord& item) {
  // The record no longer has a pending alarm: the next synchronization,
  // which arms the alarms of the records, arms none for it.
  item.ClearAlarm();
  if (item.m_dwAlarmHandle == 0) return;
  platform::CeClearUserNotification(item.m_dwAlarmHandle);
  // The handle is dropped with its notification: handles are never given
  // out again, but an item must not name one it no longer holds.
  item.m_dwAlarmHandle = 0;
}

platform::DWORD CMainFrame::ArmAlarm(CItemRecord& item) {
  ClearAlarm(item);
  const CDeviceUserRecord* settings = m_pApp->GetDatabase() ? m_pApp->GetDatabase()->GetSettings() : nullptr;
  if (!settings || item.m_dwKind != ITEM_KIND_APPOINTMENT || !(item.m_dwStatus & ITEM_STATUS_ACCEPTED) ||
      !validDate(item.m_dtEnd) || !validDate(item.m_dtStart) || !(settings->m_dwOptions & USER_OPTION_BIT_ALARMS) ||
      settings->m_nOptionWords[USER_OPTION_SECOND_ALARM] == 0) {
    return 0;
  }
  platform::COleDateTimeSpan lead = settings->m_alarmLead;
  if (lead.m_span <= 0.0) lead = platform::COleDateTimeSpan(0, 0, 15, 0);
  platform::COleDateTime alarm = *item.m_dtStart;
  alarm.m_dt -= lead.m_span;
  const platform::COleDateTime now = platform::COleDateTime::GetCurrentTime();
  if (PdaCompareDateTime(now, alarm, 0) >= 0) {
    item.SetAlarmPassed();
    return 0;
  }
  // The alarm time goes into the record with the mark: the synchronization
  // arms the alarms of the records from them.
  item.SetAlarmPending(alarm);
  std::u16string text = item.m_strSubject + u"\n" + PdaFormatTime(*item.m_dtStart, 0) + u" - " +
                        PdaFormatTime(*item.m_dtEnd, 0);
  if (!item.m_strPlace.empty()) text += u" (" + item.m_strPlace + u")";
  if (text.size() > ITEM_ALARM_TEXT_MAX) text.resize(ITEM_ALARM_TEXT_MAX);
  platform::CE_NOTIFICATION_TRIGGER trigger;
  trigger.dwType = platform::CNT_TIME;
  trigger.lpszApplication = ITEM_ALARM_APPLICATION;
  alarm.GetAsSystemTime(trigger.stStartTime);
  item.m_dtEnd->GetAsSystemTime(trigger.stEndTime);
  platform::CE_USER_NOTIFICATION notification;
  notification.ActionFlags = platform::PUN_DIALOG;
  notification.pwszDialogTitle = u"pdaclient";
  notification.pwszDialogText = text;
  item.m_dwAlarmHandle = platform::CeSetUserNotificationEx(0, trigger, notification);
  return item.m_dwAlarmHandle;
}

// ---- The compose form -----------------------------------------------------------------

int CMainFrame::FillItemFromForm(CComposeDlg& form, platform::DWORD mode, CItemRecord& item) {
  CMailboxDatabase* database = m_pApp->GetDatabase();
  if (!database || !database->IsOpen()) return 1;
  CDeviceUserRecord* settings = database->GetSettings();
  item.m_dwValue1 = 1;
  item.m_dwKind = form.m_dwKind;
  item.m_dwPriority = form.m_dwPriority;
  item.m_dwStatus = (item.m_dwStatus & ~ITEM_STATUS_PRIVATE) | (form.m_bPrivate ? ITEM_STATUS_PRIVATE : 0) | ITEM_STATUS_FORM_SAVE;
  const std::u16string& name = settings->GetText(USER_TEXT_DISPLAY_NAME);
  if (!name.empty()) {
    item.m_senders.Clear();
    item.m_senders.Add(AddressEntry(name, std::u16string_view(), ADDRESS_KIND_FROM));
    item.m_strSenderName = name;
  }
  item.m_dwBoxType = mode;
  if (mode == ITEM_BOX_POSTED) item.m_dwStatus |= ITEM_STATUS_POSTED;
  // A new item is filed here: a mail to send in the Mailbox, a posted item
  // or a draft in the folder shown. An item saved again stays where it is
  // filed: the folder shown (the Calendar's, whose views show the items of
  // every folder) says nothing of where the item lives.
  const std::u16string& mailboxKey = settings->GetText(USER_TEXT_MAILBOX_KEY);
  if (item.m_strFolderKey.empty() && mode == ITEM_BOX_SENT) {
    item.m_strFolderKey = mailboxKey;
  } else if (item.m_strFolderKey.empty() && (mode == ITEM_BOX_POSTED || mode == 4)) {
    const CFolderRecord* current = m_pApp->GetCurrentFolder();
    const std::u16string key = current ? current->m_strKey : std::u16string();
    const bool mailbox = key.empty() || key[0] == u'A' || key == settings->GetText(USER_TEXT_CALENDAR_KEY) ||
                         key == settings->GetText(USER_TEXT_TRASH_KEY);
    item.m_strFolderKey = mailbox ? mailboxKey : key;
  }
  if (mode != ITEM_BOX_POSTED && (!form.FieldText(CComposeDlg::kTo).empty() || !form.FieldText(CComposeDlg::kCC).empty())) {
    // Split the way the forms join ("; "), keeping addresses as addresses.
    item.m_recipients.Clear();
    item.m_recipients.AddTyped(form.FieldText(CComposeDlg::kTo), ADDRESS_KIND_TO);
    item.m_recipients.AddTyped(form.FieldText(CComposeDlg::kCC), ADDRESS_KIND_CC);
    item.m_recipients.AddTyped(form.FieldText(CComposeDlg::kBC), ADDRESS_KIND_BC);
  }
  item.m_dtCreated = platform::COleDateTime::GetCurrentTime();
  // A new item's local id comes with a mark of its own: a copy of this
  // handheld (put back from a backup, or set up on another unit) gives the
  // same ids again, never with the same mark.
  if (item.m_strItemId.empty()) {
    item.m_strItemId = m_pApp->TakeNewItemId();
    if (!item.m_strItemId.empty()) item.SetLocalIdMark(CItemRecord::NewLocalIdMark());
  }
  item.m_strSubject = form.FieldText(CComposeDlg::kSubject);
  item.m_strMessage = form.m_strMessage;
  const bool posted = mode == ITEM_BOX_POSTED;
  const bool startValid = form.m_dtStart.GetStatus() == platform::COleDateTime::valid;
  switch (item.m_dwKind) {
    case ITEM_KIND_APPOINTMENT:
      item.m_strMessageClass = u"GW.MESSAGE.APPOINTMENT";
      item.m_dwStatus |= ITEM_STATUS_SAVED_FROM_FORM | (posted ? ITEM_STATUS_ACCEPTED : 0);
      if (startValid) {
        item.m_dtStart = dateWithTime(form.m_dtStart, form.m_strStartTime);
        const platform::COleDateTime endDate =
            form.m_dtEnd.GetStatus() == platform::COleDateTime::valid ? form.m_dtEnd : form.m_dtStart;
        item.m_dtEnd = dateWithTime(endDate, form.m_strEndTime);
      }
      item.m_strPlace = form.FieldText(CComposeDlg::kPlace);
      item.m_dwShowAs = form.m_dwShowAs;
      break;
    case ITEM_KIND_MAIL:
      item.m_strMessageClass = u"GW.MESSAGE.MAIL";
      item.m_dwStatus |= ITEM_STATUS_ACCEPTED;
      break;
    case ITEM_KIND_NOTE:
      item.m_strMessageClass = u"GW.MESSAGE.NOTE";
      item.m_dwStatus |= ITEM_STATUS_SAVED_FROM_FORM | (posted ? ITEM_STATUS_ACCEPTED : 0);
      if (startValid) item.m_dtStart = dateOnly(form.m_dtStart);
      break;
    case ITEM_KIND_TASK:
      item.m_strMessageClass = u"GW.MESSAGE.TASK";
      item.m_dwStatus |= ITEM_STATUS_SAVED_FROM_FORM | (posted ? ITEM_STATUS_ACCEPTED : 0);
      if (startValid) {
        item.m_dtStart = dateOnly(form.m_dtStart);
        item.m_dtTask = item.m_dtStart;
      }
      // "None" in the form: no due date.
      if (form.m_dtEnd.GetStatus() == platform::COleDateTime::valid) {
        item.m_dtEnd = dateOnly(form.m_dtEnd);
      } else if (form.m_dtEnd.GetStatus() == platform::COleDateTime::null) {
        item.m_dtEnd.reset();
      }
      item.m_dwStatus = form.m_bCompleted ? (item.m_dwStatus | ITEM_STATUS_COMPLETED) : (item.m_dwStatus & ~ITEM_STATUS_COMPLETED);
      ParseTaskPriority(form.m_strTaskPriority, item.m_strTaskLetter, item.m_dwTaskPriority);
      break;
    default:
      break;
  }
  settings->m_bChanged = true;
  return 0;
}

int CMainFrame::AddItemFromForm(CComposeDlg& form, platform::DWORD mode, CItemRecord& item) {
  item.m_dwStatus = (item.m_dwStatus & ~(ITEM_STATUS_PRIVATE | ITEM_STATUS_POSTED | ITEM_STATUS_READ |
                                         ITEM_STATUS_ACCEPTED | ITEM_STATUS_SAVED_FROM_FORM)) |
                    ITEM_STATUS_MADE_ON_HANDHELD | ITEM_STATUS_OPENED;
  if (mode == ITEM_BOX_POSTED) item.m_dwStatus |= STATUS_OPENED_READ;
  if (FillItemFromForm(form, mode, item) != 0) return 1;
  if (item.m_strItemId.empty()) return 1;  // no id could be taken: nothing half-made is stored
  if (item.m_dwKind == ITEM_KIND_APPOINTMENT) ArmAlarm(item);
  if (m_pApp->GetDatabase()->GetMessageStore()->Append(&item, 1) < 0) {
    ClearAlarm(item);
    return 1;
  }
  if (FilterDependsOn(ItemKindCode(item.m_dwKind), 0)) {
    Refresh(0);
  } else {
    RefreshKeepSelection(0);
  }
  return 0;
}

int CMainFrame::UpdateItemFromForm(CComposeDlg& form, platform::DWORD mode, CItemRecord& item) {
  if (FillItemFromForm(form, mode, item) != 0) return 1;
  if (item.m_dwKind == ITEM_KIND_APPOINTMENT) ArmAlarm(item);
  if (WriteItem(item, true) != 0) return 1;
  if (FilterDependsOn(ItemKindCode(item.m_dwKind), 0)) {
    Refresh(1);
  } else {
    RefreshKeepSelection(1);
  }
  return 0;
}

int CMainFrame::SaveNewItemFromForm(CComposeDlg& form, platform::DWORD mode, const CItemRecord* source,
                                    platform::BYTE madeAs) {
  CItemRecord item(m_pApp->GetDatabase() ? m_pApp->GetDatabase()->GetSettings() : nullptr, ITEM_KIND_MAIL, 0);
  if (source != nullptr) {
    // The desktop gives the mail what the handheld never had of its source.
    item.m_bMadeAs = madeAs;
    item.m_strMadeFromId = source->m_strItemId;
  }
  return AddItemFromForm(form, mode, item);
}

int CMainFrame::ComposeItem(platform::DWORD kind, platform::DWORD mode, CItemRecord* source, int replyMode, int forward) {
  if (!m_pApp->GetDatabase() || !m_pApp->GetDatabase()->IsOpen()) return 0;
  CComposeDlg form(m_pWindow.get());
  form.m_dwKind = kind;
  form.m_bPosted = mode == ITEM_BOX_POSTED || mode == 4 ? 1 : 0;
  form.m_pSource = source;
  form.m_nReplyMode = replyMode;
  form.m_bForward = forward ? 1 : 0;
  if (form.DoModal() != platform::IDOK) return 0;
  m_bReloadPending = true;
  if (!source || replyMode != 0 || forward) {
    const platform::BYTE madeAs = forward ? ITEM_MADE_AS_FORWARD : replyMode >= 3 ? ITEM_MADE_AS_REPLY_ALL : ITEM_MADE_AS_REPLY;
    return SaveNewItemFromForm(form, mode == 4 ? ITEM_BOX_POSTED : mode, source, madeAs) == 0 ? 1 : 0;
  }
  // The posted item (or the draft, which opens like one) takes the edits.
  source->m_dwStatus |= STATUS_OPENED_READ;
  return UpdateItemFromForm(form, mode, *source) == 0 ? 1 : 0;
}

// ---- Walking the selection ---------------------------------------------------------

template <class F>
int CMainFrame::walkSelection(CItemRecord* only, bool bFocusedOnly, F fn, int* lastPosition) {
  if (only) {
    const int result = fn(*only);
    return result == 0 ? 1 : 0;
  }
  CBaseView* view = m_pCurrentView;
  if (bFocusedOnly) {
    CItemRecord* item = view ? view->GetFocusedItem() : nullptr;
    if (!item) {
      PdaMessageBox(kNoFocus, platform::MB_ICONINFORMATION);
      return -1;
    }
    if (lastPosition) *lastPosition = view->GetCurrentIndex();
    return fn(*item) == 0 ? 1 : 0;
  }
  int position = -1;
  CItemRecord* item = view ? view->GetNextItem(position, true, false) : nullptr;
  if (!item) {
    PdaMessageBox(kNoSelection, platform::MB_ICONINFORMATION);
    return -1;
  }
  int changed = 0;
  // Without checked rows the focused item is taken once.
  const bool focusedOnce = position < 0;
  while (item) {
    const int result = fn(*item);
    if (result < 0) return changed;
    if (result == 0) {
      ++changed;
      if (lastPosition) *lastPosition = focusedOnce ? view->GetCurrentIndex() : position;
    }
    if (focusedOnce) break;
    item = view->GetNextItem(position, false, false);
  }
  return changed;
}

void CMainFrame::afterChange(int changed, int lastPosition, std::initializer_list<int> criteria, bool bNeverPlain) {
  bool depends = false;
  for (int criterion : criteria) depends = depends || FilterDependsOn(0, criterion);
  switch (ListUpdateAfterChange(changed, depends, bNeverPlain)) {
    case ListUpdate::Nothing: return;
    case ListUpdate::Repaint: RefreshKeepSelection(0); return;
    case ListUpdate::RemoveRow:
      if (m_pCurrentView) {
        m_pCurrentView->RemoveRowAt(lastPosition >= 0 ? lastPosition : m_pCurrentView->GetCurrentIndex());
        RefreshKeepSelection(1);
        return;
      }
      break;
    case ListUpdate::Requery: break;
  }
  Refresh(1);
}

bool CMainFrame::isTrashCurrent() const {
  const CFolderRecord* current = m_pApp->GetCurrentFolder();
  const CDeviceUserRecord* settings = m_pApp->GetDatabase() ? m_pApp->GetDatabase()->GetSettings() : nullptr;
  if (!current || !settings) return false;
  return current->m_dwType == FOLDER_TYPE_TRASH || current->m_strKey == settings->GetText(USER_TEXT_TRASH_KEY);
}

// ---- Delete and undelete ------------------------------------------------------------

int CMainFrame::ApplyDelete(CItemRecord& item, bool bFirst, bool bWithOptions, bool bInTrash, int& choice) {
  if (bFirst) {
    PdaEndWaitCursor();
    if (bInTrash) {
      CConfirmPurgeDlg confirm(m_pWindow.get());
      if (confirm.DoModal() != platform::IDOK) return -1;
    } else {
      CDeleteOptionsDlg options(m_pWindow.get());
      options.m_nChoice = 2;
      if (options.DoModal() != platform::IDOK || options.m_nChoice < 0) {
        choice = -1;
        return -1;
      }
      choice = options.m_nChoice;
    }
  }
  m_bReloadPending = true;
  if (item.m_dwKind == ITEM_KIND_APPOINTMENT) ClearAlarm(item);
  if (bWithOptions && choice == 2 && !bInTrash) {
    // Deleted from this handheld: the record goes, and nothing is written
    // back into the place it held.
    CPrimaryIndex* primary = m_pApp->GetDatabase()->GetPrimaryIndex();
    if (item.m_dwPosition == 0 || primary->DeleteByPosition(item.m_dwPosition) != 0) return -2;
    item.m_dwPosition = 0;
    return 2;
  }
  if (bInTrash) {
    if (item.m_dwStatus & ITEM_STATUS_DELETED_ON_HANDHELD) return 1;
    item.m_dwStatus |= ITEM_STATUS_DELETED_ON_HANDHELD;
  } else {
    if (choice == 0 || choice == 2 || choice == 4) {
      if (item.m_dwStatus & ITEM_STATUS_DELETED) return 1;
      item.m_dwStatus |= ITEM_STATUS_DELETED | (bWithOptions ? ITEM_STATUS_DELETED_ON_HANDHELD : 0);
    }
    item.m_dwAction = ActionOfDeleteChoice(choice);
  }
  return WriteItem(item, false) == 0 ? 0 : -2;
}

int CMainFrame::DeleteSelectedItems(bool bWithOptions, bool bRefresh, int start) {
  CBaseView* view = m_pCurrentView;
  if (!view) return -1;
  const bool inTrash = isTrashCurrent();
  const bool allRows = start == -2;
  int position = allRows ? -1 : start;
  PdaBeginWaitCursor();
  CItemRecord* item = view->GetNextItem(position, !allRows, allRows);
  if (!item) {
    PdaEndWaitCursor();
    if (!allRows) PdaMessageBox(kNoSelection, platform::MB_ICONINFORMATION);
    return 0;
  }
  const bool focusedOnce = position < 0;
  int choice = 2;
  int processed = 0;
  int lastPosition = -1;
  bool first = true;
  while (item) {
    const int result = ApplyDelete(*item, first, bWithOptions, inTrash, choice);
    first = false;
    if (result == -1) {
      PdaEndWaitCursor();
      return -1;
    }
    if (result == -2) {
      // The remaining items stay as they are and the list is not refreshed.
      PdaEndWaitCursor();
      return -1;
    }
    if (result == 0 || result == 2) {
      ++processed;
      lastPosition = focusedOnce ? view->GetCurrentIndex() : position;
    }
    if (focusedOnce) break;
    item = view->GetNextItem(position, false, allRows);
  }
  PdaEndWaitCursor();
  if (!inTrash && (choice == 1 || choice == 3 || choice == 5)) return 0;
  if (bRefresh) followRows(*this, view, processed, lastPosition);
  return 0;
}

// ---- Accept and decline -------------------------------------------------------------

int CMainFrame::AcceptItem(CItemRecord& item) {
  const ItemChange change = ChangeOfItemCommand(ID_ITEM_ACCEPT, factsOf(item));
  return change.m_bApplies ? applyChange(*this, item, change, std::u16string()) : 1;
}

int CMainFrame::SetReplyStatus(CItemRecord& item, bool bDelete, const std::u16string& comment) {
  const ItemChange change = ChangeOfItemCommand(ID_ITEM_DECLINE_COMMENT, factsOf(item), DeclineChoice{bDelete, comment});
  return change.m_bApplies ? applyChange(*this, item, change, comment) : 1;
}

// ---- Commands -----------------------------------------------------------------------

void CMainFrame::onNewItem(platform::UINT id) {
  struct NewItem {
    platform::UINT id;
    platform::DWORD kind;
    platform::DWORD mode;
  };
  static constexpr NewItem kinds[] = {
      {ID_NEW_MAIL, ITEM_KIND_MAIL, ITEM_BOX_SENT},         {ID_NEW_APPOINTMENT, ITEM_KIND_APPOINTMENT, ITEM_BOX_SENT},
      {ID_NEW_TASK, ITEM_KIND_TASK, ITEM_BOX_SENT},         {ID_NEW_NOTE, ITEM_KIND_NOTE, ITEM_BOX_SENT},
      {ID_NEW_POSTED_APPOINTMENT, ITEM_KIND_APPOINTMENT, ITEM_BOX_POSTED},
      {ID_NEW_POSTED_TASK, ITEM_KIND_TASK, ITEM_BOX_POSTED}, {ID_NEW_POSTED_NOTE, ITEM_KIND_NOTE, ITEM_BOX_POSTED},
  };
  for (const NewItem& entry : kinds) {
    if (entry.id == id) ComposeItem(entry.kind, entry.mode, nullptr, 0, 0);
  }
}

void CMainFrame::onItemCommand(platform::UINT id) { RunItemCommand(id, nullptr); }

void CMainFrame::showItemProperties(const CItemRecord& item) {
  CItemPropertiesDlg dialog(m_pWindow.get());
  const CFolderRecord* current = m_pApp->GetCurrentFolder();
  auto& t = dialog.m_texts;
  t[0] = item.m_dtCreated ? PdaFormatDate(*item.m_dtCreated, 0) : std::u16string();
  // The folder's name; a key that names no folder of the tree as it is.
  const CFolderRecord* folder = current && current->m_strKey == item.m_strFolderKey ? current
                                                                                    : m_pApp->FindFolder(item.m_strFolderKey);
  t[1] = folder ? folder->m_strName : item.m_strFolderKey;
  t[2] = item.m_strSenderName;
  // An id is one long word: it may break after each dot (a zero-width
  // space there), never inside a part, and is never cut off.
  for (const char16_t c : item.m_strItemId) {
    t[3] += c;
    if (c == u'.' || c == u'@') t[3] += u'\u200B';
  }
  t[4] = item.m_dwPriority == 1 ? u"Low" : item.m_dwPriority == 3 ? u"High" : u"Standard";
  t[5] = (item.m_dwStatus & ITEM_STATUS_PRIVATE) ? u"Yes" : u"No";
  t[6] = item.m_strSubject;
  t[7] = validDate(item.m_dtLastSync) ? PdaFormatDateTime(*item.m_dtLastSync, 0, 0) : u"<Not Synched>";
  t[8] = item.m_dtModified ? PdaFormatDateTime(*item.m_dtModified, 0, 0) : std::u16string();
  char version[16];
  std::snprintf(version, sizeof version, "%d.%d", item.m_bVersionMajor, item.m_bVersionMinor);
  t[9] = platform::Utf8ToUtf16(version);
  dialog.DoModal();
}

void CMainFrame::onResend(CItemRecord& original) {
  if (original.m_dwBoxType != ITEM_BOX_SENT) return;
  // The form works on a copy: the list may reload while it is open.
  CItemRecord item = original;
  CComposeDlg form(m_pWindow.get());
  form.m_bResend = 1;
  form.m_dwKind = item.m_dwKind;
  CClientApp::FormatRecipientLists(&item.m_recipients, form.m_strTo, form.m_strCC, form.m_strBC);
  form.m_strMessage = item.m_strMessage;
  form.m_strSubject = item.m_strSubject;
  form.m_strPlace = item.m_strPlace;
  form.m_strTaskPriority = FormatTaskPriority(item.m_strTaskLetter, item.m_dwTaskPriority);
  form.m_bCompleted = 0;
  form.m_strMoreRecipients = MoreRecipientsText(item, true);
  form.m_strCutText = CutTextNote(item);
  if (validDate(item.m_dtStart)) form.m_dtStart = *item.m_dtStart;
  if (validDate(item.m_dtEnd)) {
    form.m_dtEnd = *item.m_dtEnd;
  } else if (item.m_dwKind == ITEM_KIND_TASK) {
    // A task without a due date is resent without one.
    form.m_dtEnd.SetStatus(platform::COleDateTime::null);
  }
  if (form.DoModal() == platform::IDOK) {
    m_bReloadPending = true;
    SaveNewItemFromForm(form, ITEM_BOX_SENT, &item, ITEM_MADE_AS_RESEND);
  }
  // The original is retracted (never sent again) when the user wants it.
  if (PdaMessageBox(PdaLoadString(IDS_RETRACT_ORIGINAL), platform::MB_YESNO | platform::MB_ICONQUESTION, 0,
                    PdaLoadString(IDS_RETRACT_CAPTION)) != platform::IDYES) {
    return;
  }
  original.m_dwAction = ITEM_ACTION_RETRACT;
  if (WriteItem(original, false) == 0) Refresh(0);
}

bool CMainFrame::RunItemCommand(platform::UINT id, CItemRecord* only) {
  // A command on the read form's item refreshes nothing here: the open
  // flow writes and refreshes once the form is gone.
  const bool fromForm = only != nullptr;
  int last = -1;
  switch (id) {
    case ID_ITEM_PROPERTIES:
      walkSelection(only, true, [this](CItemRecord& item) {
        showItemProperties(item);
        return 1;
      });
      return true;
    case ID_ITEM_REPLY:
      walkSelection(only, true, [this](CItemRecord& item) {
        if (item.m_dwBoxType != ITEM_BOX_RECEIVED) {
          PdaMessageBox(PdaLoadString(IDS_REPLY_RECEIVED_ONLY), platform::MB_ICONINFORMATION);
          return 1;
        }
        CReplyOptionsDlg options(m_pWindow.get());
        if (options.DoModal() != platform::IDOK) return 1;
        const int mode = (options.m_nRecipients == 1 ? 3 : 1) + (options.m_bIncludeText ? 1 : 0);
        CItemRecord source = item;
        ComposeItem(ITEM_KIND_MAIL, ITEM_BOX_SENT, &source, mode, 0);
        return 1;
      });
      return true;
    case ID_ITEM_FORWARD:
      walkSelection(only, true, [this](CItemRecord& item) {
        CItemRecord source = item;
        ComposeItem(ITEM_KIND_MAIL, ITEM_BOX_SENT, &source, 0, 1);
        return 1;
      });
      return true;
    case ID_ITEM_RESEND:
      walkSelection(only, true, [this](CItemRecord& item) {
        onResend(item);
        return 1;
      });
      return true;
    case ID_ITEM_DELETE:
    case ID_ITEM_DELETE_OPTIONS: {
      if (id == ID_ITEM_DELETE_OPTIONS) {
        CConfirmDeleteDlg confirm(m_pWindow.get());
        if (confirm.DoModal() != platform::IDOK) return true;
      }
      if (fromForm) {
        int choice = 2;
        ApplyDelete(*only, true, id == ID_ITEM_DELETE_OPTIONS, isTrashCurrent(), choice);
      } else {
        DeleteSelectedItems(id == ID_ITEM_DELETE_OPTIONS, true, -1);
      }
      return true;
    }
    case ID_EMPTY_TRASH: {
      if (!isTrashCurrent()) {
        const std::u16string& key = m_pApp->GetDatabase()->GetSettings()->GetText(USER_TEXT_TRASH_KEY);
        selectFolderKey(key);
        PdaPumpMessages(0);
        if (m_pCurrentView) platform::SendMessage(m_pCurrentView->GetSafeHwnd(), WM_CLIENT_LOAD_ITEMS, 0, 0);
      }
      DeleteSelectedItems(false, true, -2);
      return true;
    }
    default:
      break;
  }
  // The commands that change the items they are given: what each does is
  // the rules' (item_rules.h); the frame asks the person, walks the items and
  // follows with the list.
  const ItemCommandRule* rule = ItemCommandRuleOf(id);
  if (rule == nullptr) return false;
  DeclineChoice decline;
  if (id == ID_ITEM_DECLINE_COMMENT) {
    CAcceptDeclineDlg dialog(m_pWindow.get());
    if (dialog.DoModal() != platform::IDOK) return true;
    decline.m_bDelete = dialog.m_bDelete != 0;
    decline.m_strComment = dialog.m_strComment;
  }
  bool movesRow = false;
  const int changed = walkSelection(only, false, [&](CItemRecord& item) {
    const ItemChange change = ChangeOfItemCommand(id, factsOf(item), decline);
    if (!change.m_bApplies) return 1;
    movesRow = movesRow || change.m_bMovesRow;
    return applyChange(*this, item, change, decline.m_strComment);
  }, &last);
  if (fromForm) return true;
  switch (rule->m_follow) {
    case ListFollow::None: break;
    case ListFollow::Filter: afterChange(changed, last, {rule->m_criteria[0], rule->m_criteria[1]}, movesRow); break;
    case ListFollow::Rows: followRows(*this, m_pCurrentView, changed, last); break;
  }
  return true;
}

// ---- Opening -------------------------------------------------------------------------

void CMainFrame::onOpenItem(platform::UINT) {
  CBaseView* view = m_pCurrentView;
  CItemRecord* rowItem = view ? view->GetFocusedItem() : nullptr;
  if (!rowItem) {
    PdaMessageBox(kNoFocus, platform::MB_ICONINFORMATION);
    return;
  }
  const int row = view->GetCurrentIndex();
  // The form and everything after it work on this copy: the list reloads
  // (and frees its rows' items) while the form is open.
  CItemRecord item = *rowItem;
  rowItem = nullptr;
  const CDeviceUserRecord* settings = m_pApp->GetDatabase()->GetSettings();
  if (item.m_dwBoxType == ITEM_BOX_SENT && settings->m_nOptionWords[USER_OPTION_OPEN_SENT_ITEMS] != 0) {
    showItemProperties(item);
    return;
  }
  if (item.m_dwBoxType == ITEM_BOX_POSTED || item.m_dwBoxType == ITEM_BOX_DRAFT) {
    ComposeItem(item.m_dwKind, item.m_dwBoxType, &item, 0, 0);
    return;
  }
  const platform::DWORD before = item.m_dwStatus;
  CReadItemDlg form(this, &item, m_pWindow.get());
  const int result = form.DoModal();
  if (item.m_dwPosition == 0) {
    // Deleted from the handheld in the form: nothing is left to write.
    Refresh(1);
    return;
  }
  item.m_dwStatus |= STATUS_OPENED_READ;
  constexpr platform::DWORD watched = ITEM_STATUS_OPENED | ITEM_STATUS_READ | ITEM_STATUS_ACCEPTED |
                                      ITEM_STATUS_COMPLETED | ITEM_STATUS_PRIVATE | ITEM_STATUS_DELETED;
  const platform::DWORD changed = (before ^ item.m_dwStatus) & watched;
  bool rewritten = false;
  if (changed != 0 || result == platform::IDOK) {
    if (WriteItem(item, result == platform::IDOK) != 0) return;
    rewritten = true;
  }
  if (form.m_nFrameCommand != 0) {
    // The form's command, on the form's item.
    RunItemCommand(form.m_nFrameCommand, &item);
    Refresh(1);
    return;
  }
  const bool gone = (changed & ITEM_STATUS_DELETED) ||
                    (!(before & ITEM_STATUS_OPENED) && FilterDependsOn(0, 5)) ||
                    (!(before & ITEM_STATUS_READ) && FilterDependsOn(0, 7)) ||
                    ((changed & ITEM_STATUS_ACCEPTED) && FilterDependsOn(0, 1)) ||
                    ((changed & ITEM_STATUS_COMPLETED) && FilterDependsOn(0, 3)) ||
                    ((changed & ITEM_STATUS_PRIVATE) && FilterDependsOn(0, 9));
  if (gone) {
    view->RemoveRowAt(row);
    RefreshKeepSelection(1);
  } else if (rewritten) {
    RefreshKeepSelection(0);
  }
}
