/*
 * Checks how the settings file drives the main window at start-up, and how the calls that read
 * start directories and write a record behave. A test typically builds a SettingsRecord from a
 * neutral one, changes what it is about, stores the encoded bytes on the test disk and then starts
 * the program, because the file is read during start-up. The window's captions, widths, paths and
 * lists are then compared with the expected result. Two tables feed parameterised suites: one of
 * values that must be applied, one of contents that must bring up the error box and still leave a
 * working window.
 */
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "app/hub.h"
#include "desk/main_window.h"
#include "desk/program.h"
#include "platform/dosfs/disk.h"
#include "platform/forms/application.h"
#include "platform/system/windows_api.h"
#include "support/program_fixture.h"
#include "systools/error_window.h"

namespace zx::settings {
namespace {

using app::Form1;
using app::Side;

// The tests also store this file as config.CFG and CONFIG.CFG and expect it to be found, so the
// spelling here matters just where host paths are compared.
const char kConfigPath[] = "C:\\WINDOWS\\Config.cfg";

// What the settings window writes when nothing was changed.
SettingsRecord Untouched() {
  SettingsRecord r;
  r.oneColumn = kOptionSelected;
  r.twoColumns = kOptionNotSelected;
  // A display is hidden by 0, so these must be set for a neutral record. The ask and stretch flags
  // need no line because their defaults leave them off.
  r.showClock = r.showFreeMemory = r.showInfoLabel = 1;
  // 135 is the width both parent buttons already have, so this record moves neither of them and
  // ExpectStartValues can be used after loading it.
  r.parentButtonWidth = 135;
  return r;
}

std::string Bytes(const SettingsRecord& r) {
  // The iterator pair keeps zero bytes. Building the string from a char pointer would stop at the
  // first one, and the record starts with a double that is normally 0.
  RecordBytes b = EncodeRecord(r);
  return std::string(b.begin(), b.end());
}

// A digit instead of a bool lets the results of several widgets be joined, as in "101", and
// compared in one step with the failing position visible.
std::string Shown(const forms::Widget& w) { return w.Visible() ? "1" : "0"; }

class SettingsFileTest : public test::ProgramTest {
 protected:
  // The files have different names in different directories, so a pane's listing shows which
  // directory it really reads.
  void SetUp() override {
    MakeFile("C:\\DOS\\dosfile.txt", 10);
    MakeFile("C:\\readme.txt", 10);
    MakeFile("D:\\X\\x.txt", 10);
  }
  void WriteConfig(const SettingsRecord& r, const std::string& name = kConfigPath) {
    WriteFile(name, Bytes(r));
  }
  // The message box of a bad settings file, and nothing else, was shown.
  void ExpectConfigErrorBox() {
    // The prompt is indexed below, so a wrong count must stop here. ASSERT leaves this helper but
    // not the calling test, which carries on with its own checks.
    ASSERT_EQ(Host().Prompts().size(), 1u);
    const test::Prompt& p = Host().Prompts()[0];
    EXPECT_EQ(p.kind, "MsgBox");
    EXPECT_EQ(p.text, "Error in Config file");
    EXPECT_EQ(p.flags, 0);  // OK only, no icon
    EXPECT_EQ(p.title, "ZANDORIX");
  }
  void ExpectStartValues(Form1& m) {
    EXPECT_EQ(m.List1.Columns(), 1);
    EXPECT_EQ(m.List2.Columns(), 1);
    EXPECT_EQ(m.Label8.Caption(), "");
    // The ask captions hold "0" when off, whereas Label8 is empty when off, so the two kinds
    // cannot share one comparison.
    EXPECT_EQ(m.Label9.Caption() + m.Label10.Caption() + m.Label11.Caption() + m.Label16.Caption(), "0000");
    EXPECT_EQ(m.Label18.Caption(), "1");
    EXPECT_EQ(Shown(m.Label14) + Shown(m.Label15) + Shown(m.Label1), "111");
    // Left edge 600 plus width 135 puts the right edge at 735. Resizing must keep that edge, and
    // later tests calculate from it.
    EXPECT_EQ(m.Command2.Left(), 600);
    EXPECT_EQ(m.Command2.Width(), 135);
    EXPECT_EQ(m.Command3.Left(), 8760);
    EXPECT_EQ(m.Command3.Width(), 135);
  }
  // Both panes list their directory and the window answers the user.
  void ExpectUsable(Form1& m) {
    EXPECT_GT(m.List1.ListCount(), 0);
    EXPECT_GT(m.List2.ListCount(), 0);
    // The path shown in a pane's text must match its directory list, also after a load that
    // stopped halfway.
    EXPECT_EQ(m.Text1.Text(), m.Dir1.Path());
    EXPECT_EQ(m.Text2.Text(), m.Dir2.Path());
    EXPECT_TRUE(m.Visible());
  }
};

TEST_F(SettingsFileTest, NoFileStartsBothPanesAtTheRootOfTheCurrentDrive) {
  Form1& m = Start();
  EXPECT_TRUE(Host().Prompts().empty());
  // A pane keeps its path in two controls, the directory list and the file list. Both are checked
  // because one could move without the other.
  for (const std::string& p : {m.Dir1.Path(), m.Dir2.Path(), m.File1.Path(), m.File2.Path()})
    EXPECT_EQ(p, "C:\\");
  ExpectStartValues(m);
  // Directories are listed before files and carry a "[DIR] " prefix.
  EXPECT_EQ(Entries(Side::kLeft), (std::vector<std::string>{"[DIR] DOS", "[DIR] WINDOWS", "readme.txt"}));
}

TEST_F(SettingsFileTest, StoredStartDirectoriesLoseTheirTrailingSpaces) {
  SettingsRecord r = Untouched();
  // Six characters and 94 spaces fill the 100-byte field. The spaces must be gone before the path
  // is used, as the checks below compare with the bare path.
  r.leftStartDir = "C:\\DOS" + std::string(94, ' ');
  // Given in lower case but expected back as C:\WINDOWS, the spelling on the disk.
  r.rightStartDir = "c:\\windows";
  WriteConfig(r, "C:\\WINDOWS\\config.CFG");  // found whatever the case of its name
  Form1& m = Start();
  EXPECT_TRUE(Host().Prompts().empty());
  EXPECT_EQ(m.Dir1.Path(), "C:\\DOS");
  EXPECT_EQ(m.File1.Path(), "C:\\DOS");
  EXPECT_EQ(m.Dir2.Path(), "C:\\WINDOWS");
  EXPECT_EQ(m.File2.Path(), "C:\\WINDOWS");
  EXPECT_EQ(Entries(Side::kLeft), std::vector<std::string>{"dosfile.txt"});
  ExpectStartValues(m);
}

TEST_F(SettingsFileTest, ABlankStartDirectoryStartsOnlyThatPaneAtTheRoot) {
  for (bool leftBlank : {true, false}) {
    SCOPED_TRACE(leftBlank ? "left blank" : "right blank");
    SettingsRecord r = Untouched();
    (leftBlank ? r.rightStartDir : r.leftStartDir) = "C:\\DOS";
    (leftBlank ? r.leftStartDir : r.rightStartDir) = std::string(100, ' ');
    // The file has to be in place before program.Start() below. The second pass replaces the first
    // pass's record with the mirrored one.
    WriteConfig(r);
    // Both passes build their own disk, application and program, so the second start reads the new
    // file with no state left from the first. The objects are declared in order of dependence and
    // so are destroyed in reverse.
    dosfs::Disk disk(Root());
    forms::Application app(Host());
    sys::WindowsApi windows(app, disk);
    app::Program program(app, disk, windows, app::NewMainWindow);
    program.Start();
    Form1& m = program.MainWindow();
    // A blank field is a valid value meaning the root, so no message box may appear.
    EXPECT_TRUE(Host().Prompts().empty());
    EXPECT_EQ(m.Dir1.Path(), leftBlank ? "C:\\" : "C:\\DOS");
    EXPECT_EQ(m.File1.Path(), m.Dir1.Path());
    EXPECT_EQ(m.Dir2.Path(), leftBlank ? "C:\\DOS" : "C:\\");
    EXPECT_EQ(m.File2.Path(), m.Dir2.Path());
  }
}

// ---- each start flag and display by its rule

struct Rule {
  const char* name;
  // Changes an Untouched() record in place. Fields it does not touch keep neutral values, so a
  // difference in the window comes from this change.
  std::function<void(SettingsRecord&)> set;
  // Reads the outcome from the main window as a short string, which lets rules about quite
  // different widgets share one comparison.
  std::function<std::string(Form1&)> observe;
  std::string expected;
};
// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct. It must stay in the same namespace as Rule.
void PrintTo(const Rule& r, std::ostream* os) { *os << r.name; }

// Left pane first, so "22" means two columns in both lists and "21" would show that the right one
// was missed.
std::string Columns(Form1& m) {
  return std::to_string(m.List1.Columns()) + std::to_string(m.List2.Columns());
}
// The digits stand for clock, free memory and information label in that order: "101" means that
// just the free memory display is hidden.
std::string Displays(Form1& m) { return Shown(m.Label14) + Shown(m.Label15) + Shown(m.Label1); }
std::string AskFlags(Form1& m) {
  // The order is delete files, delete directories, move files, move directories. The table's
  // "0100" is therefore askDeleteDirs alone.
  return m.Label9.Caption() + m.Label10.Caption() + m.Label11.Caption() + m.Label16.Caption();
}
// The brackets make an empty caption visible in a failure message: off is "[]" and on is "[1]".
std::string Stretch(Form1& m) { return "[" + m.Label8.Caption() + "]"; }

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The column rows close in on -1.0 from several sides. nextafter(-1.0, 0.0) is the nearest double
// above it, so a comparison with a tolerance, or one that rounds to an integer first, would give
// "22" and fail that row.
const Rule kRules[] = {
    // Only exactly -1.0 gives two columns; oneColumn is not read.
    {"TwoColumnsMinusOne", [](SettingsRecord& r) { r.twoColumns = -1.0; }, Columns, "22"},
    {"TwoColumnsMinusOneWithOneColumnToo", [](SettingsRecord& r) { r.twoColumns = r.oneColumn = -1.0; },
     Columns, "22"},
    {"TwoColumnsOne", [](SettingsRecord& r) { r.twoColumns = 1.0; }, Columns, "11"},
    {"TwoColumnsZero", [](SettingsRecord& r) { r.twoColumns = r.oneColumn = 0.0; }, Columns, "11"},
    {"TwoColumnsNearlyMinusOne", [](SettingsRecord& r) { r.twoColumns = std::nextafter(-1.0, 0.0); }, Columns,
     "11"},
    {"TwoColumnsNaN", [](SettingsRecord& r) { r.twoColumns = kNaN; }, Columns, "11"},
    {"TwoColumnsMinusInfinity",
     [](SettingsRecord& r) {
       // A test such as "less than or equal to -1" would accept this value, while an exact
       // comparison does not.
       r.twoColumns = -kInf;
       // A NaN in the reserved field must neither raise the error box nor affect the columns.
       r.reserved = kNaN;
     },
     Columns, "11"},
    // Only 0 hides a display, and only its own.
    {"ShowClockZero", [](SettingsRecord& r) { r.showClock = 0; }, Displays, "011"},
    {"ShowClockTwo", [](SettingsRecord& r) { r.showClock = 2; }, Displays, "111"},
    {"ShowClockMinusOne", [](SettingsRecord& r) { r.showClock = -1; }, Displays, "111"},
    {"ShowFreeMemoryZero", [](SettingsRecord& r) { r.showFreeMemory = 0; }, Displays, "101"},
    {"ShowInfoLabelZero", [](SettingsRecord& r) { r.showInfoLabel = 0; }, Displays, "110"},
    {"ShowInfoLabelSeven", [](SettingsRecord& r) { r.showInfoLabel = 7; }, Displays, "111"},
    {"AllDisplaysZero", [](SettingsRecord& r) { r.showClock = r.showFreeMemory = r.showInfoLabel = 0; },
     Displays, "000"},
    // Only 1 switches a flag on, and only its own.
    {"StretchOne", [](SettingsRecord& r) { r.stretchPictures = 1; }, Stretch, "[1]"},
    {"StretchTwo", [](SettingsRecord& r) { r.stretchPictures = 2; }, Stretch, "[]"},
    {"StretchMinusOne", [](SettingsRecord& r) { r.stretchPictures = -1; }, Stretch, "[]"},
    {"AskDeleteFilesOnly", [](SettingsRecord& r) { r.askDeleteFiles = 1; }, AskFlags, "1000"},
    {"AskDeleteDirsOnly", [](SettingsRecord& r) { r.askDeleteDirs = 1; }, AskFlags, "0100"},
    {"AskMoveFilesOnly", [](SettingsRecord& r) { r.askMoveFiles = 1; }, AskFlags, "0010"},
    {"AskMoveDirsOnly", [](SettingsRecord& r) { r.askMoveDirs = 1; }, AskFlags, "0001"},
    {"AskAllTwo",
     [](SettingsRecord& r) { r.askDeleteFiles = r.askDeleteDirs = r.askMoveFiles = r.askMoveDirs = 2; },
     AskFlags, "0000"},
    {"AskAllMinusOne",
     [](SettingsRecord& r) { r.askDeleteFiles = r.askDeleteDirs = r.askMoveFiles = r.askMoveDirs = -1; },
     AskFlags, "0000"},
};

class SettingsRuleTest : public SettingsFileTest, public ::testing::WithParamInterface<Rule> {};

TEST_P(SettingsRuleTest, AppliesItsValueOnly) {
  // The rule is applied to a complete, valid record, so the absence of a prompt below shows that
  // the odd value itself is accepted.
  SettingsRecord r = Untouched();
  GetParam().set(r);
  WriteConfig(r);
  Form1& m = Start();
  EXPECT_TRUE(Host().Prompts().empty());
  EXPECT_EQ(GetParam().observe(m), GetParam().expected);
  EXPECT_EQ(m.Label18.Caption(), "1");  // never stored
  // Untouched() leaves both start directories blank, which means the root.
  EXPECT_EQ(m.Dir1.Path(), "C:\\");
}

INSTANTIATE_TEST_SUITE_P(Fields, SettingsRuleTest, ::testing::ValuesIn(kRules),
                         [](const ::testing::TestParamInfo<Rule>& rule) {
                           // The name becomes part of the test's name, for example
                           // Fields/SettingsRuleTest.AppliesItsValueOnly/StretchOne. GoogleTest
                           // requires it to be unique within the table and made of letters, digits
                           // and underscores.
                           return std::string(rule.param.name);
                         });

// ---- parent-directory buttons

TEST_F(SettingsFileTest, StoredParentButtonWidthKeepsTheLeftButtonsRightEdge) {
  SettingsRecord r = Untouched();
  r.parentButtonWidth = 300;
  WriteConfig(r);
  Form1& m = Start();
  EXPECT_TRUE(Host().Prompts().empty());
  // The right button grows from its left edge, which therefore stays at 8760.
  EXPECT_EQ(m.Command3.Left(), 8760);
  EXPECT_EQ(m.Command3.Width(), 300);
  EXPECT_EQ(m.Command2.Width(), 300);
  // The left button grows the other way: its right edge stays at 735, so the left edge moves from
  // 600 to 435.
  EXPECT_EQ(m.Command2.Left(), 600 + 135 - 300);
  EXPECT_EQ(m.Command2.Top(), 360);
  EXPECT_EQ(m.Command2.Height(), 4935);
}

// One log is attached to both buttons, so the order of its entries is the order in which the
// buttons changed. An entry holds name, left edge and width at the time of the notification.
struct GeometryLog : forms::Observer {
  std::vector<std::string> changes;
  void OnChanged(forms::Widget& w, forms::Prop what) override {
    if (what == forms::Prop::kGeometry)
      changes.push_back(w.Name() + " " + std::to_string(w.Left()) + " " + std::to_string(w.Width()));
  }
};

TEST_F(SettingsFileTest, ParentButtonsResizeRightFirstAndNotAtTheSameWidth) {
  Form1& m = Start();
  GeometryLog log;
  m.Command2.SetObserver(&log);
  m.Command3.SetObserver(&log);
  ResizeParentButtons(m, 135);
  // Asking for the width already in place must not even raise a notification.
  EXPECT_TRUE(log.changes.empty());
  ResizeParentButtons(m, 90);
  // The new left edge is 735 - 90 = 645. There is one entry per button, so the left button's
  // position and width must change together; setting them one after the other would log an
  // intermediate geometry.
  EXPECT_EQ(log.changes, (std::vector<std::string>{"Command3 8760 90", "Command2 645 90"}));
  // Back to a wider one: the right edge is still 735.
  ResizeParentButtons(m, 435);
  EXPECT_EQ(m.Command2.Left() + m.Command2.Width(), 735);
  EXPECT_EQ(m.Command3.Left(), 8760);
  // The log is a local object while the buttons live on in the program, so they must let go of it
  // before this body ends.
  m.Command2.SetObserver(nullptr);
  m.Command3.SetObserver(nullptr);
}

// ---- bad files

struct BadCase {
  const char* name;
  // A function, so the record is encoded when the test runs and not while the table is being
  // initialised.
  std::function<std::string()> content;
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

// A record that would hide every display, so that the failure must show them again.
SettingsRecord Hiding() {
  SettingsRecord r = Untouched();
  r.showClock = r.showFreeMemory = r.showInfoLabel = 0;
  return r;
}
// The right directory stays blank and the width valid, so the left directory is the one thing that
// can fail.
std::string WithLeft(const std::string& dir) {
  SettingsRecord r = Hiding();
  r.leftStartDir = dir;
  return Bytes(r);
}
std::string WithWidth(int width) {
  SettingsRecord r = Hiding();
  r.parentButtonWidth = static_cast<std::int16_t>(width);
  // An existing directory, so the failure can come from nothing but the width.
  r.leftStartDir = "C:\\DOS";
  return Bytes(r);
}

// A full record is 242 bytes, hence the cut at 241. The width limit follows from the fixed right
// edge: 736 would put the left button at 735 - 736 = -1. In AllOnes the width reads as -1.
const BadCase kBadCases[] = {
    {"Empty", [] { return std::string(); }},
    {"OneByteShort", [] { return Bytes(Hiding()).substr(0, 241); }},
    {"HalfARecord", [] { return Bytes(Hiding()).substr(0, 120); }},
    {"AllOnes", [] { return std::string(242, '\xFF'); }},
    {"AllZeros", [] { return std::string(242, '\0'); }},
    {"MissingDirectory", [] { return WithLeft("C:\\NOPE"); }},
    {"UnknownDrive", [] { return WithLeft("Q:\\"); }},
    {"FileNotDirectory", [] { return WithLeft("C:\\readme.txt"); }},
    {"ControlCharacters", [] { return WithLeft("C:\\\x01\x02"); }},
    {"InvalidUtf8", [] { return WithLeft("C:\\\xFF\xFE"); }},
    {"AboveTheRoot", [] { return WithLeft("C:\\..\\.."); }},
    {"ZeroWidth", [] { return WithWidth(0); }},
    {"NegativeWidth", [] { return WithWidth(-90); }},
    {"WidthPastTheWindowEdge", [] { return WithWidth(736); }},
    {"HugeWidth", [] { return WithWidth(32767); }},
};

class BadConfigTest : public SettingsFileTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadConfigTest, StartUpShowsTheErrorAndGoesOn) {
  WriteFile(kConfigPath, GetParam().content());
  Form1& m = Start();
  ExpectConfigErrorBox();
  // The records built from Hiding() ask for no displays at all, so "111" shows that the failure
  // path turned them back on.
  EXPECT_EQ(Displays(m), "111");
  // A width that fails leaves both buttons as they were.
  EXPECT_EQ(m.Command2.Left(), 600);
  EXPECT_EQ(m.Command2.Width(), 135);
  EXPECT_EQ(m.Command3.Width(), 135);
  ExpectUsable(m);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BadConfigTest, ::testing::ValuesIn(kBadCases),
                         [](const ::testing::TestParamInfo<BadCase>& bad) {
                           return std::string(bad.param.name);
                         });

TEST_F(SettingsFileTest, WhatWasAppliedBeforeAFailureStaysApplied) {
  SettingsRecord r = Hiding();
  r.twoColumns = -1.0;
  r.askDeleteFiles = 1;
  r.parentButtonWidth = 200;
  r.leftStartDir = "C:\\DOS";
  // This directory does not exist. It is the last value to be applied, so everything set above has
  // taken effect by the time the load fails.
  r.rightStartDir = "C:\\GONE";
  WriteConfig(r);
  Form1& m = Start();
  ExpectConfigErrorBox();
  EXPECT_EQ(Columns(m), "22");
  EXPECT_EQ(AskFlags(m), "1000");
  EXPECT_EQ(m.Command2.Width(), 200);
  EXPECT_EQ(m.Dir1.Path(), "C:\\DOS");
  // The left file source was due only after the right directory: it is brought in line so
  // that the pane does not list another directory's files.
  EXPECT_EQ(m.File1.Path(), "C:\\DOS");
  EXPECT_EQ(Entries(Side::kLeft), std::vector<std::string>{"dosfile.txt"});
  // The failing side stays where the program started, at the root.
  EXPECT_EQ(m.Dir2.Path(), "C:\\");
  // The displays are the exception to what stays applied: the record hides them and the failure
  // shows them again.
  EXPECT_EQ(Displays(m), "111");
  ExpectUsable(m);
}

TEST_F(SettingsFileTest, ADirectoryNamedConfigCfgIsNoSettingsFile) {
  MakeDir("C:\\WINDOWS\\CONFIG.CFG");
  Form1& m = Start();
  // A directory of that name counts as no file, not as a bad one, so start-up stays silent.
  EXPECT_TRUE(Host().Prompts().empty());
  EXPECT_EQ(m.Dir1.Path(), "C:\\");
  EXPECT_EQ(m.Dir2.Path(), "C:\\");
  EXPECT_EQ(ReadStartDirsForDialog(Prog()).status, StartDirs::Status::kNoFile);
  // Saving cannot replace it and says so.
  WriteSettings(Prog(), Untouched());
  EXPECT_EQ(ErrorShown(), "Error ID: Can't access to write config file");
}

// The host refuses to open the settings file (a permission the test cannot take away when it
// runs as root).
struct RefusingOps : dosfs::HostOps {
  int Open(const std::string& path, int flags, mode_t mode, int& fd) override {
    // The size check comes first because size() - 11 would wrap round for a shorter path. The
    // comparison is case-sensitive, so the file must be stored under the spelling of kConfigPath.
    // The error number is the return value.
    if (path.size() >= 11 && path.compare(path.size() - 11, 11, "/Config.cfg") == 0) return EACCES;
    return HostOps::Open(path, flags, mode, fd);
  }
};

TEST_F(SettingsFileTest, AnUnreadableFileShowsTheErrorAndGoesOn) {
  SettingsRecord r = Hiding();
  WriteConfig(r);
  // Declared before the disk that is given it, so it is destroyed after that disk.
  RefusingOps ops;
  dosfs::Disk disk(Root(), ops);
  forms::Application app(Host());
  sys::WindowsApi windows(app, disk);
  app::Program program(app, disk, windows, app::NewMainWindow);
  program.Start();
  Form1& m = program.MainWindow();
  ExpectConfigErrorBox();
  EXPECT_EQ(Displays(m), "111");
  ExpectUsable(m);

  // ExpectConfigErrorBox demands exactly one prompt, so the one from start-up has to go before the
  // second read is checked.
  Host().ClearPrompts();
  EXPECT_EQ(ReadStartDirsForDialog(program).status, StartDirs::Status::kFailed);
  ExpectConfigErrorBox();
  WriteSettings(program, Untouched());
  // This program is local to the test, so its error window is looked up here directly. The pointer
  // must be valid before the caption is read.
  ASSERT_NE(program.LoadedWindow<systools::Form18>(), nullptr);
  EXPECT_EQ(program.LoadedWindow<systools::Form18>()->Label1.Caption(),
            "Error ID: Can't access to write config file");
}

// ---- reading for the settings window

TEST_F(SettingsFileTest, StartDirsForTheDialogAreExactlyAsStored) {
  Start();
  EXPECT_EQ(ReadStartDirsForDialog(Prog()).status, StartDirs::Status::kNoFile);

  SettingsRecord r = Untouched();
  r.leftStartDir = "C:\\DOS";
  // Written after the program has started: the call below reads the disk afresh and does not
  // return something remembered from start-up.
  WriteConfig(r);
  StartDirs dirs = ReadStartDirsForDialog(Prog());
  EXPECT_EQ(dirs.status, StartDirs::Status::kRead);
  // Start-up strips these spaces, but this reader hands over the whole 100-byte field.
  EXPECT_EQ(dirs.left, "C:\\DOS" + std::string(94, ' '));
  EXPECT_EQ(dirs.right, std::string(100, ' '));
  EXPECT_TRUE(Host().Prompts().empty());

  // The first 200 bytes still contain the complete left directory, at 24 to 123, yet a short file
  // must yield none of it.
  WriteFile(kConfigPath, Bytes(r).substr(0, 200));
  dirs = ReadStartDirsForDialog(Prog());
  EXPECT_EQ(dirs.status, StartDirs::Status::kFailed);
  EXPECT_EQ(dirs.left, "");
  ExpectConfigErrorBox();
}

// ---- writing

TEST_F(SettingsFileTest, WritingCreatesTheRecordWithReservedZero) {
  Form1& m = Start();
  SettingsRecord r = Untouched();
  // A value the writer has to replace with 0, whatever the caller passes. The expected record is
  // adjusted to match further down, after the write.
  r.reserved = 7.0;
  r.twoColumns = -1.0;
  r.leftStartDir = "C:\\DOS";
  r.askMoveDirs = 1;
  WriteSettings(Prog(), r);
  EXPECT_EQ(ErrorShown(), "");
  std::string stored = ReadFile(kConfigPath);
  r.reserved = 0.0;
  EXPECT_EQ(stored, Bytes(r));
  // Writing applies nothing to the running window.
  EXPECT_EQ(Columns(m), "11");
  EXPECT_EQ(m.Label16.Caption(), "0");
}

TEST_F(SettingsFileTest, WritingKeepsTheBytesAfterTheRecord) {
  std::string old = std::string(242, 'a') + "tail of 58 bytes that belong to no record............";
  // The text above is shorter than 58 bytes, so this pads it to make 242 + 58 = 300 bytes exactly.
  old.resize(300, '!');
  WriteFile("C:\\WINDOWS\\CONFIG.CFG", old);
  Start();
  SettingsRecord r = Untouched();
  r.rightStartDir = "C:\\WINDOWS";
  WriteSettings(Prog(), r);
  EXPECT_FALSE(HostExists(kConfigPath));  // the existing file was written, not a second one
  std::string stored = ReadFile("C:\\WINDOWS\\CONFIG.CFG");
  // An unchanged length shows that the file was neither cut to the record nor extended. The substr
  // calls below rely on it.
  ASSERT_EQ(stored.size(), 300u);
  EXPECT_EQ(stored.substr(0, 242), Bytes(r));
  EXPECT_EQ(stored.substr(242), old.substr(242));
}

}  // namespace
}  // namespace zx::settings
