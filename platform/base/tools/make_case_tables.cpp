// Builds the case tables of platform_base from the Unicode character data:
//
//   make_case_tables CaseFolding.txt UnicodeData.txt case_tables.inc
//
// Four mappings of a code point come out, each as a two-stage table of
// differences (the code point's block picks a row of 2^shift differences;
// equal rows are kept once):
//   key    the form CompareNoCase compares: the simple case folding (the C
//          and S lines of CaseFolding.txt) decides which characters are
//          equal, and each class of equal characters is represented by the
//          simple upper case of its folded form where that folds back to the
//          same class (so the order follows upper-cased text, as it did
//          before the folding covered every script), else by the folded form
//   upper  the simple upper-case mapping of UnicodeData.txt (field 12)
//   lower  the simple lower-case mapping of UnicodeData.txt (field 13)
//   base   a letter of the Latin, Greek and Cyrillic scripts without its
//          accents: the first code point of its full canonical
//          decomposition (UnicodeData.txt field 5, without a <tag>), where
//          that is a letter of those scripts too; a combining diacritical
//          mark (U+0300 to U+036F) maps to 0, which the text function drops.
//          Other scripts keep their marks: a kana's voicing mark, a
//          nukta, change the sound and so the name.
// The generator checks that no mapping moves a code point between the basic
// plane and the planes above it, which the comparison of UTF-16 texts relies
// on, and that the key mapping is idempotent.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kMaxCodePoint = 0x10FFFF;
// No data file of the package comes near this; a larger one is not the file
// we expect.
constexpr std::streamoff kMaxFileSize = 8 * 1024 * 1024;

int fail(const std::string& text) {
  std::fprintf(stderr, "make_case_tables: %s\n", text.c_str());
  return 1;
}

bool readLines(const char* path, std::vector<std::string>& lines, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::string("cannot read ") + path;
    return false;
  }
  in.seekg(0, std::ios::end);
  if (in.tellg() > kMaxFileSize) {
    error = std::string(path) + " is larger than any Unicode data file";
    return false;
  }
  in.seekg(0);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return true;
}

bool parseCodePoint(const std::string& text, uint32_t& cp) {
  std::string trimmed;
  for (const char c : text)
    if (c != ' ') trimmed += c;
  if (trimmed.empty() || trimmed.size() > 6) return false;
  uint32_t value = 0;
  for (const char c : trimmed) {
    int digit = 0;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return false;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  if (value > kMaxCodePoint) return false;
  cp = value;
  return true;
}

std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, separator)) fields.push_back(field);
  if (!line.empty() && line.back() == separator) fields.emplace_back();
  return fields;
}

using Mapping = std::map<uint32_t, uint32_t>;

uint32_t mapped(const Mapping& mapping, uint32_t cp) {
  const auto found = mapping.find(cp);
  return found == mapping.end() ? cp : found->second;
}

bool samePlaneGroup(uint32_t a, uint32_t b) { return (a < 0x10000) == (b < 0x10000); }

struct Table {
  int shift = 0;
  std::vector<uint16_t> blockOf;           // one entry per block of code points
  std::vector<std::vector<int32_t>> rows;  // distinct rows of differences
  // Row numbers are bytes while there are few rows.
  size_t indexBytes() const { return rows.size() <= 256 ? 1 : 2; }
  size_t bytes() const { return blockOf.size() * indexBytes() + rows.size() * (size_t{1} << shift) * 4; }
};

// The smallest two-stage form of a mapping over [0, limit).
Table buildTable(const Mapping& mapping, uint32_t limit) {
  Table best;
  for (int shift = 4; shift <= 9; ++shift) {
    Table table;
    table.shift = shift;
    const uint32_t size = uint32_t{1} << shift;
    const uint32_t blocks = (limit + size - 1) / size;
    std::map<std::vector<int32_t>, uint16_t> known;
    for (uint32_t block = 0; block < blocks; ++block) {
      std::vector<int32_t> row(size);
      for (uint32_t i = 0; i < size; ++i) {
        const uint32_t cp = block * size + i;
        row[i] = static_cast<int32_t>(mapped(mapping, cp)) - static_cast<int32_t>(cp);
      }
      auto found = known.find(row);
      if (found == known.end()) {
        found = known.emplace(row, static_cast<uint16_t>(table.rows.size())).first;
        table.rows.push_back(row);
      }
      table.blockOf.push_back(found->second);
    }
    if (best.rows.empty() || table.bytes() < best.bytes()) best = std::move(table);
  }
  return best;
}

