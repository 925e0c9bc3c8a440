// The Qt front end driven through real widget events, offscreen: what the user does reaches
// the model, and what the model holds is what the widgets show.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>
#include <memory>
#include <string>
#include <vector>

#include "platform/dosfs/dos_error.h"
#include "platform/forms/controls.h"
#include "platform/qt/qt_front_end.h"
#include "platform/qt/qt_host.h"
#include "qt/qt_test_env.h"
#include "support/temp_prefix.h"

namespace zx::test {
namespace {

using namespace zx::forms;

class TestForm : public Form {
 public:
  explicit TestForm(Application& app)
      : Form(app, "TestForm"),
        Command1(*this, "Command1"),
        Text1(*this, "Text1"),
        List1(*this, "List1"),
        Picture1(*this, "Picture1"),
        Image1(*this, "Image1"),
        Timer1(*this, "Timer1"),
        Line1(*this, "Line1") {
    SetCaption("Front end test");
    Move(0, 0, 9000, 6000);
    Command1.SetCaption("&Go");
    Command1.Move(120, 120, 1200, 375);
    Command1.SetTabIndex(0);
    Text1.Move(1500, 120, 3000, 375);
    Text1.SetTabIndex(1);
    List1.Move(120, 700, 3000, 3000);
    List1.SetMultiSelect(1);
    List1.SetTabIndex(2);
    Picture1.Move(3300, 700, 3000, 600);
    Picture1.SetTabIndex(3);
    Image1.Move(3300, 1500, 1500, 1500);
    Timer1.SetEnabled(false);
    Line1.SetPoints(120, 3900, 3000, 3900);
  }

  CommandButton Command1;
  TextBox Text1;
  ListBox List1;
  PictureBox Picture1;
  Image Image1;
  Timer Timer1;
  LineControl Line1;
};

class FrontEndTest : public ::testing::Test {
 protected:
  FrontEndTest() {
    front_.SetErrorHandler([this](const std::exception& e) { errors_.push_back(e.what()); });
  }

  QWidget* Window() { return front_.WindowOf(form_); }
  QWidget* Widget(const Control& c) { return front_.WidgetOf(c); }
  QAbstractItemView* List() { return qobject_cast<QAbstractItemView*>(Widget(form_.List1)); }

  void Show() {
    form_.Show();
    ASSERT_NE(Window(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window()));
    Settle();
  }

  void ClickRow(int row) {
    QAbstractItemView* view = List();
    const QRect r = view->visualRect(view->model()->index(row, 0));
    ASSERT_TRUE(view->viewport()->rect().contains(r.center())) << "row " << row << " not in view";
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
  }

  qt::QtHost host_;
  Application app_{host_};
  qt::QtFrontEnd front_{app_};
  std::vector<std::string> errors_;
  TestForm form_{app_};  // last, so it goes first
};

TEST_F(FrontEndTest, WindowFollowsTheForm) {
  int paints = 0;
  form_.Paint = [&] { ++paints; };
  Show();
  QWidget* w = Window();
  EXPECT_EQ(paints, 1);  // painted once when it appeared
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->windowTitle(), QString("Front end test"));
  // The form's size is the client area; the window system's frame goes around it.
  EXPECT_EQ(w->size(), QSize(9000 / 15, 6000 / 15));
  EXPECT_EQ(Widget(form_.Command1)->geometry(), QRect(8, 8, 80, 25));
  EXPECT_EQ(qobject_cast<QPushButton*>(Widget(form_.Command1))->text(), QString("&Go"));
  EXPECT_EQ(Widget(form_.Timer1), nullptr);
  // Lines are drawn on the form's grey background.
  QImage shot = w->grab().toImage();
  EXPECT_EQ(shot.pixelColor(100, 3900 / 15), QColor(0, 0, 0));
  EXPECT_EQ(shot.pixelColor(100, 3900 / 15 + 3), QColor(192, 192, 192));
  form_.Line1.SetVisible(false);
  shot = w->grab().toImage();
  EXPECT_EQ(shot.pixelColor(100, 3900 / 15), QColor(192, 192, 192));

  form_.SetCaption("Renamed");
  EXPECT_EQ(w->windowTitle(), QString("Renamed"));
  form_.Command1.Move(240, 240, 1500, 375);
  EXPECT_EQ(Widget(form_.Command1)->geometry(), QRect(16, 16, 100, 25));
  form_.Command1.SetVisible(false);
  EXPECT_FALSE(Widget(form_.Command1)->isVisible());

  form_.SetTopmost(true);
  Settle();
  EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(w->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(w->isVisible());
  form_.SetBorderStyle(BorderStyle::kNone);
  Settle();
  EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->size(), QSize(9000 / 15, 6000 / 15));

