// What a handheld's edit of a contact text the engine cut for it makes of
// the entry's text (KeepCutTail), without machines: the handheld's text, then
// the part of the entry's text the handheld never had.

#include <gtest/gtest.h>

#include "syncengine/contact_record.h"

namespace {

// Numbered lines, so that every part of the text is told from every other.
std::string Lines(size_t bytes, const char* lineBreak = "\r\n") {
  std::string text;
  for (int line = 0; text.size() < bytes; ++line) text += "Line " + std::to_string(100000 + line) + lineBreak;
  text.resize(bytes);
  return text;
}

// The handheld's edit is what turned the engine's image into the handheld's
// (whole) text; the entry's new text is that text, then the part the
// handheld never had, as it was.
TEST(ContactTextsTest, AnEditOfACutTextKeepsWhatTheHandheldNeverHad) {
  const std::string entry = Lines(70000);
  const std::string image = entry.substr(0, TRANSFER_STRING_MAX);
  const std::string tail = entry.substr(TRANSFER_STRING_MAX);
  // A text that ends with a short run repeated across the cut: no place in
  // it tells where the image ends.
  const std::string run = std::string(60000, 'q') + [] {
    std::string r;
    while (r.size() < 10000) r += "ab";
    return r;
  }();
  const std::string runImage = run.substr(0, TRANSFER_STRING_MAX);
  // Notes whose image ends with a line break, which an added contact's notes
  // lose on the way.
  const std::string breakAtCut = std::string(TRANSFER_STRING_MAX - 2, 'y') + "\r\n" + std::string(10000, 'z');
  // A cut between the bytes of a character: the image ends before it.
  const std::string wide = std::string(TRANSFER_STRING_MAX - 1, 'w') + "\xE2\x82\xAC" + std::string(100, 'v');
  struct Case {
    const char* what;
    size_t position;
    std::string entry, device;
    std::optional<std::string> expected;
  } const cases[] = {
      {"a text the engine did not cut", TRANSFER_POS_NOTES, "Short", "Shorter", std::nullopt},
      {"cleared on the handheld", TRANSFER_POS_NOTES, entry, "", std::nullopt},
      {"cleared but for a line break", TRANSFER_POS_NOTES, entry, "\r\n", std::nullopt},
      {"typed at the start", TRANSFER_POS_NOTES, entry, "Neu: " + image, "Neu: " + entry},
      {"the start deleted", TRANSFER_POS_NOTES, entry, image.substr(5000), entry.substr(5000)},
      {"typed in the middle", TRANSFER_POS_NOTES, entry, image.substr(0, 30000) + "(sic)" + image.substr(30000),
       entry.substr(0, 30000) + "(sic)" + entry.substr(30000)},
      {"typed right at the cut", TRANSFER_POS_NOTES, entry, image + "Nachtrag", image + "Nachtrag" + tail},
      {"the last 3 bytes deleted", TRANSFER_POS_NOTES, entry, image.substr(0, image.size() - 3),
       image.substr(0, image.size() - 3) + tail},
      {"the last 10 bytes replaced", TRANSFER_POS_NOTES, entry, image.substr(0, image.size() - 10) + "0123456789",
       image.substr(0, image.size() - 10) + "0123456789" + tail},
      {"the end of the image deleted", TRANSFER_POS_NOTES, entry, image.substr(0, 1000), image.substr(0, 1000) + tail},
      {"a repeated run, typed at the start", TRANSFER_POS_NOTES, run, "Neu: " + runImage, "Neu: " + run},
      {"a repeated run, its last 2 bytes deleted", TRANSFER_POS_NOTES, run, runImage.substr(0, runImage.size() - 2),
       runImage.substr(0, runImage.size() - 2) + run.substr(TRANSFER_STRING_MAX)},
      {"the line break that ended the image kept", TRANSFER_POS_NOTES, breakAtCut, std::string(60000, 'y'),
       std::string(60000, 'y') + "\r\n" + std::string(10000, 'z')},
      {"a character the cut would split", TRANSFER_POS_NOTES, wide, wide.substr(0, TRANSFER_STRING_MAX - 1) + "!",
       wide.substr(0, TRANSFER_STRING_MAX - 1) + "!" + wide.substr(TRANSFER_STRING_MAX - 1)},
      {"another field", 17, std::string(70000, 'd'), "Chief", "Chief" + std::string(70000 - TRANSFER_STRING_MAX, 'd')},
      // What nobody can type is dropped from the tail as from the image.
      {"a tail with a control character", 17, std::string(TRANSFER_STRING_MAX, 'e') + "f\x07g", "Chief",
       std::string("Chief") + "fg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<CutTextEdit> edit = KeepCutTail(c.position, c.entry, c.device);
    ASSERT_EQ(edit.has_value(), c.expected.has_value());
    if (!edit) continue;
    EXPECT_TRUE(edit->m_strText == *c.expected)
        << edit->m_strText.size() << " bytes where " << c.expected->size() << " were expected";
    EXPECT_EQ(edit->m_strText.size() - edit->m_nTailBytes, c.device.size());
  }
}

}  // namespace
