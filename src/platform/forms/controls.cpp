#include "platform/forms/controls.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <utility>

#include "platform/dosfs/disk.h"
#include "platform/dosfs/folder.h"
#include "platform/dosfs/wildcard.h"
#include "platform/forms/application.h"

namespace zx::forms {

using dosfs::DosError;

// ---------------------------------------------------------------- Control

Control::Control(Form& owner, std::string name, Kind kind)
    : Widget(owner.App(), std::move(name)), owner_(&owner), kind_(kind) {
  owner.AddControl(this);
}

Control::~Control() {
  App().ControlGone(*this);
  owner_->RemoveControl(this);
}

bool Control::CanTakeFocus() const { return Visible() && Enabled(); }

void Control::SetFocus() {
  if (!CanTakeFocus()) throw DosError(dosfs::kInvalidProcedureCall);
  App().SetFocus(this);
}

bool Control::HasFocus() const { return App().Focused() == this; }

void Control::UserClick() { Click.Raise(); }

void Control::UserDblClick() { DblClick.Raise(); }

bool Control::UserKey(int keyCode, int shift, int ascii) {
  KeyDown.Raise(keyCode, shift);
  if (keyCode == 0) return false;
  if (ascii != 0) {
    KeyPress.Raise(ascii);
    if (ascii == 0) return false;
  }
  DefaultKey(keyCode, shift, ascii);
  return true;
}

// ---------------------------------------------------------------- Label

Label::Label(Form& owner, std::string name) : Control(owner, std::move(name), Kind::kLabel) {
  SetTabStop(false);
}

void Label::SetCaption(std::string_view text) {
  if (caption_ == text) return;
  caption_ = std::string(text);
  Notify(Prop::kCaption);
  Change.Raise();
}

// ---------------------------------------------------------------- CommandButton

CommandButton::CommandButton(Form& owner, std::string name)
    : Control(owner, std::move(name), Kind::kCommandButton) {}

void CommandButton::DefaultKey(int keyCode, int, int ascii) {
  if (keyCode == kKeySpace || keyCode == kKeyReturn) UserClick();
}

// ---------------------------------------------------------------- TextBox

TextBox::TextBox(Form& owner, std::string name) : Control(owner, std::move(name), Kind::kTextBox) {
  backColor_ = kWhite;
}

void TextBox::SetCaption(std::string_view text) {
  if (maxLength_ && text.size() > maxLength_) text = text.substr(0, maxLength_);
  if (caption_ == text) return;
  caption_ = std::string(text);
  selStart_ = std::min<int>(selStart_, static_cast<int>(caption_.size()));
  selLength_ = 0;
  Notify(Prop::kCaption);
  Change.Raise();
}

void TextBox::SetSelStart(int v) {
  selStart_ = std::clamp(v, 0, static_cast<int>(caption_.size()));
  selLength_ = 0;
  Notify(Prop::kSelection);
}

void TextBox::SetSelLength(int v) {
  selLength_ = std::clamp(v, 0, static_cast<int>(caption_.size()) - selStart_);
  Notify(Prop::kSelection);
}

void TextBox::UserEdit(std::string_view newText) {
  if (locked_) return;
  SetCaption(newText);
  selStart_ = static_cast<int>(caption_.size());
}

void TextBox::DefaultKey(int keyCode, int, int ascii) {
  if (locked_) return;
  std::string t = caption_;
  std::size_t start = static_cast<std::size_t>(std::clamp(selStart_, 0, static_cast<int>(t.size())));
  const std::size_t len = static_cast<std::size_t>(std::clamp(selLength_, 0, static_cast<int>(t.size() - start)));
  if (ascii == kKeyBack) {
    if (len > 0) {
      t.erase(start, len);
    } else if (start > 0) {
      // Step back over a whole UTF-8 character.
      std::size_t from = start - 1;
      while (from > 0 && (static_cast<unsigned char>(t[from]) & 0xC0) == 0x80) --from;
      t.erase(from, start - from);
      start = from;
    }
  } else if (ascii >= 32 && ascii != 127) {
    std::string ch;
    if (ascii < 0x80) {
      ch.push_back(static_cast<char>(ascii));
    } else if (ascii < 0x800) {
      ch.push_back(static_cast<char>(0xC0 | (ascii >> 6)));
      ch.push_back(static_cast<char>(0x80 | (ascii & 0x3F)));
    } else {
      ch.push_back(static_cast<char>(0xE0 | (ascii >> 12)));
      ch.push_back(static_cast<char>(0x80 | ((ascii >> 6) & 0x3F)));
      ch.push_back(static_cast<char>(0x80 | (ascii & 0x3F)));
    }
    if (maxLength_ && t.size() - len + ch.size() > maxLength_) return;
    t.replace(start, len, ch);
    start += ch.size();
  } else {
    return;
  }
  SetCaption(t);
  selStart_ = static_cast<int>(start);
  selLength_ = 0;
}

// ---------------------------------------------------------------- CheckBox, OptionButton

CheckBox::CheckBox(Form& owner, std::string name) : Control(owner, std::move(name), Kind::kCheckBox) {}

void CheckBox::SetValue(int v) {
  if (v < 0 || v > 2) throw DosError(dosfs::kInvalidPropertyValue);
  if (value_ == v) return;
  value_ = v;
  Notify(Prop::kValue);
  Click.Raise();
}

void CheckBox::UserClick() {
  if (!Enabled()) return;
  SetValue(value_ == 1 ? 0 : 1);
}

void CheckBox::DefaultKey(int keyCode, int, int) {
  if (keyCode == kKeySpace) UserClick();
}

OptionButton::OptionButton(Form& owner, std::string name)
    : Control(owner, std::move(name), Kind::kOptionButton) {}

void OptionButton::SetValue(bool on) {
  if (on == value_) return;
  value_ = on;
  Notify(Prop::kValue);
  if (!on) return;
  for (Control* c : Owner().Controls()) {
    if (c != this && c->GetKind() == Kind::kOptionButton) {
      auto* other = static_cast<OptionButton*>(c);
      if (other->value_) {
        other->value_ = false;
        other->Notify(Prop::kValue);
      }
    }
  }
  Click.Raise();
}

void OptionButton::UserClick() {
  if (!Enabled()) return;
  if (value_)
    Click.Raise();
  else
    SetValue(true);
}

// ---------------------------------------------------------------- ListBox

ListBox::ListBox(Form& owner, std::string name) : Control(owner, std::move(name), Kind::kListBox) {
  backColor_ = kWhite;
}

void ListBox::AddItem(std::string_view item, int index) {
  if (items_.Size() >= capacity_) throw DosError(dosfs::kOutOfMemory);
  if (index >= 0 && static_cast<std::size_t>(index) > items_.Size()) throw DosError(dosfs::kInvalidProcedureCall);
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
        items_.AddSorted(item);
        pos = items_.Size();
      }
    } else {
      pos = items_.Size();
      items_.Insert(pos, item);
    }
  } catch (const std::bad_alloc&) {
    throw DosError(dosfs::kOutOfMemory);
  }
  if (listIndex_ >= static_cast<int>(pos)) ++listIndex_;
  Notify(Prop::kItems);
}

