/*
 * Writes and reads dates and times as text by letter patterns, and converts between clock times
 * and calendar fields. MakeDateForms checks the given patterns and rewrites them into a uniform
 * shape, and the resulting forms are then passed to the formatting and parsing functions. Walk
 * splits patterns for checking, rewriting, writing and reading alike, so these steps agree on what
 * is a field and what is literal. Reading takes only the order of the date fields from the
 * pattern, is lenient about separators, and returns a result only if it passes IsValid.
 */
#include "platform/system/date_text.h"

#include <cctype>
#include <ctime>
#include <vector>

namespace zx::sys {

namespace {

// Century years are leap years only when divisible by 400: 2000 is one, 1900 is not.
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::string Pad(int v, int width) {
  std::string s = std::to_string(v);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

// The cast is needed because isalpha is undefined for negative char values.
bool IsFieldLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// Calls out(letter, run length) for every field and lit(text) for every literal of a pattern.
// A quoted part ('...') is literal.
template <class Field, class Literal>
void Walk(std::string_view pattern, Field field, Literal lit) {
  // Each branch moves i forward by at least one character, so the loop ends. "d'x'MM" gives
  // field(d, 1), lit("x"), field(M, 2).
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    if (c == '\'') {
      const std::size_t close = pattern.find('\'', i + 1);
      // An unclosed quote makes the rest of the pattern literal; i then ends up beyond the size,
      // which the loop condition allows for.
      const std::size_t end = close == std::string_view::npos ? pattern.size() : close;
      lit(pattern.substr(i + 1, end - i - 1));
      i = end + 1;
    } else if (IsFieldLetter(c)) {
      std::size_t j = i;
      while (j < pattern.size() && pattern[j] == c) ++j;
      field(c, static_cast<int>(j - i));
      i = j;
    } else {
      std::size_t j = i;
      while (j < pattern.size() && pattern[j] != '\'' && !IsFieldLetter(pattern[j])) ++j;
      lit(pattern.substr(i, j - i));
      i = j;
    }
  }
}

// Only fields that can be written and read back by number: d, dd, M, MM, yy, yyyy; h, hh, H, HH,
// m, mm, s, ss, the day-half marker and the zone name (which is left out).
bool Supported(std::string_view pattern, bool date) {
  bool ok = true;
  Walk(
      pattern,
      [&](char c, int n) {
        // For dates, a run such as ddd or any letter other than d, M and y refuses the whole
        // pattern. For times, the marker and zone letters may have any length.
        if (date) ok = ok && ((c == 'd' || c == 'M') ? n <= 2 : c == 'y' && (n == 2 || n == 4));
        else
          ok = ok && (std::string_view("hHms").find(c) != std::string_view::npos
                          ? n <= 2
                          : std::string_view("aAPpt").find(c) != std::string_view::npos);
      },
      [](std::string_view) {});
  return ok;
}

// An empty text counts as blank too.
bool Blank(std::string_view s) {
  for (char c : s)
    if (c != ' ') return false;
  return true;
}

// Returns the pattern with a four-digit year, quoted literals and no zone name; a time also gains
// seconds if it had none. "d/M/yy" becomes "d'/'M'/'yyyy", and "h:mm a t" becomes "h':'mm':'ss'
// 'a".
std::string Rebuild(std::string_view pattern, bool date) {
  struct Token {
    bool field;
    char c;
    int n;
    std::string text;
  };
  std::vector<Token> tokens;
  Walk(
      pattern,
      [&](char c, int n) {
        tokens.push_back({true, c, date && c == 'y' ? 4 : n, {}});
      },
      [&](std::string_view text) {
        tokens.push_back({false, 0, 0, std::string(text)});
      });
  // The zone name goes, with the blank in front of it.
  for (std::size_t i = 0; i < tokens.size();) {
    if (tokens[i].field && tokens[i].c == 't') {
      tokens.erase(tokens.begin() + static_cast<long>(i));
      if (i > 0 && !tokens[i - 1].field && Blank(tokens[i - 1].text)) {
        tokens.erase(tokens.begin() + static_cast<long>(i - 1));
        // Two tokens are gone, so stepping back keeps i on the one that followed the zone name.
        --i;
      }
    } else {
      ++i;
    }
  }
  while (!tokens.empty() && !tokens.back().field && Blank(tokens.back().text)) tokens.pop_back();
  if (!date) {
    bool seconds = false;
    for (const Token& t : tokens) seconds = seconds || (t.field && t.c == 's');
    if (!seconds) {
      // Seconds after the minutes, with the separator between hours and minutes.
      std::string sep = ":";
      // Written as i + 2 < size because size() - 2 would wrap around for a list of fewer than two
      // tokens.
      for (std::size_t i = 0; i + 2 < tokens.size(); ++i) {
        if (tokens[i].field && (tokens[i].c == 'h' || tokens[i].c == 'H') && !tokens[i + 1].field &&
            tokens[i + 2].field && tokens[i + 2].c == 'm')
          sep = tokens[i + 1].text;
      }
      for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].field && tokens[i].c == 'm') {
          tokens.insert(tokens.begin() + static_cast<long>(i) + 1, {{false, 0, 0, sep}, {true, 's', 2, {}}});
          break;
        }
      }
    }
  }
  std::string out;
  for (const Token& t : tokens) {
    if (t.field) out.append(static_cast<std::size_t>(t.n), t.c);
    else out += "'" + t.text + "'";
  }
  return out;
}

