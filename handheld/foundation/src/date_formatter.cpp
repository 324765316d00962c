/*
 * Turns one date and time value into text by a picture. Letters such as d, M, y, h or t form runs
 * of one repeated letter, and the run's length picks the field's form; other characters, and text
 * between single quotes, are copied as they stand. Format resets the state and scans the picture,
 * collecting a run and a literal buffer; flushLiteral and flushRun write them out through append,
 * which caps the output at kMaxOutput. SetDate must come before Format, because an invalid date
 * makes Format produce empty output.
 */
#include "pdafoundation/date_formatter.h"

#include <cstdio>

#include "platform/text.h"

namespace {

bool isPatternLetter(char16_t c) {
  switch (c) {
    case u'd': case u'M': case u'y': case u'w': case u'q': case u'g':
    case u'h': case u'H': case u'm': case u's': case u't':
      return true;
    default:
      return false;
  }
}

std::u16string number(int value, bool twoDigits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, twoDigits ? "%02d" : "%d", value);
  return platform::Utf8ToUtf16(buffer);
}

std::u16string year4(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d", value);
  return platform::Utf8ToUtf16(buffer);
}

// Week of the year for weeks beginning on Sunday; week 1 holds 1 January.
int weekOfYear(const platform::COleDateTime& date) {
  const platform::COleDateTime first(date.GetYear(), 1, 1, 0, 0, 0);
  return (date.GetDayOfYear() - 1 + first.GetDayOfWeek() - 1) / 7 + 1;
}

const std::u16string kUnknown = u"???";

}  // namespace

// Day, month and AM/PM texts come from the formatter's own record when one is set, else from the
// process-wide one.
const LocaleFormats& CDateFormatter::locale() const {
  return m_pLocale ? *m_pLocale : PdaGetLocaleFormats();
}

void CDateFormatter::SetDate(const platform::COleDateTime& date) {
  m_bValid = date.GetStatus() == platform::COleDateTime::valid && date.GetYear() != platform::AFX_OLE_DATETIME_ERROR;
  // An invalid date keeps the previous m_date but clears m_bValid, so Format writes nothing.
  if (m_bValid) m_date = date;
}

void CDateFormatter::append(std::u16string_view text) {
  const size_t room = kMaxOutput - m_strOutput.size();
  // A text longer than the room left is cut to fit, so the output never passes kMaxOutput.
  if (text.size() > room) text = text.substr(0, platform::Utf16PrefixLength(text, room));
  m_strOutput.append(text);
}

void CDateFormatter::flushLiteral() {
  append(m_strLiteral);
  m_strLiteral.clear();
}

void CDateFormatter::flushRun() {
  const int n = m_nRun;
  const char16_t letter = m_runLetter;
  m_runLetter = 0;
  m_nRun = 0;
  if (n == 0) return;
  const platform::COleDateTime& dt = m_date;
  switch (letter) {
    case u'd':
      // Runs of one or two give the number, with two padding it to two digits; three gives the
      // abbreviated name and four the full name.
      if (n <= 2) append(number(dt.GetDay(), n == 2));
      else if (n <= 4) append(locale().DayName(dt.GetDayOfWeek(), n == 3));
      else append(kUnknown);
      break;
    case u'M':
      if (n <= 2) append(number(dt.GetMonth(), n == 2));
      else if (n <= 4) append(locale().MonthName(dt.GetMonth(), n == 3));
      else append(kUnknown);
      break;
    case u'y':
      if (n == 1) append(number(dt.GetYear(), false));
      else if (n == 2) append(number(dt.GetYear() % 100, true));
      else if (n == 4) append(year4(dt.GetYear()));
      else append(kUnknown);
      break;
    case u'q':
      append(n == 1 ? number((dt.GetMonth() - 1) / 3 + 1, false) : kUnknown);
      break;
    case u'w':
      append(n <= 2 ? number(weekOfYear(dt), n == 2) : kUnknown);
      break;
    case u'h': {
      int hour = dt.GetHour();
      // Hour 0 prints as 0, not 12.
      if (hour > 12) hour -= 12;  // 0 and 12 stay as they are
      append(n <= 2 ? number(hour, n == 2) : kUnknown);
      break;
    }
    case u'H':
      append(n <= 2 ? number(dt.GetHour(), n == 2) : kUnknown);
      break;
    case u'm':
      append(n <= 2 ? number(dt.GetMinute(), n == 2) : kUnknown);
      break;
    case u's':
      append(n <= 2 ? number(dt.GetSecond(), n == 2) : kUnknown);
      break;
    case u't': {
      const std::u16string& marker = dt.GetHour() < 12 ? locale().m_strAm : locale().m_strPm;
      if (n == 1) {
        // The first character, whole (a surrogate pair stays together).
        const bool pair = !marker.empty() && marker[0] >= 0xD800 && marker[0] < 0xDC00;
        append(std::u16string_view(marker).substr(0, pair ? 2 : 1));
      } else if (n == 2) append(marker);
      else append(kUnknown);
      break;
    }
    case u'g':
      break;  // the era has no text
    default:
      break;
  }
}

// The literal collected since the last run goes out before the next run's field, because it stood
// before that field in the picture: "h:mm" writes the hour, then ":", then the minutes.
void CDateFormatter::Format(std::u16string_view picture) {
  m_strOutput.clear();
  m_strLiteral.clear();
  m_runLetter = 0;
  m_nRun = 0;
  if (!m_bValid) return;

  auto addLiteral = [this](char16_t c) {
    // A long literal is written out in pieces of kMaxLiteral characters, in order.
    if (m_strLiteral.size() >= kMaxLiteral) flushLiteral();
    m_strLiteral.push_back(c);
  };

  size_t i = 0;
  while (i < picture.size()) {
    const char16_t c = picture[i];
    if (isPatternLetter(c)) {
      if (c != m_runLetter) {
        if (m_runLetter != 0) {
          flushLiteral();
          flushRun();
        }
        m_runLetter = c;
      }
      ++m_nRun;
      ++i;
      continue;
    }
    if (m_runLetter != 0) {
      flushLiteral();
      flushRun();
    }
    if (c == u'\'') {
      ++i;
      while (i < picture.size() && picture[i] != u'\'') addLiteral(picture[i++]);
      if (i < picture.size()) {
        ++i;  // the closing quote: the quoted text goes out at once
        flushLiteral();
      }
      continue;
    }
    addLiteral(c);
    ++i;
  }
  flushLiteral();
  flushRun();
}
