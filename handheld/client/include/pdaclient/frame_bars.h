#pragma once
// The bars the main frame fills: CFrameToolBar (one tool bar from a tool-bar
// resource), CFrameCommandBar (the frame's menu bar: the frame's menu and
// the tool bars it holds, shown on the screen's menu bar while its set is
// current) and CItemCountBar (the strip under the message list that shows
// the item count, dialog template 128).

#include <QWidget>

#include <optional>
#include <vector>

#include "platform/menu_text.h"
#include "platform/toolbar_text.h"

namespace platform {
class MenuBar;
}

class CFrameToolBar {
 public:
  // Loads tool-bar resource id; false when it is missing or malformed.
  bool LoadToolBar(platform::UINT id);
  const platform::ToolBarDescription* GetDescription() const { return m_bar ? &*m_bar : nullptr; }

 private:
  std::optional<platform::ToolBarDescription> m_bar;
};

class CFrameCommandBar {
 public:
  // The menu of the bar (resource id) and the tool bars it holds.
  bool Create(platform::UINT menuId);
  void AddToolBar(const CFrameToolBar* bar) { m_toolBars.push_back(bar); }
  // Shows the bar's contents on the screen's menu bar.
  bool Apply(platform::MenuBar& bar) const;

 private:
  std::vector<platform::MenuItem> m_menu;
  std::vector<const CFrameToolBar*> m_toolBars;
};

class CItemCountBar : public QWidget {
 public:
  explicit CItemCountBar(QWidget* parent);
  // False when template 128 or its control 1040 is missing.
  bool Create();
  void SetCount(const std::u16string& text);
  std::u16string GetCount() const;

 private:
  QWidget* m_form = nullptr;
};
