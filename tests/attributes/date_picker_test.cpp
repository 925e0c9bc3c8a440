// The date and time picker: the month grid, the highlight, the scroll bars, the buttons, and
// the start from the file information window's date.
#include <algorithm>

#include "attributes/calendar.h"
#include "attributes_fixture.h"

namespace zx::test {
namespace {

using attributes::Cal;

class DatePickerTest : public AttributesTest {
 protected:
  // The picker over a file whose date reads `shown` (en_US forms).
  Cal* PickerFor(const std::string& shown) {
    WriteFile("D:\\a.txt", "1");
    Open();
    info = FileInfo({"a.txt"});
    EXPECT_NE(info, nullptr);
    if (!info) return nullptr;
    ClickFile(*info, "a.txt");
    info->Label9.SetCaption(shown);
    return Picker(*info);
  }
  // The day numbers drawn in the grid, with the cell each is centred in.
  static std::vector<std::pair<std::string, int>> DayTexts(const Cal& c) {
    std::vector<std::pair<std::string, int>> out;
    for (const forms::DrawOp& op : c.Pic.Ops()) {
      if (op.type != forms::DrawOp::Type::kText) continue;
      const int column = static_cast<int>((op.x1 + op.x2) / 2) + 1;
      const int row = static_cast<int>((op.y1 + op.y2) / 2) + 1;
      out.emplace_back(op.text, attributes::CellAt(column, row));
    }
    return out;
  }
  // The cells inverted so far, in order.
  static std::vector<int> Inverted(const Cal& c) {
    std::vector<int> out;
    for (const forms::DrawOp& op : c.Pic.Ops())
      if (op.xorPen && op.type == forms::DrawOp::Type::kFillBox)
        out.push_back(attributes::CellAt(static_cast<int>(op.x2), static_cast<int>(op.y2)));
    return out;
  }
  attributes::Form7* info = nullptr;
};

TEST_F(DatePickerTest, ALeapFebruaryHas29CellsAndTheNextOneBeeps) {
  Cal* c = PickerFor("2/10/2024 7:05:00 AM");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Caption(), "Calender");
  EXPECT_EQ(c->Label5.Caption(), "07:05");
  const auto days = DayTexts(*c);
  ASSERT_EQ(days.size(), 29u);
  // 1 February 2024 is a Thursday (cell 5): the 29th is cell 33.
  EXPECT_EQ(days.front(), (std::pair<std::string, int>{"1", 5}));
  EXPECT_EQ(days.back(), (std::pair<std::string, int>{"29", 33}));
  // The title and the weekday names, Sunday first.
  std::vector<std::string> heads;
  for (const forms::DrawOp& op : c->Pic2.Ops())
    if (op.type == forms::DrawOp::Type::kText) heads.push_back(op.text);
  EXPECT_EQ(heads,
            (std::vector<std::string>{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "February, 2024"}));
  EXPECT_EQ(Inverted(*c), std::vector<int>{14});  // the 10th

