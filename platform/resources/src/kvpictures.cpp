// kvpictures: renders the bitmaps and icons of one resource folder from the
// picture table (see platform/picture_table.h for its form), drawing every
// cell from the icon theme the table names. kv_language_bundle and
// kv_fallback_resources run it before kvbundle, which puts the pictures into
// the bundle beside the folder's own files.
//
//   kvpictures --table FILE --icons DIR --folder FOLDER --out-dir DIR
//
// --icons is the folder of the installed icon themes (/usr/share/icons).
// The pictures of FOLDER are written as DIR/bitmaps/<number>.png and
// DIR/icons/<number>.png; DIR is emptied first, so a picture taken out of
// the table leaves the bundle. A folder without pictures gives empty folders.
// A missing icon, a damaged icon file or a table fault stops the tool with a
// message naming the table's line.
//
// Icons come from the theme's own sizes: the smallest drawn for at least the
// size asked (a theme's small sizes are drawn for their pixel grid), else the
// largest; SVG files are rendered at the size, PNG files scaled smoothly.
// Pixels that a cell leaves (nearly) transparent take the mask colour when
// the picture has one; pixels the icon covers keep their alpha, so code that
// blends shows smooth edges and code that only keys the mask colour still
// finds every background pixel.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QSvgRenderer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/gui_application.h"
#include "platform/picture_table.h"

namespace {

// Alpha below this leaves a pixel to the mask colour.
constexpr int kMaskAlpha = 96;

int fail(const std::string& what) {
  std::fprintf(stderr, "kvpictures: %s\n", what.c_str());
  return 1;
}

// The icons of one installed theme by name, each with the sizes it is drawn
// for. Theme folders are laid out as <context>/<size>/<name>.svg (Breeze) or
// <size>x<size>/<context>/<name>.png and scalable/<context>/<name>.svg (the
// freedesktop layout); symbolic and scaled (@2x) variants are left out.
class IconTheme {
 public:
  explicit IconTheme(const QString& root) {
    QDirIterator it(root, {"*.svg", "*.svgz", "*.png"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      const QStringList parts = QDir(root).relativeFilePath(path).split('/');
      int size = -1;
      bool skip = false;
      for (int i = 0; i + 1 < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part.contains("symbolic") || part.contains('@')) skip = true;
        bool ok = false;
        const int n = part.section('x', 0, 0).toInt(&ok);
        if (ok && (part == QString::number(n) || part == QString("%1x%1").arg(n))) size = n;
        if (part == "scalable") size = 0;  // drawn for any size
      }
      if (skip || size < 0) continue;
      const QString name = QFileInfo(parts.last()).completeBaseName();
      m_icons[name.toStdString()].push_back({size, path});
    }
  }

  bool empty() const { return m_icons.empty(); }

  // The file to draw the icon from at px pixels: the smallest drawing made
  // for px or more, else the largest (a scalable one counts as the largest);
  // between equals the first path, so every machine draws the same. Empty
  // when the theme has no such icon.
  QString find(const std::string& name, int px) const {
    const auto found = m_icons.find(name);
    if (found == m_icons.end()) return {};
    auto rank = [px](const Source& source) {
      const int size = source.size == 0 ? std::numeric_limits<int>::max() : source.size;
      return std::make_tuple(size >= px ? 0 : 1, size >= px ? size : -size, source.path);
    };
    const auto best = std::min_element(found->second.begin(), found->second.end(),
                                       [&](const Source& a, const Source& b) { return rank(a) < rank(b); });
    return best->path;
  }

 private:
  struct Source {
    int size;
    QString path;
  };
  std::map<std::string, std::vector<Source>> m_icons;
};

class Renderer {
 public:
  Renderer(QString iconsDir, std::string theme) : m_iconsDir(std::move(iconsDir)), m_theme(std::move(theme)) {}

