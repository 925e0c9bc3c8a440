// The combo box: a text box over a list of items.
#include <utility>

#include "platform/forms/controls.h"

namespace zx::forms {

using dosfs::DosError;

// ---------------------------------------------------------------- ComboBox

ComboBox::ComboBox(Form& owner, std::string name) : Control(owner, std::move(name), Kind::kComboBox) {
  backColor_ = kWhite;
}

// A negative index means no position was asked for: the item goes to its sorted place or to the
// end. An index equal to the count appends.
void ComboBox::AddItem(std::string_view item, int index) {
  std::size_t pos;
  if (index >= 0) {
    if (static_cast<std::size_t>(index) > items_.Size()) throw DosError(dosfs::kInvalidProcedureCall);
    pos = static_cast<std::size_t>(index);
  } else {
    pos = sorted_ ? items_.SortedPosition(item) : items_.Size();
  }
  items_.Insert(pos, item);
  // Keeps the selection on the same item: with item 2 selected, an insert at 1 makes it 3, while
  // one at 3 leaves it. No selection (-1) is below every position and stays.
  if (listIndex_ >= static_cast<int>(pos)) ++listIndex_;
  NoteInserted(pos);
  Notify(Prop::kItems);
}

void ComboBox::RemoveItem(int index) {
  if (index < 0 || index >= ListCount()) throw DosError(dosfs::kInvalidProcedureCall);
  items_.Erase(static_cast<std::size_t>(index));
  // Losing the selected item clears the selection but leaves the text as it was.
  if (listIndex_ == index) listIndex_ = -1;
  else if (listIndex_ > index) --listIndex_;
  NoteRemoved(static_cast<std::size_t>(index));
  Notify(Prop::kItems);
}

void ComboBox::Clear() {
  items_.Clear();
  listIndex_ = -1;
  NoteReset();
  Notify(Prop::kItems);
  // Calls the base directly, because this class's own SetCaption would throw in style 2: the list
  // is empty now and holds no such text.
  Widget::SetCaption("");
}

std::string ComboBox::List(int index) const {
  if (index < 0 || index >= ListCount()) return {};
  return items_.At(static_cast<std::size_t>(index));
}

void ComboBox::SetListIndex(int index) {
  if (index < -1 || index >= ListCount()) throw DosError(dosfs::kInvalidPropertyValue);
  listIndex_ = index;
  Notify(Prop::kListIndex);
  // The base call again, so choosing an item raises Click but not Change. With -1 the text stays.
  if (index >= 0) Widget::SetCaption(items_.At(static_cast<std::size_t>(index)));
  Click.Raise();
}

// Style 2 moves the selection to the item found; other styles take the text and leave listIndex_
// alone.
void ComboBox::SetCaption(std::string_view text) {
  if (caption_ == text) return;
  if (style_ == 2) {
    // A drop-down list only takes texts of its list.
    const std::size_t at = items_.Find(text);
    if (at == items_.Size()) throw DosError(dosfs::kInvalidPropertyValue);
    listIndex_ = static_cast<int>(at);
  }
  Widget::SetCaption(text);
  Change.Raise();
}

void ComboBox::UserSelect(int index) {
  // A bad index from the user's side is ignored, where SetListIndex would throw.
  if (index < 0 || index >= ListCount()) return;
  SetListIndex(index);
}

void ComboBox::UserEdit(std::string_view newText) {
  if (style_ == 2) return;
  SetCaption(newText);
}

}  // namespace zx::forms
