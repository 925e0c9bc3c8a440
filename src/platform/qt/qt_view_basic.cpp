// Views of the simple controls: labels, buttons, text boxes, check and option buttons, scroll
// bars, timers and lines.
#include <QCheckBox>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <type_traits>

#include "platform/qt/qt_convert.h"
#include "platform/qt/qt_host.h"
#include "platform/qt/qt_view_kinds.h"

namespace zx::qt {

namespace {

Qt::Alignment ToQtAlignment(forms::Alignment a) {
  switch (a) {
    case forms::Alignment::kRight: return Qt::AlignRight;
    case forms::Alignment::kCentre: return Qt::AlignHCenter;
    default: return Qt::AlignLeft;
  }
}

// The model counts text positions in UTF-8 bytes, Qt in UTF-16 units.
int ToModelPos(const QString& text, int qtPos) { return static_cast<int>(text.left(qtPos).toUtf8().size()); }
int ToQtPos(const std::string& text, int modelPos) {
  modelPos = std::clamp(modelPos, 0, static_cast<int>(text.size()));
  return static_cast<int>(QString::fromUtf8(text.data(), modelPos).size());
}

// The control's font, made smaller where its caption would otherwise be cut off: the desktop's
// face is wider than the classic one the windows were laid out for. `room` is the space for the
// text; a single line may be taller than the room (check boxes are shorter than a line).
QFont FittedFont(const forms::Control& c, QString text, QSize room, int flags) {
  constexpr qreal kSmallest = 6;
  QFont font = ToQFont(c.GetFont());
  text.remove(QLatin1Char('&'));
  if (text.isEmpty() || room.width() <= 0 || room.height() <= 0) return font;
  const QRectF area(0, 0, room.width(), room.height());
  // Most captions fit on one line at their own size (a counter changing with every folder of a
  // search): one measure settles it, without laying the text out for wrapping.
  if (!text.contains(QLatin1Char('\n'))) {
    const QFontMetricsF fm(font);
    if (fm.horizontalAdvance(text) <= area.width()) return font;
  }
  for (qreal size = font.pointSizeF(); size > kSmallest; size -= 0.5) {
    font.setPointSizeF(size);
    const QFontMetricsF fm(font);
    const QRectF need = fm.boundingRect(area, flags, text);
    const bool oneLine = need.height() <= fm.height() * 1.01;
    if (need.width() <= area.width() && (need.height() <= area.height() || oneLine)) return font;
  }
  font.setPointSizeF(kSmallest);
  return font;
}

// ------------------------------------------------------------------------------------ Label

// Labels and text boxes: a text, a style (alignment and border or lock), clicks.
class TextView : public ControlView {
 public:
  using ControlView::ControlView;

  void SyncAll() override {
    ControlView::SyncAll();
    if (!Model()) return;
    const bool was = applying_;
    applying_ = true;
    ApplyText();
    ApplyStyle();
    applying_ = was;
  }

 protected:
  virtual void ApplyText() = 0;
  virtual void ApplyStyle() = 0;
  void Apply(forms::Prop what) override {
    switch (what) {
      case forms::Prop::kCaption:
      case forms::Prop::kSelection: ApplyText(); break;  // the text and its caret
      case forms::Prop::kOther: ApplyStyle(); break;
      default: ControlView::Apply(what); break;
    }
  }
  bool ClickOnRelease() const override { return true; }
  bool DoubleClickRaisesDblClick() const override { return true; }
};

class LabelView : public TextView {
 public:
  LabelView(FormWindow& w, forms::Label& l) : TextView(w, l), model_(&l) {
    label_ = new QLabel(&w);
    label_->setAutoFillBackground(true);
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setMargin(0);
    label_->setIndent(0);
    SetWidget(label_);
  }

