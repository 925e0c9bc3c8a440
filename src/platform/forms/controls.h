#pragma once
// Every control kind of the toolkit. The User* members are the user's input as the front end
// (or a test) delivers it: they apply the control's own behaviour and raise its events.
// Programmatic setters change state, notify the front end, and raise Change where the classic
// toolkit does.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dosfs/disk.h"
#include "platform/forms/application.h"
#include "platform/forms/form.h"
#include "platform/forms/item_list.h"
#include "platform/forms/picture.h"
#include "platform/forms/widget.h"

namespace zx::dosfs {
class Disk;
class Folder;
}  // namespace zx::dosfs

namespace zx::forms {

enum class Kind {
  kLabel,
  kCommandButton,
  kTextBox,
  kCheckBox,
  kOptionButton,
  kComboBox,
  kListBox,
  kHScrollBar,
  kVScrollBar,
  kPictureBox,
  kImage,
  kTimer,
  kDriveListBox,
  kDirListBox,
  kFileListBox,
  kLine,
};

enum class Alignment { kLeft = 0, kRight = 1, kCentre = 2 };

class Control : public Widget {
 public:
  Control(Form& owner, std::string name, Kind kind);
  ~Control() override;

  Form& Owner() const { return *owner_; }
  Kind GetKind() const { return kind_; }
  int TabIndex() const { return tabIndex_; }
  void SetTabIndex(int i) { tabIndex_ = i; }
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool on) { tabStop_ = on; }

  // Gives this control the focus; 5 "Invalid procedure call" when it is hidden or disabled.
  void SetFocus();
  bool HasFocus() const;
  virtual bool CanTakeFocus() const;

  Event<> GotFocus;
  Event<> LostFocus;
  Event<> Change;

  // User input.
  virtual void UserClick();
  virtual void UserDblClick();
  void UserMouseMove(int button, int shift, double x, double y) { MouseMove.Raise(button, shift, x, y); }
  void UserMouseDown(int button, int shift, double x, double y) { MouseDown.Raise(button, shift, x, y); }
  void UserMouseUp(int button, int shift, double x, double y) { MouseUp.Raise(button, shift, x, y); }
  // A key pressed while this control has the focus: KeyDown, then KeyPress for characters,
  // then the control's own handling. Returns false when a handler swallowed the key.
  virtual bool UserKey(int keyCode, int shift = 0, int ascii = 0);
  void UserFocus() { App().SetFocus(this, true); }

 protected:
  // The control's own reaction to a key that no handler swallowed.
  virtual void DefaultKey(int keyCode, int shift, int ascii) {}

 private:
  Form* owner_;
  Kind kind_;
  int tabIndex_ = 0;
  bool tabStop_ = true;
};

class Label : public Control {
 public:
  Label(Form& owner, std::string name);
  bool CanTakeFocus() const override { return false; }
  Alignment GetAlignment() const { return alignment_; }
  void SetAlignment(Alignment a) {
    alignment_ = a;
    Notify(Prop::kOther);
  }
  bool Bordered() const { return bordered_; }
  void SetBordered(bool on) {
    bordered_ = on;
    Notify(Prop::kOther);
  }
  void SetCaption(std::string_view text) override;

 private:
  Alignment alignment_ = Alignment::kLeft;
  bool bordered_ = false;
};

class CommandButton : public Control {
 public:
  CommandButton(Form& owner, std::string name);
  bool IsDefault() const { return default_; }
  void SetDefault(bool on) { default_ = on; }
  bool IsCancel() const { return cancel_; }
  void SetCancel(bool on) { cancel_ = on; }

 protected:
  void DefaultKey(int keyCode, int shift, int ascii) override;

 private:
  bool default_ = false;
  bool cancel_ = false;
};

