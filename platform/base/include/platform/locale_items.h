#pragma once
// The locale items of the originals' locale API, by their numbers: the one
// definition that the desktop's locale settings and the handheld's locale
// record both read from, so that code using both sees the same names.
//
// Texts are pictures in the originals' notation ("M/d/yyyy", "h:mm:ss tt");
// numbers are decimal texts.

#include "platform/wintypes.h"

namespace platform {

using LCTYPE = DWORD;

constexpr LCTYPE LOCALE_SDATE = 0x001D;               // date separator
constexpr LCTYPE LOCALE_STIME = 0x001E;               // time separator
constexpr LCTYPE LOCALE_SSHORTDATE = 0x001F;          // short date picture
constexpr LCTYPE LOCALE_SLONGDATE = 0x0020;           // long date picture
constexpr LCTYPE LOCALE_IDATE = 0x0021;               // short date order: 0 MDY, 1 DMY, 2 YMD
constexpr LCTYPE LOCALE_ILDATE = 0x0022;              // long date order
constexpr LCTYPE LOCALE_ITIME = 0x0023;               // "1" a 24-hour clock, "0" a 12-hour one
constexpr LCTYPE LOCALE_ICENTURY = 0x0024;            // "1" four-digit years
constexpr LCTYPE LOCALE_ITLZERO = 0x0025;             // leading zero of hours
constexpr LCTYPE LOCALE_IDAYLZERO = 0x0026;           // leading zero of days
constexpr LCTYPE LOCALE_IMONLZERO = 0x0027;           // leading zero of months
constexpr LCTYPE LOCALE_S1159 = 0x0028;               // AM text
constexpr LCTYPE LOCALE_S2359 = 0x0029;               // PM text
constexpr LCTYPE LOCALE_SDAYNAME1 = 0x002A;           // Monday; +1 .. +6 to Sunday
constexpr LCTYPE LOCALE_SABBREVDAYNAME1 = 0x0031;     // Mon; +1 .. +6 to Sun
constexpr LCTYPE LOCALE_SMONTHNAME1 = 0x0038;         // January; +1 .. +11 to December
constexpr LCTYPE LOCALE_SABBREVMONTHNAME1 = 0x0044;   // Jan; +1 .. +11 to Dec
constexpr LCTYPE LOCALE_STIMEFORMAT = 0x1003;         // time picture
constexpr LCTYPE LOCALE_ITIMEMARKPOSN = 0x1005;       // "0" AM/PM after the time, "1" before
constexpr LCTYPE LOCALE_ICALENDARTYPE = 0x1009;       // "1" Gregorian
constexpr LCTYPE LOCALE_IOPTIONALCALENDAR = 0x100B;   // "1" Gregorian
constexpr LCTYPE LOCALE_IFIRSTDAYOFWEEK = 0x100C;     // "0" Monday .. "6" Sunday
constexpr LCTYPE LOCALE_IFIRSTWEEKOFYEAR = 0x100D;
constexpr LCTYPE LOCALE_SMONTHNAME13 = 0x100E;        // empty in twelve-month calendars
constexpr LCTYPE LOCALE_SABBREVMONTHNAME13 = 0x100F;

}  // namespace platform
