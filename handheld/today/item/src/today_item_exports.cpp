// The exports of one Today item library, by ordinal: 240 makes the item,
// 241 is its options procedure (no options), 242 and 243 answer 0. The kind
// comes from the build (TODAY_ITEM_KIND). The end routine destroys the item
// when the shell frees the library.

#include <memory>

#include "platform/module.h"
#include "platform/resources.h"
#include "today_item_wnd.h"

#ifndef TODAY_ITEM_KIND
#error "TODAY_ITEM_KIND names the item's kind"
#endif

namespace {

constexpr platform::UINT kItemIcon = 101;

// The library's one item.
std::unique_ptr<CTodayItemWnd> g_item;

}  // namespace

KV_LIBRARY_EXPORT platform::HWND ordinal_240(platform::TODAYLISTITEM* item, platform::HWND parent) {
  // The shell initialising the item again replaces the item it had; the
  // data library stays loaded for the new one (the old one's reference goes
  // after the new one has taken its own).
  auto created = std::make_unique<CTodayItemWnd>(TodayItemBuildOf(TODAY_ITEM_KIND));
  created->LoadTodayData();
  g_item.reset();
  created->SetIcon(platform::LoadIcon(kItemIcon).pixmap(16, 16));
  if (!created->Create(parent)) return 0;
  if (item) item->hwndCustom = created->GetSafeHwnd();
  g_item = std::move(created);
  return g_item->GetSafeHwnd();
}

KV_LIBRARY_EXPORT platform::LRESULT ordinal_241(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM) {
  return 0;
}

KV_LIBRARY_EXPORT platform::LRESULT ordinal_242() { return 0; }

KV_LIBRARY_EXPORT platform::LRESULT ordinal_243() { return 0; }

KV_LIBRARY_EXPORT void KvLibraryEnd(platform::HMODULE) { g_item.reset(); }
