// Views of the controls over the disk: the drive selector and the directory and file sources.
#include <QAbstractItemView>
#include <QComboBox>
#include <QListWidget>
#include <QMouseEvent>
#include <QStyle>
#include <QTreeWidget>
#include <algorithm>

#include "platform/forms/dir_tree.h"
#include "platform/qt/qt_convert.h"
#include "platform/qt/qt_view_kinds.h"

namespace zx::qt {

namespace {

// ------------------------------------------------------------------------------------ Drives

class DriveView : public ControlView {
 public:
  // Qt emits activated for a user's choice, also when the same entry is chosen again, but not for
  // setCurrentIndex. Live() is asked again after UserSelect because what runs inside Guard may
  // leave the view without its model.
  DriveView(FormWindow& w, forms::DriveListBox& d) : ControlView(w, d), model_(&d) {
    combo_ = new QComboBox(&w);
    combo_->setEditable(false);
    SetWidget(combo_);
    connect(combo_, &QComboBox::activated, this, [this](int index) {
      if (applying_) return;
      forms::DriveListBox* drives = Live();
      if (!drives) return;
      Guard([&] { drives->UserSelect(index); });
      // A handler may have put the drive back.
      if (Live()) ApplyIndex();
    });
  }

  // The drives are listed again only while Model() still answers, since Refill reads model_
  // without a check of its own.
  void SyncAll() override {
    ControlView::SyncAll();
    if (Model()) Refill();
  }

 protected:
  void Apply(forms::Prop what) override {
    switch (what) {
      case forms::Prop::kItems: Refill(); break;
      case forms::Prop::kListIndex: ApplyIndex(); break;
      default: ControlView::Apply(what); break;
    }
  }

 private:
  forms::DriveListBox* Live() const { return Model() ? model_ : nullptr; }

  // Clears the box and lists the drives again. The index has to be set last: Qt makes the first
  // entry added to an empty box the current one, so a ListIndex of -1 would otherwise show drive
  // 0. The old value of applying_ is put back rather than false, so a call nested in another keeps
  // the outer one's mark.
  void Refill() {
    const bool was = applying_;
    applying_ = true;
    combo_->clear();
    const int n = model_->ListCount();
    for (int i = 0; i < n; ++i) combo_->addItem(ToQString(model_->List(i)));
    combo_->setCurrentIndex(model_->ListIndex());
    applying_ = was;
  }

  void ApplyIndex() {
    const bool was = applying_;
    applying_ = true;
    combo_->setCurrentIndex(model_->ListIndex());
    applying_ = was;
  }

  forms::DriveListBox* model_;
  QComboBox* combo_;
};

// ------------------------------------------------------------------------------------ Dir, File

// The directory and file sources are hidden in this program; shown, they read the disk only
// while they can be seen, once the event loop turns after a change.
template <class Source>
class DiskSourceView : public ControlView {
 public:
  DiskSourceView(FormWindow& w, Source& s) : ControlView(w, s), model_(&s) {}

  // The refill is only queued here, so the entries appear after a later turn of the event loop,
  // not when SyncAll returns.
  void SyncAll() override {
    ControlView::SyncAll();
    if (Model()) QueueRefill();
  }

 protected:
  // Whatever property changed, a refill is queued after the base has applied it. That way a source
  // that has just been shown gets read, having skipped the changes made while it was hidden.
  void Apply(forms::Prop what) override {
    ControlView::Apply(what);
    QueueRefill();
  }

  Source* Live() const { return Model() ? model_ : nullptr; }
  virtual void Refill(const Source& s) = 0;

 private:
  // Joins the changes of one turn into one read of the disk: if three properties change, the first
  // call queues the refill and the other two return at pending_. isVisibleTo the window ignores
  // whether the window itself is open, so a source on a window not yet shown still queues.
  void QueueRefill() {
    if (pending_) return;
    // A hidden source (the search walks the panes' sources through every folder) waits for
    // nothing: it is read when it is shown.
    if (QWidget* w = Widget(); w && !w->isVisibleTo(w->window())) return;
    pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          // Cleared before the read, so a change that arrives during Refill can queue another one.
          // The model and the visibility are checked again because both may have changed since the
          // call was queued.
          pending_ = false;
          Source* s = Live();
          QWidget* w = Widget();
          if (!s || !w || !w->isVisibleTo(w->window())) return;
          Guard([&] { Refill(*s); });
        },
        Qt::QueuedConnection);
  }

  Source* model_;
  bool pending_ = false;
};

// A source as a plain list of its entries.
template <class Source>
class SourceView : public DiskSourceView<Source> {
 public:
  SourceView(FormWindow& w, Source& s) : DiskSourceView<Source>(w, s) {
    list_ = new QListWidget(&w);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    this->SetWidget(list_);
    this->Watch(list_->viewport());
  }

