/*
 * Lays out one form, measured in twips, on the terminal's cells and draws it through Screen. Draw
 * begins with Layout, which ties the tops of controls to rows (anchors_), turns controls into cell
 * rectangles (rects_) and parts neighbours that rounding pushed together. SpillTexts then lets
 * some texts run into free cells, and DrawControl paints control by control. Hit tests and list
 * geometry read the same rects_, so they answer for the last layout, and an empty rectangle means
 * nothing is shown. The model is looked up by handle, because the form can go before its window
 * does.
 */
#include "platform/tty/tty_window.h"

#include <algorithm>
#include <cmath>

#include "platform/tty/tty_front_end.h"
#include "platform/tty/tty_picture.h"

namespace zx::tty {

using forms::Kind;

namespace {

// Tops closer than this share a row: a label beside a taller box, a frame line by the bar.
constexpr int kMinRowGap = 180;

// Values with the top bit set are indices into the system colours and must pass ResolveColor
// before any arithmetic on them; kGreyText below is already a plain 24-bit colour.
constexpr forms::Color kHighlight = 0x80000000u | 13;
constexpr forms::Color kHighlightText = 0x80000000u | 14;
constexpr forms::Color kGreyText = 0x808080;
constexpr forms::Color kActiveCaption = 0x80000000u | 2;
constexpr forms::Color kCaptionText = 0x80000000u | 9;

// Halves go up on both sides of zero: 2.5 gives 3 and -2.5 gives -2. Edges left of the window's
// origin therefore round in the same direction as those right of it.
int Round(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// The byte offset of character `n`.
std::size_t ByteOf(std::string_view s, int n) {
  std::size_t i = 0;
  for (; i < s.size() && n > 0; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && i > 0) --n;
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  return n > 0 ? s.size() : i;
}

// A path that ends in a backslash, such as a drive's root, comes back whole, since the part after
// the last backslash would be an empty entry.
std::string BaseName(const std::string& path) {
  const std::size_t at = path.find_last_of('\\');
  if (at == std::string::npos || at + 1 >= path.size()) return path;
  return path.substr(at + 1);
}

}  // namespace

// Splits a caption into the text to show, the byte offset of the underlined character in that
// text, and the key letter in lower case. "Save &As" gives "Save As", 5 and 'a'. The offset counts
// bytes of the stripped text, which is what Screen::Text expects.
Mnemonic ParseMnemonic(std::string_view caption) {
  Mnemonic m;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    // An ampersand that ends the caption fails this test and is kept as an ordinary character.
    if (caption[i] == '&' && i + 1 < caption.size()) {
      if (caption[i + 1] == '&') {
        m.text += '&';
        ++i;
        continue;
      }
      // The first marker wins. Later ones, and one before a space, are still dropped from the text
      // but set no letter.
      if (m.underline < 0 && caption[i + 1] != ' ') {
        m.underline = static_cast<int>(m.text.size());
        char l = caption[i + 1];
        if (l >= 'A' && l <= 'Z') l = static_cast<char>(l - 'A' + 'a');
        m.letter = l;
      }
      continue;
    }
    m.text += caption[i];
  }
  return m;
}

bool IsListKind(Kind k) { return k == Kind::kListBox || k == Kind::kFileListBox || k == Kind::kDirListBox; }

// The casts in these list helpers hold because GetKind names the class. Kinds without a list count
// as empty, so callers need no test of their own.
int ListCountOf(const forms::Control& c) {
  switch (c.GetKind()) {
    case Kind::kListBox: return static_cast<const forms::ListBox&>(c).ListCount();
    case Kind::kComboBox: return static_cast<const forms::ComboBox&>(c).ListCount();
    case Kind::kFileListBox: return static_cast<const forms::FileListBox&>(c).ListCount();
    case Kind::kDirListBox: return static_cast<const forms::DirListBox&>(c).ListCount();
    case Kind::kDriveListBox: return static_cast<const forms::DriveListBox&>(c).ListCount();
    default: return 0;
  }
}

std::string ListTextOf(const forms::Control& c, int i) {
  switch (c.GetKind()) {
    case Kind::kListBox: return static_cast<const forms::ListBox&>(c).List(i);
    case Kind::kComboBox: return static_cast<const forms::ComboBox&>(c).List(i);
    case Kind::kFileListBox: return static_cast<const forms::FileListBox&>(c).List(i);
    // Directory entries are paths; just the last part is shown, and a root stays as it is.
    case Kind::kDirListBox: return BaseName(static_cast<const forms::DirListBox&>(c).List(i));
    case Kind::kDriveListBox: return static_cast<const forms::DriveListBox&>(c).List(i);
    default: return {};
  }
}

// A list box can have several entries selected and is asked for each one; in the other kinds the
// current entry is the selected one.
bool ListSelectedOf(const forms::Control& c, int i) {
  if (c.GetKind() == Kind::kListBox) return static_cast<const forms::ListBox&>(c).Selected(i);
  return i == ListIndexOf(c);
}

int ListIndexOf(const forms::Control& c) {
  switch (c.GetKind()) {
    case Kind::kListBox: return static_cast<const forms::ListBox&>(c).ListIndex();
    case Kind::kComboBox: return static_cast<const forms::ComboBox&>(c).ListIndex();
    // File and directory lists share the base that holds their index, so one cast serves both.
    case Kind::kFileListBox:
    case Kind::kDirListBox: return static_cast<const forms::DiskSource&>(c).ListIndex();
    case Kind::kDriveListBox: return static_cast<const forms::DriveListBox&>(c).ListIndex();
    default: return -1;
  }
}

// The handle is kept beside the pointer so that Model can tell later whether the form still
// exists. The observer is set on the controls the form has now, and its list may hold null
// entries.
TtyWindow::TtyWindow(TtyFrontEnd& frontEnd, forms::Form& f)
    : fe(&frontEnd), app(&f.App()), form(&f), handle(f.Handle()) {
  f.SetObserver(this);
  for (forms::Control* c : f.Controls())
    if (c) c->SetObserver(this);
}

TtyWindow::~TtyWindow() { Detach(); }

// Returns the form only while the handle still leads to the same object. The stored pointer is
// compared and not followed before that, so a destroyed form yields null instead of a stale
// access.
forms::Form* TtyWindow::Model() const {
  if (!form) return nullptr;
  return app->FromHandle(handle) == form ? form : nullptr;
}

// Turns a handle kept from earlier into a control of this form. Forms are turned away before the
// cast, and a control of another form gives null as well.
forms::Control* TtyWindow::Live(int h) const {
  forms::Form* f = Model();
  if (!f) return nullptr;
  forms::Widget* w = app->FromHandle(h);
  if (!w || w->IsForm()) return nullptr;
  auto* c = static_cast<forms::Control*>(w);
  return &c->Owner() == f ? c : nullptr;
}

// Takes the observer off only where it is still this window, so one set since by someone else
// stays. Clearing `form` makes Model return null from then on, and a second call, such as the
// destructor's, does nothing.
void TtyWindow::Detach() {
  if (forms::Form* f = Model()) {
    for (forms::Control* c : f->Controls())
      if (c && c->GetObserver() == this) c->SetObserver(nullptr);
    if (f->GetObserver() == this) f->SetObserver(nullptr);
  }
  form = nullptr;
}

void TtyWindow::OnChanged(forms::Widget& w, forms::Prop what) {
  if (!Model()) return;
  fe->MarkDirty();
  // These properties can move or resize cells, so the rectangles are marked stale and rebuilt by
  // the next Layout. Any other change needs no more than the redraw already asked for.
  switch (what) {
    case forms::Prop::kGeometry:
    case forms::Prop::kVisible:
    case forms::Prop::kWindowState:
    case forms::Prop::kRange:
    case forms::Prop::kFont:
    case forms::Prop::kOther: layoutDirty = true; break;
    default: break;
  }
  if (&w == form) {
    if (what == forms::Prop::kVisible && form->Visible()) {
      fe->Raise(*this);
      // The flag keeps the window in the queue once, however often it is shown before the queue is
      // served. The queue takes the handle, not a pointer.
      if (!paintPending) {
        paintPending = true;
        fe->paintQueue_.push_back(handle);
      }
    }
    // The main window's size sets the scale of every window.
    if (what == forms::Prop::kGeometry && !app->Forms().empty() && app->Forms().front() == form)
      fe->ComputeScale();
  }
}

// Turns a height in twips into a row, still with its fraction; callers round it. It starts at the
// last anchor at or above y and goes on at the plain scale, but not past the next anchor's row.
// With cells of 300 twips and tops 0 and 170 both on row 0, y = 160 would give 0.53 and is held at
// 0.
double TtyWindow::MapY(double y) const {
  const double sy = fe->CellHeight();
  // Above the first anchor, or without anchors, the plain scale applies, so a negative y gives a
  // negative row.
  if (anchors_.empty() || y < anchors_.front().first) return y / sy;
  std::size_t i = 0;
  while (i + 1 < anchors_.size() && anchors_[i + 1].first <= y) ++i;
  double row = anchors_[i].second + (y - anchors_[i].first) / sy;
  if (i + 1 < anchors_.size()) row = std::min(row, static_cast<double>(anchors_[i + 1].second));
  return row;
}

void TtyWindow::Layout() {
  forms::Form* f = Model();
  if (!f) return;
  // Work is needed when something in this form changed or when the front end's generation moved
  // on, which makes every window's rectangles stale at once.
  if (!layoutDirty && layoutGeneration == fe->layoutGeneration_) return;
  layoutDirty = false;
  layoutGeneration = fe->layoutGeneration_;
  const double sx = fe->CellWidth(), sy = fe->CellHeight();

  // Rows follow the tops of the controls: each top gets a row of its own unless it is close
  // to the one before, so that buttons stacked closer than a cell still stand one per row.
  std::vector<int> tops;
  for (forms::Control* c : f->Controls()) {
    if (!c || !c->Visible() || c->GetKind() == Kind::kTimer) continue;
    if (c->GetKind() == Kind::kLine) {
      const auto& l = static_cast<const forms::LineControl&>(*c);
      // Either end of a line may be the upper one.
      tops.push_back(std::min(l.Y1(), l.Y2()));
      continue;
    }
    // This is the exact opposite of the test that gives a control its rectangle further down. The
    // two must stay in step, or controls that show nothing would push others to new rows.
    if (c->Width() * 2 < sx && c->Height() * 2 < sy) continue;
    tops.push_back(c->Top());
  }
  // MapY searches the anchors in order, so the tops must be sorted, and equal tops need one anchor
  // only.
  std::sort(tops.begin(), tops.end());
  tops.erase(std::unique(tops.begin(), tops.end()), tops.end());
  anchors_.clear();
  int rowStart = 0;
  // With cells of 300 twips, tops 0, 200 and 400 get rows 0, 1 and 2, while plain rounding would
  // put the last two both on row 1. Rows never go back, since a new one is at least one below the
  // last.
  for (int y : tops) {
    const int linear = std::max(0, Round(y / sy));
    if (anchors_.empty()) {
      anchors_.emplace_back(y, linear);
      rowStart = y;
      continue;
    }
    const int prev = anchors_.back().second;
    // The distance is taken from the first top of the row, not from the previous top. Otherwise a
    // chain of small steps would fall into one row: of tops 0, 100 and 200 the third starts a new
    // one.
    if (y - rowStart < kMinRowGap) {
      anchors_.emplace_back(y, prev);
    } else {
      anchors_.emplace_back(y, std::max(linear, prev + 1));
      rowStart = y;
    }
  }

  const int frame = f->GetBorderStyle() == forms::BorderStyle::kNone ? 0 : 1;
  const Screen& s = fe->GetScreen();
  // The form's size gives the inside of the window, at least one cell each way; the frame is added
  // around it, and the caps leave room for it on the screen.
  int cols = std::max(1, Round(f->Width() / sx));
  int rows = std::max(1, Round(MapY(f->Height())));
  cols = std::min(cols, std::max(1, s.Cols() - 2 * frame));
  rows = std::min(rows, std::max(1, s.Rows() - 2 * frame));
  outer = {Round(f->Left() / sx), Round(f->Top() / sy), cols + 2 * frame, rows + 2 * frame};
  if (f->GetWindowState() == forms::WindowState::kMaximized) outer = {0, 0, s.Cols(), s.Rows()};
  // A window that would hang over an edge is moved back in: 30 cells wide at column 60 of 80, it
  // goes to column 50. The inner max keeps the upper bound from falling below the lower one, which
  // std::clamp does not allow.
  outer.x = std::clamp(outer.x, 0, std::max(0, s.Cols() - outer.w));
  outer.y = std::clamp(outer.y, 0, std::max(0, s.Rows() - outer.h));
  client = {outer.x + frame, outer.y + frame, outer.w - 2 * frame, outer.h - 2 * frame};

  rects_.clear();
  for (forms::Control* c : f->Controls()) {
    if (!c || c->GetKind() == Kind::kTimer) continue;
    // The rectangle stays empty for a control too small to show, and that is how the rest of the
    // class knows to skip it.
    Rect r;
    if (c->GetKind() == Kind::kLine) {
      const auto& l = static_cast<const forms::LineControl&>(*c);
      const int x0 = Round(std::min(l.X1(), l.X2()) / sx), x1 = Round(std::max(l.X1(), l.X2()) / sx);
      const int y0 = Round(MapY(std::min(l.Y1(), l.Y2()))), y1 = Round(MapY(std::max(l.Y1(), l.Y2())));
      r = {client.x + x0, client.y + y0, std::max(1, x1 - x0), std::max(1, y1 - y0)};
      if (l.Y1() == l.Y2()) r.h = 1;
      if (l.X1() == l.X2()) r.w = 1;
    } else if (c->Width() * 2 >= sx || c->Height() * 2 >= sy) {
      // Smaller than half a cell both ways, a control shows nothing.
      const int x0 = Round(c->Left() / sx), x1 = Round((c->Left() + c->Width()) / sx);
      // Both edges are rounded, not the size, so two controls that meet at the same twip also meet
      // at the same cell edge. A size rounded by itself could leave a gap or an overlap.
      const int y0 = Round(MapY(c->Top())), y1 = Round(MapY(c->Top() + c->Height()));
      r = {client.x + x0, client.y + y0, std::max(1, x1 - x0), std::max(1, y1 - y0)};
    }
    // Rectangles are in screen cells, not relative to the window. Hidden controls get one too, so
    // users of rects_ must test Visible themselves.
    rects_[c->Handle()] = r;
  }
  // Controls that touch in twips by less than half a cell must not share a cell: rounding
  // would give the slice to both, and the one drawn later would cover the other's edge.
  std::vector<forms::Control*> shown;
  for (forms::Control* c : f->Controls())
    if (c && c->Visible() && c->GetKind() != Kind::kLine && c->GetKind() != Kind::kTimer &&
        !rects_[c->Handle()].Empty())
      shown.push_back(c);
  // Each pair is met in both orders, so either control can be the one that gives way. `ra` is a
  // reference, and a cut made for one neighbour counts when the next is compared.
  for (forms::Control* a : shown) {
    Rect& ra = rects_[a->Handle()];
    for (forms::Control* b : shown) {
      if (a == b) continue;
      const Rect rb = rects_[b->Handle()];
      if (ra.Intersect(rb).Empty()) continue;
      // Only the narrower of the two gives way, across; a control of one cell cannot, so the
      // wider one gives way to it (a thin bar beside a list at a small size).
      const bool toThin = rb.w == 1 && ra.w >= 3;
      // The wider control is left alone here and the narrower gives way when its own turn comes.
      // At equal widths the first one met is cut, after which the two no longer overlap.
      if (!toThin && (ra.w > rb.w || ra.w < 2)) continue;
      // These are the overlaps in twips. Half a cell or more is taken as meant by the form and
      // left as it is; less comes from rounding.
      const double overlapLeft = (a->Left() + a->Width()) - b->Left();
      const double overlapRight = (b->Left() + b->Width()) - a->Left();
      if (toThin) {
        // Zero counts here, because a bar that rounds to no width is still given one cell. With
        // cells of 120 twips, a tall bar from 0 to 50 and a list from 50 on both start at column
        // 0, and the list moves to column 1.
        if (ra.x == rb.x && overlapRight >= 0 && overlapRight < sx / 2) {
          ++ra.x;
          --ra.w;
        } else if (ra.x + ra.w == rb.x + 1 && overlapLeft >= 0 && overlapLeft < sx / 2) {
          --ra.w;
        }
        continue;
      }
      // With cells of 120 twips, a control ending at 310 and one starting at 290 round to columns
      // 3 and 2. The first is cut to end at column 2.
      if (ra.x < rb.x && overlapLeft > 0 && overlapLeft < sx / 2) {
        ra.w = std::max(1, rb.x - ra.x);
      } else if (ra.x + ra.w > rb.x + rb.w && overlapRight > 0 && overlapRight < sx / 2) {
        // The right edge is remembered first, so that moving the left edge narrows the control and
        // does not shift it.
        const int right = ra.x + ra.w;
        ra.x = rb.x + rb.w;
        ra.w = std::max(1, right - ra.x);
      }
    }
  }
  for (forms::Control* c : f->Controls()) {
    if (!c) continue;
    const Rect r = ControlRect(*c);
    if (c->GetKind() == Kind::kListBox && !r.Empty()) {
      auto* lb = static_cast<forms::ListBox*>(c);
      // This waits until the rectangles are final, since ListShape reads them. The model is
      // written only when the number differs, so a settled layout leaves it untouched.
      const int page = ListShape(*c).rows;
      if (lb->PageRows() != page) lb->SetPageRows(page);
    }
  }
}

// A control the last layout did not know, or a timer, gives an empty rectangle.
Rect TtyWindow::ControlRect(const forms::Control& c) const {
  auto it = rects_.find(c.Handle());
  return it == rects_.end() ? Rect{} : it->second;
}

TtyWindow::ListGeometry TtyWindow::ListShape(const forms::Control& c) const {
  ListGeometry g;
  const Rect r = ControlRect(c);
  // Lists of three rows and more get a frame, with the scroll bar in it.
  const bool framed = r.h >= 3 && r.w >= 4;
  // A box of 20 by 5 cells has 18 by 3 left for entries. A smaller one uses its whole area and
  // gets no scroll bar.
  g.inner = framed ? Rect{r.x + 1, r.y + 1, r.w - 2, r.h - 2} : r;
  g.count = ListCountOf(c);
  // At least one row, even for an empty rectangle, because other methods divide by it.
  g.rows = std::max(1, g.inner.h);
  if (c.GetKind() == Kind::kListBox) g.columns = static_cast<const forms::ListBox&>(c).Columns();
  // Without columns the entries run in one column that scrolls by rows. With columns they fill one
  // from top to bottom, go on in the next, and the view scrolls by columns.
  g.vertical = g.columns == 0;
  // 20 cells for 3 columns give 6 cells each; the 2 left over belong to no entry, and EntryAt
  // answers -1 there.
  g.colWidth = g.columns > 0 ? std::max(1, g.inner.w / g.columns) : std::max(1, g.inner.w);
  return g;
}

// Later controls lie on top, and within a layer the form's own order holds. Hidden controls and
// timers are included, so callers filter them.
std::vector<forms::Control*> TtyWindow::DrawOrder() const {
  std::vector<forms::Control*> order;
  forms::Form* f = Model();
  if (!f) return order;
  // Lines first, so that a label's text stands on a frame line it lies across.
  for (int pass = 0; pass < 3; ++pass) {
    for (forms::Control* c : f->Controls()) {
      if (!c) continue;
      const Kind k = c->GetKind();
      const int layer = k == Kind::kLine ? 0 : k == Kind::kLabel || k == Kind::kImage ? 1 : 2;
      if (layer == pass) order.push_back(c);
    }
  }
  return order;
}

// Walks the drawing order backwards to find the topmost control. It tests the laid out rectangle,
// not the wider one of a text that runs on, and does not ask whether the control is enabled.
forms::Control* TtyWindow::ControlAt(int x, int y) const {
  std::vector<forms::Control*> order = DrawOrder();
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    forms::Control* c = *it;
    if (!c->Visible() || c->GetKind() == Kind::kLine || c->GetKind() == Kind::kTimer) continue;
    if (ControlRect(*c).Contains(x, y)) return c;
  }
  return nullptr;
}

