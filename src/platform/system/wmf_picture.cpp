/*
 * Turns a Windows metafile, from memory or from disk, into a picture of 32-bit pixels. DecodeWmf
 * checks the header, settles the picture's size, then walks the records in order and hands each to
 * a Player, which keeps the drawing state and object table and paints on a Canvas. Coordinates
 * stay in logical units until the Player maps them through the window origin and extent to pixels.
 * Both classes charge one work counter on the Canvas, and when it runs over, the picture is
 * returned as far as it was painted. A bad header or size throws, while a malformed record length
 * just ends the walk.
 */
#include "platform/system/wmf_picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <queue>
#include <vector>

#include "platform/dosfs/dos_error.h"
#include "platform/system/safe_read.h"

namespace zx::sys {

namespace {

constexpr int kInvalidPicture = 481;
// The first four bytes of a file that has the extra 22-byte placeable header in front of the
// normal one.
constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
// Every step of drawing is counted, in units of roughly a nanosecond: a scan line, each edge
// looked at, each crossing sorted (n log n), each shape set up, every four pixels written. A
// file of a few bytes may ask for a million full-canvas fills and one of a few megabytes for a
// million edges on every scan line, so drawing stops once this much work is done; no picture
// holds the window for long.
constexpr std::uint64_t kWorkBudget = kWmfWorkBudget;
constexpr std::uint64_t kLineCost = 16;   // one scan line of a fill, before its edges
constexpr std::uint64_t kShapeCost = 64;  // setting up one fill or stroke
constexpr std::uint64_t kPixelsPerUnit = 4;

// Sorting n things: n log2 n comparisons, each worth about two units.
std::uint64_t SortCost(std::size_t n) {
  // Ends as the smallest power of two exponent that reaches n, but at least 1: for n = 1000 it is
  // 10, which makes the cost 20000.
  std::uint64_t log = 1;
  while ((std::size_t{1} << log) < n && log < 63) ++log;
  return 2 * static_cast<std::uint64_t>(n) * log;
}
constexpr int kMaxSavedStates = 64;
// In canvas pixels, applied after the pen's width has been scaled.
constexpr double kMaxPenWidth = 512;

[[noreturn]] void Invalid() { throw dosfs::DosError(kInvalidPicture, "Invalid picture"); }

// Read byte by byte, low byte first, so neither alignment nor the host's byte order matters. The
// caller must have checked that the bytes are there.
std::uint16_t U16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::int16_t S16(const unsigned char* p) { return static_cast<std::int16_t>(U16(p)); }
std::uint32_t U32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Record functions.
enum : std::uint16_t {
  kEof = 0x0000,
  kSaveDc = 0x001E,
  kSetBkMode = 0x0102,
  kSetMapMode = 0x0103,
  kSetPolyFillMode = 0x0106,
  kRestoreDc = 0x0127,
  kSelectObject = 0x012D,
  kDeleteObject = 0x01F0,
  kSetBkColor = 0x0201,
  kSetTextColor = 0x0209,
  kSetWindowOrg = 0x020B,
  kSetWindowExt = 0x020C,
  kCreatePenIndirect = 0x02FA,
  kCreateFontIndirect = 0x02FB,
  kCreateBrushIndirect = 0x02FC,
  kLineTo = 0x0213,
  kMoveTo = 0x0214,
  kPolygon = 0x0324,
  kPolyline = 0x0325,
  kEllipse = 0x0418,
  kRectangle = 0x041B,
  kSetPixel = 0x041F,
  kPolyPolygon = 0x0538,
  kRoundRect = 0x061C,
  kCreatePalette = 0x00F7,
  kCreatePatternBrush = 0x01F9,
  kDibCreatePatternBrush = 0x0142,
  kCreateRegion = 0x06FF,
};

struct Pt {
  double x, y;
};

// Swaps red and blue and makes the colour opaque: 0x000000FF, pure red, becomes 0xFFFF0000. The
// top byte of the input is ignored.
std::uint32_t Argb(std::uint32_t colorRef) {
  std::uint32_t r = colorRef & 0xFF, g = (colorRef >> 8) & 0xFF, b = (colorRef >> 16) & 0xFF;
  return 0xFF000000u | r << 16 | g << 8 | b;
}

struct Pen {
  bool none = false;
  double width = 0;  // logical units; 0 is one pixel
  std::uint32_t color = 0xFF000000u;
};
struct Brush {
  bool hollow = false;
  std::uint32_t color = 0xFFFFFFFFu;
};
// One slot of the object table. Only the member that matches `kind` has a meaning, and a
// default-made object is a free slot.
struct GdiObject {
  enum class Kind { kFree, kPen, kBrush, kOther } kind = Kind::kFree;
  Pen pen;
  Brush brush;
};
// All that a save and restore must bring back. Pen and brush are copies, not slot numbers, so a
// selected object can be deleted from the table and drawing still goes on with it.
struct State {
  Pen pen;
  Brush brush;
  bool winding = false;
  double orgX = 0, orgY = 0, extX = 1, extY = 1;
  double curX = 0, curY = 0;
};

// A row-by-row pixel buffer with the work counter. Pixels start at 0, fully transparent, and the
// colours from Argb are opaque, so untouched parts of the picture stay see-through.
class Canvas {
 public:
  // Both sides are at least one pixel.
  Canvas(int w, int h)
      : w_(w),
        h_(h),
        stride_(static_cast<std::size_t>(w)),
        pixels_(stride_ * static_cast<std::size_t>(h), 0u) {}
  int W() const { return w_; }
  int H() const { return h_; }
  // The counter only grows, so once this is true it stays true and each loop that tests it winds
  // down.
  bool Exhausted() const { return work_ > kWorkBudget; }
  // Counts work done outside the canvas (reading points, converting them).
  void Spend(std::uint64_t units) { work_ += units; }
  std::uint64_t Work() const { return work_; }
  // Leaves the canvas without its pixels, so nothing may be drawn on it afterwards.
  std::vector<std::uint32_t> Take() { return std::move(pixels_); }

