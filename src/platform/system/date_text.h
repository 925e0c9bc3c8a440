#pragma once
// Dates and times as text, in the system's forms: the short date and the time of day of the
// user's locale, and the fixed "mm/dd/yyyy" form of the time-stamp call. Every text written here
// reads back to the same second.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dosfs/disk.h"
#include "platform/forms/host.h"

namespace zx::sys {

struct DateTime {
  int year = 1980, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  bool operator==(const DateTime&) const = default;
};

// The system's forms as patterns: d, dd, M, MM, yyyy in the date; h, hh (12-hour), H, HH, m,
// mm, s, ss and AP / ap (the day-half marker) in the time; other characters are written as they
// stand.
struct DateForms {
  std::string shortDate = "M/d/yyyy";
  std::string time = "h:mm:ss AP";
  std::string am = "AM";
  std::string pm = "PM";
};

// Forms from a locale's own patterns, made fit to round trip: a two-digit year becomes four
// digits, a time without seconds gets them, and zone and name fields are left out. Patterns with
// fields this cannot write fall back to the defaults above.
DateForms MakeDateForms(std::string_view shortDate, std::string_view time, std::string_view am,
                        std::string_view pm);

int DaysInMonth(int year, int month);
bool IsValid(const DateTime& dt);

std::string FormatShortDate(const DateForms& forms, const DateTime& dt);
std::string FormatTime(const DateForms& forms, const DateTime& dt);
// The general date-and-time form: short date, a blank, the time.
std::string FormatGeneral(const DateForms& forms, const DateTime& dt);
// "mm/dd/yyyy".
std::string FormatMonthDayYear(const DateTime& dt);

// A date in the short date form followed by an optional time (hours, minutes, optional seconds,
// optional day-half marker, in any of the usual spellings). nullopt for text that is no date.
std::optional<DateTime> ParseGeneral(const DateForms& forms, std::string_view text);
// "mm/dd/yyyy" followed by a time, as the time-stamp call takes it.
std::optional<DateTime> ParseMonthDayYear(const DateForms& forms, std::string_view text);

// Local time of the host.
DateTime ToLocal(dosfs::FileTime t);
// The date and time of a moment `utcOffset` ahead of UTC.
DateTime CivilTime(std::chrono::system_clock::time_point t, std::chrono::seconds utcOffset);
// The local date and time of a moment in the host's time zone (the scripted host's own in tests).
DateTime HostLocalTime(forms::Host& host, std::chrono::system_clock::time_point t);
dosfs::FileTime FromLocal(const DateTime& dt);

}  // namespace zx::sys
