// Views of the list controls: list boxes (virtual, for lists of any length) and combo boxes.
#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <climits>
#include <functional>

#include "platform/forms/dir_tree.h"
#include "platform/qt/qt_convert.h"
#include "platform/qt/qt_view_kinds.h"

namespace zx::qt {

namespace {

// The items of a list or combo box as a Qt model over the model's own storage: data() reads
// the entry Qt asks for, so the view holds no copy of the texts. The changes of a turn of the
// event loop are taken from the model's change log once the loop turns and passed on as what
// they are (rows inserted, removed, changed); only a log that says "anything" becomes a reset.
// Until then the rows Qt knows may be more than the model has, which data() allows for.
class ItemsModel : public QAbstractListModel {
 public:
  ItemsModel(const ControlView& owner, forms::ListModel& items, QObject* parent)
      : QAbstractListModel(parent), owner_(&owner), items_(&items) {}

  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }

  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    if (!index.isValid() || !owner_->Model()) return {};
    const auto row = static_cast<std::size_t>(index.row());
    if (row >= items_->Count()) return {};
    return ToQString(items_->At(row));
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
  }

  void MarkDirty() {
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (pending_) ApplyChanges();
        },
        Qt::QueuedConnection);
  }

  // Passes the model's changes on to the views.
  void ApplyChanges() {
    pending_ = false;
    if (!owner_->Model()) {
      if (rows_ != 0) ResetNow();
      return;
    }
    using K = forms::ItemChange::Kind;
    bool reset = false;
    for (const forms::ItemChange& c : items_->TakeChanges()) {
      // A log that does not fit the rows Qt knows is not trusted: the view starts afresh.
      const auto rows = static_cast<std::size_t>(rows_);
      if (c.kind == K::kReset || c.count == 0 || c.first > rows ||
          (c.kind == K::kInserted ? c.count > static_cast<std::size_t>(INT_MAX) - rows
                                  : c.count > rows - c.first)) {
        reset = true;
        break;
      }
      const int first = static_cast<int>(c.first), last = static_cast<int>(c.first + c.count - 1);
      switch (c.kind) {
        case K::kInserted:
          beginInsertRows(QModelIndex(), first, last);
          rows_ += static_cast<int>(c.count);
          endInsertRows();
          break;
        case K::kRemoved:
          beginRemoveRows(QModelIndex(), first, last);
          rows_ -= static_cast<int>(c.count);
          endRemoveRows();
          break;
        case K::kChanged: emit dataChanged(index(first), index(last), {Qt::DisplayRole}); break;
        case K::kReset: break;
      }
    }
    if (reset || static_cast<std::size_t>(rows_) != std::min<std::size_t>(items_->Count(), INT_MAX)) {
      ResetNow();
      return;
    }
    if (afterChange) afterChange();
  }

  void ResetNow() {
    pending_ = false;
    beginResetModel();
    items_->TakeChanges();  // the reset covers them
    rows_ = owner_->Model() ? static_cast<int>(std::min<std::size_t>(items_->Count(), INT_MAX)) : 0;
    endResetModel();
    if (afterReset) afterReset();
  }

  bool Pending() const { return pending_; }
  std::function<void()> afterReset;
  std::function<void()> afterChange;  // after changes passed on one by one

 private:
  const ControlView* owner_;
  forms::ListModel* items_;
  int rows_ = 0;
  bool pending_ = false;
};

// ------------------------------------------------------------------------------------ ListBox

// A virtual list of rows of one height: in one column that scrolls up and down, or in columns
// filled top to bottom that scroll sideways. Where a row is follows from its number, so rows
// added or removed cost the rows in view, however long the list (a QListView lays out every row
// again at each change). The scroll bars count rows (or columns), as the list box scrolls.
class ListWidget : public QAbstractItemView {
 public:
  explicit ListWidget(QWidget* parent) : QAbstractItemView(parent) {
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
    frame_.setSingleShot(true);
    connect(&frame_, &QTimer::timeout, this, [this] {
      if (!redrawDue_) return;
      redrawDue_ = false;
      updateGeometries();
      viewport()->update();
      frame_.start(kFrameMs);
    });
  }

