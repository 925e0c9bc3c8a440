/*
 * Maps the days of a month to the cells of a seven-column grid and back. Both directions start
 * from the weekday of the month's first day, so they must go on using the same Weekday to stay
 * each other's inverse.
 */
#include "attributes/calendar.h"

#include "platform/system/date_text.h"

namespace zx::attributes {

std::string_view MonthName(int month) {
  static constexpr std::string_view kNames[] = {"January",   "February", "March",    "April",
                                                "May",       "June",     "July",     "August",
                                                "September", "October",  "November", "December"};
  return month >= 1 && month <= 12 ? kNames[month - 1] : "???";
}

std::string_view WeekdayName(int weekday) {
  static constexpr std::string_view kNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  return weekday >= 1 && weekday <= 7 ? kNames[weekday - 1] : "";
}

int Weekday(int year, int month, int day) {
  // Days since 1970-01-01 (a Thursday) of the proleptic Gregorian calendar.
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  // Months are counted from March, which puts a leap day at the end of the year: March 1 gives 2 /
  // 5 = 0, April 1 gives 155 / 5 = 31.
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long days = static_cast<long>(era) * 146097 + doe - 719468;
  // % keeps the sign of days, hence the added 7: day 0 gives 4 (Thursday), day -1 gives 3.
  const long w = ((days % 7) + 7 + 4) % 7;  // 0 = Sunday
  return static_cast<int>(w) + 1;
}

int DaysOf(int year, int month) { return sys::DaysInMonth(year, month); }

int CellOfDay(int year, int month, int day) { return Weekday(year, month, 1) + day - 1; }

int DayOfCell(int year, int month, int cell) {
  const int day = cell - Weekday(year, month, 1) + 1;
  return day >= 1 && day <= DaysOf(year, month) ? day : 0;
}

}  // namespace zx::attributes