class TextBox : public Control {
 public:
  TextBox(Form& owner, std::string name);
  // Raises Change when the text differs.
  void SetCaption(std::string_view text) override;
  int SelStart() const { return selStart_; }
  void SetSelStart(int v);
  int SelLength() const { return selLength_; }
  void SetSelLength(int v);
  std::size_t MaxLength() const { return maxLength_; }
  void SetMaxLength(std::size_t n) { maxLength_ = n; }
  Alignment GetAlignment() const { return alignment_; }
  void SetAlignment(Alignment a) {
    alignment_ = a;
    Notify(Prop::kOther);
  }
  bool Locked() const { return locked_; }
  void SetLocked(bool on) {
    locked_ = on;
    Notify(Prop::kOther);
  }
  // The user edited the text in place (the front end's editor reports the new text).
  void UserEdit(std::string_view newText);

 protected:
  // Typing a character: inserts it at the caret, replacing the selection; Backspace deletes.
  void DefaultKey(int keyCode, int shift, int ascii) override;

 private:
  int selStart_ = 0;
  int selLength_ = 0;
  std::size_t maxLength_ = 0;  // 0: no limit
  Alignment alignment_ = Alignment::kLeft;
  bool locked_ = false;
};

class CheckBox : public Control {
 public:
  CheckBox(Form& owner, std::string name);
  int Value() const { return value_; }
  // 0, 1 or 2 (greyed); raises Click when it changes, as the classic toolkit does.
  void SetValue(int v);
  void UserClick() override;

 protected:
  void DefaultKey(int keyCode, int shift, int ascii) override;

 private:
  int value_ = 0;
};

class OptionButton : public Control {
 public:
  OptionButton(Form& owner, std::string name);
  bool Value() const { return value_; }
  // Selecting one clears the others of the same form; raises Click when it becomes selected.
  void SetValue(bool on);
  void UserClick() override;

 private:
  bool value_ = false;
};

// One change to a list's items, as a front end takes them to redraw only what changed: rows
// [first, first + count) were inserted, removed or given new text. kReset: anything may have
// changed (the list was cleared, or sorted entries are still finding their places).
struct ItemChange {
  enum class Kind { kInserted, kRemoved, kChanged, kReset };
  Kind kind = Kind::kReset;
  std::size_t first = 0;
  std::size_t count = 0;
  bool operator==(const ItemChange&) const = default;
};

// A list of text items shared by list and combo boxes.
class ListModel {
 public:
  std::size_t Count() const { return items_.Size(); }
  const std::string& At(std::size_t i) const { return items_.At(i); }
  // Every item in order (a copy).
  std::vector<std::string> Items() const { return items_.ToVector(); }

  // The changes since the last call, oldest first, each against the list as the ones before it
  // left it; a kReset is always alone. The Prop::kItems notification says there are some. Entries
  // added next to each other, in any order, come as one insertion; a long log becomes a reset,
  // so the log stays short whoever reads it, and costs nothing where nobody does.
  std::vector<ItemChange> TakeChanges();

 protected:
  void NoteInserted(std::size_t pos);
  void NoteRemoved(std::size_t pos);
  void NoteChanged(std::size_t pos);
  void NoteReset();

  ItemList items_;

 private:
  static constexpr std::size_t kMaxChanges = 32;
  std::vector<ItemChange> changes_;
};

class ListBox : public Control, public ListModel {
 public:
  ListBox(Form& owner, std::string name);

  // A list holds at most this many entries unless told otherwise (memory runs out first on
  // most machines: an entry costs about a hundred bytes).
  static constexpr std::size_t kDefaultCapacity = 16'000'000;

  // Adds at the end (or at `index`), in sorted position when Sorted; 7 "Out of memory" past
  // the capacity or when memory runs out; 5 for a bad index.
  void AddItem(std::string_view item, int index = -1);
  void RemoveItem(int index);
  void Clear();
  int ListCount() const { return static_cast<int>(items_.Size()); }
  // The item text; "" for an index out of range, as the classic toolkit returns.
  std::string List(int index) const;
  void SetList(int index, std::string_view text);
  bool Selected(int index) const;
  void SetSelected(int index, bool on);
  int SelCount() const { return selCount_; }
  // The entry with the focus rectangle, -1 for none.
  int ListIndex() const { return listIndex_; }
  void SetListIndex(int index);
  int TopIndex() const { return topIndex_; }
  void SetTopIndex(int index);