  std::function<void()> onResize;
  std::function<void(QPainter&, const QRect&, int)> paintRow;

  void SetLayout(int rowHeight, int columns) {
    if (rowHeight == rowHeight_ && columns == columns_) return;
    rowHeight_ = std::max(1, rowHeight);
    columns_ = std::max(0, columns);
    updateGeometries();
    viewport()->update();
  }

  QRect visualRect(const QModelIndex& index) const override {
    if (!index.isValid() || index.row() >= Rows()) return {};
    const int row = index.row();
    if (columns_ == 0) {
      return {0, (row - verticalScrollBar()->value()) * rowHeight_, viewport()->width(), rowHeight_};
    }
    const int per = PerColumn(), width = ColumnWidth();
    return {(row / per - horizontalScrollBar()->value()) * width, (row % per) * rowHeight_, width,
            rowHeight_};
  }

  void scrollTo(const QModelIndex& index, ScrollHint hint) override {
    if (!index.isValid() || index.row() >= Rows()) return;
    updateGeometries();  // the ranges must know every row
    QScrollBar* bar = columns_ == 0 ? verticalScrollBar() : horizontalScrollBar();
    const int at = columns_ == 0 ? index.row() : index.row() / PerColumn();
    const int shown = columns_ == 0 ? FullRows() : columns_;
    int first = bar->value();
    switch (hint) {
      case PositionAtTop: first = at; break;
      case PositionAtBottom: first = at - shown + 1; break;
      case PositionAtCenter: first = at - shown / 2; break;
      case EnsureVisible:
        if (at < first) {
          first = at;
        } else if (at >= first + shown) {
          first = at - shown + 1;
        }
        break;
    }
    bar->setValue(first);
  }

  QModelIndex indexAt(const QPoint& p) const override {
    if (p.x() < 0 || p.y() < 0 || !model()) return {};
    int row;
    if (columns_ == 0) {
      row = verticalScrollBar()->value() + p.y() / rowHeight_;
    } else {
      const int per = PerColumn(), within = p.y() / rowHeight_;
      if (within >= per) return {};
      row = (horizontalScrollBar()->value() + p.x() / ColumnWidth()) * per + within;
    }
    return row < Rows() ? model()->index(row, 0, rootIndex()) : QModelIndex();
  }

 protected:
  QModelIndex moveCursor(CursorAction, Qt::KeyboardModifiers) override { return currentIndex(); }
  int horizontalOffset() const override { return horizontalScrollBar()->value(); }
  int verticalOffset() const override { return verticalScrollBar()->value(); }
  bool isIndexHidden(const QModelIndex&) const override { return false; }
  void setSelection(const QRect&, QItemSelectionModel::SelectionFlags) override {}
  QRegion visualRegionForSelection(const QItemSelection&) const override { return {}; }

  void updateGeometries() override {
    QScrollBar* v = verticalScrollBar();
    QScrollBar* h = horizontalScrollBar();
    if (columns_ == 0) {
      const int shown = FullRows();
      v->setRange(0, std::max(0, Rows() - shown));
      v->setPageStep(shown);
      v->setSingleStep(1);
      h->setRange(0, 0);
    } else {
      const int per = PerColumn();
      const int used = Rows() / per + (Rows() % per != 0 ? 1 : 0);
      h->setRange(0, std::max(0, used - columns_));
      h->setPageStep(columns_);
      h->setSingleStep(1);
      v->setRange(0, 0);
    }
    QAbstractItemView::updateGeometries();
  }

  void scrollContentsBy(int, int) override { viewport()->update(); }