  form_.Hide();
  EXPECT_FALSE(w->isVisible());
  EXPECT_TRUE(errors_.empty());
}

TEST_F(FrontEndTest, CloseRequestIsTheModelsDecision) {
  bool refuse = true;
  int asked = 0;
  form_.QueryUnload = [&](bool& cancel, int mode) {
    ++asked;
    EXPECT_EQ(mode, kFromControlMenu);
    cancel = refuse;
  };
  Show();
  QPointer<QWidget> w = Window();
  w->close();
  Settle();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(form_.Loaded());
  EXPECT_TRUE(w->isVisible());

  refuse = false;
  w->close();
  Settle();
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(form_.Loaded());
  EXPECT_EQ(Window(), nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(w.isNull());

  // Loaded again, the form gets a fresh window.
  form_.Show();
  Settle();
  ASSERT_NE(Window(), nullptr);
  EXPECT_TRUE(Window()->isVisible());
}

TEST_F(FrontEndTest, MinimisingByTheUserReachesTheModel) {
  int resizes = 0;
  form_.Resize = [&] { ++resizes; };
  Show();
  Window()->setWindowState(Qt::WindowMinimized);
  Settle();
  EXPECT_EQ(form_.GetWindowState(), WindowState::kMinimized);
  EXPECT_EQ(resizes, 1);

  form_.SetWindowState(WindowState::kNormal);
  Settle();
  EXPECT_FALSE(Window()->windowState() & Qt::WindowMinimized);
}

TEST_F(FrontEndTest, ButtonClicksByMouseAcceleratorAndSpace) {
  int clicks = 0, downs = 0, ups = 0;
  form_.Command1.Click = [&] { ++clicks; };
  form_.Command1.MouseDown = [&](int button, int shift, double x, double y) {
    ++downs;
    EXPECT_EQ(button, kLeftButton);
    EXPECT_EQ(shift, kShiftMask);
    EXPECT_DOUBLE_EQ(x, 10 * 15);
    EXPECT_DOUBLE_EQ(y, 5 * 15);
  };
  form_.Command1.MouseUp = [&](int, int, double, double) { ++ups; };
  Show();
  QTest::mouseClick(Widget(form_.Command1), Qt::LeftButton, Qt::ShiftModifier, QPoint(10, 5));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(ups, 1);
  EXPECT_EQ(app_.Focused(), &form_.Command1);

  ASSERT_TRUE(QTest::qWaitForWindowActive(Window()));
  QTest::keyClick(Window(), Qt::Key_G, Qt::AltModifier);
  EXPECT_TRUE(WaitUntil([&] { return clicks == 2; }));

  // Space clicks once, through the model, not a second time through Qt.
  Widget(form_.Command1)->setFocus();
  QTest::keyClick(Widget(form_.Command1), Qt::Key_Space);
  Settle();
  EXPECT_EQ(clicks, 3);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(FrontEndTest, TypingGoesThroughKeyPressFirst) {
  std::vector<int> keys;
  int changes = 0;
  form_.Text1.KeyPress = [&](int& k) {
    keys.push_back(k);
    if (k == 'x') k = 0;    // swallowed
    if (k == 'c') k = 'C';  // changed
  };
  form_.Text1.Change = [&] { ++changes; };
  Show();
  auto* edit = qobject_cast<QLineEdit*>(Widget(form_.Text1));
  ASSERT_NE(edit, nullptr);
  QTest::mouseClick(edit, Qt::LeftButton);
  EXPECT_EQ(app_.Focused(), &form_.Text1);

  QTest::keyClicks(edit, "abxc");
  EXPECT_EQ(form_.Text1.Text(), "abC");
  EXPECT_EQ(edit->text(), QString("abC"));
  EXPECT_EQ(keys, (std::vector<int>{'a', 'b', 'x', 'c'}));
  EXPECT_EQ(changes, 3);

  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(keys.back(), 13);
  EXPECT_EQ(form_.Text1.Text(), "abC");

  // The model types at the editor's caret.
  QTest::keyClick(edit, Qt::Key_Left);
  QTest::keyClick(edit, Qt::Key_Left);
  QTest::keyClicks(edit, "z");
  EXPECT_EQ(form_.Text1.Text(), "azbC");
  EXPECT_EQ(edit->cursorPosition(), 2);
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(form_.Text1.Text(), "abC");
  // Delete is the editor's own; the edit reaches the model all the same.
  QTest::keyClick(edit, Qt::Key_Delete);
  EXPECT_EQ(form_.Text1.Text(), "aC");
  EXPECT_EQ(edit->text(), QString("aC"));

  // A character beyond ASCII arrives whole.
  edit->end(false);
  QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_Eacute, QString::fromUtf8("\xC3\xA9"), Qt::NoModifier);
  EXPECT_EQ(form_.Text1.Text(), "aC\xC3\xA9");

  form_.Text1.SetText("C:\\DOS");
  EXPECT_EQ(edit->text(), QString("C:\\DOS"));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(FrontEndTest, ListClicksToggleTheModelsSelection) {
  for (int i = 0; i < 100; ++i) form_.List1.AddItem("Entry " + std::to_string(i));
  int clicks = 0, doubles = 0;
  form_.List1.Click = [&] { ++clicks; };
  form_.List1.DblClick = [&] { ++doubles; };
  Show();
  ASSERT_EQ(List()->model()->rowCount(), 100);

  ClickRow(2);
  EXPECT_TRUE(form_.List1.Selected(2));
  EXPECT_EQ(form_.List1.ListIndex(), 2);
  ClickRow(5);
  EXPECT_TRUE(form_.List1.Selected(2));
  EXPECT_TRUE(form_.List1.Selected(5));
  EXPECT_EQ(form_.List1.SelCount(), 2);
  EXPECT_EQ(form_.List1.ListIndex(), 5);
  ClickRow(2);
  EXPECT_FALSE(form_.List1.Selected(2));
  EXPECT_EQ(form_.List1.ListIndex(), 2);
  EXPECT_EQ(clicks, 3);
  EXPECT_EQ(app_.Focused(), &form_.List1);

  // A double-click as the window system delivers it: press, release, double-click, release.
  // The first click selects, the second toggles back, then DblClick.
  QAbstractItemView* view = List();
  const QRect r7 = view->visualRect(view->model()->index(7, 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r7.center());
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, r7.center());
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, r7.center());
  EXPECT_EQ(doubles, 1);
  EXPECT_FALSE(form_.List1.Selected(7));
  EXPECT_EQ(form_.List1.ListIndex(), 7);

  // Keys move the focus rectangle in the model; Space toggles there.
  QTest::keyClick(view, Qt::Key_Down);
  EXPECT_EQ(form_.List1.ListIndex(), 8);
  QTest::keyClick(view, Qt::Key_Space);
  EXPECT_TRUE(form_.List1.Selected(8));
  // Selected entries are drawn highlighted, the others not.
  const QImage shot = view->viewport()->grab().toImage();
  const QRect r8 = view->visualRect(view->model()->index(8, 0));
  const QRect r9 = view->visualRect(view->model()->index(9, 0));
  EXPECT_EQ(shot.pixelColor(r8.right() - 3, r8.center().y()), QColor(0, 0, 128));
  EXPECT_EQ(shot.pixelColor(r9.right() - 3, r9.center().y()), QColor(255, 255, 255));

  QTest::keyClick(view, Qt::Key_End);
  EXPECT_EQ(form_.List1.ListIndex(), 99);
  Settle();
  // The focus entry was scrolled into view.
  EXPECT_TRUE(view->viewport()->rect().contains(view->visualRect(view->model()->index(99, 0))));
  EXPECT_TRUE(errors_.empty());
}

// The view hears of what changed, not of a new list: a turn of the event loop that added
// 100,000 entries is one insertion of those rows, removals and new texts go as such, and only
// an emptied list is a reset.
TEST_F(FrontEndTest, ListViewFollowsTheModelByRows) {
  Show();
  QAbstractItemModel* model = List()->model();
  QSignalSpy resets(model, &QAbstractItemModel::modelReset);
  QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
  const auto range = [](const QSignalSpy& spy, int i) {
    return std::pair{spy.at(i).at(1).toInt(), spy.at(i).at(2).toInt()};
  };
  for (int i = 0; i < 100000; ++i) form_.List1.AddItem("File" + std::to_string(i));
  EXPECT_EQ(inserted.count(), 0);  // nothing until the loop turns
  Settle();
  EXPECT_EQ(resets.count(), 0);
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(range(inserted, 0), std::pair(0, 99999));
  EXPECT_EQ(model->rowCount(), 100000);

  // Entries put in the middle, taken out and renamed, within one turn and across turns.
  form_.List1.AddItem("Middle A", 50);
  form_.List1.AddItem("Middle B", 50);
  form_.List1.RemoveItem(10);
  form_.List1.RemoveItem(10);
  Settle();
  form_.List1.SetList(3, "Renamed");
  Settle();
  EXPECT_EQ(resets.count(), 0);
  ASSERT_EQ(inserted.count(), 2);
  EXPECT_EQ(range(inserted, 1), std::pair(50, 51));
  ASSERT_EQ(removed.count(), 1);
  EXPECT_EQ(range(removed, 0), std::pair(10, 11));
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 3);
  ASSERT_EQ(model->rowCount(), form_.List1.ListCount());
  for (int row : {0, 3, 9, 10, 47, 48, 49, 50, 99999})
    EXPECT_EQ(model->data(model->index(row, 0)).toString().toStdString(), form_.List1.List(row)) << row;

  // Emptied, the view may still ask for rows it knew until the reset: it gets nothing.
  form_.List1.Clear();
  EXPECT_FALSE(model->data(model->index(99999, 0)).isValid());
  List()->viewport()->grab();
  Settle();
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(model->rowCount(), 0);

  for (int i = 0; i < 100000; ++i) form_.List1.AddItem("File" + std::to_string(i));
  form_.List1.SetListIndex(99999);
  Settle();
  EXPECT_EQ(resets.count(), 1);
  ClickRow(99999);
  EXPECT_TRUE(form_.List1.Selected(99999));

  // Entries added later leave the list where it is; a list emptied and filled again starts
  // at its top.
  const int scrolled = List()->verticalScrollBar()->value();
  ASSERT_GT(scrolled, 0);
  form_.List1.AddItem("Late");
  Settle();
  EXPECT_EQ(List()->verticalScrollBar()->value(), scrolled);
  form_.List1.Clear();
  for (int i = 0; i < 1000; ++i) form_.List1.AddItem("Again" + std::to_string(i));
  Settle();
  EXPECT_EQ(List()->verticalScrollBar()->value(), 0);
  EXPECT_TRUE(errors_.empty());
}

// Selected entries stay highlighted on their own rows as rows come and go above them.
TEST_F(FrontEndTest, SelectionIsDrawnOnItsEntryAfterRemovalsAndInsertions) {
  for (int i = 0; i < 20; ++i) form_.List1.AddItem("E" + std::to_string(i));
  Show();
  form_.List1.SetSelected(6, true);
  form_.List1.RemoveItem(1);
  form_.List1.AddItem("New", 0);
  form_.List1.AddItem("New", 0);
  Settle();
  ASSERT_TRUE(form_.List1.Selected(7));
  EXPECT_EQ(form_.List1.List(7), "E6");
  QAbstractItemView* view = List();
  const QImage shot = view->viewport()->grab().toImage();
  for (int row : {6, 7, 8}) {
    const QRect r = view->visualRect(view->model()->index(row, 0));
    EXPECT_EQ(shot.pixelColor(r.right() - 3, r.center().y()),
              row == 7 ? QColor(0, 0, 128) : QColor(255, 255, 255))
        << row;
  }
  EXPECT_TRUE(errors_.empty());
}

TEST_F(FrontEndTest, ColumnsFillTopToBottomThenSideways) {
  for (int i = 0; i < 100; ++i) form_.List1.AddItem("E" + std::to_string(i));
  form_.List1.SetColumns(2);
  Show();
  QAbstractItemView* view = List();
  const QRect first = view->visualRect(view->model()->index(0, 0));
  const QRect second = view->visualRect(view->model()->index(1, 0));
  EXPECT_EQ(second.left(), first.left());
  EXPECT_GT(second.top(), first.top());
  int nextColumn = -1;
  for (int i = 1; i < 100 && nextColumn < 0; ++i) {
    if (view->visualRect(view->model()->index(i, 0)).left() > first.left()) nextColumn = i;
  }
  ASSERT_GT(nextColumn, 1);
  const QRect top2 = view->visualRect(view->model()->index(nextColumn, 0));
  EXPECT_EQ(top2.top(), first.top());
  EXPECT_EQ(top2.left() - first.left(), view->viewport()->width() / 2);
  // 100 entries do not fit in two columns: the list scrolls sideways.
  EXPECT_GT(view->horizontalScrollBar()->maximum(), 0);

  ClickRow(nextColumn);
  EXPECT_TRUE(form_.List1.Selected(nextColumn));

  form_.List1.SetColumns(0);
  Settle();
  EXPECT_EQ(view->visualRect(view->model()->index(nextColumn, 0)).left(), first.left());
}

// The scroll bar of a list shows the list's position after every way it moves: the arrows, a
// page click, a drag of the thumb, the keyboard taking the focus entry out of sight, and the
// list growing and shrinking; in columns (sideways) and in one column (up and down).
TEST_F(FrontEndTest, ListScrollBarFollowsTheList) {
  for (const int columns : {2, 0}) {
    SCOPED_TRACE(columns);
    form_.List1.Clear();
    for (int i = 0; i < 200; ++i) form_.List1.AddItem("E" + std::to_string(i));
    form_.List1.SetColumns(1);
    Show();
    form_.List1.SetColumns(columns);  // as the settings window's Use does
    QAbstractItemView* view = List();
    QScrollBar* bar = columns > 0 ? view->horizontalScrollBar() : view->verticalScrollBar();
    ASSERT_TRUE(WaitUntil([&] { return bar->isVisible() && bar->maximum() > 3; }));
    // Rows in a step of the bar.
    const int per = columns > 0 ? form_.List1.PageRows() : 1;
    const auto firstShown = [&] { return view->indexAt(QPoint(1, 1)).row(); };
    // The rows are drawn from the bar's position, and the screen shows the bar there; the
    // range of a list that grew follows within a frame.
    const auto expectAt = [&](const char* step, const std::function<int()>& wantFirst) {
      SCOPED_TRACE(step);
      EXPECT_TRUE(WaitUntil([&] { return firstShown() == wantFirst(); }, 2000)) << firstShown();
      EXPECT_EQ(firstShown(), bar->value() * per);
      EXPECT_TRUE(ShownAsDrawn(*bar)) << "thumb drawn at " << PartOf(*bar, QStyle::SC_ScrollBarSlider).x()
                                      << "," << PartOf(*bar, QStyle::SC_ScrollBarSlider).y();
    };
    const auto expect = [&](const char* step, int wantFirst) { expectAt(step, [=] { return wantFirst; }); };
    const auto atEnd = [&] { return bar->maximum() * per; };
    expect("start", 0);
    QTest::mouseClick(bar, Qt::LeftButton, {}, PartOf(*bar, QStyle::SC_ScrollBarAddLine).center());
    expect("arrow", per);
    QTest::mouseClick(bar, Qt::LeftButton, {}, PartOf(*bar, QStyle::SC_ScrollBarSubLine).center());
    expect("arrow back", 0);
    QTest::mouseClick(bar, Qt::LeftButton, {}, PartOf(*bar, QStyle::SC_ScrollBarAddPage).center());
    ASSERT_GT(bar->value(), 1);
    expect("page", bar->value() * per);

    QTest::mouseClick(bar, Qt::LeftButton, {}, PartOf(*bar, QStyle::SC_ScrollBarSubPage).center());
    expect("page back", 0);
    const QPoint from = PartOf(*bar, QStyle::SC_ScrollBarSlider).center();
    const QRect page = PartOf(*bar, QStyle::SC_ScrollBarAddPage);
    const QPoint to = columns > 0 ? QPoint(page.center().x(), from.y()) : QPoint(from.x(), page.center().y());
    QTest::mousePress(bar, Qt::LeftButton, {}, from);
    QTest::mouseMove(bar, to);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
    ASSERT_GT(bar->value(), 0);
    expect("drag", bar->value() * per);

    view->setFocus();
    QTest::keyClick(view, Qt::Key_End);
    ASSERT_EQ(form_.List1.ListIndex(), 199);
    expectAt("End key", atEnd);
    QTest::keyClick(view, Qt::Key_Home);
    expect("Home key", 0);

    for (int i = 0; i < 300; ++i) form_.List1.AddItem("More" + std::to_string(i));
    expect("grown", 0);
    form_.List1.SetListIndex(499);
    expectAt("grown, at its end", atEnd);
    for (int i = 0; i < 450; ++i) form_.List1.RemoveItem(0);
    Settle();
    EXPECT_LE(firstShown(), 49);
    expect("shrunk", bar->value() * per);
    // Grown by an operation that lets the loop turn between entries (a search), which draws
    // once a frame, and then scrolled by the program to its last entry.
    for (int i = 0; i < 400; ++i) {
      form_.List1.AddItem("Found" + std::to_string(i));
      host_.DoEvents();
    }
    form_.List1.SetListIndex(form_.List1.ListCount() - 1);
    host_.DoEvents();
    expectAt("grown while busy", atEnd);
    form_.Hide();
    Settle();
  }
  EXPECT_TRUE(errors_.empty());
}

TEST_F(FrontEndTest, PictureBoxReplaysItsDrawing) {
  PictureBox& pic = form_.Picture1;
  pic.Scale(0, 0, 100, 1);
  pic.FillBox(45, 0, 100, 1, Rgb(192, 192, 192));
  pic.FillBox(0, 0, 45, 1, kBlue);
  std::vector<std::pair<double, double>> presses;
  pic.MouseDown = [&](int, int, double x, double y) { presses.emplace_back(x, y); };
  Show();
  QWidget* canvas = Widget(pic);
  const int w = canvas->width(), h = canvas->height();
  QImage shot = canvas->grab().toImage();
  EXPECT_EQ(shot.pixelColor(w * 20 / 100, h / 2), QColor(0, 0, 255));
  EXPECT_EQ(shot.pixelColor(w * 80 / 100, h / 2), QColor(192, 192, 192));

  // Exclusive-or over blue with white gives yellow; drawn again, it is gone.
  pic.SetDrawMode(7);
  pic.FillBox(0, 0, 10, 1, kWhite);
  shot = canvas->grab().toImage();
  EXPECT_EQ(shot.pixelColor(w * 5 / 100, h / 2), QColor(255, 255, 0));
  pic.FillBox(0, 0, 10, 1, kWhite);
  pic.SetDrawMode(13);
  shot = canvas->grab().toImage();
  EXPECT_EQ(shot.pixelColor(w * 5 / 100, h / 2), QColor(0, 0, 255));

  // Text in the grey part, in the fore colour.
  pic.SetForeColor(kWhite);
  pic.SetCurrentX(60);
  pic.SetCurrentY((1 - pic.TextHeight("88%")) / 2);
  pic.Print("88%");
  shot = canvas->grab().toImage();
  int white = 0;
  for (int x = w * 60 / 100; x < w - 1; ++x) {
    for (int y = 1; y < h - 1; ++y) white += shot.pixelColor(x, y) == QColor(255, 255, 255);
  }
  EXPECT_GT(white, 0);

  // Mouse positions come in the user scale.
  QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(w / 2, h / 2));
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_NEAR(presses[0].first, 50, 2);
  EXPECT_NEAR(presses[0].second, 0.5, 0.1);

