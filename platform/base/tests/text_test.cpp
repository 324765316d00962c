#include "platform/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace {

TEST(Text, Utf8AndUtf16RoundTripEveryPlane) {
  const std::string text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // A é € 😀 z
  const std::u16string wide = platform::Utf8ToUtf16(text);
  EXPECT_EQ(wide, std::u16string(u"A\u00e9\u20ac\U0001F600z"));
  EXPECT_EQ(platform::Utf16ToUtf8(wide), text);
}

TEST(Text, MalformedInputBecomesReplacementCharacter) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"a\xFF" "b", u"a\uFFFDb"},
      {"\xC3", u"\uFFFD"},                 // truncated sequence at end
      {"\xC0\xAF", u"\uFFFD\uFFFD"},       // overlong '/'
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(platform::Utf8ToUtf16(c.in), c.out) << c.in;
  EXPECT_EQ(platform::Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Text, CompareNoCaseAgreesOnBothMachines) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"Inbox", "INBOX", 0},     {"abc", "ABD", -1},      {"b", "A", 1},
      {"ab", "AB\x63", -1},      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", 0},
      {"\xD0\xB4", "\xD0\x94", 0},  // Cyrillic de
      {"", "", 0},               {"", "a", -1},
  };
  for (const auto& c : cases) {
    const int narrow = platform::CompareNoCase(std::string_view(c.a), std::string_view(c.b));
    const int wide =
        platform::CompareNoCase(platform::Utf8ToUtf16(c.a), platform::Utf8ToUtf16(c.b));
    EXPECT_EQ((narrow > 0) - (narrow < 0), c.sign) << c.a << " vs " << c.b;
    EXPECT_EQ((wide > 0) - (wide < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(Text, UpperAndLowerCase) {
  EXPECT_EQ(platform::ToUpperText(std::string_view("us \xC3\xBF")), "US \xC5\xB8");
  EXPECT_EQ(platform::ToLowerText(std::u16string_view(u"PDALANG\u00C9")), u"pdalang\u00e9");
  // Every script the Unicode data knows, also outside the basic plane.
  EXPECT_EQ(platform::ToUpperText(std::u16string_view(u"\u0561\u0562 \U00010428 \u10D0")),
            u"\u0531\u0532 \U00010400 \u1C90");
  EXPECT_EQ(platform::ToLowerText(std::u16string_view(u"\u0531\u0532 \U00010400 \u13A0")),
            u"\u0561\u0562 \U00010428 \uAB70");
  EXPECT_EQ(platform::ToUpperChar(U'\u00DF'), U'\u00DF');  // no one-to-one upper case
}

// Texts that differ only in case are equal in every script, as simple case
// folding defines it; the same texts compare alike as UTF-8 and as UTF-16.
TEST(Text, CaseFoldingMakesTextsThatDifferOnlyInCaseEqual) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
  } equal[] = {
      {u"\u03A3\u03BF\u03C6\u03AF\u03B1", u"\u03C3\u039F\u03A6\u038A\u0391"},  // Greek
      {u"\u03C3\u03C2\u03A3", u"\u03A3\u03A3\u03C3"},  // final sigma is a sigma
      {u"\u0434\u043E\u043C \u0451\u0436", u"\u0414\u041E\u041C \u0401\u0416"},  // Cyrillic
      {u"\u0461\u0491", u"\u0460\u0490"},                                     // old and Ukrainian letters
      {u"\u0570\u0561\u0575", u"\u0540\u0531\u0545"},                         // Armenian
      {u"\u13A0\u13F0", u"\uAB70\u13F8"},                                      // Cherokee
      {u"\U00010428\U0001044F", u"\U00010400\U00010427"},                       // Deseret
      {u"\u10D0\u10F0", u"\u1C90\u1CB0"},                                      // Georgian
      {u"\U0001E922", u"\U0001E900"},                                            // Adlam
      {u"\u01C4\u01C5\u01C6", u"\u01C6\u01C6\u01C4"},                         // DZ with caron, its title case
      {u"\u212A\u2126\u212B", u"k\u03C9\u00E5"},                                // Kelvin, Ohm and Angstrom signs
      {u"\u1E9E", u"\u00DF"},                                                  // capital sharp s
      {u"\u017Fi", u"SI"},                                                      // long s
      {u"\u2C65\u0250", u"\u023A\u2C6F"},                                      // letters whose cases differ in length in UTF-8
  };
  for (const auto& c : equal) {
    const std::string a = platform::Utf16ToUtf8(c.a);
    const std::string b = platform::Utf16ToUtf8(c.b);
    EXPECT_TRUE(platform::EqualsNoCase(std::u16string_view(c.a), std::u16string_view(c.b))) << a << " vs " << b;
    EXPECT_TRUE(platform::EqualsNoCase(std::string_view(a), std::string_view(b))) << a << " vs " << b;
    EXPECT_EQ(platform::NoCaseKeyText(c.a), platform::NoCaseKeyText(c.b)) << a << " vs " << b;
  }
  // What simple folding keeps apart stays apart: dotless i is not I, dotted
  // capital I is not i, and "ss" is not sharp s (a full folding would say so).
  const struct {
    const char16_t* a;
    const char16_t* b;
  } distinct[] = {{u"\u0131", u"I"}, {u"\u0130", u"i"}, {u"ss", u"\u00DF"}, {u"\u03C3", u"\u03C4"}};
  for (const auto& c : distinct) {
    EXPECT_FALSE(platform::EqualsNoCase(std::u16string_view(c.a), std::u16string_view(c.b)));
    EXPECT_FALSE(platform::EqualsNoCase(std::string_view(platform::Utf16ToUtf8(c.a)),
                                        std::string_view(platform::Utf16ToUtf8(c.b))));
  }
}

// The order is that of upper-cased texts, code point by code point, and it is
// the same on both machines and for the key texts of texts without
// surrogates; a difference late in a text or across a multi-byte character
// is found as well as one at the start.
TEST(Text, CaseInsensitiveOrderIsOneOrderEverywhere) {
  const char16_t* const kSorted[] = {
      u"",        u"A",           u"aB",        u"ABC",       u"Ab_",        u"\u017Fx",      u"Sy",
      u"Z",       u"_",           u"\u00E9",   u"\u03B1",   u"\u03C2\u03B1", u"\u0561",   u"\u0562",
      u"\u13A0", u"\uAB71",     u"\uFF21",   u"\U00010400a", u"\U00010428B", u"\U0001E900"};
  constexpr size_t n = std::size(kSorted);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      const std::u16string_view a = kSorted[i];
      const std::u16string_view b = kSorted[j];
      const int expected = (i > j) - (i < j);
      const int wide = platform::CompareNoCase(a, b);
      const int narrow = platform::CompareNoCase(std::string_view(platform::Utf16ToUtf8(a)),
                                                 std::string_view(platform::Utf16ToUtf8(b)));
      EXPECT_EQ((wide > 0) - (wide < 0), expected) << i << " vs " << j;
      EXPECT_EQ((narrow > 0) - (narrow < 0), expected) << i << " vs " << j;
      const auto surrogates = [](std::u16string_view text) {
        return std::any_of(text.begin(), text.end(), [](char16_t u) { return u >= 0xD800 && u <= 0xDFFF; });
      };
      if (!surrogates(a) && !surrogates(b)) {
        const std::u16string ka = platform::NoCaseKeyText(a);
        const std::u16string kb = platform::NoCaseKeyText(b);
        EXPECT_EQ((ka > kb) - (ka < kb), expected) << i << " vs " << j;
      }
    }
  }
  // A long common prefix, then a difference inside a multi-byte character.
  const std::string prefix(100, 'x');
  EXPECT_LT(platform::CompareNoCase(std::string_view(prefix + "\xE2\x82\xAC"), std::string_view(prefix + "\xE2\x82\xAD")), 0);
  EXPECT_EQ(platform::CompareNoCase(std::string_view(prefix + "\xC3\xA9"), std::string_view(prefix + "\xC3\x89")), 0);
  EXPECT_EQ(platform::CompareNoCase(std::u16string(u"xxxxxxxxx\U00010428"), std::u16string(u"XXXXXXXXX\U00010400")), 0);
  // Malformed input compares as U+FFFD, also a character cut short where the
  // other text has it whole.
  EXPECT_EQ(platform::CompareNoCase(std::string_view("a\xFF"), std::string_view("A\xEF\xBF\xBD")), 0);
  EXPECT_EQ(platform::CompareNoCase(std::u16string(u"a") + char16_t(0xD800), std::u16string(u"A\uFFFD")), 0);
  EXPECT_GT(platform::CompareNoCase(std::string_view("a\xE2\x82"), std::string_view("a\xE2\x82\xAC")), 0);
}