 protected:
  // A caption an operation changes at every step (a counter, a flag label) is shown once a
  // frame.
  void ApplyText() override {
    if (HoldUntilFrame(this, [this] {
          if (Model()) ShowText();
        }))
      return;
    ShowText();
  }
  void ShowText() {
    const QString text = ToQString(model_->Caption());
    // A caption with an accelerator focuses the next control in the tab order.
    if (HasMnemonic(text) || text.contains(QLatin1String("&&"))) {
      QWidget* buddy = Buddy();
      label_->setBuddy(buddy);
      label_->setText(Breakable(buddy ? text : StripMnemonic(text)));
    } else {
      label_->setBuddy(nullptr);
      label_->setText(Breakable(text));
    }
    Fit();
  }
  void Apply(forms::Prop what) override {
    TextView::Apply(what);
    if (what == forms::Prop::kFont || what == forms::Prop::kGeometry || what == forms::Prop::kVisible ||
        what == forms::Prop::kOther)
      Fit();
  }

  void ApplyStyle() override {
    label_->setAlignment(ToQtAlignment(model_->GetAlignment()) | Qt::AlignTop);
    if (model_->Bordered()) {
      label_->setFrameStyle(QFrame::Box | QFrame::Plain);
      label_->setLineWidth(1);
    } else {
      label_->setFrameStyle(QFrame::NoFrame);
    }
  }

 private:
  QWidget* Buddy() const {
    forms::Form* form = Window().Model();
    if (!form) return nullptr;
    const forms::Control* best = nullptr;
    for (const forms::Control* c : form->Controls()) {
      if (c == model_ || c->TabIndex() <= model_->TabIndex() || !c->TabStop()) continue;
      if (c->GetKind() == forms::Kind::kLabel || c->GetKind() == forms::Kind::kTimer ||
          c->GetKind() == forms::Kind::kLine || c->GetKind() == forms::Kind::kImage) {
        continue;
      }
      if (!best || c->TabIndex() < best->TabIndex()) best = c;
    }
    return best ? Window().WidgetOf(*best) : nullptr;
  }

  // A long path breaks after one of its backslashes (an invisible break chance follows each),
  // never inside a name.
  static QString Breakable(QString text) {
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\u200B"));
    return text;
  }

  // Hidden labels (the flag labels change with every file an operation does) are fitted when
  // they are shown. The text as shown, inside the border.
  void Fit() {
    if (!model_->Visible()) return;
    label_->setFont(FittedFont(*model_, label_->text(), label_->contentsRect().size(), Qt::TextWordWrap));
  }

  forms::Label* model_;
  QLabel* label_;
};

// ------------------------------------------------------------------------------------ Button

class ButtonView : public ControlView {
 public:
  ButtonView(FormWindow& w, forms::CommandButton& b) : ControlView(w, b), model_(&b) {
    button_ = new QPushButton(&w);
    button_->setAutoDefault(false);
    SetWidget(button_);
    // Qt's click covers the mouse and the Alt+letter accelerator.
    connect(button_, &QPushButton::clicked, this, [this] {
      if (applying_) return;
      if (forms::Control* c = Model()) Guard([c] { c->UserClick(); });
    });
  }

  void SyncAll() override {
    ControlView::SyncAll();
    if (Model()) button_->setText(ToQString(model_->Caption()));
  }

 protected:
  void Apply(forms::Prop what) override {
    if (what == forms::Prop::kCaption) {
      button_->setText(ToQString(model_->Caption()));
    } else {
      ControlView::Apply(what);
    }
  }
  // Space and Enter click through the model, never twice through Qt as well.
  bool ModelOwnsKey(int keyCode, int, int) const override {
    return keyCode == forms::kKeySpace || keyCode == forms::kKeyReturn;
  }

