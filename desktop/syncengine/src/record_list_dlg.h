#pragma once
// CRecordListDlg (template 12061): one conflicting pair of a groupware entry
// and a handheld contact, one row per field in which they differ, with the
// value that wins chosen per row (CSyncListCtrl, control 2000) and what the
// field becomes chosen in combo box 1250 (the chosen value on both sides,
// both values, or empty). It shows the engine's ConflictPrompt and says
// what the person chose as a ConflictAnswer; the engine applies it. Apply
// (OK, 1027) answers with the rows; 1025 skips the pair; 1172 keeps both
// records (each is added to the other side); 1013 shows CRecordDetailDlg
// (template 12044), every mapped field of the pair side by side; Cancel ends
// the contacts part.

#include <vector>

#include "platform/resource_dialog.h"
#include "sync_list_ctrl.h"
#include "syncengine/engine_questions.h"

constexpr platform::UINT RECORD_LIST_TEMPLATE = 12061;
constexpr platform::UINT RECORD_DETAIL_TEMPLATE = 12044;

class CRecordListDlg : public platform::ResourceDialog {
 public:
  explicit CRecordListDlg(const ConflictPrompt& prompt, QWidget* parent = nullptr);
  ~CRecordListDlg() override;

  CSyncListCtrl& List() { return m_list; }
  QString CounterText() const;
  // What the person chose (valid once the dialog has ended).
  const ConflictAnswer& Answer() const { return m_answer; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void End(int result);
  void ShowDetails();

  const ConflictPrompt& m_prompt;
  ConflictAnswer m_answer;
  CSyncListCtrl m_list;
};

class CRecordDetailDlg : public platform::ResourceDialog {
 public:
  explicit CRecordDetailDlg(const ConflictPrompt& prompt, QWidget* parent = nullptr);

 protected:
  bool OnInitDialog() override;

 private:
  const ConflictPrompt& m_prompt;
};

// Shown by the record list for its detail button; tests set it to look at
// the detail dialog while it is open.
void SetRecordDetailObserver(void (*observer)(CRecordDetailDlg& dialog));