  void rowsInserted(const QModelIndex& parent, int start, int end) override {
    QAbstractItemView::rowsInserted(parent, start, end);
    Redraw();
  }
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles) override {
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    if (bottomRight.row() >= FirstShown() && topLeft.row() <= LastShown()) viewport()->update();
  }

 public:
  void reset() override {
    QAbstractItemView::reset();
    updateGeometries();
    Redraw();
  }
  void setModel(QAbstractItemModel* m) override {
    QAbstractItemView::setModel(m);
    connect(m, &QAbstractItemModel::rowsRemoved, this, [this] { Redraw(); });
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    if (!paintRow || !model()) return;
    QPainter p(viewport());
    const QRect dirty = e->rect();
    for (int row = FirstShown(), last = LastShown(); row <= last; ++row) {
      const QRect r = visualRect(model()->index(row, 0, rootIndex()));
      if (r.intersects(dirty)) paintRow(p, r, row);
    }
  }

  void resizeEvent(QResizeEvent* e) override {
    QAbstractItemView::resizeEvent(e);
    updateGeometries();
    if (onResize) onResize();
  }

 private:
  int Rows() const { return model() ? model()->rowCount(rootIndex()) : 0; }
  int FullRows() const { return std::max(1, viewport()->height() / rowHeight_); }
  int PerColumn() const { return FullRows(); }
  int ColumnWidth() const { return std::max(1, viewport()->width() / std::max(1, columns_)); }
  int FirstShown() const {
    return columns_ == 0 ? verticalScrollBar()->value() : horizontalScrollBar()->value() * PerColumn();
  }
  // The last row with any part in view.
  int LastShown() const {
    const int shown = columns_ == 0 ? (viewport()->height() + rowHeight_ - 1) / rowHeight_
                                    : columns_ * PerColumn() + PerColumn();
    return std::min(Rows() - 1, FirstShown() + shown - 1);
  }

 public:
  // A list that changes at every turn of the loop (a search adding each folder's files) is
  // drawn once a frame, not at every turn: the first change at once, the rest of a frame's
  // changes at its end. Drawing the scroll bar costs more than the rows, so its range follows
  // at the same pace; whatever asks where a row is (scrolling to it) brings it up to date first,
  // and a grab or an expose paints the rows there are.
  void Redraw() {
    if (frame_.isActive()) {
      redrawDue_ = true;
      return;
    }
    updateGeometries();
    viewport()->update();
    frame_.start(kFrameMs);
  }

 private:
  static constexpr int kFrameMs = 33;
  QTimer frame_;
  bool redrawDue_ = false;

  int rowHeight_ = 13;
  int columns_ = 0;
};

// Selection, the focus rectangle and the entries all come from the model; Qt's own selection
// model stays out of it.
class ListBoxView : public ControlView {
 public:
  ListBoxView(FormWindow& w, forms::ListBox& l) : ControlView(w, l), model_(&l) {
    list_ = new ListWidget(&w);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setDragEnabled(false);
    list_->setAutoFillBackground(true);
    items_ = new ItemsModel(*this, l, this);
    items_->afterReset = [this] { AfterReset(); };
    items_->afterChange = [this] { AfterChange(); };
    list_->setModel(items_);
    list_->paintRow = [this](QPainter& p, const QRect& r, int row) { PaintItem(p, r, row); };
    list_->onResize = [this] {
      if (Model()) ApplyColumns();
    };
    SetWidget(list_);
    Watch(list_->viewport());
  }

  void SyncAll() override {
    ControlView::SyncAll();
    if (!Model()) return;
    rowHeight_ = RowHeight();
    ApplyColumns();
    items_->ResetNow();
  }

