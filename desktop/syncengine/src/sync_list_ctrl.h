#pragma once
// CSyncListCtrl: the engine's self-drawn report list of the record list
// dialog, one field per row with the values of both sides. In its conflict
// mode (0: columns field, marker, groupware value, handheld value) the user
// picks per row which value wins by clicking a cell (a header click picks
// the column for every row); the chosen cell is drawn in its colour (marker
// "   x" black on red, groupware white on dark blue, handheld white on dark
// green). Mode 1 is plain (field and one value). Cells draw their text 4
// pixels in, on one line, cut with "..." when too wide; an empty list shows
// text 100 centred under the header.

#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

#include "platform/wintypes.h"

struct SyncListRow {
  std::string m_strLabel;
  std::string m_strFirst;   // the groupware value
  std::string m_strSecond;  // the handheld value
  uint32_t m_nImage = 0;
  int32_t m_nChosen = 2;
  int32_t m_nIndex = -1;
};

class CSyncListCtrl : public QTreeWidget {
 public:
  static constexpr int kConflictMode = 0;
  static constexpr int kPlainMode = 1;

  explicit CSyncListCtrl(QWidget* parent = nullptr);
  ~CSyncListCtrl() override;

  // Columns, widths and full-row selection for the mode.
  void Setup(int mode);
  // Appends a row (the list owns it); false (with an information box, text
  // 3048) without a row.
  bool AddRow(std::unique_ptr<SyncListRow> row);
  // Frees every row and empties the list.
  void DeleteRows();

  int Mode() const { return m_nMode; }
  int RowCount() const { return static_cast<int>(m_rows.size()); }
  SyncListRow& Row(int index) { return *m_rows[static_cast<size_t>(index)]; }
  // As a click on a cell / a header would (tests and keyboard users).
  void ChooseCell(int row, int column);
  void ChooseColumn(int column);
  // Sizes the last column to its header text.
  void SizeLastColumnToHeader();
  // Cuts a text to `width` pixels with "..." at its end.
  static QString CutText(const QString& text, const QFontMetrics& metrics, int width);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int m_nMode = kConflictMode;
  std::vector<std::unique_ptr<SyncListRow>> m_rows;
};