  // Points off the canvas are dropped but still counted, so a file cannot ask for endless
  // invisible pixels at no cost.
  void Plot(long x, long y, std::uint32_t c) {
    ++work_;
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    pixels_[static_cast<std::size_t>(y) * stride_ + static_cast<std::size_t>(x)] = c;
  }

  // Fills the polygons together, sampling each pixel at its centre.
  void Fill(const std::vector<std::vector<Pt>>& polys, std::uint32_t color, bool winding) {
    // An edge is stored from top to bottom, with `dir` keeping which way it was drawn for the
    // winding rule. Its x at height y is x0 + (y - y0) * slope.
    struct Edge {
      double yTop, yBottom, x0, y0, slope;
      int dir;
    };
    std::vector<Edge> edges;
    std::size_t total = 0;
    for (const auto& p : polys) total += p.size();
    // Charged before the edges are stored and sorted, so a shape that is too large costs no
    // memory.
    work_ += kShapeCost + total + SortCost(total);
    if (Exhausted()) return;
    edges.reserve(total);
    for (const auto& p : polys) {
      for (std::size_t i = 0; i < p.size(); ++i) {
        // The modulo joins the last point to the first, so open point lists are filled as closed
        // shapes.
        Pt a = p[i], b = p[(i + 1) % p.size()];
        // A level edge crosses no scan line and would divide by zero in the slope; values that are
        // not finite would upset the sorting.
        if (a.y == b.y || !std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) ||
            !std::isfinite(b.y))
          continue;
        int dir = b.y > a.y ? 1 : -1;
        if (dir < 0) std::swap(a, b);
        edges.push_back({a.y, b.y, a.x, a.y, (b.x - a.x) / (b.y - a.y), dir});
      }
    }
    if (edges.empty()) return;
    // Sorted by top so that `next` can move through the list once, adding edges as the scan line
    // reaches them.
    std::sort(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) { return l.yTop < r.yTop; });
    double minY = edges.front().yTop, maxY = 0;
    for (const Edge& e : edges) maxY = std::max(maxY, e.yBottom);
    // Only rows of the canvas are walked, however far the shape reaches above or below it.
    long yStart = std::max<long>(0, static_cast<long>(std::floor(std::max(minY, -1.0))));
    long yEnd = std::min<long>(h_ - 1, static_cast<long>(std::ceil(std::min(maxY, static_cast<double>(h_)))));
    std::vector<const Edge*> active;
    std::vector<std::pair<double, int>> crossings;
    std::size_t next = 0;
    for (long y = yStart; y <= yEnd && !Exhausted(); ++y) {
      // The centre of the row. An edge from y = 1 to y = 3 is crossed at 1.5 and 2.5 but not at
      // 3.5, so it covers rows 1 and 2.
      double yc = static_cast<double>(y) + 0.5;
      while (next < edges.size() && edges[next].yTop <= yc) active.push_back(&edges[next++]);
      // The line's whole cost is known before it is drawn: a line with a million crossings is
      // not started once the budget cannot pay for it.
      work_ += kLineCost + active.size() + SortCost(active.size());
      if (Exhausted()) break;
      // An edge counts from its top up to, but not including, its bottom. Where one edge ends and
      // the next begins at the same height, exactly one is crossed, so no row gains or loses a
      // crossing.
      active.erase(
          std::remove_if(active.begin(), active.end(), [yc](const Edge* e) { return e->yBottom <= yc; }),
          active.end());
      crossings.clear();
      for (const Edge* e : active)
        if (e->yTop <= yc) crossings.push_back({e->x0 + (yc - e->y0) * e->slope, e->dir});
      // The spans below are made from neighbouring crossings, which must therefore run from left
      // to right.
      std::sort(crossings.begin(), crossings.end());
      int wind = 0;
      for (std::size_t i = 0; i + 1 < crossings.size(); ++i) {
        // With two nested squares drawn the same way round, the directions are 1, 1, -1, -1. The
        // winding sums 1, 2, 1 fill everything, while the plain counts 1, 2, 3 leave the middle
        // span open as a hole.
        wind += winding ? crossings[i].second : 1;
        bool inside = winding ? wind != 0 : (wind % 2) != 0;
        if (inside) Span(y, crossings[i].first, crossings[i + 1].first, color);
      }
    }
  }

