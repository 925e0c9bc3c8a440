// Metafiles: a hand-made picture drawn as it says, and files that lie, stop short or ask for
// too much.
#include "platform/system/wmf_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <vector>

#include "platform/dosfs/dos_error.h"
#include "support/temp_prefix.h"

namespace zx::test {
namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::uint32_t kTransparent = 0;
constexpr std::uint32_t kRedPx = 0xFFFF0000, kGreenPx = 0xFF00FF00, kBluePx = 0xFF0000FF,
                        kWhitePx = 0xFFFFFFFF;
// COLORREF halves (low word, high word) of red, green and blue.
constexpr int kRed[2] = {0x00FF, 0}, kGreen[2] = {0xFF00, 0}, kBlue[2] = {0, 0x00FF};

// Builds a metafile record by record.
struct Wmf {
  Bytes records;
  void W16(Bytes& b, int v) {
    b.push_back(static_cast<unsigned char>(v & 0xFF));
    b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
  }
  void W32(Bytes& b, std::uint32_t v) {
    W16(b, static_cast<int>(v & 0xFFFF));
    W16(b, static_cast<int>(v >> 16));
  }
  Wmf& Rec(int fn, std::initializer_list<int> params) {
    W32(records, static_cast<std::uint32_t>(3 + params.size()));
    W16(records, fn);
    for (int p : params) W16(records, p);
    return *this;
  }
  Wmf& Rec(int fn, const std::vector<int>& params) {
    W32(records, static_cast<std::uint32_t>(3 + params.size()));
    W16(records, fn);
    for (int p : params) W16(records, p);
    return *this;
  }
  // A record whose size field says `words`, whatever follows.
  Wmf& Raw(std::uint32_t words, int fn, std::initializer_list<int> params) {
    W32(records, words);
    W16(records, fn);
    for (int p : params) W16(records, p);
    return *this;
  }
  Bytes Build(bool placeable, int l = 0, int t = 0, int r = 0, int b = 0, int inch = 96, int objects = 8) {
    Bytes out;
    if (placeable) {
      W32(out, 0x9AC6CDD7);
      W16(out, 0);
      for (int v : {l, t, r, b}) W16(out, v);
      W16(out, inch);
      W32(out, 0);
      W16(out, 0);  // checksum, not checked
    }
    W16(out, 1);
    W16(out, 9);
    W16(out, 0x0300);
    W32(out, static_cast<std::uint32_t>(9 + records.size() / 2 + 3));
    W16(out, objects);
    W32(out, 0);
    W16(out, 0);
    out.insert(out.end(), records.begin(), records.end());
    W32(out, 3);
    W16(out, 0);  // end of file record
    return out;
  }
};

forms::PicturePtr Decode(const Bytes& b) { return sys::DecodeWmf(b.data(), b.size()); }
std::uint32_t At(const forms::Picture& p, int x, int y) {
  return p.pixels.at(static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) +
                     static_cast<std::size_t>(x));
}

TEST(WmfPicture, DrawsAHandMadePicture) {
  Wmf w;
  w.Rec(0x020B, {0, 0}).Rec(0x020C, {50, 100});                                   // window 100 x 50
  w.Rec(0x02FC, {0, kRed[0], kRed[1], 0}).Rec(0x012D, {0});                       // red brush, slot 0
  w.Rec(0x02FA, {5, 0, 0, 0, 0}).Rec(0x012D, {1});                                // no pen, slot 1
  w.Rec(0x041B, {40, 50, 10, 10});                                                // rectangle 10,10-50,40
  w.Rec(0x02FA, {0, 1, 0, kBlue[0], kBlue[1]}).Rec(0x012D, {2});                  // blue pen, slot 2
  w.Rec(0x0214, {45, 0}).Rec(0x0213, {45, 99});                                   // line along y = 45
  w.Rec(0x01F0, {0}).Rec(0x02FC, {0, kGreen[0], kGreen[1], 0}).Rec(0x012D, {0});  // slot 0 again
  w.Rec(0x0324, {3, 60, 5, 95, 5, 77, 40});                                       // green triangle
  w.Rec(0x02FC, {1, 0, 0, 0}).Rec(0x012D, {3});                                   // hollow brush
  w.Rec(0x0418, {8, 8, 0, 0});                                                    // ellipse 0,0-8,8
  forms::PicturePtr p = Decode(w.Build(true, 0, 0, 100, 50, 96));
  ASSERT_EQ(p->width, 100);
  ASSERT_EQ(p->height, 50);
  ASSERT_EQ(p->pixels.size(), 5000u);
  struct Px {
    int x, y;
    std::uint32_t colour;
  } expect[] = {
      {30, 25, kRedPx},  {10, 10, kRedPx}, {49, 39, kRedPx},   {50, 25, kTransparent}, {5, 25, kTransparent},
      {50, 45, kBluePx}, {0, 45, kBluePx}, {77, 15, kGreenPx}, {8, 4, kBluePx},        {4, 4, kTransparent},
  };
  for (const Px& e : expect) EXPECT_EQ(At(*p, e.x, e.y), e.colour) << e.x << "," << e.y;
}

