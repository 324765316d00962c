/*
 * Checks the text helpers, most of them through tables of cases: each row holds the inputs and the
 * expected result, and a loop compares them, adding the inputs to the failure message so the
 * failing row can be found. The tests share no state and can run in any order.
 */
#include "deskfoundation/text_utils.h"

#include <gtest/gtest.h>

namespace {

// With force 1, RemoveBackslash also strips the backslash of a drive root ("C:\\" gives "C:");
// with 0 the root keeps it. Empty input stays empty either way.
TEST(TextUtils, BackslashHandling) {
  struct Case {
    const char* path;
    bool add;
    int force;
    const char* expected;
  } const cases[] = {
      {"", true, 0, ""},
      {"C:\\dir", true, 0, "C:\\dir\\"},
      {"C:\\dir\\", true, 0, "C:\\dir\\"},
      {"C:\\", false, 0, "C:\\"},
      {"C:\\", false, 1, "C:"},
      {"C:\\a\\", false, 0, "C:\\a"},
      {"C:\\a", false, 0, "C:\\a"},
      {"", false, 1, ""},
  };
  for (const Case& c : cases) {
    const std::string got = c.add ? AddBackslash(c.path) : RemoveBackslash(c.path, c.force);
    EXPECT_EQ(got, c.expected) << c.path << " add=" << c.add << " force=" << c.force;
  }
}

// An empty start marker extracts from the text's beginning and an empty end marker extracts to its
// end. A missing end marker, as in "abc[def", also runs to the end.
TEST(TextUtils, ExtractBetweenTable) {
  struct Case {
    const char* text;
    const char* start;
    const char* end;
    const char* expected;
  } const cases[] = {
      {"", "", "", ""},
      {"abc[def]ghi", "[", "]", "def"},
      {"abc[def]ghi", "", "]", "abc[def"},
      {"abc[def]ghi", "[", "", "def]ghi"},
      {"abc[def", "[", "]", "def"},
      {"abc]def", "[", "]", ""},  // absent start marker wins over a present end marker
      {"a=1;b=2", "b=", ";", "2"},
      {"Case", "c", "", ""},      // case-sensitive
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractBetween(c.text, c.start, c.end), c.expected) << c.text << " " << c.start << " " << c.end;
  }
}

// nextIn 99 is a sentinel that shows whether next was written. When it is written, next is where
// the end marker sits, so a caller resumes one past it: position 2 in "a,b,c" gives "b" and next
// 3.
TEST(TextUtils, ExtractBetweenAtReportsNextPosition) {
  struct Case {
    const char* text;
    const char* start;
    const char* end;
    int position;
    int nextIn;
    const char* expected;
    int nextOut;
  } const cases[] = {
      {"a,b,c", "", ",", 0, 99, "a", 1},
      {"a,b,c", "", ",", 2, 99, "b", 3},
      {"a,b,c", "", ",", 4, 99, "c", 5},      // no end marker: the text's length
      {"a,b,c", "", ",", 5, 99, "", -1},      // at the end
      {"a,b,c", "", ",", -1, 99, "", -1},
      {"a,b,c", "x", ",", 0, 99, "", 99},     // absent start: next untouched
      {"a,b,c", ",", "", 0, 99, "b,c", 99},   // empty end: next untouched
      {"[x]y[z]", "[", "]", 3, 99, "z", 4},   // offset counted within the text after the start marker
  };
  for (const Case& c : cases) {
    int next = c.nextIn;
    EXPECT_EQ(ExtractBetweenAt(c.text, c.start, c.end, c.position, next), c.expected) << c.text << "@" << c.position;
    EXPECT_EQ(next, c.nextOut) << c.text << "@" << c.position;
  }
}

// The list is appended to, not cleared. The return value is 1 whenever the list is given, even for
// empty text, and 0 for a null list. Separators may be longer than one character.
TEST(TextUtils, SplitSkipsEmptyPieces) {
  StringList list{"kept"};
  EXPECT_EQ(SplitBetweenToList(&list, "a,,b,", ","), 1);
  EXPECT_EQ(list, (StringList{"kept", "a", "b"}));
  EXPECT_EQ(SplitBetweenToList(&list, "", ","), 1);
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(SplitBetweenToList(nullptr, "a", ","), 0);
  StringList multi;
  SplitBetweenToList(&multi, "x<>y<><>z", "<>");
  EXPECT_EQ(multi, (StringList{"x", "y", "z"}));
}