void ListBox::RemoveItem(int index) {
  if (index < 0 || index >= ListCount()) throw DosError(dosfs::kInvalidProcedureCall);
  if (items_.Flag(static_cast<std::size_t>(index))) --selCount_;
  items_.Erase(static_cast<std::size_t>(index));
  if (listIndex_ == index)
    listIndex_ = -1;
  else if (listIndex_ > index)
    --listIndex_;
  Notify(Prop::kItems);
}

void ListBox::Clear() {
  items_.Clear();
  selCount_ = 0;
  listIndex_ = -1;
  topIndex_ = 0;
  Notify(Prop::kItems);
}

std::string ListBox::List(int index) const {
  if (index < 0 || index >= ListCount()) return {};
  return items_.At(static_cast<std::size_t>(index));
}

void ListBox::SetList(int index, std::string_view text) {
  if (index < 0 || index >= ListCount()) throw DosError(dosfs::kInvalidProcedureCall);
  items_.At(static_cast<std::size_t>(index)) = std::string(text);
  Notify(Prop::kItems);
}

bool ListBox::Selected(int index) const {
  if (index < 0 || index >= ListCount()) throw DosError(dosfs::kInvalidProcedureCall);
  return items_.Flag(static_cast<std::size_t>(index));
}

void ListBox::SetSelected(int index, bool on) {
  if (index < 0 || index >= ListCount()) throw DosError(dosfs::kInvalidProcedureCall);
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
  if (multiSelect_ == 0 && index >= 0) SetSelected(index, true);
  Notify(Prop::kListIndex);
}

