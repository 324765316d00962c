#pragma once
// CAddressEntryDlg (template 145): a full-screen editor for one long text
// line, the To, CC or BC list (or the subject) of the compose form with
// buttons and commands for address fragments, quick texts and a contacts
// lookup; read-only, the viewer of a whole header line of the read form.
//
// CContactPickerDlg (template 155): the handheld's contacts that have an
// e-mail address, narrowed by a search prefix; gives the chosen contact's
// address. The application makes one on first use and keeps it; its
// contacts are released before the application closes its contacts
// session.

#include <QPoint>

#include <memory>
#include <string>
#include <vector>

#include "pdaclient/base_dialog.h"
#include "pdaclient/edit_ctrl.h"

class QLabel;
class QTimer;

namespace platform::pim {
class ContactItem;
}

constexpr platform::UINT IDD_ADDRESS_ENTRY = 145;
constexpr platform::UINT IDD_CONTACT_PICKER = 155;
constexpr platform::UINT IDR_ADDRESS_ENTRY = 149;
constexpr platform::UINT IDR_ADDRESS_VIEW = 150;
constexpr platform::UINT IDR_CONTACT_PICKER = 153;

inline constexpr char16_t kEnterTextPlaceholder[] = u"<Enter text here>";

class CAddressEntryDlg : public CBaseMenuDialog {
 public:
  explicit CAddressEntryDlg(QWidget* parent = nullptr);
  ~CAddressEntryDlg() override;

  CMultiLineEditCtrl m_editText;  // control 1034
  platform::DWORD m_bPlaceholder = 0;
  std::u16string m_strText;   // 1034
  std::u16string m_strLabel;  // 1031
  platform::DWORD m_bReadOnly = 0;
  // The most characters the text may hold: the limit of the field it is
  // for (0: any).
  size_t m_nLimit = 0;

  void DoDataExchange(bool bSave);
  bool OnCommand(platform::UINT id) override;
  bool OnUpdateCommand(platform::UINT id, platform::CommandState& state) override;

  // Replaces the text's selection with a fragment (the placeholder goes
  // first), as one undoable change.
  void InsertFragment(const std::u16string& fragment);
  // The contacts lookup (command 1050).
  void LookUpContact();

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  bool textHasFocus() const;
};

class CContactPickerDlg : public CBaseDialog {
 public:
  explicit CContactPickerDlg(QWidget* parent = nullptr);
  ~CContactPickerDlg() override;

  std::u16string m_strSearch;   // control 1046
  std::u16string m_strAddress;  // the chosen contact's address after IDOK

  // Empties the list, releases its contacts and fills it with the contacts
  // FindContacts gives for the prefix (trimmed at both ends).
  void FillContacts(const std::u16string& prefix);
  // Releases every contact and empties the list.
  void ReleaseContacts();
  // The rows as shown (tests read them).
  std::vector<std::u16string> RowTexts() const;
  int ContactCount() const { return static_cast<int>(m_contacts.size()); }

  // A row's text: its name, four spaces and address.
  static std::u16string RowText(const std::u16string& last, const std::u16string& first,
                                const std::u16string& company, const std::u16string& address);
  // A contact's name in a row: last name, ", " and first name (the company
  // for a contact without either).
  static std::u16string NameText(const std::u16string& last, const std::u16string& first,
                                 const std::u16string& company);
  // A tap-and-hold on a row (list coordinates): its whole name and address,
  // in lines as wide as the list, in a tip under the row (over it at the
  // list's foot) until the next tap on the list or for kRowTipMs. False off
  // the rows.
  bool ShowWholeRow(QPoint point);
  static constexpr int kRowTipMs = 6000;
  // The tip of a held row; null before the first hold.
  QLabel* RowTip() const { return m_pRowTip; }

  void DoDataExchange(bool bSave);
  bool OnCommand(platform::UINT id) override;
  bool OnUpdateCommand(platform::UINT id, platform::CommandState& state) override;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void done(int result) override;

 private:
  void fillRows();
  // The name and address of a row's contact.
  std::u16string nameOf(size_t contact) const;
  std::u16string addressOf(size_t contact) const;
  std::vector<std::unique_ptr<platform::pim::ContactItem>> m_contacts;
  QLabel* m_pRowTip = nullptr;
  QTimer* m_pRowTipTimer = nullptr;
  void hideRowTip();
  CEditCtrl m_editSearch;  // control 1046: raises the input panel
};