// Moves the view only when the model's top or current entry differs from what was last seen, so a
// place the user scrolled to survives redraws. `first` is a row in a vertical list and a column
// otherwise. The current entry is handled after the top and wins when both changed.
void TtyWindow::KeepInView(const forms::Control& c) {
  ListView& v = View(c);
  const ListGeometry g = ListShape(c);
  const int index = ListIndexOf(c);
  if (c.GetKind() == Kind::kListBox) {
    const int top = static_cast<const forms::ListBox&>(c).TopIndex();
    if (top != v.seenTop) {
      v.seenTop = top;
      // With 5 rows, a top entry of 12 lies in column 2.
      v.first = g.vertical ? top : top / g.rows;
    }
  }
  // The view moves by as little as brings the entry in: with 8 rows from entry 0, entry 10 makes
  // entry 3 the first. Without a current entry (-1) the view stays.
  if (index != v.seenIndex && index >= 0) {
    v.seenIndex = index;
    if (g.vertical) {
      if (index < v.first) v.first = index;
      if (index >= v.first + g.rows) v.first = index - g.rows + 1;
    } else {
      const int col = index / g.rows;
      const int shown = std::max(1, g.columns);
      if (col < v.first) v.first = col;
      if (col >= v.first + shown) v.first = col - shown + 1;
    }
  }
  // The furthest start that still fills the view: 23 entries in 5 rows make 5 columns, so with 3
  // shown it is column 2. The clamp runs on every call, which also pulls the view back after the
  // list got shorter.
  const int last = g.vertical ? std::max(0, g.count - g.rows)
                              : std::max(0, (g.count + g.rows - 1) / g.rows - std::max(1, g.columns));
  v.first = std::clamp(v.first, 0, last);
}

