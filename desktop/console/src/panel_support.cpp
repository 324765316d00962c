/*
 * Implements the exchange helpers the options panels call from DoDataExchange. Each looks up a
 * template control by id and does nothing (or answers true) when the template lacks it; otherwise
 * it copies the control into the member when saving and the member into the control when loading.
 * All numeric edits go through one template that checks a range and reports a bad entry with a
 * message box. The spin button hides its own text field and writes each step into the buddy edit
 * bound by SubclassDlgItem, while SetRange32 and SetPos block its signal so that changes made by
 * code leave the buddy alone.
 */
#include "panel_support.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <cstdint>

#include "deskfoundation/color_label.h"
#include "deskfoundation/message_box.h"
#include "platform/dialog_item.h"
#include "platform/messagebox.h"

namespace panel {

namespace {

// Calls a function when its widget loses the focus.
class FocusOutFilter : public QObject {
 public:
  FocusOutFilter(QObject* parent, std::function<void()> handler) : QObject(parent), m_handler(std::move(handler)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only FocusOut runs the handler. The event still passes to the base filter, which does not
    // consume it, so the widget handles the focus loss as usual.
    if (event->type() == QEvent::FocusOut) m_handler();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> m_handler;
};

}  // namespace

void Check(platform::ResourceDialog& dialog, platform::UINT id, int32_t& value, bool save) {
  auto* box = dialog.GetDlgItemAs<QAbstractButton>(static_cast<int>(id));
  if (box == nullptr) return;
  if (save) {
    value = box->isChecked() ? 1 : 0;
  } else {
    box->setChecked(value != 0);
  }
}

void Radio(platform::ResourceDialog& dialog, std::initializer_list<platform::UINT> ids, int32_t& value, bool save) {
  int position = 0;
  if (save) {
    int checked = -1;
    for (const platform::UINT id : ids) {
      auto* button = dialog.GetDlgItemAs<QAbstractButton>(static_cast<int>(id));
      // The first checked button wins, because `checked < 0` keeps a later checked button from
      // replacing it; buttons {A, B, C} with B checked give 1.
      if (button != nullptr && button->isChecked() && checked < 0) checked = position;
      ++position;
    }
    value = checked;
    return;
  }
  for (const platform::UINT id : ids) {
    if (auto* button = dialog.GetDlgItemAs<QAbstractButton>(static_cast<int>(id))) {
      // Auto-exclusive buttons cannot be unchecked one by one.
      button->setAutoExclusive(false);
      // Only the button whose position equals the value ends up checked, so a value of -1 or one
      // past the list leaves every button unchecked.
      button->setChecked(position == value);
      button->setAutoExclusive(true);
    }
    ++position;
  }
}

void Text(platform::ResourceDialog& dialog, platform::UINT id, std::string& value, bool save) {
  QWidget* control = dialog.GetDlgItem(static_cast<int>(id));
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    if (save) {
      value = edit->text().toStdString();
    } else if (edit->text().toStdString() != value) {
      edit->setText(QString::fromStdString(value));
    }
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    if (save) {
      value = label->text().toStdString();
    } else {
      label->setText(QString::fromStdString(value));
    }
  }
}

namespace {

// The number of an edit within [low, high]; false with the standard prompt
// (and the focus back in the edit) when the text is not one.
// With `zeroIsEmpty` 0 shows as an empty field and an empty field is 0.
template <class T>
bool exchangeNumber(platform::ResourceDialog& dialog, platform::UINT id, T& value, bool save, long long low,
                    long long high, const char* prompt, bool zeroIsEmpty = false) {
  auto* edit = dialog.GetDlgItemAs<QLineEdit>(static_cast<int>(id));
  if (edit == nullptr) return true;
  if (!save) {
    // On load with zeroIsEmpty, a port of 0 shows as a blank field while 8080 shows as "8080".
    const QString text = zeroIsEmpty && value == 0 ? QString() : QString::number(value);
    if (edit->text() != text) edit->setText(text);
    return true;
  }
  const QString typed = edit->text().trimmed();
  // An empty field under zeroIsEmpty stores 0 without the range check or the prompt.
  if (zeroIsEmpty && typed.isEmpty()) {
    value = 0;
    return true;
  }
  bool ok = false;
  // Parsing as long long lets one template serve both member types. "4294967295" passes the
  // unsigned bounds but fails the signed ones, and "-1" fails the unsigned ones.
  const long long number = typed.toLongLong(&ok);
  if (!ok || number < low || number > high) {
    ShowMessageBox(prompt, platform::MB_ICONEXCLAMATION);
    edit->setFocus();
    return false;
  }
  // The cast cannot overflow because the number was checked against the bounds of T just above.
  value = static_cast<T>(number);
  return true;
}

}  // namespace

bool Number(platform::ResourceDialog& dialog, platform::UINT id, uint32_t& value, bool save) {
  // 0xFFFFFFFF is the largest uint32_t, the ceiling of the member.
  return exchangeNumber(dialog, id, value, save, 0, 0xFFFFFFFFll, "Please enter an unsigned integer.");
}

bool Number(platform::ResourceDialog& dialog, platform::UINT id, int32_t& value, bool save) {
  return exchangeNumber(dialog, id, value, save, INT32_MIN, INT32_MAX, "Please enter an integer.");
}

bool OptionalNumber(platform::ResourceDialog& dialog, platform::UINT id, uint32_t& value, bool save) {
  return exchangeNumber(dialog, id, value, save, 0, 0xFFFFFFFFll, "Please enter an unsigned integer.", true);
}

void Enable(platform::ResourceDialog& dialog, std::initializer_list<platform::UINT> ids, bool enable) {
  for (const platform::UINT id : ids) {
    if (QWidget* control = dialog.GetDlgItem(static_cast<int>(id))) control->setEnabled(enable);
  }
}

void Show(platform::ResourceDialog& dialog, std::initializer_list<platform::UINT> ids, bool show) {
  for (const platform::UINT id : ids) {
    if (QWidget* control = dialog.GetDlgItem(static_cast<int>(id))) control->setVisible(show);
  }
}

bool IsEnabled(const platform::ResourceDialog& dialog, platform::UINT id) {
  const QWidget* control = dialog.GetDlgItem(static_cast<int>(id));
  return control != nullptr && control->isEnabled();
}

void Heading(platform::ResourceDialog& dialog, platform::UINT id, CColorLabel& label) {
  label.SubclassDlgItem(id, &dialog);
  const QColor back = dialog.palette().color(QPalette::Window);
  label.SetBackColor(RGB(back.red(), back.green(), back.blue()));
}

void OnKillFocus(platform::ResourceDialog& dialog, platform::UINT id, std::function<void()> handler) {
  if (QWidget* control = dialog.GetDlgItem(static_cast<int>(id))) {
    // The filter is a child of the control, so Qt deletes it, and with it the handler, together
    // with the control.
    control->installEventFilter(new FocusOutFilter(control, std::move(handler)));
  }
}

}  // namespace panel

