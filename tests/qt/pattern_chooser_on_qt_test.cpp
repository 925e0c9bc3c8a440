// The pattern choosers of the tool windows on the Qt front end, offscreen, used with the mouse as
// a user does: the list opens wide enough for every entry, and only the entry picked is taken.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QTest>
#include <memory>

#include "archives/unzip_window.h"
#include "archives/zip_window.h"
#include "attributes/protect_window.h"
#include "platform/qt/qt_front_end.h"
#include "qt/qt_test_env.h"
#include "search/search_window.h"
#include "support/program_fixture.h"

namespace zx::test {
namespace {

class PatternChooserOnQt : public ProgramTest {
 protected:
  void SetUp() override {
    MakeDir("C:\\ALPHA");
    MakeFile("C:\\ALPHA\\a.zip", 10);
    Start();
    front_ = std::make_unique<qt::QtFrontEnd>(App());
    front_->SetErrorHandler([this](const std::exception& e) { errors_.push_back(e.what()); });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(front_->WindowOf(Main())));
  }
  void TearDown() override { front_.reset(); }

  QComboBox* ComboOf(const forms::ComboBox& c) {
    QWidget* window = front_->WindowOf(c.Owner());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    Settle();
    return qobject_cast<QComboBox*>(front_->WidgetOf(c));
  }

  // Opens the list, checks that every entry fits in it, and clicks the entry that begins with
  // `prefix`.
  void Pick(QComboBox* combo, const QString& prefix) {
    ASSERT_NE(combo, nullptr);
    // The text box of the combo has the focus, as after a click into it; opening the list takes
    // the focus away from it.
    combo->window()->activateWindow();
    combo->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return combo->hasFocus(); }));
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    ASSERT_TRUE(WaitUntil([&] { return view->isVisible(); }));
    Settle();
    int row = -1;
    const QFontMetrics metrics(view->font());
    for (int i = 0; i < combo->count(); ++i) {
      const QString text = combo->itemText(i);
      EXPECT_LE(metrics.horizontalAdvance(text), view->viewport()->width()) << text.toStdString();
      if (text.startsWith(prefix)) row = i;
    }
    ASSERT_GE(row, 0);
    const QModelIndex index = view->model()->index(row, 0);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    EXPECT_TRUE(WaitUntil([&] { return !view->isVisible(); }));
    Settle();
  }

  std::unique_ptr<qt::QtFrontEnd> front_;
  std::vector<std::string> errors_;
};

TEST_F(PatternChooserOnQt, ZipTakesOnlyTheMaskPicked) {
  ClickEntry(app::Side::kLeft, "[DIR] ALPHA");
  QTest::mouseClick(front_->WidgetOf(Main().Command13), Qt::LeftButton);
  archives::Form9* zip = Prog().LoadedWindow<archives::Form9>();
  ASSERT_NE(zip, nullptr);
  Pick(ComboOf(zip->Combo1), "*.doc");
  EXPECT_EQ(zip->Text2.Text(), "*.doc");
  // A blank at the end keeps what stands and adds the next choice.
  zip->Text2.SetText("*.doc ");
  Pick(ComboOf(zip->Combo1), "*.txt");
  EXPECT_EQ(zip->Text2.Text(), "*.doc *.txt");
  zip->Command2.UserClick();
  EXPECT_TRUE(errors_.empty());
}

TEST_F(PatternChooserOnQt, SearchAndProtectTakeOnlyThePatternPicked) {
  ClickEntry(app::Side::kLeft, "[DIR] ALPHA");
  QTest::mouseClick(front_->WidgetOf(Main().Command11), Qt::LeftButton);
  search::Form5* search = Prog().LoadedWindow<search::Form5>();
  ASSERT_NE(search, nullptr);
  Pick(ComboOf(search->Combo1), "*.doc");
  EXPECT_EQ(search->Text1.Text(), "*.doc");
  search->Command2.UserClick();
  EXPECT_TRUE(WaitUntil([&] { return Prog().LoadedWindow<search::Form5>() == nullptr; }));

  QTest::mouseClick(front_->WidgetOf(Main().Command12), Qt::LeftButton);
  attributes::Form6* protect = Prog().LoadedWindow<attributes::Form6>();
  ASSERT_NE(protect, nullptr);
  Pick(ComboOf(protect->Combo1), "*.diz");
  EXPECT_EQ(protect->Text1.Text(), "*.diz");
  protect->Command2.UserClick();
  EXPECT_TRUE(errors_.empty());
}

}  // namespace
}  // namespace zx::test