void ListBox::SetTopIndex(int index) {
  topIndex_ = std::clamp(index, 0, std::max(0, ListCount() - 1));
  Notify(Prop::kListIndex);
}

void ListBox::SetColumns(int n) {
  if (n < 0) throw DosError(dosfs::kInvalidPropertyValue);
  columns_ = n;
  Notify(Prop::kRange);
}

void ListBox::UserClickItem(int index) {
  if (index < 0 || index >= ListCount()) return;
  if (listIndex_ != index) {
    listIndex_ = index;
    Notify(Prop::kListIndex);
  }
  if (multiSelect_ == 1)
    SetSelected(index, !Selected(index));
  else
    SetSelected(index, true);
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
  return row > 0 ? std::max(1, static_cast<int>((Height() - 30) / row)) : 1;
}

void ListBox::DefaultKey(int keyCode, int, int ascii) {
  int n = ListCount();
  if (n == 0) return;
  int i = listIndex_;
  // A column holds PageRows entries; the page in view is as many columns as are shown.
  const int rows = PageRows();
  const int page = rows * std::max(1, columns_);
  const int column = columns_ > 0 ? rows : 1;
  switch (keyCode) {
    case kKeyUp: i = std::max(0, i - 1); break;
    case kKeyDown: i = std::min(n - 1, i + 1); break;
    case kKeyHome: i = 0; break;
    case kKeyEnd: i = n - 1; break;
    case kKeyPageUp: i = std::max(0, i - page); break;
    case kKeyPageDown: i = std::min(n - 1, std::max(i, 0) + page); break;
    case kKeyLeft: i = i < 0 ? 0 : std::max(0, i - column); break;
    case kKeyRight: i = i < 0 ? 0 : std::min(n - 1, i + column); break;
    case kKeySpace:
      if (i >= 0) {
        if (multiSelect_ == 1) SetSelected(i, !Selected(i));
        Click.Raise();
      }
      return;
    default: return;
  }
  if (i < 0) i = 0;
  if (i != listIndex_) {
    listIndex_ = i;
    if (multiSelect_ == 0) SetSelected(i, true);
    Notify(Prop::kListIndex);
    if (multiSelect_ == 0) Click.Raise();
  }
}

// ---------------------------------------------------------------- ComboBox

ComboBox::ComboBox(Form& owner, std::string name) : Control(owner, std::move(name), Kind::kComboBox) {
  backColor_ = kWhite;
}

void ComboBox::AddItem(std::string_view item, int index) {
  std::size_t pos;
  if (index >= 0) {
    if (static_cast<std::size_t>(index) > items_.Size()) throw DosError(dosfs::kInvalidProcedureCall);
    pos = static_cast<std::size_t>(index);
  } else {
    pos = sorted_ ? items_.SortedPosition(item) : items_.Size();
  }
  items_.Insert(pos, item);
  if (listIndex_ >= static_cast<int>(pos)) ++listIndex_;
  Notify(Prop::kItems);
}

void ComboBox::RemoveItem(int index) {
  if (index < 0 || index >= ListCount()) throw DosError(dosfs::kInvalidProcedureCall);
  items_.Erase(static_cast<std::size_t>(index));
  if (listIndex_ == index)
    listIndex_ = -1;
  else if (listIndex_ > index)
    --listIndex_;
  Notify(Prop::kItems);
}

void ComboBox::Clear() {
  items_.Clear();
  listIndex_ = -1;
  Notify(Prop::kItems);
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
  if (index >= 0) Widget::SetCaption(items_.At(static_cast<std::size_t>(index)));
  Click.Raise();
}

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
  if (index < 0 || index >= ListCount()) return;
  SetListIndex(index);
}

void ComboBox::UserEdit(std::string_view newText) {
  if (style_ == 2) return;
  SetCaption(newText);
}

// ---------------------------------------------------------------- ScrollBar

ScrollBar::ScrollBar(Form& owner, std::string name, bool vertical)
    : Control(owner, std::move(name), vertical ? Kind::kVScrollBar : Kind::kHScrollBar),
      vertical_(vertical) {}

void ScrollBar::SetMin(int v) {
  min_ = v;
  Notify(Prop::kRange);
}

void ScrollBar::SetMax(int v) {
  max_ = v;
  Notify(Prop::kRange);
}

