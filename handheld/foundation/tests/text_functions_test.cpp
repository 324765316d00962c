/*
 * Checks the handheld text helpers one behaviour at a time, mostly through tables of cases
 * labelled with SCOPED_TRACE. Covered are splitting, extracting between markers, replacing and
 * inserting, number formatting, path abbreviation, switch parsing, Base64, conversions with null
 * input and the fixed-field scrambler. Every test works on plain values, without a fixture.
 */
#include "pdafoundation/text_functions.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace {

using List = std::vector<std::u16string>;

TEST(TextFunctions, SplitTextSkipsEmptyPieces) {
  struct Case {
    const char16_t* text;
    const char16_t* delimiter;
    List expected;
  } const cases[] = {
      {u"a;b;", u";", {u"a", u"b"}},
      {u";;a;;b", u";", {u"a", u"b"}},
      {u"", u";", {}},
      {u"one", u";", {u"one"}},
      {u"a<>b<>c", u"<>", {u"a", u"b", u"c"}},
      {u"a;b", u"", {u"a;b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.text));
    // The list starts with an entry, to show that pieces are appended and earlier entries kept.
    List list{u"kept"};
    PdaSplitText(list, c.text, c.delimiter);
    List expected{u"kept"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(list, expected);
  }
}

TEST(TextFunctions, ExtractTextReportsWhereTheEndMarkerIs) {
  struct Case {
    const char16_t* start;
    const char16_t* end;
    int index;
    const char16_t* expected;
    int next;
  } const cases[] = {
      {u"<b>", u"</b>", 0, u"bold", 11},     // 11: the position of "</b>", checked below
      {u"", u"<", 2, u"", 0},                // from the index itself, stopping at once
      {u"<b>", u"", 0, u"bold</b>!", 24},    // no end marker: the rest, next = length
      {u"<q>", u"</q>", 0, u"", -1},         // start marker missing
      {u"<i>", u"</i>", 30, u"", -1},        // index outside the text
      {u"<i>", u"</i>", -1, u"", -1},
  };
  // In this 24-unit text "</b>" starts at 19, so from index 0 the end marker is reported at 19;
  // with no end marker, next is the length, 24.
  const std::u16string text = u"x <i>it</i> <b>bold</b>!";
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.start));
    int next = 99;
    EXPECT_EQ(PdaExtractText(text, c.start, c.end, c.index, &next), c.expected);
    if (c.next != 11) {
      EXPECT_EQ(next, c.next);
    } else {
      EXPECT_EQ(next, static_cast<int>(text.find(u"</b>")));
    }
  }
  int next = 0;
  // The next index counts from the start index.
  EXPECT_EQ(PdaExtractText(text, u"<b>", u"</b>", 12, &next), u"bold");
  // From index 12 the same marker is reported at 19 - 12 = 7.
  EXPECT_EQ(next, static_cast<int>(text.find(u"</b>")) - 12);
}

TEST(TextFunctions, ReplaceInsertAndBetween) {
  std::u16string text = u"a-b-c";
  PdaReplaceText(text, u"-", u"--");
  EXPECT_EQ(text, u"a--b--c");
  PdaReplaceText(text, u"", u"x");
  EXPECT_EQ(text, u"a--b--c");
  PdaInsertText(text, u"[", 0);
  PdaInsertText(text, u"]", 100);
  // Inserting at 0 prepends, at 100 (past the end) appends, and at 2 lands after "[a", giving the
  // text below.
  PdaInsertText(text, u"|", 2);
  EXPECT_EQ(text, u"[a|--b--c]");
  EXPECT_EQ(PdaTextBetween(u"name=<Joe> rest", u"<", u">"), u"Joe");
  // Without the closing marker, the rest of the text after "<" is returned.
  EXPECT_EQ(PdaTextBetween(u"name=<Joe", u"<", u">"), u"Joe");
  EXPECT_EQ(PdaTextBetween(u"name", u"<", u">"), u"");
}

