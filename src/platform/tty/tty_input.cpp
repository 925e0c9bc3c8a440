// The terminal face's input: message and input boxes, drop-down lists, keys and the mouse, fed
// back to the model as the desktop face feeds them.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/tty/tty_front_end.h"
#include "platform/tty/tty_host.h"
#include "platform/tty/tty_window.h"

namespace zx::tty {

using forms::Kind;

namespace {

// Folds A to Z to lower case, passes other ASCII through and gives 0 for the rest, so 'Q' becomes
// 'q' and a lead byte of a UTF-8 letter becomes 0. Callers take 0 as "no letter".
char LowerLetter(int ascii) {
  if (ascii >= 'A' && ascii <= 'Z') return static_cast<char>(ascii - 'A' + 'a');
  if (ascii > 0 && ascii < 128) return static_cast<char>(ascii);
  return 0;
}

}  // namespace

// ------------------------------------------------------------------------------ boxes

void TtyFrontEnd::PushBox(Box& box) {
  // Only the address is kept, so the caller's box must live until PopBox. The last one pushed is
  // the one that Handle feeds.
  boxes_.push_back(&box);
  // Handle serves boxes before the drop-down list, so a list left open here would get no input
  // while the box is up.
  if (popupHandle_) ClosePopup();
  dirty_ = true;
}

void TtyFrontEnd::PopBox(Box& box) {
  // Removal goes by address, not by position, so boxes may end in another order than they began,
  // and a box that is not listed changes nothing.
  boxes_.erase(std::remove(boxes_.begin(), boxes_.end(), &box), boxes_.end());
  dirty_ = true;
}

namespace {

// The button as drawn, four cells wider than its caption without the mnemonic mark: "OK" takes 6
// cells. BoxRect, DrawBox and HandleBoxInput all measure with it, which keeps clicks on the
// buttons that are seen.
std::string ButtonText(const Box::Button& b) { return "< " + ParseMnemonic(b.caption).text + " >"; }

}  // namespace

// Works the box out afresh from the present screen size, for drawing and for mouse hits alike, so
// both agree after a resize. On 80 by 25 cells, a one-line prompt of 20 characters with a short
// title and an OK button gives w = max(24, 20 + 4) = 24 and h = 1 + 4 = 5, placed at x = 28, y =
// 10.
Rect TtyFrontEnd::BoxRect(const Box& box, std::vector<std::string>* lines) const {
  // The floor of 10 keeps the wrap widths below positive on a tiny screen. The box can then be
  // wider than the screen, and DrawBox clips it.
  const int maxW = std::max(10, screen_->Cols() - 4);
  int buttons = 0;
  for (const Box::Button& b : box.buttons) buttons += Chars(ButtonText(b)) + 2;
  int want = std::max({Chars(box.title) + 8, buttons + 2, box.input ? 44 : 24});
  // This first wrap, at the greatest width allowed, only measures the longest line; the prompt is
  // wrapped again once the real width is known.
  for (const std::string& l : WrapText(box.prompt, maxW - 4)) want = std::max(want, Chars(l) + 4);
  const int w = std::min(want, maxW);
  std::vector<std::string> wrapped = WrapText(box.prompt, w - 4);
  // Lines beyond this are dropped. Even with an input field the box then has at most Rows - 8 + 6
  // rows, so the buttons stay on screen unless the screen is very low.
  const int maxLines = std::max(1, screen_->Rows() - 8);
  if (static_cast<int>(wrapped.size()) > maxLines) wrapped.resize(static_cast<std::size_t>(maxLines));
  // The four fixed rows are the title, a blank one, the buttons and the bottom frame. An input
  // field adds itself and one more blank row.
  const int h = static_cast<int>(wrapped.size()) + (box.input ? 2 : 0) + 4;
  if (lines) *lines = wrapped;
  return {(screen_->Cols() - w) / 2, std::max(0, (screen_->Rows() - h) / 2), w, h};
}

void TtyFrontEnd::DrawBox(Box& box) {
  Screen& s = *screen_;
  std::vector<std::string> lines;
  const Rect r = BoxRect(box, &lines);
  const Style face{forms::kBlack, forms::kWindowGrey};
  // The clip lasts until NoClip at the end; an early return added between them would leave it set
  // for whatever is drawn next.
  s.Clip(r.Intersect({0, 0, s.Cols(), s.Rows()}));
  s.Fill(r, face);
  const Style bar{0x80000000u | 9, 0x80000000u | 2, false, true};
  s.Fill({r.x, r.y, r.w, 1}, bar);
  const std::string title = box.title.empty() ? "Zandorix" : box.title;
  // A title longer than the box starts at its left edge, because the min keeps the offset from
  // going negative.
  s.Text(r.x + (r.w - std::min(Chars(title), r.w)) / 2, r.y, title, bar, r.w);
  for (int y = r.y + 1; y < r.y + r.h - 1; ++y) {
    s.Put(r.x, y, Glyph::kDV, face);
    s.Put(r.x + r.w - 1, y, Glyph::kDV, face);
  }
  for (int x = r.x + 1; x < r.x + r.w - 1; ++x) s.Put(x, r.y + r.h - 1, Glyph::kDH, face);
  s.Put(r.x, r.y + r.h - 1, Glyph::kDBottomLeft, face);
  s.Put(r.x + r.w - 1, r.y + r.h - 1, Glyph::kDBottomRight, face);
  int y = r.y + 1;
  for (const std::string& l : lines) s.Text(r.x + 2, y++, l, face, r.w - 4);
  if (box.input) {
    // Here y is the row after the last prompt line, so the field leaves one blank row, as counted
    // in BoxRect.
    const Rect field{r.x + 2, y + 1, r.w - 4, 1};
    const Style edit{forms::kBlack, forms::kWhite};
    s.Fill(field, edit);
    const int len = Chars(box.text);
    // Long text is scrolled so that a cell stays free for the cursor: with a field of 40 cells and
    // 45 characters, skip is 6, 39 characters show and the cursor stands in the last cell.
    const int skip = len >= field.w ? len - field.w + 1 : 0;
    std::size_t from = 0;
    // Turns skipped characters into bytes. A character is counted at its last byte, when the next
    // byte is no UTF-8 continuation; after the final character that next byte is the string's
    // closing zero.
    for (int n = 0; n < skip && from < box.text.size(); ++from)
      if ((static_cast<unsigned char>(box.text[from + 1]) & 0xC0) != 0x80) ++n;
    s.Text(field.x, field.y, std::string_view(box.text).substr(std::min(from, box.text.size())),
           box.selectAll ? Style{0x80000000u | 14, 0x80000000u | 13} : edit, field.w);
    // The cursor stands after the last character, since HandleBoxInput types and deletes only at
    // the end of the text.
    s.SetCursor(field.x + len - skip, field.y);
    y += 2;
  }
  // Each button brings two cells of gap, and the + 2 below takes the last gap back. One OK button
  // in a box of 24 gives (24 - 8 + 2) / 2 = 9 cells on either side. HandleBoxInput repeats this
  // sum, so change both together.
  int total = 0;
  for (const Box::Button& b : box.buttons) total += Chars(ButtonText(b)) + 2;
  int x = r.x + (r.w - total + 2) / 2;
  const int by = r.y + r.h - 2;
  for (std::size_t i = 0; i < box.buttons.size(); ++i) {
    const Mnemonic m = ParseMnemonic(box.buttons[i].caption);
    const bool focus = static_cast<int>(i) == box.focus;
    Style st = focus ? Style{0x80000000u | 14, 0x80000000u | 13, false, true} : face;
    s.Text(x, by, "< ", st, 2);
    s.Text(x + 2, by, m.text, st, Chars(m.text), m.underline);
    s.Text(x + 2 + Chars(m.text), by, " >", st, 2);
    x += Chars(ButtonText(box.buttons[i])) + 2;
  }
  s.NoClip();
}

void TtyFrontEnd::HandleBoxInput(Box& box, const Input& in) {
  dirty_ = true;
  // Tab divides by n and Return reads the focused button, so a box needs at least one button and a
  // focus from 0 to n - 1.
  const int n = static_cast<int>(box.buttons.size());
  // An answer only marks the box as done; it stays on the stack until PopBox takes it off.
  auto answer = [&box](int a) {
    box.answer = a;
    box.done = true;
  };
  if (in.type == Input::kMouse) {
    if (!in.press || in.button != 0) return;
    std::vector<std::string> lines;
    const Rect r = BoxRect(box, &lines);
    int total = 0;
    for (const Box::Button& b : box.buttons) total += Chars(ButtonText(b)) + 2;
    int x = r.x + (r.w - total + 2) / 2;
    for (const Box::Button& b : box.buttons) {
      const int w = Chars(ButtonText(b));
      // Only the button's own cells count; the two-cell gap between buttons answers nothing.
      if (in.y == r.y + r.h - 2 && in.x >= x && in.x < x + w) return answer(b.answer);
      x += w + 2;
    }
    return;
  }
  if (in.type != Input::kKey) return;
  switch (in.keyCode) {
    case forms::kKeyReturn: return answer(box.buttons[static_cast<std::size_t>(box.focus)].answer);
    case forms::kKeyEscape:
      // With a cancelAnswer of 0, Escape is swallowed and the box stays open.
      if (box.cancelAnswer) answer(box.cancelAnswer);
      return;
    // Going back adds n - 1 rather than subtracting 1, as % keeps the sign of a negative number:
    // from button 0 of 3, (0 + 2) % 3 = 2.
    case forms::kKeyTab: box.focus = (box.focus + ((in.shift & forms::kShiftMask) ? n - 1 : 1)) % n; return;
    case forms::kKeyLeft:
    case forms::kKeyRight:
      if (!box.input) {
        box.focus = (box.focus + (in.keyCode == forms::kKeyLeft ? n - 1 : 1)) % n;
        return;
      }
      // In an input box the side arrows belong to the text and are handled further down.
      break;
    default: break;
  }
  if (box.input && !(in.shift & (forms::kAltMask | forms::kCtrlMask))) {
    if (in.keyCode == forms::kKeyBack) {
      if (box.selectAll) {
        box.text.clear();
      } else if (!box.text.empty()) {
        // Steps back from the last byte over continuation bytes to the lead byte, so Backspace
        // removes a whole character: both bytes of C3 A9 go together.
        std::size_t at = box.text.size() - 1;
        while (at > 0 && (static_cast<unsigned char>(box.text[at]) & 0xC0) == 0x80) --at;
        box.text.erase(at);
      }
      box.selectAll = false;
      return;
    }
    if (in.ascii >= 32 && in.ascii != 127) {
      // The first character typed over a selected text replaces all of it.
      if (box.selectAll) box.text.clear();
      box.selectAll = false;
      const int a = in.ascii;
      // The code point is stored as UTF-8 in one, two or three bytes. U+00E9 gives 0xC0 | 3 = C3
      // and 0x80 | 0x29 = A9.
      if (a < 0x80) {
        box.text.push_back(static_cast<char>(a));
      } else if (a < 0x800) {
        box.text.push_back(static_cast<char>(0xC0 | (a >> 6)));
        box.text.push_back(static_cast<char>(0x80 | (a & 0x3F)));
      } else {
        box.text.push_back(static_cast<char>(0xE0 | (a >> 12)));
        box.text.push_back(static_cast<char>(0x80 | ((a >> 6) & 0x3F)));
        box.text.push_back(static_cast<char>(0x80 | (a & 0x3F)));
      }
      return;
    }
    // These keys only drop the selection, so that typing adds to the offered text instead of
    // replacing it.
    if (in.keyCode == forms::kKeyLeft || in.keyCode == forms::kKeyRight || in.keyCode == forms::kKeyEnd) {
      box.selectAll = false;
      return;
    }
  }
  // A button's letter, with Alt or (in a message box) alone.
  const char letter = LowerLetter(in.ascii ? in.ascii : (in.shift & forms::kAltMask) ? in.keyCode : 0);
  if (letter && (!box.input || (in.shift & forms::kAltMask))) {
    for (const Box::Button& b : box.buttons) {
      const Mnemonic m = ParseMnemonic(b.caption);
      // A caption without a marked letter answers to its first letter, so a plain "OK" is pressed
      // by o. When two buttons share a letter, the earlier one wins.
      const char first = m.letter ? m.letter : LowerLetter(m.text.empty() ? 0 : m.text[0]);
      if (first == letter) return answer(b.answer);
    }
  }
}

// ------------------------------------------------------------------------------ drop-downs

void TtyFrontEnd::OpenPopup(TtyWindow& w, forms::Control& c) {
  const Rect r = w.ControlRect(c);
  const int count = ListCountOf(c);
  // An empty list, or a control that has no cells on screen, opens nothing and leaves the popup
  // state as it was.
  if (count == 0 || r.Empty()) return;
  const int rows = std::min(count, 8);
  const int below = screen_->Rows() - (r.y + 1);
  // The list goes below the control if its rows and two frame rows fit, else above it. With 24
  // rows, a control on row 20 and 5 entries, below is 3, so y = 20 - 5 - 2 = 13 and the frame ends
  // on row 19.
  const int y = below >= rows + 2 ? r.y + 1 : std::max(0, r.y - rows - 2);
  popupRect_ = {r.x, y, std::max(r.w, 8), std::min(rows + 2, screen_->Rows())};
  // The handle is kept instead of a pointer because the control may vanish while the list is open;
  // drawing and input look it up anew each time.
  popupHandle_ = c.Handle();
  popupIndex_ = std::max(0, ListIndexOf(c));
  // Brings the chosen entry into view on the last row if need be: entry 10 with 8 rows starts the
  // list at 3. An entry in the first page starts it at 0.
  popupFirst_ = std::max(0, popupIndex_ - rows + 1);
  dirty_ = true;
}

void TtyFrontEnd::DrawPopup() {
  forms::Widget* wd = app_->FromHandle(popupHandle_);
  // The control may have gone since the list opened. The form test also makes the cast to Control
  // below valid.
  if (!wd || wd->IsForm()) {
    popupHandle_ = 0;
    return;
  }
  const auto& c = static_cast<const forms::Control&>(*wd);
  Screen& s = *screen_;
  const Rect r = popupRect_;
  const Style st{forms::kBlack, forms::kWhite};
  s.Clip(r.Intersect({0, 0, s.Cols(), s.Rows()}));
  s.Fill(r, st);
  s.Outline(r, st);
  const int rows = r.h - 2, count = ListCountOf(c);
  // The count is read at every drawing, so a list that has shrunk leaves blank rows instead of
  // reading past its end.
  for (int i = 0; i < rows && popupFirst_ + i < count; ++i) {
    const int index = popupFirst_ + i;
    const Style row = index == popupIndex_ ? Style{0x80000000u | 14, 0x80000000u | 13} : st;
    s.Fill({r.x + 1, r.y + 1 + i, r.w - 2, 1}, row);
    s.Text(r.x + 1, r.y + 1 + i, ListTextOf(c, index), row, r.w - 2);
  }
  s.NoClip();
}

// Keys move only the highlight, popupIndex_. The control hears nothing until Return, Space or a
// click on an entry calls choose; Escape and Tab close the list with the selection untouched.
void TtyFrontEnd::HandlePopupInput(const Input& in) {
  forms::Widget* wd = app_->FromHandle(popupHandle_);
  if (!wd || wd->IsForm()) return ClosePopup();
  auto& c = static_cast<forms::Control&>(*wd);
  const int count = ListCountOf(c), rows = popupRect_.h - 2;
  auto choose = [&](int index) {
    // The list closes before the model is told, so the popup state is already clear when code run
    // by UserSelect opens a box or another list.
    ClosePopup();
    if (c.GetKind() == Kind::kComboBox) Guard([&] { static_cast<forms::ComboBox&>(c).UserSelect(index); });
    else if (c.GetKind() == Kind::kDriveListBox)
      Guard([&] { static_cast<forms::DriveListBox&>(c).UserSelect(index); });
  };
  dirty_ = true;
  if (in.type == Input::kMouse) {
    if (in.button == 64 || in.button == 65) {
      // The wheel moves the view and not the highlight, which may go out of sight; the next key
      // brings it back through the two tests at the end.
      popupFirst_ = std::clamp(popupFirst_ + (in.button == 64 ? -1 : 1), 0, std::max(0, count - rows));
      return;
    }
    if (!in.press || in.button != 0) return;
    const Rect inner{popupRect_.x + 1, popupRect_.y + 1, popupRect_.w - 2, rows};
    if (inner.Contains(in.x, in.y)) {
      const int index = popupFirst_ + in.y - inner.y;
      // A short list can have blank rows, and a click there keeps it open. The frame lies outside
      // inner, so a click on it closes the list.
      if (index < count) choose(index);
      return;
    }
    // This click is spent on closing; what lies under the mouse does not get it.
    ClosePopup();
    return;
  }
  if (in.type != Input::kKey) return;
  int i = popupIndex_;
  switch (in.keyCode) {
    case forms::kKeyUp: i = std::max(0, i - 1); break;
    case forms::kKeyDown: i = std::min(count - 1, i + 1); break;
    case forms::kKeyPageUp: i = std::max(0, i - rows); break;
    case forms::kKeyPageDown: i = std::min(count - 1, i + rows); break;
    case forms::kKeyHome: i = 0; break;
    case forms::kKeyEnd: i = count - 1; break;
    case forms::kKeyReturn:
    case forms::kKeySpace: return choose(i);
    case forms::kKeyEscape:
    case forms::kKeyTab: return ClosePopup();
    default:
      if (const char letter = LowerLetter(in.ascii); letter > ' ') {
        // The search starts after the highlight and wraps round, so the same letter again goes to
        // the next match. With 5 entries and i = 3 it tries 4, 0, 1, 2 and lastly 3 itself.
        for (int k = 1; k <= count; ++k) {
          const int j = (i + k) % count;
          const std::string t = ListTextOf(c, j);
          if (!t.empty() && LowerLetter(static_cast<unsigned char>(t[0])) == letter) {
            i = j;
            break;
          }
        }
      }
      break;
  }
  popupIndex_ = i;
  // Scrolls no further than needed: with 8 rows and a view from 0, moving to entry 8 makes the
  // view start at 1.
  if (i < popupFirst_) popupFirst_ = i;
  if (i >= popupFirst_ + rows) popupFirst_ = i - rows + 1;
}

// ------------------------------------------------------------------------------ input

void TtyFrontEnd::Handle(const Input& in) {
  if (in.type == Input::kNone) return;
  // The terminal told what it draws: pictures may go into its pixels now.
  if (in.type == Input::kReport) {
    dirty_ = true;
    return;
  }
  // Declared as a named local, so it lives through the whole dispatch below, whichever return ends
  // it.
  Handling handling(handling_);
  if (in.type == Input::kResize) return Resized();
  // The order matters: the topmost box takes all keys and mouse events, then an open list, and
  // only then the windows. A lower box gets nothing until the upper one is popped.
  if (!boxes_.empty()) return HandleBoxInput(*boxes_.back(), in);
  if (popupHandle_) return HandlePopupInput(in);
  if (in.type == Input::kMouse) return HandleMouse(in);
  if (TtyWindow* w = InputWindow()) HandleKey(*w, in);
}

namespace {

// A snapshot of the form's controls by TabIndex; the stable sort leaves equal indexes in the
// form's own order. The pointers are good only until model code runs, so callers stop using the
// list after a call that may remove controls.
std::vector<forms::Control*> TabOrder(const forms::Form& f) {
  std::vector<forms::Control*> order;
  for (forms::Control* c : f.Controls())
    if (c) order.push_back(c);
  std::stable_sort(order.begin(), order.end(), [](const forms::Control* a, const forms::Control* b) {
    return a->TabIndex() < b->TabIndex();
  });
  return order;
}

// Editing keys of a text box that the model leaves to the face.
void EditText(forms::TextBox& t, int keyCode) {
  const std::string text = t.Text();
  // Positions here are byte offsets into UTF-8 text. The clamp keeps one beyond the text from
  // indexing past it.
  int at = std::clamp(t.SelStart(), 0, static_cast<int>(text.size()));
  // Goes back one whole character: in "a" followed by C3 A9, position 3 leads to 1, the lead byte,
  // and never to 2.
  auto prev = [&](int i) {
    if (i <= 0) return 0;
    --i;
    while (i > 0 && (static_cast<unsigned char>(text[static_cast<std::size_t>(i)]) & 0xC0) == 0x80) --i;
    return i;
  };
  // The counterpart of prev: from 1 in the same text it passes the continuation byte and gives 3,
  // the end.
  auto next = [&](int i) {
    if (i >= static_cast<int>(text.size())) return static_cast<int>(text.size());
    ++i;
    while (i < static_cast<int>(text.size()) &&
           (static_cast<unsigned char>(text[static_cast<std::size_t>(i)]) & 0xC0) == 0x80)
      ++i;
    return i;
  };
  switch (keyCode) {
    case forms::kKeyLeft: t.SetSelStart(prev(at)); break;
    case forms::kKeyRight: t.SetSelStart(next(at)); break;
    case forms::kKeyHome: t.SetSelStart(0); break;
    case forms::kKeyEnd: t.SetSelStart(static_cast<int>(text.size())); break;
    case forms::kKeyDelete: {
      // A locked box refuses Delete only; the caret keys above still work.
      if (t.Locked()) return;
      std::string edited = text;
      // A selection goes as a whole, otherwise the character after the caret. At the end of the
      // text next(at) equals at, and nothing is erased.
      if (t.SelLength() > 0)
        edited.erase(static_cast<std::size_t>(at), static_cast<std::size_t>(t.SelLength()));
      else edited.erase(static_cast<std::size_t>(at), static_cast<std::size_t>(next(at) - at));
      t.UserEdit(edited);
      t.SetSelStart(at);
      break;
    }
    default: break;
  }
}

}  // namespace

// Keys are offered in a fixed order: Tab, Alt with a letter, a cancel button on Escape, then the
// focused control's own UserKey, and last the moves that the face makes for it. Enter may still
// reach the default button after that. Anything handled early returns, so the control never sees
// it.
void TtyFrontEnd::HandleKey(TtyWindow& w, const Input& in) {
  forms::Form* f = w.Model();
  if (!f) return;
  w.Layout();
  dirty_ = true;
  forms::Control* focused = app_->Focused();
  // The focus is one for the whole application; a control of another form does not count as
  // focused here.
  if (focused && &focused->Owner() != f) focused = nullptr;

  if (in.keyCode == forms::kKeyTab && !(in.shift & (forms::kAltMask | forms::kCtrlMask))) {
    const std::vector<forms::Control*> order = TabOrder(*f);
    const bool back = (in.shift & forms::kShiftMask) != 0;
    const auto n = static_cast<int>(order.size());
    int at = -1;
    for (int i = 0; i < n; ++i)
      if (order[static_cast<std::size_t>(i)] == focused) at = i;
    for (int k = 1; k <= n; ++k) {
      // Wraps in both directions: of 4 controls, forward from 3 gives 0 and back from 0 gives 3.
      // Without a focus the start is chosen so that Tab finds the first control and Shift+Tab the
      // last. The added n keeps the sum from going negative.
      const int i = ((at < 0 ? (back ? 0 : -1) : at) + (back ? -k : k) % n + n) % n;
      forms::Control* c = order[static_cast<std::size_t>(i)];
      if (Focusable(w, *c)) {
        Guard([c] { c->UserFocus(); });
        return;
      }
    }
    return;
  }

  // Alt and the underlined letter: the button is pressed, the box ticked, a label hands the
  // focus to the control after it.
  if ((in.shift & forms::kAltMask) && in.keyCode >= 'A' && in.keyCode <= 'Z') {
    const char letter = static_cast<char>(in.keyCode - 'A' + 'a');
    const std::vector<forms::Control*> order = TabOrder(*f);
    std::vector<std::size_t> matches;
    for (std::size_t i = 0; i < order.size(); ++i) {
      forms::Control* c = order[i];
      const Kind k = c->GetKind();
      if (k != Kind::kCommandButton && k != Kind::kCheckBox && k != Kind::kOptionButton && k != Kind::kLabel)
        continue;
      // A hidden or disabled control does not claim its letter, so it cannot make another
      // control's letter ambiguous.
      if (c->Visible() && c->Enabled() && ParseMnemonic(c->Caption()).letter == letter) matches.push_back(i);
    }
    // A letter that several controls share only moves the focus on among them.
    if (matches.size() > 1) {
      // Starts with the match after the focused one. For matches at 2, 5 and 7 with the focus on
      // 5, next is 2, and 7, 2 and 5 are tried in turn. Nothing is clicked, as the letter does not
      // say which was meant.
      std::size_t next = 0;
      for (std::size_t m = 0; m < matches.size(); ++m)
        if (order[matches[m]] == focused) next = (m + 1) % matches.size();
      for (std::size_t m = 0; m < matches.size(); ++m) {
        forms::Control* c = order[matches[(next + m) % matches.size()]];
        if (Focusable(w, *c)) {
          Guard([c] { c->UserFocus(); });
          return;
        }
      }
      return;
    }
    // One match at most is left here. With none the key goes on to the tests below.
    for (std::size_t i : matches) {
      forms::Control* c = order[i];
      const Kind k = c->GetKind();
      if (k == Kind::kLabel) {
        for (std::size_t j = i + 1; j < order.size(); ++j) {
          forms::Control* target = order[j];
          if (Focusable(w, *target)) {
            Guard([target] { target->UserFocus(); });
            break;
          }
        }
        return;
      }
      // UserFocus may run code that removes the control. The handle is taken beforehand so that
      // Live can tell before the pointer is used again.
      const int h = c->Handle();
      if (c->CanTakeFocus() && !w.ControlRect(*c).Empty()) Guard([c] { c->UserFocus(); });
      if (w.Live(h)) Guard([c] { c->UserClick(); });
      return;
    }
  }

  if (in.keyCode == forms::kKeyEscape) {
    for (forms::Control* c : f->Controls()) {
      if (!c || c->GetKind() != Kind::kCommandButton) continue;
      auto* b = static_cast<forms::CommandButton*>(c);
      // The first cancel button that is visible and enabled takes Escape, and the focus does not
      // move. Without one, Escape goes on as an ordinary key.
      if (!b->IsCancel() || !b->Visible() || !b->Enabled()) continue;
      Guard([b] { b->UserClick(); });
      return;
    }
  }

  if (!focused) {
    Guard([&] {
      int code = in.keyCode;
      if (code) f->KeyDown.Raise(code, in.shift);
      // The KeyDown handler may have closed the form, so the window's model is tested again before
      // KeyPress.
      if (in.ascii && w.Model()) {
        int ascii = in.ascii;
        f->KeyPress.Raise(ascii);
      }
    });
    return;
  }

  const Kind kind = focused->GetKind();
  const int h = focused->Handle();
  // Alt+Down (or F4) opens a drop-down list; so does Enter on a drive box.
  if ((kind == Kind::kComboBox || kind == Kind::kDriveListBox) &&
      ((in.keyCode == forms::kKeyDown && (in.shift & forms::kAltMask)) || in.keyCode == 115)) {
    OpenPopup(w, *focused);
    return;
  }
  bool pass = true;
  int code = in.keyCode;
  if (code == 0 && in.ascii == 0) return;
  Guard([&] {
    // With Alt held the character is passed as 0 and the Alt bit is taken out, so such a key types
    // nothing into the control.
    pass = focused->UserKey(code, in.shift & ~forms::kAltMask, in.shift & forms::kAltMask ? 0 : in.ascii);
  });
  // Nothing below runs if the key handler removed the control or UserKey gave false; that holds
  // for the default button too.
  if (!w.Live(h) || !pass) return;
  switch (kind) {
    case Kind::kTextBox: EditText(static_cast<forms::TextBox&>(*focused), in.keyCode); break;
    case Kind::kComboBox:
    case Kind::kDriveListBox: {
      const int i = ListIndexOf(*focused), n = ListCountOf(*focused);
      // -1 stands for "no move". With nothing selected (i = -1) both arrows go to entry 0, and at
      // either end to equals i, so no selection is reported.
      int to = -1;
      if (in.keyCode == forms::kKeyUp) to = std::max(0, i - 1);
      if (in.keyCode == forms::kKeyDown) to = std::min(n - 1, i + 1);
      if (to >= 0 && to != i && n > 0) {
        if (kind == Kind::kComboBox) Guard([&] { static_cast<forms::ComboBox&>(*focused).UserSelect(to); });
        else Guard([&] { static_cast<forms::DriveListBox&>(*focused).UserSelect(to); });
        break;
      }
      if (kind == Kind::kComboBox && static_cast<forms::ComboBox&>(*focused).Style() == 0) {
        // Only combo boxes of style 0 take typed text. It is edited at its end alone: Backspace
        // takes off a whole UTF-8 character, and printable ASCII is appended.
        auto& cb = static_cast<forms::ComboBox&>(*focused);
        std::string t = cb.Text();
        if (in.keyCode == forms::kKeyBack && !t.empty()) {
          std::size_t at = t.size() - 1;
          while (at > 0 && (static_cast<unsigned char>(t[at]) & 0xC0) == 0x80) --at;
          t.erase(at);
          Guard([&] { cb.UserEdit(t); });
        } else if (in.ascii >= 32 && in.ascii < 127 && !(in.shift & forms::kAltMask)) {
          t.push_back(static_cast<char>(in.ascii));
          Guard([&] { cb.UserEdit(t); });
        }
      } else if (in.keyCode == forms::kKeyReturn && kind == Kind::kDriveListBox) {
        OpenPopup(w, *focused);
      }
      break;
    }
    case Kind::kListBox:
    case Kind::kFileListBox:
    case Kind::kDirListBox: {
      const int n = ListCountOf(*focused);
      if (kind != Kind::kListBox && n > 0) {
        // The disk sources move their entry here; the list box moves its own.
        auto& src = static_cast<forms::DiskSource&>(*focused);
        int i = src.ListIndex();
        // At least 1, so the page keys still move when no rows are shown.
        const int page = std::max(1, w.ListShape(*focused).rows);
        switch (in.keyCode) {
          case forms::kKeyUp: i = std::max(0, i - 1); break;
          case forms::kKeyDown: i = std::min(n - 1, i + 1); break;
          case forms::kKeyPageUp: i = std::max(0, i - page); break;
          case forms::kKeyPageDown: i = std::min(n - 1, i + page); break;
          case forms::kKeyHome: i = 0; break;
          case forms::kKeyEnd: i = n - 1; break;
          case forms::kKeyReturn:
            if (kind == Kind::kDirListBox && i >= 0) {
              auto& dir = static_cast<forms::DirListBox&>(*focused);
              // The path is copied out before SetPath, which may refill the very list it came
              // from.
              const std::string path = dir.List(i);
              Guard([&] { dir.SetPath(path); });
            } else {
              Guard([&] { focused->UserDblClick(); });
            }
            return;
          default: break;
        }
        // A click is reported only when the entry really changes, and after the index is set, so
        // that its handler finds the new entry.
        if (i != src.ListIndex() && i >= 0) {
          src.SetListIndex(i);
          Guard([&] { focused->UserClick(); });
        }
      }
      // The letter jump: the next entry that starts with the letter typed.
      const char letter = LowerLetter(in.ascii);
      if (letter > ' ' && n > 0 && !(in.shift & (forms::kAltMask | forms::kCtrlMask)) && w.Live(h)) {
        const int from = ListIndexOf(*focused);
        for (int k = 1; k <= n; ++k) {
          // Starts after the current entry, or at 0 without one, and comes back to the current
          // entry last. Pressing a letter again therefore walks through its matches.
          const int j = ((from < 0 ? -1 : from) + k) % n;
          const std::string t = ListTextOf(*focused, j);
          if (t.empty() || LowerLetter(static_cast<unsigned char>(t[0])) != letter) continue;
          if (kind == Kind::kListBox) {
            auto& lb = static_cast<forms::ListBox&>(*focused);
            Guard([&] {
              lb.SetListIndex(j);
              // In a multi-select list the jump only moves the current entry; no Click is raised.
              if (lb.MultiSelect() == 0) lb.Click.Raise();
            });
          } else {
            static_cast<forms::DiskSource&>(*focused).SetListIndex(j);
            Guard([&] { focused->UserClick(); });
          }
          break;
        }
      }
      break;
    }
    default: break;
  }
  // Enter where no control takes it presses the default button.
  if (in.keyCode == forms::kKeyReturn && w.Live(h) && kind != Kind::kCommandButton &&
      kind != Kind::kListBox && kind != Kind::kFileListBox && kind != Kind::kDirListBox) {
    // Only reached with a control in focus, as a form without one has returned above. The first
    // visible and enabled default button is clicked, and the focus stays where it was.
    for (forms::Control* c : f->Controls()) {
      if (!c || c->GetKind() != Kind::kCommandButton) continue;
      auto* b = static_cast<forms::CommandButton*>(c);
      if (b->IsDefault() && b->Visible() && b->Enabled()) {
        Guard([b] { b->UserClick(); });
        break;
      }
    }
  }
}

// Events are sorted in this order: a running thumb drag, the modal test, activation, the caption
// bar, the bare form, and then the control by wheel, press, release and motion. Handlers may close
// the window or remove the control, so Model or Live is asked again between steps. A press stores
// its handle in pressedHandle_, and a release is a click only if it finds the same one.
void TtyFrontEnd::HandleMouse(const Input& in) {
  dirty_ = true;
  // A drag of a scroll bar's thumb follows the mouse until the button goes up.
  if (dragHandle_ && (in.motion || in.release)) {
    forms::Widget* wd = app_->FromHandle(dragHandle_);
    // Cleared before the control is looked up, so the drag ends even if the control has gone. The
    // release still sets the final position.
    if (in.release) dragHandle_ = 0;
    if (!wd || wd->IsForm()) return;
    auto& c = static_cast<forms::Control&>(*wd);
    TtyWindow* w = WindowOf(c.Owner());
    if (!w) return;
    const Rect r = w->ControlRect(c);
    if (IsListKind(c.GetKind())) {
      // The total is how far the view can move: rows in a vertical list, columns otherwise. With
      // 23 entries in columns of 5 rows there are 5 columns; if 2 are visible, the total is 3.
      const TtyWindow::ListGeometry g = w->ListShape(c);
      const int total =
          g.vertical ? g.count - g.rows : (g.count + g.rows - 1) / g.rows - std::max(1, g.columns);
      // The thumb's cells, between the arrows; the last one is the end of the list.
      const int len = g.vertical ? r.h - 4 : r.w - 4;
      const int at = g.vertical ? in.y - (r.y + 2) : in.x - (r.x + 2);
      if (len > 1 && total > 0) {
        // Spreads the thumb's cells over the whole way, rounded to the nearest. With len 10 and
        // total 30, cell 9 gives (270 + 4) / 9 = 30, the end, and cell 4 gives 124 / 9 = 13. The
        // test above keeps len - 1 from being zero.
        w->View(c).first = (std::clamp(at, 0, len - 1) * total + (len - 1) / 2) / (len - 1);
        w->View(c).seenIndex = ListIndexOf(c);
        w->KeepInView(c);
      }
    } else if (c.GetKind() == Kind::kHScrollBar || c.GetKind() == Kind::kVScrollBar) {
      auto& b = static_cast<forms::ScrollBar&>(c);
      const int len = (b.Vertical() ? r.h : r.w) - 3;
      const int at = b.Vertical() ? in.y - (r.y + 1) : in.x - (r.x + 1);
      if (len > 0) {
        // The inverse of the thumb sum used on a press: in a bar of 13 cells, len is 10, so cell 4
        // of a range from 0 to 100 gives 40. A Min above Max works too, as the difference is then
        // negative.
        const int v = b.Min() + std::clamp(at, 0, len) * (b.Max() - b.Min()) / len;
        Guard([&] { b.UserSetValue(v); });
      }
    }
    return;
  }
  TtyWindow* w = WindowAt(in.x, in.y);
  if (!w) return;
  forms::Form* f = w->Model();
  TtyWindow* input = InputWindow();
  // While a modal window is up, the others take no mouse.
  if (input && input != w && input->Model() && input->Model()->Modal()) {
    // Only a press beeps; moving the mouse over a blocked window stays silent.
    if (in.press) app_->GetHost().Beep();
    return;
  }
  if (in.press && in.button == 0 && app_->ActiveForm() != f) Activate(*w);
  // Activate may run code that closes the window, so its model is checked before f is used.
  if (!w->Model()) return;
  // The caption bar: the close box asks the window to close.
  if (f->GetBorderStyle() != forms::BorderStyle::kNone && in.y == w->outer.y) {
    // The close box is the last four cells of the top row. Other mouse events on this row end here
    // and do not reach the form.
    if (in.press && in.button == 0 && f->ControlBox() && in.x >= w->outer.x + w->outer.w - 4)
      Guard([f] { f->RequestClose(forms::kFromControlMenu); });
    return;
  }
  forms::Control* c = w->ControlAt(in.x, in.y);
  const int button = in.button == 0   ? forms::kLeftButton
                     : in.button == 2 ? forms::kRightButton
                                      : forms::kMiddleButton;
  if (!c || !c->Enabled()) {
    // The form's own mouse events, in twips of the client area.
    const double x = (in.x - w->client.x + 0.5) * sx_, y = (in.y - w->client.y + 0.5) * sy_;
    const int fh = f->Handle();
    // A click is a press and a release on the same window: the release of a double click
    // that opened this window is none.
    const bool click = in.release && in.button == 0 && pressedHandle_ == fh;
    if (in.press && in.button == 0) pressedHandle_ = fh;
    if (in.release) pressedHandle_ = 0;
    Guard([&] {
      if (in.press) f->MouseDown.Raise(button, in.shift, x, y);
      if (in.release) {
        f->MouseUp.Raise(button, in.shift, x, y);
        // Click follows MouseUp, and only if the MouseUp handler has left the form in place.
        if (click && w->Model()) f->Click.Raise();
      }
    });
    return;
  }
  const Rect r = w->ControlRect(*c);
  const int h = c->Handle();
  const Kind kind = c->GetKind();
  // The middle of the cell as a share of the control's width: the fifth of 10 cells in a control
  // 1200 wide gives 4.5 * 1200 / 10 = 540.
  double tx = (in.x - r.x + 0.5) * c->Width() / std::max(1, r.w);
  double ty = (in.y - r.y + 0.5) * c->Height() / std::max(1, r.h);
  if (kind == Kind::kPictureBox) {
    const auto& p = static_cast<const forms::PictureBox&>(*c);
    // A picture box reports in its own scale: 540 of 1200 is 0.45, which is 45 with ScaleLeft 0
    // and ScaleWidth 100.
    tx = p.ScaleLeft() + tx / std::max(1, c->Width()) * p.ScaleWidth();
    ty = p.ScaleTop() + ty / std::max(1, c->Height()) * p.ScaleHeight();
  }

  if (in.button == 64 || in.button == 65) {
    const int delta = in.button == 64 ? -1 : 1;
    if (IsListKind(kind)) {
      const TtyWindow::ListGeometry g = w->ListShape(*c);
      // A wheel step is three rows in a vertical list and one column in the other kind. The focus
      // and the selected entry are not touched here.
      w->ScrollList(*c, g.vertical ? 3 * delta : delta);
    } else if (kind == Kind::kHScrollBar || kind == Kind::kVScrollBar) {
      auto& b = static_cast<forms::ScrollBar&>(*c);
      const int v = std::clamp(b.Value() + delta * b.SmallChange(), b.Min(), b.Max());
      Guard([&] { b.UserSetValue(v); });
    }
    return;
  }

  if (in.press) {
    if (in.button == 0 && c->CanTakeFocus() && app_->Focused() != c) {
      // The focus moves before the mouse event is raised, and either handler may remove the
      // control, hence a Live test after each.
      Guard([c] { c->UserFocus(); });
      if (!w->Live(h)) return;
    }
    Guard([&] { c->UserMouseDown(button, in.shift, tx, ty); });
    if (!w->Live(h) || in.button != 0) return;
    pressedHandle_ = h;
    const bool dbl =
        lastClickHandle_ == h && lastClickX_ == in.x && lastClickY_ == in.y &&
        host_->TickCount() - lastClickTick_ <= static_cast<std::uint64_t>(app_->GetHost().DoubleClickTime());
    // After a double click the handle is forgotten, so a third quick press starts a new pair
    // instead of making a second double click.
    lastClickHandle_ = dbl ? 0 : h;
    lastClickX_ = in.x;
    lastClickY_ = in.y;
    lastClickTick_ = host_->TickCount();
    if (IsListKind(kind)) {
      const TtyWindow::ListGeometry g = w->ListShape(*c);
      // The scroll bar in the frame.
      const bool onBar =
          g.vertical ? in.x == r.x + r.w - 1 && g.inner.w != r.w : in.y == r.y + r.h - 1 && g.inner.h != r.h;
      if (onBar) {
        // Counted from the first cell inside the corner: 0 and len - 1 are the arrows, and the
        // thumb moves over the cells between them.
        const int along = g.vertical ? in.y - (r.y + 1) : in.x - (r.x + 1);
        const int len = g.vertical ? r.h - 2 : r.w - 2;
        const int page = g.vertical ? g.rows : std::max(1, g.columns);
        if (along == 0) w->ScrollList(*c, -1);
        else if (along == len - 1) w->ScrollList(*c, 1);
        else {
          // On the thumb it drags; beside it, a page.
          const int total = g.vertical ? g.count - g.rows : (g.count + g.rows - 1) / g.rows - page;
          // With len 10, total 30 and first 15 the thumb is at 1 + 15 * 7 / 30 = 4. When
          // everything fits it rests at 1.
          const int thumb = total > 0 ? 1 + w->View(*c).first * (len - 3) / total : 1;
          if (along == thumb) dragHandle_ = h;
          else w->ScrollList(*c, along < thumb ? -page : page);
        }
        return;
      }
      const int entry = w->EntryAt(*c, in.x, in.y);
      if (entry < 0) return;
      if (kind == Kind::kListBox) {
        auto& lb = static_cast<forms::ListBox&>(*c);
        // A list box selects and reports the entry itself; for the disk lists below, the index is
        // set first and the click sent afterwards.
        Guard([&] {
          if (dbl) lb.UserDblClickItem(entry);
          else lb.UserClickItem(entry);
        });
      } else {
        auto& src = static_cast<forms::DiskSource&>(*c);
        src.SetListIndex(entry);
        if (dbl && kind == Kind::kDirListBox) {
          auto& dir = static_cast<forms::DirListBox&>(*c);
          const std::string path = dir.List(entry);
          Guard([&] { dir.SetPath(path); });
        } else {
          Guard([&] {
            if (dbl) c->UserDblClick();
            else c->UserClick();
          });
        }
      }
      return;
    }
    if (kind == Kind::kComboBox || kind == Kind::kDriveListBox) {
      const bool editable = kind == Kind::kComboBox && static_cast<forms::ComboBox&>(*c).Style() == 0;
      // A combo box with editable text opens its list only from its rightmost cell; the others
      // open from any cell.
      if (!editable || in.x == r.x + r.w - 1) OpenPopup(*w, *c);
      return;
    }
    if (kind == Kind::kHScrollBar || kind == Kind::kVScrollBar) {
      auto& b = static_cast<forms::ScrollBar&>(*c);
      const int along = b.Vertical() ? in.y - r.y : in.x - r.x;
      const int len = b.Vertical() ? r.h : r.w;
      int v = b.Value();
      const int range = b.Max() - b.Min();
      // With 13 cells, a range of 100 and a value of 40 the thumb is at 1 + 40 * 10 / 100 = 5. The
      // drag code uses the same scale, so taking hold of the thumb does not make it jump.
      const int thumb = len >= 3 && range > 0 ? 1 + (b.Value() - b.Min()) * (len - 3) / range : 1;
      if (along == 0) v -= b.SmallChange();
      else if (along == len - 1) v += b.SmallChange();
      else if (along == thumb) dragHandle_ = h;
      else v += along < thumb ? -b.LargeChange() : b.LargeChange();
      // The bounds are put in order first, since clamp needs low before high and a bar may run
      // from a larger Min to a smaller Max.
      v = std::clamp(v, std::min(b.Min(), b.Max()), std::max(b.Min(), b.Max()));
      if (v != b.Value()) Guard([&] { b.UserSetValue(v); });
      return;
    }
    if (kind == Kind::kTextBox) {
      auto& t = static_cast<forms::TextBox&>(*c);
      const int col = in.x - r.x + w->View(*c).textOffset;
      std::size_t at = 0;
      const std::string& text = t.Text();
      // Turns the column, scroll offset included, into a byte offset, one character per cell.
      // Column 1 in C3 A9 followed by "a" gives byte 2; a click past the text gives its end.
      for (int n = 0; at < text.size() && n < col; ++n) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
      }
      t.SetSelStart(static_cast<int>(at));
    }
    // For a command button the second press counts as an ordinary one, so quick presses each end
    // in a click on release.
    if (dbl && kind != Kind::kCommandButton) Guard([c] { c->UserDblClick(); });
    return;
  }
  if (in.release) {
    // A release over another control than the pressed one raises its mouse-up event but no click.
    // The pressed handle is cleared before handlers run.
    const bool same = pressedHandle_ == h;
    pressedHandle_ = 0;
    Guard([&] { c->UserMouseUp(button, in.shift, tx, ty); });
    if (!w->Live(h) || !same || in.button != 0) return;
    // Buttons, boxes, labels and pictures are clicked when the button goes up over them.
    if (kind == Kind::kCommandButton || kind == Kind::kCheckBox || kind == Kind::kOptionButton ||
        kind == Kind::kLabel || kind == Kind::kPictureBox || kind == Kind::kImage)
      Guard([c] { c->UserClick(); });
    return;
  }
  if (in.motion) Guard([&] { c->UserMouseMove(button, in.shift, tx, ty); });
}

}  // namespace zx::tty