// A reading position in a text. i never passes s.size(), and StartsWithNoCase relies on that when
// it subtracts.
struct Cursor {
  std::string_view s;
  std::size_t i = 0;
  bool AtDigit() const { return i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); }
  // Stops after maxDigits even if more digits follow, so "1430" read two at a time gives 14 and
  // then 30. The limit also keeps the value well within int.
  std::optional<int> Number(int maxDigits) {
    if (!AtDigit()) return std::nullopt;
    int v = 0, n = 0;
    while (AtDigit() && n < maxDigits) v = v * 10 + (s[i++] - '0'), ++n;
    return v;
  }
  // Skips blanks, separators and literal text that is not a digit or a letter.
  void SkipSeparators() {
    while (i < s.size() && !AtDigit() && !std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
  }
  bool StartsWithNoCase(std::string_view word) const {
    if (word.empty() || s.size() - i < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
      if (std::tolower(static_cast<unsigned char>(s[i + k])) !=
          std::tolower(static_cast<unsigned char>(word[k])))
        return false;
    }
    return true;
  }
};

// The time after the date: H[:mm[:ss]] [marker]; nothing at all reads as midnight.
bool ParseTime(const DateForms& forms, Cursor& c, DateTime& dt) {
  c.SkipSeparators();
  if (c.i >= c.s.size()) return true;
  std::optional<int> h = c.Number(2);
  if (!h) return false;
  // Minutes and seconds that are not given stay 0, so "5 PM" is read as 5 with {0, 0}.
  int parts[2] = {0, 0};
  for (int& part : parts) {
    const std::size_t before = c.i;
    c.SkipSeparators();
    std::optional<int> v = c.Number(2);
    if (!v) {
      c.i = before;
      break;
    }
    part = *v;
  }
  c.SkipSeparators();
  int hour = *h;
  // The configured markers are tried first, then the English ones, then the single letters.
  const std::string_view markers[][2] = {{forms.am, forms.pm}, {"AM", "PM"}, {"a", "p"}};
  for (const auto& pair : markers) {
    const bool am = c.StartsWithNoCase(pair[0]), pm = !am && c.StartsWithNoCase(pair[1]);
    if (!am && !pm) continue;
    // A marker demands a 12-hour value, so "13 PM" and "0 AM" are refused.
    if (hour < 1 || hour > 12) return false;
    c.i += (am ? pair[0] : pair[1]).size();
    // The remainder turns 12 into 0 before the half day is added: 12 AM gives 0, 12 PM gives 12, 3
    // PM gives 15.
    hour = hour % 12 + (pm ? 12 : 0);
    break;
  }
  while (c.i < c.s.size() && std::isalpha(static_cast<unsigned char>(c.s[c.i]))) ++c.i;
  c.SkipSeparators();
  // One run of letters, such as a zone name, has been passed over; anything still left refuses the
  // text. "10:30 EST" is read, "10:30 x5" is not.
  if (c.i != c.s.size()) return false;
  dt.hour = hour;
  dt.minute = parts[0];
  dt.second = parts[1];
  return dt.hour < 24 && dt.minute < 60 && dt.second < 60;
}

std::optional<DateTime> ParseWith(const DateForms& forms, std::string_view datePattern,
                                  std::string_view text) {
  // Run lengths and literals of the pattern are ignored, so "3-7-2024" is also read by
  // "MM/dd/yyyy".
  Cursor c{text};
  DateTime dt;
  bool ok = true;
  c.SkipSeparators();
  Walk(
      datePattern,
      [&](char f, int n) {
        // Walk cannot be stopped early, so the fields after a failed one are skipped here.
        if (!ok) return;
        c.SkipSeparators();
        std::optional<int> v = c.Number(f == 'y' ? 4 : 2);
        if (!v) {
          ok = false;
          return;
        }
        if (f == 'd') dt.day = *v;
        if (f == 'M') dt.month = *v;
        if (f == 'y') dt.year = *v;
      },
      [](std::string_view) {});
  // The time is read from where the date ended. A year typed as 24 stays 24 and is refused by
  // IsValid.
  if (!ok || !ParseTime(forms, c, dt) || !IsValid(dt)) return std::nullopt;
  return dt;
}

}  // namespace