 private:
  forms::CommandButton* model_;
  QPushButton* button_;
};

// ------------------------------------------------------------------------------------ TextBox

class TextBoxView : public TextView {
 public:
  TextBoxView(FormWindow& w, forms::TextBox& t) : TextView(w, t), model_(&t) {
    edit_ = new QLineEdit(&w);
    SetWidget(edit_);
    // Edits the model did not make itself (paste, cut, Delete, input methods).
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
      if (applying_) return;
      forms::TextBox* box = Live();
      if (!box) return;
      Guard([&] { box->UserEdit(ToStd(text)); });
      if (Live() && ToQString(model_->Text()) != edit_->text()) ApplyText();
    });
  }

  void ApplyText() override {
    const std::string& text = model_->Text();
    const QString q = ToQString(text);
    if (edit_->text() != q) edit_->setText(q);
    const int start = ToQtPos(text, model_->SelStart());
    const int end = ToQtPos(text, model_->SelStart() + model_->SelLength());
    if (end > start) {
      edit_->setSelection(start, end - start);
    } else {
      edit_->setCursorPosition(start);
    }
  }

  void ApplyStyle() override {
    edit_->setAlignment(ToQtAlignment(model_->GetAlignment()) | Qt::AlignVCenter);
    edit_->setReadOnly(model_->Locked());
    const std::size_t max = model_->MaxLength();
    edit_->setMaxLength(max == 0 || max > 32767 ? 32767 : static_cast<int>(max));
  }

  // The model types characters and Backspace itself (after KeyPress, which may change or
  // swallow them) and ignores Enter; the editor keeps cursor keys, Delete and the clipboard.
  bool ModelOwnsKey(int, int ascii, int) const override {
    return ascii == forms::kKeyBack || ascii == forms::kKeyReturn || (ascii >= 32 && ascii != 127);
  }

  bool BeforeKey(QKeyEvent&) override {
    // The model inserts at its caret: give it the editor's.
    const QString text = edit_->text();
    if (edit_->hasSelectedText()) {
      const int from = edit_->selectionStart();
      const int to = from + static_cast<int>(edit_->selectedText().size());
      model_->SetSelStart(ToModelPos(text, from));
      model_->SetSelLength(ToModelPos(text, to) - ToModelPos(text, from));
    } else {
      model_->SetSelStart(ToModelPos(text, edit_->cursorPosition()));
      model_->SetSelLength(0);
    }
    return true;
  }

  void AfterKey(QKeyEvent&) override {
    if (!Live()) return;
    const bool was = applying_;
    applying_ = true;
    ApplyText();
    applying_ = was;
  }

 private:
  forms::TextBox* Live() const { return Model() ? model_ : nullptr; }

  forms::TextBox* model_;
  QLineEdit* edit_;
};

// ------------------------------------------------------------------------------------ Check, Option

// Buttons whose checked state only the model changes.
template <class QtButton>
class ModelButton : public QtButton {
 public:
  using QtButton::QtButton;

 protected:
  void nextCheckState() override {}
};

