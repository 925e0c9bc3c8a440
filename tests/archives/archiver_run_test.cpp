// The Zip and Unzip windows with the real program starter and the companion programs: what the
// user packs from one pane arrives in the other and unpacks back to the same tree.
#include <gtest/gtest.h>

#include "archives/unzip_window.h"
#include "archives/zip_window.h"
#include "support/program_fixture.h"

namespace zx::test {
namespace {

using app::Side;

class ArchiverRunTest : public ProgramTest {
 protected:
  void SetUp() override {
    Programs("PKZIP = \"" + std::string(ZX_PKZIP) + "\"\nPKUNZIP = \"" + std::string(ZX_PKUNZIP) +
             "\"\nNOTEPAD =\nWRITE =\nPIFEDIT =\nWINHELP =\nCOMMAND =\nDOSPRMPT =\nSOUND =\nMEDIA =\n"
             "PATH = C:\\\n");
  }
  void TearDown() override {
    for (const char* name : {"Form9", "Form11"})
      if (forms::Form* f = App().FindForm(name)) f->Unload();
  }
  bool Lists(Side side, const std::string& entry) {
    std::vector<std::string> e = Entries(side);
    return std::find(e.begin(), e.end(), entry) != e.end();
  }
};

TEST_F(ArchiverRunTest, PackFromOnePaneAndUnpackFromTheOther) {
  WriteFile("C:\\SRC\\My Docs\\a b.txt", "blank in the name");
  WriteFile("C:\\SRC\\My Docs\\sub\\c.txt", "deeper");
  WriteFile("C:\\SRC\\Other\\x.txt", "other folder");
  MakeDir("D:\\OUT");
  MakeDir("C:\\BACK");
  Start();
  TypePath(Side::kLeft, "C:\\SRC");
  TypePath(Side::kRight, "D:\\OUT");
  ClickEntry(Side::kLeft, "[DIR] My Docs");
  ClickEntry(Side::kLeft, "[DIR] Other");
  Main().Command13.UserClick();
  archives::Form9* zip = Prog().LoadedWindow<archives::Form9>();
  ASSERT_NE(zip, nullptr);
  zip->Text1.SetCaption("My Arc");
  zip->Command1.UserClick();
  EXPECT_EQ(ErrorShown(), "");
  ASSERT_TRUE(Lists(Side::kRight, "My Arc.ZIP"));
  zip->Command2.UserClick();

  // Back from the right pane into C:\BACK, with the stored folders.
  TypePath(Side::kLeft, "C:\\BACK");
  ClickEntry(Side::kRight, "My Arc.ZIP");
  Main().Command14.UserClick();
  archives::Form11* unzip = Prog().LoadedWindow<archives::Form11>();
  ASSERT_NE(unzip, nullptr);
  unzip->Check1.SetValue(1);
  unzip->Command1.UserClick();
  EXPECT_EQ(ErrorShown(), "");
  // Each source folder keeps its name, so that two folders never meet at the archive's root.
  EXPECT_TRUE(Lists(Side::kLeft, "[DIR] My Docs"));
  EXPECT_TRUE(Lists(Side::kLeft, "[DIR] Other"));
  EXPECT_EQ(ReadFile("C:\\BACK\\My Docs\\a b.txt"), "blank in the name");
  EXPECT_EQ(ReadFile("C:\\BACK\\My Docs\\sub\\c.txt"), "deeper");
  EXPECT_EQ(ReadFile("C:\\BACK\\Other\\x.txt"), "other folder");
}

}  // namespace
}  // namespace zx::test
