#pragma once
// The month grid of the date picker: 7 columns (Sunday first) by 6 rows, a day's cell counted
// from 1 at the top left.
#include <string_view>

namespace zx::attributes {

inline constexpr int kGridColumns = 7;
inline constexpr int kGridRows = 6;

// "January" ... "December"; "???" for any other number.
std::string_view MonthName(int month);
// "Sun" ... "Sat" for 1 to 7.
std::string_view WeekdayName(int weekday);
// The weekday of a date, Sunday = 1.
int Weekday(int year, int month, int day);
int DaysOf(int year, int month);
// The cell of a day: the weekday of the month's first day plus day - 1.
int CellOfDay(int year, int month, int day);
inline int ColumnOfCell(int cell) { return (cell - 1) % kGridColumns + 1; }
inline int RowOfCell(int cell) { return (cell - 1) / kGridColumns + 1; }
inline int CellAt(int column, int row) { return column + (row - 1) * kGridColumns; }
// The day a cell shows, 0 for a cell before the first or after the last day of the month.
int DayOfCell(int year, int month, int cell);

}  // namespace zx::attributes