  // A line of the pen's width (in pixels).
  void Stroke(Pt a, Pt b, std::uint32_t color, double width) {
    work_ += kShapeCost;
    // A quadrilateral less than a pixel wide can slip between pixel centres and leave gaps, while
    // Thin draws an unbroken line.
    if (width <= 1.5) {
      Thin(a, b, color);
      return;
    }
    double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
    // Written as a negation so that NaN is caught too; a wide line of no length draws nothing.
    if (!(len > 0) || !std::isfinite(len)) return;
    // Half the width, at right angles to the line. From (0, 0) to (10, 0) with width 4 the offset
    // is (0, 2), and the corners lie at y = 2 and y = -2. The ends are cut flat at the end points.
    double nx = -dy / len * width / 2, ny = dx / len * width / 2;
    Fill({{{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}}}, color,
         true);
  }

 private:
  void Span(long y, double xa, double xb, std::uint32_t color) {
    // Paints the pixels whose centres lie from xa up to, but not including, xb: 1.2 to 3.7 gives
    // pixels 1, 2 and 3. Spans that meet at one x therefore never share a pixel.
    double lo = std::max(std::ceil(xa - 0.5), 0.0),
           hi = std::min(std::ceil(xb - 0.5), static_cast<double>(w_));
    if (!(lo < hi)) return;
    std::uint32_t* row = &pixels_[static_cast<std::size_t>(y) * stride_];
    std::fill(row + static_cast<long>(lo), row + static_cast<long>(hi), color);
    // The extra unit keeps spans of fewer than four pixels from being free.
    work_ += static_cast<std::uint64_t>(hi - lo) / kPixelsPerUnit + 1;
  }