// The step is in rows or columns, as the list scrolls, and may overshoot: KeepInView brings it
// back into range.
void TtyWindow::ScrollList(const forms::Control& c, int delta) {
  View(c).first += delta;
  View(c).seenIndex = ListIndexOf(c);  // the view moves away from the entry on purpose
  KeepInView(c);
  fe->MarkDirty();
}

int TtyWindow::EntryAt(const forms::Control& c, int x, int y) {
  const ListGeometry g = ListShape(c);
  if (!g.inner.Contains(x, y)) return -1;
  // The view is brought up to date first, so that the answer fits the list as it stands now.
  KeepInView(c);
  const ListView& v = View(c);
  int i;
  if (g.vertical) {
    i = v.first + (y - g.inner.y);
  } else {
    const int col = (x - g.inner.x) / g.colWidth;
    if (col >= std::max(1, g.columns)) return -1;
    // With 5 rows, columns of 6 cells and the view at column 1, a point 8 across and 2 down is in
    // the second shown column: (1 + 1) * 5 + 2 = entry 12.
    i = (v.first + col) * g.rows + (y - g.inner.y);
  }
  return i < g.count ? i : -1;
}

void TtyWindow::Draw(bool active) {
  forms::Form* f = Model();
  if (!f || !f->Visible() || f->GetWindowState() == forms::WindowState::kMinimized) return;
  Layout();
  Screen& s = fe->GetScreen();
  // The frame and caption need the whole window as the clip; it is narrowed to the client area
  // once they are drawn.
  s.Clip(outer.Intersect({0, 0, s.Cols(), s.Rows()}));
  const Style back{f->ForeColor(), f->BackColor()};
  if (f->GetBorderStyle() != forms::BorderStyle::kNone) {
    const bool dbl = f->GetBorderStyle() != forms::BorderStyle::kFixedSingle;
    const Style frame{forms::kBlack, f->BackColor()};
    // The sides leave out the top row, which the caption bar fills, and the bottom row, which has
    // corners.
    for (int y = outer.y + 1; y < outer.y + outer.h - 1; ++y) {
      s.Put(outer.x, y, dbl ? Glyph::kDV : Glyph::kV, frame);
      s.Put(outer.x + outer.w - 1, y, dbl ? Glyph::kDV : Glyph::kV, frame);
    }
    const int bottom = outer.y + outer.h - 1;
    s.Put(outer.x, bottom, dbl ? Glyph::kDBottomLeft : Glyph::kBottomLeft, frame);
    s.Put(outer.x + outer.w - 1, bottom, dbl ? Glyph::kDBottomRight : Glyph::kBottomRight, frame);
    for (int x = outer.x + 1; x < outer.x + outer.w - 1; ++x)
      s.Put(x, bottom, dbl ? Glyph::kDH : Glyph::kH, frame);
    // The caption bar: the active window's in the caption colour.
    const Style bar =
        active ? Style{kCaptionText, kActiveCaption, false, true} : Style{forms::kBlack, forms::kWhite};
    s.Fill({outer.x, outer.y, outer.w, 1}, bar);
    int left = outer.x + 1, right = outer.x + outer.w - 1;
    if (f->ControlBox() && outer.w >= 8) {
      // In a window 30 cells wide the box takes columns 26 to 28 and the caption 1 to 24, leaving
      // a blank between them. Under 8 cells the caption has the row to itself.
      s.Text(outer.x + outer.w - 4, outer.y, "[x]", bar, 3);
      right -= 4;
    }
    const std::string& cap = f->Caption();
    const int room = std::max(0, right - left);
    const int len = std::min(Chars(cap), room);
    s.Text(left + (room - len) / 2, outer.y, cap, bar, room);
  }
  // From here on drawing cannot reach the frame. Printed lines go on before the controls, which
  // therefore cover them.
  s.Clip(client.Intersect({0, 0, s.Cols(), s.Rows()}));
  s.Fill(client, back);
  const double sx = fe->CellWidth();
  for (const forms::Form::PrintedLine& line : f->Printed())
    s.Text(client.x + Round(line.x / sx), client.y + Round(MapY(line.y)), line.text, back, client.w);
  SpillTexts();
  // A label that runs on may cross a bar that shows nothing: it is drawn after the others.
  std::vector<forms::Control*> order = DrawOrder();
  std::stable_partition(order.begin(), order.end(), [this](const forms::Control* c) {
    return c->GetKind() != Kind::kLabel || !spilled_.count(c->Handle());
  });
  for (forms::Control* c : order) {
    if (!c->Visible()) continue;
    Rect r = ControlRect(*c);
    if (r.Empty()) continue;
    if (auto it = spilled_.find(c->Handle()); it != spilled_.end()) r = it->second;
    // Each control is clipped to its own cells, and a text that runs on to its widened ones.
    s.Clip(r.Intersect(client).Intersect({0, 0, s.Cols(), s.Rows()}));
    DrawControl(*c, r, active);
    // The form is looked up again after each control, and the loop ends before touching another
    // pointer if it is gone.
    if (!Model()) return;
  }
  s.NoClip();
}