void ShowValue(QCheckBox& box, int v) {
  box.setCheckState(v == 1 ? Qt::Checked : v == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
}
void ShowValue(QRadioButton& button, bool on) { button.setChecked(on); }

// Check boxes and option buttons: a click goes to the model, which sets the value (clearing the
// form's other option buttons) and the view shows it.
template <class Kind, class QtButton>
class ToggleView : public ControlView {
 public:
  ToggleView(FormWindow& w, Kind& m) : ControlView(w, m), model_(&m) {
    button_ = new ModelButton<QtButton>(&w);
    button_->setAutoFillBackground(true);
    if constexpr (std::is_same_v<QtButton, QCheckBox>) {
      button_->setTristate(true);  // value 2 shows greyed
    } else {
      button_->setAutoExclusive(false);
    }
    SetWidget(button_);
    connect(button_, &QAbstractButton::clicked, this, [this] {
      if (applying_) return;
      if (forms::Control* c = Model()) Guard([c] { c->UserClick(); });
      if (Model()) ApplyValue();
    });
  }

  void SyncAll() override {
    ControlView::SyncAll();
    if (!Model()) return;
    button_->setText(ToQString(model_->Caption()));
    Fit();
    ApplyValue();
  }

 protected:
  void Apply(forms::Prop what) override {
    switch (what) {
      case forms::Prop::kCaption:
        button_->setText(ToQString(model_->Caption()));
        Fit();
        break;
      case forms::Prop::kValue: ApplyValue(); break;
      case forms::Prop::kFont:
      case forms::Prop::kGeometry:
      case forms::Prop::kVisible:
        ControlView::Apply(what);
        Fit();
        break;
      default: ControlView::Apply(what); break;
    }
  }
  // The check box toggles on Space in the model; an option button is clicked by Qt.
  bool ModelOwnsKey(int keyCode, int, int) const override {
    return std::is_same_v<QtButton, QCheckBox> && keyCode == forms::kKeySpace;
  }

 private:
  void ApplyValue() {
    const bool was = applying_;
    applying_ = true;
    ShowValue(*button_, model_->Value());
    applying_ = was;
  }

  void Fit() {
    if (!model_->Visible()) return;
    const QStyle* st = button_->style();
    const bool check = std::is_same_v<QtButton, QCheckBox>;
    const auto box = check ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth;
    const auto gap = check ? QStyle::PM_CheckBoxLabelSpacing : QStyle::PM_RadioButtonLabelSpacing;
    const int indicator = st->pixelMetric(box, nullptr, button_) + st->pixelMetric(gap, nullptr, button_) + 2;
    const QSize room(button_->width() - indicator, button_->height());
    button_->setFont(FittedFont(*model_, ToQString(model_->Caption()), room, Qt::TextSingleLine));
  }

  Kind* model_;
  QtButton* button_;
};

// ------------------------------------------------------------------------------------ ScrollBar

class ScrollBarView : public ControlView {
 public:
  ScrollBarView(FormWindow& w, forms::ScrollBar& s) : ControlView(w, s), model_(&s) {
    bar_ = new QScrollBar(s.Vertical() ? Qt::Vertical : Qt::Horizontal, &w);
    // Dragging the thumb raises Scroll; the value changes when it is let go, as Change.
    bar_->setTracking(false);
    SetWidget(bar_);
    connect(bar_, &QScrollBar::valueChanged, this, [this](int v) {
      if (applying_) return;
      forms::ScrollBar* bar = Live();
      if (!bar) return;
      Guard([&] { bar->UserSetValue(v); });
      if (Live()) ApplyValue();  // a handler may have put it elsewhere
    });
    connect(bar_, &QScrollBar::sliderMoved, this, [this](int) {
      if (applying_) return;
      if (forms::ScrollBar* bar = Live()) Guard([bar] { bar->Scroll.Raise(); });
    });
  }

  void SyncAll() override {
    ControlView::SyncAll();
    if (!Model()) return;
    ApplyRange();
  }

 protected:
  void Apply(forms::Prop what) override {
    switch (what) {
      case forms::Prop::kRange: ApplyRange(); break;
      case forms::Prop::kValue: ApplyValue(); break;
      default: ControlView::Apply(what); break;
    }
  }
  // The model steps by SmallChange and LargeChange for the arrow, page, Home and End keys.
  bool ModelOwnsKey(int keyCode, int, int) const override {
    switch (keyCode) {
      case forms::kKeyUp:
      case forms::kKeyDown:
      case forms::kKeyLeft:
      case forms::kKeyRight:
      case forms::kKeyPageUp:
      case forms::kKeyPageDown:
      case forms::kKeyHome:
      case forms::kKeyEnd: return true;
      default: return false;
    }
  }

 private:
  forms::ScrollBar* Live() const { return Model() ? model_ : nullptr; }

  void ApplyRange() {
    const bool was = applying_;
    applying_ = true;
    const int lo = std::min(model_->Min(), model_->Max());
    const int hi = std::max(model_->Min(), model_->Max());
    // Min above Max runs the bar backwards.
    const bool inverted = model_->Min() > model_->Max();
    bar_->setInvertedAppearance(inverted);
    bar_->setInvertedControls(inverted);
    bar_->setRange(lo, hi);
    bar_->setSingleStep(model_->SmallChange());
    bar_->setPageStep(model_->LargeChange());
    bar_->setValue(model_->Value());
    applying_ = was;
  }

  void ApplyValue() {
    const bool was = applying_;
    applying_ = true;
    bar_->setValue(model_->Value());
    applying_ = was;
  }

  forms::ScrollBar* model_;
  QScrollBar* bar_;
};

// ------------------------------------------------------------------------------------ Timer

class TimerView : public ControlView {
 public:
  TimerView(FormWindow& w, forms::Timer& t) : ControlView(w, t), model_(&t) {
    timer_.setTimerType(Qt::CoarseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
      forms::Timer* timer = Model() ? model_ : nullptr;
      // A handler that lets events in must not be entered again by its own timer.
      if (!timer || firing_) return;
      firing_ = true;
      Guard([timer] { timer->Fire(); });
      firing_ = false;
    });
  }

  void SyncAll() override {
    if (Model()) ApplyTimer();
  }

 protected:
  void Apply(forms::Prop) override { ApplyTimer(); }

 private:
  void ApplyTimer() {
    if (!model_->Running()) {
      timer_.stop();
      return;
    }
    if (!timer_.isActive() || timer_.interval() != model_->Interval()) timer_.start(model_->Interval());
  }

  forms::Timer* model_;
  QTimer timer_;
  bool firing_ = false;
};