  void PaintItem(QPainter& p, const QRect& r, int row) const {
    forms::ListBox* lb = Live();
    if (!lb || row < 0 || row >= lb->ListCount()) return;
    const bool selected = lb->Selected(row);
    if (selected) p.fillRect(r, ToQColor(0x8000000Du));
    p.setFont(list_->font());
    p.setPen(selected ? ToQColor(0x8000000Eu) : ToQColor(lb->ForeColor()));
    p.drawText(r.adjusted(2, 0, -1, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               ToQString(lb->At(static_cast<std::size_t>(row))));
    if (row == lb->ListIndex() && list_->hasFocus()) {
      p.setPen(QPen(selected ? ToQColor(0x8000000Eu) : ToQColor(lb->ForeColor()), 1, Qt::DotLine));
      p.setBrush(Qt::NoBrush);
      p.drawRect(r.adjusted(0, 0, -1, -1));
    }
  }

  QAbstractItemModel* ItemModel() const { return items_; }

  // A search tells of every entry it adds, a million times for a million results: that is only
  // noted here (the changes are passed on once the loop turns), with nothing else to go through.
  void OnChanged(forms::Widget& w, forms::Prop what) override {
    if (what == forms::Prop::kItems && &w == model_ && Attached()) {
      NoteItems();
      return;
    }
    ControlView::OnChanged(w, what);
  }

 protected:
  void Apply(forms::Prop what) override {
    switch (what) {
      case forms::Prop::kItems: NoteItems(); break;
      case forms::Prop::kSelection: list_->viewport()->update(); break;
      case forms::Prop::kListIndex:
        if (!items_->Pending()) ShowPosition();
        list_->viewport()->update();
        break;
      case forms::Prop::kRange: ApplyColumns(); break;
      case forms::Prop::kFont:
        ControlView::Apply(what);
        rowHeight_ = RowHeight();
        ApplyColumns();
        break;
      default: ControlView::Apply(what); break;
    }
  }

  bool OnPress(QMouseEvent& e, QPoint pos) override {
    if (e.button() == Qt::LeftButton) {
      const int row = RowAt(pos);
      if (row >= 0) Guard([&] { model_->UserClickItem(row); });
    }
    return true;
  }
  bool OnRelease(QMouseEvent&, QPoint, bool) override { return true; }
  bool OnDoubleClick(QMouseEvent& e, QPoint pos) override {
    if (e.button() == Qt::LeftButton) {
      const int row = RowAt(pos);
      if (row >= 0) Guard([&] { model_->UserDblClickItem(row); });
    }
    return true;
  }
  bool OnMove(QMouseEvent&, QPoint) override { return true; }
  // Arrows, page keys, Home, End and Space move the focus rectangle and select in the model.
  bool ModelOwnsKey(int, int, int) const override { return true; }

  bool eventFilter(QObject* watched, QEvent* event) override {
    const bool r = ControlView::eventFilter(watched, event);
    if ((event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) && Live()) {
      list_->viewport()->update();  // the focus rectangle
    }
    return r;
  }

 private:
  forms::ListBox* Live() const { return Model() ? model_ : nullptr; }

  void NoteItems() {
    if (model_->ListCount() == 0) cleared_ = true;
    items_->MarkDirty();
  }

  int RowHeight() const { return std::max(1, QFontMetrics(list_->font()).height()); }

  int RowAt(QPoint pos) const {
    forms::ListBox* lb = Live();
    if (!lb) return -1;
    const QModelIndex index = list_->indexAt(list_->viewport()->mapFrom(list_, pos));
    if (!index.isValid() || index.row() >= lb->ListCount()) return -1;
    return index.row();
  }

  // How many entries a column shows, for the page and column keys of the model.
  void ReportPageRows() {
    if (forms::ListBox* lb = Live()) lb->SetPageRows(std::max(1, list_->viewport()->height() / rowHeight_));
  }

  void ApplyColumns() {
    ReportPageRows();
    const int n = model_->Columns();
    if (n == 0) {
      list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    } else {
      // Entries fill a column top to bottom and go on in the next; n columns are in view.
      list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    list_->SetLayout(rowHeight_, n);
  }

  // A list that was emptied, or whose top entry the program set, shows that entry at the top;
  // entries added to a list stay where the user scrolled it (the scroll bars count rows, and a
  // reset or an insertion leaves their value as it was, within the new range).
  void AfterReset() {
    if (!Live()) return;
    if (cleared_ || model_->TopIndex() != shownTop_) {
      ShowPosition(true);
    } else {
      ShowPosition();
    }
    cleared_ = false;
    ReportPageRows();  // a scroll bar that came or went changed the height
    list_->Redraw();
  }

  void AfterChange() {
    if (!Live()) return;
    if (cleared_ || model_->TopIndex() != shownTop_ || model_->ListIndex() != shownFocus_) {
      AfterReset();
      return;
    }
    cleared_ = false;
  }

  // Scrolls to the model's top entry when it moved, else keeps the focus entry in view.
  void ShowPosition(bool force = false) {
    const int rows = items_->rowCount(QModelIndex());
    const int top = model_->TopIndex();
    if ((force || top != shownTop_) && top < rows) {
      shownTop_ = top;
      list_->scrollTo(items_->index(top), QAbstractItemView::PositionAtTop);
    }
    const int focus = model_->ListIndex();
    if (focus >= 0 && focus < rows && focus != shownFocus_) {
      list_->scrollTo(items_->index(focus), QAbstractItemView::EnsureVisible);
    }
    shownFocus_ = focus;
  }

  forms::ListBox* model_;
  ListWidget* list_;
  ItemsModel* items_;
  int rowHeight_ = 13;
  int shownTop_ = -1;
  int shownFocus_ = -1;
  bool cleared_ = true;
};

// ------------------------------------------------------------------------------------ ComboBox

// A combo box whose open list is as wide as its longest entry (never narrower than the box, never
// wider than the screen): a box drawn narrow must not cut what it offers.
class WideComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;

  void showPopup() override {
    QAbstractItemView* list = view();
    const QFontMetrics metrics(list->font());
    int widest = 0;
    for (int i = 0; i < count(); ++i) widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    const int frame =
        2 * list->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    int want = widest + frame + 4 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 8;
    if (const QScreen* s = screen()) want = std::min(want, s->availableGeometry().width());
    list->setMinimumWidth(std::max(want, width()));
    QComboBox::showPopup();
  }
};

class ComboBoxView : public ControlView {
 public:
  ComboBoxView(FormWindow& w, forms::ComboBox& c) : ControlView(w, c), model_(&c) {
    combo_ = new WideComboBox(&w);
    combo_->setEditable(c.Style() != 2);
    combo_->setInsertPolicy(QComboBox::NoInsert);
    items_ = new ItemsModel(*this, c, this);
    items_->afterReset = [this] {
      if (Live()) ApplyIndex();
    };
    items_->afterChange = items_->afterReset;
    combo_->setModel(items_);
    SetWidget(combo_);
    if (QLineEdit* edit = combo_->lineEdit()) {
      combo_->setCompleter(nullptr);  // the text is what the user typed, nothing more
      Watch(edit);
      connect(edit, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (applying_) return;
        if (forms::ComboBox* combo = Live()) Guard([&] { combo->UserEdit(ToStd(text)); });
      });
    }
    connect(combo_, &QComboBox::activated, this, [this](int index) {
      if (applying_) return;
      forms::ComboBox* combo = Live();
      if (!combo) return;
      Guard([&] { combo->UserSelect(index); });
      if (Live()) ApplyIndex();
    });
  }