namespace {

// Whether the text fits `w` cells across in at most `h` rows without a word cut.
bool FitsWrapped(const std::string& text, int w, int h) {
  // Words are measured first, because WrapText would cut one that is too long and the row count
  // alone would not show it.
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = text.find_first_of(" \n", i);
    if (j == std::string::npos) j = text.size();
    if (Chars(std::string_view(text).substr(i, j - i)) > w) return false;
    i = j + 1;
  }
  return static_cast<int>(WrapText(text, w).size()) <= h;
}

}  // namespace

// Fills spilled_ with wider rectangles for this frame. It marks the cells of the shown controls,
// then goes through the texts in the form's order and marks what each one takes, so an earlier
// control has first choice and no two claim the same free cell.
void TtyWindow::SpillTexts() {
  // At 80 columns the scaled boxes of labels and buttons are often a little short of their
  // texts: those use the free cells beside them, which no other control takes, the model's
  // layout staying as it is.
  spilled_.clear();
  forms::Form* f = Model();
  if (!f || client.Empty()) return;
  std::vector<char> taken(static_cast<std::size_t>(client.w) * static_cast<std::size_t>(client.h), 0);
  // Clipping to the client area keeps the index inside the grid, even for a control that hangs
  // over the window's edge.
  auto mark = [&](const Rect& r) {
    const Rect c = r.Intersect(client);
    for (int y = c.y; y < c.y + c.h; ++y)
      for (int x = c.x; x < c.x + c.w; ++x)
        taken[static_cast<std::size_t>((y - client.y) * client.w + (x - client.x))] = 1;
  };
  // Answers for a whole column of cells beside the rectangle: every row must be free, and anything
  // outside the client area counts as taken.
  auto free = [&](int x, const Rect& r) {
    if (x < client.x || x >= client.x + client.w) return false;
    for (int y = r.y; y < r.y + r.h; ++y) {
      if (y < client.y || y >= client.y + client.h) return false;
      if (taken[static_cast<std::size_t>((y - client.y) * client.w + (x - client.x))]) return false;
    }
    return true;
  };
  std::vector<forms::Control*> shown;
  for (forms::Control* c : f->Controls()) {
    if (!c || !c->Visible() || c->GetKind() == Kind::kLine || c->GetKind() == Kind::kTimer) continue;
    if (ControlRect(*c).Empty()) continue;
    shown.push_back(c);
    // An empty label on the window's own colour shows nothing, nor does a button one cell wide
    // without a caption (the bar beside a list): their cells are free for a text that runs on.
    if (c->GetKind() == Kind::kLabel && c->Caption().empty() && c->BackColor() == f->BackColor()) continue;
    if (c->GetKind() == Kind::kCommandButton && c->Caption().empty() && ControlRect(*c).w == 1) continue;
    mark(ControlRect(*c));
  }
  for (forms::Control* c : shown) {
    const Kind k = c->GetKind();
    if (k != Kind::kLabel && k != Kind::kCommandButton && k != Kind::kCheckBox && k != Kind::kOptionButton)
      continue;
    const Rect r = ControlRect(*c);
    const std::string text = ParseMnemonic(c->Caption()).text;
    if (text.empty()) continue;
    int need = 0;
    enum { kRight, kLeft, kBoth } side = kRight;
    if (k == Kind::kLabel) {
      const auto align = static_cast<const forms::Label&>(*c).GetAlignment();
      side = align == forms::Alignment::kRight ? kLeft : align == forms::Alignment::kCentre ? kBoth : kRight;
      if (FitsWrapped(text, r.w, r.h)) continue;
      need = Chars(text);
      // Looks for the smallest width that fits the rows the label has. "Save all files" in 5 by 2
      // cells needs 8, for "Save all" above "files", and not the 14 of a single line.
      for (int w = r.w + 1; r.h > 1 && w < need; ++w)
        if (FitsWrapped(text, w, r.h)) {
          need = w;
          break;
        }
    } else if (k == Kind::kCommandButton) {
      side = kBoth;
      // A button grows when its caption is wider than the button, and then asks for a blank on
      // each side. "Cancel" stays in 6 cells, but in 5 it asks for 8.
      need = Chars(text) + 2;
      if (Chars(text) <= r.w) continue;
    } else {
      // Four cells are for the mark and the blank after it, the same offset DrawControl uses for
      // the text.
      need = Chars(text) + 4;
    }
    const int extra = need - r.w;
    if (extra <= 0) continue;
    int left = 0, right = 0;
    while (left < extra && free(r.x - left - 1, r)) ++left;
    while (right < extra && free(r.x + r.w + right, r)) ++right;
    // A text still cut keeps a blank cell before its neighbour, so that the two do not read as
    // one.
    auto neighbour = [&](int x) { return x >= client.x && x < client.x + client.w; };
    // A window edge needs no such blank, so the test looks for a cell inside the client area.
    if (left < extra && left > 0 && neighbour(r.x - left - 1)) --left;
    if (right < extra && right > 0 && neighbour(r.x + r.w + right)) --right;
    int addLeft = 0, addRight = 0;
    if (side == kRight) addRight = right;
    if (side == kLeft) addLeft = left;
    if (side == kBoth) {
      // Half goes to each side, and what one side lacks the other takes if it can. With 5 cells
      // wanted, 5 free on the left and 1 on the right, the left first gets 2, the right 1, and
      // then the left is raised to 4.
      addLeft = std::min(left, extra / 2);
      addRight = std::min(right, extra - addLeft);
      addLeft = std::min(left, extra - addRight);
    }
    if (addLeft + addRight == 0) continue;
    const Rect t{r.x - addLeft, r.y, r.w + addLeft + addRight, r.h};
    spilled_[c->Handle()] = t;
    mark(t);
  }
}