  pic.Cls();
  shot = canvas->grab().toImage();
  EXPECT_EQ(shot.pixelColor(w * 20 / 100, h / 2), QColor(255, 255, 255));
}

TEST_F(FrontEndTest, ImageShowsItsPicture) {
  auto red = std::make_shared<Picture>();
  red->width = 4;
  red->height = 2;
  red->pixels.assign(8, 0xFFFF0000u);
  Show();
  form_.Image1.SetPicture(red);
  // Unstretched, the control takes the picture's size.
  EXPECT_EQ(Widget(form_.Image1)->size(), QSize(4, 2));
  form_.Image1.SetStretch(true);
  form_.Image1.Move(3300, 1500, 1500, 1500);
  QWidget* image = Widget(form_.Image1);
  EXPECT_EQ(image->size(), QSize(100, 100));
  const QImage shot = Window()->grab(image->geometry()).toImage();
  EXPECT_EQ(shot.pixelColor(50, 50), QColor(255, 0, 0));

  int clicks = 0;
  form_.Image1.Click = [&] { ++clicks; };
  QTest::mouseClick(image, Qt::LeftButton, {}, QPoint(50, 50));
  EXPECT_EQ(clicks, 1);
}

TEST_F(FrontEndTest, FocusFollowsTheModelAndTheUser) {
  int textGot = 0, buttonGot = 0;
  form_.Text1.GotFocus = [&] { ++textGot; };
  form_.Command1.GotFocus = [&] { ++buttonGot; };
  Show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Window()));

  form_.Text1.SetFocus();
  EXPECT_EQ(QApplication::focusWidget(), Widget(form_.Text1));
  EXPECT_EQ(textGot, 1);

  // Shown, the window gave the focus to the first control of the tab order.
  EXPECT_EQ(buttonGot, 1);
  QTest::mouseClick(Widget(form_.Command1), Qt::LeftButton);
  EXPECT_EQ(app_.Focused(), &form_.Command1);
  EXPECT_EQ(buttonGot, 2);

  // A GotFocus handler that hands the focus on: Qt ends where the model does.
  form_.Text1.GotFocus = [&] { form_.Command1.SetFocus(); };
  QTest::mouseClick(Widget(form_.Text1), Qt::LeftButton);
  Settle();
  EXPECT_EQ(app_.Focused(), &form_.Command1);
  EXPECT_EQ(QApplication::focusWidget(), Widget(form_.Command1));
}