// ------------------------------------------------------------------------------------ Line

class LineView : public ControlView {
 public:
  LineView(FormWindow& w, forms::LineControl& l) : ControlView(w, l), model_(&l) {}

  void SyncAll() override { Window().update(); }

  void PaintOnForm(QPainter& p) override {
    if (!Model() || !model_->Visible()) return;
    p.save();
    p.setPen(QPen(ToQColor(model_->BorderColor()), 1));
    p.drawLine(ToPixels(model_->X1()), ToPixels(model_->Y1()), ToPixels(model_->X2()),
               ToPixels(model_->Y2()));
    p.restore();
  }

 protected:
  void Apply(forms::Prop) override { Window().update(); }

 private:
  forms::LineControl* model_;
};

}  // namespace

std::unique_ptr<ControlView> MakeLabelView(FormWindow& w, forms::Label& c) {
  return std::make_unique<LabelView>(w, c);
}
std::unique_ptr<ControlView> MakeButtonView(FormWindow& w, forms::CommandButton& c) {
  return std::make_unique<ButtonView>(w, c);
}
std::unique_ptr<ControlView> MakeTextBoxView(FormWindow& w, forms::TextBox& c) {
  return std::make_unique<TextBoxView>(w, c);
}
std::unique_ptr<ControlView> MakeCheckBoxView(FormWindow& w, forms::CheckBox& c) {
  return std::make_unique<ToggleView<forms::CheckBox, QCheckBox>>(w, c);
}
std::unique_ptr<ControlView> MakeOptionView(FormWindow& w, forms::OptionButton& c) {
  return std::make_unique<ToggleView<forms::OptionButton, QRadioButton>>(w, c);
}
std::unique_ptr<ControlView> MakeScrollBarView(FormWindow& w, forms::ScrollBar& c) {
  return std::make_unique<ScrollBarView>(w, c);
}
std::unique_ptr<ControlView> MakeTimerView(FormWindow& w, forms::Timer& c) {
  return std::make_unique<TimerView>(w, c);
}
std::unique_ptr<ControlView> MakeLineView(FormWindow& w, forms::LineControl& c) {
  return std::make_unique<LineView>(w, c);
}

}  // namespace zx::qt
