// Reading a date and time back from the texts the desktop writes: the date
// window's start and end ("Start Date GW", "End Date GW") are kept as texts
// in the user's long date form, or as the time of the last connection.

#include <cctype>
#include <string>
#include <vector>

#include "deskfoundation/date_format.h"
#include "deskfoundation/locale_settings.h"
#include "platform/text.h"

using platform::COleDateTime;

namespace {

// Lowercase English names, matched by a prefix of three letters or more whatever the locale.
constexpr const char* kEnglishMonths[12] = {"january", "february", "march",     "april",   "may",      "june",
                                            "july",    "august",   "september", "october", "november", "december"};

// A number token keeps its value and its digit count, so "05" and "5" differ in digits, which
// fullYear and the order test use. A word token keeps only its text.
struct Token {
  enum Kind { kNumber, kWord } kind;
  std::string text;
  int value = 0;
  size_t digits = 0;
};

// 1 to 12 for a month name (full, or its first three letters or more), else 0.
int monthOfWord(const LocaleSettings& locale, const std::string& word) {
  const std::string lower = platform::ToLowerText(word);
  for (int m = 0; m < 12; ++m) {
    // Locale names compare without case. For the English test, "Sept" matches "september" and
    // "mar" reaches "march" before "may", while two-letter words never match.
    if (!locale.monthNames[m].empty() && platform::EqualsNoCase(lower, locale.monthNames[m])) return m + 1;
    if (!locale.abbrevMonthNames[m].empty() && platform::EqualsNoCase(lower, locale.abbrevMonthNames[m])) return m + 1;
    const std::string english = kEnglishMonths[m];
    if (lower.size() >= 3 && english.compare(0, lower.size(), lower) == 0) return m + 1;
  }
  return 0;
}

// 1 for an AM symbol, 2 for PM, else 0.
int dayHalfOfWord(const LocaleSettings& locale, const std::string& word) {
  // Accepts "am", "pm" and a bare "a" or "p" in any case, as well as the locale's own symbols.
  const std::string w = platform::ToLowerText(word);
  if (w == "am" || w == "a" || (!locale.amSymbol.empty() && platform::EqualsNoCase(w, locale.amSymbol))) return 1;
  if (w == "pm" || w == "p" || (!locale.pmSymbol.empty() && platform::EqualsNoCase(w, locale.pmSymbol))) return 2;
  return 0;
}

// One- or two-digit years pivot at 30: 29 gives 2029, 30 gives 1930 and "5" gives 2005. Three or
// four digits are taken as written, so "024" is year 24.
int fullYear(const Token& t) {
  if (t.digits <= 2) return t.value < 30 ? 2000 + t.value : 1900 + t.value;
  return t.value;
}

}  // namespace