TEST_F(FrontEndTest, MouseOverTheBackgroundIsTheForms) {
  int formMoves = 0, buttonMoves = 0;
  double lastX = -1;
  form_.MouseMove = [&](int, int, double x, double) {
    ++formMoves;
    lastX = x;
  };
  form_.Command1.MouseMove = [&](int, int, double, double) { ++buttonMoves; };
  Show();
  // Moves of the pointer arrive from the window system when it gets to them.
  QTest::mouseMove(Window(), QPoint(300, 350));
  EXPECT_TRUE(WaitUntil([&] { return formMoves >= 1; }));
  EXPECT_DOUBLE_EQ(lastX, 300 * 15);
  const int before = formMoves;
  QTest::mouseMove(Widget(form_.Command1), QPoint(20, 10));
  EXPECT_TRUE(WaitUntil([&] { return buttonMoves >= 1; }));
  Settle();
  EXPECT_EQ(formMoves, before);

  // A disabled control hands its mouse to the form.
  form_.Command1.SetEnabled(false);
  QTest::mouseMove(Widget(form_.Command1), QPoint(30, 12));
  EXPECT_TRUE(WaitUntil([&] { return formMoves > before; }));
}

TEST_F(FrontEndTest, TimerFiresWhileEnabledAndNeverReenters) {
  int ticks = 0, depth = 0, deepest = 0;
  form_.Timer1.SetInterval(5);
  form_.Timer1.TimerEvent = [&] {
    ++ticks;
    ++depth;
    deepest = std::max(deepest, depth);
    // A handler that lets events in for longer than its own interval.
    WaitUntil([] { return false; }, 30);
    --depth;
  };
  Show();
  form_.Timer1.SetEnabled(true);
  EXPECT_TRUE(WaitUntil([&] { return ticks >= 3; }));
  EXPECT_EQ(deepest, 1);
  form_.Timer1.SetEnabled(false);
  const int stopped = ticks;
  WaitUntil([] { return false; }, 60);
  EXPECT_EQ(ticks, stopped);
}