void ScrollBar::SetValue(int v) {
  int lo = std::min(min_, max_), hi = std::max(min_, max_);
  if (v < lo || v > hi) throw DosError(dosfs::kInvalidPropertyValue);
  if (v == value_) return;
  value_ = v;
  Notify(Prop::kValue);
  Change.Raise();
}

void ScrollBar::SetSmallChange(int v) {
  if (v < 1) throw DosError(dosfs::kInvalidPropertyValue);
  smallChange_ = v;
  Notify(Prop::kRange);
}

void ScrollBar::SetLargeChange(int v) {
  if (v < 1) throw DosError(dosfs::kInvalidPropertyValue);
  largeChange_ = v;
  Notify(Prop::kRange);
}

void ScrollBar::UserSetValue(int v) {
  int lo = std::min(min_, max_), hi = std::max(min_, max_);
  SetValue(std::clamp(v, lo, hi));
}

void ScrollBar::DefaultKey(int keyCode, int, int) {
  int dir = max_ >= min_ ? 1 : -1;
  switch (keyCode) {
    case kKeyUp:
    case kKeyLeft: UserSetValue(value_ - dir * smallChange_); break;
    case kKeyDown:
    case kKeyRight: UserSetValue(value_ + dir * smallChange_); break;
    case kKeyPageUp: UserSetValue(value_ - dir * largeChange_); break;
    case kKeyPageDown: UserSetValue(value_ + dir * largeChange_); break;
    case kKeyHome: UserSetValue(min_); break;
    case kKeyEnd: UserSetValue(max_); break;
    default: break;
  }
}

// ---------------------------------------------------------------- PictureBox

PictureBox::PictureBox(Form& owner, std::string name)
    : Control(owner, std::move(name), Kind::kPictureBox) {
  backColor_ = kWhite;
}

void PictureBox::Scale(double x1, double y1, double x2, double y2) {
  scaleLeft_ = x1;
  scaleTop_ = y1;
  scaleWidth_ = x2 - x1;
  scaleHeight_ = y2 - y1;
  userScale_ = true;
}

void PictureBox::ResetScale() {
  userScale_ = false;
  scaleLeft_ = scaleTop_ = 0;
}

void PictureBox::Record(DrawOp op) {
  if (userScale_) {
    op.scaleLeft = scaleLeft_;
    op.scaleTop = scaleTop_;
    op.scaleWidth = scaleWidth_;
    op.scaleHeight = scaleHeight_;
  } else {
    op.scaleLeft = 0;
    op.scaleTop = 0;
    op.scaleWidth = Width();
    op.scaleHeight = Height();
  }
  op.xorPen = drawMode_ == 7;
  ops_.push_back(std::move(op));
  // Pruning waits for a backlog, so that a short drawing keeps every operation it made.
  if (ops_.size() > kOpsBeforePruning && ops_.back().type == DrawOp::Type::kFillBox &&
      !ops_.back().xorPen)
    DropCoveredOps();
  Notify(Prop::kDrawing);
}

namespace {
struct Interval {
  double lo, hi;
};
Interval XSpan(const DrawOp& op) { return {std::min(op.x1, op.x2), std::max(op.x1, op.x2)}; }
Interval YSpan(const DrawOp& op) { return {std::min(op.y1, op.y2), std::max(op.y1, op.y2)}; }
}  // namespace

// A box that is redrawn many times (a progress bar) would otherwise keep every operation ever
// drawn: an operation painted over entirely by later opaque boxes can no longer be seen.
void PictureBox::DropCoveredOps() {
  std::vector<DrawOp> kept;
  kept.reserve(ops_.size());
  for (std::size_t i = 0; i < ops_.size(); ++i) {
    const DrawOp& op = ops_[i];
    bool covered = false;
    if (i + 1 < ops_.size() && op.type != DrawOp::Type::kIcon) {
      Interval ox = XSpan(op), oy = YSpan(op);
      std::vector<Interval> spans;
      for (std::size_t j = i + 1; j < ops_.size(); ++j) {
        const DrawOp& later = ops_[j];
        if (later.type != DrawOp::Type::kFillBox || later.xorPen) continue;
        if (later.scaleLeft != op.scaleLeft || later.scaleTop != op.scaleTop ||
            later.scaleWidth != op.scaleWidth || later.scaleHeight != op.scaleHeight)
          continue;
        Interval ly = YSpan(later);
        if (ly.lo <= oy.lo && ly.hi >= oy.hi) spans.push_back(XSpan(later));
      }
      std::sort(spans.begin(), spans.end(), [](Interval a, Interval b) { return a.lo < b.lo; });
      double reach = ox.lo;
      for (const Interval& s : spans) {
        if (s.lo > reach) break;
        reach = std::max(reach, s.hi);
      }
      covered = !spans.empty() && reach >= ox.hi && spans.front().lo <= ox.lo;
    }
    if (!covered) kept.push_back(op);
  }
  ops_ = std::move(kept);
}