  int Columns() const { return columns_; }
  void SetColumns(int n);
  bool Sorted() const { return sorted_; }
  void SetSorted(bool on) { sorted_ = on; }
  // 0 none, 1 simple (each click toggles), 2 extended.
  int MultiSelect() const { return multiSelect_; }
  void SetMultiSelect(int m) { multiSelect_ = m; }
  std::size_t Capacity() const { return capacity_; }
  void SetCapacity(std::size_t n) { capacity_ = n; }
  // Entries one column shows: the front end reports it as it lays the list out; until then it
  // is estimated from the height and the font. The page and column keys move by it.
  int PageRows() const;
  void SetPageRows(int rows) { pageRows_ = rows; }

  // A click on an entry: it gets the focus rectangle and, in simple multi-selection, its
  // selection toggles; then Click.
  void UserClickItem(int index);
  // The second click of a double-click: toggles again as the list box does, then DblClick.
  void UserDblClickItem(int index);
  // Room before a bulk fill (the chunked list needs none; kept for callers).
  void Reserve(std::size_t) {}

 protected:
  void DefaultKey(int keyCode, int shift, int ascii) override;

 private:
  int selCount_ = 0;
  int listIndex_ = -1;
  int topIndex_ = 0;
  int columns_ = 0;
  bool sorted_ = false;
  int multiSelect_ = 0;
  std::size_t capacity_ = kDefaultCapacity;
  int pageRows_ = 0;
};

class ComboBox : public Control, public ListModel {
 public:
  ComboBox(Form& owner, std::string name);
  // 0 drop-down combo (editable), 2 drop-down list.
  int Style() const { return style_; }
  void SetStyle(int s) { style_ = s; }
  bool Sorted() const { return sorted_; }
  void SetSorted(bool on) { sorted_ = on; }
  void AddItem(std::string_view item, int index = -1);
  void RemoveItem(int index);
  void Clear();
  int ListCount() const { return static_cast<int>(items_.Size()); }
  std::string List(int index) const;
  int ListIndex() const { return listIndex_; }
  // Selecting an item sets the text to it and raises Click.
  void SetListIndex(int index);
  void SetCaption(std::string_view text) override;
  void UserSelect(int index);
  void UserEdit(std::string_view newText);

 private:
  int style_ = 0;
  bool sorted_ = false;
  int listIndex_ = -1;
};

class ScrollBar : public Control {
 public:
  ScrollBar(Form& owner, std::string name, bool vertical);
  bool Vertical() const { return vertical_; }
  int Min() const { return min_; }
  int Max() const { return max_; }
  int Value() const { return value_; }
  int SmallChange() const { return smallChange_; }
  int LargeChange() const { return largeChange_; }
  void SetMin(int v);
  void SetMax(int v);
  // 380 "Invalid property value" outside Min..Max; raises Change when it changes.
  void SetValue(int v);
  void SetSmallChange(int v);
  void SetLargeChange(int v);
  Event<> Scroll;
  void UserSetValue(int v);

 protected:
  // Arrows move by SmallChange, page keys by LargeChange, Home and End to the ends.
  void DefaultKey(int keyCode, int shift, int ascii) override;

 private:
  bool vertical_;
  int min_ = 0, max_ = 32767, value_ = 0, smallChange_ = 1, largeChange_ = 1;
};

class HScrollBar : public ScrollBar {
 public:
  HScrollBar(Form& owner, std::string name) : ScrollBar(owner, std::move(name), false) {}
};
class VScrollBar : public ScrollBar {
 public:
  VScrollBar(Form& owner, std::string name) : ScrollBar(owner, std::move(name), true) {}
};

