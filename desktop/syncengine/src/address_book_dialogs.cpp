// The questions of the address-book synchronization: the conflicts dialog
// and the record list, shown on the GUI thread while the worker waits, and
// what their choices do to the nodes. Without a user interface (no
// widget application object: an unattended front end, also one that runs a
// core application only) the conflicts dialog decides
// as its countdown would (OK with every row as it stands) and the record list
// as its defaults would (OK: the preset value of each field is copied to the
// other side).

#include <QApplication>

#include "address_book_support.h"
#include "conflicts_dlg.h"
#include "platform/messages.h"
#include "platform/messagebox.h"
#include "platform/text.h"
#include "record_list_dlg.h"
#include "syncengine/address_book_sync.h"
#include "syncengine/sync_engine_app.h"

namespace {

constexpr platform::LRESULT kNoUserInterface = -2;
constexpr int kCountdownSeconds = 60;

// Dialogs need a widget application: a front end with a core application
// only (or none) has nobody to ask. Asked on the GUI thread.
bool HasUserInterface() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

std::vector<ConflictField> CAddressBookSync::ConflictFields(CContactNode& groupware, CContactNode& device) {
  std::vector<ConflictField> fields;
  for (size_t i = 1; i <= m_fieldMap.Count() && i <= CONTACT_MAPPED_FIELDS; ++i) {
    if (!FieldDiffers(groupware, device, i)) continue;
    bool compared = false;
    ConflictField field;
    field.m_nIndex = i;
    field.m_strGroupware = GroupwareFieldText(groupware, i, compared);
    field.m_strDevice = GetRecordFieldText(device, i);
    field.m_nChosen = field.m_strGroupware.empty() ? 3 : 2;
    fields.push_back(std::move(field));
  }
  return fields;
}

void CAddressBookSync::ApplyConflictChoice(CContactNode& groupware, CContactNode& device,
                                           const std::vector<ConflictField>& fields, int choice) {
  if (Session().m_nConflictTypeAB != CONFLICT_PROMPT) return;
  for (const ConflictField& field : fields) {
    const std::string& gw = field.m_strGroupware;
    const std::string& pda = field.m_strDevice;
    bool deviceChanged = false;
    bool groupwareChanged = false;
    if (field.m_nChosen == 2) {
      if (choice == CHOICE_COPY) {
        SetRecordFieldText(device, gw, field.m_nIndex);
        deviceChanged = true;
      } else if (groupware.m_pEntry) {
        const std::string text = choice == CHOICE_COMBINE ? gw + (gw.empty() ? "" : " ") + pda : std::string();
        m_fieldMap.SetMappedFieldText(*groupware.m_pEntry, text, field.m_nIndex);
        groupwareChanged = true;
      }
    } else if (field.m_nChosen == 3) {
      if (choice == CHOICE_COPY) {
        if (groupware.m_pEntry) m_fieldMap.SetMappedFieldText(*groupware.m_pEntry, pda, field.m_nIndex);
        groupwareChanged = true;
      } else {
        const std::string text = choice == CHOICE_COMBINE ? pda + (pda.empty() ? "" : " ") + gw : std::string();
        SetRecordFieldText(device, text, field.m_nIndex);
        deviceChanged = true;
      }
    }
    if (deviceChanged) {
      groupware.m_nAction = NODE_FLAG_CHANGED;
      device.m_nAction = NODE_FLAG_CHANGED;
      groupware.m_nRefresh = 1;
      device.m_nRefresh = 1;
    }
    if (groupwareChanged) {
      groupware.m_nAction = 0;
      groupware.m_nRefresh = 1;
      device.m_nAction = NODE_FLAG_CHANGED;
      if (choice != CHOICE_COPY) device.m_nRefresh = 1;
    }
  }
  // The whole-record copies leave this pair alone: its fields were set here.
  groupware.m_nKind = static_cast<uint32_t>(choice);
  device.m_nKind = static_cast<uint32_t>(choice);
  groupware.m_bChoiceApplied = true;
  device.m_bChoiceApplied = true;
}

void CAddressBookSync::UnlinkPair(CContactNode& groupware, CContactNode& device) {
  device.m_nAction = NODE_FLAG_CHANGED;
  device.m_pPartner = nullptr;
  groupware.m_nAction = NODE_FLAG_CHANGED;
  groupware.m_dwRecordId = 0;
  groupware.m_pPartner = nullptr;
}

int CAddressBookSync::ShowConflictsDialog(int mode) {
  if (m_gwNodes.IsEmpty() && m_deviceNodes.IsEmpty()) return 0;
  const platform::LRESULT result = platform::RunOnGuiThread(
      [this, mode]() -> platform::LRESULT {
        if (!HasUserInterface()) return kNoUserInterface;
        CConflictsDlg dialog(*this, mode);
        return dialog.DoModalCountdown(kCountdownSeconds);
      },
      kNoUserInterface);
  if (result == kNoUserInterface) {
    Log(mode == CONFLICTS_DELETIONS ? "Deletions confirmed without a user" : "Additions confirmed without a user");
    return 0;
  }
  return result == platform::IDOK ? 0 : 1;
}

int CAddressBookSync::ShowRecordListDialog(CContactNode& groupware, CContactNode& device, int number, int total) {
  m_app.DispatchMessages();
  const platform::LRESULT result = platform::RunOnGuiThread(
      [&]() -> platform::LRESULT {
        if (!HasUserInterface()) return kNoUserInterface;
        CRecordListDlg dialog(*this, &groupware, &device, number, total);
        return dialog.DoModal();
      },
      kNoUserInterface);
  if (result != kNoUserInterface) return static_cast<int>(result);
  Log(abook::Format("Conflict decided without a user: ID: %012lu", static_cast<unsigned long>(groupware.m_dwRecordId)));
  ApplyConflictChoice(groupware, device, ConflictFields(groupware, device), CHOICE_COPY);
  return platform::IDOK;
}