TEST(TextFunctions, NumberTexts) {
  EXPECT_EQ(PdaFormatNumber(0, 0), u"0");
  EXPECT_EQ(PdaFormatNumber(999, 0), u"999");
  EXPECT_EQ(PdaFormatNumber(1000, 0), u"1,000");
  EXPECT_EQ(PdaFormatNumber(4294967295u, 0), u"4,294,967,295");
  // With the second argument 1, the result is padded with leading spaces to ten characters here.
  EXPECT_EQ(PdaFormatNumber(12345, 1), u"    12,345");
  EXPECT_EQ(PdaFormatNumber64(1234567890123ull, 0), u"1,234,567,890,123");
  EXPECT_EQ(PdaFormatInt(-42), u"-42");
}

TEST(TextFunctions, AbbreviatePathKeepsRootAndLastComponent) {
  const std::u16string path = u"C:\\alpha\\beta\\gamma\\file.txt";
  EXPECT_EQ(PdaAbbreviatePath(path, 100), path);
  EXPECT_EQ(PdaAbbreviatePath(path, 24), u"C:\\ ...\\gamma\\file.txt");
  // The root, the marker and the last component stay even when, at 16 characters, they exceed the
  // limit of 5.
  EXPECT_EQ(PdaAbbreviatePath(path, 5), u"C:\\ ...\\file.txt");
  EXPECT_EQ(PdaAbbreviatePath(u"\\\\server\\share\\alphabet\\b\\f", 23), u"\\\\server\\share\\ ...\\b\\f");
  EXPECT_EQ(PdaAbbreviatePath(u"\\My Documents\\Letters\\x.doc", 20), u"\\ ...\\Letters\\x.doc");
  EXPECT_EQ(PdaAbbreviatePath(u"\\My Documents\\Letters\\x.doc", 15), u"\\ ...\\x.doc");
}

TEST(TextFunctions, QuotesSwitchesAndSizes) {
  EXPECT_EQ(PdaStripQuotes(u"\"a b\""), u"a b");
  EXPECT_EQ(PdaStripQuotes(u"\""), u"");
  EXPECT_EQ(PdaStripQuotes(u"plain"), u"plain");
  EXPECT_EQ(PdaGetSwitchValue(u"/auto /d=12 /x", u"d"), u"12");
  // Switch names match regardless of case, and the value may follow "-" as well as "=".
  EXPECT_EQ(PdaGetSwitchValue(u"prog /D-7", u"d"), u"7");
  EXPECT_EQ(PdaGetSwitchValue(u"prog /path=\"a b\\c\" /x", u"path"), u"a b\\c");
  EXPECT_EQ(PdaGetSwitchValue(u"prog /dd=1", u"d"), u"");
  EXPECT_EQ(PdaGetSwitchValue(u"prog /d", u"d"), u"");
  // Three units plus a terminating zero, at 2 bytes each, make 8.
  EXPECT_EQ(PdaTextByteSize(u"abc"), 8u);
}

TEST(TextFunctions, Base64RoundTripsAndRefusesMalformedText) {
  struct Case {
    std::string plain, encoded;
  } const cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
  // Encoding returns the length of its text and decoding returns the byte count, so each case
  // checks both directions.
  for (const Case& c : cases) {
    std::string encoded;
    EXPECT_EQ(PdaBase64Encode(c.plain.data(), c.plain.size(), encoded), c.encoded.size());
    EXPECT_EQ(encoded, c.encoded);
    std::vector<uint8_t> decoded;
    EXPECT_EQ(PdaBase64Decode(c.encoded, decoded), static_cast<long>(c.plain.size()));
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), c.plain);
  }
  const uint8_t binary[] = {0, 0xFF, 0x10, 0x80, 0x7F};
  std::string encoded;
  PdaBase64Encode(binary, sizeof binary, encoded);
  std::vector<uint8_t> decoded;
  ASSERT_EQ(PdaBase64Decode(encoded, decoded), 5);
  EXPECT_EQ(decoded, std::vector<uint8_t>(binary, binary + 5));
  // These cover a character outside the Base64 alphabet, lengths that are not a multiple of four,
  // padding before the end and an extra padding character; each returns -1 and empties the output.
  for (const char* bad : {"Zm9v!", "Z", "Zm=v", "Zg===", "Zg="}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(PdaBase64Decode(bad, decoded), -1);
    EXPECT_TRUE(decoded.empty());
  }
}

