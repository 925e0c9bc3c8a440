// The search and protect windows on the Qt front end, offscreen: each opens from its button,
// shows every control inside the window with its caption whole, and closes from its own button.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <algorithm>
#include <memory>

#include "attributes/protect_window.h"
#include "platform/qt/qt_front_end.h"
#include "qt/qt_test_env.h"
#include "search/search_window.h"
#include "support/program_fixture.h"

namespace zx::test {
namespace {

// Each test starts with the main window exposed and ALPHA clicked in the left pane, so it can go
// straight to the button of the window it tries.
class SearchProtectOnQt : public ProgramTest {
 protected:
  void SetUp() override {
    MakeDir("C:\\ALPHA");
    MakeFile("C:\\ALPHA\\found.txt", 10);
    Start();
    front_ = std::make_unique<qt::QtFrontEnd>(App());
    front_->SetErrorHandler([this](const std::exception& e) { errors_.push_back(e.what()); });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(front_->WindowOf(Main())));
    ClickEntry(app::Side::kLeft, "[DIR] ALPHA");
  }
  // The front end was built on App(), so it goes before the base fixture is destroyed.
  void TearDown() override { front_.reset(); }

  // Every visible control has its widget inside the window, and a caption that fits.
  void ExpectDrawnWhole(const forms::Form& form) {
    QWidget* window = front_->WindowOf(form);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    Settle();
    EXPECT_EQ(window->windowTitle(), QString::fromStdString(form.Caption()));
    for (const forms::Control* c : form.Controls()) {
      if (!c->Visible()) continue;
      QWidget* w = front_->WidgetOf(*c);
      ASSERT_NE(w, nullptr) << c->Name();
      EXPECT_TRUE(w->isVisible()) << c->Name();
      EXPECT_TRUE(window->rect().contains(w->geometry())) << c->Name();
      // Stays empty for a control that is neither label nor button; its width check then passes
      // with 0.
      QString text;
      if (auto* label = qobject_cast<QLabel*>(w)) text = label->text();
      if (auto* button = qobject_cast<QAbstractButton*>(w)) text = button->text();
      // The mnemonic marker takes no width on screen, so it must not count in the measured
      // caption.
      text.remove('&');
      // A button gives up 4 pixels, and a check box, being a button too, also its indicator and
      // the gap after it: 100 wide with an indicator of 13 and a gap of 6 leaves 77.
      int room = w->width() - (qobject_cast<QAbstractButton*>(w) ? 4 : 0);
      if (qobject_cast<QCheckBox*>(w))
        room -= w->style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                w->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
      EXPECT_LE(QFontMetrics(w->font()).horizontalAdvance(text), room)
          << c->Name() << " \"" << text.toStdString() << "\"";
    }
  }
  void ClickOnScreen(const forms::Control& c) { QTest::mouseClick(front_->WidgetOf(c), Qt::LeftButton); }

  std::unique_ptr<qt::QtFrontEnd> front_;
  // The handler only records what it is given, so a test notices a reported exception only by
  // checking that this is empty at its end.
  std::vector<std::string> errors_;
};

TEST_F(SearchProtectOnQt, SearchOpensDrawsSearchesAndCloses) {
  ClickOnScreen(Main().Command11);
  search::Form5* w = Prog().LoadedWindow<search::Form5>();
  ASSERT_NE(w, nullptr);
  ExpectDrawnWhole(*w);
  ClickOnScreen(w->Command1);
  // ALPHA holds just found.txt, so one row is the complete result.
  EXPECT_TRUE(WaitUntil([&] { return w->List1.ListCount() == 1; }));
  ClickOnScreen(w->Command2);
  // Looks the window up anew instead of asking w, which may no longer be valid once the window is
  // unloaded.
  EXPECT_TRUE(WaitUntil([&] { return Prog().LoadedWindow<search::Form5>() == nullptr; }));
  EXPECT_EQ(Main().Label17.Caption(), "0");
  EXPECT_TRUE(errors_.empty());
}

// The first report is not closed before the second, so the second round covers a report raised
// while the search window has been brought back in front.
TEST_F(SearchProtectOnQt, EveryReportComesInFrontOfTheSearchWindow) {
  ClickOnScreen(Main().Command11);
  search::Form5* w = Prog().LoadedWindow<search::Form5>();
  ASSERT_NE(w, nullptr);
  QWidget* search = front_->WindowOf(*w);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(search));
  for (const char* message : {"First report", "Second report"}) {
    SCOPED_TRACE(message);
    // Without this the report of the first round could still be the active window in the second,
    // and the check below would prove nothing.
    search->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == search; }));
    Main().ReportError(message);
    const forms::Form* report = App().FindForm("Form18");
    ASSERT_NE(report, nullptr);
    QWidget* window = front_->WindowOf(*report);
    EXPECT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == window; }));
  }
  EXPECT_TRUE(errors_.empty());
}

