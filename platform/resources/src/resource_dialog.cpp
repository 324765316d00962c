/*
 * Hosts a form loaded from a dialog template inside a QDialog and adds lookup of controls by id, a
 * modal run and an end. Controls are found by the object name "c" plus their id, and buttons 1 and
 * 2 are wired to OnOK and OnCancel, which by default end the dialog with that id. A per-template
 * answer hook, kept in a process-wide map under a mutex, lets DoModal skip the event loop and call
 * the hook to press buttons instead. m_ended records whether EndDialog ran, so DoModal can tell a
 * dialog end from a loop that quit.
 */
#include "platform/resource_dialog.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>
#include <mutex>

#include "platform/resources.h"

namespace platform {

namespace {
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

std::mutex g_hookLock;
std::map<UINT, DialogAnswerHook>& hooks() {
  static std::map<UINT, DialogAnswerHook> table;
  return table;
}

// Returns a copy taken under the lock, so the hook runs after the lock is released. An empty hook
// means none is set.
DialogAnswerHook hookFor(UINT templateId) {
  std::lock_guard<std::mutex> guard(g_hookLock);
  const auto found = hooks().find(templateId);
  return found == hooks().end() ? DialogAnswerHook() : found->second;
}
}  // namespace

void SetDialogAnswerHook(UINT templateId, DialogAnswerHook hook) {
  std::lock_guard<std::mutex> guard(g_hookLock);
  // An empty hook erases the entry, so the map only holds callable hooks.
  if (hook) {
    hooks()[templateId] = std::move(hook);
  } else {
    hooks().erase(templateId);
  }
}

void ClearDialogAnswerHooks() {
  std::lock_guard<std::mutex> guard(g_hookLock);
  hooks().clear();
}

ResourceDialog::ResourceDialog(UINT templateId, QWidget* parent, HMODULE module, std::nullptr_t)
    : QDialog(parent), m_templateId(templateId) {
  m_form = LoadDialogTemplate(module, templateId, this);
  // If the load fails, the dialog stays empty and DoModal returns -1.
  if (!m_form) return;
  // A template whose form is itself a dialog is embedded, not a window of its own.
  m_form->setWindowFlags(Qt::Widget);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_form);
  setWindowTitle(m_form->windowTitle());
  resize(m_form->size());
  if (auto* ok = GetDlgItemAs<QAbstractButton>(kIdOk)) {
    connect(ok, &QAbstractButton::clicked, this, [this] { OnOK(); });
    // As the default button, OK is the one Enter presses.
    if (auto* push = qobject_cast<QPushButton*>(ok)) push->setDefault(true);
  }
  if (auto* cancel = GetDlgItemAs<QAbstractButton>(kIdCancel)) {
    connect(cancel, &QAbstractButton::clicked, this, [this] { OnCancel(); });
  }
}

ResourceDialog::~ResourceDialog() = default;

QWidget* ResourceDialog::GetDlgItem(int id) const {
  if (!m_form) return nullptr;
  const QString name = QStringLiteral("c%1").arg(id);
  // The first match returned by the recursive findChildren search wins.
  for (QWidget* widget : m_form->findChildren<QWidget*>(name)) return widget;
  return nullptr;
}

int ResourceDialog::DoModal() {
  if (!m_form) return -1;
  // Reset on each run so the same dialog can be run again.
  m_result = 0;
  m_ended = false;
  if (!OnInitDialog()) return -1;
  // With a hook set for this template, no event loop runs.
  if (const DialogAnswerHook hook = hookFor(m_templateId)) return runAnswered(hook);
  exec();
  if (!m_ended) {
    // The loop was ended by a quit, not by the dialog.
    hide();
    m_result = kIdCancel;
  }
  return m_result;
}

int ResourceDialog::runAnswered(const DialogAnswerHook& hook) {
  // Shown (so the controls are laid out and can be grabbed) but without a
  // loop: the hook's presses run the dialog's handlers directly.
  setModal(true);
  show();
  // Calls the hook with call indexes 0, 1, 2 and so on until the dialog ends or kMaxAnswerCalls is
  // reached. If the hook never ends the dialog, it ends cancelled.
  for (int call = 0; call < kMaxAnswerCalls && !m_ended; ++call) hook(*this, call);
  if (!m_ended) EndDialog(kIdCancel);
  hide();
  return m_result;
}

void ResourceDialog::EndDialog(int result) {
  m_result = result;
  m_ended = true;
  QDialog::done(result);
}

bool ResourceDialog::PressButton(int id) {
  if (auto* button = GetDlgItemAs<QAbstractButton>(id)) {
    // A disabled button is not pressed and the call returns false. Without a button, ids 1 and 2
    // still run their handlers.
    if (!button->isEnabled()) return false;
    button->click();
    return true;
  }
  if (id == kIdOk) {
    OnOK();
    return true;
  }
  if (id == kIdCancel) {
    OnCancel();
    return true;
  }
  return false;
}

bool ResourceDialog::OnInitDialog() { return true; }

void ResourceDialog::OnOK() { EndDialog(kIdOk); }

void ResourceDialog::OnCancel() { EndDialog(kIdCancel); }

// Qt's own accept and reject, such as Escape, go through the same handlers, so EndDialog still
// sets m_ended.
void ResourceDialog::accept() { OnOK(); }

void ResourceDialog::reject() { OnCancel(); }

}  // namespace platform