 protected:
  // The position comes in the list's coordinates, while indexAt expects those of the viewport
  // inside the frame. A point below the last entry gives -1.
  int RowAt(QPoint pos) const {
    const QModelIndex index = list_->indexAt(list_->viewport()->mapFrom(list_, pos));
    return index.isValid() ? index.row() : -1;
  }

  // The entries are gathered before the list is cleared. A ListIndex outside 0 to n - 1, such as
  // -1 for no choice, leaves the current row unset.
  void Refill(const Source& s) override {
    QStringList entries;
    const int n = s.ListCount();
    for (int i = 0; i < n; ++i) entries << ToQString(s.List(i));
    list_->clear();
    list_->addItems(entries);
    if (s.ListIndex() >= 0 && s.ListIndex() < n) list_->setCurrentRow(s.ListIndex());
  }

  QListWidget* list_;
};

// The directory list as a tree: the drive's root, the folders of the path (open), then the
// subfolders; the directory itself is the current row. A double-click goes to a row's folder.
class DirView : public DiskSourceView<forms::DirListBox> {
 public:
  DirView(FormWindow& w, forms::DirListBox& d) : DiskSourceView(w, d) {
    tree_ = new QTreeWidget(&w);
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(false);
    tree_->setItemsExpandable(false);
    tree_->setIndentation(std::max(8, tree_->fontMetrics().horizontalAdvance(QStringLiteral("  "))));
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    SetWidget(tree_);
    Watch(tree_->viewport());
  }

 protected:
  // The path is copied out of the item before SetPath, so nothing here depends on the item once
  // the directory changes.
  bool OnDoubleClick(QMouseEvent& e, QPoint pos) override {
    forms::DirListBox* d = Live();
    if (!d || e.button() != Qt::LeftButton) return false;
    const QTreeWidgetItem* item = tree_->itemAt(tree_->viewport()->mapFrom(tree_, pos));
    if (!item) return false;
    const std::string path = ToStd(item->data(0, Qt::UserRole).toString());
    Guard([&] { d->SetPath(path); });
    return true;
  }

  // Builds the tree in one pass over rows that list parents before children. With a root at depth
  // 0, A at 1, B at 2 and current = 2, chain ends as root, A, B; the rows after it at depth 3 all
  // find B at chain[2]. They are not added to chain themselves, so they stay siblings.
  void Refill(const forms::DirListBox& d) override {
    const std::vector<forms::DirTreeRow> rows = forms::DirTreeRows(d);
    const int current = forms::DirTreeCurrentRow(d);
    const QIcon open = tree_->style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = tree_->style()->standardIcon(QStyle::SP_DirClosedIcon);
    tree_->clear();
    std::vector<QTreeWidgetItem*> chain;  // the item of each depth of the path
    QTreeWidgetItem* shown = nullptr;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const forms::DirTreeRow& row = rows[i];
      const auto depth = static_cast<std::size_t>(row.depth);
      // A depth of 0, or one deeper than the chain reaches, makes a top-level item.
      QTreeWidgetItem* parent = depth > 0 && depth <= chain.size() ? chain[depth - 1] : nullptr;
      auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
      item->setText(0, ToQString(row.name));
      item->setData(0, Qt::UserRole, ToQString(row.path));
      const bool onPath = static_cast<int>(i) <= current;
      item->setIcon(0, onPath ? open : closed);
      if (onPath) {
        // Cuts the chain to the row's ancestors, so that the item pushed next lands at the index
        // equal to its depth.
        chain.resize(depth);
        chain.push_back(item);
      }
      if (static_cast<int>(i) == current) shown = item;
    }
    // The user cannot open branches, as setItemsExpandable is off, so the tree has to be expanded
    // here, once the items are in place.
    tree_->expandAll();
    if (shown) tree_->setCurrentItem(shown);
  }

  QTreeWidget* tree_;
};

class FileView : public SourceView<forms::FileListBox> {
 public:
  using SourceView::SourceView;

 protected:
  // The index is set before UserClick, so whatever reacts to the click already finds the pressed
  // row in ListIndex.
  bool OnPress(QMouseEvent& e, QPoint pos) override {
    const int row = RowAt(pos);
    forms::FileListBox* f = Live();
    if (!f || row < 0 || e.button() != Qt::LeftButton) return false;
    Guard([&] {
      f->SetListIndex(row);
      f->UserClick();
    });
    return false;
  }
  bool DoubleClickRaisesDblClick() const override { return true; }
};

}  // namespace

// The view classes are local to this source file, so these three functions are the way to create
// them from outside.
std::unique_ptr<ControlView> MakeDriveView(FormWindow& w, forms::DriveListBox& c) {
  return std::make_unique<DriveView>(w, c);
}
std::unique_ptr<ControlView> MakeDirView(FormWindow& w, forms::DirListBox& c) {
  return std::make_unique<DirView>(w, c);
}
std::unique_ptr<ControlView> MakeFileView(FormWindow& w, forms::FileListBox& c) {
  return std::make_unique<FileView>(w, c);
}

}  // namespace zx::qt
