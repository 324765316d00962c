#pragma once
// A dialog whose face comes from a dialog template by number, as the
// originals' dialog classes: the template (from the current resource module
// of the module whose code makes the dialog, else that module's own
// resources) is loaded into the dialog when it is built; controls are found
// by their ids (GetDlgItem). The buttons c1 (IDOK) and c2 (IDCANCEL) call
// OnOK and OnCancel; DoModal returns the EndDialog result (IDOK, IDCANCEL or
// any other value), or -1 when the template is missing.
//
// A modal loop that a WM_QUIT ends (platform/messages.h: the quit ends every
// loop of the thread) ends the dialog too: it is hidden and DoModal returns
// IDCANCEL, so the caller takes the way it takes for Cancel.
//
// Answering hooks: a test or an unattended run answers the dialogs of a
// template number instead of a person, as the message-box hook answers
// boxes. With a hook for its template, DoModal runs OnInitDialog, shows the
// dialog without a loop of its own and calls the hook, again and again while
// the dialog has not ended (a wrong password keeps a prompt open, and the
// hook, told the call's number, types the right one); after kMaxAnswerCalls
// calls the dialog is cancelled, so nothing ever waits for a person. What
// the hook does (set controls, PressButton) runs the dialog's own code, so
// dialogs and boxes it opens meet their own hooks.

#include <QDialog>

#include <cstddef>
#include <functional>

#include "platform/export.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "platform/wintypes.h"

namespace platform {

class ResourceDialog;

using DialogAnswerHook = std::function<void(ResourceDialog& dialog, int call)>;
constexpr int kMaxAnswerCalls = 16;

// Sets (or, with an empty function, clears) the hook for the dialogs of one
// template number. Hooks are process-wide and used on the GUI thread.
PLATFORM_API void SetDialogAnswerHook(UINT templateId, DialogAnswerHook hook);
PLATFORM_API void ClearDialogAnswerHooks();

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
  // The template's form inside the dialog; null without a template.
  QWidget* Form() const { return m_form; }
  // The control named c<id>; null when the template has none.
  QWidget* GetDlgItem(int id) const;
  template <class T>
  T* GetDlgItemAs(int id) const { return qobject_cast<T*>(GetDlgItem(id)); }

  // Runs the dialog modally: OnInitDialog, then until EndDialog.
  int DoModal();
  void EndDialog(int result);
  // Whether EndDialog was called since the dialog started.
  bool HasEnded() const { return m_ended; }

  // Presses a button as a person would: the button c<id> is clicked when it
  // is there and enabled (true). Without such a button, IDOK and IDCANCEL
  // call OnOK and OnCancel (true); anything else gives false.
  bool PressButton(int id);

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
  int runAnswered(const DialogAnswerHook& hook);
  UINT m_templateId;
  QWidget* m_form = nullptr;
  int m_result = 0;
  bool m_ended = false;
};

}  // namespace platform