  void SyncAll() override {
    ControlView::SyncAll();
    if (!Model()) return;
    items_->ResetNow();
  }

  QAbstractItemModel* ItemModel() const { return items_; }

 protected:
  void Apply(forms::Prop what) override {
    switch (what) {
      case forms::Prop::kItems: items_->MarkDirty(); break;
      case forms::Prop::kListIndex:
      case forms::Prop::kCaption:
        if (!items_->Pending()) ApplyIndex();
        break;
      default: ControlView::Apply(what); break;
    }
  }

 private:
  forms::ComboBox* Live() const { return Model() ? model_ : nullptr; }

  void ApplyIndex() {
    const bool was = applying_;
    applying_ = true;
    int index = model_->ListIndex();
    // A text that is one of the entries makes that entry Qt's current one: else Qt takes the
    // text for a choice of it when the text box loses the focus (as it does when the list
    // opens) and raises a Click that the user never made.
    if (index < 0 && combo_->isEditable())
      index = combo_->findText(ToQString(model_->Text()), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    combo_->setCurrentIndex(index < items_->rowCount(QModelIndex()) ? index : -1);
    if (combo_->isEditable()) {
      const QString text = ToQString(model_->Text());
      if (combo_->currentText() != text) combo_->setEditText(text);
    }
    applying_ = was;
  }

  forms::ComboBox* model_;
  QComboBox* combo_;
  ItemsModel* items_;
};

}  // namespace

std::unique_ptr<ControlView> MakeListBoxView(FormWindow& w, forms::ListBox& c) {
  return std::make_unique<ListBoxView>(w, c);
}
std::unique_ptr<ControlView> MakeComboBoxView(FormWindow& w, forms::ComboBox& c) {
  return std::make_unique<ComboBoxView>(w, c);
}

}  // namespace zx::qt