void PictureBox::Shape(DrawOp::Type type, double x1, double y1, double x2, double y2, Color color) {
  DrawOp op;
  op.type = type;
  op.x1 = x1, op.y1 = y1, op.x2 = x2, op.y2 = y2, op.color = color;
  Record(std::move(op));
  currentX_ = x2;
  currentY_ = y2;
}

void PictureBox::FillBox(double x1, double y1, double x2, double y2, Color color) {
  Shape(DrawOp::Type::kFillBox, x1, y1, x2, y2, color);
}

void PictureBox::Box(double x1, double y1, double x2, double y2, Color color) {
  Shape(DrawOp::Type::kBox, x1, y1, x2, y2, color);
}

void PictureBox::Line(double x1, double y1, double x2, double y2, Color color) {
  Shape(DrawOp::Type::kLine, x1, y1, x2, y2, color);
}

void PictureBox::Print(std::string_view text) {
  DrawOp op;
  op.type = DrawOp::Type::kText;
  op.x1 = currentX_;
  op.y1 = currentY_;
  op.x2 = currentX_ + TextWidth(text);
  op.y2 = currentY_ + TextHeight(text);
  op.color = ForeColor();
  op.text = std::string(text);
  op.font = GetFont();
  double nextY = op.y2;
  Record(std::move(op));
  currentX_ = userScale_ ? scaleLeft_ : 0;
  currentY_ = nextY;
}

void PictureBox::DrawIcon(PicturePtr icon, double x, double y) {
  DrawOp op;
  op.type = DrawOp::Type::kIcon;
  op.x1 = x;
  op.y1 = y;
  op.icon = std::move(icon);
  Record(std::move(op));
}

double PictureBox::TextWidth(std::string_view text) const {
  TextExtent e = App().GetHost().MeasureText(GetFont(), text);
  double sw = userScale_ ? scaleWidth_ : Width();
  return Width() > 0 ? e.width * sw / Width() : e.width;
}

double PictureBox::TextHeight(std::string_view text) const {
  TextExtent e = App().GetHost().MeasureText(GetFont(), text.empty() ? std::string_view("Ag") : text);
  double sh = userScale_ ? scaleHeight_ : Height();
  return Height() > 0 ? e.height * sh / Height() : e.height;
}

void PictureBox::Cls() {
  ops_.clear();
  currentX_ = userScale_ ? scaleLeft_ : 0;
  currentY_ = userScale_ ? scaleTop_ : 0;
  Notify(Prop::kDrawing);
}

void PictureBox::SetPicture(PicturePtr p) {
  picture_ = std::move(p);
  Notify(Prop::kPicture);
}

// ---------------------------------------------------------------- Image

Image::Image(Form& owner, std::string name) : Control(owner, std::move(name), Kind::kImage) {
  SetTabStop(false);
}

void Image::SetStretch(bool on) {
  stretch_ = on;
  Notify(Prop::kPicture);
}

void Image::SetPicture(PicturePtr p) {
  picture_ = std::move(p);
  if (!stretch_) {
    const Screen& s = App().GetScreen();
    int w = picture_ ? picture_->width * s.twipsPerPixelX : 0;
    int h = picture_ ? picture_->height * s.twipsPerPixelY : 0;
    Move(Left(), Top(), w, h);
  }
  Notify(Prop::kPicture);
}

// ---------------------------------------------------------------- Timer, Line

Timer::Timer(Form& owner, std::string name) : Control(owner, std::move(name), Kind::kTimer) {
  SetTabStop(false);
}

void Timer::SetInterval(int ms) {
  if (ms < 0 || ms > 65535) throw DosError(dosfs::kInvalidPropertyValue);
  interval_ = ms;
  Notify(Prop::kRange);
}

LineControl::LineControl(Form& owner, std::string name) : Control(owner, std::move(name), Kind::kLine) {
  SetTabStop(false);
}

