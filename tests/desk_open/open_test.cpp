// Opening files from the main window: the extension table, the size rule, the topmost rule,
// "&Edit" and "&Dos Shell", as the command lines handed to the program starter and as the
// argument vectors that reach a host program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "platform/system/program_starter.h"
#include "support/program_fixture.h"
#include "system/recording_program.h"
#include "systools/error_window.h"
#include "systools/picture_viewer.h"

namespace zx::test {
namespace {

using app::Side;
using dosfs::DosError;

// Takes the command lines instead of starting anything.
class RecordingStarter : public sys::ProgramStarter {
 public:
  using ProgramStarter::ProgramStarter;
  using ProgramStarter::Start;
  struct Call {
    std::string what;  // the program, a blank and the file
    int style;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
  std::vector<std::string> workingDirs;
  int failAt = 0;  // this start (1 = the first) fails with 53

  int Start(const sys::StartRequest& r) override {
    std::string what = r.program;
    for (const std::string& f : r.files) what += " " + f;
    calls.push_back({what, r.showStyle});
    workingDirs.push_back(r.workingDir);
    if (failAt == static_cast<int>(calls.size())) throw DosError(dosfs::kFileNotFound);
    return 40;
  }
  int PlaySound(std::string_view path, int flags) override {
    calls.push_back({"sndPlaySound " + std::string(path) + "," + std::to_string(flags), -1});
    return 1;
  }
  int SendMediaString(std::string_view command) override {
    calls.push_back({"mci " + std::string(command), -1});
    return 0;
  }
};

void PrintTo(const RecordingStarter::Call& c, std::ostream* os) {
  *os << "{\"" << c.what << "\", " << c.style << "}";
}

class OpenTest : public ProgramTest {
 protected:
  void SetUp() override {
    MakeDir("C:\\DOCS");
    Start();
    rec_ = std::make_unique<RecordingStarter>(Disk());
    Prog().Windows().UseStarter(rec_.get());
  }
  void TearDown() override { Prog().Windows().UseStarter(nullptr); }

  // Shows C:\DOCS in the left pane after the test made its files.
  void ShowDocs() { TypePath(Side::kLeft, "C:\\DOCS"); }
  void CloseWindows() {
    if (systools::Form18* e = Prog().LoadedWindow<systools::Form18>()) e->Unload();
    if (auto* v = static_cast<systools::Form8*>(App().FindForm("Form8"))) v->ClosePicture();
    if (forms::Form* z = App().FindForm("Form10")) z->Unload();
  }
  systools::Form8* Viewer() { return static_cast<systools::Form8*>(App().FindForm("Form8")); }

