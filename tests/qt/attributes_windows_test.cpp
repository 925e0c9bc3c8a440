// The file information window and the date picker on the Qt front end, offscreen: both draw,
// the icon and the highlighted day reach the screen, and both close. The desktop's date forms
// of real locales round trip, and a text file gets its type's icon where the theme has one.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <memory>

#include "attributes/calendar.h"
#include "attributes/date_picker.h"
#include "attributes/file_info.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/qt_front_end.h"
#include "qt/qt_test_env.h"
#include "support/program_fixture.h"

namespace zx::test {
namespace {

class AttributesOnQt : public ProgramTest {
 protected:
  void SetUp() override {
    WriteFile("D:\\notes.txt", "hello");
    Start();
    Prog().Windows().UseDesktop(&desktop_);
    front_ = std::make_unique<qt::QtFrontEnd>(App());
    front_->SetErrorHandler([this](const std::exception& e) { errors_.push_back(e.what()); });
    TypePath(app::Side::kLeft, "D:\\");
  }
  void TearDown() override { front_.reset(); }
  QImage Shot(const forms::Control& c) { return front_->WidgetOf(c)->grab().toImage(); }

  qt::QtDesktop desktop_{QLocale(QLocale::English, QLocale::UnitedStates)};
  std::unique_ptr<qt::QtFrontEnd> front_;
  std::vector<std::string> errors_;
};

TEST_F(AttributesOnQt, BothWindowsDrawAndClose) {
  ClickEntry(app::Side::kLeft, "notes.txt");
  Main().Command16.UserClick();
  auto* info = Prog().LoadedWindow<attributes::Form7>();
  ASSERT_NE(info, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(front_->WindowOf(*info)));
  info->List1.UserClickItem(0);
  Settle();
  EXPECT_EQ(info->Label7.Caption(), "5 Bytes");
  const QImage icon = Shot(info->Picture1);
  const QColor grey(192, 192, 192);
  int drawn = 0;
  for (int y = 2; y < icon.height() - 2; ++y)
    for (int x = 2; x < icon.width() - 2; ++x) drawn += QColor(icon.pixel(x, y)) != grey;
  if (info->Picture1.Ops().empty()) GTEST_LOG_(INFO) << "the icon theme has no icon for text files here";
  else EXPECT_GT(drawn, 20);

  info->Command1.UserClick();
  auto* cal = Prog().LoadedWindow<attributes::Cal>();
  ASSERT_NE(cal, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(front_->WindowOf(*cal)));
  Settle();
  // The chosen day's cell is inverted: white turns black there.
  const int cell = attributes::CellOfDay(cal->Year(), cal->Month(), cal->Day());
  const QImage grid = Shot(cal->Pic);
  auto corner = [&](int c) {
    const int x = static_cast<int>((attributes::ColumnOfCell(c) - 0.85) * grid.width() / 7);
    const int y = static_cast<int>((attributes::RowOfCell(c) - 0.85) * grid.height() / 6);
    return QColor(grid.pixel(x, y));
  };
  EXPECT_EQ(corner(cell), QColor(0, 0, 0));
  EXPECT_EQ(corner(cell == 1 ? 2 : 1), QColor(255, 255, 255));
  // A click in the middle of the third row's third cell picks its day.
  QWidget* pic = front_->WidgetOf(cal->Pic);
  QTest::mouseClick(pic, Qt::LeftButton, {}, QPoint(pic->width() * 5 / 14, pic->height() * 5 / 12));
  Settle();
  EXPECT_EQ(cal->Day(), attributes::DayOfCell(cal->Year(), cal->Month(), attributes::CellAt(3, 3)));
  cal->Cancel.UserClick();
  Settle();
  EXPECT_EQ(front_->WindowOf(*cal), nullptr);
  info->Command2.UserClick();
  Settle();
  EXPECT_EQ(Prog().LoadedWindow<attributes::Form7>(), nullptr);
  EXPECT_EQ(Main().Label17.Caption(), "0");
  EXPECT_TRUE(errors_.empty());
}

TEST(QtDesktopForms, RealLocalesRoundTripToTheSecond) {
  const sys::DateTime dt{2024, 3, 5, 14, 7, 9};
  for (const QLocale& locale :
       {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::English, QLocale::UnitedKingdom),
        QLocale(QLocale::German, QLocale::Germany)}) {
    SCOPED_TRACE(locale.name().toStdString());
    qt::QtDesktop desktop(locale);
    const sys::DateForms forms = desktop.SystemDateForms();
    const std::string text = sys::FormatGeneral(forms, dt);
    EXPECT_EQ(sys::ParseGeneral(forms, text), dt) << text;
    // Day first where the locale says so.
    EXPECT_EQ(text.rfind("05", 0) == 0,
              locale.language() != QLocale::English || locale.territory() != QLocale::UnitedStates)
        << text;
    EXPECT_NE(text.find("2024"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace zx::test
