#pragma once
// CRecordListDlg (template 12061): one conflicting pair of a groupware entry
// and a handheld contact, one row per field in which they differ, with the
// value that wins chosen per row (CSyncListCtrl, control 2000) and what to
// do with it chosen in combo box 1250 (copy it to the other side, combine
// both values, or empty the chosen field). OK applies; 1025 skips the pair;
// 1172 unlinks it so each record is added to the other side; 1013 shows
// CRecordDetailDlg (template 12044), every mapped field of the pair side by
// side; Cancel ends the contacts part.

#include <vector>

#include "platform/resource_dialog.h"
#include "sync_list_ctrl.h"
#include "syncengine/address_book_sync.h"

constexpr platform::UINT RECORD_LIST_TEMPLATE = 12061;
constexpr platform::UINT RECORD_DETAIL_TEMPLATE = 12044;

class CRecordListDlg : public platform::ResourceDialog {
 public:
  CRecordListDlg(CAddressBookSync& sync, CContactNode* groupware, CContactNode* device, int number, int total,
                 QWidget* parent = nullptr);
  ~CRecordListDlg() override;

  CSyncListCtrl& List() { return m_list; }
  QString CounterText() const;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void End(int result);
  void ShowDetails();

  CAddressBookSync& m_sync;
  CContactNode* m_pGroupware;
  CContactNode* m_pDevice;
  int m_nNumber;
  int m_nTotal;
  CSyncListCtrl m_list;
};

class CRecordDetailDlg : public platform::ResourceDialog {
 public:
  CRecordDetailDlg(CAddressBookSync& sync, CContactNode* groupware, CContactNode* device, QWidget* parent = nullptr);

 protected:
  bool OnInitDialog() override;

 private:
  CAddressBookSync& m_sync;
  CContactNode* m_pGroupware;
  CContactNode* m_pDevice;
};

// Shown by the record list for its detail button; tests set it to look at
// the detail dialog while it is open.
void SetRecordDetailObserver(void (*observer)(CRecordDetailDlg& dialog));
