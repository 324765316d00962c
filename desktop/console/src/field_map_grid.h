#pragma once
// The Fields panel's two-column grid: each row pairs a handheld contact
// field with the pdaclient field it is exchanged with. A double click on
// the second column (or EditCell) opens a sorted choice list over the cell;
// Enter or a double click takes the chosen field, Esc or Tab leave the cell
// as it was, " <no value>" clears the mapping. A committed choice goes into
// the row and into the FieldMapEntry it edits, and the owner panel is told.

#include <QListWidget>
#include <QPointer>
#include <QTreeWidget>

#include <functional>
#include <list>
#include <memory>
#include <string>

#include "platform/wintypes.h"
#include "syncrunner/session_lists.h"

class CFieldMapListCtrl;

struct FieldMapGridRow {
  explicit FieldMapGridRow(FieldMapEntry* source)
      : m_strDeviceField(source->m_strSourceField), m_strGroupwareField(source->m_strTargetField), m_pEntry(source) {}
  std::string m_strDeviceField;
  std::string m_strGroupwareField;  // "" = not mapped
  FieldMapEntry* m_pEntry;          // owned by the panel
};

class CFieldChoiceListBox : public QListWidget {
 public:
  CFieldChoiceListBox(CFieldMapListCtrl* grid, int row, int column);
  // Sends the choice to the grid (nothing when nothing is selected or the
  // list was cancelled) and closes the list.
  void Commit();
  void Cancel();

  int m_nRow;
  int m_nColumn;
  bool m_bCancelled = true;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void close();
  CFieldMapListCtrl* m_pGrid;
  bool m_bClosed = false;
};

class CFieldMapListCtrl : public QTreeWidget {
 public:
  CFieldMapListCtrl();
  ~CFieldMapListCtrl() override;
  bool SubclassDlgItem(platform::UINT id, QWidget* dialog);
  // Columns and styles; the pdaclient field names come from `names`.
  void Setup(const std::list<std::string>* groupwareFieldNames);
  // Appends a row (index -1) for the record; without a record shows text
  // 3048 and adds nothing.
  bool AddRow(int index, FieldMapGridRow* row);
  void ClearRows();
  FieldMapGridRow* GetSelectedRow() const;
  FieldMapGridRow* GetRow(int index) const;
  int GetSelectedIndex() const;
  // Opens the choice list over the cell; null when the cell cannot be edited.
  CFieldChoiceListBox* EditCell(int row, int column);
  // The end of an edit: a text (null when cancelled) for the row.
  void OnEndLabelEdit(int row, int column, const std::string* text);
  CFieldChoiceListBox* OpenList() const { return m_pList.data(); }
  const std::list<std::string>& ChoiceList() const { return m_choices; }

  // Told after every committed edit: (the notice was shown) -> (show it now).
  std::function<void()> m_onEdited;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  bool buildChoiceList();
  const std::list<std::string>* m_pNames = nullptr;
  std::list<std::string> m_choices;
  bool m_bChoicesBuilt = false;
  QPointer<CFieldChoiceListBox> m_pList;
};
