#include "platform/resources.h"

#include <QCoreApplication>
#include <QFile>
#include <QMenu>
#include <QResource>
#include <QUiLoader>

#include <map>
#include <mutex>

#include "bundle_check.h"
#include "platform/error.h"
#include "platform/text.h"

namespace platform {

namespace {

// Single resources read by number.
constexpr qint64 kMaxTextSize = 1u << 20;

// What this layer keeps per module. A module that runs code (the program, a
// library) may have fallback resources compiled in and has its own current
// resource module; a resource-only library has its bundle registered with
// Qt under a root of its own once it is used.
struct Owner {
  std::string fallbackRoot;
  HMODULE current = nullptr;
};
struct Bundle {
  std::string root;  // empty when the bundle failed the check
  const unsigned char* data = nullptr;
};

// Guards the tables below. The module layer is never called while it is held:
// its release callback (onModuleRelease) comes here while the module layer
// holds its own lock.
std::mutex g_mutex;
int g_nextRoot = 1;
std::map<HMODULE, Owner>& owners() {
  static auto* map = new std::map<HMODULE, Owner>;
  return *map;
}
std::map<HMODULE, Bundle>& bundles() {
  static auto* map = new std::map<HMODULE, Bundle>;
  return *map;
}

void onModuleRelease(HMODULE module);

// This layer hears of every module that goes once it keeps something per
// module.
void followReleases() {
  static std::once_flag hooked;
  std::call_once(hooked, [] { SetModuleReleaseCallback(&onModuleRelease); });
}

// The bytes of a resource-only library; false (the last error untouched) for
// a module of code.
bool moduleData(HMODULE module, const unsigned char*& data, size_t& size) {
  const DWORD saved = GetLastError();
  const bool isData = module && GetModuleData(module, data, size);
  SetLastError(saved);
  return isData;
}

// A module that goes takes its bundle bytes with it: Qt must forget the
// bundle first, and no module may keep it as its current resource module.
void onModuleRelease(HMODULE module) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (auto it = bundles().find(module); it != bundles().end()) {
    if (!it->second.root.empty()) {
      QResource::unregisterResource(it->second.data, QString::fromStdString(it->second.root));
    }
    bundles().erase(it);
  }
  owners().erase(module);
  for (auto& [owner, state] : owners()) {
    if (state.current == module) state.current = nullptr;
  }
}

// The resource root of the module: its own compiled-in resources, or its
// bundle, registered with Qt on first use. False when it has no usable
// resources.
bool resourceRoot(HMODULE module, std::string& root) {
  if (!module) return false;
  const unsigned char* data = nullptr;
  size_t size = 0;
  const bool isData = moduleData(module, data, size);
  if (isData) followReleases();
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!isData) {
    const auto it = owners().find(module);
    if (it == owners().end() || it->second.fallbackRoot.empty()) return false;
    root = it->second.fallbackRoot;
    return true;
  }
  if (const auto it = bundles().find(module); it != bundles().end()) {
    root = it->second.root;
    return !root.empty();
  }
  Bundle& bundle = bundles()[module];
  bundle.data = data;
  if (!IsSafeResourceBundle(data, size)) return false;
  const std::string made = "/kvres/" + std::to_string(g_nextRoot++);
  if (!QResource::registerResource(data, QString::fromStdString(made))) return false;
  bundle.root = made;
  root = made;
  return true;
}

QString resourcePath(const std::string& root, const QString& relative) {
  return QStringLiteral(":") + QString::fromStdString(root) + QStringLiteral("/") + relative;
}

// The bytes of one resource of the module; false (and the last error) when
// the module has no usable resources or not this one.
bool readResource(HMODULE module, const QString& relative, QByteArray& out) {
  std::string root;
  if (!resourceRoot(module, root)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return false;
  }
  QFile file(resourcePath(root, relative));
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxTextSize) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  out = file.readAll();
  return true;
}

bool hasResource(HMODULE module, const QString& relative) {
  std::string root;
  return resourceRoot(module, root) && QFile::exists(resourcePath(root, relative));
}