  // A one-pixel line, clipped to the canvas first so that a far-away line costs nothing.
  void Thin(Pt a, Pt b, std::uint32_t color) {
    double t0 = 0, t1 = 1, dx = b.x - a.x, dy = b.y - a.y;
    // Cuts the line's range t0 to t1 against one side. A negative p means the line enters there
    // and raises t0, a positive one that it leaves and lowers t1; at 0 it runs parallel and is
    // kept only if inside. For a level line from x = -50 to 150 on a canvas 100 wide, t runs from
    // 0.245 to 0.75, which is x = -1 to 100.
    auto clip = [&](double p, double q) {
      if (p == 0) return q >= 0;
      double r = q / p;
      if (p < 0) {
        if (r > t1) return false;
        t0 = std::max(t0, r);
      } else {
        if (r < t0) return false;
        t1 = std::min(t1, r);
      }
      return true;
    };
    // The clip box reaches slightly past the canvas on each side; Plot drops what falls outside.
    double lo = -1, hiX = w_, hiY = h_;
    if (!clip(-dx, a.x - lo) || !clip(dx, hiX - a.x) || !clip(-dy, a.y - lo) || !clip(dy, hiY - a.y)) return;
    Pt p{a.x + t0 * dx, a.y + t0 * dy}, q{a.x + t1 * dx, a.y + t1 * dy};
    long x0 = std::lround(std::floor(p.x)), y0 = std::lround(std::floor(p.y));
    long x1 = std::lround(std::floor(q.x)), y1 = std::lround(std::floor(q.y));
    long sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    // Bresenham's line: `ey` is kept negative so that one error value can steer both axes.
    long ex = std::labs(x1 - x0), ey = -std::labs(y1 - y0), err = ex + ey;
    for (;;) {
      Plot(x0, y0, color);
      // The only way out of the loop. Both end pixels are painted, and the clipping above keeps
      // the number of steps near the canvas size.
      if (x0 == x1 && y0 == y1) break;
      long e2 = 2 * err;
      if (e2 >= ey) {
        err += ey;
        x0 += sx;
      }
      if (e2 <= ex) {
        err += ex;
        y0 += sy;
      }
    }
  }

  int w_, h_;
  std::size_t stride_;
  std::vector<std::uint32_t> pixels_;
  std::uint64_t work_ = 0;
};

// Carries out metafile records one at a time on a borrowed canvas. Objects are known by slot
// number, as in the file, and a record too short for its parameters is skipped.
class Player {
 public:
  Player(Canvas& canvas, std::size_t objectSlots) : canvas_(canvas), objects_(objectSlots) {
    for (std::size_t i = 0; i < objectSlots; ++i) free_.push(static_cast<int>(i));
  }
  // Lets DecodeWmf set the starting window before the first record is played.
  State& S() { return s_; }

