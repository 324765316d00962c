// kvbundle: prepares a language folder (lang/<program>/<LANG>/) or a
// program's fallback folder for Qt's resource compiler. It checks every file,
// splits strings.txt into one resource per text, writes the identity and a
// .qrc that lists everything; rcc then makes the bundle.
//
//   kvbundle --source DIR --program NAME --language CODE --prefix /PREFIX --out-dir DIR
//            [--pictures DIR]
//
// strings.txt, one text per line:
//   # a comment (a line whose first character is '#'); blank lines are skipped
//   <id> <text>
// The id is decimal, 0..65535, followed by one space or tab; everything after
// it up to the end of the line is the text, as UTF-8, spaces included. Escapes:
// \n line break, \r carriage return, \t tab, \\ backslash; any other escape is
// an error. A line with the id alone is an empty text. An id may appear once.
// dialogs/<id>.ui, menus/<id>.menu, toolbars/<id>.toolbar, bitmaps/<id>.png,
// icons/<id>.png: the id is the file name; menus and tool bars are checked
// with their parsers, pictures must be PNG files. --pictures names a second
// folder with bitmaps/ and icons/ (the pictures kvpictures rendered from the
// picture table); a picture may come from one of the two folders only, and
// the source folder may then be missing (a Today item's only resource is its
// icon).

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/menu_text.h"
#include "platform/toolbar_text.h"

namespace fs = std::filesystem;

namespace {

int fail(const std::string& what) {
  std::fprintf(stderr, "kvbundle: %s\n", what.c_str());
  return 1;
}

bool readFile(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

bool writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

bool parseId(const std::string& text, unsigned& id) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  id = static_cast<unsigned>(std::stoul(text));
  return id <= 0xFFFF;
}

std::string xmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Parses strings.txt into id -> text; an error text on failure.
std::string parseStrings(const std::string& text, std::map<unsigned, std::string>& out) {
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t idEnd = 0;
    while (idEnd < line.size() && line[idEnd] >= '0' && line[idEnd] <= '9') ++idEnd;
    unsigned id = 0;
    const std::string where = "strings.txt line " + std::to_string(lineNo);
    if (!parseId(line.substr(0, idEnd), id)) return where + ": expected an id from 0 to 65535";
    if (idEnd < line.size() && line[idEnd] != ' ' && line[idEnd] != '\t') return where + ": expected a space after the id";
    std::string value;
    for (size_t i = idEnd + (idEnd < line.size() ? 1 : 0); i < line.size(); ++i) {
      if (line[i] != '\\') {
        value += line[i];
        continue;
      }
      if (++i >= line.size()) return where + ": a backslash ends the line";
      switch (line[i]) {
        case 'n': value += '\n'; break;
        case 'r': value += '\r'; break;
        case 't': value += '\t'; break;
        case '\\': value += '\\'; break;
        default: return where + ": unknown escape \\" + std::string(1, line[i]);
      }
    }
    if (!out.emplace(id, value).second) return where + ": id " + std::to_string(id) + " appears twice";
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
  if (argc % 2 != 1 || !args.count("--source") || !args.count("--out-dir") || !args.count("--prefix")) {
    return fail(
        "usage: kvbundle --source DIR --program NAME --language CODE --prefix /PREFIX --out-dir DIR [--pictures DIR]");
  }
  const fs::path source = fs::absolute(args["--source"]);
  const fs::path outDir = fs::absolute(args["--out-dir"]);
  // A folder whose every resource is a picture of the table need not exist.
  if (!fs::is_directory(source) && !args.count("--pictures")) return fail("no folder " + source.string());
  std::error_code ec;
  fs::remove_all(outDir / "strings", ec);
  fs::create_directories(outDir / "strings", ec);
  if (ec) return fail("cannot make " + outDir.string());

  std::vector<std::pair<std::string, fs::path>> files;  // alias -> file

  if (!writeFile(outDir / "identity",
                 "program=" + args["--program"] + "\nlanguage=" + args["--language"] + "\n")) {
    return fail("cannot write the identity");
  }
  files.emplace_back("identity", outDir / "identity");

  std::string text;
  if (fs::exists(source / "strings.txt")) {
    if (!readFile(source / "strings.txt", text)) return fail("cannot read strings.txt");
    std::map<unsigned, std::string> strings;
    if (const std::string error = parseStrings(text, strings); !error.empty()) return fail(error);
    for (const auto& [id, value] : strings) {
      const fs::path path = outDir / "strings" / std::to_string(id);
      if (!writeFile(path, value)) return fail("cannot write " + path.string());
      files.emplace_back("strings/" + std::to_string(id), path);
    }
  }

  struct Kind {
    fs::path root;
    const char* folder;
    const char* extension;
  };
  std::vector<Kind> kinds = {{source, "dialogs", ".ui"},  {source, "menus", ".menu"}, {source, "toolbars", ".toolbar"},
                             {source, "bitmaps", ".png"}, {source, "icons", ".png"}};
  if (args.count("--pictures")) {
    const fs::path pictures = fs::absolute(args["--pictures"]);
    kinds.push_back({pictures, "bitmaps", ".png"});
    kinds.push_back({pictures, "icons", ".png"});
  }
  std::set<std::string> aliases;
  for (const Kind& kind : kinds) {
    const fs::path folder = kind.root / kind.folder;
    if (!fs::is_directory(folder)) continue;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const fs::path path = entry.path();
      const std::string name = path.filename().string();
      unsigned id = 0;
      if (path.extension() != kind.extension || !parseId(path.stem().string(), id)) {
        return fail(std::string(kind.folder) + "/" + name + ": expected <id>" + kind.extension);
      }
      if (!readFile(path, text)) return fail("cannot read " + path.string());
      if (std::string(kind.extension) == ".png" && text.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
        return fail(path.string() + ": not a PNG file");
      }
      if (std::string(kind.extension) == ".ui" && text.find("<ui") == std::string::npos) {
        return fail(path.string() + ": not a Qt Designer form");
      }
      if (std::string(kind.extension) == ".menu") {
        int line = 0;
        if (!platform::ParseMenuText(text, &line)) {
          return fail(path.string() + ": malformed menu at line " + std::to_string(line));
        }
      }
      if (std::string(kind.extension) == ".toolbar") {
        int line = 0;
        if (!platform::ParseToolBarText(text, &line)) {
          return fail(path.string() + ": malformed tool bar at line " + std::to_string(line));
        }
      }
      const std::string alias = std::string(kind.folder) + "/" + std::to_string(id) + kind.extension;
      if (!aliases.insert(alias).second) return fail(alias + " comes from the folder and from the picture table");
      files.emplace_back(alias, path);
    }
  }

  std::string qrc = "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"" + xmlEscape(args["--prefix"]) + "\">\n";
  for (const auto& [alias, path] : files) {
    qrc += "  <file alias=\"" + xmlEscape(alias) + "\">" + xmlEscape(path.string()) + "</file>\n";
  }
  qrc += "</qresource>\n</RCC>\n";
  if (!writeFile(outDir / "bundle.qrc", qrc)) return fail("cannot write the .qrc");
  return 0;
}
