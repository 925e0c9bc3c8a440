// The program's main window on the Qt front end, offscreen: it looks as described and the
// user's clicks and mouse movements reach the program.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>
#include <QWindow>
#include <algorithm>
#include <memory>

#include "platform/qt/qt_convert.h"
#include "platform/qt/qt_front_end.h"
#include "qt/qt_test_env.h"
#include "support/program_fixture.h"

namespace zx::test {
namespace {

class MainWindowOnQt : public ProgramTest {
 protected:
  void SetUp() override {
    MakeDir("C:\\ALPHA");
    MakeFile("C:\\beta.txt", 1234);
    Start();
    front_ = std::make_unique<qt::QtFrontEnd>(App());
    front_->SetErrorHandler([this](const std::exception& e) { errors_.push_back(e.what()); });
    ASSERT_NE(front_->WindowOf(Main()), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(front_->WindowOf(Main())));
    Settle();
  }
  void TearDown() override { front_.reset(); }

  QWidget* Widget(const forms::Control& c) { return front_->WidgetOf(c); }
  QColor BaseOf(const forms::Control& c) { return Widget(c)->palette().color(QPalette::Base); }

  void ClickEntryOnScreen(forms::ListBox& list, const std::string& text) {
    const auto& items = list.Items();
    const auto it = std::find(items.begin(), items.end(), text);
    ASSERT_NE(it, items.end()) << text;
    auto* view = qobject_cast<QAbstractItemView*>(Widget(list));
    const QRect r = view->visualRect(view->model()->index(static_cast<int>(it - items.begin()), 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
  }

  // Every control the user can see lies inside its window, the lowest ones too.
  void ExpectControlsInside(const forms::Form& form) {
    const QRect client = front_->WindowOf(form)->rect();
    for (const forms::Control* c : form.Controls()) {
      QWidget* cw = Widget(*c);
      if (cw && c->Visible()) {
        EXPECT_TRUE(client.contains(cw->geometry())) << form.Name() << "." << c->Name();
      }
    }
  }

  std::unique_ptr<qt::QtFrontEnd> front_;
  std::vector<std::string> errors_;
};

TEST_F(MainWindowOnQt, ShowsCaptionSizeGreyFaceYellowPathBoxesAndTheLists) {
  QWidget* w = front_->WindowOf(Main());
  EXPECT_EQ(w->windowTitle(), QString("Zandorix V1.1"));
  EXPECT_EQ(w->size(), QSize(9495 / 15, 6810 / 15));
  ExpectControlsInside(Main());
  const QImage shot = w->grab().toImage();
  EXPECT_EQ(shot.pixelColor(w->width() - 3, 3), QColor(192, 192, 192));
  // Neither pane is active: both path boxes yellow.
  EXPECT_EQ(BaseOf(Main().Text1), QColor(255, 255, 0));
  EXPECT_EQ(BaseOf(Main().Text2), QColor(255, 255, 0));
  EXPECT_EQ(Widget(Main().Label4)->palette().color(QPalette::Window), QColor(192, 192, 0));
  // The start-up lists are on screen.
  auto* list = qobject_cast<QAbstractItemView*>(Widget(Main().List1));
  EXPECT_EQ(list->model()->rowCount(), Main().List1.ListCount());
  EXPECT_GT(Main().List1.ListCount(), 0);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(MainWindowOnQt, ClickingAnEntryMakesItsPaneActive) {
  ClickEntryOnScreen(Main().List1, "beta.txt");
  EXPECT_EQ(BaseOf(Main().Text1), QColor(255, 0, 0));
  EXPECT_EQ(BaseOf(Main().Text2), QColor(255, 255, 0));
  ClickEntryOnScreen(Main().List2, "[DIR] ALPHA");
  EXPECT_EQ(BaseOf(Main().Text1), QColor(255, 255, 0));
  EXPECT_EQ(BaseOf(Main().Text2), QColor(255, 0, 0));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(MainWindowOnQt, HintsFollowTheMouse) {
  auto* label = qobject_cast<QLabel*>(Widget(Main().Label1));
  ASSERT_NE(label, nullptr);
  // Moves of the pointer arrive from the window system when it gets to them.
  QTest::mouseMove(Widget(Main().Command4), QPoint(10, 10));
  EXPECT_TRUE(WaitUntil([&] { return label->text() == "Copy file(s) and directory(s)"; }));
  QTest::mouseMove(front_->WindowOf(Main()), QPoint(620, 300));
  EXPECT_TRUE(WaitUntil([&] { return label->text().isEmpty(); }));
}

TEST_F(MainWindowOnQt, ClosingTheWindowAsksFirst) {
  QWidget* w = front_->WindowOf(Main());
  w->close();
  Settle();
  EXPECT_TRUE(Main().Loaded());
  EXPECT_TRUE(w->isVisible());
  forms::Form* confirmation = App().FindForm("Form19");
  ASSERT_NE(confirmation, nullptr);
  ASSERT_NE(front_->WindowOf(*confirmation), nullptr);
  EXPECT_TRUE(front_->WindowOf(*confirmation)->isVisible());
  ExpectControlsInside(*confirmation);
}

// Label2 (the current entry) lies on the left drive selector: as in the classic toolkit, a
// label is drawn beneath a windowed control, so the selector hides it.
TEST_F(MainWindowOnQt, LabelsLieBeneathWindowedControls) {
  QWidget* w = front_->WindowOf(Main());
  const QRect label = Widget(Main().Label2)->geometry();
  ASSERT_TRUE(Widget(Main().Drive1)->geometry().intersects(label));
  QWidget* top = w->childAt(label.center());
  while (top && top->parentWidget() != w) top = top->parentWidget();
  EXPECT_EQ(top, Widget(Main().Drive1));
}

// Every window of the program stays above the main window: it is transient for it, and
// topmost whenever the main window is (as it is after a program was started).
TEST_F(MainWindowOnQt, ToolWindowsStayAboveTheMainWindow) {
  QWidget* main = front_->WindowOf(Main());
  Main().Command1.UserClick();  // the exit confirmation
  Settle();
  forms::Form* confirmation = App().FindForm("Form19");
  ASSERT_NE(confirmation, nullptr);
  QWidget* cw = front_->WindowOf(*confirmation);
  ASSERT_NE(cw, nullptr);
  EXPECT_TRUE(cw->isWindow());
  EXPECT_EQ(cw->parentWidget(), main);
  ASSERT_NE(cw->windowHandle(), nullptr);
  EXPECT_EQ(cw->windowHandle()->transientParent(), main->windowHandle());
  EXPECT_EQ(cw->windowType(), Qt::Dialog);  // only then does the window system learn the owner
  confirmation->SetTopmost(false);
  Main().SetTopmost(true);
  Settle();
  EXPECT_TRUE(cw->windowFlags() & Qt::WindowStaysOnTopHint);
  Main().SetTopmost(false);
  Settle();
  EXPECT_FALSE(cw->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(MainWindowOnQt, EscapeCancelsTheExitConfirmation) {
  Main().Command1.UserClick();
  Settle();
  forms::Form* confirmation = App().FindForm("Form19");
  ASSERT_NE(confirmation, nullptr);
  QWidget* cw = front_->WindowOf(*confirmation);
  QWidget* focus = cw->focusWidget() ? cw->focusWidget() : cw;
  QTest::keyClick(focus, Qt::Key_Escape);
  Settle();
  EXPECT_EQ(App().FindForm("Form19"), nullptr);
  EXPECT_EQ(Main().Label17.Caption(), "0");
  EXPECT_TRUE(Main().Loaded());
}

// Texts are shown whole: a terabyte figure in the free-space box, the Make Directory label.
TEST_F(MainWindowOnQt, LabelTextsAreShownWhole) {
  auto whole = [](QLabel* label, const QString& text) {
    const QFontMetrics fm(label->font());
    return fm.horizontalAdvance(text) <= label->contentsRect().width() &&
           fm.height() <= std::max(label->contentsRect().height(), QFontMetrics(label->font()).height());
  };
  Main().Label4.SetCaption("2199023255552");
  auto* free = qobject_cast<QLabel*>(Widget(Main().Label4));
  ASSERT_NE(free, nullptr);
  EXPECT_EQ(free->text(), QString("2199023255552"));
  EXPECT_TRUE(whole(free, free->text()));
  Main().Label4.SetCaption("12");
  EXPECT_EQ(free->font().pointSizeF(), qt::ToQFont(Main().Label4.GetFont()).pointSizeF());

  ClickEntry(app::Side::kLeft, "[DIR] ALPHA");
  Main().Command9.UserClick();  // Make Directory
  Settle();
  forms::Form* mk = App().FindForm("Form3");
  ASSERT_NE(mk, nullptr);
  auto* prompt = qobject_cast<QLabel*>(front_->WidgetOf(*mk->FindControl("Label1")));
  ASSERT_NE(prompt, nullptr);
  EXPECT_TRUE(whole(prompt, "Enter directory name:"));
}

// A long path in the error window breaks after a backslash, never inside a name, and all of
// the message is inside the window.
TEST_F(MainWindowOnQt, ErrorMessagesBreakBetweenPathComponents) {
  std::string path = "C:";
  for (int i = 0; i < 6; ++i) path += "\\FOLDERNAME" + std::to_string(i);
  Main().ReportError("Error can't read or execute file " + path + "\\readme.txt");
  Settle();
  forms::Form* ew = App().FindForm("Form18");
  ASSERT_NE(ew, nullptr);
  auto* label = qobject_cast<QLabel*>(front_->WidgetOf(*ew->FindControl("Label1")));
  ASSERT_NE(label, nullptr);
  const QString text = label->text();
  QTextLayout layout(text, label->font());
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  double height = 0;
  std::vector<int> breaks;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(label->contentsRect().width());
    height += line.height();
    EXPECT_LE(line.naturalTextWidth(), label->contentsRect().width());
    breaks.push_back(line.textStart() + line.textLength());
  }
  layout.endLayout();
  ASSERT_GT(breaks.size(), 1u);
  breaks.pop_back();
  for (int b : breaks) {
    const QChar before = text.at(b - 1);
    EXPECT_TRUE(before == ' ' || before == QChar(0x200B)) << text.left(b).toStdString();
  }
  EXPECT_LE(height, label->contentsRect().height() + 1);
}

// A pane in two columns, set before or after the folder is entered: the scroll box is drawn
// where the list is, and the arrows move both.
TEST_F(MainWindowOnQt, PaneInTwoColumnsScrollsWithItsScrollBox) {
  for (int i = 0; i < 120; ++i) MakeFile("C:\\ALPHA\\file" + std::to_string(i) + ".txt");
  for (const bool columnsFirst : {true, false}) {
    SCOPED_TRACE(columnsFirst);
    const auto twoColumns = [&] {
      Main().List1.SetColumns(2);
      Main().List2.SetColumns(2);
    };
    if (columnsFirst) twoColumns();
    DoubleClickEntry(app::Side::kLeft, "[DIR] ALPHA");
    if (!columnsFirst) twoColumns();
    auto* view = qobject_cast<QAbstractItemView*>(Widget(Main().List1));
    QScrollBar* bar = view->horizontalScrollBar();
    const auto firstShown = [&] { return view->indexAt(QPoint(1, 1)).row(); };
    ASSERT_TRUE(WaitUntil([&] { return bar->isVisible() && bar->maximum() > 1 && firstShown() == 0; }));
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(ShownAsDrawn(*bar));
    const int per = Main().List1.PageRows();
    for (int step = 1; step <= 2; ++step) {
      QTest::mouseClick(bar, Qt::LeftButton, {}, PartOf(*bar, QStyle::SC_ScrollBarAddLine).center());
      EXPECT_TRUE(WaitUntil([&] { return firstShown() == step * per; }, 2000)) << step;
      EXPECT_EQ(bar->value(), step);
      EXPECT_TRUE(ShownAsDrawn(*bar)) << step;
    }
    DoubleClickEntry(app::Side::kLeft, "Parent ..");
    Main().List1.SetColumns(1);
    Main().List2.SetColumns(1);
    Settle();
  }
  EXPECT_TRUE(errors_.empty());
}

// The progress bar at 0 is all grey: an empty bar leaves no blue column at its left.
TEST_F(MainWindowOnQt, AnEmptyProgressBarHasNoBlue) {
  Main().progressPercent = 40;
  Main().DrawProgress();
  Main().progressPercent = 0;
  Main().DrawProgress();
  QWidget* bar = Widget(Main().Picture1);
  Settle();
  const QImage shot = bar->grab().toImage();
  for (int x = 1; x < 6; ++x) EXPECT_NE(shot.pixelColor(x, shot.height() / 2), QColor(0, 0, 255)) << x;
}

}  // namespace
}  // namespace zx::test