QString stringPath(UINT id) { return QStringLiteral("strings/%1").arg(id); }
QString dialogPath(UINT id) { return QStringLiteral("dialogs/%1.ui").arg(id); }
QString menuPath(UINT id) { return QStringLiteral("menus/%1.menu").arg(id); }
QString toolBarPath(UINT id) { return QStringLiteral("toolbars/%1.toolbar").arg(id); }
QString bitmapPath(UINT id) { return QStringLiteral("bitmaps/%1.png").arg(id); }
QString iconPath(UINT id) { return QStringLiteral("icons/%1.png").arg(id); }

QString pathOf(detail::ResourceKind kind, UINT id) {
  switch (kind) {
    case detail::ResourceKind::String: return stringPath(id);
    case detail::ResourceKind::Dialog: return dialogPath(id);
    case detail::ResourceKind::Menu: return menuPath(id);
    case detail::ResourceKind::Bitmap: return bitmapPath(id);
    case detail::ResourceKind::Icon: return iconPath(id);
    case detail::ResourceKind::ToolBar: return toolBarPath(id);
  }
  return {};
}

bool readIdentity(HMODULE module, std::string& program, std::string& language) {
  QByteArray bytes;
  if (!readResource(module, QStringLiteral("identity"), bytes)) return false;
  program.clear();
  language.clear();
  bool haveProgram = false;
  bool haveLanguage = false;
  for (const QByteArray& line : bytes.split('\n')) {
    if (line.startsWith("program=")) {
      program = line.mid(8).toStdString();
      haveProgram = true;
    } else if (line.startsWith("language=")) {
      language = line.mid(9).toStdString();
      haveLanguage = true;
    }
  }
  return haveProgram && haveLanguage;
}

}  // namespace

bool AttachLanguageBundle(HMODULE module, const std::string& program, const std::string& language) {
  if (!module) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  const unsigned char* data = nullptr;
  size_t size = 0;
  std::string root;
  if (!moduleData(module, data, size) || !resourceRoot(module, root)) {
    SetLastError(ERROR_BAD_FORMAT);
    return false;
  }
  std::string haveProgram;
  std::string haveLanguage;
  if (!readIdentity(module, haveProgram, haveLanguage)) {
    SetLastError(ERROR_BAD_FORMAT);
    return false;
  }
  if ((!program.empty() && !EqualsNoCase(program, haveProgram)) ||
      (!language.empty() && !EqualsNoCase(language, haveLanguage))) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
  }
  return true;
}

HMODULE LoadLanguageBundle(const std::string& hostPath, const std::string& program, const std::string& language) {
  HMODULE module = LoadDataLibrary(hostPath);
  if (!module) {
    // The module layer's numbers for a library, this call's for a bundle.
    const DWORD error = GetLastError();
    SetLastError(error == ERROR_MOD_NOT_FOUND   ? ERROR_FILE_NOT_FOUND
                 : error == ERROR_ACCESS_DENIED ? ERROR_ACCESS_DENIED
                                                : ERROR_BAD_FORMAT);
    return nullptr;
  }
  if (!AttachLanguageBundle(module, program, language)) {
    const DWORD error = GetLastError();
    FreeLibrary(module);
    SetLastError(error);
    return nullptr;
  }
  return module;
}

void FreeLanguageBundle(HMODULE module) {
  const unsigned char* data = nullptr;
  size_t size = 0;
  if (moduleData(module, data, size)) FreeLibrary(module);
}

bool GetBundleIdentity(HMODULE module, std::string& program, std::string& language) {
  return readIdentity(module, program, language);
}

namespace detail {

void SetResourceModuleOf(HMODULE owner, HMODULE module) {
  if (!owner) return;
  followReleases();
  std::lock_guard<std::mutex> lock(g_mutex);
  owners()[owner].current = module == owner ? nullptr : module;
}

HMODULE GetResourceModuleOf(HMODULE owner) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const auto it = owners().find(owner);
  return it != owners().end() && it->second.current ? it->second.current : owner;
}

HMODULE ResourceSourceOf(HMODULE owner, ResourceKind kind, UINT id) {
  HMODULE current = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (const auto it = owners().find(owner); it != owners().end()) current = it->second.current;
  }
  if (current && hasResource(current, pathOf(kind, id))) return current;
  return owner;
}

void RegisterModuleResources(HMODULE owner, const char* root) {
  if (!owner) return;
  followReleases();
  std::lock_guard<std::mutex> lock(g_mutex);
  owners()[owner].fallbackRoot = root ? root : "";
}

