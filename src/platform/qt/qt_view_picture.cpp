// Views of the picture controls: the picture box, which replays the model's drawing
// operations, and the image, which shows a loaded picture.
#include <QPaintEvent>
#include <QPainter>
#include <cmath>
#include <functional>

#include "platform/qt/qt_convert.h"
#include "platform/qt/qt_view_kinds.h"

namespace zx::qt {

namespace {

// A bare widget that passes each paint event to a callback. The views derive from QObject and not
// from QWidget, so they draw through this. With no callback set, nothing is painted.
class Canvas : public QWidget {
 public:
  using QWidget::QWidget;
  std::function<void(QPainter&)> paint;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (paint) paint(p);
  }
};

// ------------------------------------------------------------------------------------ PictureBox

class PictureBoxView : public ControlView {
 public:
  PictureBoxView(FormWindow& w, forms::PictureBox& b) : ControlView(w, b), model_(&b) {
    canvas_ = new Canvas(&w);
    // Qt no longer clears the widget before a paint event, so Paint must cover the whole area
    // itself, even when the model is gone.
    canvas_->setAttribute(Qt::WA_OpaquePaintEvent);
    canvas_->paint = [this](QPainter& p) { Paint(p); };
    SetWidget(canvas_);
  }

 protected:
  // A repaint is enough for these three, because Paint reads the operations, the picture and the
  // colours from the model each time. Other changes go to the base.
  void Apply(forms::Prop what) override {
    switch (what) {
      case forms::Prop::kDrawing:
      case forms::Prop::kPicture:
      case forms::Prop::kColors: canvas_->update(); break;
      default: ControlView::Apply(what); break;
    }
  }
  bool ClickOnRelease() const override { return true; }
  bool DoubleClickRaisesDblClick() const override { return true; }

  // Mouse positions in the box's user scale, the same mapping the drawing uses.
  void ToEventUnits(QPoint pos, double& x, double& y) const override {
    const QRect inner = Inner();
    // A scale of zero falls back to the control's own size. With an inner width of 200 pixels,
    // ScaleLeft 10 and ScaleWidth 100, a mouse at x = 51 gives 10 + 50 * 100 / 200 = 35. The lower
    // limit of 1 on the divisor covers a box too small to have an inside.
    const double sw = model_->ScaleWidth() != 0 ? model_->ScaleWidth() : model_->Width();
    const double sh = model_->ScaleHeight() != 0 ? model_->ScaleHeight() : model_->Height();
    x = model_->ScaleLeft() + (pos.x() - inner.left()) * sw / std::max(1, inner.width());
    y = model_->ScaleTop() + (pos.y() - inner.top()) * sh / std::max(1, inner.height());
  }

 private:
  // The drawing area inside the single-line border.
  QRect Inner() const { return canvas_->rect().adjusted(1, 1, -1, -1); }

  void Paint(QPainter& out) {
    // Model() turns null once the control is detached or destroyed, so the typed pointer is used
    // only after that check.
    forms::PictureBox* b = Model() ? model_ : nullptr;
    const QSize size = canvas_->size();
    if (size.isEmpty()) return;
    if (!b) {
      out.fillRect(canvas_->rect(), canvas_->palette().color(QPalette::Window));
      return;
    }
    // Drawn into an image first: exclusive-or needs a raster surface.
    const qreal dpr = canvas_->devicePixelRatioF();
    // The buffer is counted in device pixels: at a ratio of 1.5, a 100 by 80 widget gets 150 by
    // 120. Setting the ratio on the image lets the drawing below keep using widget coordinates.
    QImage buffer((QSizeF(size) * dpr).toSize(), QImage::Format_RGB32);
    buffer.setDevicePixelRatio(dpr);
    buffer.fill(ToQColor(b->BackColor()));
    {
      // The inner block ends this painter before the buffer is drawn to the widget.
      QPainter p(&buffer);
      const QRect inner = Inner();
      // The clip is set in canvas coordinates, so it has to come before the translation;
      // afterwards it would sit one pixel too far right and down.
      p.setClipRect(inner);
      p.translate(inner.topLeft());
      if (forms::PicturePtr pic = b->GetPicture()) p.drawImage(QPointF(0, 0), ToQImage(pic));
      // Operations lie over the picture and run in recorded order. Exclusive-or results depend on
      // what is already there, so each paint starts again from the background colour instead of
      // adding to an earlier result.
      for (const forms::DrawOp& op : b->Ops()) Replay(p, op, inner.size());
    }
    out.drawImage(QPointF(0, 0), buffer);
    // A sunken single line around the box.
    const QRect r = canvas_->rect();
    out.setPen(QColor(128, 128, 128));
    out.drawLine(r.topLeft(), r.topRight());
    out.drawLine(r.topLeft(), r.bottomLeft());
    out.setPen(QColor(255, 255, 255));
    out.drawLine(r.bottomLeft(), r.bottomRight());
    out.drawLine(r.topRight(), r.bottomRight());
  }

