#pragma once
// What the options panels share: the data exchange of one template control
// with one member (save: control -> member), the spin buttons beside the
// numeric edits, the clamp of a number and enabling controls by id.

#include <QSpinBox>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "platform/resource_dialog.h"
#include "platform/wintypes.h"

class CColorLabel;

namespace panel {

// A check box: 1 checked, 0 not. A control the template lacks leaves the
// member as it is.
void Check(platform::ResourceDialog& dialog, platform::UINT id, int32_t& value, bool save);
// A radio group given by its buttons in template order: the member is the
// position of the checked button, -1 when none is checked.
void Radio(platform::ResourceDialog& dialog, std::initializer_list<platform::UINT> ids, int32_t& value, bool save);
// A one-line edit's text (or a label's, shown only).
void Text(platform::ResourceDialog& dialog, platform::UINT id, std::string& value, bool save);
// An unsigned number in a one-line edit ("%u"). Saving a text that is not a
// number shows the standard prompt, puts the focus back into the edit and
// answers false; the member keeps its value.
bool Number(platform::ResourceDialog& dialog, platform::UINT id, uint32_t& value, bool save);
bool Number(platform::ResourceDialog& dialog, platform::UINT id, int32_t& value, bool save);
// The same for a number whose 0 means "none set" (a port): 0 shows as an
// empty edit, and an empty edit is 0.
bool OptionalNumber(platform::ResourceDialog& dialog, platform::UINT id, uint32_t& value, bool save);

// Enables or disables each control that the template has.
void Enable(platform::ResourceDialog& dialog, std::initializer_list<platform::UINT> ids, bool enable);
void Show(platform::ResourceDialog& dialog, std::initializer_list<platform::UINT> ids, bool show);
bool IsEnabled(const platform::ResourceDialog& dialog, platform::UINT id);

// A colour label takes the place of the heading c<id> on the panel's own
// background: the label's default background is white, which stood as a
// strip across the grey panel.
void Heading(platform::ResourceDialog& dialog, platform::UINT id, CColorLabel& label);

// Below the range gives the low end, above it the high end.
template <class T>
void Clamp(T& value, T low, T high) {
  if (value < low) value = low;
  if (value > high) value = high;
}

// Runs `handler` when the button c<id> of the dialog is clicked.
template <class F>
void OnClicked(platform::ResourceDialog& dialog, platform::UINT id, F handler);
// Runs `handler` when the edit c<id> loses the focus.
void OnKillFocus(platform::ResourceDialog& dialog, platform::UINT id, std::function<void()> handler);

}  // namespace panel

// The up-down arrows beside a numeric edit (the template's placeholder
// c<id>): a step writes the new position into the buddy edit, as the
// system's spin control with its buddy does.
class CSpinButtonCtrl : public QSpinBox {
 public:
  CSpinButtonCtrl();
  // Takes the place of c<id> and binds the edit c<buddyId>.
  bool SubclassDlgItem(platform::UINT id, platform::ResourceDialog* dialog, platform::UINT buddyId);
  void SetRange32(int low, int high);
  // The position (only its low 16 bits, as the control keeps it).
  void SetPos(uint32_t position);

 private:
  QWidget* m_pBuddy = nullptr;
};

#include <QAbstractButton>

template <class F>
void panel::OnClicked(platform::ResourceDialog& dialog, platform::UINT id, F handler) {
  if (auto* button = dialog.GetDlgItemAs<QAbstractButton>(static_cast<int>(id))) {
    QObject::connect(button, &QAbstractButton::clicked, &dialog, [handler](bool) { handler(); });
  }
}
