// The icon extractor over small icon files and programs of our own making (tests/system/data,
// written by make_icons.py), damaged copies of them, and files that have no icon.
#include "platform/system/icons.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace zx::test {
namespace {

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(ZX_TESTS_SOURCE) + "/system/data/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

forms::PicturePtr IconOf(const std::string& bytes, int index = 0) {
  sys::MemoryIconSource source(bytes);
  return sys::ExtractIcon(source, index);
}

std::uint32_t At(const forms::Picture& p, int x, int y) {
  const std::size_t at =
      static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x);
  return p.pixels[at];
}

TEST(IconExtractor, TakesTheFirstIconOfIconFilesAndOfNeAndPePrograms) {
  // A 24-bit image behind a 16 x 16 one, a 4-bit one with a palette, a 32-bit one with alpha.
  for (const char* name : {"tiny.ico", "tiny_ne.exe", "tiny_pe.exe"}) {
    SCOPED_TRACE(name);
    const std::string bytes = Fixture(name);
    ASSERT_FALSE(bytes.empty());
    forms::PicturePtr icon = IconOf(bytes);
    ASSERT_NE(icon, nullptr);
    ASSERT_EQ(icon->width, 32);
    ASSERT_EQ(icon->height, 32);
    EXPECT_EQ(At(*icon, 0, 0), 0xFFFF0000u);   // red top-left (rows are stored bottom-up)
    EXPECT_EQ(At(*icon, 20, 3), 0xFF00FF00u);  // green top-right
    EXPECT_EQ(At(*icon, 5, 30), 0xFF0000FFu);  // blue bottom
    EXPECT_EQ(At(*icon, 31, 10) >> 24, 0u);    // the last column is transparent
    EXPECT_EQ(IconOf(bytes, 1), nullptr);      // there is only one icon
  }
}

TEST(IconExtractor, DamagedOrIconlessFilesHaveNoIcon) {
  EXPECT_EQ(IconOf(""), nullptr);
  EXPECT_EQ(IconOf("just some text in a file\r\n"), nullptr);
  std::string dosProgram(512, '\0');
  dosProgram[0] = 'M', dosProgram[1] = 'Z';
  EXPECT_EQ(IconOf(dosProgram), nullptr);
  for (const char* name : {"tiny.ico", "tiny_ne.exe", "tiny_pe.exe"}) {
    const std::string bytes = Fixture(name);
    // Every cut short copy: no icon or a whole one, never a read past the end.
    for (std::size_t n = 0; n < bytes.size(); n += 7) {
      forms::PicturePtr icon = IconOf(bytes.substr(0, n));
      if (icon) {
        EXPECT_EQ(icon->pixels.size(), 32u * 32u) << name << " cut at " << n;
      }
    }
    // Offsets pointing far outside the file.
    std::string broken = bytes;
    for (std::size_t at : {std::size_t{0x3C}, std::size_t{18}, std::size_t{0x40 + 0x24}}) {
      if (at + 4 > broken.size()) continue;
      broken[at] = broken[at + 1] = broken[at + 2] = '\xFF';
      EXPECT_NO_THROW(IconOf(broken)) << name;
    }
  }
}

}  // namespace
}  // namespace zx::test
