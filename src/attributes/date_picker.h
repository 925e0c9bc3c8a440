#pragma once
// The date and time picker "Calender": a month grid and two time scroll bars, starting from the
// date in the file information window, which gets the choice back on "&OK".
#include "desk/tool_window.h"
#include "platform/forms/controls.h"
#include "platform/system/date_text.h"

namespace zx::app {
class Program;
}

namespace zx::attributes {

class Cal : public app::ToolWindow {
 public:
  explicit Cal(app::Program& program);

  forms::PictureBox Pic2;         // title line and weekday names, 7 wide and 1 high
  forms::PictureBox Pic;          // the month grid, 7 wide and 6 high
  forms::Label Label1;            // "Year"
  forms::HScrollBar HScroll1;     // year
  forms::Label Label2;            // "Month"
  forms::HScrollBar HScroll2;     // month
  forms::Label Label3;            // "Hour"
  forms::HScrollBar HScroll3;     // hour
  forms::Label Label4;            // "Minutes"
  forms::HScrollBar HScroll4;     // minute
  forms::Label Label6;            // "Time:"
  forms::Label Label5;            // the chosen time, hh:mm
  forms::CommandButton Okay;      // "&OK"
  forms::CommandButton Cancel;    // "&Cancel"
  forms::CommandButton Today;     // "&Today"
  forms::CommandButton Command1;  // "&Now"

  int Year() const { return year_; }
  int Month() const { return month_; }
  int Day() const { return day_; }
  int HighlightedDay() const { return highlighted_; }

  // Draws both boxes afresh with the chosen day highlighted.
  void PaintCalendar();
  void GridMouseDown(double x, double y);
  void OkayClick();
  void TodayClick();
  void NowClick();

 private:
  void OnLoad() override;
  void YearOrMonthChange();
  void TimeChange();
  void Highlight();
  void InvertCell(int day);
  sys::DateTime NowLocal() const;

  int year_ = 2000, month_ = 1, day_ = 1;
  int highlighted_ = 0;    // the day whose cell is inverted, 0 for none
  bool updating_ = false;  // the picker sets year and month itself: the day stays
};

// "Set&date" of the file information window.
void OpenDatePicker(app::Program& program);

}  // namespace zx::attributes
