// The file information window: what it lists and shows for a clicked file, the description
// browser over description files of the kinds found in the wild, and "&Save date".
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "attributes_fixture.h"
#include "platform/system/date_text.h"

namespace zx::test {
namespace {

using attributes::Form7;

class FileInfoTest : public AttributesTest {};

TEST_F(FileInfoTest, ListsOnlyTheSelectedFilesAndShowsTheClickedOne) {
  MakeDir("D:\\Sub");
  WriteFile("D:\\a.txt", "12345");
  WriteFile("D:\\b.dat", "xy");
  WriteFile("D:\\c.txt", "not selected");
  Open();
  Form7* w = FileInfo({"a.txt", "b.dat"});
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Caption(), "Fileinfo");
  EXPECT_TRUE(w->Visible());
  EXPECT_TRUE(w->Topmost());
  EXPECT_EQ(Main().Label17.Caption(), "1");
  EXPECT_EQ(w->Label5.Caption(), "D:\\");
  EXPECT_EQ(w->List1.Items(), (std::vector<std::string>{"a.txt", "b.dat"}));
  EXPECT_TRUE(w->List1.HasFocus());

  // "Set&date" before any file is clicked does nothing.
  w->Command1.UserClick();
  EXPECT_EQ(Prog().LoadedWindow<attributes::Cal>(), nullptr);

  desktop.forms = sys::MakeDateForms("dd/MM/yyyy", "HH:mm:ss", "", "");
  const sys::DateTime when{2023, 7, 4, 8, 9, 10};
  Disk().SetFileTime("D:\\a.txt", sys::FromLocal(when));
  Disk().SetAttr("D:\\a.txt", dosfs::kReadOnly | dosfs::kHidden | dosfs::kArchive);
  ClickFile(*w, "a.txt");
  EXPECT_EQ(w->Label2.Caption(), "a.txt");
  EXPECT_EQ(w->Label4.Caption(), "Hidden and Read Only");
  EXPECT_EQ(w->Label7.Caption(), "5 Bytes");
  EXPECT_EQ(w->Label9.Caption(), "04/07/2023 08:09:10");
  // A text file has no icon of its own: the desktop's icon for its type is drawn at (0, 0).
  ASSERT_EQ(w->Picture1.Ops().size(), 1u);
  EXPECT_EQ(w->Picture1.Ops()[0].type, forms::DrawOp::Type::kIcon);
  EXPECT_EQ(w->Picture1.Ops()[0].x1, 0);
  EXPECT_EQ(w->Picture1.Ops()[0].y1, 0);
  EXPECT_TRUE(w->Picture1.AutoRedraw());
  // A file the desktop has no icon for shows none.
  ClickFile(*w, "b.dat");
  EXPECT_TRUE(w->Picture1.Ops().empty());
  EXPECT_EQ(w->Label7.Caption(), "2 Bytes");
  EXPECT_EQ(ErrorShown(), "");
  // A date that is no date is not handed on as one.
  w->Label9.SetCaption("soon");
  w->Command3.UserClick();
  EXPECT_EQ(ErrorShown(), "Error ID: Type mismatch");

  w->Command2.UserClick();
  EXPECT_EQ(Prog().LoadedWindow<Form7>(), nullptr);
  EXPECT_EQ(Main().Label17.Caption(), "0");
}

TEST_F(FileInfoTest, AProgramsOwnIconIsDrawnAndAFileThatVanishedIsReported) {
  std::ifstream in(std::string(ZX_TESTS_SOURCE) + "/system/data/tiny_pe.exe", std::ios::binary);
  std::stringstream program;
  program << in.rdbuf();
  ASSERT_FALSE(program.str().empty());
  WriteFile("D:\\tool.exe", program.str());
  WriteFile("D:\\gone.dat", "x");
  Open();
  Form7* w = FileInfo({"gone.dat", "tool.exe"});
  ASSERT_NE(w, nullptr);
  ClickFile(*w, "tool.exe");
  ASSERT_EQ(w->Picture1.Ops().size(), 1u);
  const forms::PicturePtr icon = w->Picture1.Ops()[0].icon;
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->pixels[0], 0xFFFF0000u);  // its own, not the desktop's
  EXPECT_TRUE(desktop.asked.empty());

  std::remove(HostPath("D:\\gone.dat").c_str());
  ClickFile(*w, "gone.dat");
  EXPECT_EQ(w->Label2.Caption(), "gone.dat");
  EXPECT_EQ(ErrorShown(), "Error ID: File not found");
  // The steps after the failing ones still ran.
  EXPECT_TRUE(w->Picture1.Ops().empty());
}

TEST_F(FileInfoTest, ASelectedDirectoryStopsFileInfoAndSoDoesAnOpenToolWindow) {
  MakeDir("D:\\Sub");
  WriteFile("D:\\a.txt", "1");
  Open();
  EXPECT_EQ(FileInfo({"[DIR] Sub", "a.txt"}), nullptr);
  ClickEntry(app::Side::kLeft, "[DIR] Sub");  // unselected again
  Main().Label17.SetCaption("1");
  EXPECT_EQ(FileInfo({}), nullptr);
  Main().Label17.SetCaption("0");
  EXPECT_NE(FileInfo({}), nullptr);
}