  const int beeps = Host().Beeps();
  ClickCell(*c, 6, 5);  // cell 34, after the 29th
  ClickCell(*c, 4, 1);  // cell 4, before the 1st
  EXPECT_EQ(Host().Beeps(), beeps + 2);
  EXPECT_EQ(c->Day(), 10);
  // A day: the old highlight goes (inverted again) and the new one comes.
  ClickCell(*c, 5, 5);
  EXPECT_EQ(c->Day(), 29);
  EXPECT_EQ(Inverted(*c), (std::vector<int>{14, 33, 14}));
}

TEST_F(DatePickerTest, AMonthStartingOnSaturdayWith31DaysUsesTheSixthRow) {
  Cal* c = PickerFor("10/15/2022 11:00:00 PM");  // 1 October 2022 is a Saturday
  ASSERT_NE(c, nullptr);
  const auto days = DayTexts(*c);
  ASSERT_EQ(days.size(), 31u);
  EXPECT_EQ(days.front().second, 7);
  EXPECT_EQ(days.back(), (std::pair<std::string, int>{"31", 37}));
  EXPECT_EQ(attributes::RowOfCell(37), 6);
  ClickCell(*c, 2, 6);
  EXPECT_EQ(c->Day(), 31);
}

TEST_F(DatePickerTest, ChangingTheMonthGoesToTheFirstAndTheScrollBarsKeepTheirRanges) {
  Cal* c = PickerFor("10/15/2022 11:00:00 PM");
  ASSERT_NE(c, nullptr);
  struct Range {
    forms::HScrollBar& bar;
    int min, max, large;
  };
  for (const Range& r : {Range{c->HScroll1, 1950, 2050, 10}, Range{c->HScroll2, 1, 12, 3},
                         Range{c->HScroll3, 0, 23, 5}, Range{c->HScroll4, 0, 59, 15}}) {
    EXPECT_EQ(r.bar.Min(), r.min) << r.bar.Name();
    EXPECT_EQ(r.bar.Max(), r.max) << r.bar.Name();
    EXPECT_EQ(r.bar.LargeChange(), r.large) << r.bar.Name();
  }
  EXPECT_EQ(c->HScroll1.Value(), 2022);
  EXPECT_EQ(c->HScroll2.Value(), 10);
  EXPECT_EQ(c->HScroll3.Value(), 23);
  c->HScroll2.UserSetValue(11);
  EXPECT_EQ(c->Day(), 1);
  EXPECT_EQ(Inverted(*c), std::vector<int>{3});  // 1 November 2022 is a Tuesday
  c->HScroll1.UserSetValue(2023);
  EXPECT_EQ(c->Month(), 11);
  EXPECT_EQ(DayTexts(*c).front().second, 4);  // 1 November 2023 is a Wednesday
}

TEST_F(DatePickerTest, TodayKeepsTheTimeAndNowTakesTheClock) {
  Cal* c = PickerFor("10/15/2022 11:20:00 PM");
  ASSERT_NE(c, nullptr);
  const sys::DateTime now{2025, 6, 30, 9, 41, 0};
  Host().SetNow(sys::FromLocal(now));
  c->Today.UserClick();
  EXPECT_EQ(c->Year(), 2025);
  EXPECT_EQ(c->Month(), 6);
  EXPECT_EQ(c->Day(), 30);
  EXPECT_EQ(c->HScroll1.Value(), 2025);
  EXPECT_EQ(c->Label5.Caption(), "23:20");
  c->Command1.UserClick();
  EXPECT_EQ(c->Label5.Caption(), "09:41");
  // A double-click on a day accepts it as "&OK" does.
  ClickCell(*c, 3, 1);  // 1 June 2025 is a Sunday: Tuesday the 3rd
  c->Pic.UserDblClick();
  EXPECT_EQ(Prog().LoadedWindow<Cal>(), nullptr);
  EXPECT_EQ(info->Label9.Caption(), "6/3/2025 09:41:00");
}

TEST_F(DatePickerTest, CancelWritesNothingAndAnEmptyDateStartsAtNow) {
  Host().SetNow(sys::FromLocal({2021, 1, 2, 3, 4, 5}));
  Cal* c = PickerFor("");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Year(), 2021);
  EXPECT_EQ(c->Day(), 2);
  EXPECT_EQ(c->Label5.Caption(), "03:04");
  c->Cancel.UserClick();
  EXPECT_EQ(Prog().LoadedWindow<Cal>(), nullptr);
  EXPECT_EQ(info->Label9.Caption(), "");
}

TEST_F(DatePickerTest, AStartDateOutsideTheYearsIsNotValid) {
  for (const char* shown : {"12/31/1949 1:00:00 PM", "1/1/2051 1:00:00 PM", "no date at all"}) {
    if (info) info->Command2.UserClick();
    info = nullptr;
    Cal* c = PickerFor(shown);
    EXPECT_EQ(c, nullptr) << shown;
    EXPECT_EQ(ErrorShown(), "Error ID: Date not Valid") << shown;
  }
}

}  // namespace
}  // namespace zx::test