TEST(Text, WellFormedUtf16HasNoLoneSurrogate) {
  EXPECT_TRUE(platform::IsWellFormedUtf16(u"a\U0001F600b\uFFFD"));
  EXPECT_TRUE(platform::IsWellFormedUtf16(u""));
  for (const std::u16string& bad : {std::u16string(1, char16_t(0xD800)), std::u16string(1, char16_t(0xDC00)),
                                    std::u16string(u"a") + char16_t(0xDBFF) + u"b",
                                    std::u16string(u"a") + char16_t(0xDC00) + char16_t(0xD800)}) {
    EXPECT_FALSE(platform::IsWellFormedUtf16(bad));
  }
}

TEST(Text, CaseDataNamesItsVersion) {
  EXPECT_GE(platform::CaseDataVersion(), 0x0F0000u);  // Unicode 15 or later: Debian 12's package
  const std::string text = platform::CaseDataVersionText();
  EXPECT_EQ(text.substr(0, text.find('.')), std::to_string(platform::CaseDataVersion() >> 16));
}

// Two people's names are the same one with case, accents and spacing
// aside, and another one where a letter differs.
TEST(Text, NamesCompareWithoutCaseAccentsAndSpacing) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } const cases[] = {
      {"Anna Berg", "anna berg", true},
      {"Ren\xC3\xA9" "e", "Renee", true},                   // e with acute, precomposed
      {"Rene\xCC\x81" "e", "RENEE", true},                  // e and a combining acute
      {"\xC5\xA0koda", "Skoda", true},                   // S with caron
      {"Mar\xC3\xAD" "a  Jos\xC3\xA9", "Maria Jose", true},  // two spaces
      {"Van der Berg", "vanderberg", true},
      {"Anna\xC2\xA0" "Berg", "Anna Berg", true},           // a no-break space
      {"\xCE\x86\xCE\xBD\xCE\xBD\xCE\xB1", "\xCE\x91\xCE\xBD\xCE\xBD\xCE\xB1", true},  // Greek: tonos aside
      {"Anna", "Anne", false},
      {"Jan", "Jana", false},
      {"Lee", "Lee-Park", false},
      {"\xE3\x81\x8C", "\xE3\x81\x8B", false},               // a kana's voicing mark stays
  };
  for (const Case& c : cases) EXPECT_EQ(platform::SameNameText(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(Text, PrefixLengthsNeverSplitACharacter) {
  EXPECT_EQ(platform::Utf8PrefixLength("ab\xE2\x82\xAC", 4), 2u);
  EXPECT_EQ(platform::Utf8PrefixLength("ab\xE2\x82\xAC", 5), 5u);
  EXPECT_EQ(platform::Utf8PrefixLength("abc", 10), 3u);
  EXPECT_EQ(platform::Utf16PrefixLength(u"a\U0001F600", 2), 1u);
  EXPECT_EQ(platform::Utf16PrefixLength(u"a\U0001F600", 3), 3u);
}

}  // namespace