  // One record; `p` holds `n` parameter bytes.
  void Play(std::uint16_t fn, const unsigned char* p, std::size_t n) {
    // Parameter i as a signed 16-bit number. Records hold a call's parameters in reverse order, so
    // y comes before x and bottom before left. It checks no bounds: `need` must have passed first.
    auto arg = [&](std::size_t i) -> double { return S16(p + 2 * i); };
    auto need = [&](std::size_t bytes) { return n >= bytes; };
    switch (fn) {
      case kSetWindowOrg:
        if (need(4)) s_.orgY = arg(0), s_.orgX = arg(1);
        break;
      case kSetWindowExt:
        if (need(4)) s_.extY = arg(0), s_.extX = arg(1);
        break;
      case kSetPolyFillMode:
        if (need(2)) s_.winding = U16(p) == 2;
        break;
      case kSetBkColor:
      case kSetTextColor:
      case kSetBkMode:
      case kSetMapMode: break;  // nothing drawn here uses them
      case kMoveTo:
        if (need(4)) s_.curY = arg(0), s_.curX = arg(1);
        break;
      case kLineTo:
        if (need(4)) {
          Pt to{arg(1), arg(0)};
          StrokeLine({s_.curX, s_.curY}, to);
          // The position moves even when the pen is null and nothing was drawn, since the next
          // line starts from here.
          s_.curX = to.x, s_.curY = to.y;
        }
        break;
      case kSetPixel:
        if (need(8)) {
          // The colour fills the first four bytes, so y and x are the third and fourth parameters.
          Pt d = Dev({arg(3), arg(2)});
          canvas_.Plot(std::lround(std::floor(d.x)), std::lround(std::floor(d.y)), Argb(U32(p)));
        }
        break;
      case kRectangle:
        if (need(8)) Shape(Box(arg(3), arg(2), arg(1), arg(0), 0, 0));
        break;
      case kRoundRect:
        if (need(12)) Shape(Box(arg(5), arg(4), arg(3), arg(2), arg(1), arg(0)));
        break;
      case kEllipse:
        if (need(8)) Shape(EllipsePoints(arg(3), arg(2), arg(1), arg(0)));
        break;
      case kPolygon:
      case kPolyline: {
        if (!need(2)) break;
        std::size_t count = U16(p);
        // The count comes from the file, so it is checked against the record before any point is
        // read: 3 points need 14 bytes.
        if (n < 2 + count * 4) break;
        std::vector<Pt> pts = Points(p + 2, count);
        if (fn == kPolygon) Shape(pts);
        else Outline(pts, false);
        break;
      }
      case kPolyPolygon: {
        if (!need(2)) break;
        std::size_t polys = U16(p);
        if (n < 2 + polys * 2) break;
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < polys; ++i) total += U16(p + 2 + 2 * i);
        if (n < 2 + polys * 2 + total * 4) break;
        std::vector<std::vector<Pt>> all;
        const unsigned char* q = p + 2 + polys * 2;
        for (std::size_t i = 0; i < polys; ++i) {
          std::size_t c = U16(p + 2 + 2 * i);
          all.push_back(Points(q, c));
          q += c * 4;
        }
        // Filled in one call so that polygons inside others can leave holes; the outlines follow
        // one by one, on top of the fill.
        if (!s_.brush.hollow) canvas_.Fill(DevAll(all), s_.brush.color, s_.winding);
        for (const auto& poly : all) Outline(poly, true);
        break;
      }
      case kCreatePenIndirect:
        if (need(10)) {
          GdiObject o;
          o.kind = GdiObject::Kind::kPen;
          o.pen.none = (U16(p) & 0x0F) == 5;  // PS_NULL
          // The width is stored as a point of which only x is used, so the colour starts at byte
          // 6.
          o.pen.width = std::abs(arg(1));
          o.pen.color = Argb(U32(p + 6));
          Create(o);
        }
        break;
      case kCreateBrushIndirect:
        if (need(6)) {
          GdiObject o;
          o.kind = GdiObject::Kind::kBrush;
          std::uint16_t style = U16(p);
          // Hatched brushes are drawn as solid ones in their colour.
          o.brush.hollow = !(style == 0 || style == 2);
          o.brush.color = Argb(U32(p + 2));
          Create(o);
        }
        break;
      case kCreateFontIndirect:
      case kCreatePalette:
      case kCreatePatternBrush:
      case kDibCreatePatternBrush:
      case kCreateRegion: {
        // Not drawn with, but each takes a slot, which later indexes count on.
        GdiObject o;
        o.kind = GdiObject::Kind::kOther;
        Create(o);
        break;
      }
      case kSelectObject:
        if (need(2)) {
          std::size_t i = U16(p);
          // An index past the table is ignored, and selecting a free slot or an undrawn kind
          // leaves pen and brush as they were.
          if (i >= objects_.size()) break;
          if (objects_[i].kind == GdiObject::Kind::kPen) s_.pen = objects_[i].pen;
          if (objects_[i].kind == GdiObject::Kind::kBrush) s_.brush = objects_[i].brush;
        }
        break;
      case kDeleteObject:
        if (need(2)) {
          std::size_t i = U16(p);
          // Deleting a free slot must do nothing: queued twice, the same slot would later be given
          // to two objects.
          if (i >= objects_.size() || objects_[i].kind == GdiObject::Kind::kFree) break;
          objects_[i] = GdiObject{};
          free_.push(static_cast<int>(i));
        }
        break;
      case kSaveDc:
        // Saves beyond the limit are dropped, which keeps the stack's memory bounded.
        if (saved_.size() < kMaxSavedStates) saved_.push_back(s_);
        break;
      case kRestoreDc:
        if (need(2)) {
          int k = S16(p);
          // A negative k undoes that many saves; a positive one goes back to the k-th save. With
          // three saved states, k = 2 pops two, restores the second and leaves one on the stack.
          // Zero, or a number above the depth, pops nothing.
          std::size_t pops = k < 0 ? static_cast<std::size_t>(-k)
                                   : (static_cast<std::size_t>(k) <= saved_.size() && k > 0
                                          ? saved_.size() - static_cast<std::size_t>(k) + 1
                                          : 0);
          for (std::size_t i = 0; i < pops && !saved_.empty(); ++i) {
            s_ = saved_.back();
            saved_.pop_back();
          }
        }
        break;
      default: break;  // text, bitmaps, clipping and the rest are not drawn
    }
  }

 private:
  // Logical to canvas coordinates. With origin 100, extent 200 and a canvas 50 wide, x = 150 lands
  // at 12.5. A negative extent mirrors the axis, and an extent of 0 counts as 1 to avoid dividing
  // by zero.
  Pt Dev(Pt l) const {
    double ex = s_.extX == 0 ? 1 : s_.extX, ey = s_.extY == 0 ? 1 : s_.extY;
    return {(l.x - s_.orgX) * canvas_.W() / ex, (l.y - s_.orgY) * canvas_.H() / ey};
  }
  std::vector<Pt> DevPoly(const std::vector<Pt>& l) const {
    canvas_.Spend(l.size());
    std::vector<Pt> d;
    d.reserve(l.size());
    for (Pt p : l) d.push_back(Dev(p));
    return d;
  }
  std::vector<std::vector<Pt>> DevAll(const std::vector<std::vector<Pt>>& l) const {
    std::vector<std::vector<Pt>> d;
    d.reserve(l.size());
    for (const auto& p : l) d.push_back(DevPoly(p));
    return d;
  }
  double PenPixels() const {
    // The sign is dropped because a mirrored axis must not give a negative width. Only the
    // horizontal scale counts, even for upright lines.
    double ex = s_.extX == 0 ? 1 : std::abs(s_.extX);
    return std::min(kMaxPenWidth, s_.pen.width * canvas_.W() / ex);
  }

  std::vector<Pt> Points(const unsigned char* q, std::size_t count) {
    canvas_.Spend(count + kShapeCost);
    std::vector<Pt> pts;
    pts.reserve(count);
    // Points in a list are stored x first, unlike the reversed parameters of other records.
    for (std::size_t i = 0; i < count; ++i)
      pts.push_back({double(S16(q + 4 * i)), double(S16(q + 4 * i + 2))});
    return pts;
  }

  void StrokeLine(Pt a, Pt b) {
    if (s_.pen.none || canvas_.Exhausted()) return;
    canvas_.Stroke(Dev(a), Dev(b), s_.pen.color, PenPixels());
  }
  void Outline(const std::vector<Pt>& pts, bool closed) {
    for (std::size_t i = 0; i + 1 < pts.size() && !canvas_.Exhausted(); ++i) StrokeLine(pts[i], pts[i + 1]);
    // With two points the closing line would only retrace the first one.
    if (closed && pts.size() > 2) StrokeLine(pts.back(), pts.front());
  }
  // A closed figure: filled with the brush, outlined with the pen.
  void Shape(const std::vector<Pt>& pts) {
    if (pts.size() < 2 || canvas_.Exhausted()) return;
    if (!s_.brush.hollow) canvas_.Fill({DevPoly(pts)}, s_.brush.color, s_.winding);
    Outline(pts, true);
  }

  // Segments for a quarter of an ellipse whose radii come out as rx, ry pixels.
  int ArcSteps(double l, double t, double r, double b) const {
    Pt a = Dev({l, t}), c = Dev({r, b});
    // Width plus height of the box in pixels, about one segment for each 8: a box of 80 by 40
    // gives 120 / 8 + 4 = 19 steps a quarter.
    double perimeter = std::abs(c.x - a.x) + std::abs(c.y - a.y);
    return std::clamp(static_cast<int>(perimeter / 8) + 4, 4, 180);
  }
  std::vector<Pt> EllipsePoints(double l, double t, double r, double b) const {
    int steps = ArcSteps(l, t, r, b) * 4;
    // Swapped corners only make a radius negative, which traces the same ellipse from another
    // starting point.
    double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
    std::vector<Pt> pts;
    for (int i = 0; i < steps; ++i) {
      double a = 2 * M_PI * i / steps;
      pts.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
    return pts;
  }
  // A rectangle, with corners rounded by an ellipse of cw x ch when those are not 0.
  std::vector<Pt> Box(double l, double t, double r, double b, double cw, double ch) const {
    if (cw == 0 || ch == 0) return {{l, t}, {r, t}, {r, b}, {l, b}};
    // No radius exceeds half its side, so opposite corners cannot overlap.
    double rx = std::min(std::abs(cw) / 2, std::abs(r - l) / 2),
           ry = std::min(std::abs(ch) / 2, std::abs(b - t) / 2);
    // Signs that point from the left and top towards the right and bottom, so a box given with
    // swapped corners is still rounded inwards.
    double sx = r >= l ? 1 : -1, sy = b >= t ? 1 : -1;
    int steps = ArcSteps(0, 0, 2 * rx, 2 * ry);
    std::vector<Pt> pts;
    struct Corner {
      // Centre and starting angle of a quarter turn. The corners go top right, bottom right,
      // bottom left, top left, and the straight sides arise from joining one corner's last point
      // to the next one's first.
      double cx, cy, from;
    } corners[] = {{r - sx * rx, t + sy * ry, -M_PI / 2},
                   {r - sx * rx, b - sy * ry, 0},
                   {l + sx * rx, b - sy * ry, M_PI / 2},
                   {l + sx * rx, t + sy * ry, M_PI}};
    for (const Corner& c : corners)
      for (int i = 0; i <= steps; ++i) {
        double a = c.from + (M_PI / 2) * i / steps;
        pts.push_back({c.cx + sx * rx * std::cos(a), c.cy + sy * ry * std::sin(a)});
      }
    return pts;
  }

  void Create(const GdiObject& o) {
    if (free_.empty()) return;  // more objects than the header made room for
    // Later records refer to objects by slot number, so a new one must take the lowest free slot:
    // if 0 to 2 are in use and 1 is deleted, the next object becomes 1.
    int i = free_.top();
    free_.pop();
    objects_[static_cast<std::size_t>(i)] = o;
  }

  // Must outlive the player. Being a reference, it also lets the const helpers charge work.
  Canvas& canvas_;
  State s_;
  std::vector<State> saved_;
  std::vector<GdiObject> objects_;
  std::priority_queue<int, std::vector<int>, std::greater<int>> free_;  // lowest slot first
};

}  // namespace