// Returns false and leaves out untouched on any mismatch. With a month word exactly two numbers
// must remain; without one exactly three are needed. The final value must pass the date type's own
// validation.
bool ParseDateText(const std::string& text, COleDateTime& out, bool dateOnly, bool timeOnly) {
  const LocaleSettings& locale = GetLocaleSettings();
  // Split into numbers and words; a run of digits joined by ':' is the time.
  std::vector<Token> tokens;
  int hour = -1, minute = 0, second = 0;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isdigit(c)) {
      size_t j = i;
      while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
      // A run longer than four digits fails the parse, which also keeps stoi within int range.
      if (j - i > 4) return false;
      const int value = std::stoi(text.substr(i, j - i));
      // Only the first colon group becomes the time. A later group such as "5:30" is read as the
      // separate numbers 5 and 30.
      if (j < text.size() && text[j] == ':' && hour < 0) {
        // h:mm or h:mm:ss
        int parts[3] = {value, 0, 0};
        int n = 1;
        size_t k = j;
        while (n < 3 && k < text.size() && text[k] == ':') {
          size_t e = k + 1;
          while (e < text.size() && std::isdigit(static_cast<unsigned char>(text[e]))) ++e;
          // Each part after a colon needs one or two digits, so "9:" or "9:123" fails the whole
          // parse.
          if (e == k + 1 || e - k - 1 > 2) return false;
          parts[n++] = std::stoi(text.substr(k + 1, e - k - 1));
          k = e;
        }
        if (n < 2) return false;
        hour = parts[0];
        minute = parts[1];
        second = parts[2];
        i = k;
        continue;
      }
      tokens.push_back({Token::kNumber, text.substr(i, j - i), value, j - i});
      i = j;
    } else if (std::isalpha(c) || c >= 0x80) {
      size_t j = i;
      while (j < text.size() &&
             (std::isalpha(static_cast<unsigned char>(text[j])) || static_cast<unsigned char>(text[j]) >= 0x80 ||
              text[j] == '.')) {
        ++j;
      }
      // Dots inside a word are kept and trailing ones are dropped, so "Sept." becomes "Sept".
      std::string word = text.substr(i, j - i);
      while (!word.empty() && word.back() == '.') word.pop_back();
      if (!word.empty()) tokens.push_back({Token::kWord, word, 0, 0});
      i = j;
    } else {
      // Every other character, such as '/', '-' or ',', only separates tokens.
      ++i;
    }
  }

  // Words: a month name, an AM/PM symbol after a time, or day names (dropped).
  int month = 0;
  int dayHalf = 0;
  std::vector<Token> numbers;
  for (const Token& t : tokens) {
    if (t.kind == Token::kNumber) {
      numbers.push_back(t);
    } else if (const int half = dayHalfOfWord(locale, t.text); half != 0 && hour >= 0) {
      dayHalf = half;
    } else if (const int m = monthOfWord(locale, t.text); m != 0 && month == 0) {
      month = m;
    }
  }
  if (hour >= 0 && dayHalf != 0) {
    // With a day half, the hour must be 1..12: 12 am becomes 0, 12 pm stays 12 and 3 pm becomes
    // 15.
    if (hour < 1 || hour > 12) return false;
    hour = hour % 12 + (dayHalf == 2 ? 12 : 0);
  }

  int year = 0, day = 0;
  if (!timeOnly) {
    if (month != 0) {
      if (numbers.size() != 2) return false;
      // The year comes first when the first number has four digits or exceeds 31, as in "2024
      // March 5". Otherwise "5 March 24" reads as day then year.
      const bool yearFirst = numbers[0].digits == 4 || numbers[0].value > 31;
      year = fullYear(yearFirst ? numbers[0] : numbers[1]);
      day = (yearFirst ? numbers[1] : numbers[0]).value;
    } else {
      if (numbers.size() != 3) return false;
      int order = locale.dateOrder;
      // A four-digit first number forces year-month-day whatever the locale order.
      if (numbers[0].digits == 4) order = 2;
      const Token* y = nullptr;
      const Token* m = nullptr;
      const Token* d = nullptr;
      // dateOrder 1 is day-month-year, 2 is year-month-day, and any other value is month-day-year.
      switch (order) {
        case 1: d = &numbers[0]; m = &numbers[1]; y = &numbers[2]; break;
        case 2: y = &numbers[0]; m = &numbers[1]; d = &numbers[2]; break;
        default: m = &numbers[0]; d = &numbers[1]; y = &numbers[2]; break;
      }
      year = fullYear(*y);
      month = m->value;
      day = d->value;
    }
  }

  COleDateTime result;
  // timeOnly ignores any date and sets a missing hour to 0. A text with no time gives a date alone
  // even when dateOnly is false.
  if (timeOnly) {
    if (result.SetTime(hour < 0 ? 0 : hour, minute, second) != COleDateTime::valid) return false;
  } else if (dateOnly || hour < 0) {
    if (result.SetDate(year, month, day) != COleDateTime::valid) return false;
  } else if (result.SetDateTime(year, month, day, hour, minute, second) != COleDateTime::valid) {
    return false;
  }
  out = result;
  return true;
}