void writeTable(std::ostream& out, const std::string& name, const Table& table) {
  out << "constexpr " << (table.indexBytes() == 1 ? "uint8_t" : "uint16_t") << " k" << name << "Blocks["
      << table.blockOf.size() << "] = {";
  for (size_t i = 0; i < table.blockOf.size(); ++i) out << (i % 24 ? " " : "\n    ") << table.blockOf[i] << ",";
  out << "\n};\n";
  out << "constexpr int32_t k" << name << "Rows[" << table.rows.size() << "][" << (1u << table.shift) << "] = {\n";
  for (const auto& row : table.rows) {
    out << "    {";
    for (size_t i = 0; i < row.size(); ++i) out << (i ? "," : "") << row[i];
    out << "},\n";
  }
  out << "};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: make_case_tables CaseFolding.txt UnicodeData.txt case_tables.inc");
  std::string error;
  std::vector<std::string> folding;
  std::vector<std::string> data;
  if (!readLines(argv[1], folding, error) || !readLines(argv[2], data, error)) return fail(error);

  // "# CaseFolding-15.0.0.txt" names the version of the data.
  std::string version;
  if (!folding.empty() && folding[0].rfind("# CaseFolding-", 0) == 0) {
    version = folding[0].substr(14);
    version = version.substr(0, version.find(".txt"));
  }
  unsigned major = 0, minor = 0, update = 0;
  if (std::sscanf(version.c_str(), "%u.%u.%u", &major, &minor, &update) != 3 || major > 255 || minor > 255 ||
      update > 255)
    return fail(std::string(argv[1]) + " does not name its version in its first line");

  Mapping fold, upper, lower;
  Mapping decomposition;  // the first code point of a canonical decomposition
  for (const std::string& line : folding) {
    const std::string content = line.substr(0, line.find('#'));
    const auto fields = split(content, ';');
    if (fields.size() < 3) continue;
    std::string status;
    for (const char c : fields[1])
      if (c != ' ') status += c;
    if (status != "C" && status != "S") continue;
    uint32_t from = 0, to = 0;
    if (!parseCodePoint(fields[0], from) || !parseCodePoint(fields[2], to))
      return fail("bad line in " + std::string(argv[1]) + ": " + line);
    fold[from] = to;
  }
  for (const std::string& line : data) {
    const auto fields = split(line, ';');
    if (fields.size() < 14) continue;
    uint32_t cp = 0, mapped = 0;
    if (!parseCodePoint(fields[0], cp)) return fail("bad line in " + std::string(argv[2]) + ": " + line);
    if (!fields[12].empty()) {
      if (!parseCodePoint(fields[12], mapped)) return fail("bad upper case in " + std::string(argv[2]) + ": " + line);
      upper[cp] = mapped;
    }
    if (!fields[13].empty()) {
      if (!parseCodePoint(fields[13], mapped)) return fail("bad lower case in " + std::string(argv[2]) + ": " + line);
      lower[cp] = mapped;
    }
    if (!fields[5].empty() && fields[5][0] != '<') {
      if (!parseCodePoint(fields[5].substr(0, fields[5].find(' ')), mapped)) {
        return fail("bad decomposition in " + std::string(argv[2]) + ": " + line);
      }
      decomposition[cp] = mapped;
    }
  }
  if (fold.size() < 1000 || upper.size() < 1000 || lower.size() < 1000)
    return fail("the data files hold too few case mappings");

  Mapping key;
  uint32_t limit = 0x80;
  for (const Mapping* mapping : {&fold, &upper, &lower})
    for (const auto& [from, to] : *mapping) limit = std::max({limit, from + 1, to + 1});
  for (uint32_t cp = 0; cp < limit; ++cp) {
    const uint32_t folded = mapped(fold, cp);
    const uint32_t raised = mapped(upper, folded);
    const uint32_t representative = mapped(fold, raised) == folded ? raised : folded;
    if (representative != cp) key[cp] = representative;
  }
  for (const Mapping* mapping : {&key, &upper, &lower}) {
    for (const auto& [from, to] : *mapping) {
      if (!samePlaneGroup(from, to)) return fail("a case mapping leaves the basic plane");
    }
  }
  for (const auto& [from, to] : key) {
    if (mapped(key, to) != to) return fail("the comparison key is not stable");
  }

  // Letters of the scripts whose accents a name may lose: Latin, Greek and
  // Cyrillic with their extensions.
  const auto accentedScript = [](uint32_t cp) {
    return cp < 0x0530 || (cp >= 0x1D00 && cp < 0x2000) || (cp >= 0x2C60 && cp < 0x2C80) ||
           (cp >= 0xA640 && cp < 0xA800);
  };
  Mapping base;
  uint32_t baseLimit = 0x370;
  for (const auto& [cp, first] : decomposition) {
    uint32_t letter = first;
    for (int depth = 0; depth < 8 && decomposition.count(letter) != 0; ++depth) letter = decomposition.at(letter);
    if (!accentedScript(cp) || !accentedScript(letter) || (letter >= 0x0300 && letter < 0x0370)) continue;
    base[cp] = letter;
    baseLimit = std::max(baseLimit, cp + 1);
  }
  for (uint32_t cp = 0x0300; cp < 0x0370; ++cp) base[cp] = 0;
  if (base.size() < 500) return fail("the data file holds too few decompositions");

  std::ostringstream out;
  out << "// Generated by make_case_tables from the Unicode character data " << version
      << " (CaseFolding.txt,\n// UnicodeData.txt). Do not edit.\n";
  out << "constexpr char kCaseDataVersionText[] = \"" << version << "\";\n";
  out << "constexpr uint32_t kCaseDataVersion = 0x" << std::hex << ((major << 16) | (minor << 8) | update) << std::dec
      << ";\n";
  out << "constexpr char32_t kCaseTableLimit = 0x" << std::hex << limit << std::dec << ";\n";
  writeTable(out, "Key", buildTable(key, limit));
  writeTable(out, "Upper", buildTable(upper, limit));
  writeTable(out, "Lower", buildTable(lower, limit));
  out << "constexpr char32_t kBaseTableLimit = 0x" << std::hex << baseLimit << std::dec << ";\n";
  writeTable(out, "Base", buildTable(base, baseLimit));

  // Written whole under a temporary name and renamed, so an interrupted run
  // leaves no half table behind for the next build.
  const std::string target = argv[3];
  const std::string temporary = target + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file.flush()) return fail("cannot write " + temporary);
  }
  if (std::rename(temporary.c_str(), target.c_str()) != 0) return fail("cannot write " + target);
  return 0;
}
