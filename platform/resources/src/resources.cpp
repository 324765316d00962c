#include "platform/resources.h"

#include <QFile>
#include <QMenu>
#include <QResource>
#include <QUiLoader>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "bundle_check.h"
#include "platform/error.h"
#include "platform/text.h"

namespace platform {

namespace {

// A language bundle larger than this is refused; real ones are far smaller.
constexpr size_t kMaxBundleSize = 64u << 20;
// Single resources read by number.
constexpr qint64 kMaxTextSize = 1u << 20;

std::mutex g_mutex;
int g_nextRoot = 1;
// Modules made by LoadLanguageBundle (freed by FreeLanguageBundle).
std::set<Module*>& ownedModules() {
  static auto* set = new std::set<Module*>;
  return *set;
}
// Modules whose bundle failed the check: they have no resources.
std::set<Module*>& badModules() {
  static auto* set = new std::set<Module*>;
  return *set;
}

Module& programModule() {
  static Module module;
  return module;
}

std::atomic<Module*> g_current{nullptr};

void unregister(HMODULE module);

// A library freed with FreeLibrary takes its bundle bytes with it: Qt must
// forget the bundle first, and the module must stop being the current one.
void onModuleRelease(Module* module) {
  Module* expected = module;
  g_current.compare_exchange_strong(expected, nullptr);
  unregister(module);
}

// Registers the module's bundle with Qt once. The program's own module and
// modules registered before have their root already.
bool ensureRegistered(HMODULE module) {
  if (!module) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!module->resourceRoot.empty()) return true;
  if (badModules().count(module) || module->bundle.empty()) return false;
  if (!IsSafeResourceBundle(module->bundle.data(), module->bundle.size())) {
    badModules().insert(module);
    return false;
  }
  const std::string root = "/kvres/" + std::to_string(g_nextRoot++);
  if (!QResource::registerResource(module->bundle.data(), QString::fromStdString(root))) {
    badModules().insert(module);
    return false;
  }
  module->resourceRoot = root;
  static std::once_flag hooked;
  std::call_once(hooked, [] { SetModuleReleaseCallback(&onModuleRelease); });
  return true;
}

QString resourcePath(HMODULE module, const QString& relative) {
  return QStringLiteral(":") + QString::fromStdString(module->resourceRoot) + QStringLiteral("/") + relative;
}

// The bytes of one resource of the module; false (and the last error) when
// the module has no usable resources or not this one.
bool readResource(HMODULE module, const QString& relative, QByteArray& out) {
  if (!ensureRegistered(module)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return false;
  }
  QFile file(resourcePath(module, relative));
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxTextSize) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  out = file.readAll();
  return true;
}

bool hasResource(HMODULE module, const QString& relative) {
  return ensureRegistered(module) && QFile::exists(resourcePath(module, relative));
}

// The module that a lookup without a module uses: the current one when it has
// the resource, else the program's own.
HMODULE moduleFor(const QString& relative) {
  HMODULE current = g_current.load();
  if (current && hasResource(current, relative)) return current;
  return &programModule();
}

QString stringPath(UINT id) { return QStringLiteral("strings/%1").arg(id); }
QString dialogPath(UINT id) { return QStringLiteral("dialogs/%1.ui").arg(id); }
QString menuPath(UINT id) { return QStringLiteral("menus/%1.menu").arg(id); }
QString toolBarPath(UINT id) { return QStringLiteral("toolbars/%1.toolbar").arg(id); }
QString bitmapPath(UINT id) { return QStringLiteral("bitmaps/%1.png").arg(id); }
QString iconPath(UINT id) { return QStringLiteral("icons/%1.png").arg(id); }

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

void unregister(HMODULE module) {
  std::lock_guard<std::mutex> lock(g_mutex);
  badModules().erase(module);
  if (module->resourceRoot.empty() || module == &programModule()) return;
  QResource::unregisterResource(module->bundle.data(), QString::fromStdString(module->resourceRoot));
  module->resourceRoot.clear();
}

}  // namespace