  std::unique_ptr<RecordingStarter> rec_;
};

using Calls = std::vector<RecordingStarter::Call>;

TEST_F(OpenTest, ExtensionTableFirstMatchAndSizeRule) {
  struct Case {
    const char* name;
    std::uint64_t size;
    const char* call;   // what reaches the starter ("" for none)
    const char* shown;  // "viewer", an error window text, or ""
  } cases[] = {
      {"readme.txt", 60999, "Notepad C:\\DOCS\\readme.txt", ""},
      {"big.txt", 61000, "Write C:\\DOCS\\big.txt", ""},
      {"read.me", 5, "Notepad C:\\DOCS\\read.me", ""},
      {"mini", 5, "Notepad C:\\DOCS\\mini", ""},
      {"AUTOEXEC.BAT", 5, "Notepad C:\\DOCS\\AUTOEXEC.BAT", ""},
      {"huge.LOG", 70000, "Write C:\\DOCS\\huge.LOG", ""},
      {"letter.wri", 5, "Write C:\\DOCS\\letter.wri", ""},
      {"movie.avi", 5, "mci play C:\\DOCS\\movie.avi", ""},
      {"song.mid", 5, "mci Play C:\\DOCS\\song.mid", ""},
      {"ding.wav", 5, "sndPlaySound C:\\DOCS\\ding.wav,1", ""},
      {"GAME.EXE", 5, "C:\\DOCS\\GAME.EXE", ""},
      {"tool.com", 5, "C:\\DOCS\\tool.com", ""},
      {"setup.pif", 5, "C:\\DOCS\\setup.pif", ""},
      {"help.hlp", 5, "WinHelp C:\\DOCS\\help.hlp", ""},
      {"photo.BMP", 5, "", "viewer"},
      {"clip.wmf", 5, "", "viewer"},
      {"broken.ico", 5, "", ""},  // does not decode: nothing shows
      {"ab", 5, "", "Error can't read or execute file C:\\DOCS\\ab"},
      {"data.dat", 5, "", "Error can't read or execute file C:\\DOCS\\data.dat"},
      {"fake.zip", 5, "", "Error reading ZipFile"},
  };
  for (const Case& c : cases) MakeFile("C:\\DOCS\\" + std::string(c.name), c.size);
  Host().AddPicture(HostPath("C:\\DOCS\\photo.BMP"), 40, 30);
  Host().AddPicture(HostPath("C:\\DOCS\\clip.wmf"), 40, 30);
  ShowDocs();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec_->calls.clear();
    DoubleClickEntry(Side::kLeft, c.name);
    Calls want;
    std::string_view call = c.call;
    bool media = call.rfind("mci ", 0) == 0 || call.rfind("sndPlaySound ", 0) == 0;
    if (!call.empty()) want.push_back({c.call, media ? -1 : sys::kNormalFocus});
    EXPECT_EQ(rec_->calls, want);
    std::string shown = c.shown;
    if (shown == "viewer") {
      ASSERT_NE(Viewer(), nullptr);
      EXPECT_TRUE(Viewer()->Visible());
      EXPECT_EQ(Viewer()->Image1.GetPicture()->width, 40);
      EXPECT_EQ(ErrorShown(), "");
    } else {
      EXPECT_EQ(Viewer(), nullptr);
      EXPECT_EQ(ErrorShown(), shown);
    }
    CloseWindows();
  }
}

TEST_F(OpenTest, TopmostRuleFollowsLabel18) {
  MakeFile("C:\\DOCS\\readme.txt", 10);
  MakeFile("C:\\DOCS\\ding.wav", 10);
  MakeFile("C:\\DOCS\\photo.bmp", 10);
  MakeFile("C:\\DOCS\\data.dat", 10);
  Host().AddPicture(HostPath("C:\\DOCS\\photo.bmp"), 4, 4);
  ShowDocs();
  struct Case {
    const char* flag;
    const char* entry;
    bool topmost;
  } cases[] = {
      {"1", "readme.txt", true}, {"1", "ding.wav", true},   {"0", "readme.txt", false},
      {"0", "ding.wav", false},  {"1", "photo.bmp", false}, {"1", "data.dat", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.flag) + " " + c.entry);
    Main().SetTopmost(false);
    Main().Label18.SetCaption(c.flag);
    DoubleClickEntry(Side::kLeft, c.entry);
    EXPECT_EQ(Main().Topmost(), c.topmost);
    CloseWindows();
  }
}

TEST_F(OpenTest, EditWithoutActivePaneStartsABareEditorMinimised) {
  Main().Command17.UserClick();
  EXPECT_EQ(rec_->calls, (Calls{{"Notepad", sys::kMinimizedFocus}}));
}

TEST_F(OpenTest, EditOpensInformationFilesFirstThenBySize) {
  MakeFile("C:\\DOCS\\notes.txt", 100);
  MakeFile("C:\\DOCS\\setup.pif", 100);
  MakeFile("C:\\DOCS\\zbig.doc", 61000);
  ShowDocs();
  for (const char* e : {"notes.txt", "setup.pif", "zbig.doc"}) ClickEntry(Side::kLeft, e);
  Main().SetTopmost(false);
  Main().Command17.UserClick();
  EXPECT_EQ(rec_->calls, (Calls{{"pifedit C:\\DOCS\\setup.pif", 1},
                                {"Notepad C:\\DOCS\\notes.txt", 1},
                                {"Write C:\\DOCS\\zbig.doc", 1}}));
  EXPECT_FALSE(Main().Topmost());
  EXPECT_EQ(ErrorShown(), "");
}

TEST_F(OpenTest, EditStopsAtTheFirstFailure) {
  MakeDir("C:\\DOCS\\Sub");
  for (const char* f : {"a.txt", "b.txt", "c.txt"}) MakeFile(std::string("C:\\DOCS\\") + f, 10);
  ShowDocs();
  for (const char* e : {"a.txt", "b.txt", "c.txt"}) ClickEntry(Side::kLeft, e);
  rec_->failAt = 2;
  Main().Command17.UserClick();
  EXPECT_EQ(rec_->calls, (Calls{{"Notepad C:\\DOCS\\a.txt", 1}, {"Notepad C:\\DOCS\\b.txt", 1}}));
  EXPECT_EQ(ErrorShown(), "Error ID: File not found");

  // A directory entry has no size: it fails before any file is opened.
  CloseWindows();
  rec_->calls.clear();
  rec_->failAt = 0;
  ClickEntry(Side::kLeft, "[DIR] Sub");
  Main().Command17.UserClick();
  EXPECT_EQ(rec_->calls, Calls{});
  EXPECT_EQ(ErrorShown(), "Error ID: File not found");

  // Inert while a tool window is open or an operation runs.
  rec_->calls.clear();
  Main().Label17.SetCaption("1");
  Main().Command17.UserClick();
  Main().Label17.SetCaption("0");
  Main().Command1.SetCaption("&Abort");
  Main().Command17.UserClick();
  Main().Command5.UserClick();
  Main().Command1.SetCaption("&Exit");
  EXPECT_EQ(rec_->calls, Calls{});
}

TEST_F(OpenTest, DosShellLookupOrder) {
  namespace fs = std::filesystem;
  rec_->Install();  // the stand-ins for the shell, as on a first run
  ASSERT_TRUE(HostExists("C:\\COMMAND.COM"));
  ASSERT_TRUE(HostExists("C:\\WINDOWS\\DOSPRMPT.PIF"));
  struct Step {
    std::function<void()> prepare;
    Calls want;
  } steps[] = {
      {[] {}, {{"C:\\COMMAND.COM", 1}}},
      {[&] {
         // One on the drive the user is on is not ours: the shell still comes from C:.
         WriteFile("D:\\command.com", "");
         Disk().SetCurrentDrive('D');
       },
       {{"C:\\COMMAND.COM", 1}}},
      {[&] { fs::remove(HostPath("C:\\COMMAND.COM")); }, {{"C:\\WINDOWS\\DOSPRMPT.PIF", 1}}},
      {[&] { fs::remove(HostPath("C:\\WINDOWS\\DOSPRMPT.PIF")); }, {}},  // nothing: nothing happens
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    steps[i].prepare();
    rec_->calls.clear();
    Main().Command5.UserClick();
    EXPECT_EQ(rec_->calls, steps[i].want);
  }
  EXPECT_TRUE(Host().Prompts().empty());
}

TEST_F(OpenTest, DosShellOpensInTheFolderOfTheActivePaneWithoutMovingOurs) {
  rec_->Install();
  MakeDir("D:\\WORK");
  TypePath(Side::kLeft, "D:\\WORK");
  ClickEntry(Side::kRight, "[DIR] DOCS");  // the right pane becomes active
  const char drive = Disk().CurrentDrive();
  const std::string dir = Disk().CurrentDir(drive);
  Main().Command5.UserClick();
  ClickEntry(Side::kLeft, "Parent ..");
  Main().Command5.UserClick();
  EXPECT_EQ(rec_->workingDirs, (std::vector<std::string>{"C:\\", "D:\\WORK"}));
  EXPECT_EQ(Disk().CurrentDrive(), drive);
  EXPECT_EQ(Disk().CurrentDir(drive), dir);
}

TEST_F(OpenTest, DosShellThatCannotStartSaysSo) {
  rec_->failAt = 1;
  Main().Command5.UserClick();
  ASSERT_EQ(Host().Prompts().size(), 1u);
  const Prompt& p = Host().Prompts()[0];
  EXPECT_EQ(p.text, "Error opening DOS window: File not found");
  EXPECT_EQ(p.flags, forms::kOkOnly | forms::kExclamationIcon);
  EXPECT_EQ(p.title, "Zandorix");
}

// The real starter, waiting for each program it starts to end: the recorded starts then come
// in the order they were asked for, whichever process the kernel runs first.
class FinishingStarter : public sys::ProgramStarter {
 public:
  using ProgramStarter::ProgramStarter;
  int Start(std::string_view commandLine, int style) override {
    const int handle = ProgramStarter::Start(commandLine, style);
    WaitFor(handle);
    return handle;
  }
  int Start(const sys::StartRequest& request) override {
    const int handle = ProgramStarter::Start(request);
    WaitFor(handle);
    return handle;
  }
};

// Through the real starter: the program table points at a recording program.
class OpenArgvTest : public ProgramTest {};

TEST_F(OpenArgvTest, HostileNamesReachTheHostProgramAsOneArgument) {
  RecordingProgram rec(Root() + "/rec", Root() + "/calls");
  WriteFile("C:\\DOCS\\a b;$(touch pwned) `x` -y.txt", "hello");
  WriteFile("C:\\DOCS\\-rf", "hello");  // no extension: "-rf" is no key, so "&Edit" opens it
  Programs("NOTEPAD = " + rec.Path() + " notepad\nCOMMAND = " + rec.Path() + " shell\n");
  Start();
  FinishingStarter starter(Disk());
  Prog().Windows().UseStarter(&starter);
  TypePath(Side::kLeft, "C:\\DOCS");
  DoubleClickEntry(Side::kLeft, "a b;$(touch pwned) `x` -y.txt");
  ClickEntry(Side::kLeft, "-rf");
  Main().Command17.UserClick();
  Main().Command5.UserClick();
  Prog().Windows().UseStarter(nullptr);
  std::vector<RecordedStart> starts = rec.Starts();
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(starts[0].argv, (std::vector<std::string>{rec.Path(), "notepad",
                                                      HostPath("C:\\DOCS\\a b;$(touch pwned) `x` -y.txt")}));
  EXPECT_EQ(starts[1].argv, (std::vector<std::string>{rec.Path(), "notepad", HostPath("C:\\DOCS\\-rf")}));
  EXPECT_EQ(starts[2].argv, (std::vector<std::string>{rec.Path(), "shell"}));
  EXPECT_EQ(ErrorShown(), "");
  EXPECT_FALSE(HostExists("C:\\DOCS\\pwned"));
  EXPECT_FALSE(HostExists("C:\\pwned"));
}

// A folder the user looks at may hold programs named like ours: none of them ever runs in place
// of the shell or the editor, and the shell opens in that folder without moving our own.
TEST_F(OpenArgvTest, PlantedProgramsInADataFolderNeverRun) {
  RecordingProgram rec(Root() + "/rec", Root() + "/calls");
  MakeDir("D:\\DATA");
  RecordingProgram shell(HostPath("D:\\DATA\\command.com"), Root() + "/calls");
  RecordingProgram editor(HostPath("D:\\DATA\\notepad.com"), Root() + "/calls");
  WriteFile("D:\\DATA\\notes.txt", "hello");
  Programs("NOTEPAD = " + rec.Path() + " notepad\nCOMMAND = " + rec.Path() + " shell\nPATH = C:\\\n");
  Start();
  FinishingStarter starter(Disk());
  Prog().Windows().UseStarter(&starter);
  TypePath(Side::kLeft, "D:\\DATA");
  ClickEntry(Side::kLeft, "notes.txt");
  Main().Command5.UserClick();
  DoubleClickEntry(Side::kLeft, "notes.txt");
  Prog().Windows().UseStarter(nullptr);
  std::vector<RecordedStart> starts = rec.Starts();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].argv, (std::vector<std::string>{rec.Path(), "shell"}));
  EXPECT_EQ(starts[0].cwd, std::filesystem::canonical(HostPath("D:\\DATA")).string());
  EXPECT_EQ(starts[1].argv,
            (std::vector<std::string>{rec.Path(), "notepad", HostPath("D:\\DATA\\notes.txt")}));
  EXPECT_NE(Disk().CurrentDir(Disk().CurrentDrive()), "D:\\DATA");
}

