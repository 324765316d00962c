#include "platform/text.h"

#include <gtest/gtest.h>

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
}

TEST(Text, PrefixLengthsNeverSplitACharacter) {
  EXPECT_EQ(platform::Utf8PrefixLength("ab\xE2\x82\xAC", 4), 2u);
  EXPECT_EQ(platform::Utf8PrefixLength("ab\xE2\x82\xAC", 5), 5u);
  EXPECT_EQ(platform::Utf8PrefixLength("abc", 10), 3u);
  EXPECT_EQ(platform::Utf16PrefixLength(u"a\U0001F600", 2), 1u);
  EXPECT_EQ(platform::Utf16PrefixLength(u"a\U0001F600", 3), 3u);
}

}  // namespace
