/*
 * Thin wrappers that load bar resources. CFrameToolBar keeps a tool-bar description and
 * CFrameCommandBar keeps a menu description; Apply hands the menu plus every loaded tool bar to a
 * MenuBar. CItemCountBar embeds dialog template 128 and reads and writes the text of its control
 * 1040, whether that control is a label or a line edit.
 */
#include "pdaclient/frame_bars.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "pdashell/menu_bar.h"
#include "platform/resources.h"

namespace {
constexpr int kCountControl = 1040;
}  // namespace

bool CFrameToolBar::LoadToolBar(platform::UINT id) {
  m_bar = platform::LoadToolBarDescription(id);
  // False when the description fails to load; m_bar is then empty and Apply leaves this bar out.
  return m_bar.has_value();
}

bool CFrameCommandBar::Create(platform::UINT menuId) {
  auto menu = platform::LoadMenuDescription(menuId);
  if (!menu) return false;
  m_menu = std::move(*menu);
  return true;
}

bool CFrameCommandBar::Apply(platform::MenuBar& bar) const {
  std::vector<platform::ToolBarDescription> toolBars;
  for (const CFrameToolBar* toolBar : m_toolBars) {
    // Null bars and bars whose LoadToolBar failed are skipped rather than failing Apply.
    if (toolBar && toolBar->GetDescription()) toolBars.push_back(*toolBar->GetDescription());
  }
  return bar.SetContents(m_menu, toolBars);
}

CItemCountBar::CItemCountBar(QWidget* parent) : QWidget(parent) {}

bool CItemCountBar::Create() {
  m_form = platform::LoadDialogTemplate(128, this);
  if (!m_form) return false;
  m_form->setWindowFlags(Qt::Widget);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_form);
  // Falls back to 18 pixels when the template reports no height.
  setFixedHeight(m_form->height() > 0 ? m_form->height() : 18);
  // The control is found by its object name c1040; Create reports false when the template lacks
  // it, though the form stays embedded.
  return m_form->findChild<QWidget*>(QStringLiteral("c%1").arg(kCountControl)) != nullptr;
}

void CItemCountBar::SetCount(const std::u16string& text) {
  if (!m_form) return;
  QWidget* control = m_form->findChild<QWidget*>(QStringLiteral("c%1").arg(kCountControl));
  if (auto* label = qobject_cast<QLabel*>(control)) label->setText(QString::fromStdU16String(text));
  if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->setText(QString::fromStdU16String(text));
}

std::u16string CItemCountBar::GetCount() const {
  if (!m_form) return {};
  QWidget* control = m_form->findChild<QWidget*>(QStringLiteral("c%1").arg(kCountControl));
  if (auto* label = qobject_cast<QLabel*>(control)) return label->text().toStdU16String();
  if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text().toStdU16String();
  return {};
}