// Description files as the tools in use write them.
struct DescriptionCase {
  const char* what;
  std::string content;
  long line;
  std::string name, description;
  long lines;
};

TEST_F(FileInfoTest, ReadsDescriptionFilesOfTheKindsFoundInTheWild) {
  const DescriptionCase cases[] = {
      {"CR LF", "readme.txt The file to read first\r\nsetup.exe Installs it\r\n", 2, "setup.exe",
       " Installs it", 2},
      {"LF only keeps the last letter", "a.txt one\nb.txt two\n", 1, "a.txt", " one", 2},
      {"quoted name", "plain.txt x\r\n\"my file.txt\" quoted name\r\n", 2, "my file.txt", " quoted name", 2},
      {"last line without LF", "a.txt one\nlast.txt no lf", 2, "last.txt", " no lf", 2},
      {"longer than 60", "long.txt " + std::string(100, 'x') + "\r\n", 1, "long.txt",
       " " + std::string(58, 'x'), 1},
      {"59 without CR", "long.txt " + std::string(100, 'x'), 1, "long.txt", " " + std::string(58, 'x'), 1},
      {"exactly 59 kept", "a.txt " + std::string(58, 'y') + "\r\n", 1, "a.txt", " " + std::string(58, 'y'),
       1},
      {"code page 437", "caf\x82.txt Caf\x82 \x84\x94\x81 \xb0\r\n", 1, "caf\xc3\xa9.txt",
       " Caf\xc3\xa9 \xc3\xa4\xc3\xb6\xc3\xbc \xe2\x96\x91", 1},
      {"UTF-8", "x.txt \xc3\xa9t\xc3\xa9 \xe2\x82\xac\n", 1, "x.txt", " \xc3\xa9t\xc3\xa9 \xe2\x82\xac", 1},
      {"no blank", "a.txt one\r\nlonely\r\n", 2, "lonely", "", 2},
  };
  WriteFile("D:\\a.txt", "1");
  Open();
  for (const DescriptionCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("D:\\descript.ion", c.content);
    Form7* w = FileInfo({});
    if (!w) w = FileInfo({"a.txt"});
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->HScroll1.Max(), c.lines);
    // The first line shows at once; moving the scroll bar shows the others.
    w->HScroll1.UserSetValue(static_cast<int>(c.line));
    EXPECT_EQ(w->Label10.Caption(), c.name);
    EXPECT_EQ(w->Label13.Caption(), c.description);
    w->Command2.UserClick();
  }
}

TEST_F(FileInfoTest, DescriptionsFromDosAreReadInTheCodePageOfTheLocale) {
  // "основная" from a Russian DOS machine.
  WriteFile("D:\\descript.ion", "a.txt \xae\xe1\xad\xae\xa2\xad\xa0\xef\r\n");
  WriteFile("D:\\a.txt", "1");
  struct Case {
    const char* lcAll;
    const char* lang;
    const char* setting;
    const char* shown;
  } cases[] = {{"C", nullptr, nullptr, " «ß¡«ó¡á∩"},
               {nullptr, "ru_RU.UTF-8", nullptr, " основная"},
               {"uk_UA", "C", nullptr, " основная"},
               {nullptr, "ru_RU.UTF-8", "850", " «ß¡«ó¡á´"}};
  Open();
  auto value = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " " + (c.lang ? c.lang : "-"));
    Faults().SetEnv("LC_ALL", value(c.lcAll));
    Faults().SetEnv("LANG", value(c.lang));
    Faults().SetEnv("ZANDORIX_CODEPAGE", value(c.setting));
    Form7* w = FileInfo({});
    if (!w) w = FileInfo({"a.txt"});
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Label13.Caption(), c.shown);
    w->Command2.UserClick();
  }
}