  void Replay(QPainter& p, const forms::DrawOp& op, QSize area) const {
    const double sw = op.scaleWidth != 0 ? op.scaleWidth : ToTwips(area.width());
    const double sh = op.scaleHeight != 0 ? op.scaleHeight : ToTwips(area.height());
    // Maps an operation by the scale stored in it, not by the box's present scale. With scaleLeft
    // 0, scaleWidth 100 and an area 200 pixels wide, x = 25 lands on pixel 50.
    auto X = [&](double x) { return (x - op.scaleLeft) * area.width() / sw; };
    auto Y = [&](double y) { return (y - op.scaleTop) * area.height() / sh; };
    // Whole pixels, each box covering [left, right): neighbouring boxes drawn in
    // exclusive-or mode must not share a column.
    auto pixelRect = [&] {
      // The corners may come in either order. Edges at 0 and 33.4 give columns 0 to 32, and a
      // neighbour starting at 33.4 begins at column 33. The minimum of 1 below keeps a very thin
      // outline visible.
      const long l = std::lround(std::min(X(op.x1), X(op.x2)));
      const long r = std::lround(std::max(X(op.x1), X(op.x2)));
      const long t = std::lround(std::min(Y(op.y1), Y(op.y2)));
      const long b = std::lround(std::max(Y(op.y1), Y(op.y2)));
      return QRect(static_cast<int>(l), static_cast<int>(t), static_cast<int>(std::max(1L, r - l)),
                   static_cast<int>(std::max(1L, b - t)));
    };
    // Set for each operation, since the painter would otherwise keep the mode of the one before.
    p.setCompositionMode(op.xorPen ? QPainter::RasterOp_SourceXorDestination
                                   : QPainter::CompositionMode_SourceOver);
    const QColor color = ToQColor(op.color);
    switch (op.type) {
      case forms::DrawOp::Type::kFillBox: {
        // A box with no width or height covers no pixel: the empty progress bar (0 to 0)
        // leaves no blue column behind.
        const QRect r = pixelRect();
        // Compares the rounded edges and not the rectangle, which is at least one pixel wide by
        // now. Edges at 0 and 0.3 both round to 0, so nothing is filled.
        if (std::lround(X(op.x1)) != std::lround(X(op.x2)) && std::lround(Y(op.y1)) != std::lround(Y(op.y2)))
          p.fillRect(r, color);
        break;
      }
      case forms::DrawOp::Type::kBox: {
        const QRect r = pixelRect();
        p.setPen(QPen(color, 1));
        p.setBrush(Qt::NoBrush);
        // A one-pixel pen draws the right and bottom edges one pixel outside the rectangle given.
        // For a box 10 pixels wide, passing 9 puts the outline on columns 0 to 9.
        p.drawRect(r.adjusted(0, 0, -1, -1));
        break;
      }
      case forms::DrawOp::Type::kLine:
        p.setPen(QPen(color, 1));
        p.drawLine(QPointF(X(op.x1), Y(op.y1)), QPointF(X(op.x2), Y(op.y2)));
        break;
      case forms::DrawOp::Type::kText: {
        const QFont font = ToQFont(op.font);
        p.setFont(font);
        p.setPen(color);
        const QFontMetricsF fm(font);
        const QStringList lines = ToQString(op.text).split(QLatin1Char('\n'));
        // drawText places the baseline, so the ascent is added to make y1 the top of the first
        // line.
        double y = Y(op.y1) + fm.ascent();
        for (QString line : lines) {
          if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
          p.drawText(QPointF(X(op.x1), y), line);
          y += fm.height();
        }
        break;
      }
      case forms::DrawOp::Type::kIcon:
        if (op.icon) p.drawImage(QPointF(X(op.x1), Y(op.y1)), ToQImage(op.icon));
        break;
    }
  }

  forms::PictureBox* model_;
  Canvas* canvas_;
};

// ------------------------------------------------------------------------------------ Image

class ImageView : public ControlView {
 public:
  ImageView(FormWindow& w, forms::Image& i) : ControlView(w, i), model_(&i) {
    canvas_ = new Canvas(&w);  // no background: the image lies on the form
    canvas_->paint = [this](QPainter& p) { Paint(p); };
    SetWidget(canvas_);
  }

 protected:
  void Apply(forms::Prop what) override {
    if (what == forms::Prop::kPicture) {
      // Dropping the scaled copy makes the next stretched paint build a new one, even if the
      // picture pointer compares equal.
      scaled_ = QImage();
      canvas_->update();
    } else {
      ControlView::Apply(what);
    }
  }
  bool ClickOnRelease() const override { return true; }
  bool DoubleClickRaisesDblClick() const override { return true; }

 private:
  void Paint(QPainter& p) {
    forms::Image* img = Model() ? model_ : nullptr;
    forms::PicturePtr pic = img ? img->GetPicture() : nullptr;
    // Without a picture nothing is drawn and the form shows through; the cached copy is let go as
    // well.
    if (!pic || pic->Empty()) {
      scaled_ = QImage();
      scaledFrom_.reset();
      return;
    }
    if (!img->Stretch()) {
      p.drawImage(QPointF(0, 0), ToQImage(pic));
      return;
    }
    // Scaling a large picture is slow: keep the result while picture and size stay.
    const QSize size = canvas_->size();
    // A resize needs no handling in Apply, because the size comparison here notices it.
    if (scaled_.isNull() || scaledFrom_ != pic || scaled_.size() != size) {
      scaled_ = ToQImage(pic).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      scaledFrom_ = pic;
    }
    p.drawImage(QPointF(0, 0), scaled_);
  }

  forms::Image* model_;
  Canvas* canvas_;
  QImage scaled_;
  // The picture that scaled_ was made from; it counts only while scaled_ is not null.
  forms::PicturePtr scaledFrom_;
};

}  // namespace

// The view classes are local to this file, so other code creates them through these two functions
// and sees only ControlView.
std::unique_ptr<ControlView> MakePictureBoxView(FormWindow& w, forms::PictureBox& c) {
  return std::make_unique<PictureBoxView>(w, c);
}
std::unique_ptr<ControlView> MakeImageView(FormWindow& w, forms::Image& c) {
  return std::make_unique<ImageView>(w, c);
}

}  // namespace zx::qt