forms::PicturePtr DecodeWmf(const unsigned char* data, std::size_t size, WmfStats* stats) {
  std::size_t pos = 0;
  // The size is tested first, so a short or empty input is never read.
  bool placeable = size >= 22 && U32(data) == kPlaceableKey;
  double bl = 0, bt = 0, br = 0, bb = 0, inch = 0;
  if (placeable) {
    bl = S16(data + 6), bt = S16(data + 8), br = S16(data + 10), bb = S16(data + 12);
    inch = U16(data + 14);
    pos = 22;
  }
  if (size < pos + 18) Invalid();
  const unsigned char* h = data + pos;
  std::uint16_t type = U16(h), headerWords = U16(h + 2), version = U16(h + 4);
  // The header is counted in 16-bit words, so 9 of them are the 18 bytes skipped below.
  if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x0100 && version != 0x0300)) Invalid();
  std::size_t objectSlots = U16(h + 10);
  std::size_t records = pos + 18;

  // The picture's size: the placeable header's box at its units per inch (at 96 pixels an inch,
  // the screen's 15 twips a pixel), else the first window extent.
  double w = 0, hgt = 0, orgX = 0, orgY = 0, extX = 0, extY = 0;
  // A box with swapped sides is accepted: the size uses absolute values, while the extents keep
  // their signs so that the mapping still fits. A box 1440 units wide at 1440 an inch gives 96
  // pixels.
  if (placeable && inch > 0 && br != bl && bb != bt) {
    w = std::abs(br - bl) * 96.0 / inch;
    hgt = std::abs(bb - bt) * 96.0 / inch;
    orgX = bl, orgY = bt, extX = br - bl, extY = bb - bt;
  } else {
    for (std::size_t p = records; p + 6 <= size;) {
      // Record sizes are in 16-bit words; widened before doubling so that a huge value cannot wrap
      // round to a small one.
      std::uint64_t bytes = static_cast<std::uint64_t>(U32(data + p)) * 2;
      std::uint16_t fn = U16(data + p + 4);
      // A size below 6 bytes cannot hold the record's own size and function, and a size of 0 would
      // keep the loop in one place for ever.
      if (bytes < 6 || bytes > size - p || fn == kEof) break;
      if (fn == kSetWindowExt && bytes >= 10) {
        extY = S16(data + p + 6), extX = S16(data + p + 8);
        // An extent with a zero side gives no usable size, so the search goes on to the next one.
        if (extX != 0 && extY != 0) {
          w = std::abs(extX), hgt = std::abs(extY);
          break;
        }
      }
      p += static_cast<std::size_t>(bytes);
    }
  }
  if (!(w > 0) || !(hgt > 0)) Invalid();
  // Shrinks both sides by one factor when the longer is over the limit; small pictures are never
  // enlarged.
  double scale = std::min(1.0, kWmfMaxSide / std::max(w, hgt));
  // At least 1, as Canvas requires, even when a long thin picture shrinks to less than a pixel on
  // one side.
  int pw = std::clamp(static_cast<int>(std::lround(w * scale)), 1, kWmfMaxSide);
  int ph = std::clamp(static_cast<int>(std::lround(hgt * scale)), 1, kWmfMaxSide);

  Canvas canvas(pw, ph);
  Player player(canvas, objectSlots);
  // Only the starting window: origin and extent records met during play replace it.
  player.S().orgX = orgX, player.S().orgY = orgY;
  player.S().extX = extX == 0 ? 1 : extX, player.S().extY = extY == 0 ? 1 : extY;
  for (std::size_t p = records; p + 6 <= size && !canvas.Exhausted();) {
    std::uint64_t bytes = static_cast<std::uint64_t>(U32(data + p)) * 2;
    std::uint16_t fn = U16(data + p + 4);
    if (bytes < 6 || bytes > size - p || fn == kEof) break;  // a short file draws what it holds
    // Even a record that draws nothing costs something, so a long run of them also uses up the
    // budget.
    canvas.Spend(4);
    player.Play(fn, data + p + 6, static_cast<std::size_t>(bytes - 6));
    p += static_cast<std::size_t>(bytes);
  }
  if (stats) {
    stats->work = canvas.Work();
    // Tells the caller that the budget ran out and the picture may be incomplete.
    stats->cut = canvas.Exhausted();
  }
  auto pic = std::make_shared<forms::Picture>();
  pic->width = pw;
  pic->height = ph;
  pic->pixels = canvas.Take();
  return pic;
}

forms::PicturePtr LoadWmfPicture(const std::string& hostPath) {
  std::vector<unsigned char> data;
  try {
    data = ReadRegularFile(hostPath, kWmfMaxFileBytes);
  } catch (const dosfs::DosError& e) {
    // These two are passed on unchanged so that a missing or forbidden file can be told from a bad
    // picture.
    if (e.number() == dosfs::kFileNotFound || e.number() == dosfs::kPermissionDenied) throw;
    Invalid();  // not a regular file, or larger than any metafile we read
  }
  // An empty file is caught by the header size check in DecodeWmf and reported as an invalid
  // picture.
  return DecodeWmf(data.data(), data.size());
}

}  // namespace zx::sys