CSpinButtonCtrl::CSpinButtonCtrl() {
  // Only the arrows stay visible: the text field is hidden and the width fixed at 18 pixels, so
  // the control looks like a bare up-down control beside its buddy edit.
  setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  setFixedWidth(18);
  lineEdit()->hide();
  QObject::connect(this, &QSpinBox::valueChanged, this, [this](int position) {
    // If the bound buddy is not a line edit, a step changes only the spin box's own value.
    if (auto* edit = qobject_cast<QLineEdit*>(m_pBuddy)) {
      edit->setText(QString::number(position));
      edit->setFocus();
    }
  });
}

bool CSpinButtonCtrl::SubclassDlgItem(platform::UINT id, platform::ResourceDialog* dialog, platform::UINT buddyId) {
  // Returns false without binding a buddy when there is no dialog or the control c<id> cannot be
  // taken over.
  if (dialog == nullptr || !platform::AdoptDlgItem(dialog, static_cast<int>(id), this)) return false;
  m_pBuddy = dialog->GetDlgItem(static_cast<int>(buddyId));
  return true;
}

void CSpinButtonCtrl::SetRange32(int low, int high) {
  // Blocking signals stops a range change that clamps the current value from writing into the
  // buddy edit.
  const QSignalBlocker block(this);
  setRange(low, high);
}

void CSpinButtonCtrl::SetPos(uint32_t position) {
  const QSignalBlocker block(this);
  // Only the low 16 bits are kept, so 70000 (0x11170) becomes 4464 (0x1170), which setValue then
  // clamps to the range; the blocker leaves the buddy's text untouched.
  setValue(static_cast<int>(position & 0xFFFF));
}
