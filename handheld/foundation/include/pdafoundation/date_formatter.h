#pragma once
// CDateFormatter turns a date-time into text from a picture such as
// "dddd, MMMM d, yyyy".
//
// Picture letters (a run of equal letters makes one field):
//   d 1 day, 2 day with zero, 3 abbreviated day name, 4 day name
//   M 1 month, 2 month with zero, 3 abbreviated month name, 4 month name
//   y 1 whole year, 2 year modulo 100 with zero, 4 four-digit year
//   q 1 quarter;  w 1/2 week number;  h/hh 12-hour;  H/HH 24-hour
//   m/mm minute;  s/ss second;  t first character of AM/PM, tt AM/PM
//   g nothing (the era has no text)
// Any other run length gives "???". Text between single quotes is copied as
// it stands (a quote cannot be doubled); any other character is literal.

#include <string>
#include <string_view>

#include "pdafoundation/locale_formats.h"
#include "platform/datetime.h"

class CDateFormatter {
 public:
  // The output holds at most this many characters (cut on a character
  // boundary); literal text is collected in pieces of at most kMaxLiteral.
  static constexpr size_t kMaxOutput = 255;
  static constexpr size_t kMaxLiteral = 127;

  // Names and AM/PM texts come from `locale` when one is given (not owned; it
  // must outlive the formatter), else from the process-wide record.
  explicit CDateFormatter(const LocaleFormats* locale = nullptr) : m_pLocale(locale) {}

  // Keeps the value; a value that is not valid only marks the formatter invalid.
  void SetDate(const platform::COleDateTime& date);
  bool IsValid() const { return m_bValid; }

  // Clears the output and the counters, interprets the picture and leaves the
  // text in the output. An empty picture, or a formatter without a valid
  // date, gives an empty text.
  void Format(std::u16string_view picture);

  const std::u16string& GetOutput() const { return m_strOutput; }

 private:
  void flushLiteral();
  void flushRun();
  void append(std::u16string_view text);
  const LocaleFormats& locale() const;

  const LocaleFormats* m_pLocale;
  platform::COleDateTime m_date;
  bool m_bValid = false;
  char16_t m_runLetter = 0;  // the letter of the pending run, 0 for none
  int m_nRun = 0;            // its length
  std::u16string m_strOutput;
  std::u16string m_strLiteral;
};