TEST_F(FrontEndTest, HandlersMayUnloadOrDestroyTheirOwnForm) {
  form_.Command1.Click = [&] { form_.Unload(); };
  Show();
  QTest::mouseClick(Widget(form_.Command1), Qt::LeftButton);
  EXPECT_FALSE(form_.Loaded());
  EXPECT_EQ(Window(), nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  auto other = std::make_unique<TestForm>(app_);
  other->Command1.Click = [&] { other.reset(); };
  other->Show();
  Settle();
  QWidget* button = front_.WidgetOf(other->Command1);
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(other, nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  Settle();
  EXPECT_TRUE(errors_.empty());
}

TEST_F(FrontEndTest, AWindowUnloadedInsideAModalLoopOutlivesIt) {
  // The caller's button handler waits below the modal loop in which its form is unloaded.
  TestForm dialog(app_);
  QPointer<QWidget> caller;
  bool aliveAfterModal = false;
  form_.Command1.Click = [&] {
    dialog.Show(true);
    aliveAfterModal = !caller.isNull();
  };
  dialog.Command1.Click = [&] { form_.Unload(); };
  Show();
  caller = Window();
  OnDialog([&](QWidget&) {
    QTest::mouseClick(front_.WidgetOf(dialog.Command1), Qt::LeftButton);
    // The loop goes on for a while before the dialog closes.
    QTimer::singleShot(50, [&] { dialog.Hide(); });
  });
  QTest::mouseClick(Widget(form_.Command1), Qt::LeftButton);
  EXPECT_TRUE(aliveAfterModal);
  EXPECT_FALSE(form_.Loaded());
  EXPECT_TRUE(WaitUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return caller.isNull();
  }));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(FrontEndTest, AnUnhandledErrorIsReportedNotThrownIntoQt) {
  form_.Command1.Click = [] { throw dosfs::DosError(dosfs::kFileNotFound); };
  Show();
  QTest::mouseClick(Widget(form_.Command1), Qt::LeftButton);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "File not found");
}

