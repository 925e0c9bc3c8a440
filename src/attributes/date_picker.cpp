/*
 * Lets the user pick a day from a drawn month grid and a time from two scroll bars. OnLoad starts
 * from the date text in Form7's Label9 when that window is loaded and the label is filled, and
 * from the local clock otherwise. The date is held in year_, month_ and day_, while the time lives
 * in the bars and in Label5's text. OkayClick writes both back into Label9 as text and changes no
 * file itself.
 */
#include "attributes/date_picker.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "attributes/calendar.h"
#include "attributes/file_info.h"
#include "desk/main_window.h"
#include "desk/program.h"

namespace zx::attributes {

using dosfs::DosError;

namespace {

constexpr std::string_view kDateNotValid = "Date not Valid";

std::string TwoDigits(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

// Prints text centred on (x, y) of the box's scale; `top` puts its top at y instead.
void PrintCentred(forms::PictureBox& box, std::string_view text, double x, double y) {
  box.SetCurrentX(x - box.TextWidth(text) / 2);
  box.SetCurrentY(y - box.TextHeight(text) / 2);
  box.Print(text);
}

}  // namespace

Cal::Cal(app::Program& program)
    : app::ToolWindow(program, "Cal", "Calender", 5475, 3195, app::kCentred | app::kShowNormal),
      Pic2(*this, "Pic2"),
      Pic(*this, "Pic"),
      Label1(*this, "Label1"),
      HScroll1(*this, "HScroll1"),
      Label2(*this, "Label2"),
      HScroll2(*this, "HScroll2"),
      Label3(*this, "Label3"),
      HScroll3(*this, "HScroll3"),
      Label4(*this, "Label4"),
      HScroll4(*this, "HScroll4"),
      Label6(*this, "Label6"),
      Label5(*this, "Label5"),
      Okay(*this, "Okay"),
      Cancel(*this, "Cancel"),
      Today(*this, "Today"),
      Command1(*this, "Command1") {
  Place({{Pic2, 120, 120, 3165, 555},
         {Pic, 120, 675, 3165, 1830},
         {Label1, 3420, 120, 1935, 255, -1, "Year"},
         {HScroll1, 3420, 360, 1935, 255, 0},
         {Label2, 3420, 660, 1935, 255, -1, "Month"},
         {HScroll2, 3420, 900, 1935, 255, 1},
         {Label3, 3420, 1200, 1935, 255, -1, "Hour"},
         {HScroll3, 3420, 1440, 1935, 255, 2},
         {Label4, 3420, 1740, 1935, 255, -1, "Minutes"},
         {HScroll4, 3420, 1980, 1935, 255, 3},
         {Label6, 3420, 2280, 615, 255, -1, "Time:"},
         {Label5, 4080, 2280, 1275, 255},
         {Okay, 120, 2700, 1215, 372, 4, "&OK"},
         {Cancel, 1440, 2700, 1215, 372, 5, "&Cancel"},
         {Today, 2760, 2700, 1215, 372, 6, "&Today"},
         {Command1, 4080, 2700, 1275, 372, 7, "&Now"}});
  // With these scales a column and a row are each one unit, so positions on Pic translate directly
  // into column and row numbers.
  Pic2.Scale(0, 0, 7, 1);
  Pic.Scale(0, 0, 7, 6);
  Pic2.SetBackColor(forms::kWindowGrey);
  Pic.SetBackColor(forms::kWhite);
  Pic2.SetAutoRedraw(true);
  Pic.SetAutoRedraw(true);
  struct Range {
    forms::HScrollBar& bar;
    int min, max, large;
  };
  // The bars get their ranges and first values before the handlers below are attached, so no
  // handler runs for them.
  for (const Range& r : {Range{HScroll1, 1950, 2050, 10}, Range{HScroll2, 1, 12, 3},
                         Range{HScroll3, 0, 23, 5}, Range{HScroll4, 0, 59, 15}}) {
    r.bar.SetMin(r.min);
    r.bar.SetMax(r.max);
    r.bar.SetValue(r.min);
    r.bar.SetLargeChange(r.large);
  }
  Label5.SetBordered(true);
  Label5.SetBackColor(forms::kWhite);
  Label5.SetAlignment(forms::Alignment::kCentre);
  Okay.SetDefault(true);
  Cancel.SetCancel(true);

  HScroll1.Change = [this] { YearOrMonthChange(); };
  HScroll2.Change = [this] { YearOrMonthChange(); };
  HScroll3.Change = [this] { TimeChange(); };
  HScroll4.Change = [this] { TimeChange(); };
  Pic.MouseDown = [this](int, int, double x, double y) { GridMouseDown(x, y); };
  Pic.DblClick = [this] { OkayClick(); };
  Okay.Click = [this] { OkayClick(); };
  Cancel.Click = [this] { Unload(); };
  Today.Click = [this] { TodayClick(); };
  Command1.Click = [this] { NowClick(); };
  Paint = [this] { PaintCalendar(); };
}

sys::DateTime Cal::NowLocal() const { return sys::ToLocal(Prog().Host().Now()); }

void Cal::OnLoad() {
  try {
    sys::DateTime start = NowLocal();
    Form7* info = Prog().LoadedWindow<Form7>();
    if (info && !info->Label9.Caption().empty()) {
      std::optional<sys::DateTime> shown =
          sys::ParseGeneral(Prog().Windows().SystemDateForms(), info->Label9.Caption());
      // Text that cannot be parsed leads to the kDateNotValid message in the handler below, and
      // the picker closes.
      if (!shown) throw DosError(dosfs::kInvalidPropertyValue);
      start = *shown;
    }
    HScroll3.SetValue(start.hour);
    HScroll4.SetValue(start.minute);
    // Called directly so that Label5 is filled even if no bar changes its value, as at 00:00,
    // where both already stand at 0.
    TimeChange();
    year_ = start.year;
    month_ = start.month;
    day_ = start.day;
    // Setting the bars can run YearOrMonthChange, which would put day_ back to 1 without this
    // flag.
    updating_ = true;
    HScroll1.SetValue(start.year);
    HScroll2.SetValue(start.month);
    updating_ = false;
    highlighted_ = 0;
    PaintCalendar();
  } catch (const DosError& e) {
    updating_ = false;
    Main().ReportError(e.number() == dosfs::kInvalidPropertyValue ? dosfs::ErrorReport(kDateNotValid)
                                                                  : dosfs::ErrorReport(e));
    Unload();
  }
}

void Cal::PaintCalendar() {
  Pic2.Cls();
  Pic.Cls();
  // Weekday names, shortened to two letters when "Wed" does not fit a column.
  const bool shortNames = Pic2.TextWidth("Wed") > 1;
  for (int i = 0; i < kGridColumns; ++i) {
    std::string_view name = WeekdayName(i + 1);
    if (shortNames) name = name.substr(0, 2);
    Pic2.SetCurrentX(i + 0.5 - Pic2.TextWidth(name) / 2);
    // The names stand on the bottom edge of Pic2 and the title further down starts at its top, so
    // both share the one unit of height.
    Pic2.SetCurrentY(1 - Pic2.TextHeight(name));
    Pic2.Print(name);
  }
  for (int x = 1; x < kGridColumns; ++x) Pic.Line(x, 0, x, kGridRows, forms::kBlack);
  for (int y = 1; y < kGridRows; ++y) Pic.Line(0, y, kGridColumns, y, forms::kBlack);
  const int days = DaysOf(year_, month_);
  for (int d = 1; d <= days; ++d) {
    const int cell = CellOfDay(year_, month_, d);
    // The centre lies half a unit before the column and row numbers: cell 9 is column 2, row 2, so
    // its number is centred on (1.5, 1.5).
    PrintCentred(Pic, std::to_string(d), ColumnOfCell(cell) - 0.5, RowOfCell(cell) - 0.5);
  }
  const std::string title = std::string(MonthName(month_)) + ", " + std::to_string(year_);
  Pic2.SetCurrentX(3.5 - Pic2.TextWidth(title) / 2);
  Pic2.SetCurrentY(0);
  Pic2.Print(title);
  // A fresh drawing has no cell inverted yet.
  highlighted_ = 0;
  Highlight();
}

// Works as a toggle: Highlight calls it once to mark a day and once more to unmark it. The cell is
// worked out from year_ and month_, so a mark can be taken off only while both are still the ones
// it was drawn with. After a change of month PaintCalendar has to redraw the grid instead.
void Cal::InvertCell(int day) {
  const int cell = CellOfDay(year_, month_, day);
  const int col = ColumnOfCell(cell), row = RowOfCell(cell);
  Pic.SetDrawMode(7);
  Pic.FillBox(col - 1, row - 1, col, row, forms::kWhite);
  // Leaves Pic out of the inverting mode, so that lines and day numbers drawn later come out
  // normally.
  Pic.SetDrawMode(13);
}

void Cal::Highlight() {
  // Without this return the same cell would be inverted twice and lose its mark. Going from day 5
  // to day 12 inverts 12, then 5, and remembers 12.
  if (day_ == highlighted_) return;
  InvertCell(day_);
  if (highlighted_ != 0) InvertCell(highlighted_);
  highlighted_ = day_;
}

void Cal::YearOrMonthChange() {
  year_ = HScroll1.Value();
  month_ = HScroll2.Value();
  if (updating_) return;
  // Day 1 exists in every month, whereas a kept 31 would mark a cell behind the last day of April.
  day_ = 1;
  PaintCalendar();
}

void Cal::TimeChange() { Label5.SetCaption(TwoDigits(HScroll3.Value()) + ":" + TwoDigits(HScroll4.Value())); }

void Cal::GridMouseDown(double x, double y) {
  // floor turns x = 2.3 into column 3. A bare cast would round -0.4 up to 0 and take a point left
  // of the grid for column 1.
  const int column = static_cast<int>(std::floor(x)) + 1;
  const int row = static_cast<int>(std::floor(y)) + 1;
  const int day = column >= 1 && column <= kGridColumns && row >= 1 && row <= kGridRows
                      ? DayOfCell(year_, month_, CellAt(column, row))
                      : 0;
  // A press on an empty cell or outside the grid leaves the chosen day as it was.
  if (day == 0) {
    Prog().Host().Beep();
    return;
  }
  day_ = day;
  Highlight();
}

void Cal::OkayClick() {
  if (Form7* info = Prog().LoadedWindow<Form7>()) {
    sys::DateTime chosen{year_, month_, day_, 0, 0, 0};
    // The time comes from Label5 with the seconds fixed, so 14:05 is written as 14:05:00. If Form7
    // is not loaded, the choice is dropped and the picker just closes.
    info->Label9.SetCaption(sys::FormatShortDate(Prog().Windows().SystemDateForms(), chosen) + " " +
                            Label5.Caption() + ":00");
  }
  Unload();
}

void Cal::TodayClick() {
  const sys::DateTime today = NowLocal();
  year_ = today.year;
  month_ = today.month;
  day_ = today.day;
  // As in OnLoad, the flag keeps today's day while the bars move; the grid is then drawn once,
  // below.
  updating_ = true;
  HScroll1.SetValue(std::clamp(today.year, HScroll1.Min(), HScroll1.Max()));
  HScroll2.SetValue(today.month);
  updating_ = false;
  PaintCalendar();
}

void Cal::NowClick() {
  const sys::DateTime now = NowLocal();
  // Label5 follows through the bars' Change handler, TimeChange; the chosen date is not touched.
  HScroll3.SetValue(now.hour);
  HScroll4.SetValue(now.minute);
}

void OpenDatePicker(app::Program& program) { program.Window<Cal>(); }

}  // namespace zx::attributes
