// todayhost: the handheld's Today screen.
//
//   todayhost [--png FILE] [--report FILE] [--once]
//
// --png writes a picture of the screen after every load and layout, --report
// the loaded items (name, order, height, text; tab-separated lines), both
// replaced whole; --once loads, writes and ends. Runs on the handheld named
// by KESTROVANE_DEVICE.

#include <QApplication>
#include <QSaveFile>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/machine.h"
#include "platform/gui_application.h"
#include "platform/system_fonts.h"
#include "today_host.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: todayhost [--png FILE] [--report FILE] [--once]\n");
  return 2;
}

bool writeText(const QString& path, const std::string& text) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(text.data(), static_cast<qint64>(text.size()));
  return file.commit();
}

}  // namespace

int main(int argc, char** argv) {
  QString png;
  QString report;
  bool once = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      usage();
      return 0;
    }
    if (std::strcmp(argv[i], "--once") == 0) {
      once = true;
    } else if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc) {
      png = QString::fromLocal8Bit(argv[++i]);
    } else if (std::strcmp(argv[i], "--report") == 0 && i + 1 < argc) {
      report = QString::fromLocal8Bit(argv[++i]);
    } else {
      return usage();
    }
  }
  platform::SetProcessMachine(platform::Machine::Handheld);
  platform::GuiApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("todayhost"));
  platform::MapSystemFonts();

  CTodayHost host;
  bool failed = false;
  host.SetAfterLayout([&] {
    if (!png.isEmpty() && !host.SaveScreen(png)) {
      std::fprintf(stderr, "todayhost: cannot write %s\n", qPrintable(png));
      failed = true;
    }
    if (!report.isEmpty() && !writeText(report, host.Describe())) {
      std::fprintf(stderr, "todayhost: cannot write %s\n", qPrintable(report));
      failed = true;
    }
  });
  host.show();
  host.LoadItems();
  return once ? (failed ? 1 : 0) : application.exec();
}
