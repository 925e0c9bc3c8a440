/*
 * Sets up a whole program over a temporary prefix and works it through its main window. The
 * constructor fixes clock, locale and program table, Start() builds disk, application, windows and
 * program in that order, and the destructor takes them down in reverse. The file helpers turn a
 * DOS path into a path inside the prefix and go straight to the host's files, so they also work
 * before Start(). The pane helpers reach their controls through Main() and need Start() first.
 */
#include "support/program_fixture.h"

#include <fstream>

#include "app/hub.h"
#include "systools/error_window.h"

namespace zx::test {

ProgramTest::ProgramTest() {
  // The disk's clock stands still: every folder the test writes stays too fresh to be trusted
  // from the cache, and no window of the cache ends halfway, however slow the machine. A test
  // that wants time to pass moves it on with Faults().AdvanceClock.
  faults_.FreezeClock();
  // The user's locale is C, whatever the machine's: text written on DOS reads as code page 437.
  faults_.SetEnv("ZANDORIX_CODEPAGE", std::nullopt);
  // LC_ALL alone would not pin the result: the other locale variables are removed as well, so that
  // no value of the machine can show through.
  faults_.SetEnv("LC_ALL", "C");
  faults_.SetEnv("LC_CTYPE", std::nullopt);
  faults_.SetEnv("LANG", std::nullopt);
  // Every outside program is "not available" unless a test points it somewhere.
  Programs(
      "NOTEPAD =\nWRITE =\nPIFEDIT =\nWINHELP =\nCOMMAND =\nDOSPRMPT =\nSOUND =\nMEDIA =\n"
      "PKZIP =\nPKUNZIP =\nPATH = C:\\\n");
}

// Each object was given the ones built before it, so the last built goes first. The host, the
// fault layer and the prefix are plain members declared earlier; they go after this body, the
// prefix with its folder last.
ProgramTest::~ProgramTest() {
  program_.reset();
  windows_.reset();
  app_.reset();
  disk_.reset();
}

// The file is rewritten whole, so nothing of the constructor's table stays unless the new lines
// repeat it.
void ProgramTest::Programs(const std::string& lines) { prefix_.File("programs", lines); }

// Appends to the table that TempPrefix wrote. That table ends in a newline, so the new drive
// starts on its own line.
void ProgramTest::AddDrive(char letter, const std::string& hostFolder) {
  std::ofstream(prefix_.Host("drives"), std::ios::app) << letter << ": " << hostFolder << "\n";
}

// Only the first call builds anything; later calls return the same main window. The hook runs
// between making the disk and making the program, so what it changes on the disk is there when the
// start-up runs.
app::Form1& ProgramTest::Start() {
  if (!program_) {
    disk_ = prefix_.OpenDisk(faults_);
    if (beforeStartUp_) beforeStartUp_(*disk_);
    app_ = std::make_unique<forms::Application>(host_);
    windows_ = std::make_unique<sys::WindowsApi>(*app_, *disk_);
    program_ = std::make_unique<app::Program>(*app_, *disk_, *windows_, app::NewMainWindow);
    program_->Start();
  }
  return Main();
}

namespace {

// "C:\A\b.txt" -> "drive_c/A/b.txt"
std::string RelOf(const std::string& dosPath) {
  // Only the first letter picks the drive, and whatever is not D lands in drive_c. The first three
  // characters are dropped: "D:\X\y.txt" leaves "X\y.txt" and becomes "drive_d/X/y.txt", while
  // "C:\" leaves nothing and becomes plain "drive_c".
  const bool d = !dosPath.empty() && (dosPath[0] == 'D' || dosPath[0] == 'd');
  std::string rest = dosPath.size() > 3 ? dosPath.substr(3) : "";
  for (char& c : rest)
    if (c == '\\') c = '/';
  return std::string(d ? "drive_d" : "drive_c") + (rest.empty() ? "" : "/" + rest);
}

}  // namespace

std::string ProgramTest::HostPath(const std::string& dosPath) const { return prefix_.Host(RelOf(dosPath)); }

void ProgramTest::MakeDir(const std::string& dosPath) { prefix_.Dir(RelOf(dosPath)); }

void ProgramTest::MakeFile(const std::string& dosPath, std::uint64_t size, char fill) {
  prefix_.File(RelOf(dosPath), std::string(static_cast<std::size_t>(size), fill));
}

void ProgramTest::WriteFile(const std::string& dosPath, const std::string& content) {
  prefix_.File(RelOf(dosPath), content);
}

// A missing file reads as "", just like an empty one; HostExists() tells them apart.
std::string ProgramTest::ReadFile(const std::string& dosPath) const {
  const std::string rel = RelOf(dosPath);
  return prefix_.Exists(rel) ? prefix_.Read(rel) : "";
}

bool ProgramTest::HostExists(const std::string& dosPath) const { return prefix_.Exists(RelOf(dosPath)); }

Strings ProgramTest::Entries(app::Side side) { return Main().PaneOf(side).list.Items(); }

// The first entry with exactly this text is taken. A miss is a non-fatal failure, so the test
// carries on after it.
void ProgramTest::ClickEntry(app::Side side, const std::string& text) {
  forms::ListBox& list = Main().PaneOf(side).list;
  for (int i = 0; i < list.ListCount(); ++i)
    if (list.List(i) == text) {
      list.UserMouseDown(forms::kLeftButton, 0, 0, 0);
      list.UserClickItem(i);
      return;
    }
  ADD_FAILURE() << "no entry " << text;
}

// Sends the press and the single click before the double click, so the handlers for a plain click
// run first.
void ProgramTest::DoubleClickEntry(app::Side side, const std::string& text) {
  forms::ListBox& list = Main().PaneOf(side).list;
  for (int i = 0; i < list.ListCount(); ++i)
    if (list.List(i) == text) {
      list.UserMouseDown(forms::kLeftButton, 0, 0, 0);
      list.UserClickItem(i);
      list.UserDblClickItem(i);
      return;
    }
  ADD_FAILURE() << "no entry " << text;
}

void ProgramTest::Select(app::Side side, std::initializer_list<std::string> entries) {
  for (const std::string& text : entries) ClickEntry(side, text);
}

// The text is only typed by the edit; the Return key after it is what submits the path.
void ProgramTest::TypePath(app::Side side, const std::string& text) {
  forms::TextBox& box = Main().PaneOf(side).pathBox;
  box.UserFocus();
  box.UserEdit(text);
  box.UserKey(forms::kKeyReturn, 0, forms::kKeyReturn);
}

// A failed ASSERT_EQ leaves only this function, not the calling test, and it needs the function to
// return void.
void ProgramTest::Show(app::Side side, const std::string& dosPath) {
  TypePath(side, dosPath);
  ASSERT_EQ(Main().PaneOf(side).dir.Path(), dosPath);
}

std::string ProgramTest::ErrorShown() {
  systools::Form18* f = program_->LoadedWindow<systools::Form18>();
  if (!f || !f->Loaded() || !f->Visible()) return "";
  return f->Label1.Caption();
}

Strings ProgramTest::Boxes() {
  Strings out;
  for (const Prompt& p : host_.Prompts())
    if (p.kind == "MsgBox") out.push_back(p.text + "|" + std::to_string(p.flags) + "|" + p.title);
  return out;
}

// AtDoEvents counts from the current event, so 1 to count covers the coming ones without a gap;
// each gets its own copy of the action.
void ProgramTest::EachDoEvents(int count, std::function<void()> action) {
  for (int i = 1; i <= count; ++i) host_.AtDoEvents(i, action);
}

// Looks at the folder's direct entries only, and rfind from position 0 accepts the mark only at
// the start of a name.
Strings ProgramTest::TempLeftovers(const std::string& rel) {
  Strings out;
  for (const std::string& n : prefix_.Names(rel))
    if (n.rfind(".zx-copy-", 0) == 0) out.push_back(n);
  return out;
}

void ProgramTest::SourceTree() {
  prefix_.File("drive_c/SRC/a.txt", "alpha");
  prefix_.File("drive_c/SRC/b.txt", "beta");
  prefix_.File("drive_c/SRC/c.txt", "gamma");
  prefix_.File("drive_c/SRC/Docs/one.txt", "one");
  prefix_.File("drive_c/SRC/Docs/Sub/two.txt", "two");
  prefix_.Dir("drive_c/SRC/Docs/Empty");
  prefix_.File("drive_c/SRC/Keep/k.txt", "not selected");
}

}  // namespace zx::test