// Files within the size cap whose drawing costs far more than their size: every step counts
// against the work budget (sorting the crossings of each scan line too), so drawing stops at it
// and the decoder returns what it drew.
TEST(WmfPicture, CostlyShapesStopAtTheWorkBudget) {
  Wmf zigzag;  // about 1M edges, each crossing every scan line
  std::vector<int> pp{16};
  for (int i = 0; i < 16; ++i) pp.push_back(60000);
  for (int i = 0; i < 16; ++i)
    for (int k = 0; k < 60000; ++k) {
      pp.push_back(std::min(4095, k * 4096 / 60000 + i * 7));
      pp.push_back(k % 2 ? 4095 : 0);
    }
  zigzag.Rec(0x0538, pp);
  Wmf slivers;  // thousands of polygons, each one pixel wide and the whole picture tall
  for (int i = 0; i < 13000; ++i) slivers.Rec(0x0324, {3, i % 4000, 0, i % 4000 + 1, 4095, i % 4000 + 2, 0});
  for (Wmf* w : {&zigzag, &slivers}) {
    Bytes file = w->Build(true, 0, 0, 4096, 4096, 96);
    ASSERT_LE(file.size(), sys::kWmfMaxFileBytes);
    sys::WmfStats stats;
    forms::PicturePtr p = sys::DecodeWmf(file.data(), file.size(), &stats);
    ASSERT_EQ(p->width, 4096);
    EXPECT_TRUE(stats.cut);
    // At most one step beyond the budget: the step that found it spent.
    EXPECT_LE(stats.work, sys::kWmfWorkBudget + sys::kWmfWorkBudget / 4);
    // What was drawn before the budget ran out is kept.
    EXPECT_TRUE(std::any_of(p->pixels.begin(), p->pixels.end(), [](std::uint32_t px) { return px != 0; }));
  }
}

TEST(WmfPicture, WithoutPlaceableHeaderTheWindowGivesTheSize) {
  Wmf w;
  w.Rec(0x020B, {-50, -100}).Rec(0x020C, {100, 200});  // origin -100,-50; 200 x 100
  w.Rec(0x041B, {0, 0, -50, -100});                    // default white brush, black pen
  forms::PicturePtr p = Decode(w.Build(false));
  ASSERT_EQ(p->width, 200);
  ASSERT_EQ(p->height, 100);
  EXPECT_EQ(At(*p, 50, 25), kWhitePx);
  EXPECT_EQ(At(*p, 0, 25), 0xFF000000u);  // the outline
  EXPECT_EQ(At(*p, 150, 75), kTransparent);
}

TEST(WmfPicture, HostileFilesNeitherCrashNorGrow) {
  auto invalid = [](const Bytes& b) {
    try {
      Decode(b);
    } catch (const dosfs::DosError& e) {
      return e.number() == 481;
    }
    return false;
  };
  EXPECT_TRUE(invalid({}));
  EXPECT_TRUE(invalid(Bytes(100, 0xAB)));
  EXPECT_TRUE(invalid(Wmf{}.Build(false)));  // no size anywhere
  Bytes cut = Wmf{}.Build(true, 0, 0, 10, 10);
  cut.resize(30);
  EXPECT_TRUE(invalid(cut));  // header cut short

  std::vector<Wmf> drawn(8);
  drawn[0].Raw(0xFFFFFFFF, 0x041B, {1, 1, 0, 0});                   // a record longer than the file
  drawn[1].Raw(1, 0x041B, {}).Rec(0x041B, {5, 5, 0, 0});            // a record shorter than its head
  drawn[2].Rec(0x0324, {-1, 0, 0, 5, 5});                           // 65535 points, two given
  drawn[3].Rec(0x0538, {-1, 3, 3}).Rec(0x0538, {2, -1, -1, 0, 0});  // counts past the end
  drawn[4].Rec(0x012D, {-1}).Rec(0x01F0, {-1}).Rec(0x0127, {-32768});
  for (int i = 0; i < 1000; ++i) drawn[4].Rec(0x001E, {});  // saved states without end
  drawn[5].Rec(0x020C, {0, 0}).Rec(0x041B, {10, 10, 0, 0}).Rec(0x0418, {10, 10, 0, 0});  // no extent
  drawn[6]
      .Rec(0x02FA, {0, 32767, 0, 0, 0})
      .Rec(0x012D, {0})
      .Rec(0x0214, {0, -32768})
      .Rec(0x0213, {32767, 32767});
  for (int i = 0; i < 20000; ++i) drawn[7].Rec(0x041B, {32767, 32767, -32768, -32768});  // fills without end
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    SCOPED_TRACE(i);
    // A box far larger than any screen, at one unit an inch.
    forms::PicturePtr p = Decode(drawn[i].Build(true, -32768, -32768, 32767, 32767, 1, i == 6 ? 1 : 0));
    EXPECT_LE(p->width, sys::kWmfMaxSide);
    EXPECT_LE(p->height, sys::kWmfMaxSide);
    EXPECT_EQ(p->pixels.size(), static_cast<std::size_t>(p->width) * static_cast<std::size_t>(p->height));
  }
}

TEST(WmfPicture, LoadsFromDiskAndRefusesOversizedFiles) {
  TempPrefix prefix;
  Wmf w;
  w.Rec(0x041B, {20, 20, 0, 0}).Rec(0x041B, {40, 40, 30, 30});
  Bytes whole = w.Build(true, 0, 0, 40, 40, 96);
  auto write = [&](const char* name, const Bytes& b) {
    std::ofstream(prefix.Host(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return prefix.Host(name);
  };
  // Cut inside the second rectangle: the first is drawn, the rest is not there.
  Bytes cut(whole.begin(), whole.end() - 12);
  forms::PicturePtr p = sys::LoadWmfPicture(write("cut.wmf", cut));
  EXPECT_EQ(At(*p, 10, 10), kWhitePx);
  EXPECT_EQ(At(*p, 35, 35), kTransparent);
  Bytes big = whole;
  big.resize(sys::kWmfMaxFileBytes + 1, 0);
  EXPECT_THROW(sys::LoadWmfPicture(write("big.wmf", big)), dosfs::DosError);
  EXPECT_THROW(sys::LoadWmfPicture(prefix.Host("none.wmf")), dosfs::DosError);
}

}  // namespace
}  // namespace zx::test
