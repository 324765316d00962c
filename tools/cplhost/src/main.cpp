// cplhost: the desktop's Control Panel. It loads applet libraries (files
// named on the command line), lists their applets by name and description,
// and opens one.
//
//   cplhost [--list] [--open N [--parameters TEXT]] LIBRARY...

#include <cstdio>
#include <memory>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <QWidget>

#include "control_panel_host.h"
#include "platform/gui_application.h"
#include "tools/command_line.h"

namespace {

constexpr char kUsage[] =
    "usage: cplhost [--list] [--open N [--parameters TEXT]] LIBRARY...\n"
    "  Loads the Control Panel applet libraries (desktop or host paths) and\n"
    "  shows their applets; a double click opens one.\n"
    "  --list            print \"library<TAB>index<TAB>name<TAB>description\" per applet and end\n"
    "  --open N          open applet N (from 0) of the first library and end when it closes\n"
    "  --parameters TEXT hand TEXT to the applet before it opens (the start page, from 1)\n";

// Every argument is parsed before any library is loaded, so a wrong command line ends with status
// 2 without touching a library.
int Run(const std::vector<std::string>& args) {
  bool list = false;
  int open = -1;
  std::string parameters;
  std::vector<std::string> libraries;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--list") {
      list = true;
    } else if (args[i] == "--open" && i + 1 < args.size()) {
      // 0 to 63 matches the 64 applets a host keeps at most.
      open = static_cast<int>(tools::UnsignedArgument("--open", args[++i], 0, 63));
    } else if (args[i] == "--parameters" && i + 1 < args.size()) {
      parameters = args[++i];
    } else if (!args[i].empty() && args[i][0] == '-') {
      tools::ThrowUsage("unknown option " + args[i]);
    } else {
      libraries.push_back(args[i]);
    }
  }
  if (libraries.empty()) tools::ThrowUsage("no applet library given");
  if (list && open >= 0) tools::ThrowUsage("--list and --open exclude each other");

  // The hosts live on the heap because CControlPanelHost cannot be copied. When a Load fails and
  // throws, the hosts already loaded are unloaded by their destructors as the vector is destroyed.
  std::vector<std::unique_ptr<CControlPanelHost>> hosts;
  for (const std::string& library : libraries) {
    auto host = std::make_unique<CControlPanelHost>();
    if (!host->Load(library)) tools::ThrowFailure(host->Error());
    hosts.push_back(std::move(host));
  }
  if (list) {
    for (size_t h = 0; h < hosts.size(); ++h) {
      const auto& applets = hosts[h]->Applets();
      for (size_t i = 0; i < applets.size(); ++i) {
        // Each line has the library as written on the command line and the applet's index, counted
        // from 0 within that library.
        std::printf("%s\t%zu\t%s\t%s\n", libraries[h].c_str(), i, applets[i].name.c_str(),
                    applets[i].description.c_str());
      }
    }
    return tools::kExitSuccess;
  }
  // --parameters is used only with --open, and only the first library is opened.
  if (open >= 0) {
    if (open >= static_cast<int>(hosts.front()->Applets().size())) tools::ThrowUsage("no applet " + std::to_string(open));
    // The status is 1 when the applet's answer to CPL_DBLCLK is not 0.
    return hosts.front()->Open(open, parameters) == 0 ? tools::kExitSuccess : tools::kExitFailure;
  }

  // The Control Panel's window: one entry per applet, its name and, below,
  // its description.
  QWidget window;
  window.setWindowTitle("Control Panel");
  // The window owns the layout, the list and the label through their parents, so none of them is
  // deleted by hand.
  auto* layout = new QVBoxLayout(&window);
  auto* view = new QListWidget;
  view->setIconSize(QSize(32, 32));
  layout->addWidget(view);
  auto* description = new QLabel;
  description->setWordWrap(true);
  layout->addWidget(description);
  for (size_t h = 0; h < hosts.size(); ++h) {
    const auto& applets = hosts[h]->Applets();
    for (size_t i = 0; i < applets.size(); ++i) {
      auto* item = new QListWidgetItem(applets[i].icon, QString::fromStdString(applets[i].name));
      item->setToolTip(QString::fromStdString(applets[i].description));
      // Each item carries the index of its library and of its applet, which the activation handler
      // uses to pick the host and the applet.
      item->setData(Qt::UserRole, static_cast<int>(h));
      item->setData(Qt::UserRole + 1, static_cast<int>(i));
      view->addItem(item);
    }
  }
  QObject::connect(view, &QListWidget::currentItemChanged, description, [description](QListWidgetItem* item) {
    // item is null when the list loses its current item.
    description->setText(item != nullptr ? item->toolTip() : QString());
  });
  // Open blocks until the applet's window closes, and its answer is not used here; hosts is
  // captured by reference and outlives the event loop.
  QObject::connect(view, &QListWidget::itemActivated, &window, [&hosts](QListWidgetItem* item) {
    hosts[static_cast<size_t>(item->data(Qt::UserRole).toInt())]->Open(item->data(Qt::UserRole + 1).toInt());
  });
  window.resize(420, 300);
  window.show();
  const int code = QApplication::exec();
  // Unloads every library, sending CPL_STOP and CPL_EXIT, while the window still exists.
  hosts.clear();
  return code == 0 ? tools::kExitSuccess : tools::kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  // The application object is made first, from the full argv, and lives while RunTool runs Run and
  // its event loop.
  platform::GuiApplication app(argc, argv);
  return tools::RunTool("cplhost", kUsage, argc, argv, Run);
}
