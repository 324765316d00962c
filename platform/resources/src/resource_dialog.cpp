#include "platform/resource_dialog.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/resources.h"

namespace platform {

namespace {
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
}  // namespace

ResourceDialog::ResourceDialog(UINT templateId, QWidget* parent, HMODULE module, std::nullptr_t)
    : QDialog(parent), m_templateId(templateId) {
  m_form = LoadDialogTemplate(module, templateId, this);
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
  for (QWidget* widget : m_form->findChildren<QWidget*>(name)) return widget;
  return nullptr;
}

int ResourceDialog::DoModal() {
  if (!m_form) return -1;
  m_result = 0;
  if (!OnInitDialog()) return -1;
  exec();
  return m_result;
}

void ResourceDialog::EndDialog(int result) {
  m_result = result;
  QDialog::done(result);
}

bool ResourceDialog::OnInitDialog() { return true; }

void ResourceDialog::OnOK() { EndDialog(kIdOk); }

void ResourceDialog::OnCancel() { EndDialog(kIdCancel); }

void ResourceDialog::accept() { OnOK(); }

void ResourceDialog::reject() { OnCancel(); }

}  // namespace platform
