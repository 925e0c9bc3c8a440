// The terminal face drawn into a virtual terminal and driven by keys and mouse reports as a
// terminal sends them: what the user sees in the cells, and what ends up on disk.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/tty/tty_picture.h"
#include "tty/tty_harness.h"

namespace zx::test {
namespace {

using namespace keys;

// The terminal's palette differs from the model's colours a little: near is near enough.
bool Near(std::uint32_t rgb, forms::Color model) {
  const int r = static_cast<int>(rgb >> 16), g = static_cast<int>((rgb >> 8) & 0xff),
            b = static_cast<int>(rgb & 0xff);
  const int mr = static_cast<int>(model & 0xff), mg = static_cast<int>((model >> 8) & 0xff),
            mb = static_cast<int>((model >> 16) & 0xff);
  return std::abs(r - mr) <= 0x40 && std::abs(g - mg) <= 0x40 && std::abs(b - mb) <= 0x40;
}
constexpr forms::Color kNavy = 0x800000;
bool Bluish(std::uint32_t rgb) { return Near(rgb, kNavy); }

class FaceTest : public ::testing::Test {
 protected:
  TempPrefix prefix_;
};

// Tabs until the control named `name` of the main window has the focus (at most 40).
std::function<void()> TabTo(TtyHarness& h, std::string name, std::function<void()> then) {
  return [&h, name, then] {
    for (int i = 0; i < 40 && !(h.App().Focused() && h.App().Focused()->Name() == name); ++i) {
      h.Type(kTab);
      h.Front().Handle(h.Term().Read(0));
    }
    ASSERT_TRUE(h.App().Focused() && h.App().Focused()->Name() == name) << name;
    then();
  };
}

TEST_F(FaceTest, MainWindowFillsTheTerminalWithItsControlsInPlace) {
  prefix_.File("drive_c/alpha.txt", "a");
  TtyHarness h(prefix_, 80, 25);
  h.Start();
  h.Run({[&] {
    // The caption bar across the top in the caption colour, the double border round the rest.
    EXPECT_NE(h.Row(0).find("Zandorix V1.1"), std::string::npos) << h.Screen();
    EXPECT_TRUE(Bluish(h.Cell(0, 0).bg)) << std::hex << h.Cell(0, 0).bg;
    EXPECT_EQ(h.Cell(0, 1).text, "║");
    EXPECT_EQ(h.Cell(0, 24).text, "╚");
    EXPECT_EQ(h.Cell(79, 24).text, "╝");
    // Every button of the column, its letter underlined, on the button face.
    for (const char* caption :
         {"All", "None", "Copy", "Delete", "Move", "Make Dir", "GetSize", "Rename", "Search", "Protect",
          "File Info", "Zip", "Unzip", "Edit", "Dos Shell", "Exit"}) {
      const auto [x, y] = h.Find(caption);
      ASSERT_GE(x, 0) << caption << "\n" << h.Screen();
      EXPECT_GT(x, 30);
      EXPECT_LT(x, 46);
    }
    const auto [cx, cy] = h.Find("Copy");
    EXPECT_TRUE(h.Cell(cx, cy).underline);
    EXPECT_FALSE(h.Cell(cx + 1, cy).underline);
    EXPECT_TRUE(Near(h.Cell(cx + 1, cy).bg, forms::kWindowGrey));
    const auto [dx, dy] = h.Find("De");
    EXPECT_TRUE(h.Cell(dx + 2, dy).underline);  // De&lete
    // The panes: the left list holds the file, the active pane's path box is red, the other's
    // yellow, as the model has them.
    const auto [ax, ay] = h.Find("alpha.txt");
    EXPECT_GE(ax, 0) << h.Screen();
    EXPECT_LT(ax, 35);
    const tty::Rect left = h.Front().CellsOf(h.Main().Text1);
    const tty::Rect right = h.Front().CellsOf(h.Main().Text2);
    EXPECT_TRUE(Near(h.Cell(left.x, left.y).bg, h.Main().Text1.BackColor()));
    EXPECT_TRUE(Near(h.Cell(right.x, right.y).bg, h.Main().Text2.BackColor()));
  }});
}

// At 80 columns the scaled boxes are a little short of their texts: a label runs on over free
// cells (never over another control), and a button's caption is cut only between words.
TEST_F(FaceTest, ShortBoxesShowTheirTextsWhole) {
  TtyHarness h(prefix_, 80, 25);
  h.Start();
  const tty::Rect clock = h.Front().CellsOf(h.Main().Label14);
  const tty::Rect drive = h.Front().CellsOf(h.Main().Drive1);
  const tty::Rect copy = h.Front().CellsOf(h.Main().Command4);
  ASSERT_LT(clock.w, 5);
  h.Run({
      [&] {
        h.Main().Label14.SetCaption("03:25");
        h.Main().Command4.SetCaption("&Copy every selected file");
        // Right-aligned beside the bar of the left list, which shows nothing there.
        h.Main().Label4.SetCaption("60488962048");
        h.Type(" ");
      },
      [&] {
        EXPECT_NE(h.Row(clock.y).find("03:25"), std::string::npos) << h.Row(clock.y);
        const int freeRow = h.Front().CellsOf(h.Main().Label4).y;
        EXPECT_NE(h.Row(freeRow).find("60488962048Bytes free"), std::string::npos) << h.Row(freeRow);
        EXPECT_NE(h.Row(h.Front().CellsOf(h.Main().Command20).y).find("Exit win"), std::string::npos)
            << h.Screen();
        // Between the two panes the button has no room beside it: whole words only.
        std::string shown;
        for (int x = copy.x; x < copy.x + copy.w; ++x) shown += h.Cell(x, copy.y).text;
        EXPECT_NE(shown.find("Copy every"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Copy every s"), std::string::npos) << shown;
        EXPECT_EQ(h.Cell(copy.x - 1, copy.y).text, "│");
        h.Main().Label14.SetCaption("03:25:59 and more");
        h.Type(" ");
      },
      [&] {
        // The drive box beside the clock keeps its cells.
        EXPECT_EQ(h.Cell(drive.x, drive.y).text,
                  h.Main().Drive1.List(h.Main().Drive1.ListIndex()).substr(0, 1))
            << h.Row(drive.y);
      },
  });
}

// A newer emulator's type, unknown where the program runs (over ssh), is drawn as xterm.
TEST_F(FaceTest, AnUndescribedXtermLikeTerminalIsDrawnAsXterm) {
  TtyHarness h(prefix_, 80, 25, "xterm-nonesuch");
  h.Start();
  h.Run({[&] { EXPECT_NE(h.Row(0).find("Zandorix V1.1"), std::string::npos) << h.Screen(); }});
}

// In a terminal smaller than 80 x 25 the thin bar beside the left list rounds into the list's
// first column: the list gives way, its frame stays whole.
TEST_F(FaceTest, AThinBarBesideAListLeavesTheListsFrameAtASmallSize) {
  TtyHarness h(prefix_, 60, 20);
  h.Start();
  h.Run({[&] {
    const tty::Rect list = h.Front().CellsOf(h.Main().List1);
    const tty::Rect bar = h.Front().CellsOf(h.Main().Command2);
    EXPECT_TRUE(list.Intersect(bar).Empty());
    EXPECT_EQ(h.Cell(list.x, list.y).text, "┌") << h.Screen();
    EXPECT_EQ(h.Cell(list.x, list.y + 1).text, "│");
  }});
}

TEST_F(FaceTest, CopyThroughTheKeyboardAlone) {
  prefix_.File("drive_c/SRC/a.txt", "first");
  prefix_.File("drive_c/SRC/b.txt", "second");
  prefix_.Dir("drive_d");
  TtyHarness h(prefix_, 80, 25);
  h.Start();
  h.Run({
      TabTo(h, "Text2", [&] { h.Type(std::string(kEnd) + "\b\b\bD:\\\r"); }),
      TabTo(h, "Text1", [&] { h.Type(std::string(kEnd) + "SRC\r"); }),
      TabTo(h, "List1",
            [&] {
              EXPECT_GE(h.Find("b.txt").first, 0) << h.Screen();
              h.Type("b");  // the letter jump
            }),
      [&] {
        // The entry with the focus is marked; Space selects it.
        const auto [x, y] = h.Find("b.txt");
        EXPECT_TRUE(h.Cell(x, y).underline) << h.Screen();
        h.Type(" ");
      },
      [&] {
        const auto [x, y] = h.Find("b.txt");
        EXPECT_TRUE(Bluish(h.Cell(x, y).bg)) << std::hex << h.Cell(x, y).bg;
        h.Type(Alt('c'));
      },
  });
  EXPECT_EQ(prefix_.Read("drive_d/b.txt"), "second");
  EXPECT_FALSE(prefix_.Exists("drive_d/a.txt"));
}

TEST_F(FaceTest, MessageBoxStandsOverTheWindowsAndTakesItsAnswerFromTheKeys) {
  TtyHarness h(prefix_, 80, 25);
  h.Start();
  int answer = 0;
  h.Run({
      [&] {
        answer = h.Host().MsgBox("Replace the file?", forms::kYesNoCancel | forms::kQuestionIcon, "ZANDORIX");
      },
      [&] {
        // The box's own loop runs now: its caption, the question and its buttons, the first
        // one marked.
        const auto [tx, ty] = h.Find("ZANDORIX");
        ASSERT_GE(tx, 0) << h.Screen();
        EXPECT_TRUE(Bluish(h.Cell(tx, ty).bg));
        EXPECT_GE(h.Find("Replace the file?").first, 0);
        const auto [yx, yy] = h.Find("< Yes >");
        ASSERT_GE(yx, 0);
        EXPECT_TRUE(h.Cell(yx + 2, yy).underline);
        EXPECT_TRUE(Bluish(h.Cell(yx + 2, yy).bg));
        EXPECT_GE(h.Find("< No >").first, 0);
        EXPECT_GE(h.Find("< Cancel >").first, 0);
        h.Type(kRight);
      },
      [&] {
        const auto [nx, ny] = h.Find("< No >");
        EXPECT_TRUE(Bluish(h.Cell(nx + 2, ny).bg)) << h.Screen();
        h.Type(kEnter);
      },
      [&] {
        EXPECT_EQ(answer, forms::kNo);
        EXPECT_LT(h.Find("Replace the file?").first, 0) << h.Screen();
        answer = h.Host().MsgBox("Gone?", forms::kOkCancel, "");
      },
      [&] { h.Type(kEscape); },
      [&] { EXPECT_EQ(answer, forms::kCancel); },
  });
}

TEST_F(FaceTest, RenameAsksInAnInputBoxAndRenamesOnDisk) {
  prefix_.File("drive_c/kept.txt", "x");
  TtyHarness h(prefix_, 80, 25);
  h.Start();
  h.Run({
      TabTo(h, "List1", [&] { h.Type("k"); }),
      [&] { h.Type(" "); },
      [&] { h.Type(Alt('r')); },
      [&] {
        EXPECT_GE(h.Find("Rename File: kept.txt").first, 0) << h.Screen();
        // The proposed name is replaced by what is typed.
        h.Type("new.txt\r");
      },
  });
  EXPECT_FALSE(prefix_.Exists("drive_c/kept.txt"));
  EXPECT_EQ(prefix_.Read("drive_c/new.txt"), "x");
}

TEST_F(FaceTest, DriveChosenFromTheDropDownWithTheMouse) {
  prefix_.File("drive_d/on_d.txt", "d");
  TtyHarness h(prefix_, 80, 25);
  h.Start();
  const tty::Rect drive = h.Front().CellsOf(h.Main().Drive2);
  h.Run({
      [&] { h.Type(Click(drive.x + drive.w - 1, drive.y)); },
      [&] {
        // The list drops below the box; the drive D: is in it.
        const auto [x, y] = h.Find("d: [");
        ASSERT_GE(x, 0) << h.Screen();
        EXPECT_GT(y, drive.y);
        h.Type(Click(x + 1, y));
      },
      [&] { EXPECT_GE(h.Find("on_d.txt").first, 0) << h.Screen(); },
  });
  EXPECT_EQ(h.Main().Drive2.Drive(), "d:");
}

TEST_F(FaceTest, ResizedTerminalRedrawsTheWindowsLarger) {
  TtyHarness h(prefix_, 80, 25);
  h.Start();
  h.Run({
      [&] {
        EXPECT_EQ(h.Cell(79, 24).text, "╝");
        h.Resize(120, 40);
        h.Type(" ");  // any key: the loop turns and sends the new frame
      },
      [&] {
        EXPECT_EQ(h.Cell(119, 39).text, "╝") << h.Screen();
        EXPECT_EQ(h.Cell(0, 39).text, "╚");
        const tty::Rect list = h.Front().CellsOf(h.Main().List1);
        EXPECT_GT(list.h, 20);
        EXPECT_GT(h.Main().List1.PageRows(), 18);
      },
  });
}

TEST_F(FaceTest, MonochromeStillShowsTheSelectionAndTheActivePane) {
  prefix_.File("drive_c/one.txt", "1");
  TtyHarness h(prefix_, 80, 25, "xterm-mono");
  h.Start();
  h.Run({
      TabTo(h, "List1", [&] { h.Type("o"); }),
      [&] { h.Type(" "); },
      [&] {
        const auto [x, y] = h.Find("one.txt");
        EXPECT_TRUE(h.Cell(x, y).reverse) << h.Screen();
        const tty::Rect left = h.Front().CellsOf(h.Main().Text1);
        const tty::Rect right = h.Front().CellsOf(h.Main().Text2);
        // The red box of the active pane is drawn reversed, the yellow one is not.
        const bool leftActive = h.Main().Text1.BackColor() == forms::kRed;
        EXPECT_EQ(h.Cell(left.x, left.y).reverse, leftActive);
        EXPECT_EQ(h.Cell(right.x, right.y).reverse, !leftActive);
      },
  });
}

TEST_F(FaceTest, AMoveInALongPaneSendsAFewCellsNotTheScreen) {
  for (int i = 0; i < 2000; ++i) prefix_.File("drive_c/BIG/f" + std::to_string(10000 + i) + ".txt");
  TtyHarness h(prefix_, 100, 32);
  h.Start();
  std::size_t before = 0;
  h.Run({
      TabTo(h, "Text1", [&] { h.Type(std::string(kEnd) + "BIG\r"); }),
      TabTo(h, "List1", [&] { h.Type(kDown); }),
      [&] {
        before = h.BytesSent();
        h.Type(kDown);
      },
      [&] {
        // The old entry loses its mark, the new one gets it: a few dozen bytes.
        EXPECT_LT(h.BytesSent() - before, 300u);
        EXPECT_GT(h.BytesSent(), before);
        before = h.BytesSent();
        h.Type(kPageDown);
      },
      [&] {
        // A page of entries is new, but not the screen.
        EXPECT_LT(h.BytesSent() - before, 100u * 32u);
        EXPECT_EQ(h.Main().List1.ListIndex(), 1 + h.Main().List1.PageRows());
      },
  });
}

TEST_F(FaceTest, PercentageBarAndPicturesInCells) {
  TtyHarness h(prefix_, 80, 25);
  h.Start();
  const tty::Rect bar = h.Front().CellsOf(h.Main().Picture1);
  ASSERT_GE(bar.w, 20);
  h.Run({
      [&] {
        h.Main().SetProgress(50, 100);
        h.Type(" ");
      },
      [&] {
        // The filled half in blue, the rest in the grey of the box, the figure on the bar.
        EXPECT_TRUE(Bluish(h.Cell(bar.x + 1, bar.y).bg) || Near(h.Cell(bar.x + 1, bar.y).bg, forms::kBlue))
            << std::hex << h.Cell(bar.x + 1, bar.y).bg;
        EXPECT_TRUE(Near(h.Cell(bar.x + bar.w - 2, bar.y).bg, forms::kWindowGrey));
        EXPECT_NE(h.Row(bar.y).find("50%"), std::string::npos) << h.Row(bar.y);
        // A red picture drawn through the character cells keeps its colour.
        auto red = std::make_shared<forms::Picture>();
        red->width = red->height = 8;
        red->pixels.assign(64, 0xFFFF0000u);
        h.Term().NoClip();
        tty::DrawPictureCells(h.Term(), *red, {2, 2, 8, 4});
        h.Term().Flush();
        h.Pump();
        const CellInfo c = h.Cell(5, 3);
        EXPECT_TRUE(Near(c.bg, forms::kRed) || Near(c.fg, forms::kRed)) << std::hex << c.bg << " " << c.fg;
      },
  });
}

TEST_F(FaceTest, AModalWindowStandsOverTheOthersAndKeepsTheInput) {
  TtyHarness h(prefix_, 80, 25);
  h.Start();
  forms::Form probe(h.App(), "Probe");
  forms::CommandButton close(probe, "Close");
  probe.SetCaption("Probe window");
  probe.Move(1200, 1200, 4000, 1500);
  close.Move(1200, 600, 1500, 372);
  close.SetCaption("C&lose");
  close.Click = [&] { probe.Hide(); };
  bool returned = false;
  h.Run({
      [&] {
        probe.Show(true);
        returned = true;
      },
      [&] {
        // Inside the modal loop: the window on top, the focus in it.
        EXPECT_GE(h.Find("Probe window").first, 0) << h.Screen();
        EXPECT_EQ(h.App().Focused(), &close);
        // A click on the main window's Copy button is refused while it is up.
        const tty::Rect copy = h.Front().CellsOf(h.Main().Command4);
        h.Type(Click(copy.x + 2, copy.y));
      },
      [&] {
        EXPECT_EQ(h.App().ActiveForm(), &probe);
        EXPECT_EQ(h.App().Focused(), &close);
        EXPECT_FALSE(returned);
        h.Type(Alt('l'));  // its own C&lose, not the main window's De&lete
      },
      [&] {
        EXPECT_TRUE(returned);
        EXPECT_LT(h.Find("Probe window").first, 0) << h.Screen();
        EXPECT_EQ(h.App().ActiveForm(), &h.Main());
      },
  });
  probe.Unload();
}

TEST_F(FaceTest, AWindowThatClosesItselfInItsClickAndLetsInputInIsSafe) {
  TtyHarness h(prefix_, 80, 25);
  h.Start();
  auto probe = std::make_unique<forms::Form>(h.App(), "Probe");
  forms::CommandButton close(*probe, "Close");
  probe->SetCaption("Probe window");
  probe->Move(1200, 1200, 4000, 1500);
  close.Move(1200, 600, 1500, 372);
  close.SetCaption("Close");
  // As the program's windows do: unload, then let pending input and the screen through.
  close.Click = [&] {
    probe->Unload();
    h.Host().DoEvents();
  };
  h.Run({
      [&] {
        probe->Show();
        h.Type(kRight);  // nothing for a button: the loop turns and draws
      },
      [&] {
        const tty::Rect r = h.Front().CellsOf(close);
        ASSERT_FALSE(r.Empty()) << h.Screen();
        h.Type(Click(r.x + 1, r.y));
      },
      [&] { EXPECT_LT(h.Find("Probe window").first, 0) << h.Screen(); },
  });
}

TEST_F(FaceTest, DoubleClickEntersAFolderAndTheWheelScrollsThePane) {
  prefix_.File("drive_c/SRC/inside.txt", "x");
  for (int i = 0; i < 60; ++i) prefix_.File("drive_c/f" + std::to_string(100 + i) + ".txt");
  TtyHarness h(prefix_, 80, 25);
  h.Start();
  h.Run({
      [&] {
        // The wheel moves the view, not the entry.
        const tty::Rect list = h.Front().CellsOf(h.Main().List1);
        ASSERT_GE(h.Find("f100.txt").first, 0) << h.Screen();
        h.Type(Wheel(list.x + 3, list.y + 3, true));
      },
      [&] {
        // Only the right pane still shows its first entries.
        EXPECT_GT(h.Find("f100.txt").first, 40) << h.Screen();
        EXPECT_EQ(h.Main().List1.ListIndex(), -1);
        const tty::Rect list = h.Front().CellsOf(h.Main().List1);
        h.Type(Wheel(list.x + 3, list.y + 3, false));
      },
      [&] {
        const auto [x, y] = h.Find("[DIR] SRC");
        ASSERT_GE(x, 0) << h.Screen();
        ASSERT_LT(x, 40) << h.Screen();  // back in view on the left
        h.Type(Click(x + 1, y) + Click(x + 1, y));
      },
      [&] {
        EXPECT_GE(h.Find("inside.txt").first, 0) << h.Screen();
        EXPECT_NE(h.Main().Text1.Text().find("SRC"), std::string::npos);
      },
  });
}

TEST_F(FaceTest, PictureViewerDrawsThePictureInCellsAndAClickClosesIt) {
  prefix_.File("drive_c/pic.bmp", "BM");
  TtyHarness h(prefix_, 80, 25);
  // The face decodes nothing itself: a red picture stands for the file.
  h.Host().SetPictureDecoder([](const std::string&) {
    auto p = std::make_shared<forms::Picture>();
    p->width = 160;
    p->height = 120;
    p->pixels.assign(160 * 120, 0xFFFF0000u);
    return p;
  });
  h.Start();
  h.Run({
      [&] {
        const auto [x, y] = h.Find("pic.bmp");
        ASSERT_GE(x, 0) << h.Screen();
        h.Type(Click(x, y) + Click(x, y));
      },
      [&] {
        // The viewer covers the screen; the release that ended the double click closed nothing.
        ASSERT_GE(h.Find("Show").first, 0) << h.Screen();
        int red = 0;
        for (int y = 0; y < h.Rows(); ++y)
          for (int x = 0; x < h.Cols(); ++x) {
            const CellInfo c = h.Cell(x, y);
            red += Near(c.bg, forms::kRed) || (c.text != " " && Near(c.fg, forms::kRed));
          }
        EXPECT_GT(red, 10);
        h.Type(Click(40, 12));
      },
      [&] { EXPECT_GE(h.Find("Zandorix V1.1").first, 0) << h.Screen(); },
  });
}

// What the terminal is and answers decides how the viewer's picture reaches it: in sixel or
// kitty pixels over its cells at the picture's top left, or in cells alone. Answers are never
// keys, and one that comes after the limit changes nothing.
TEST_F(FaceTest, PicturesGoIntoThePixelsTheTerminalHas) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::string answer;
    bool late;
    char expect;  // 'P' sixel, '_' kitty, 0 cells alone
  };
  const Case cases[] = {
      {"sixel in the attributes", {"TERM=xterm-256color"}, "\033[?62;4;22c", false, 'P'},
      {"kitty answers", {"TERM=xterm-256color"}, "\033_Gi=31;OK\033\\\033[?62;22c", false, '_'},
      {"kitty by its name", {"TERM=xterm-kitty"}, "", false, '_'},
      {"plain attributes", {"TERM=xterm-256color"}, "\033[?1;2c", false, 0},
      {"inside tmux", {"TERM=screen-256color", "TMUX=/tmp/tmux-0/default,1,0"}, "", false, 0},
      {"answer after the limit", {"TERM=xterm-256color"}, "\033[?62;4c", true, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempPrefix prefix;
    prefix.File("drive_c/pic.bmp", "BM");
    TtyHarness h(prefix, 80, 25);
    auto red = std::make_shared<forms::Picture>();
    red->width = 160;
    red->height = 120;
    red->pixels.assign(160 * 120, 0xFFFF0000u);
    h.Host().SetPictureDecoder([red](const std::string&) { return red; });
    std::uint64_t now = 5000;
    h.Term().SetEnvironment(k.env);
    h.Term().SetClock([&now] { return now; });
    h.Start();
    const bool asks = k.env.size() == 1 && k.env[0] != "TERM=xterm-kitty";
    auto graphic = [&h](char kind, std::string_view with) {
      for (const PixelSequence& p : h.PixelSequences())
        if (p.kind == kind && p.body.find(with) != std::string::npos) return &p;
      return static_cast<const PixelSequence*>(nullptr);
    };
    std::string before;
    h.Run({
        TabTo(h, "Text1",
              [&] {
                // The questions went with the first frame, unless the terminal is known.
                EXPECT_EQ(graphic('_', "a=q") != nullptr, asks);
                if (k.late) now += tty::Screen::kAnswerLimitMs + 1;
                before = h.Main().Text1.Text();
                const auto [x, y] = h.Find("pic.bmp");
                ASSERT_GE(x, 0) << h.Screen();
                h.Type(k.answer + Click(x, y) + Click(x, y));
              }),
        [&] {
          EXPECT_EQ(h.Main().Text1.Text(), before);
          forms::Control* image = nullptr;
          const forms::Form* viewer = nullptr;
          for (forms::Form* f : h.App().Forms())
            if (f->Caption() == "Show") viewer = f;
          ASSERT_TRUE(viewer) << h.Screen();
          for (forms::Control* c : viewer->Controls())
            if (c && c->Name() == "Image1") image = c;
          ASSERT_TRUE(image);
          const tty::Rect outer = h.Front().CellsOf(*viewer);
          const tty::Rect client{outer.x + 1, outer.y + 1, outer.w - 2, outer.h - 2};
          const tty::Rect full = tty::FitPicture(*red, h.Front().CellsOf(*image), 10, 20);
          const tty::Rect shown = full.Intersect(client);
          const PixelSequence* sixel = graphic('P', "q");
          const PixelSequence* kitty = graphic('_', "a=T");
          EXPECT_EQ(sixel != nullptr, k.expect == 'P');
          EXPECT_EQ(kitty != nullptr, k.expect == '_');
          if (const PixelSequence* p = k.expect == 'P' ? sixel : k.expect == '_' ? kitty : nullptr) {
            EXPECT_EQ(p->x, shown.x);
            EXPECT_EQ(p->y, shown.y);
          }
          // Kitty gets the small picture in about its own pixels and scales it to the cells.
          if (kitty) {
            const std::size_t at = kitty->body.find(",s=");
            ASSERT_NE(at, std::string::npos) << kitty->body;
            EXPECT_LE(std::stoi(kitty->body.substr(at + 3)), 2 * red->width) << kitty->body;
          }
          // The cells beneath show the picture all the same.
          EXPECT_TRUE(Near(h.Cell(shown.x + shown.w / 2, shown.y + shown.h / 2).bg, forms::kRed));
          // Nothing changed: nothing is sent again.
          h.ForgetPixelSequences();
          h.Front().MarkDirty();
          h.Type(" ");
        },
        [&] {
          EXPECT_EQ(graphic('P', "q"), nullptr);
          EXPECT_EQ(graphic('_', "a=T"), nullptr);
          h.Type(Click(40, 12));
        },
        [&] {
          EXPECT_GE(h.Find("Zandorix V1.1").first, 0) << h.Screen();
          // The kitty picture is taken away with its window.
          EXPECT_EQ(graphic('_', "a=d") != nullptr, k.expect == '_');
        },
    });
  }
}

// A box over a picture in pixels takes the picture out of the pixels (kitty deletes it, sixel
// cells are drawn over it) and the picture comes back when the box goes.
TEST_F(FaceTest, APictureInPixelsStepsBackForABoxOverIt) {
  struct Case {
    const char* name;
    std::string term, answer;
    char kind;
    const char* drawn;
  };
  const Case cases[] = {{"kitty", "TERM=xterm-kitty", "", '_', "a=T"},
                        {"sixel", "TERM=xterm-256color", "\033[?62;4c", 'P', "q"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempPrefix prefix;
    prefix.File("drive_c/pic.bmp", "BM");
    TtyHarness h(prefix, 80, 25);
    h.Host().SetPictureDecoder([](const std::string&) {
      auto p = std::make_shared<forms::Picture>();
      // Larger than the screen: the viewer shows the part that fits, under the box's place.
      p->width = 1280;
      p->height = 960;
      p->pixels.assign(1280 * 960, 0xFF00FF00u);
      return forms::PicturePtr(p);
    });
    h.Term().SetEnvironment({k.term});
    // Small cells keep the picture's pixels within what the pipe to the test holds.
    h.Term().SetCellPixels(2, 4);
    h.Start();
    auto count = [&h](char kind, std::string_view with) {
      int n = 0;
      for (const PixelSequence& p : h.PixelSequences())
        n += p.kind == kind && p.body.find(with) != std::string::npos;
      return n;
    };
    h.Run({
        [&] {
          const auto [x, y] = h.Find("pic.bmp");
          ASSERT_GE(x, 0) << h.Screen();
          h.Type(k.answer + Click(x, y) + Click(x, y));
        },
        [&] {
          ASSERT_EQ(count(k.kind, k.drawn), 1) << h.Screen();
          h.ForgetPixelSequences();
          h.Host().MsgBox("Over the picture", forms::kOkOnly, "ZANDORIX");
        },
        [&] {
          ASSERT_GE(h.Find("Over the picture").first, 0) << h.Screen();
          EXPECT_EQ(count(k.kind, k.drawn), 0);
          EXPECT_EQ(count('_', "a=d"), k.kind == '_' ? 1 : 0);
          h.ForgetPixelSequences();
          h.Type(kEnter);
        },
        [&] {
          EXPECT_LT(h.Find("Over the picture").first, 0) << h.Screen();
          EXPECT_EQ(count(k.kind, k.drawn), 1);
          h.Type(Click(40, 12));
        },
    });
  }
}

TEST_F(FaceTest, DraggingThePanesScrollBarThumbScrollsIt) {
  for (int i = 0; i < 90; ++i) prefix_.File("drive_c/f" + std::to_string(100 + i) + ".txt");
  TtyHarness h(prefix_, 80, 25);
  h.Start();
  const tty::Rect list = h.Front().CellsOf(h.Main().List1);
  const int bar = list.y + list.h - 1;  // the bar runs along the frame's bottom edge
  auto at = [](int b, int x, int y, char end) {
    return "\033[<" + std::to_string(b) + ";" + std::to_string(x + 1) + ";" + std::to_string(y + 1) + end;
  };
  h.Run({
      [&] {
        EXPECT_EQ(h.Cell(list.x + 2, bar).text, "▮") << h.Screen();
        // Press on the thumb, drag to the right end, let go.
        h.Type(at(0, list.x + 2, bar, 'M') + at(32, list.x + list.w - 3, bar, 'M') +
               at(0, list.x + list.w - 3, bar, 'm'));
      },
      [&] {
        EXPECT_GT(h.Find("f100.txt").first, 40) << h.Screen();  // only the right pane starts there
        EXPECT_GE(h.Find("f189.txt").first, 0) << h.Screen();
        EXPECT_EQ(h.Cell(list.x + list.w - 3, bar).text, "▮");
        EXPECT_EQ(h.Main().List1.ListIndex(), -1);
      },
  });
}

TEST_F(FaceTest, ComboBoxChosenFromItsListWithTheKeys) {
  prefix_.File("drive_c/one.txt", "1");
  TtyHarness h(prefix_, 80, 25);
  h.Start();
  forms::ComboBox* combo = nullptr;
  h.Run({
      [&] {
        const auto [x, y] = h.Find("one.txt");
        h.Type(Click(x, y));
      },
      [&] { h.Type(Alt('s')); },  // the Search window
      [&] {
        forms::Form* search = h.App().ActiveForm();
        ASSERT_NE(search, &h.Main());
        for (forms::Control* c : search->Controls())
          if (c->GetKind() == forms::Kind::kComboBox && c->Visible())
            combo = static_cast<forms::ComboBox*>(c);
        ASSERT_NE(combo, nullptr);
        ASSERT_GE(combo->ListCount(), 2);
        for (int i = 0; i < 40 && h.App().Focused() != combo; ++i) {
          h.Type(kTab);
          h.Front().Handle(h.Term().Read(0));
        }
        ASSERT_EQ(h.App().Focused(), combo);
        h.Type("\033[1;3B");  // Alt+Down, as xterm sends it
      },
      [&] {
        // The list drops under the box with every entry of the combo box.
        const tty::Rect r = h.Front().CellsOf(*combo);
        const auto [x, y] = h.Find(combo->List(1).substr(0, 8));
        ASSERT_GE(x, 0) << h.Screen();
        EXPECT_GT(y, r.y);
        h.Type(std::string(kDown) + std::string(kEnter));
      },
      [&] {
        ASSERT_GE(combo->ListIndex(), 0);
        EXPECT_EQ(combo->Text(), combo->List(combo->ListIndex()));
        // An editable box too narrow for its text shows the end of it.
        const std::string& t = combo->Text();
        EXPECT_GE(h.Find(t.substr(t.size() > 8 ? t.size() - 8 : 0)).first, 0) << h.Screen();
      },
  });
}

TEST_F(FaceTest, EightColourTerminalKeepsTheCaptionBarAndThePathBoxes) {
  TtyHarness h(prefix_, 80, 25, "xterm");
  h.Start();
  h.Run({
      [&] {
        EXPECT_EQ(h.Term().Mode(), tty::ColorMode::k16);
        const CellInfo bar = h.Cell(0, 0);
        EXPECT_GT(bar.bg & 0xff, 0x60u) << std::hex << bar.bg;  // blue
        EXPECT_LT(bar.bg >> 16, 0x40u) << std::hex << bar.bg;
        const tty::Rect left = h.Front().CellsOf(h.Main().Text1);
        EXPECT_TRUE(Near(h.Cell(left.x, left.y).bg, h.Main().Text1.BackColor()))
            << std::hex << h.Cell(left.x, left.y).bg;
        const auto [cx, cy] = h.Find("Copy");
        EXPECT_TRUE(Near(h.Cell(cx + 1, cy).bg, forms::kWindowGrey)) << std::hex << h.Cell(cx + 1, cy).bg;
      },
  });
}

}  // namespace
}  // namespace zx::test
