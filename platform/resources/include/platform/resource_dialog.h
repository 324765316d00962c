#pragma once
// A dialog whose face comes from a dialog template by number, as the
// originals' dialog classes: the template (from the current resource module
// of the module whose code makes the dialog, else that module's own
// resources) is loaded into the dialog when it is built; controls are found
// by their ids (GetDlgItem). The buttons c1 (IDOK) and c2 (IDCANCEL) call
// OnOK and OnCancel; DoModal returns the EndDialog result (IDOK, IDCANCEL or
// any other value), or -1 when the template is missing.

#include <QDialog>

#include <cstddef>

#include "platform/export.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "platform/wintypes.h"

namespace platform {

class PLATFORM_API ResourceDialog : public QDialog {
 public:
  // The template comes from the given module, or from the lookup order of
  // resources without a module when it is null.
  explicit ResourceDialog(UINT templateId, QWidget* parent = nullptr, HMODULE module = nullptr)
      : ResourceDialog(templateId, parent,
                       module ? module
                              : detail::ResourceSourceOf(ProgramModule(), detail::ResourceKind::Dialog, templateId),
                       nullptr) {}
  ~ResourceDialog() override;

  UINT TemplateId() const { return m_templateId; }
  // Whether the template was found and loaded.
  bool HasTemplate() const { return m_form != nullptr; }
  // The control named c<id>; null when the template has none.
  QWidget* GetDlgItem(int id) const;
  template <class T>
  T* GetDlgItemAs(int id) const { return qobject_cast<T*>(GetDlgItem(id)); }

  // Runs the dialog modally: OnInitDialog, then until EndDialog.
  int DoModal();
  void EndDialog(int result);

 protected:
  // Before the dialog shows (after the template is loaded). Returns true.
  virtual bool OnInitDialog();
  // The OK (c1) and Cancel (c2) buttons, Enter and Escape: EndDialog(IDOK) /
  // EndDialog(IDCANCEL).
  virtual void OnOK();
  virtual void OnCancel();

  void accept() override;
  void reject() override;

 private:
  // The dialog of the template in `module` (the last argument only tells this
  // constructor from the one above).
  ResourceDialog(UINT templateId, QWidget* parent, HMODULE module, std::nullptr_t);
  UINT m_templateId;
  QWidget* m_form = nullptr;
  int m_result = 0;
};

}  // namespace platform