void TtyWindow::DrawScrollBar(const Rect& track, bool vertical, int pos, int range, int page,
                              const Style& st) {
  Screen& s = fe->GetScreen();
  const int len = vertical ? track.h : track.w;
  if (len < 1) return;
  auto at = [&](int i, Glyph g) {
    if (vertical) s.Put(track.x, track.y + i, g, st);
    else s.Put(track.x + i, track.y, g, st);
  };
  int from = 0, to = len;
  // Under three cells there is no room for arrows and a track, so the track takes everything.
  if (len >= 3) {
    at(0, vertical ? Glyph::kUp : Glyph::kLeft);
    at(len - 1, vertical ? Glyph::kDown : Glyph::kRight);
    from = 1;
    to = len - 1;
  }
  const int inner = to - from;
  for (int i = from; i < to; ++i) at(i, Glyph::kShade);
  if (inner > 0) {
    // The thumb is one cell. On a bar of 10 cells, 8 are track, and position 50 of 100 gives 50 *
    // 7 / 100 = 3, the fourth of them. The product is taken in long long because large scroll
    // values could overflow an int; a range of 0 puts the thumb at the start.
    int thumb = range > 0 ? static_cast<int>(static_cast<long long>(pos) * (inner - 1) / range) : 0;
    thumb = std::clamp(thumb, 0, inner - 1);
    at(from + thumb, Glyph::kBlock);
  }
}