void LineControl::SetPoints(int x1, int y1, int x2, int y2) {
  x1_ = x1, y1_ = y1, x2_ = x2, y2_ = y2;
  Move(std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1) + 1, std::abs(y2 - y1) + 1);
  Notify(Prop::kGeometry);
}

// ---------------------------------------------------------------- DriveListBox

DriveListBox::DriveListBox(Form& owner, std::string name, dosfs::Disk& disk)
    : Control(owner, std::move(name), Kind::kDriveListBox), disk_(&disk) {
  letters_ = disk.DriveLetters();
  drive_ = disk.CurrentDrive();
}

std::string DriveListBox::Drive() const {
  std::string d;
  d.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(drive_))));
  d.push_back(':');
  return d;
}

void DriveListBox::SetDrive(std::string_view text) {
  if (text.empty()) throw DosError(dosfs::kDeviceUnavailable);
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (!disk_->HasDrive(letter)) throw DosError(dosfs::kDeviceUnavailable);
  if (letter == drive_) return;
  drive_ = letter;
  Notify(Prop::kListIndex);
  Change.Raise();
}

int DriveListBox::ListCount() const { return static_cast<int>(letters_.size()); }

std::string DriveListBox::List(int index) const {
  if (index < 0 || index >= ListCount()) return {};
  char letter = letters_[static_cast<std::size_t>(index)];
  std::string s;
  s.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(letter))));
  s += ": [";
  s += disk_->DriveRoot(letter);
  s += "]";
  return s;
}

int DriveListBox::ListIndex() const {
  auto it = std::find(letters_.begin(), letters_.end(), drive_);
  return it == letters_.end() ? -1 : static_cast<int>(it - letters_.begin());
}

void DriveListBox::Refresh() {
  letters_ = disk_->DriveLetters();
  Notify(Prop::kItems);
}

void DriveListBox::UserSelect(int index) {
  if (index < 0 || index >= ListCount()) return;
  SetDrive(std::string(1, letters_[static_cast<std::size_t>(index)]));
}

// ---------------------------------------------------------------- DiskSource

DiskSource::DiskSource(Form& owner, std::string name, Kind kind, dosfs::Disk& disk)
    : Control(owner, std::move(name), kind), disk_(&disk), path_(disk.CurrentDir(disk.CurrentDrive())) {}

bool DiskSource::MoveTo(std::string_view path) {
  std::string full = disk_->ExistingDir(path, path_);
  stale_ = true;
  listIndex_ = -1;
  if (full == path_) return false;
  path_ = std::move(full);
  Notify(Prop::kItems);
  return true;
}

void DiskSource::ShowWalked(std::string path) {
  stale_ = true;
  listIndex_ = -1;
  if (path == path_) return;
  path_ = std::move(path);
  Notify(Prop::kItems);
}

void DiskSource::Refresh() {
  stale_ = true;
  Notify(Prop::kItems);
}

// ---------------------------------------------------------------- DirListBox

DirListBox::DirListBox(Form& owner, std::string name, dosfs::Disk& disk)
    : DiskSource(owner, std::move(name), Kind::kDirListBox, disk) {}

DirListBox::~DirListBox() = default;

void DirListBox::SetPath(std::string_view path) {
  if (MoveTo(path)) Change.Raise();
}

void DirListBox::Load() const {
  if (!stale_) return;
  stale_ = false;
  folder_.reset();
  entries_.clear();
  subdirs_.clear();
  links_.clear();
  ++readings_;
  try {
    entries_ = disk_->List(path_);
    for (const dosfs::DirEntry& e : entries_) {
      if (!e.ListsAsDirectory()) continue;
      subdirs_.push_back(e.name);
      links_.push_back(e.kind == dosfs::EntryKind::kLinkToDir ? 1 : 0);
    }
  } catch (const DosError&) {
    entries_.clear();  // an unreadable directory lists nothing
    subdirs_.clear();
    links_.clear();
  }
}

std::vector<dosfs::DirEntry> DirListBox::TakeEntries() const {
  Load();
  return std::exchange(entries_, {});
}