DateForms MakeDateForms(std::string_view shortDate, std::string_view time, std::string_view am,
                        std::string_view pm) {
  // Starts from the default forms. Date, time and markers are replaced independently, so a refused
  // date pattern does not affect the time.
  DateForms forms;
  if (Supported(shortDate, true)) {
    std::string d = Rebuild(shortDate, true);
    bool day = false, month = false, year = false;
    Walk(
        d,
        [&](char c, int) {
          day |= c == 'd';
          month |= c == 'M';
          year |= c == 'y';
        },
        [](std::string_view) {});
    // All three fields must be present, or a written date could not be read back in full.
    if (day && month && year) forms.shortDate = d;
  }
  if (Supported(time, false)) {
    std::string t = Rebuild(time, false);
    bool hour = false, minute = false;
    Walk(
        t,
        [&](char c, int) {
          hour |= c == 'h' || c == 'H';
          minute |= c == 'm';
        },
        [](std::string_view) {});
    if (hour && minute) forms.time = t;
  }
  // Markers are replaced only as a pair, so a configured one is never mixed with a default one.
  if (!am.empty() && !pm.empty()) {
    forms.am = std::string(am);
    forms.pm = std::string(pm);
  }
  return forms;
}

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month out of range has 0 days; the check also guards the table index.
  if (month < 1 || month > 12) return 0;
  return kDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
}

// Years run from 100 to 9999, and both 24:00 and a 60th second are refused.
bool IsValid(const DateTime& dt) {
  return dt.year >= 100 && dt.year <= 9999 && dt.month >= 1 && dt.month <= 12 && dt.day >= 1 &&
         dt.day <= DaysInMonth(dt.year, dt.month) && dt.hour >= 0 && dt.hour < 24 && dt.minute >= 0 &&
         dt.minute < 60 && dt.second >= 0 && dt.second < 60;
}

// The year is written with at least four digits whatever the run length. Day 7 becomes "7" for d
// and "07" for dd.
std::string FormatShortDate(const DateForms& forms, const DateTime& dt) {
  std::string out;
  Walk(
      forms.shortDate,
      [&](char c, int n) {
        if (c == 'd') out += Pad(dt.day, n >= 2 ? 2 : 1);
        else if (c == 'M') out += Pad(dt.month, n >= 2 ? 2 : 1);
        else if (c == 'y') out += Pad(dt.year, 4);
      },
      [&](std::string_view text) { out += text; });
  return out;
}

std::string FormatTime(const DateForms& forms, const DateTime& dt) {
  std::string out;
  Walk(
      forms.time,
      [&](char c, int n) {
        const int width = n >= 2 ? 2 : 1;
        switch (c) {
          // On the 12-hour clock, hours 0 and 12 both show as 12, and 13 shows as 1.
          case 'h': out += Pad(dt.hour % 12 == 0 ? 12 : dt.hour % 12, width); break;
          case 'H': out += Pad(dt.hour, width); break;
          case 'm': out += Pad(dt.minute, width); break;
          case 's': out += Pad(dt.second, width); break;
          case 'A':
          case 'a': {
            // A copy, so lowering the case for 'a' leaves the forms unchanged.
            std::string marker = dt.hour < 12 ? forms.am : forms.pm;
            if (c == 'a')
              for (char& ch : marker) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            out += marker;
            break;
          }
          default: break;
        }
      },
      [&](std::string_view text) { out += text; });
  return out;
}

std::string FormatGeneral(const DateForms& forms, const DateTime& dt) {
  return FormatShortDate(forms, dt) + " " + FormatTime(forms, dt);
}

// The order and slashes are fixed here, independent of the configured forms.
std::string FormatMonthDayYear(const DateTime& dt) {
  return Pad(dt.month, 2) + "/" + Pad(dt.day, 2) + "/" + Pad(dt.year, 4);
}

std::optional<DateTime> ParseGeneral(const DateForms& forms, std::string_view text) {
  return ParseWith(forms, forms.shortDate, text);
}

// The date order is fixed, but the forms are still needed for the day-half markers of a time that
// follows.
std::optional<DateTime> ParseMonthDayYear(const DateForms& forms, std::string_view text) {
  return ParseWith(forms, "MM/dd/yyyy", text);
}

DateTime ToLocal(dosfs::FileTime t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  // std::tm counts years from 1900 and months from 0.
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

DateTime CivilTime(std::chrono::system_clock::time_point t, std::chrono::seconds utcOffset) {
  using namespace std::chrono;
  // floor rounds towards the past, also before 1970: half a second before the epoch becomes -1
  // and, with no offset, reads as 23:59:59 of the day before. Adding the offset first lets the day
  // change: 23:30 with an offset of one hour gives 00:30 of the next day.
  const sys_seconds local = floor<seconds>(t) + utcOffset;
  const sys_days day = floor<days>(local);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> time{local - day};
  return {static_cast<int>(ymd.year()),
          static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())),
          static_cast<int>(time.hours().count()),
          static_cast<int>(time.minutes().count()),
          static_cast<int>(time.seconds().count())};
}

DateTime HostLocalTime(forms::Host& host, std::chrono::system_clock::time_point t) {
  // The offset is asked for this very moment, since it can differ between dates.
  return CivilTime(t, host.UtcOffset(t));
}

dosfs::FileTime FromLocal(const DateTime& dt) {
  std::tm tm{};
  tm.tm_year = dt.year - 1900;
  tm.tm_mon = dt.month - 1;
  tm.tm_mday = dt.day;
  tm.tm_hour = dt.hour;
  tm.tm_min = dt.minute;
  tm.tm_sec = dt.second;
  // A negative value lets mktime work out whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

}  // namespace zx::sys