void TtyWindow::DrawList(forms::Control& c, const Rect& r, bool focused) {
  Screen& s = fe->GetScreen();
  const Style base{c.Enabled() ? c.ForeColor() : kGreyText, c.BackColor()};
  s.Fill(r, base);
  const ListGeometry g = ListShape(c);
  KeepInView(c);
  const ListView& v = View(c);
  // The inner width differs from the outer one only when ListShape chose a frame.
  const bool framed = g.inner.w != r.w;
  if (framed) {
    s.Outline(r, base);
  }
  const int index = ListIndexOf(c);
  // Only the entries in view are read.
  const int shownColumns = g.vertical ? 1 : std::max(1, g.columns);
  for (int col = 0; col < shownColumns; ++col) {
    for (int row = 0; row < g.rows; ++row) {
      // This is the same mapping as in EntryAt. The two must change together, or a click would
      // pick another entry than the one drawn.
      const int i = g.vertical ? v.first + row : (v.first + col) * g.rows + row;
      if (i >= g.count) break;
      const int x = g.inner.x + col * g.colWidth;
      const int y = g.inner.y + row;
      const bool sel = ListSelectedOf(c, i);
      Style st = sel ? Style{kHighlightText, kHighlight} : base;
      if (i == index && focused) {
        st.underline = true;
        st.bold = true;
      }
      s.Fill({x, y, g.colWidth, 1}, st);
      s.Text(x, y, ListTextOf(c, i), st, g.colWidth);
    }
  }
  if (!framed) return;
  // The bar takes the place of the right frame line between the corners. Its range equals the
  // furthest start KeepInView allows: 20 entries in 8 rows scroll from 0 to 12.
  if (g.vertical && g.count > g.rows)
    DrawScrollBar({r.x + r.w - 1, r.y + 1, 1, r.h - 2}, true, v.first, g.count - g.rows, g.rows, base);
  if (!g.vertical) {
    const int columnsAll = (g.count + g.rows - 1) / g.rows;
    if (columnsAll > shownColumns)
      DrawScrollBar({r.x + 1, r.y + r.h - 1, r.w - 2, 1}, false, v.first, columnsAll - shownColumns,
                    shownColumns, base);
  }
}

void TtyWindow::DrawPicture(forms::PictureBox& p, const Rect& r) {
  Screen& s = fe->GetScreen();
  const int w = r.w, h = r.h;
  // The drawing goes into a cell buffer first: exclusive-or needs what lies beneath.
  struct Cell {
    char32_t ch = ' ';
    forms::Color fg, bg;
  };
  const forms::Color bg = ResolveColor(p.BackColor());
  // Colours are resolved before they enter the buffer, because exclusive-or on a system colour's
  // index would give nonsense.
  std::vector<Cell> cells(static_cast<std::size_t>(w * h), Cell{' ', ResolveColor(p.ForeColor()), bg});
  // A picture is shown only while the box has no drawing operations; otherwise the operations
  // alone make up the content.
  if (p.GetPicture() && p.Ops().empty()) {
    s.Fill(r, Style{p.ForeColor(), p.BackColor()});
    DrawPicture(p.Handle(), p.GetPicture(), r);
    return;
  }
  // Points outside the box give null, so an operation may run past the edges and just the part
  // inside is kept.
  auto cell = [&](int x, int y) -> Cell* {
    if (x < 0 || y < 0 || x >= w || y >= h) return nullptr;
    return &cells[static_cast<std::size_t>(y * w + x)];
  };
  for (const forms::DrawOp& op : p.Ops()) {
    // Each operation carries the scale it was drawn under. With scaleLeft 0 and scaleWidth 200 on
    // a box 40 cells wide, x = 50 falls on column 10.
    auto cx = [&](double x) { return (x - op.scaleLeft) / op.scaleWidth * w; };
    auto cy = [&](double y) { return (y - op.scaleTop) / op.scaleHeight * h; };
    const forms::Color color = ResolveColor(op.color);
    switch (op.type) {
      case forms::DrawOp::Type::kFillBox:
      case forms::DrawOp::Type::kBox: {
        int x0 = Round(cx(std::min(op.x1, op.x2))), x1 = Round(cx(std::max(op.x1, op.x2)));
        // Down the box, any row that is touched counts: a box from 2.2 to 2.6 still fills row 2,
        // where rounding both edges might leave nothing of a thin bar.
        int y0 = static_cast<int>(std::floor(cy(std::min(op.y1, op.y2))));
        int y1 = static_cast<int>(std::ceil(cy(std::max(op.y1, op.y2))));
        for (int y = y0; y < y1; ++y)
          for (int x = x0; x < x1; ++x) {
            Cell* c = cell(x, y);
            if (!c) continue;
            const bool edge = x == x0 || x == x1 - 1 || y == y0 || y == y1 - 1;
            if (op.type == forms::DrawOp::Type::kBox && !edge) continue;
            // Drawing the same box twice with the exclusive-or pen restores the background; the
            // mask keeps the result a 24-bit colour.
            c->bg = op.xorPen ? (c->bg ^ color) & 0xFFFFFF : color;
          }
        break;
      }
      case forms::DrawOp::Type::kLine: {
        const int x0 = Round(cx(op.x1)), y0 = static_cast<int>(std::floor(cy(op.y1)));
        const int x1 = Round(cx(op.x2)), y1 = static_cast<int>(std::floor(cy(op.y2)));
        // One step per cell along the longer side leaves no gaps. From (0, 0) to (4, 2) the rows
        // are 0, 0, 1, 1, 2. A line within one cell has n = 0, and the tests on n avoid the
        // division.
        const int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        for (int i = 0; i <= n; ++i) {
          const int x = n ? x0 + (x1 - x0) * i / n : x0, y = n ? y0 + (y1 - y0) * i / n : y0;
          if (Cell* c = cell(x, y)) {
            c->fg = color;
            // The background is left alone, so a line across a filled box keeps the box's colour
            // behind it.
            c->ch = y0 == y1 ? U'\x2500' : x0 == x1 ? U'\x2502' : U'*';
          }
        }
        break;
      }
      case forms::DrawOp::Type::kText: {
        const int y = static_cast<int>(std::floor(cy(op.y1) + 0.5));
        int x = Round(cx(op.x1));
        std::size_t i = 0;
        const std::string& t = op.text;
        while (i < t.size()) {
          const auto b = static_cast<unsigned char>(t[i]);
          char32_t ch = b;
          std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
          if (len > 1) {
            // The shift leaves the payload bits of the first byte, and each further byte adds six.
            // For C3 A9 that is 3, then 3 * 64 + 41 = 0xE9. The bound on k stops at the end of a
            // text that breaks off inside a character.
            ch = b & (0x3F >> (len - 1));
            for (std::size_t k = 1; k < len && i + k < t.size(); ++k)
              ch = (ch << 6) | (static_cast<unsigned char>(t[i + k]) & 0x3F);
          }
          i += len;
          if (Cell* c = cell(x, y)) {
            c->ch = ch;
            c->fg = color;
          }
          // The column moves on for characters outside the box too, so a text that starts left of
          // it shows its later part in the right place.
          ++x;
        }
        break;
      }
      case forms::DrawOp::Type::kIcon: {
        if (Cell* c = cell(Round(cx(op.x1)), static_cast<int>(std::floor(cy(op.y1))))) c->ch = U'\x25A3';
        break;
      }
    }
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Cell& c = cells[static_cast<std::size_t>(y * w + x)];
      const Style st{c.fg, c.bg};
      // The two line characters go out as glyphs, so that a terminal without Unicode can draw them
      // with its own line set.
      if (c.ch == U'\x2500') s.Put(r.x + x, r.y + y, Glyph::kH, st);
      else if (c.ch == U'\x2502') s.Put(r.x + x, r.y + y, Glyph::kV, st);
      else s.PutChar(r.x + x, r.y + y, c.ch, st);
    }
}