// A name is one argument whatever it holds: any number of words, words that look like switches,
// a trailing blank. It is never taken for a sibling without that blank.
TEST_F(OpenArgvTest, AFileNameIsAlwaysExactlyOneArgument) {
  RecordingProgram rec(Root() + "/rec", Root() + "/calls");
  std::string many;
  for (int i = 1; i <= 33; ++i) many += (i == 1 ? "" : " ") + std::string(i % 2 ? "-c" : "+qa");
  many += ".txt";
  WriteFile("C:\\DOCS\\" + many, "x");
  WriteFile("C:\\DOCS\\notes.txt ", "blank");
  WriteFile("C:\\DOCS\\notes.txt", "sibling");
  WriteFile("C:\\ALONE\\alone.txt ", "blank");
  Programs("NOTEPAD = " + rec.Path() + " notepad\n");
  Start();
  FinishingStarter starter(Disk());
  Prog().Windows().UseStarter(&starter);
  TypePath(Side::kLeft, "C:\\DOCS");
  DoubleClickEntry(Side::kLeft, many);
  ClickEntry(Side::kLeft, "notes.txt ");
  Main().Command17.UserClick();
  TypePath(Side::kLeft, "C:\\ALONE");
  ClickEntry(Side::kLeft, "alone.txt ");
  Main().Command17.UserClick();
  Prog().Windows().UseStarter(nullptr);
  std::vector<RecordedStart> starts = rec.Starts();
  ASSERT_EQ(starts.size(), 3u);
  using Argv = std::vector<std::string>;
  EXPECT_EQ(starts[0].argv, (Argv{rec.Path(), "notepad", HostPath("C:\\DOCS\\" + many)}));
  EXPECT_EQ(starts[1].argv, (Argv{rec.Path(), "notepad", HostPath("C:\\DOCS\\notes.txt ")}));
  EXPECT_EQ(starts[2].argv, (Argv{rec.Path(), "notepad", HostPath("C:\\ALONE\\alone.txt ")}));
  EXPECT_EQ(ErrorShown(), "");
}

