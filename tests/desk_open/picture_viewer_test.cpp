// The picture viewer opened from a pane: its preparation, the scrolling rule and closing.
#include "systools/picture_viewer.h"

#include <gtest/gtest.h>

#include "support/program_fixture.h"

namespace zx::test {
namespace {

using app::Side;

class ViewerTest : public ProgramTest {
 protected:
  // Opens a picture `heightTwips` high (at 5 twips a pixel, so that every height is whole).
  systools::Form8* Show(int heightTwips, const char* stretch) {
    MakeFile("C:\\tall.bmp", 10);
    Host().AddPicture(HostPath("C:\\tall.bmp"), 200, heightTwips / 5);
    Start();
    App().GetScreen().twipsPerPixelX = 5;
    App().GetScreen().twipsPerPixelY = 5;
    Main().Label8.SetCaption(stretch);
    DoubleClickEntry(Side::kLeft, "tall.bmp");
    return static_cast<systools::Form8*>(App().FindForm("Form8"));
  }
};

TEST_F(ViewerTest, FillsTheScreenWithTheScrollBarOutsideIt) {
  systools::Form8* v = Show(16855, "0");
  ASSERT_NE(v, nullptr);
  const forms::Screen& s = App().GetScreen();
  EXPECT_EQ(v->Caption(), "Show");
  EXPECT_TRUE(v->Visible());
  EXPECT_TRUE(v->Topmost());
  EXPECT_EQ(v->GetWindowState(), forms::WindowState::kMaximized);
  EXPECT_EQ(v->GetBorderStyle(), forms::BorderStyle::kSizable);
  EXPECT_EQ(v->BackColor(), forms::kBlack);
  EXPECT_EQ((std::vector<int>{v->Left(), v->Top(), v->Width(), v->Height()}),
            (std::vector<int>{0, 0, s.width, s.height}));
  EXPECT_EQ(v->VScroll1.Left(), s.width);
  EXPECT_EQ(v->VScroll1.Top(), s.height);
  EXPECT_TRUE(v->VScroll1.HasFocus());
  EXPECT_FALSE(v->Image1.Stretch());
  EXPECT_EQ((std::vector<int>{v->Image1.Left(), v->Image1.Top(), v->Image1.Width(), v->Image1.Height()}),
            (std::vector<int>{0, 0, 1000, 16855}));
  // Design values until the first change.
  EXPECT_EQ((std::vector<int>{v->VScroll1.Max(), v->VScroll1.SmallChange(), v->VScroll1.LargeChange()}),
            (std::vector<int>{6855, 25, 100}));
}

TEST_F(ViewerTest, AStretchedPictureFillsTheRoomTheWindowSystemGivesTheMaximisedWindow) {
  systools::Form8* v = Show(16855, "1");
  ASSERT_NE(v, nullptr);
  const forms::Screen& s = App().GetScreen();
  EXPECT_EQ((std::vector<int>{v->Image1.Width(), v->Image1.Height()}), (std::vector<int>{s.width, s.height}));
  // Maximised under a window manager: the screen less a title bar and a panel, as the front
  // end reports it.
  const int width = s.width - 100, height = s.height - 600;
  v->Move(0, 0, width, height);
  v->Resize.Raise();
  EXPECT_EQ((std::vector<int>{v->Image1.Left(), v->Image1.Top(), v->Image1.Width(), v->Image1.Height()}),
            (std::vector<int>{0, 0, width, height}));
  EXPECT_EQ((std::vector<int>{v->VScroll1.Left(), v->VScroll1.Top()}), (std::vector<int>{width, height}));
}

TEST_F(ViewerTest, ScrollRule) {
  struct Case {
    int height;
    const char* stretch;
    int max, large, small;
  } cases[] = {
      {16855, "0", 10000, 2500, 625},
      {5000, "0", 0, 1, 1},       // shorter than the screen: nothing to scroll
      {16855, "1", 345, 86, 22},  // stretched to the 7200-twip screen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.height) + " stretch " + c.stretch);
    systools::Form8* v = Show(c.height, c.stretch);
    ASSERT_NE(v, nullptr);
    forms::VScrollBar& bar = v->VScroll1;
    bar.UserKey(forms::kKeyDown);
    EXPECT_EQ((std::vector<int>{bar.Max(), bar.LargeChange(), bar.SmallChange()}),
              (std::vector<int>{c.max, c.large, c.small}));
    EXPECT_EQ(v->Image1.Top(), -std::min(25, c.max));
    bar.UserKey(forms::kKeyEnd);
    EXPECT_EQ(v->Image1.Top(), -c.max);  // the lower part shows
    bar.UserKey(forms::kKeyHome);
    EXPECT_EQ(v->Image1.Top(), 0);
    v->ClosePicture();
  }
}

TEST_F(ViewerTest, AClickOrEscapeReleasesThePictureAndCloses) {
  for (int way : {0, 1, 2}) {
    systools::Form8* v = Show(5000, "0");
    ASSERT_NE(v, nullptr);
    if (way == 0) v->Image1.UserClick();
    if (way == 1) v->Click.Raise();
    if (way == 2) v->VScroll1.UserKey(forms::kKeyEscape, 0, 27);  // the scroll bar has the focus
    EXPECT_FALSE(v->Loaded());
    EXPECT_EQ(v->Image1.GetPicture(), nullptr);
    EXPECT_EQ(App().FindForm("Form8"), nullptr);
  }
}

}  // namespace
}  // namespace zx::test