// The picture must not be null, which both callers check.
void TtyWindow::DrawPicture(int id, const forms::PicturePtr& picture, const Rect& r) {
  Screen& s = fe->GetScreen();
  // The cells first: they stand where the pixels cannot (covered, or no pixels at all).
  DrawPictureCells(s, *picture, r);
  // Until the terminal has said what it can draw, the mode is kCells and the work ends here.
  if (s.Pixels() == PixelMode::kCells) return;
  const auto [cw, ch] = s.CellPixels();
  const Rect full = FitPicture(*picture, r, cw, ch);
  // The clip in force holds the control, the window and the screen, so the pixels stay within all
  // three.
  const Rect shown = full.Intersect(s.ClipRect());
  // Pixels would lie over the window's other controls on the picture: those keep it in cells.
  if (forms::Form* f = Model())
    for (forms::Control* c : f->Controls())
      if (c && c->Handle() != id && c->Visible() && c->GetKind() != Kind::kLine &&
          c->GetKind() != Kind::kTimer && !ControlRect(*c).Intersect(shown).Empty())
        return;
  fe->OfferPicture(id, full, shown, picture);
}

// Expects the clip to be set by Draw, and `r` may be wider than ControlRect. Focus shows only in
// the active window.
void TtyWindow::DrawControl(forms::Control& c, const Rect& r, bool active) {
  Screen& s = fe->GetScreen();
  const bool focused = active && app->Focused() == &c;
  Style st{c.Enabled() ? c.ForeColor() : kGreyText, c.BackColor()};
  switch (c.GetKind()) {
    case Kind::kLabel: {
      const auto& l = static_cast<const forms::Label&>(c);
      s.Fill(r, st);
      const Mnemonic m = ParseMnemonic(l.Caption());
      const std::vector<std::string> lines = WrapText(m.text, r.w);
      // The bytes of the lines before this one, with one for each break, turn the underline's
      // place in the caption into a place in the line. "Open &file" wrapped after "Open" has its
      // underline at 5, and the second line starts at 5, so its first character is underlined.
      std::size_t offset = 0;
      for (std::size_t i = 0; i < lines.size() && static_cast<int>(i) < r.h; ++i) {
        const int len = std::min(Chars(lines[i]), r.w);
        int x = r.x;
        if (l.GetAlignment() == forms::Alignment::kRight) x = r.x + r.w - len;
        if (l.GetAlignment() == forms::Alignment::kCentre) x = r.x + (r.w - len) / 2;
        const int u = m.underline >= static_cast<int>(offset) &&
                              m.underline < static_cast<int>(offset + lines[i].size())
                          ? m.underline - static_cast<int>(offset)
                          : -1;
        s.Text(x, r.y + static_cast<int>(i), lines[i], st, r.w, u);
        offset += lines[i].size() + 1;
      }
      break;
    }
    case Kind::kCommandButton: {
      st.bg = c.BackColor();
      if (focused) st.bold = true;
      s.Fill(r, st);
      const Mnemonic m = ParseMnemonic(c.Caption());
      // The caption keeps a cell free on each side when there is room for it.
      const bool pad = Chars(m.text) + 2 <= r.w;
      const int room = pad ? r.w - 2 : r.w;
      // A caption too long for the button is never cut inside a word where whole words can
      // stand: over several rows when the button has them, else the words that fit.
      std::vector<std::string> lines = WrapText(m.text, room);
      // Rows that do not fit are dropped, but one is kept.
      if (static_cast<int>(lines.size()) > r.h) lines.resize(static_cast<std::size_t>(std::max(1, r.h)));
      const int top = r.y + (r.h - static_cast<int>(lines.size())) / 2;
      const int y = r.y + (r.h - 1) / 2;
      std::size_t offset = 0;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const int len = std::min(Chars(lines[i]), room);
        const int u = m.underline >= static_cast<int>(offset) &&
                              m.underline < static_cast<int>(offset + lines[i].size())
                          ? m.underline - static_cast<int>(offset)
                          : -1;
        s.Text(r.x + (pad ? 1 : 0) + (room - len) / 2, top + static_cast<int>(i), lines[i], st, room, u);
        offset += lines[i].size() + 1;
      }
      // Without the free cells at the sides the brackets would cover the caption, so bold alone
      // shows the focus then.
      if (focused && pad) {
        s.PutChar(r.x, y, '[', st);
        s.PutChar(r.x + r.w - 1, y, ']', st);
      }
      break;
    }
    case Kind::kTextBox: {
      const auto& t = static_cast<const forms::TextBox&>(c);
      s.Fill(r, st);
      const std::string& text = t.Text();
      ListView& v = View(c);
      const int caret = Chars(std::string_view(text).substr(
          0, static_cast<std::size_t>(std::clamp(t.SelStart(), 0, static_cast<int>(text.size())))));
      // The text shifts only as far as the caret needs, and the offset is kept between frames. In
      // 10 cells a caret at 12 makes the offset 3 and stands in the last cell.
      if (caret < v.textOffset) v.textOffset = caret;
      if (caret >= v.textOffset + r.w) v.textOffset = caret - r.w + 1;
      const std::size_t from = ByteOf(text, v.textOffset);
      const int y = r.y + (r.h - 1) / 2;
      s.Text(r.x, y, std::string_view(text).substr(from), st, r.w);
      if (focused && t.SelLength() > 0) {
        const int a = Chars(std::string_view(text).substr(0, static_cast<std::size_t>(t.SelStart())));
        const int b = a + Chars(std::string_view(text).substr(static_cast<std::size_t>(t.SelStart()),
                                                              static_cast<std::size_t>(t.SelLength())));
        Style sel{kHighlightText, kHighlight};
        for (int i = std::max(a, v.textOffset); i < b && i < v.textOffset + r.w; ++i)
          s.Text(r.x + i - v.textOffset, y, std::string_view(text).substr(ByteOf(text, i)), sel, 1);
      }
      if (focused) s.SetCursor(r.x + caret - v.textOffset, y);
      break;
    }
    case Kind::kCheckBox:
    case Kind::kOptionButton: {
      s.Fill(r, st);
      const int y = r.y + (r.h - 1) / 2;
      // Focus reverses the mark and makes the text bold, so it can be told from the checked state,
      // which changes the character inside.
      Style mark = st;
      if (focused) mark.reverse = true;
      if (c.GetKind() == Kind::kCheckBox) {
        const int v = static_cast<const forms::CheckBox&>(c).Value();
        s.Text(r.x, y, v == 1 ? "[X]" : v == 2 ? "[-]" : "[ ]", mark, r.w);
      } else {
        s.Text(r.x, y, "( )", mark, r.w);
        if (static_cast<const forms::OptionButton&>(c).Value()) s.Put(r.x + 1, y, Glyph::kBullet, mark);
      }
      const Mnemonic m = ParseMnemonic(c.Caption());
      Style text = st;
      text.bold = focused;
      // A mark of three cells and a blank come before the text; SpillTexts counts the same four.
      s.Text(r.x + 4, y, m.text, text, r.w - 4, m.underline);
      break;
    }
    case Kind::kComboBox:
    case Kind::kDriveListBox: {
      s.Fill(r, st);
      std::string text = c.GetKind() == Kind::kComboBox ? c.Text() : ListTextOf(c, ListIndexOf(c));
      Style t = st;
      const bool editable =
          c.GetKind() == Kind::kComboBox && static_cast<const forms::ComboBox&>(c).Style() == 0;
      // A box whose text can be edited shows focus with the cursor; the others have none and are
      // highlighted instead.
      if (focused && !editable) t = Style{kHighlightText, kHighlight};
      const int y = r.y + (r.h - 1) / 2;
      const int room = std::max(0, r.w - 1);
      const int len = Chars(text);
      // A long text is shown from its end, where the cursor is, with a cell kept for the cursor.
      // With 9 cells of room and 12 characters, 4 are skipped and the cursor stands at cell 8.
      const int skip = editable && len >= room ? len - room + 1 : 0;
      s.Text(r.x, y, std::string_view(text).substr(ByteOf(text, skip)), t, room);
      s.Put(r.x + r.w - 1, y, Glyph::kDown, Style{forms::kBlack, forms::kWindowGrey});
      if (focused && editable) s.SetCursor(r.x + std::min(len - skip, room - 1), y);
      break;
    }
    case Kind::kListBox:
    case Kind::kFileListBox:
    case Kind::kDirListBox: DrawList(c, r, focused); break;
    case Kind::kHScrollBar:
    case Kind::kVScrollBar: {
      const auto& b = static_cast<const forms::ScrollBar&>(c);
      const Style bar{forms::kBlack, forms::kWindowGrey};
      s.Fill(r, bar);
      // A bar thicker than one cell is drawn as a single row or column along its middle.
      const Rect track = b.Vertical() ? Rect{r.x + r.w / 2, r.y, 1, r.h} : Rect{r.x, r.y + r.h / 2, r.w, 1};
      // Values are taken from Min, so that the thumb starts at 0: 30 in a range of 10 to 50 is
      // position 20 of 40.
      DrawScrollBar(track, b.Vertical(), b.Value() - b.Min(), b.Max() - b.Min(), b.LargeChange(),
                    focused ? Style{forms::kBlack, forms::kWhite} : bar);
      break;
    }
    case Kind::kPictureBox: DrawPicture(static_cast<forms::PictureBox&>(c), r); break;
    case Kind::kImage: {
      // An image has no background of its own here: cells the picture leaves free take the form's
      // colour.
      s.Fill(r, Style{st.fg, form->BackColor()});
      const auto& img = static_cast<const forms::Image&>(c);
      if (img.GetPicture()) DrawPicture(c.Handle(), img.GetPicture(), r);
      break;
    }
    case Kind::kLine: {
      const auto& l = static_cast<const forms::LineControl&>(c);
      const Style line{l.BorderColor(), form->BackColor()};
      // The direction comes from the cells, not the model, so a line that rounds to a single cell
      // is drawn as a horizontal one.
      if (r.h == 1)
        for (int x = r.x; x < r.x + r.w; ++x) s.Put(x, r.y, Glyph::kH, line);
      else if (r.w == 1)
        for (int y = r.y; y < r.y + r.h; ++y) s.Put(r.x, y, Glyph::kV, line);
      break;
    }
    case Kind::kTimer: break;
  }
}

}  // namespace zx::tty