// With no program set for a kind, opening says which one and where it is set, instead of
// nothing (double-click) or "File not found" about a file that is there ("&Edit").
TEST_F(OpenArgvTest, AProgramThatIsNotSetIsNamedWithWhereToSetIt) {
  WriteFile("C:\\DOCS\\a.txt", "x");
  WriteFile("C:\\DOCS\\b.hlp", "x");
  Start();
  TypePath(Side::kLeft, "C:\\DOCS");
  const std::string table = Root() + "/programs";
  DoubleClickEntry(Side::kLeft, "a.txt");
  EXPECT_EQ(ErrorShown(), "Error ID: No program is set for the text editor (NOTEPAD in " + table + ")");
  Prog().LoadedWindow<systools::Form18>()->Unload();
  ClickEntry(Side::kLeft, "a.txt");
  Main().Command17.UserClick();
  EXPECT_EQ(ErrorShown(), "Error ID: No program is set for the text editor (NOTEPAD in " + table + ")");
  DoubleClickEntry(Side::kLeft, "b.hlp");
  EXPECT_EQ(ErrorShown(), "Error ID: No program is set for the help viewer (WINHELP in " + table + ")");
  Programs("NOTEPAD = no-such-editor-here\n");
  DoubleClickEntry(Side::kLeft, "a.txt");
  EXPECT_EQ(
      ErrorShown(),
      "Error ID: \"no-such-editor-here\", set for the text editor, is not there (NOTEPAD in " + table + ")");
}

}  // namespace
}  // namespace zx::test