// Check and option buttons, scroll bars and combo boxes change only through the model.
class ControlsForm : public Form {
 public:
  explicit ControlsForm(Application& app)
      : Form(app, "ControlsForm"),
        Check1(*this, "Check1"),
        Option1(*this, "Option1"),
        Option2(*this, "Option2"),
        VScroll1(*this, "VScroll1"),
        Combo1(*this, "Combo1") {
    Move(0, 0, 6000, 4000);
    Check1.SetCaption("&Hidden");
    Check1.Move(120, 120, 1500, 255);
    Option1.SetCaption("&1 Column");
    Option1.Move(120, 480, 1500, 255);
    Option2.SetCaption("&2 Columns");
    Option2.Move(120, 840, 1500, 255);
    VScroll1.Move(2000, 120, 255, 2000);
    VScroll1.SetMax(6855);
    VScroll1.SetSmallChange(25);
    VScroll1.SetLargeChange(100);
    Combo1.SetStyle(2);
    Combo1.Move(2500, 120, 2000, 300);
    for (const char* s : {"*.diz", "*.bmp", "*.txt"}) Combo1.AddItem(s);
  }
  CheckBox Check1;
  OptionButton Option1;
  OptionButton Option2;
  VScrollBar VScroll1;
  ComboBox Combo1;
};