TEST_F(FileInfoTest, TheScrollBarRunsOverTheLinesAndNamesWhatExists) {
  std::string twelve;
  for (int i = 1; i <= 12; ++i) twelve += "f" + std::to_string(i) + ".txt line " + std::to_string(i) + "\r\n";
  WriteFile("D:\\DESCRIPT.ION", twelve);
  WriteFile("D:\\f3.txt", "1");
  MakeDir("D:\\f4.txt");
  Open();
  Form7* w = FileInfo({"f3.txt"});
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->HScroll1.Min(), 1);
  EXPECT_EQ(w->HScroll1.Max(), 12);
  EXPECT_EQ(w->HScroll1.LargeChange(), 2);
  EXPECT_EQ(w->Label10.Caption(), "f1.txt");  // shown on opening
  w->HScroll1.UserSetValue(3);
  EXPECT_EQ(w->Label10.Caption(), "f3.txt");
  EXPECT_EQ(w->Label13.Caption(), " line 3");
  EXPECT_EQ(w->Label12.Caption(), "File:");
  w->HScroll1.UserSetValue(4);  // a directory of that name counts as well
  EXPECT_EQ(w->Label12.Caption(), "File:");
  w->HScroll1.UserSetValue(5);  // a name that no longer exists
  EXPECT_EQ(w->Label10.Caption(), "f5.txt");
  EXPECT_EQ(w->Label12.Caption(), "Directory:");

  // "&Refresh" recounts: two lines give a step of 1, thirteen a step of 3; a scroll bar past the
  // new end goes back to the last line.
  for (auto [lines, step] : {std::pair{2, 1}, std::pair{13, 3}, std::pair{7, 1}}) {
    std::string text;
    for (int i = 1; i <= lines; ++i) text += "n" + std::to_string(i) + " d\n";
    WriteFile("D:\\DESCRIPT.ION", text);
    w->Command4.UserClick();
    EXPECT_EQ(w->List1.Items(), std::vector<std::string>{"f3.txt"});
    EXPECT_EQ(w->HScroll1.Max(), lines);
    EXPECT_EQ(w->HScroll1.Value(), 2);
    EXPECT_EQ(w->Label10.Caption(), "n2");
    EXPECT_EQ(w->HScroll1.LargeChange(), step) << lines;
  }
  // Without a description file the range stays and nothing is shown.
  std::remove(HostPath("D:\\DESCRIPT.ION").c_str());
  w->Command4.UserClick();
  EXPECT_EQ(w->HScroll1.Max(), 7);
  w->HScroll1.UserSetValue(3);
  EXPECT_EQ(w->Label10.Caption(), "");
  EXPECT_EQ(ErrorShown(), "");
}

// Every locale's forms, and a day below 13 where day-first and month-first would swap.
TEST_F(FileInfoTest, SaveDateKeepsTheShownTimeAndWritesThePickedOneInEveryLocale) {
  struct Locale {
    const char *name, *shortDate, *time;
  };
  const Locale locales[] = {{"en_US", "M/d/yy", "h:mm:ss AP t"},
                            {"en_GB", "dd/MM/yyyy", "HH:mm:ss t"},
                            {"de_DE", "dd.MM.yy", "HH:mm:ss t"}};
  WriteFile("D:\\a.txt", "1");
  Open();
  for (const Locale& l : locales) {
    SCOPED_TRACE(l.name);
    desktop.forms = sys::MakeDateForms(l.shortDate, l.time, "AM", "PM");
    const sys::DateTime original{2024, 3, 5, 14, 7, 9};
    Disk().SetFileTime("D:\\a.txt", sys::FromLocal(original));
    Form7* w = FileInfo({});
    if (!w) w = FileInfo({"a.txt"});
    ASSERT_NE(w, nullptr);
    ClickFile(*w, "a.txt");
    // Saving what is shown changes nothing.
    w->Command3.UserClick();
    EXPECT_EQ(sys::ToLocal(Disk().Info("D:\\a.txt").modified), original);
    // The 4th of the month at 17:30, picked and saved.
    const int beeps = Host().Beeps();
    attributes::Cal* c = Picker(*w);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Year(), 2024);
    EXPECT_EQ(c->Month(), 3);
    EXPECT_EQ(c->Day(), 5);
    EXPECT_EQ(c->Label5.Caption(), "14:07");
    ClickCell(*c, 2, 1);  // 1 March 2024 is a Friday: a cell before it beeps
    EXPECT_EQ(Host().Beeps(), beeps + 1);
    ClickCell(*c, 2, 2);  // Monday the 4th
    c->HScroll3.UserSetValue(17);
    c->HScroll4.UserSetValue(30);
    c->Okay.UserClick();
    EXPECT_EQ(Prog().LoadedWindow<attributes::Cal>(), nullptr);
    w->Command3.UserClick();
    EXPECT_EQ(sys::ToLocal(Disk().Info("D:\\a.txt").modified), (sys::DateTime{2024, 3, 4, 17, 30, 0}));
    EXPECT_EQ(ErrorShown(), "");
    w->Command2.UserClick();
  }
}

// Runs in a mount namespace of its own, so that the mount goes with the test process.
bool PrivateMounts() {
  if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0) return false;
  return mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

TEST_F(FileInfoTest, SaveDateOnAReadOnlyFileSystemIsReported) {
  if (!PrivateMounts()) GTEST_SKIP() << "needs root and mount namespaces for a read-only file system";
  MakeDir("D:\\RO");
  const std::string ro = HostPath("D:\\RO");
  ASSERT_EQ(mount("tmpfs", ro.c_str(), "tmpfs", 0, "size=64k"), 0);
  WriteFile("D:\\RO\\a.txt", "1");
  ASSERT_EQ(mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  Open();
  const dosfs::FileTime before = Disk().Info("D:\\RO\\a.txt").modified;
  TypePath(app::Side::kLeft, "D:\\RO");
  Form7* w = FileInfo({"a.txt"});
  ASSERT_NE(w, nullptr);
  ClickFile(*w, "a.txt");
  w->Label9.SetCaption("1/2/2001 3:04:05 AM");
  w->Command3.UserClick();
  EXPECT_EQ(ErrorShown(), "Error ID: Permission denied");
  EXPECT_EQ(Disk().Info("D:\\RO\\a.txt").modified, before);
  w->Command2.UserClick();
  umount2(ro.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace zx::test