// One recorded drawing operation of a picture box, in the user scale it was drawn with.
struct DrawOp {
  enum class Type { kFillBox, kBox, kLine, kText, kIcon };
  Type type = Type::kLine;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  Color color = 0;
  std::string text;
  Font font;
  bool xorPen = false;
  PicturePtr icon;
  // The scale in effect: left, top, width, height in user units over the box's inner area.
  double scaleLeft = 0, scaleTop = 0, scaleWidth = 1, scaleHeight = 1;
};

class PictureBox : public Control {
 public:
  PictureBox(Form& owner, std::string name);

  // User scale: Scale (x1, y1)-(x2, y2) maps the inner area to those coordinates.
  void Scale(double x1, double y1, double x2, double y2);
  void ResetScale();  // twips
  double ScaleLeft() const { return userScale_ ? scaleLeft_ : 0; }
  double ScaleTop() const { return userScale_ ? scaleTop_ : 0; }
  double ScaleWidth() const { return userScale_ ? scaleWidth_ : Width(); }
  double ScaleHeight() const { return userScale_ ? scaleHeight_ : Height(); }

  double CurrentX() const { return currentX_; }
  double CurrentY() const { return currentY_; }
  void SetCurrentX(double x) { currentX_ = x; }
  void SetCurrentY(double y) { currentY_ = y; }
  // 13 copy pen (default), 7 exclusive-or.
  int DrawMode() const { return drawMode_; }
  void SetDrawMode(int m) { drawMode_ = m; }
  bool AutoRedraw() const { return autoRedraw_; }
  void SetAutoRedraw(bool on) { autoRedraw_ = on; }

  // Line (x1, y1)-(x2, y2), color, BF
  void FillBox(double x1, double y1, double x2, double y2, Color color);
  // Line (x1, y1)-(x2, y2), color, B
  void Box(double x1, double y1, double x2, double y2, Color color);
  void Line(double x1, double y1, double x2, double y2, Color color);
  // Print at CurrentX/CurrentY in ForeColor; CurrentY moves down a line.
  void Print(std::string_view text);
  void DrawIcon(PicturePtr icon, double x, double y);
  // Text size in user units.
  double TextWidth(std::string_view text) const;
  double TextHeight(std::string_view text) const;
  void Cls();

  PicturePtr GetPicture() const { return picture_; }
  void SetPicture(PicturePtr p);
  const std::vector<DrawOp>& Ops() const { return ops_; }

 private:
  void Record(DrawOp op);
  void Shape(DrawOp::Type type, double x1, double y1, double x2, double y2, Color color);
  void DropCoveredOps();
  static constexpr std::size_t kOpsBeforePruning = 32;
  double scaleLeft_ = 0, scaleTop_ = 0, scaleWidth_ = 0, scaleHeight_ = 0;
  bool userScale_ = false;
  double currentX_ = 0, currentY_ = 0;
  int drawMode_ = 13;
  bool autoRedraw_ = false;
  PicturePtr picture_;
  std::vector<DrawOp> ops_;
};

class Image : public Control {
 public:
  Image(Form& owner, std::string name);
  bool CanTakeFocus() const override { return false; }
  bool Stretch() const { return stretch_; }
  void SetStretch(bool on);
  PicturePtr GetPicture() const { return picture_; }
  // Without stretching the control takes the picture's own size.
  void SetPicture(PicturePtr p);

 private:
  bool stretch_ = false;
  PicturePtr picture_;
};

class Timer : public Control {
 public:
  Timer(Form& owner, std::string name);
  bool CanTakeFocus() const override { return false; }
  int Interval() const { return interval_; }
  void SetInterval(int ms);
  // Enabled is the common property; a timer runs while enabled with a non-zero interval.
  bool Running() const { return Enabled() && interval_ > 0; }
  Event<> TimerEvent;
  void Fire() { TimerEvent.Raise(); }