TEST_F(FrontEndTest, OtherControlsChangeThroughTheModel) {
  ControlsForm f(app_);
  int checkClicks = 0, scrollChanges = 0, comboClicks = 0;
  f.Check1.Click = [&] { ++checkClicks; };
  f.VScroll1.Change = [&] { ++scrollChanges; };
  f.Combo1.Click = [&] { ++comboClicks; };
  f.Show();
  Settle();
  auto* check = qobject_cast<QCheckBox*>(front_.WidgetOf(f.Check1));
  QTest::mouseClick(check, Qt::LeftButton);
  EXPECT_EQ(f.Check1.Value(), 1);
  EXPECT_TRUE(check->isChecked());
  // Space toggles once, not twice.
  QTest::keyClick(check, Qt::Key_Space);
  EXPECT_EQ(f.Check1.Value(), 0);
  EXPECT_FALSE(check->isChecked());
  EXPECT_EQ(checkClicks, 2);

  auto* o1 = qobject_cast<QRadioButton*>(front_.WidgetOf(f.Option1));
  auto* o2 = qobject_cast<QRadioButton*>(front_.WidgetOf(f.Option2));
  QTest::mouseClick(o1, Qt::LeftButton);
  QTest::mouseClick(o2, Qt::LeftButton);
  EXPECT_FALSE(f.Option1.Value());
  EXPECT_TRUE(f.Option2.Value());
  EXPECT_FALSE(o1->isChecked());
  EXPECT_TRUE(o2->isChecked());

  auto* bar = qobject_cast<QScrollBar*>(front_.WidgetOf(f.VScroll1));
  bar->setFocus();
  QTest::keyClick(bar, Qt::Key_Down);
  EXPECT_EQ(f.VScroll1.Value(), 25);
  QTest::keyClick(bar, Qt::Key_PageDown);
  EXPECT_EQ(f.VScroll1.Value(), 125);
  QTest::keyClick(bar, Qt::Key_End);
  EXPECT_EQ(f.VScroll1.Value(), 6855);
  EXPECT_EQ(bar->value(), 6855);
  EXPECT_EQ(scrollChanges, 3);
  f.VScroll1.SetMax(10000);
  f.VScroll1.SetLargeChange(2500);
  EXPECT_EQ(bar->maximum(), 10000);
  EXPECT_EQ(bar->pageStep(), 2500);

  auto* combo = qobject_cast<QComboBox*>(front_.WidgetOf(f.Combo1));
  ASSERT_EQ(combo->count(), 3);
  f.Combo1.SetListIndex(0);
  combo->setFocus();
  QTest::keyClick(combo, Qt::Key_Down);
  EXPECT_EQ(f.Combo1.ListIndex(), 1);
  EXPECT_EQ(f.Combo1.Text(), "*.bmp");
  EXPECT_EQ(combo->currentIndex(), 1);
  EXPECT_EQ(comboClicks, 2);
  EXPECT_TRUE(errors_.empty());
}

// A window over the whole screen on black, like the picture viewer: the scroll bar that
// takes the keys lies outside the screen.
class ViewerForm : public Form {
 public:
  explicit ViewerForm(Application& app)
      : Form(app, "Form8"), Image1(*this, "Image1"), VScroll1(*this, "VScroll1") {
    SetCaption("Show");
    SetBackColor(kBlack);
    SetBorderStyle(BorderStyle::kSizable);
    const Screen& s = app.GetScreen();
    Move(0, 0, s.width, s.height);
    Image1.SetStretch(true);
    Image1.Move(0, 0, s.width, s.height);
    VScroll1.Move(s.width, s.height, 255, 6975);
    VScroll1.SetMax(6855);
    VScroll1.SetSmallChange(25);
    VScroll1.SetLargeChange(100);
  }
  Image Image1;
  VScrollBar VScroll1;
};