TEST(TextFunctions, ConversionsAndNullTexts) {
  std::string ansi = "unchanged";
  // A null source returns false and leaves the output as it was.
  EXPECT_FALSE(PdaWideToAnsi(ansi, nullptr));
  EXPECT_EQ(ansi, "unchanged");
  EXPECT_TRUE(PdaWideToAnsi(ansi, u"Grüße"));
  EXPECT_EQ(ansi, "Grüße");
  std::u16string wide = u"unchanged";
  EXPECT_FALSE(PdaAnsiToWide(wide, nullptr));
  EXPECT_TRUE(PdaAnsiToWide(wide, "Grüße"));
  EXPECT_EQ(wide, u"Grüße");
  EXPECT_FALSE(PdaDupText(wide, nullptr));
  EXPECT_TRUE(PdaDupText(wide, u"copy"));
  EXPECT_EQ(wide, u"copy");
  // A null text sorts before any text, even the empty one.
  EXPECT_EQ(PdaCompareTextNoCase(nullptr, nullptr), 0);
  EXPECT_LT(PdaCompareTextNoCase(nullptr, u""), 0);
  EXPECT_GT(PdaCompareTextNoCase(u"", nullptr), 0);
  // Case folding maps letters one to one, so "ß" does not match "SS".
  EXPECT_EQ(PdaCompareTextNoCase(u"Straße", u"STRASSE") == 0, false);
  EXPECT_EQ(PdaCompareTextNoCase(u"Mail", u"mAIL"), 0);
  EXPECT_LT(PdaCompareTextNoCase(u"apple", u"Banana"), 0);
}

TEST(TextFunctions, ScrambleRoundTripsInAFixedField) {
  // Each scrambled result fills the 15-unit field with characters from 32 to 126 and does not
  // contain a plain text longer than 2 units.
  for (const std::u16string plain : {u"", u"a", u"secret", u"13 characters", u"~ !\"#}|{"}) {
    SCOPED_TRACE(platform::Utf16ToUtf8(plain));
    const std::u16string scrambled = PdaScrambleText(plain, PDA_SCRAMBLE, 15);
    ASSERT_EQ(scrambled.size(), 15u);
    for (char16_t c : scrambled) {
      EXPECT_GE(c, 32);
      EXPECT_LE(c, 126);
    }
    if (plain.size() > 2) {
      EXPECT_EQ(scrambled.find(plain), std::u16string::npos);
    }
    EXPECT_EQ(PdaScrambleText(scrambled, PDA_UNSCRAMBLE, 15), plain);
  }
  // A text that does not fit is refused, never cut.
  EXPECT_EQ(PdaScrambleText(u"fourteen chars", PDA_SCRAMBLE, 15), u"");
  EXPECT_EQ(PdaScrambleText(std::u16string(100, u'x'), PDA_SCRAMBLE, 255), u"");
  EXPECT_EQ(PdaScrambleText(std::u16string(99, u'x'), PDA_SCRAMBLE, 255).size(), 255u);
}

TEST(TextFunctions, DamagedScrambledValuesGiveEmptyText) {
  const std::u16string scrambled = PdaScrambleText(u"secret", PDA_SCRAMBLE, 15);
  EXPECT_EQ(PdaScrambleText(scrambled.substr(0, 5), PDA_UNSCRAMBLE, 15), u"");  // shorter than its length says
  EXPECT_EQ(PdaScrambleText(u"", PDA_UNSCRAMBLE, 15), u"");
  EXPECT_EQ(PdaScrambleText(u"x", PDA_UNSCRAMBLE, 15), u"");
  std::u16string notDigits = scrambled;
  notDigits[0] = u'~';
  EXPECT_EQ(PdaScrambleText(notDigits, PDA_UNSCRAMBLE, 15), u"");
}

}  // namespace