bool AttachLanguageBundle(HMODULE module, const std::string& program, const std::string& language) {
  if (!module) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (!ensureRegistered(module)) {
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
  struct stat st {};
  if (::stat(hostPath.c_str(), &st) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxBundleSize) {
    SetLastError(ERROR_BAD_FORMAT);
    return nullptr;
  }
  auto module = std::make_unique<Module>();
  module->hostPath = hostPath;
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // Read at most one byte more than stat said (and never past the limit), so
  // that a file that grew since is seen as damaged rather than read unbounded.
  module->bundle.resize(static_cast<size_t>(st.st_size) + 1);
  in.read(reinterpret_cast<char*>(module->bundle.data()), static_cast<std::streamsize>(module->bundle.size()));
  const size_t got = static_cast<size_t>(in.gcount());
  if (got > static_cast<size_t>(st.st_size) || in.bad()) {
    SetLastError(ERROR_BAD_FORMAT);
    return nullptr;
  }
  module->bundle.resize(got);
  module->bundle.shrink_to_fit();
  if (!AttachLanguageBundle(module.get(), program, language)) {
    const DWORD error = GetLastError();
    unregister(module.get());
    SetLastError(error);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  ownedModules().insert(module.get());
  return module.release();
}

void FreeLanguageBundle(HMODULE module) {
  if (!module || module == &programModule()) return;
  Module* expected = module;
  g_current.compare_exchange_strong(expected, nullptr);
  unregister(module);
  bool owned = false;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    owned = ownedModules().erase(module) != 0;
  }
  if (owned) delete module;
}

bool GetBundleIdentity(HMODULE module, std::string& program, std::string& language) {
  return readIdentity(module, program, language);
}

HMODULE ProgramModule() { return &programModule(); }

void SetProgramResourceRoot(const char* root) {
  std::lock_guard<std::mutex> lock(g_mutex);
  programModule().resourceRoot = root ? root : "";
}

void SetResourceModule(HMODULE module) { g_current = module == &programModule() ? nullptr : module; }

HMODULE GetResourceModule() {
  HMODULE current = g_current.load();
  return current ? current : &programModule();
}

std::string LoadString(HMODULE module, UINT id) {
  QByteArray bytes;
  if (!readResource(module, stringPath(id), bytes)) return {};
  return bytes.toStdString();
}

std::string LoadString(UINT id) { return LoadString(moduleFor(stringPath(id)), id); }

std::u16string LoadStringW(HMODULE module, UINT id) { return Utf8ToUtf16(LoadString(module, id)); }

std::u16string LoadStringW(UINT id) { return Utf8ToUtf16(LoadString(id)); }

QWidget* LoadDialogTemplate(HMODULE module, UINT id, QWidget* parent) {
  if (!ensureRegistered(module)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  QFile file(resourcePath(module, dialogPath(id)));
  if (!file.open(QIODevice::ReadOnly)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  QUiLoader loader;
  // Templates are data: only Qt's own widgets, never a plug-in.
  loader.clearPluginPaths();
  loader.setLanguageChangeEnabled(false);
  QWidget* widget = loader.load(&file, parent);
  if (!widget) SetLastError(ERROR_INVALID_DATA);
  return widget;
}

QWidget* LoadDialogTemplate(UINT id, QWidget* parent) {
  return LoadDialogTemplate(moduleFor(dialogPath(id)), id, parent);
}

std::optional<std::vector<MenuItem>> LoadMenuDescription(HMODULE module, UINT id) {
  QByteArray bytes;
  if (!readResource(module, menuPath(id), bytes)) return std::nullopt;
  auto items = ParseMenuText(bytes.toStdString());
  if (!items) SetLastError(ERROR_INVALID_DATA);
  return items;
}

std::optional<std::vector<MenuItem>> LoadMenuDescription(UINT id) {
  return LoadMenuDescription(moduleFor(menuPath(id)), id);
}

std::optional<ToolBarDescription> LoadToolBarDescription(HMODULE module, UINT id) {
  QByteArray bytes;
  if (!readResource(module, toolBarPath(id), bytes)) return std::nullopt;
  auto bar = ParseToolBarText(bytes.toStdString());
  if (!bar) SetLastError(ERROR_INVALID_DATA);
  return bar;
}

std::optional<ToolBarDescription> LoadToolBarDescription(UINT id) {
  return LoadToolBarDescription(moduleFor(toolBarPath(id)), id);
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

QMenu* LoadMenu(UINT id, QWidget* parent) { return LoadMenu(moduleFor(menuPath(id)), id, parent); }

QPixmap LoadBitmap(HMODULE module, UINT id) {
  if (!ensureRegistered(module)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return {};
  }
  QPixmap pixmap(resourcePath(module, bitmapPath(id)), "PNG");
  if (pixmap.isNull()) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return pixmap;
}

QPixmap LoadBitmap(UINT id) { return LoadBitmap(moduleFor(bitmapPath(id)), id); }

QIcon LoadIcon(HMODULE module, UINT id) {
  if (!ensureRegistered(module)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return {};
  }
  QPixmap pixmap(resourcePath(module, iconPath(id)), "PNG");
  if (pixmap.isNull()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return {};
  }
  return QIcon(pixmap);
}

QIcon LoadIcon(UINT id) { return LoadIcon(moduleFor(iconPath(id)), id); }

}  // namespace platform