TEST_F(FrontEndTest, MaximisedWindowsCoverTheScreen) {
  ViewerForm f(app_);
  auto white = std::make_shared<Picture>();
  white->width = white->height = 2;
  white->pixels.assign(4, 0xFFFFFFFFu);
  f.Image1.SetPicture(white);
  int clicks = 0;
  f.Image1.Click = [&] { ++clicks; };
  f.SetWindowState(WindowState::kMaximized);
  f.Show();
  QWidget* w = front_.WindowOf(f);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);
  // The arrow keys go to the scroll bar that no one sees.
  ASSERT_TRUE(WaitUntil([&] { return app_.Focused() == &f.VScroll1; }));
  QTest::keyClick(front_.WidgetOf(f.VScroll1), Qt::Key_Down);
  EXPECT_EQ(f.VScroll1.Value(), 25);
  const QImage shot = w->grab().toImage();
  EXPECT_EQ(shot.pixelColor(w->width() / 2, w->height() / 2), QColor(255, 255, 255));
  QTest::mouseClick(front_.WidgetOf(f.Image1), Qt::LeftButton);
  EXPECT_EQ(clicks, 1);

  // Without a border, maximised is the whole screen.
  f.SetBorderStyle(BorderStyle::kNone);
  Settle();
  EXPECT_TRUE(w->windowState() & Qt::WindowFullScreen);
  EXPECT_EQ(f.GetWindowState(), WindowState::kMaximized);
  EXPECT_TRUE(errors_.empty());
}

// The disk controls: the drive selector, and the directory and file sources shown for once.
class DiskForm : public Form {
 public:
  DiskForm(Application& app, dosfs::Disk& disk)
      : Form(app, "DiskForm"),
        Drive1(*this, "Drive1", disk),
        Dir1(*this, "Dir1", disk),
        File1(*this, "File1", disk) {
    Move(0, 0, 6000, 4000);
    Drive1.Move(120, 120, 3000, 288);
    Dir1.Move(120, 600, 2000, 2000);
    File1.Move(2400, 600, 2000, 2000);
  }
  DriveListBox Drive1;
  DirListBox Dir1;
  FileListBox File1;
};

TEST_F(FrontEndTest, DiskControlsShowTheDisk) {
  TempPrefix prefix;
  prefix.Dir("drive_c/ALPHA");
  prefix.Dir("drive_c/BETA");
  prefix.File("drive_c/one.txt", "1");
  std::unique_ptr<dosfs::Disk> disk = prefix.OpenDisk();
  DiskForm f(app_, *disk);
  f.Dir1.SetPath("C:\\");
  f.File1.SetPath("C:\\");
  int changes = 0;
  f.Drive1.Change = [&] { ++changes; };
  f.Show();
  Settle();

  auto* combo = qobject_cast<QComboBox*>(front_.WidgetOf(f.Drive1));
  ASSERT_EQ(combo->count(), f.Drive1.ListCount());
  EXPECT_EQ(combo->currentIndex(), f.Drive1.ListIndex());
  EXPECT_EQ(combo->itemText(0).toStdString(), f.Drive1.List(0));
  combo->setFocus();
  const std::string before = f.Drive1.Drive();
  QTest::keyClick(combo, f.Drive1.ListIndex() + 1 < f.Drive1.ListCount() ? Qt::Key_Down : Qt::Key_Up);
  EXPECT_NE(f.Drive1.Drive(), before);
  EXPECT_EQ(changes, 1);
  // The program puts the drive back: so does the selector.
  f.Drive1.SetDrive(before);
  EXPECT_EQ(combo->currentIndex(), f.Drive1.ListIndex());

  // The directory list is a tree: the root it stands on, then ALPHA, BETA and WINDOWS.
  auto* dirs = qobject_cast<QTreeWidget*>(front_.WidgetOf(f.Dir1));
  auto* files = qobject_cast<QListWidget*>(front_.WidgetOf(f.File1));
  ASSERT_EQ(dirs->topLevelItemCount(), 1);
  QTreeWidgetItem* root = dirs->topLevelItem(0);
  EXPECT_EQ(root->text(0), QString("C:\\"));
  EXPECT_EQ(dirs->currentItem(), root);
  ASSERT_EQ(root->childCount(), 3);
  EXPECT_EQ(root->child(0)->text(0), QString("ALPHA"));
  ASSERT_EQ(files->count(), 1);
  EXPECT_EQ(files->item(0)->text(), QString("one.txt"));
  // A double-click on a directory opens it.
  const QRect r = dirs->visualItemRect(root->child(1));
  QTest::mouseClick(dirs->viewport(), Qt::LeftButton, {}, r.center());
  QTest::mouseDClick(dirs->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(f.Dir1.Path(), "C:\\BETA");
  Settle();
  ASSERT_EQ(dirs->topLevelItemCount(), 1);
  ASSERT_EQ(dirs->topLevelItem(0)->childCount(), 1);
  EXPECT_EQ(dirs->currentItem(), dirs->topLevelItem(0)->child(0));
  EXPECT_EQ(dirs->currentItem()->childCount(), 0);
  EXPECT_TRUE(errors_.empty());
}

}  // namespace
}  // namespace zx::test
