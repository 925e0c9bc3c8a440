// The simple controls: what every control does, labels, buttons, text boxes, check boxes and
// option buttons, timers and lines.
#include "platform/forms/controls.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/forms/application.h"

namespace zx::forms {

using dosfs::DosError;

// ---------------------------------------------------------------- Control

Control::Control(Form& owner, std::string name, Kind kind)
    : Widget(owner.App(), std::move(name)), owner_(&owner), kind_(kind) {
  owner.AddControl(this);
}

Control::~Control() {
  // The application lets go of the focus first, while the owner still lists the control.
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

// Passes a key through KeyDown, then KeyPress when it has a character, then the control's own
// DefaultKey. A keyCode of 0 after KeyDown, or an ascii of 0 after KeyPress, ends it there with
// false and no default action.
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
  // A maxLength_ of 0 means no limit. Lengths and selection positions in this class count bytes,
  // not characters.
  if (maxLength_ && text.size() > maxLength_) text = text.substr(0, maxLength_);
  if (caption_ == text) return;
  caption_ = std::string(text);
  // The caret stays where it was unless the text is now shorter: a caret at 8 moves to 5 in a
  // 5-byte text.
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
  // The selection cannot run past the text: with 10 bytes and a start of 7, asking for 5 gives 3.
  // Set the start first, since SetSelStart resets the length.
  selLength_ = std::clamp(v, 0, static_cast<int>(caption_.size()) - selStart_);
  Notify(Prop::kSelection);
}

void TextBox::UserEdit(std::string_view newText) {
  if (locked_) return;
  SetCaption(newText);
  // Uses the stored text, not newText, because SetCaption may have shortened it.
  selStart_ = static_cast<int>(caption_.size());
}

// Edits a copy of the text and hands it to SetCaption, so typing raises the same notifications as
// setting the text from code. Keys that are neither Backspace nor printable change nothing.
void TextBox::DefaultKey(int keyCode, int, int ascii) {
  if (locked_) return;
  std::string t = caption_;
  // A Change handler can shorten the text while a key is being handled, so the stored caret is
  // brought back into range before it is used.
  std::size_t start = static_cast<std::size_t>(std::clamp(selStart_, 0, static_cast<int>(t.size())));
  const std::size_t len =
      static_cast<std::size_t>(std::clamp(selLength_, 0, static_cast<int>(t.size() - start)));
  if (ascii == kKeyBack) {
    if (len > 0) {
      t.erase(start, len);
    } else if (start > 0) {
      // Step back over a whole UTF-8 character.
      std::size_t from = start - 1;
      while (from > 0 && (static_cast<unsigned char>(t[from]) & 0xC0) == 0x80) --from;
      // With "aé" (61 C3 A9) and the caret at 3, the loop steps from A9 back to C3 at 1, and both
      // bytes go.
      t.erase(from, start - from);
      start = from;
    }
  } else if (ascii >= 32 && ascii != 127) {
    // Despite its name, ascii can be a larger code point here and is encoded as UTF-8: 0xE9
    // becomes C3 A9.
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
    // Refuses the key outright; otherwise SetCaption would cut the end of the text to make room.
    // The selected bytes are counted out first, so a full text of 5 with 2 selected still takes a
    // character (5 - 2 + 1 = 4).
    if (maxLength_ && t.size() - len + ch.size() > maxLength_) return;
    t.replace(start, len, ch);
    start += ch.size();
  } else {
    return;
  }
  SetCaption(t);
  // Has to follow SetCaption, which only clamps the old caret and does not move it past the typed
  // character.
  selStart_ = static_cast<int>(start);
  selLength_ = 0;
}

// ---------------------------------------------------------------- CheckBox, OptionButton

CheckBox::CheckBox(Form& owner, std::string name) : Control(owner, std::move(name), Kind::kCheckBox) {}

// Accepts 0, 1 and 2. Click is raised for changes made by code as well as by the user, but not
// when the value stays the same.
void CheckBox::SetValue(int v) {
  if (v < 0 || v > 2) throw DosError(dosfs::kInvalidPropertyValue);
  if (value_ == v) return;
  value_ = v;
  Notify(Prop::kValue);
  Click.Raise();
}

void CheckBox::UserClick() {
  if (!Enabled()) return;
  // Clicking turns 1 into 0, and both 0 and 2 into 1, so a click never yields 2.
  SetValue(value_ == 1 ? 0 : 1);
}

void CheckBox::DefaultKey(int keyCode, int, int) {
  if (keyCode == kKeySpace) UserClick();
}

OptionButton::OptionButton(Form& owner, std::string name)
    : Control(owner, std::move(name), Kind::kOptionButton) {}

// Turning a button on turns off every other option button of the same form. Those are notified but
// raise no Click, and neither does a button that is set off.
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
  // Raised last, so that a handler finds the other buttons already off.
  Click.Raise();
}

void OptionButton::UserClick() {
  if (!Enabled()) return;
  // SetValue would return early for a button that is already on, so its Click is raised here.
  if (value_) Click.Raise();
  else SetValue(true);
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
  // The end points are kept as given, since the box alone loses the line's direction. The box
  // counts both ends: x from 100 to 40 gives left 40 and width 61, and a vertical line is 1 wide.
  Move(std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1) + 1, std::abs(y2 - y1) + 1);
  Notify(Prop::kGeometry);
}

}  // namespace zx::forms
