// The program's main window on the Qt front end, offscreen: it looks as described and the
// user's clicks and mouse movements reach the program.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <algorithm>
#include <memory>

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
    auto* view = qobject_cast<QListView*>(Widget(list));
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

TEST_F(MainWindowOnQt, LooksAsDescribed) {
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
  auto* list = qobject_cast<QListView*>(Widget(Main().List1));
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

}  // namespace
}  // namespace zx::test
