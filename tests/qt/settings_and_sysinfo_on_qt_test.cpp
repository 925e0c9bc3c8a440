// The settings window, its chooser, the system information and Quit Windows windows on the Qt
// front end, offscreen: every control is drawn where the window puts it, and the report is
// printed on the window's surface.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QStyleHints>
#include <QTest>
#include <QTreeWidget>
#include <memory>

#include "platform/qt/qt_front_end.h"
#include "platform/qt/qt_host.h"
#include "qt/qt_test_env.h"
#include "settings/settings_window.h"
#include "support/program_fixture.h"
#include "systools/system_info_window.h"

namespace zx::test {
namespace {

class ToolWindowsOnQt : public ProgramTest {
 protected:
  void SetUp() override {
    Start();
    front_ = std::make_unique<qt::QtFrontEnd>(App());
    front_->SetErrorHandler([this](const std::exception& e) { errors_.push_back(e.what()); });
  }
  void TearDown() override { front_.reset(); }

  // The window is on screen at its size, and every visible control has its widget at its
  // place inside it.
  void ExpectDrawn(const forms::Form& form) {
    SCOPED_TRACE(form.Name());
    QWidget* window = front_->WindowOf(form);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    Settle();
    EXPECT_EQ(window->windowTitle().toStdString(), form.Caption());
    EXPECT_EQ(window->size(), QSize(form.Width() / 15, form.Height() / 15));
    int drawn = 0;
    for (const forms::Control* c : form.Controls()) {
      QWidget* w = front_->WidgetOf(*c);
      if (!w) continue;  // lines are drawn by the window itself
      ++drawn;
      EXPECT_TRUE(w->isVisible()) << c->Name();
      // Twips to pixels, rounded either way.
      const QRect g = w->geometry();
      for (auto [pixels, twips] : {std::pair{g.x(), c->Left()}, std::pair{g.y(), c->Top()},
                                   std::pair{g.width(), c->Width()}, std::pair{g.height(), c->Height()}})
        EXPECT_NEAR(pixels, twips / 15.0, 1.0) << c->Name();
      EXPECT_TRUE(window->rect().contains(w->geometry())) << c->Name();
    }
    EXPECT_GT(drawn, 0);
  }

  std::unique_ptr<qt::QtFrontEnd> front_;
  std::vector<std::string> errors_;
};

TEST_F(ToolWindowsOnQt, TheSettingsWindowAndItsChooserDrawEveryControl) {
  Main().Command18.UserClick();
  settings::Form4* w = Prog().LoadedWindow<settings::Form4>();
  ASSERT_NE(w, nullptr);
  ExpectDrawn(*w);
  EXPECT_EQ(w->Controls().size(), 30u + 10u);  // the controls and the engraved lines
  // The scripted host leaves the chooser up; it is drawn like any window.
  w->Text2.UserMouseDown(forms::kLeftButton, 0, 0, 0);
  w->Command1.UserClick();
  settings::Form12* chooser = Prog().LoadedWindow<settings::Form12>();
  ASSERT_NE(chooser, nullptr);
  ExpectDrawn(*chooser);
  // The tree shows the root, the folders of the path and the subfolders; the directory itself
  // is current, and a double-click on the root goes up there.
  chooser->Dir1.SetPath("C:\\WINDOWS");
  auto* tree = qobject_cast<QTreeWidget*>(front_->WidgetOf(chooser->Dir1));
  ASSERT_NE(tree, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return tree->currentItem() && tree->currentItem()->text(0) == "WINDOWS"; }));
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), QString("C:\\"));
  EXPECT_EQ(tree->currentItem()->parent(), tree->topLevelItem(0));
  const QRect root = tree->visualItemRect(tree->topLevelItem(0));
  QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, root.center());
  EXPECT_EQ(chooser->Dir1.Path(), "C:\\");
  EXPECT_TRUE(errors_.empty());
}

TEST_F(ToolWindowsOnQt, TheReportIsPrintedOnTheSystemInformationWindow) {
  Main().Command19.UserClick();
  systools::Form13* w = Prog().LoadedWindow<systools::Form13>();
  ASSERT_NE(w, nullptr);
  ExpectDrawn(*w);
  // Text darker than the grey face in the report's area above the button.
  const QImage shot = front_->WindowOf(*w)->grab().toImage();
  int dark = 0;
  for (int y = 0; y < 4680 / 15; ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (shot.pixelColor(x, y).lightness() < 100) ++dark;
  EXPECT_GT(dark, 200);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(ToolWindowsOnQt, QuitWindowsDrawsItsButtons) {
  Main().Command20.UserClick();
  systools::Form14* w = Prog().LoadedWindow<systools::Form14>();
  ASSERT_NE(w, nullptr);
  ExpectDrawn(*w);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(ToolWindowsOnQt, CaptionsTooWideForTheDesktopsFaceShrinkRatherThanBeCut) {
  Main().Command20.UserClick();
  Main().Command18.UserClick();
  auto* quit = qobject_cast<QLabel*>(front_->WidgetOf(Prog().LoadedWindow<systools::Form14>()->Label1));
  ASSERT_NE(quit, nullptr);
  const QRectF need =
      QFontMetricsF(quit->font()).boundingRect(QRectF(quit->rect()), Qt::TextWordWrap, "Quit Windows");
  EXPECT_LE(need.height(), quit->height());
  EXPECT_LE(need.width(), quit->width());
  EXPECT_LE(quit->font().pointSizeF(), 24);
  // A caption with room keeps the size it was given.
  auto* title = qobject_cast<QLabel*>(front_->WidgetOf(Prog().LoadedWindow<settings::Form4>()->Label1));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->font().pointSizeF(), 18);
}

TEST(QtHostDoubleClick, IsQtsIntervalForTheProgram) {
  qt::QtHost host;
  const int before = QGuiApplication::styleHints()->mouseDoubleClickInterval();
  host.SetDoubleClickTime(before + 123);
  EXPECT_EQ(QGuiApplication::styleHints()->mouseDoubleClickInterval(), before + 123);
  EXPECT_EQ(host.DoubleClickTime(), before + 123);
  host.SetDoubleClickTime(before);
}

}  // namespace
}  // namespace zx::test