// The result list grows on screen while the walk goes on: at each DoEvents (the Qt host's is
// processEvents) the rows found so far are in the view, in order, not only once the walk ends.
TEST_F(SearchProtectOnQt, TheResultListIsShownGrowingDuringTheSearch) {
  // Three folders of five files, together with found.txt from SetUp, make the 16 results expected
  // below.
  for (const char* dir : {"C:\\ALPHA\\ONE", "C:\\ALPHA\\TWO", "C:\\ALPHA\\THREE"}) {
    MakeDir(dir);
    for (int i = 0; i < 5; ++i) MakeFile(std::string(dir) + "\\f" + std::to_string(i) + ".txt");
  }
  ClickOnScreen(Main().Command11);
  search::Form5* w = Prog().LoadedWindow<search::Form5>();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(front_->WindowOf(*w)));
  Settle();
  auto* view = qobject_cast<QAbstractItemView*>(front_->WidgetOf(w->List1));
  ASSERT_NE(view, nullptr);
  // Set up before the search so that no reset is missed. Rows have to arrive as insertions: a
  // reset would make the view drop its selection and start over.
  QSignalSpy resets(view->model(), &QAbstractItemModel::modelReset);
  std::vector<int> shown;  // rows in the view at each DoEvents, after the loop turned
  // The hooks hold references to locals of this test, so the search has to run before it returns.
  // A walk with fewer than six DoEvents just gives fewer samples.
  for (int n = 1; n <= 6; ++n) {
    Host().AtDoEvents(n, [&] {
      Settle();
      shown.push_back(view->model()->rowCount());
      for (int row = 0; row < view->model()->rowCount(); ++row)
        EXPECT_EQ(view->model()->data(view->model()->index(row, 0)).toString().toStdString(),
                  w->List1.List(row));
    });
  }
  w->Text1.SetText("*.txt");
  w->Command1.UserClick();
  Settle();
  // Asserted without a wait: the whole walk must be over once the click and Settle have returned.
  ASSERT_EQ(w->List1.ListCount(), 16);
  EXPECT_EQ(view->model()->rowCount(), 16);
  ASSERT_FALSE(shown.empty());
  // At least one sample must fall strictly inside the walk: 0, 6, 11 passes, while 0, 0, 16 fails
  // because the rows came all at once.
  EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](int rows) { return rows > 0 && rows < 16; }))
      << ::testing::PrintToString(shown);
  // Rows found are never taken back; equal neighbours such as 6, 6 are fine.
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  EXPECT_EQ(resets.count(), 0);
  // The model can be right while nothing is painted, so this looks at pixels. visualRect is in
  // viewport coordinates, which is why the viewport is grabbed and not the view.
  const QImage shot = view->viewport()->grab().toImage();
  const QRect first = view->visualRect(view->model()->index(0, 0));
  bool inked = false;
  // Walks along the middle of the first row until a pixel differs from the row's top right corner,
  // which serves as the background colour.
  for (int x = first.left(); x < first.right() && !inked; ++x)
    inked = shot.pixelColor(x, first.center().y()) != shot.pixelColor(first.right() - 1, first.top());
  EXPECT_TRUE(inked) << "the first result is not drawn";
  EXPECT_TRUE(errors_.empty());
}

// Works on the ALPHA entry clicked in SetUp, and only opens and closes the window without applying
// anything.
TEST_F(SearchProtectOnQt, ProtectOpensDrawsAndCloses) {
  ClickOnScreen(Main().Command12);
  attributes::Form6* w = Prog().LoadedWindow<attributes::Form6>();
  ASSERT_NE(w, nullptr);
  ExpectDrawnWhole(*w);
  ClickOnScreen(w->Command2);
  EXPECT_TRUE(WaitUntil([&] { return Prog().LoadedWindow<attributes::Form6>() == nullptr; }));
  EXPECT_EQ(Main().Label17.Caption(), "0");
  EXPECT_TRUE(errors_.empty());
}

}  // namespace
}  // namespace zx::test