 private:
  int interval_ = 0;
};

class LineControl : public Control {
 public:
  LineControl(Form& owner, std::string name);
  bool CanTakeFocus() const override { return false; }
  void SetPoints(int x1, int y1, int x2, int y2);
  int X1() const { return x1_; }
  int Y1() const { return y1_; }
  int X2() const { return x2_; }
  int Y2() const { return y2_; }
  Color BorderColor() const { return borderColor_; }
  void SetBorderColor(Color c) {
    borderColor_ = c;
    Notify(Prop::kColors);
  }

 private:
  int x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;
  Color borderColor_ = kBlack;
};

// The drive selector: one entry per drive of the table, "c: [host folder]" ("e: [LABEL]" for a
// volume or share with a label). Refresh takes in drives that came or went.
class DriveListBox : public Control {
 public:
  DriveListBox(Form& owner, std::string name, dosfs::Disk& disk);
  // The drive as "c:" (lower case), followed by its label in the list.
  std::string Drive() const;
  // Takes the drive from the first letter of the text; 68 "Device unavailable" for a letter
  // not in the table. Raises Change when the drive changes.
  void SetDrive(std::string_view text);
  int ListCount() const;
  std::string List(int index) const;
  int ListIndex() const;
  void Refresh();
  void UserSelect(int index);

 private:
  dosfs::Disk* disk_;
  std::vector<char> letters_;
  char drive_;
};

// What the directory and file sources share: a directory of the disk, read on first use after
// it changed.
class DiskSource : public Control {
 public:
  DiskSource(Form& owner, std::string name, Kind kind, dosfs::Disk& disk);
  const std::string& Path() const { return path_; }
  int ListIndex() const { return listIndex_; }
  void SetListIndex(int i) { listIndex_ = i; }
  // Reads the directory again (it is read on first use after a path change too).
  void Refresh();
  // Stands at a folder a tree walk holds open, by the path the walk built: nothing is looked
  // up (the path may be longer than a path may be), and nothing is read unless asked.
  void ShowWalked(std::string path);

 protected:
  // Resolves every DOS path form against the present path and moves there; throws the disk's
  // error (76, 68, 71, 64). True when the path changed.
  bool MoveTo(std::string_view path);
  dosfs::Disk* disk_;
  std::string path_;
  mutable bool stale_ = true;
  int listIndex_ = -1;
};

// The directory source: holds a path and enumerates its subdirectories.
class DirListBox : public DiskSource {
 public:
  DirListBox(Form& owner, std::string name, dosfs::Disk& disk);
  // A bare drive "d:" goes to that drive's current directory. Raises Change.
  void SetPath(std::string_view path);
  // List(i): the full paths of the subdirectories for i >= 0, List(-1) the path itself.
  std::string List(int index) const;
  int ListCount() const;

 private:
  void Load() const;
  mutable std::vector<std::string> subdirs_;  // names
};

// The file source: the files of a directory that match a pattern.
class FileListBox : public DiskSource {
 public:
  FileListBox(Form& owner, std::string name, dosfs::Disk& disk);
  // Raises PathChange.
  void SetPath(std::string_view path);
  const std::string& Pattern() const { return pattern_; }
  // ";"-joined DOS patterns. Raises PatternChange.
  void SetPattern(std::string_view pattern);
  bool Hidden() const { return hidden_; }
  void SetHidden(bool on);
  bool System() const { return system_; }
  void SetSystem(bool on);
  std::string List(int index) const;
  int ListCount() const;
  const std::vector<std::string>& Names() const;
  Event<> PathChange;
  Event<> PatternChange;

 private:
  void Load() const;
  std::string pattern_ = "*.*";
  bool hidden_ = false;
  bool system_ = false;
  mutable std::vector<std::string> names_;
};

}  // namespace zx::forms