bool DirListBox::Walkable(int index) const {
  Load();
  if (index < 0 || index >= static_cast<int>(subdirs_.size()) || links_[static_cast<std::size_t>(index)]) return false;
  try {
    if (!folder_) folder_ = std::make_unique<dosfs::Folder>(dosfs::Folder::Open(disk_->Ops(), disk_->ToHost(path_)));
    // The entry itself, as it is now: it may have become a link since the list was read. A
    // plain ASCII name is shown as it is stored; any other is looked up.
    const std::string& name = subdirs_[static_cast<std::size_t>(index)];
    std::string host = name;
    if (!std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; })) {
      host = disk_->ToHost(dosfs::Disk::Join(path_, name));
      host = host.substr(host.rfind('/') + 1);
    }
    dosfs::NodeStat st;
    if (folder_->StatChild(host, st) != 0) return false;
    return st.kind == dosfs::NodeKind::kDirectory && !st.mountRoot && st.dev == folder_->Self().dev;
  } catch (const DosError&) {
    return false;
  }
}

std::string DirListBox::List(int index) const {
  if (index == -1) return path_;
  Load();
  if (index < 0 || index >= static_cast<int>(subdirs_.size())) return {};
  return dosfs::Disk::Join(path_, subdirs_[static_cast<std::size_t>(index)]);
}

int DirListBox::ListCount() const {
  Load();
  return static_cast<int>(subdirs_.size());
}

// ---------------------------------------------------------------- FileListBox

FileListBox::FileListBox(Form& owner, std::string name, dosfs::Disk& disk)
    : DiskSource(owner, std::move(name), Kind::kFileListBox, disk) {}

void FileListBox::SetPath(std::string_view path) {
  followed_ = nullptr;
  if (MoveTo(path)) PathChange.Raise();
}

void FileListBox::Follow(const DirListBox& dir) {
  stale_ = true;
  listIndex_ = -1;
  followed_ = &dir;
  followedAt_ = dir.Readings();
  if (dir.Path() == path_) return;
  path_ = dir.Path();
  Notify(Prop::kItems);
  PathChange.Raise();
}

void FileListBox::SetPattern(std::string_view pattern) {
  stale_ = true;
  if (pattern == pattern_) return;
  pattern_ = std::string(pattern);
  Notify(Prop::kItems);
  PatternChange.Raise();
}

void FileListBox::SetHidden(bool on) {
  hidden_ = on;
  stale_ = true;
}

void FileListBox::SetSystem(bool on) {
  system_ = on;
  stale_ = true;
}

void FileListBox::Load() const {
  if (!stale_) return;
  stale_ = false;
  regular_.clear();
  // A walk moves the directory source and then takes its subdirectories and these files: one
  // reading of the directory serves both.
  if (followed_ && followed_->Path() == path_) {
    const std::vector<dosfs::DirEntry> entries = followed_->TakeEntries();
    if (followed_->Readings() > followedAt_) {
      followedAt_ = followed_->Readings();
      try {
        names_ = disk_->FilesOf(path_, entries, pattern_, hidden_, system_);
      } catch (const DosError&) {
        names_.clear();
      }
      regular_.assign(names_.size(), 0);
      std::size_t n = 0;
      for (const dosfs::DirEntry& e : entries) {
        if (n == names_.size()) break;
        if (e.name != names_[n]) continue;
        regular_[n++] = e.kind == dosfs::EntryKind::kFile ? 1 : 0;
      }
      return;
    }
  }
  try {
    names_ = disk_->Files(path_, pattern_, hidden_, system_);
  } catch (const DosError&) {
    names_.clear();
  }
}

bool FileListBox::RegularFile(int index) const {
  Load();
  if (index < 0 || index >= static_cast<int>(names_.size())) return false;
  if (regular_.size() != names_.size()) {
    // The names are a part of the directory's list, in its order.
    regular_.assign(names_.size(), 0);
    try {
      std::size_t n = 0;
      for (const dosfs::DirEntry& e : disk_->List(path_)) {
        if (n == names_.size()) break;
        if (e.name != names_[n]) continue;
        regular_[n++] = e.kind == dosfs::EntryKind::kFile ? 1 : 0;
      }
    } catch (const DosError&) {
      // Unreadable now: nothing counts as a regular file.
    }
  }
  return regular_[static_cast<std::size_t>(index)] != 0;
}

const std::vector<std::string>& FileListBox::Names() const {
  Load();
  return names_;
}

std::string FileListBox::List(int index) const {
  Load();
  if (index < 0 || index >= static_cast<int>(names_.size())) return {};
  return names_[static_cast<std::size_t>(index)];
}

int FileListBox::ListCount() const {
  Load();
  return static_cast<int>(names_.size());
}


}  // namespace zx::forms
