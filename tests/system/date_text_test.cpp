// Dates as text in the forms of several locales: written and read back to the same second, the
// fixed month-first form of the time-stamp call, and the locale patterns made fit for that.
#include "platform/system/date_text.h"

#include <gtest/gtest.h>

namespace zx::test {
namespace {

struct Locale {
  const char* name;
  // The patterns the locale data gives (short date, long time).
  const char* shortDate;
  const char* time;
  // 5 March 2024, 14:07:09 in its general form.
  const char* general;
};

const Locale kLocales[] = {
    {"en_US", "M/d/yy", "h:mm:ss AP t", "3/5/2024 2:07:09 PM"},
    {"en_GB", "dd/MM/yyyy", "HH:mm:ss t", "05/03/2024 14:07:09"},
    {"de_DE", "dd.MM.yy", "HH:mm:ss t", "05.03.2024 14:07:09"},
};

TEST(DateText, EveryLocaleRoundTripsToTheSecond) {
  const sys::DateTime dates[] = {{2024, 3, 5, 14, 7, 9},
                                 {1999, 12, 31, 23, 59, 59},
                                 {2050, 1, 12, 0, 0, 0},
                                 {1950, 11, 1, 12, 30, 0},
                                 {2024, 2, 29, 0, 59, 1}};
  for (const Locale& l : kLocales) {
    SCOPED_TRACE(l.name);
    const sys::DateForms forms = sys::MakeDateForms(l.shortDate, l.time, "AM", "PM");
    EXPECT_EQ(sys::FormatGeneral(forms, dates[0]), l.general);
    for (const sys::DateTime& dt : dates) {
      const std::string text = sys::FormatGeneral(forms, dt);
      EXPECT_EQ(sys::ParseGeneral(forms, text), dt) << text;
      // What "&Save date" hands on: month first, then the locale's time.
      const std::string call = sys::FormatMonthDayYear(dt) + " " + sys::FormatTime(forms, dt);
      EXPECT_EQ(sys::ParseMonthDayYear(forms, call), dt) << call;
      // What the picker writes back: the short date and a 24-hour time.
      const std::string picked = sys::FormatShortDate(forms, dt) + " 14:07:00";
      sys::DateTime expected = dt;
      expected.hour = 14, expected.minute = 7, expected.second = 0;
      EXPECT_EQ(sys::ParseGeneral(forms, picked), expected) << picked;
    }
  }
}

TEST(DateText, TextsThatAreNoDateAreRefused) {
  const sys::DateForms forms;
  for (const char* text : {"", "hello", "2/30/2024 1:00:00 PM", "13/1/2024", "1/1/2024 25:00:00",
                           "1/1/2024 13:00:00 PM", "1/1/2024 1:00:00 PM extra 5"}) {
    EXPECT_EQ(sys::ParseGeneral(forms, text), std::nullopt) << text;
  }
  // Noon and midnight in the twelve-hour form.
  EXPECT_EQ(sys::ParseGeneral(forms, "1/1/2024 12:00:00 AM")->hour, 0);
  EXPECT_EQ(sys::ParseGeneral(forms, "1/1/2024 12:00:00 PM")->hour, 12);
  EXPECT_EQ(sys::FormatTime(forms, {2024, 1, 1, 0, 5, 0}), "12:05:00 AM");
}

TEST(DateText, LocalePatternsGetFourDigitYearsAndSeconds) {
  EXPECT_EQ(sys::MakeDateForms("M/d/yy", "h:mm AP", "AM", "PM").shortDate, "M'/'d'/'yyyy");
  const sys::DateForms dotted = sys::MakeDateForms("d.M.yyyy", "H.mm", "", "");
  EXPECT_EQ(sys::FormatTime(dotted, {2024, 1, 1, 9, 5, 7}), "9.05.07");
  // Month names cannot be read back by number: the default form stands in.
  EXPECT_EQ(sys::MakeDateForms("d MMM yyyy", "HH:mm:ss", "", "").shortDate, sys::DateForms{}.shortDate);
}

}  // namespace
}  // namespace zx::test