// The switch matches regardless of case and may be followed by '=' or '-'. The returned value is
// lowercased and keeps its quotes. A switch without a value gives "".
TEST(TextUtils, SwitchValues) {
  struct Case {
    const char* sw;
    const char* line;
    const char* expected;
  } const cases[] = {
      {"/path", "prog /PATH=\"C:\\My Files\" /auto", "\"c:\\my files\""},
      {"/path", "prog /path-C:\\x /auto", "c:\\x"},
      {"/path", "prog /path=C:\\x", "c:\\x"},
      {"/path", "prog /path /auto", ""},
      {"/path", "prog /auto", ""},
      {"/@", "deskconsole /@=Value", "value"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetSwitchValue(c.sw, c.line), c.expected) << c.line;
}

// An empty search text leaves the input as it was. "aaa" becoming "aaaaaa" shows that inserted
// text is not searched again. Pad 1 right-aligns in ten characters: "        12" is 8 spaces plus
// 2 digits.
TEST(TextUtils, ReplaceInsertAndThousands) {
  EXPECT_EQ(ReplaceText("\"C:\\a b\"", "\"", ""), "C:\\a b");
  EXPECT_EQ(ReplaceText("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(ReplaceText("abc", "", "x"), "abc");
  EXPECT_EQ(InsertText("abc", 1, "X"), "aXbc");
  EXPECT_EQ(InsertText("abc", 70000, "X"), "abcX");

  struct Case {
    platform::DWORD value;
    int pad;
    const char* expected;
  } const cases[] = {
      {0, 0, "0"},
      {999, 0, "999"},
      {1000, 0, "1,000"},
      {1234567, 1, " 1,234,567"},
      {4294967295u, 1, "4,294,967,295"},  // longer than the pad width: not cut
      {12, 1, "        12"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatThousands(c.value, c.pad), c.expected);
}

// The root ("C:\\" or "\\\\server\\") is kept, then " ...", then the trailing folders that fit.
// With 28 the result is 3+4+6+5+9 = 27 characters. With 5 the last folder and the file still stay,
// at 21 characters.
TEST(TextUtils, ShortenPathForDisplay) {
  struct Case {
    const char* path;
    int maximum;
    const char* expected;
  } const cases[] = {
      {"C:\\short.txt", 40, "C:\\short.txt"},
      // Only the last two folders fit.
      {"C:\\one\\two\\three\\four\\file.txt", 28, "C:\\ ...\\three\\four\\file.txt"},
      {"C:\\one\\two\\three\\four\\file.txt", 5, "C:\\ ...\\four\\file.txt"},
      {"\\\\server\\share\\dir\\deep\\file.txt", 30, "\\\\server\\ ...\\dir\\deep\\file.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShortenPathForDisplay(c.path, c.maximum), c.expected) << c.path;
}

// Only a trailing CR LF pair is removed; a lone LF or an inner CR stays. A null source makes
// WideToAnsiIfSet return false and leave the output alone.
TEST(TextUtils, StripLineBreakAndConversions) {
  EXPECT_EQ(StripLineBreak("line\r\n"), "line");
  EXPECT_EQ(StripLineBreak("a\rb\n"), "a\rb");
  EXPECT_EQ(StripLineBreak("line\n"), "line\n");
  EXPECT_EQ(StripLineBreak("line"), "line");

  EXPECT_EQ(WideToAnsi(u"Grüße"), "Grüße");
  EXPECT_EQ(AnsiToWide("Grüße"), u"Grüße");
  std::string out = "untouched";
  EXPECT_FALSE(WideToAnsiIfSet(out, nullptr));
  EXPECT_EQ(out, "untouched");
}

// With the third argument 1, null sorts first (-1); with 0 it sorts last, and ordinary results
// flip sign too.
TEST(TextUtils, CompareTextNoCaseOrdersNullFirstWhenAscending) {
  EXPECT_EQ(CompareTextNoCase("abc", "ABC", 1), 0);
  EXPECT_LT(CompareTextNoCase("abc", "ABD", 1), 0);
  EXPECT_GT(CompareTextNoCase("abc", "ABD", 0), 0);
  EXPECT_EQ(CompareTextNoCase(nullptr, "a", 1), -1);
  EXPECT_EQ(CompareTextNoCase("a", nullptr, 1), 1);
  EXPECT_EQ(CompareTextNoCase(nullptr, "a", 0), 1);
  EXPECT_EQ(CompareTextNoCase(nullptr, nullptr, 1), 0);
}

}  // namespace