  // The icon px pixels square, transparent around it; an error text when it
  // cannot be drawn.
  std::string icon(const std::string& spec, int px, int art, QImage& out) {
    std::string theme = m_theme;
    std::string name = spec;
    if (const size_t slash = spec.find('/'); slash != std::string::npos) {
      theme = spec.substr(0, slash);
      name = spec.substr(slash + 1);
    }
    const IconTheme& icons = themeNamed(theme);
    if (icons.empty()) return "no icon theme " + theme + " in " + m_iconsDir.toStdString();
    const QString path = icons.find(name, art != 0 ? art : px);
    if (path.isEmpty()) return "the theme " + theme + " has no icon " + name;
    out = QImage(px, px, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (path.endsWith(".png")) {
      const QImage source(path);
      if (source.isNull()) return "cannot read " + path.toStdString();
      const QImage scaled = source.scaled(px, px, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      painter.drawImage((px - scaled.width()) / 2, (px - scaled.height()) / 2, scaled);
      return {};
    }
    QSvgRenderer svg(path);
    if (!svg.isValid()) return "cannot read " + path.toStdString();
    svg.setAspectRatioMode(Qt::KeepAspectRatio);
    svg.render(&painter, QRectF(0, 0, px, px));
    return {};
  }

  std::string cell(const platform::PictureEntry& entry, const platform::PictureCell& cell, QPainter& painter, int left) {
    const int w = entry.cellWidth;
    const int h = entry.cellHeight;
    if (cell.gradient) {
      QLinearGradient gradient(left, 0, left + w, 0);
      gradient.setColorAt(0, QColor::fromRgb(cell.gradient->first));
      gradient.setColorAt(1, QColor::fromRgb(cell.gradient->second));
      painter.fillRect(QRect(left, 0, w, h), gradient);
      return {};
    }
    if (cell.checkbox) {
      // The style's own check box, the size it draws them, centred.
      QStyleOptionButton option;
      option.state = QStyle::State_Enabled;
      option.state |= *cell.checkbox == 0 ? QStyle::State_Off : *cell.checkbox == 1 ? QStyle::State_On : QStyle::State_NoChange;
      const int side = std::min({w, h, m_style->pixelMetric(QStyle::PM_IndicatorWidth)});
      option.rect = QRect(left + (w - side) / 2, (h - side) / 2, side, side);
      option.palette = m_style->standardPalette();
      m_style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter);
      return {};
    }
    if (cell.icon.empty()) return {};
    QFont font("DejaVu Sans");
    font.setBold(true);
    font.setPixelSize(std::max(8, h / 6));
    font.setHintingPreference(QFont::PreferFullHinting);
    const int captionRoom = cell.caption.empty() ? 0 : QFontMetrics(font).height() + 2;
    const int px = cell.size != 0 ? cell.size : std::min(w, h - captionRoom);
    if (px < 1) return "no room for the icon above the caption";
    QImage image;
    if (std::string error = icon(cell.icon, px, cell.art, image); !error.empty()) return error;
    if (!cell.emblem.empty()) {
      const int e = (px + 1) / 2;
      QImage emblem;
      if (std::string error = icon(cell.emblem, e, 0, emblem); !error.empty()) return error;
      QPainter over(&image);
      over.drawImage(px - e, px - e, emblem);
    }
    if (cell.faded) {
      // Halfway to white, the shape kept whole: a read item beside an unread one.
      for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
          const int a = qAlpha(line[x]);
          line[x] = qRgba((qRed(line[x]) + a) / 2, (qGreen(line[x]) + a) / 2, (qBlue(line[x]) + a) / 2, a);
        }
      }
    }
    painter.drawImage(left + (w - px) / 2, (h - captionRoom - px) / 2, image);
    if (!cell.caption.empty()) {
      painter.setFont(font);
      painter.setPen(QColor::fromRgb(cell.ink));
      painter.drawText(QRect(left, h - captionRoom, w, captionRoom), Qt::AlignHCenter | Qt::AlignTop,
                       QString::fromStdString(cell.caption));
    }
    return {};
  }

  std::string picture(const platform::PictureEntry& entry, QImage& out) {
    const int width = entry.cellWidth * static_cast<int>(entry.cells.size());
    QImage strip(width, entry.cellHeight, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (size_t i = 0; i < entry.cells.size(); ++i) {
      const int left = static_cast<int>(i) * entry.cellWidth;
      painter.setClipRect(QRect(left, 0, entry.cellWidth, entry.cellHeight));
      if (std::string error = cell(entry, entry.cells[i], painter, left); !error.empty()) {
        return "line " + std::to_string(entry.cells[i].line) + ": " + error;
      }
    }
    painter.end();
    out = strip.convertToFormat(QImage::Format_ARGB32);
    if (entry.mask) {
      const QRgb mask = 0xFF000000u | *entry.mask;
      for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
          if (qAlpha(line[x]) < kMaskAlpha) {
            line[x] = mask;
          } else if ((line[x] & 0xFFFFFFu) == *entry.mask) {
            // A picture's own pixel never reads as background.
            line[x] ^= 0x010000u;
          }
        }
      }
    }
    return {};
  }

 private:
  const IconTheme& themeNamed(const std::string& name) {
    auto found = m_themes.find(name);
    if (found == m_themes.end()) {
      found = m_themes.emplace(name, IconTheme(m_iconsDir + "/" + QString::fromStdString(name))).first;
    }
    return found->second;
  }

  QString m_iconsDir;
  std::string m_theme;
  // Fusion: the style the programs draw their own check boxes with.
  std::unique_ptr<QStyle> m_style{QStyleFactory::create("Fusion")};
  std::map<std::string, IconTheme> m_themes;
};

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
  if (argc % 2 != 1 || !args.count("--table") || !args.count("--icons") || !args.count("--folder") ||
      !args.count("--out-dir")) {
    return fail("usage: kvpictures --table FILE --icons DIR --folder FOLDER --out-dir DIR");
  }
  // Drawing needs no display; fonts come from fontconfig.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt's own warnings (a runtime folder, a font cache) are no faults here.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "kvpictures: %s\n", qPrintable(message));
  });
  int qtArgc = 1;
  platform::GuiApplication app(qtArgc, argv);

  std::ifstream in(args["--table"], std::ios::binary);
  if (!in) return fail("cannot read " + args["--table"]);
  std::ostringstream text;
  text << in.rdbuf();
  int line = 0;
  std::string error;
  const auto table = platform::ParsePictureTable(text.str(), &line, &error);
  if (!table) return fail(args["--table"] + " line " + std::to_string(line) + ": " + error);

  const QDir out(QString::fromStdString(args["--out-dir"]));
  for (const char* kind : {"bitmaps", "icons"}) {
    QDir folder(out.filePath(kind));
    if (folder.exists() && !folder.removeRecursively()) return fail("cannot empty " + folder.path().toStdString());
    if (!out.mkpath(kind)) return fail("cannot make " + folder.path().toStdString());
  }
  Renderer renderer(QString::fromStdString(args["--icons"]), table->theme);
  for (const platform::PictureEntry& entry : table->pictures) {
    if (entry.folder != args["--folder"]) continue;
    QImage picture;
    if (std::string fault = renderer.picture(entry, picture); !fault.empty()) {
      return fail(args["--table"] + " " + fault);
    }
    for (const unsigned number : entry.numbers) {
      const QString path = out.filePath(QString("%1/%2.png").arg(entry.icon ? "icons" : "bitmaps").arg(number));
      if (!picture.save(path, "PNG")) return fail("cannot write " + path.toStdString());
    }
  }
  return 0;
}