namespace zx::test {
namespace {

// With the stand-ins gone and no way to make them again (C: is a folder of the user's, outside
// the prefix), a double-click on a text file says which program is missing and why, in the
// error window, instead of doing nothing.
TEST_F(OpenArgvTest, AnOpenThatCannotGoOnSaysWhy) {
  TempPrefix other;
  const std::string mine = other.Path() + "/mine";
  std::filesystem::create_directories(mine + "/DOCS");
  std::ofstream(mine + "/DOCS/notes.txt") << "hello";
  std::ofstream(Root() + "/drives") << "C: " << mine << "\nD: " << Root() << "/drive_d\n";
  Start();
  sys::ProgramStarter starter(Disk());
  Prog().Windows().UseStarter(&starter);
  TypePath(Side::kLeft, "C:\\DOCS");
  DoubleClickEntry(Side::kLeft, "notes.txt");
  Prog().Windows().UseStarter(nullptr);
  std::string shown = ErrorShown();
  EXPECT_EQ(shown.rfind("Error ID: C:\\WINDOWS\\NOTEPAD.EXE, which starts the text editor, is missing: "
                        "drive C: is ",
                        0),
            0u)
      << shown;
  EXPECT_FALSE(std::filesystem::exists(mine + "/WINDOWS"));
}

}  // namespace
}  // namespace zx::test
