/*
 * Parses the line-based menu description into a tree of MenuItem values and reports the first bad
 * line through errorLine. Each line holds one keyword (POPUP, ITEM, SEPARATOR or END), and blank
 * lines or lines starting with '#' are skipped. An open pop-up waits on one stack while its child
 * list sits on a parallel stack. END moves the finished list into its pop-up and appends that
 * pop-up to the list below it, so the text must close every POPUP it opens.
 */
#include "platform/menu_text.h"

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "text_form.h"

namespace platform {

namespace {

using textform::readQuoted;
using textform::readWord;
using textform::skipSpace;

// Nesting limit: with 16 pop-ups already open, a further POPUP fails.
constexpr size_t kMaxDepth = 16;

// Accepts one to five decimal digits with a value from 1 to 65535. The length check keeps
// std::stoul within range; for example "65535" gives 65535, while "00000" and "70000" fail.
bool parseId(const std::string& word, UINT& id) {
  if (word.empty() || word.size() > 5) return false;
  for (char c : word) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  const unsigned long value = std::stoul(word);
  if (value == 0 || value > 0xFFFF) return false;
  id = static_cast<UINT>(value);
  return true;
}

}  // namespace

std::optional<std::vector<MenuItem>> ParseMenuText(const std::string& text, int* errorLine) {
  // stack[0] is the top-level list, and stack always holds one more list than popups, so
  // stack.back() is the list now being filled.
  std::vector<std::vector<MenuItem>> stack(1);
  std::vector<MenuItem> popups;  // the pop-up items whose contents are open
  int lineNo = 0;
  auto fail = [&]() -> std::optional<std::vector<MenuItem>> {
    if (errorLine) *errorLine = lineNo;
    return std::nullopt;
  };
  for (const std::string& line : textform::splitLines(text)) {
    ++lineNo;
    size_t pos = 0;
    skipSpace(line, pos);
    if (pos == line.size() || line[pos] == '#') continue;
    const std::string keyword = readWord(line, pos);
    MenuItem item;
    if (keyword == "POPUP") {
      item.kind = MenuItem::Kind::Popup;
      skipSpace(line, pos);
      if (!readQuoted(line, pos, item.text)) return fail();
    } else if (keyword == "ITEM") {
      // The id comes before the quoted text; ITEM leaves kind at MenuItem's default.
      if (!parseId(readWord(line, pos), item.id)) return fail();
      skipSpace(line, pos);
      if (!readQuoted(line, pos, item.text)) return fail();
    } else if (keyword == "SEPARATOR") {
      item.kind = MenuItem::Kind::Separator;
    } else if (keyword == "END") {
      // END with no open POPUP fails. Text after END also fails, though the pop-up has already
      // been moved by then.
      if (popups.empty()) return fail();
      MenuItem popup = std::move(popups.back());
      popups.pop_back();
      popup.items = std::move(stack.back());
      stack.pop_back();
      stack.back().push_back(std::move(popup));
      skipSpace(line, pos);
      if (pos != line.size()) return fail();
      continue;
    } else {
      return fail();
    }
    // Options after the item.
    for (;;) {
      const std::string option = readWord(line, pos);
      if (option.empty()) break;
      // Only Command items take options, so GRAYED after a POPUP or SEPARATOR fails.
      if (item.kind != MenuItem::Kind::Command) return fail();
      if (option == "GRAYED") {
        item.grayed = true;
      } else if (option == "CHECKED") {
        item.checked = true;
      } else {
        return fail();
      }
    }
    skipSpace(line, pos);
    if (pos != line.size()) return fail();
    // A pop-up is held back until its END, so its children land in the empty list pushed here.
    if (item.kind == MenuItem::Kind::Popup) {
      if (popups.size() >= kMaxDepth) return fail();
      popups.push_back(std::move(item));
      stack.emplace_back();
    } else {
      stack.back().push_back(std::move(item));
    }
  }
  // A POPUP still open at the end fails and is reported at the last counted line.
  if (!popups.empty()) return fail();
  return std::move(stack.front());
}

}  // namespace platform