void UnregisterModuleResources(HMODULE owner) {
  std::lock_guard<std::mutex> lock(g_mutex);
  owners().erase(owner);
}

}  // namespace detail

std::string LoadString(HMODULE module, UINT id) {
  QByteArray bytes;
  if (!readResource(module, stringPath(id), bytes)) return {};
  return bytes.toStdString();
}

std::u16string LoadStringW(HMODULE module, UINT id) { return Utf8ToUtf16(LoadString(module, id)); }

namespace {
// Templates are data: only Qt's own widgets, never a plug-in. A QUiLoader
// loads the designer plug-ins of the application's library paths as it is
// made (clearing its plug-in paths afterwards only stops it using them), and
// a plug-in's code runs as it loads (the QQuickWidget one also brings in the
// Quick and QML libraries). So one loader serves every template (on the GUI
// thread), made once while the library paths are empty.
QUiLoader& templateLoader() {
  static QUiLoader* const loader = [] {
    const QStringList paths = QCoreApplication::libraryPaths();
    QCoreApplication::setLibraryPaths({});
    auto* made = new QUiLoader;
    QCoreApplication::setLibraryPaths(paths);
    made->clearPluginPaths();
    made->setLanguageChangeEnabled(false);
    return made;
  }();
  return *loader;
}
}  // namespace

QWidget* LoadDialogTemplate(HMODULE module, UINT id, QWidget* parent) {
  std::string root;
  if (!resourceRoot(module, root)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  QFile file(resourcePath(root, dialogPath(id)));
  if (!file.open(QIODevice::ReadOnly)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  QWidget* widget = templateLoader().load(&file, parent);
  if (!widget) SetLastError(ERROR_INVALID_DATA);
  return widget;
}

std::optional<std::vector<MenuItem>> LoadMenuDescription(HMODULE module, UINT id) {
  QByteArray bytes;
  if (!readResource(module, menuPath(id), bytes)) return std::nullopt;
  auto items = ParseMenuText(bytes.toStdString());
  if (!items) SetLastError(ERROR_INVALID_DATA);
  return items;
}

std::optional<ToolBarDescription> LoadToolBarDescription(HMODULE module, UINT id) {
  QByteArray bytes;
  if (!readResource(module, toolBarPath(id), bytes)) return std::nullopt;
  auto bar = ParseToolBarText(bytes.toStdString());
  if (!bar) SetLastError(ERROR_INVALID_DATA);
  return bar;
}

namespace {
void fillMenu(QMenu* menu, const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items) {
    switch (item.kind) {
      case MenuItem::Kind::Separator:
        menu->addSeparator();
        break;
      case MenuItem::Kind::Popup: {
        QMenu* sub = menu->addMenu(QString::fromStdString(item.text));
        fillMenu(sub, item.items);
        break;
      }
      case MenuItem::Kind::Command: {
        QAction* action = menu->addAction(QString::fromStdString(item.text));
        action->setData(item.id);
        action->setObjectName(QStringLiteral("c%1").arg(item.id));
        action->setEnabled(!item.grayed);
        if (item.checked) {
          action->setCheckable(true);
          action->setChecked(true);
        }
        break;
      }
    }
  }
}
}  // namespace

QMenu* CreateMenuFromDescription(const std::vector<MenuItem>& items, QWidget* parent) {
  auto* menu = new QMenu(parent);
  fillMenu(menu, items);
  return menu;
}

QMenu* LoadMenu(HMODULE module, UINT id, QWidget* parent) {
  auto items = LoadMenuDescription(module, id);
  return items ? CreateMenuFromDescription(*items, parent) : nullptr;
}

QPixmap LoadBitmap(HMODULE module, UINT id) {
  std::string root;
  if (!resourceRoot(module, root)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return {};
  }
  QPixmap pixmap(resourcePath(root, bitmapPath(id)), "PNG");
  if (pixmap.isNull()) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return pixmap;
}

QIcon LoadIcon(HMODULE module, UINT id) {
  std::string root;
  if (!resourceRoot(module, root)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return {};
  }
  QPixmap pixmap(resourcePath(root, iconPath(id)), "PNG");
  if (pixmap.isNull()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return {};
  }
  return QIcon(pixmap);
}

}  // namespace platform
