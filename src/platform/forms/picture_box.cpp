// The picture box, which records what is drawn on it, and the image control.
#include <algorithm>
#include <memory>
#include <utility>

#include "platform/forms/application.h"
#include "platform/forms/controls.h"

namespace zx::forms {

// ---------------------------------------------------------------- PictureBox

PictureBox::PictureBox(Form& owner, std::string name) : Control(owner, std::move(name), Kind::kPictureBox) {
  backColor_ = kWhite;
}

// Stores two corners as an origin plus extents, which may be negative: Scale(0, 100, 100, 0) gives
// scaleTop_ 100 and scaleHeight_ -100, so y grows upwards. Operations already recorded keep the
// scale they were drawn with.
void PictureBox::Scale(double x1, double y1, double x2, double y2) {
  scaleLeft_ = x1;
  scaleTop_ = y1;
  scaleWidth_ = x2 - x1;
  scaleHeight_ = y2 - y1;
  userScale_ = true;
}

// The extents may keep their old values, because Record, TextWidth and TextHeight read them only
// while userScale_ is set. The current position is not converted.
void PictureBox::ResetScale() {
  userScale_ = false;
  scaleLeft_ = scaleTop_ = 0;
}

// The drawing calls all end here. Each operation gets its own copy of the scale in force, so that
// a later Scale or ResetScale does not move what is already drawn.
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
  // Fixed per operation like the scale. An xor box depends on what lies beneath it, so it never
  // counts as cover when operations are dropped.
  op.xorPen = drawMode_ == 7;
  ops_.push_back(std::move(op));
  // Pruning waits for a backlog, so that a short drawing keeps every operation it made.
  if (ops_.size() > kOpsBeforePruning && ops_.back().type == DrawOp::Type::kFillBox && !ops_.back().xorPen)
    DropCoveredOps();
  Notify(Prop::kDrawing);
}

namespace {
struct Interval {
  double lo, hi;
};
// Corners may be given in either order, so the ends are sorted before they are compared.
Interval XSpan(const DrawOp& op) { return {std::min(op.x1, op.x2), std::max(op.x1, op.x2)}; }
Interval YSpan(const DrawOp& op) { return {std::min(op.y1, op.y2), std::max(op.y1, op.y2)}; }
}  // namespace

// A box that is redrawn many times (a progress bar) would otherwise keep every operation ever
// drawn: an operation painted over entirely by later opaque boxes can no longer be seen.
void PictureBox::DropCoveredOps() {
  // Tests each operation against the boxes recorded after it and keeps the survivors in their
  // order, since later ones paint over earlier ones.
  std::vector<DrawOp> kept;
  kept.reserve(ops_.size());
  for (std::size_t i = 0; i < ops_.size(); ++i) {
    const DrawOp& op = ops_[i];
    bool covered = false;
    // The last operation has nothing above it. An icon records only its top left corner, so its
    // extent is not known here and it is kept.
    if (i + 1 < ops_.size() && op.type != DrawOp::Type::kIcon) {
      Interval ox = XSpan(op), oy = YSpan(op);
      std::vector<Interval> spans;
      for (std::size_t j = i + 1; j < ops_.size(); ++j) {
        const DrawOp& later = ops_[j];
        if (later.type != DrawOp::Type::kFillBox || later.xorPen) continue;
        // Coordinates compare only within one scale; a box drawn under another scale is passed
        // over, even if it would cover the same pixels.
        if (later.scaleLeft != op.scaleLeft || later.scaleTop != op.scaleTop ||
            later.scaleWidth != op.scaleWidth || later.scaleHeight != op.scaleHeight)
          continue;
        Interval ly = YSpan(later);
        // Only boxes that span the full height count. Two boxes that cover the upper and lower
        // halves are not combined, and the operation stays.
        if (ly.lo <= oy.lo && ly.hi >= oy.hi) spans.push_back(XSpan(later));
      }
      // Sorted by left end, the spans can be joined in one sweep. For an operation from 0 to 100,
      // boxes 0..40 and 40..100 move reach from 0 to 40 to 100: covered. With 50..100 as the
      // second box, 50 > 40 is a gap and the sweep stops.
      std::sort(spans.begin(), spans.end(), [](Interval a, Interval b) { return a.lo < b.lo; });
      double reach = ox.lo;
      for (const Interval& s : spans) {
        if (s.lo > reach) break;
        reach = std::max(reach, s.hi);
      }
      // The test of the first span matters for an operation of no width: at x = 50 with a single
      // box 60..70, reach is already 50, yet nothing covers it.
      covered = !spans.empty() && reach >= ox.hi && spans.front().lo <= ox.lo;
    }
    if (!covered) kept.push_back(op);
  }
  ops_ = std::move(kept);
}

// Leaves the current position at the second corner as it was passed, which is where a following
// Print starts.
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

// Writes at the current position and then moves to the start of the next line: printing at y = 10
// with a text height of 20 leaves y at 30 and x at the left edge of the scale.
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

// Unlike the shapes and Print, this leaves the current position alone.
void PictureBox::DrawIcon(PicturePtr icon, double x, double y) {
  DrawOp op;
  op.type = DrawOp::Type::kIcon;
  op.x1 = x;
  op.y1 = y;
  op.icon = std::move(icon);
  Record(std::move(op));
}

// Converts the measured width to the user's scale: a text 400 wide in a box 2000 wide with a scale
// width of 100 gives 400 * 100 / 2000 = 20. A box without width returns the measure unconverted,
// which avoids a division by zero.
double PictureBox::TextWidth(std::string_view text) const {
  TextExtent e = App().GetHost().MeasureText(GetFont(), text);
  double sw = userScale_ ? scaleWidth_ : Width();
  return Width() > 0 ? e.width * sw / Width() : e.width;
}

// An empty text is measured by a sample, so that printing an empty line still moves down by a
// line.
double PictureBox::TextHeight(std::string_view text) const {
  TextExtent e = App().GetHost().MeasureText(GetFont(), text.empty() ? std::string_view("Ag") : text);
  double sh = userScale_ ? scaleHeight_ : Height();
  return Height() > 0 ? e.height * sh / Height() : e.height;
}

// Forgets the recorded operations and returns to the scale's origin; picture_ stays.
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

// Does not resize the control; with stretch off, the next SetPicture does.
void Image::SetStretch(bool on) {
  stretch_ = on;
  Notify(Prop::kPicture);
}

// Without stretch the control takes the picture's size: 32 pixels at 15 twips per pixel make 480.
// No picture makes it 0 by 0. The picture is stored before Move, whose geometry notice may already
// lead the observer to read it.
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

}  // namespace zx::forms
