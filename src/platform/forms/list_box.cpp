// The list box and the record of item changes its front end follows.
#include <algorithm>
#include <new>
#include <utility>

#include "platform/forms/application.h"
#include "platform/forms/controls.h"

namespace zx::forms {

using dosfs::DosError;

// ---------------------------------------------------------------- ListModel

std::vector<ItemChange> ListModel::TakeChanges() {
  std::vector<ItemChange> taken;
  // The swap leaves the record empty, so each change is handed out once and the next note starts a
  // new record.
  taken.swap(changes_);
  return taken;
}

void ListModel::NoteReset() {
  // A reset stands for whatever was noted before it; while it is the last entry, later notes add
  // nothing.
  changes_.clear();
  changes_.push_back({ItemChange::Kind::kReset, 0, 0});
}

void ListModel::NoteInserted(std::size_t pos) {
  using K = ItemChange::Kind;
  if (!changes_.empty()) {
    ItemChange& last = changes_.back();
    if (last.kind == K::kReset) return;
    // Anywhere in or next to the rows just inserted: they stay one run.
    if (last.kind == K::kInserted && pos >= last.first && pos <= last.first + last.count) {
      // Rows inserted at 5, 6 and then 5 again give one run, first 5 and count 3: the later row
      // pushes the others down inside the run.
      ++last.count;
      return;
    }
  }
  // The record stays bounded: once it is full, a change that joins no run turns the whole record
  // into one reset.
  if (changes_.size() >= kMaxChanges) return NoteReset();
  changes_.push_back({K::kInserted, pos, 1});
}

void ListModel::NoteRemoved(std::size_t pos) {
  using K = ItemChange::Kind;
  if (!changes_.empty()) {
    ItemChange& last = changes_.back();
    if (last.kind == K::kReset) return;
    // With rows 5 to 7 noted as inserted, removing row 6 just shortens the run to 5 and 6.
    if (last.kind == K::kInserted && pos >= last.first && pos < last.first + last.count) {
      // A row taken out again before anyone saw it.
      if (--last.count == 0) changes_.pop_back();
      return;
    }
    // Removing row 4 twice takes two neighbours, since the next row slides into its place, and
    // gives first 4, count 2; removing row 3 after that extends the run to first 3, count 3.
    if (last.kind == K::kRemoved && (pos == last.first || pos + 1 == last.first)) {
      last.first = pos;
      ++last.count;
      return;
    }
  }
  if (changes_.size() >= kMaxChanges) return NoteReset();
  changes_.push_back({K::kRemoved, pos, 1});
}

void ListModel::NoteChanged(std::size_t pos) {
  using K = ItemChange::Kind;
  if (!changes_.empty()) {
    ItemChange& last = changes_.back();
    if (last.kind == K::kReset) return;
    // A row not seen yet is read afresh anyway.
    if (last.kind == K::kInserted && pos >= last.first && pos < last.first + last.count) return;
    // Overlapping or touching rows join: a run of rows 3 and 4 grows to 3 to 5 for row 5, and to 2
    // to 4 for row 2. Only the last entry is tried, because an insertion or removal in between
    // renumbers the rows.
    if (last.kind == K::kChanged && pos + 1 >= last.first && pos <= last.first + last.count) {
      const std::size_t end = std::max(last.first + last.count, pos + 1);
      last.first = std::min(last.first, pos);
      last.count = end - last.first;
      return;
    }
  }
  if (changes_.size() >= kMaxChanges) return NoteReset();
  changes_.push_back({K::kChanged, pos, 1});
}

// ---------------------------------------------------------------- ListBox

ListBox::ListBox(Form& owner, std::string name) : Control(owner, std::move(name), Kind::kListBox) {
  backColor_ = kWhite;
}

// A negative index lets the list choose the place, sorted or at the end; an explicit index is used
// as given, even in a sorted list. The checks come before any change, so a refused item leaves
// list, focus and record alone.
void ListBox::AddItem(std::string_view item, int index) {
  if (items_.Size() >= capacity_) throw DosError(dosfs::kOutOfMemory);
  if (index >= 0 && static_cast<std::size_t>(index) > items_.Size())
    throw DosError(dosfs::kInvalidProcedureCall);
  std::size_t pos;
  try {
    if (index >= 0) {
      pos = static_cast<std::size_t>(index);
      items_.Insert(pos, item);
    } else if (sorted_) {
      // Sorted lists order their items without regard to case, as the list box does. With no
      // entry focused the place is not needed now: the list finds it when next read.
      if (listIndex_ >= 0) {
        pos = items_.InsertSorted(item);
      } else {
        pos = items_.AddSorted(item);
      }
    } else {
      pos = items_.Size();
      items_.Insert(pos, item);
    }
  } catch (const std::bad_alloc&) {
    throw DosError(dosfs::kOutOfMemory);
  }
  // An item that only waits has no row number yet, so the front end has to be told to read the
  // whole list again.
  if (pos == ItemList::kNoted) {
    // No entry has the focus (it would have been placed), so none moves.
    NoteReset();
  } else {
    // The focus stays with its entry: with row 3 focused, an insertion at 3 moves it to 4, while
    // one at 4 leaves it. Without focus, -1 is below every position and stays.
    if (listIndex_ >= static_cast<int>(pos)) ++listIndex_;
    NoteInserted(pos);
  }
  Notify(Prop::kItems);
}

void ListBox::RemoveItem(int index) {
  if (index < 0 || index >= ListCount()) throw DosError(dosfs::kInvalidProcedureCall);
  // The flag must be read before the erase, which takes it away with the item; otherwise the count
  // of selected rows would drift.
  if (items_.Flag(static_cast<std::size_t>(index))) --selCount_;
  items_.Erase(static_cast<std::size_t>(index));
  // Removing the focused row leaves no focus; removing row 2 while row 5 is focused moves the
  // focus to 4, the same entry.
  if (listIndex_ == index) listIndex_ = -1;
  else if (listIndex_ > index) --listIndex_;
  NoteRemoved(static_cast<std::size_t>(index));
  Notify(Prop::kItems);
}

void ListBox::Clear() {
  items_.Clear();
  selCount_ = 0;
  listIndex_ = -1;
  topIndex_ = 0;
  NoteReset();
  Notify(Prop::kItems);
}

std::string ListBox::List(int index) const {
  // A bad index reads as an empty string here, whereas SetList and Selected throw.
  if (index < 0 || index >= ListCount()) return {};
  return items_.At(static_cast<std::size_t>(index));
}

void ListBox::SetList(int index, std::string_view text) {
  if (index < 0 || index >= ListCount()) throw DosError(dosfs::kInvalidProcedureCall);
  items_.At(static_cast<std::size_t>(index)) = std::string(text);
  NoteChanged(static_cast<std::size_t>(index));
  Notify(Prop::kItems);
}

bool ListBox::Selected(int index) const {
  if (index < 0 || index >= ListCount()) throw DosError(dosfs::kInvalidProcedureCall);
  return items_.Flag(static_cast<std::size_t>(index));
}

void ListBox::SetSelected(int index, bool on) {
  if (index < 0 || index >= ListCount()) throw DosError(dosfs::kInvalidProcedureCall);
  // Setting a flag to the value it has must stop here, or the selected count below would be
  // adjusted twice for one row.
  if (items_.Flag(static_cast<std::size_t>(index)) == on) return;
  if (multiSelect_ == 0 && on) {
    // A single-selection list has one selected entry: the one with the focus.
    if (selCount_ > 0) items_.ClearFlags();
    selCount_ = 0;
    listIndex_ = index;
  }
  items_.SetFlag(static_cast<std::size_t>(index), on);
  selCount_ += on ? 1 : -1;
  Notify(Prop::kSelection);
}

void ListBox::SetListIndex(int index) {
  if (index < -1 || index >= ListCount()) throw DosError(dosfs::kInvalidPropertyValue);
  if (listIndex_ == index) return;
  listIndex_ = index;
  // SetSelected raises its own selection notice first, and returns without one if the row was
  // already selected.
  if (multiSelect_ == 0 && index >= 0) SetSelected(index, true);
  Notify(Prop::kListIndex);
}

void ListBox::SetTopIndex(int index) {
  // The inner max keeps the upper bound at 0 for an empty list, as std::clamp needs bounds in
  // order.
  topIndex_ = std::clamp(index, 0, std::max(0, ListCount() - 1));
  Notify(Prop::kListIndex);
}

void ListBox::SetColumns(int n) {
  if (n < 0) throw DosError(dosfs::kInvalidPropertyValue);
  columns_ = n;
  Notify(Prop::kRange);
}

void ListBox::UserClickItem(int index) {
  // A click outside the rows is ignored without raising Click, instead of throwing as the
  // program's own calls do.
  if (index < 0 || index >= ListCount()) return;
  if (listIndex_ != index) {
    listIndex_ = index;
    Notify(Prop::kListIndex);
  }
  if (multiSelect_ == 1) SetSelected(index, !Selected(index));
  else SetSelected(index, true);
  // Raised last, so that handlers find the focus and the selection already updated.
  Click.Raise();
}

void ListBox::UserDblClickItem(int index) {
  if (index < 0 || index >= ListCount()) return;
  if (multiSelect_ == 1) SetSelected(index, !Selected(index));
  DblClick.Raise();
}

int ListBox::PageRows() const {
  if (pageRows_ > 0) return pageRows_;
  const double row = App().GetHost().MeasureText(GetFont(), "Ag").height;
  // A height of 1030 with rows of 200 gives 5 whole rows. The result is at least 1, so paging
  // always moves, and a zero text height is never divided by.
  return row > 0 ? std::max(1, static_cast<int>((Height() - 30) / row)) : 1;
}

void ListBox::DefaultKey(int keyCode, int, int ascii) {
  int n = ListCount();
  if (n == 0) return;
  int i = listIndex_;
  // A column holds PageRows entries; the page in view is as many columns as are shown.
  const int rows = PageRows();
  // With 10 rows and 3 columns a page is 30 entries and Left or Right moves 10; with no columns
  // set, they are 10 and 1.
  const int page = rows * std::max(1, columns_);
  const int column = columns_ > 0 ? rows : 1;
  switch (keyCode) {
    case kKeyUp: i = std::max(0, i - 1); break;
    case kKeyDown: i = std::min(n - 1, i + 1); break;
    case kKeyHome: i = 0; break;
    case kKeyEnd: i = n - 1; break;
    case kKeyPageUp: i = std::max(0, i - page); break;
    // With no entry focused, -1 is raised to 0 first, so the page is counted from the first row.
    case kKeyPageDown: i = std::min(n - 1, std::max(i, 0) + page); break;
    case kKeyLeft: i = i < 0 ? 0 : std::max(0, i - column); break;
    case kKeyRight: i = i < 0 ? 0 : std::min(n - 1, i + column); break;
    case kKeySpace:
      // Space acts on the focused row without moving it: mode 1 toggles the row, other modes only
      // raise Click, and without focus nothing happens.
      if (i >= 0) {
        if (multiSelect_ == 1) SetSelected(i, !Selected(i));
        Click.Raise();
      }
      return;
    default: return;
  }
  if (i < 0) i = 0;
  // A key that cannot move the focus, such as Down on the last row, raises nothing. In mode 0 the
  // selection follows the focus and counts as a click; in other modes only the focus moves.
  if (i != listIndex_) {
    listIndex_ = i;
    if (multiSelect_ == 0) SetSelected(i, true);
    Notify(Prop::kListIndex);
    if (multiSelect_ == 0) Click.Raise();
  }
}

}  // namespace zx::forms
