// Starting programs from the DOS side: the program table and its first-run probe, the stubs,
// the DOS program search, the argument vectors host programs receive, emulators, media, and
// reaping.
#include "platform/system/program_starter.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "support/fault_ops.h"
#include "support/temp_prefix.h"
#include "system/recording_program.h"

namespace zx::test {
namespace {

using dosfs::DosError;
using sys::ProgramStarter;
using Strings = std::vector<std::string>;
using namespace std::string_literals;

// realpath allocates the result, so it is copied and freed here. When the path cannot be resolved,
// r is null, free does nothing with it, and the path comes back unchanged. Comparisons of folders
// need this form on both sides, because the temporary folder may itself lie behind a link while a
// process reports its working directory with links resolved.
std::string Real(const std::string& path) {
  char* r = realpath(path.c_str(), nullptr);
  std::string s = r ? r : path;
  std::free(r);
  return s;
}

// Gives each test a fresh prefix, an environment of its own, an open disk and a starter over it.
// Install() is not called here, so a test can first put executables, a program table or a drive
// table in place and then decide when the probe runs.
class StarterTest : public ::testing::Test {
 protected:
  StarterTest() {
    prefix_.Dir("bin");
    prefix_.Dir("home");
    prefix_.Dir("drive_c/DOCS");
    // The probe sees only what the test puts in front of it.
    ops_.SetEnv("PATH", prefix_.Host("bin"));
    ops_.SetEnv("HOME", prefix_.Host("home"));
    // Without SHELL the probe is expected to use /bin/sh, which is what the COMMAND lines in the
    // tests below contain.
    ops_.SetEnv("SHELL", std::nullopt);
    // With these two unset, the per-user folders follow from HOME: home/.config and
    // home/.local/share, where tests place mimeapps.list and desktop files.
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) ops_.SetEnv(v, std::nullopt);
    // Neither etc-xdg nor share is created here, so the system-wide lookups find nothing unless a
    // test makes the folder itself.
    ops_.SetEnv("XDG_CONFIG_DIRS", prefix_.Host("etc-xdg"));
    ops_.SetEnv("XDG_DATA_DIRS", prefix_.Host("share"));
    // The disk is opened with ops_ and the starter works through the disk, so a variable that a
    // test sets in ops_ later, such as DISPLAY, still reaches the starter.
    disk_ = prefix_.OpenDisk(ops_);
    starter_ = std::make_unique<ProgramStarter>(*disk_);
  }

  // A recorder at a host path relative to the prefix, logging into <prefix>/calls.
  RecordingProgram Recorder(const std::string& rel, const std::string& blockOn = {}) {
    // The recorders of a test share one log. That is why Run may be handed a different recorder
    // from the one that gets started, as the test with hostile file names does with rec for the
    // route that runs prog.
    return RecordingProgram(prefix_.Host(rel), prefix_.Host("calls"), blockOn);
  }
  // Replaces the whole table. The starter is expected to notice the new content at its next call
  // without another Install(), which the sound and media test relies on when it empties MEDIA
  // halfway.
  void Table(const std::string& lines) { prefix_.File("programs", lines); }
  // A script that does nothing, for programs that have to be found with their run bit set but
  // whose start nobody checks.
  void Executable(const std::string& rel) {
    prefix_.File(rel, "#!/bin/sh\nexit 0\n");
    prefix_.SetMode(rel, 0755);
  }
  // Starts and waits for the program to end; returns what it recorded last.
  RecordedStart Run(const std::string& commandLine, const RecordingProgram& rec, int style = 1) {
    // The log keeps growing through a test, so the count taken before the start tells the new
    // entry from the earlier ones.
    std::size_t before = rec.Starts().size();
    int handle = starter_->Start(commandLine, style);
    starter_->WaitFor(handle);
    std::vector<RecordedStart> s = rec.Starts();
    // Exactly one new entry is required: a command line that started two programs fails here just
    // as one that started none.
    if (s.size() != before + 1) {
      ADD_FAILURE() << "no start recorded for " << commandLine;
      return {};
    }
    return s.back();
  }
  // Gives the number of the DosError, or 0 when the start succeeds. An exception of another type
  // passes through and fails the test.
  int StartError(const std::string& commandLine) {
    try {
      starter_->Start(commandLine, 1);
    } catch (const DosError& e) {
      return e.number();
    }
    return 0;
  }

  // The order matters: members are destroyed from last to first, so the starter goes before the
  // disk it refers to, the disk before ops_, and the folder is removed last.
  TempPrefix prefix_;
  FaultOps ops_;
  std::unique_ptr<dosfs::Disk> disk_;
  std::unique_ptr<ProgramStarter> starter_;
};

TEST_F(StarterTest, FirstRunProbesTheDesktopAndWritesStubs) {
  for (const char* p : {"bin/gedit", "bin/xterm", "bin/paplay"}) Executable(p);
  starter_->Install();
  std::ifstream in(prefix_.Host("programs"));
  std::stringstream s;
  s << in.rdbuf();
  std::string table = s.str();
  // With one editor and no word processor, gedit stands for NOTEPAD, WRITE and PIFEDIT alike. Keys
  // for which nothing was found are still written, with a blank after the equals sign and no
  // command.
  for (const char* line : {"NOTEPAD = gedit\n", "WRITE = gedit\n", "PIFEDIT = gedit\n", "WINHELP = \n",
                           "COMMAND = xterm -e /bin/sh\n", "DOSPRMPT = xterm -e /bin/sh\n",
                           "SOUND = paplay\n", "MEDIA = \n", "PATH = C:\\\n"})
    EXPECT_NE(table.find(line), std::string::npos) << line << " in\n" << table;

  for (const char* stub : {"C:\\WINDOWS\\NOTEPAD.EXE", "C:\\WINDOWS\\WRITE.EXE", "C:\\WINDOWS\\PIFEDIT.EXE",
                           "C:\\WINDOWS\\WINHELP.EXE", "C:\\COMMAND.COM", "C:\\WINDOWS\\DOSPRMPT.PIF"}) {
    ASSERT_TRUE(disk_->FileExists(stub)) << stub;
    std::string host = disk_->ToHost(stub);
    std::ifstream f(host);
    std::string first;
    std::getline(f, first);
    // Searching backwards from position 0 can match at the very start only, so this is a test for
    // a prefix.
    EXPECT_EQ(first.rfind("ZANDORIX-STUB ", 0), 0u) << stub;
  }
  // A table the user edited is kept as it is.
  Table("NOTEPAD = mine\n");
  // A second starter over the same disk plays the part of the next run of the program.
  ProgramStarter again(*disk_);
  again.Install();
  std::ifstream in2(prefix_.Host("programs"));
  std::string first;
  std::getline(in2, first);
  EXPECT_EQ(first, "NOTEPAD = mine");
}

TEST_F(StarterTest, ProbeTakesTheDesktopsDefaultEditorAndTheUsersShell) {
  Executable("bin/zed");
  Executable("bin/konsole");
  Executable("bin/fish");
  ops_.SetEnv("SHELL", prefix_.Host("bin/fish"));
  prefix_.Dir("home/.config");
  // The added association comes first in the file, yet the default application has to win, so the
  // section counts and not the order of the lines.
  prefix_.File("home/.config/mimeapps.list",
               "[Added Associations]\ntext/plain=other.desktop;\n"
               "[Default Applications]\ntext/plain=zed.desktop;\n");
  prefix_.Dir("home/.local/share/applications");
  // The placeholder %F stands for the files to open. It must vanish from the command while the
  // real option before it stays, which leaves zed and --new-window.
  prefix_.File("home/.local/share/applications/zed.desktop",
               "[Desktop Entry]\nName=Zed\nExec=zed --new-window %F\n");
  // No table file exists yet, so Load() has to probe. The table is used directly here, without a
  // starter or stubs.
  sys::ProgramTable table(prefix_.Host("programs"), sys::RealHostView(ops_));
  ASSERT_TRUE(table.Load());
  EXPECT_EQ(table.Command("NOTEPAD"), (Strings{"zed", "--new-window"}));
  EXPECT_EQ(table.Command("COMMAND"), (Strings{"konsole", "-e", prefix_.Host("bin/fish")}));
}

TEST_F(StarterTest, StubsStayOffADriveTheUserMappedOutsideThePrefix) {
  TempPrefix other;
  other.Dir("mine");
  // disk_ was opened on the former drive table, so the changed mapping is tried with a disk and a
  // starter of their own.
  prefix_.File("drives", "C: " + other.Host("mine") + "\n");
  auto disk = prefix_.OpenDisk(ops_);
  ProgramStarter starter(*disk);
  starter.Install();
  EXPECT_FALSE(other.Exists("mine/COMMAND.COM"));
  EXPECT_FALSE(other.Exists("mine/WINDOWS/NOTEPAD.EXE"));
}

// A file name that a shell would take apart reaches the host program as one argument, whichever
// way it is started, and nothing else runs.
TEST_F(StarterTest, HostileFileNamesArriveAsOneArgument) {
  RecordingProgram rec = Recorder("rec");
  RecordingProgram prog = Recorder("drive_c/DOCS/run me;$(touch pwned).exe");
  // The second word of each command marks the key it came from, so the recorded arguments show
  // which line of the table was used. The path for WRITE is in quotes to cover that form too.
  Table("NOTEPAD = " + rec.Path() + " notepad\nWRITE = \"" + rec.Path() +
        "\" write\nCOMMAND = " + rec.Path() + " shell\n");
  starter_->Install();
  // Single and doubled blanks, a quote, command substitution in both spellings, a semicolon, a
  // leading dash and an ampersand: each would change the command if a shell or a careless split
  // saw it.
  const Strings names{"my file.txt",          "two  blanks.txt", "quo\"te.txt",       "$(touch pwned).txt",
                      "semi;touch pwned.txt", "-rf.txt",         "`touch pwned`.txt", "it's & more.txt"};
  struct Route {
    std::string commandLine;  // the file's DOS path is added
    Strings argvBefore;       // what comes before the file
  };
  // Three routes go through a key of the table, the last one runs a program straight from its DOS
  // path. That program's own name holds a blank, a semicolon and a substitution, so finding where
  // the name ends is tested as well.
  const std::vector<Route> routes{
      {"Notepad ", {rec.Path(), "notepad"}},
      {"Write ", {rec.Path(), "write"}},
      {"C:\\COMMAND.COM ", {rec.Path(), "shell"}},
      {"C:\\DOCS\\run me;$(touch pwned).exe ", {prog.Path()}},
  };
  for (const std::string& name : names) {
    prefix_.File("drive_c/DOCS/" + name, "x");
    for (const Route& route : routes) {
      SCOPED_TRACE(route.commandLine + name);
      // The name is appended without quotes, as a DOS program would do it, so the starter has to
      // recognise the whole tail as one path despite its blanks.
      RecordedStart r = Run(route.commandLine + "C:\\DOCS\\" + name, rec);
      Strings want = route.argvBefore;
      want.push_back(prefix_.Host("drive_c/DOCS/" + name));
      EXPECT_EQ(r.argv, want);
      // A full path begins with a slash, so a file called -rf.txt cannot be taken for an option by
      // the program that receives it.
      EXPECT_EQ(r.argv.back()[0], '/');
      EXPECT_EQ(r.style, "normal");
    }
  }
  // Had any part of a name been run as a command, touch would have left this file behind.
  EXPECT_FALSE(prefix_.Exists("drive_c/pwned"));
  EXPECT_FALSE(prefix_.Exists("drive_c/DOCS/pwned"));
  EXPECT_FALSE(prefix_.Exists("pwned"));
}

TEST_F(StarterTest, TailPathsBecomeHostPathsAndTheProgramRunsInTheCurrentDirectory) {
  RecordingProgram rec = Recorder("rec");
  Table("NOTEPAD = " + rec.Path() + "\n");
  prefix_.File("drive_c/DOCS/Mixed Case.TXT", "x");
  disk_->ChDir("C:\\DOCS");
  // The tail mixes what must change with what must not. "mixed case.txt" is found in the current
  // directory and takes the spelling it has on the host; NEW.ZIP does not exist but lies in an
  // existing folder, so its path is converted too; -n, /x and plain name no file and pass
  // unchanged.
  RecordedStart r = Run("notepad -n mixed case.txt C:\\DOCS\\NEW.ZIP /x plain", rec, sys::kMinimizedFocus);
  EXPECT_EQ(r.argv, (Strings{rec.Path(), "-n", prefix_.Host("drive_c/DOCS/Mixed Case.TXT"),
                             prefix_.Host("drive_c/DOCS/NEW.ZIP"), "/x", "plain"}));
  EXPECT_EQ(r.cwd, Real(prefix_.Host("drive_c/DOCS")));
  EXPECT_EQ(r.style, "minimized");
  // A bare editor gets no argument at all.
  EXPECT_EQ(Run("Notepad ", rec).argv, (Strings{rec.Path()}));
}

// A bare name is one the program gives: C:\WINDOWS, then C:\, then the DOS PATH of the table,
// then the host PATH; never the current directory, where a planted program could lie.
TEST_F(StarterTest, ProgramSearchOrder) {
  prefix_.Dir("drive_c/CUR");
  prefix_.Dir("drive_c/TOOLS");
  RecordingProgram planted = Recorder("drive_c/CUR/TOOL.EXE");
  // Listed in the order of the search. The last one is in lower case, as the host PATH is searched
  // for "tool" although the command line says "Tool".
  const Strings places{"drive_c/WINDOWS/TOOL.EXE", "drive_c/TOOL.EXE", "drive_c/TOOLS/TOOL.EXE", "bin/tool"};
  std::vector<RecordingProgram> recs;
  for (const std::string& p : places) recs.push_back(Recorder(p));
  Table("PATH = C:\\TOOLS\n");
  disk_->ChDir("C:\\CUR");
  // All four copies exist at first, and the one just found is deleted at the end of each round. So
  // round 0 must find the copy in C:\WINDOWS, round 1 the one in C:\, round 2 the one in C:\TOOLS
  // and round 3 the one in bin.
  for (std::size_t i = 0; i < places.size(); ++i) {
    SCOPED_TRACE(places[i]);
    EXPECT_EQ(Run("Tool", recs[i]).argv.at(0), prefix_.Host(places[i]));
    ::unlink(prefix_.Host(places[i]).c_str());
  }
  // Now the copy in the current directory is the only one left, and a bare name must not reach it.
  EXPECT_EQ(StartError("Tool"), dosfs::kFileNotFound);
  // Named with its path, it is taken from there.
  EXPECT_EQ(Run("C:\\CUR\\TOOL.EXE", planted).argv.at(0), prefix_.Host("drive_c/CUR/TOOL.EXE"));
}

// The first-run probe asks the desktop (xdg-mime) before it looks at its own lists.
TEST_F(StarterTest, ProbeAsksTheDesktopForEachKindFirst) {
  Executable("bin/gedit");
  Executable("bin/zed");
  Executable("bin/vlc");
  prefix_.File("bin/xdg-mime",
               "#!/bin/sh\n[ \"$1 $2\" = \"query default\" ] || exit 1\n"
               "case \"$3\" in text/plain) echo zed.desktop;; video/x-msvideo) echo vlc.desktop;;"
               " *) exit 0;; esac\n");
  prefix_.SetMode("bin/xdg-mime", 0755);
  prefix_.Dir("share/applications");
  prefix_.File("share/applications/zed.desktop", "[Desktop Entry]\nExec=zed --wait %F\n");
  prefix_.File("share/applications/vlc.desktop", "[Desktop Entry]\nExec=vlc --started-from-file %U\n");
  sys::ProgramTable table(prefix_.Host("programs"), sys::RealHostView(ops_));
  ASSERT_TRUE(table.Load());
  // gedit is installed as well, so getting zed shows that the desktop's answer goes before the
  // built-in choice.
  EXPECT_EQ(table.Command("NOTEPAD"), (Strings{"zed", "--wait"}));
  EXPECT_EQ(table.Command("MEDIA"), (Strings{"vlc", "--started-from-file"}));
  EXPECT_EQ(table.Command("WRITE"), (Strings{"zed", "--wait"}));  // no word processor: the editor
}

TEST_F(StarterTest, WhatCannotRunFailsWithItsNumber) {
  prefix_.File("drive_c/NOTE.EXE", "just text\n");
  prefix_.File("drive_c/SCRIPT.EXE", "#!/bin/sh\nexit 0\n");  // no run bit
  // "MZ" and 58 zero bytes fill the first 0x3C bytes. The next four hold 0x40, the offset of the
  // new header, and "PE" follows exactly there. The s suffix keeps the zero bytes inside the
  // literal, which would otherwise end it at the first one.
  prefix_.File("drive_c/WIN.EXE", std::string("MZ") + std::string(0x3A, '\0') + "\x40\0\0\0PE\0\0"s);
  prefix_.File("drive_c/DOS.COM", "\xB4\x4C\xCD\x21");
  Table("NOTEPAD =\n");
  starter_->Install();
  struct Case {
    const char* commandLine;
    int error;
  } cases[] = {
      {"NOSUCH", dosfs::kFileNotFound},
      {"", dosfs::kFileNotFound},
      {"Notepad C:\\X.TXT", dosfs::kFileNotFound},  // nothing stands for the editor here
      {"C:\\NOTE.EXE", dosfs::kInvalidProcedureCall},
      {"C:\\SCRIPT.EXE", dosfs::kPermissionDenied},
      {"C:\\WIN.EXE", dosfs::kFileNotFound},  // no emulator installed
      {"C:\\DOS.COM", dosfs::kFileNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(StartError(c.commandLine), c.error) << c.commandLine;
}

TEST_F(StarterTest, DosAndWindowsProgramsGoThroughTheirEmulators) {
  RecordingProgram wine = Recorder("bin/wine");
  RecordingProgram dosbox = Recorder("bin/dosbox");
  prefix_.File("drive_c/WIN.EXE", std::string("MZ") + std::string(0x3A, '\0') + "\x40\0\0\0PE\0\0"s);
  // The same start, but the header offset at 0x3C is zero, so no Windows header follows and the
  // file counts as a DOS program.
  prefix_.File("drive_c/DOS.EXE", std::string("MZ") + std::string(0x40, '\0'));
  prefix_.File("drive_c/DOCS/a b.txt", "x");
  // Wine shows the host's root as drive Z:, so the document is handed over as Z: plus its host
  // path with the slashes turned round: /tmp/p/a b.txt would become Z:\tmp\p\a b.txt. The program
  // itself is given by its host path.
  EXPECT_EQ(Run("C:\\WIN.EXE C:\\DOCS\\a b.txt", wine).argv,
            (Strings{wine.Path(), prefix_.Host("drive_c/WIN.EXE"), "Z:" + [&] {
                       std::string p = prefix_.Host("drive_c/DOCS/a b.txt");
                       for (char& c : p)
                         if (c == '/') c = '\\';
                       return p;
                     }()}));
  EXPECT_EQ(Run("C:\\DOS.EXE", dosbox).argv,
            (Strings{dosbox.Path(), prefix_.Host("drive_c/DOS.EXE"), "-exit"}));
}

// Counts the children of this process that have ended but were not waited for, as read from /proc.
// Without /proc the answer is 0.
int ZombieChildren() {
  int zombies = 0;
  DIR* d = opendir("/proc");
  if (!d) return 0;
  while (dirent* e = readdir(d)) {
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    // Entries of /proc that are no processes have no such file to read, and a process may end
    // during the loop; both are passed over.
    if (!std::getline(stat, line)) continue;
    // The second field is the program's name in parentheses, and it may hold blanks and
    // parentheses itself. Cutting after the last one is reliable: "812 (a) b) Z 800" leaves "Z
    // 800", which is the state and the parent.
    std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    std::istringstream rest(line.substr(close + 1));
    rest >> state >> ppid;
    if (ppid == getpid() && state == 'Z') ++zombies;
  }
  closedir(d);
  return zombies;
}

TEST_F(StarterTest, ModuleUsageWhileRunningAndNoZombieAfter) {
  // The recorder keeps running until the file "go" appears, which holds the program alive while
  // its usage is asked for.
  RecordingProgram rec = Recorder("rec", prefix_.Host("go"));
  Table("NOTEPAD = " + rec.Path() + "\n");
  int handle = starter_->Start("Notepad", 1);
  // Windows keeps values below 32 for errors of a program start, so a handle must not fall into
  // that range.
  EXPECT_GE(handle, 32);
  rec.WaitForStarts(1);
  EXPECT_NE(starter_->ModuleUsage(handle), 0);
  prefix_.File("go", "");
  starter_->WaitFor(handle);
  EXPECT_EQ(starter_->ModuleUsage(handle), 0);
  EXPECT_EQ(starter_->ModuleUsage(12345), 0);
  // This looks at the children of the whole test process, so a child left behind by an earlier
  // test in the same process would be counted too.
  EXPECT_EQ(ZombieChildren(), 0);
}

TEST_F(StarterTest, SoundAndMediaStrings) {
  RecordingProgram rec = Recorder("rec");
  Table("SOUND = " + rec.Path() + " sound\nMEDIA = " + rec.Path() + " media\n");
  prefix_.File("drive_c/DOCS/ding ding.wav", "RIFF");
  prefix_.File("drive_c/DOCS/my movie.avi", "RIFF");
  EXPECT_EQ(starter_->PlaySound("C:\\DOCS\\ding ding.wav", 0), 1);  // flag 0 waits for the end
  EXPECT_EQ(rec.Starts().back().argv,
            (Strings{rec.Path(), "sound", prefix_.Host("drive_c/DOCS/ding ding.wav")}));
  // The word "wait" belongs to the media command and must not end up in the file name. Because the
  // call returns after the player has ended, the log can be read at once.
  EXPECT_EQ(starter_->SendMediaString("play C:\\DOCS\\my movie.avi wait"), 0);
  EXPECT_EQ(rec.Starts().back().argv,
            (Strings{rec.Path(), "media", prefix_.Host("drive_c/DOCS/my movie.avi")}));
  EXPECT_EQ(starter_->SendMediaString("Play C:\\DOCS\\my movie.avi"), 0);  // without waiting
  // The last command did not wait, so its entry may still be on the way. Three starts are expected
  // in total: the sound, the film with waiting and the film without.
  EXPECT_EQ(rec.WaitForStarts(3).size(), 3u);

  // The two calls report in opposite ways: PlaySound gives 0 for failure, SendMediaString gives 0
  // for success.
  EXPECT_EQ(starter_->PlaySound("C:\\DOCS\\none.wav", 1), 0);
  EXPECT_EQ(starter_->SendMediaString("play C:\\DOCS\\none.avi"), sys::kMciErrFileNotFound);
  EXPECT_EQ(starter_->SendMediaString("stop C:\\DOCS\\my movie.avi"), sys::kMciErrUnrecognizedCommand);
  Table("MEDIA =\n");
  EXPECT_EQ(starter_->SendMediaString("play C:\\DOCS\\my movie.avi"), sys::kMciErrCannotLoadDriver);
}

}  // namespace
}  // namespace zx::test

namespace zx::test {
namespace {

TEST_F(StarterTest, ProbeFindsTheCompanionsBesideUsAndRunsThemInTheTerminal) {
  Executable("bin/konsole");
  sys::ProgramTable table(prefix_.Host("programs"), sys::RealHostView(ops_));
  ASSERT_TRUE(table.Load());
  // The paths of the companions come from the build. Both sides are resolved before comparing, as
  // the same program may be reached by differently written paths.
  for (auto [key, built] : {std::pair{"PKZIP", ZX_PKZIP}, std::pair{"PKUNZIP", ZX_PKUNZIP}}) {
    std::optional<Strings> cmd = table.Command(key);
    ASSERT_TRUE(cmd && cmd->size() == 4) << key;
    EXPECT_EQ(Real((*cmd)[0]), Real(built));
    EXPECT_EQ(Strings(cmd->begin() + 1, cmd->end()), (Strings{"--terminal=2", "konsole", "-e"}));
  }
}

// New names and masks in existing directories arrive whole, blanks and all; a second mask that
// stands on its own stays as it is.
TEST_F(StarterTest, ArchiverTailsKeepNewNamesAndMasksWhole) {
  prefix_.Dir("drive_c/DOCS/Sub Dir");
  RecordingProgram rec = Recorder("rec");
  Table("PKZIP = " + rec.Path() + "\n");
  // Trace of the tail: "My Arc" does not exist yet but its folder does, so it stays whole up to
  // the next path; the mask in "Sub Dir" keeps its blank; "*.doc" stands alone and is not joined
  // to the mask before it; the last mask has a folder and is converted.
  RecordedStart r =
      Run("Pkzip -En -p  C:\\DOCS\\My Arc  C:\\DOCS\\Sub Dir\\*.txt *.doc C:\\DOCS\\*.*", rec, 3);
  EXPECT_EQ(r.style, "maximized");
  const std::string docs = Real(prefix_.Host("drive_c/DOCS"));
  EXPECT_EQ(Strings(r.argv.begin() + 1, r.argv.end()),
            (Strings{"-En", "-p", docs + "/My Arc", docs + "/Sub Dir/*.txt", "*.doc", docs + "/*.*"}));
}

}  // namespace
}  // namespace zx::test

namespace zx::test {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The message of the ProgramNotSet a start throws ("" when it throws none or another error).
std::string NotSetMessage(ProgramStarter& starter, const std::string& commandLine) {
  try {
    starter.Start(commandLine, 1);
  } catch (const sys::ProgramNotSet& e) {
    return e.what();
  } catch (const DosError&) {
  }
  return {};
}

// A program information file naming `target` with `params`.
std::string Pif(const std::string& target, const std::string& params) {
  // The buffer is filled with zeros and the two strings are laid over it, so the zeros left behind
  // end them. The target has room from 0x24 up to 0xA5, which is 129 bytes with the ending zero;
  // parameters may take the 204 bytes from 0xA5 to the end before the file would grow.
  std::string pif(0x171, '\0');
  pif.replace(0x24, target.size(), target);
  pif.replace(0xA5, params.size(), params);
  return pif;
}

TEST_F(StarterTest, AutomaticLinesFollowTheDesktopAndEditedLinesStayAsWritten) {
  Executable("bin/xterm");
  starter_->Install();
  std::string first = ReadAll(prefix_.Host("programs"));
  // An automatic line is written twice, first as a comment and then as the setting. As long as the
  // two agree the line may be refreshed; once they differ it belongs to the user.
  EXPECT_NE(first.find("# automatic: NOTEPAD = \nNOTEPAD = \n"), std::string::npos) << first;
  EXPECT_NE(first.find("# automatic: COMMAND = xterm -e /bin/sh\nCOMMAND = xterm -e /bin/sh\n"),
            std::string::npos);

  // The user sets the shell by hand; later an editor and the companions' terminal appear.
  std::string edited = first;
  // The search text is 28 characters long, both line ends included. Its leading line end keeps the
  // match away from the comment above, which stays as it was, so the pair now differs. The doubled
  // blank in the new command shows later whether the line was kept to the letter.
  edited.replace(edited.find("\nCOMMAND = xterm -e /bin/sh\n"), 28, "\nCOMMAND = my-shell  --big\n");
  prefix_.File("programs", edited);
  // An unusual mode, so that a rewrite that created the file anew with default permissions would
  // be noticed.
  prefix_.SetMode("programs", 0640);
  Executable("bin/gedit");
  ProgramStarter again(*disk_);
  again.Install();
  std::string second = ReadAll(prefix_.Host("programs"));
  EXPECT_NE(second.find("# automatic: NOTEPAD = gedit\nNOTEPAD = gedit\n"), std::string::npos) << second;
  EXPECT_NE(second.find("\nCOMMAND = my-shell  --big\n"), std::string::npos) << second;
  EXPECT_EQ(second.substr(0, 60), first.substr(0, 60));  // the header stays
  struct stat st {};
  ASSERT_EQ(::stat(prefix_.Host("programs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the mode it had
  // Nothing new on the desktop: the file is left as it is.
  ProgramStarter third(*disk_);
  third.Install();
  // The whole content is compared, so a repeated run must not add or reorder anything.
  EXPECT_EQ(ReadAll(prefix_.Host("programs")), second);
  // A new default editor of the desktop is taken up at the next start.
  Executable("bin/zed");
  prefix_.Dir("home/.config");
  prefix_.File("home/.config/mimeapps.list", "[Default Applications]\ntext/plain=zed.desktop;\n");
  prefix_.Dir("home/.local/share/applications");
  prefix_.File("home/.local/share/applications/zed.desktop", "[Desktop Entry]\nExec=zed %F\n");
  ProgramStarter fourth(*disk_);
  fourth.Install();
  std::string fourthTable = ReadAll(prefix_.Host("programs"));
  EXPECT_NE(fourthTable.find("# automatic: NOTEPAD = zed\nNOTEPAD = zed\n"), std::string::npos)
      << fourthTable;
  EXPECT_NE(fourthTable.find("\nCOMMAND = my-shell  --big\n"), std::string::npos);
}

TEST_F(StarterTest, AnEmptyLineOfAnOlderFirstRunIsProbedAgain) {
  // Written by a first run that found nothing, before lines were marked automatic.
  Table(
      "# Host programs that stand for the programs Zandorix starts by name.\n"
      "NOTEPAD = \nWRITE = mine\nPATH = C:\\\n");
  Executable("bin/gedit");
  starter_->Install();
  std::string table = ReadAll(prefix_.Host("programs"));
  // The empty NOTEPAD line is filled and gets its marker, while WRITE follows directly without
  // one, because its value was set by hand.
  EXPECT_NE(table.find("# automatic: NOTEPAD = gedit\nNOTEPAD = gedit\nWRITE = mine\n"), std::string::npos)
      << table;
  // A hand-written table without the program's header keeps its empty lines.
  Table("NOTEPAD =\n");
  ProgramStarter again(*disk_);
  again.Install();
  // "NOTEPAD =" and its line end are 10 characters. What may come after them is not compared.
  EXPECT_EQ(ReadAll(prefix_.Host("programs")).substr(0, 10), "NOTEPAD =\n");
}

// A table larger than what is read of it is used as far as its whole lines go and never written
// back, so that nothing past the limit is lost and no command cut short runs.
TEST_F(StarterTest, ATableLargerThanItsLimitIsNeverCutShort) {
  RecordingProgram rec = Recorder("bin/editor");
  Executable("bin/gedit");
  const std::string notepad = "NOTEPAD = " + rec.Path() + " whole\n";
  struct Case {
    const char* what;
    std::string table;
  } cases[] = {
      {"keys past the limit", notepad + "# " + std::string(70000, 'x') + "\nWRITE = mine\n"},
      {"a line across the limit", notepad + "# " + std::string(65536 - notepad.size() - 10, 'y') +
                                      "\nWRITE = " + rec.Path() + " cut short here\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Table(c.table);
    starter_->Install();
    RecordedStart r = Run("Notepad", rec);
    EXPECT_EQ(r.argv, (Strings{rec.Path(), "whole"}));
    // gedit is installed, so the probe would have something new to write, and still the file must
    // keep every byte.
    EXPECT_EQ(ReadAll(prefix_.Host("programs")), c.table);
  }
}

TEST_F(StarterTest, ATableOrStubOthersCouldHaveWrittenIsRefused) {
  RecordingProgram rec = Recorder("bin/editor");
  Table("NOTEPAD = " + rec.Path() + "\n");
  // Mode 0646 gives write permission to others, and that alone must be enough to refuse the table.
  prefix_.SetMode("programs", 0646);
  starter_->Install();
  EXPECT_NE(NotSetMessage(*starter_, "Notepad").find("other users may write it"), std::string::npos);
  prefix_.SetMode("programs", 0644);
  // The result is not needed: Run reports a failure itself when no start is recorded.
  Run("Notepad", rec);  // the same table, now the user's alone
  // Giving a file to another user or group at will needs root, so these parts run for root alone.
  if (::geteuid() == 0) {
    // Writable by a group that holds other users.
    ASSERT_EQ(::chown(prefix_.Host("programs").c_str(), 0, 100), 0);
    prefix_.SetMode("programs", 0664);
    EXPECT_NE(NotSetMessage(*starter_, "Notepad").find("other users may write it"), std::string::npos);
    prefix_.SetMode("programs", 0644);
  }
  prefix_.SetMode("drive_c/WINDOWS/NOTEPAD.EXE", 0646);
  std::string why = NotSetMessage(*starter_, "Notepad");
  // The message names the stub as it was typed plus its extension, hence "Notepad.EXE" although
  // the file is NOTEPAD.EXE.
  EXPECT_NE(why.find("Notepad.EXE is not used: other users may write it"), std::string::npos)
      << "[" << why << "]";
  prefix_.SetMode("drive_c/WINDOWS/NOTEPAD.EXE", 0644);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(prefix_.Host("drive_c/WINDOWS/NOTEPAD.EXE").c_str(), 65534, 65534), 0);
    EXPECT_NE(NotSetMessage(*starter_, "Notepad").find("belongs to another user"), std::string::npos);
  }
}

TEST_F(StarterTest, StubsAreMadeAgainButNeverThroughALinkOutOfThePrefix) {
  starter_->Install();
  ASSERT_TRUE(disk_->FileExists("C:\\WINDOWS\\NOTEPAD.EXE"));
  // C:\WINDOWS deleted: the next start makes it again, and so does the next program started.
  std::filesystem::remove_all(prefix_.Host("drive_c/WINDOWS"));
  {
    ProgramStarter again(*disk_);
    again.Install();
    EXPECT_TRUE(disk_->FileExists("C:\\WINDOWS\\PKZIP.EXE"));
  }
  RecordingProgram rec = Recorder("bin/editor");
  Table("NOTEPAD = " + rec.Path() + "\n");
  std::filesystem::remove_all(prefix_.Host("drive_c/WINDOWS"));
  // The folder was removed through the host and not through the disk, so what the disk remembers
  // about it has to be dropped first.
  disk_->DropCaches();
  EXPECT_EQ(Run("Notepad", rec).argv, (Strings{rec.Path()}));
  // C:\WINDOWS swapped for a link to a folder elsewhere: nothing is written there.
  TempPrefix other;
  other.Dir("elsewhere");
  std::filesystem::remove_all(prefix_.Host("drive_c/WINDOWS"));
  std::filesystem::remove(prefix_.Host("drive_c/COMMAND.COM"));
  prefix_.Link("drive_c/WINDOWS", other.Host("elsewhere"));
  disk_->DropCaches();
  ProgramStarter third(*disk_);
  third.Install();
  EXPECT_TRUE(std::filesystem::is_empty(other.Host("elsewhere")));
  EXPECT_TRUE(disk_->FileExists("C:\\COMMAND.COM"));
  std::string why = NotSetMessage(third, "Notepad C:\\X.TXT");
  EXPECT_NE(why.find("C:\\WINDOWS\\NOTEPAD.EXE, which starts the text editor, is missing"), std::string::npos)
      << why;
}

TEST_F(StarterTest, AMissingStubSaysWhy) {
  TempPrefix other;
  other.Dir("mine");
  struct Case {
    std::string drives;
    const char* why;
  } cases[] = {
      {"H: " + prefix_.Host("home") + "\n", "there is no drive C: in "},
      {"C: " + other.Host("mine") + "\n", "which is not the program's own disk"},
  };
  for (const Case& c : cases) {
    prefix_.File("drives", c.drives);
    auto disk = prefix_.OpenDisk(ops_);
    ProgramStarter starter(*disk);
    // One name stands for a host program of the user's choice, the other for a companion; the
    // reason has to be given for both.
    for (const char* name : {"Notepad", "Pkzip"}) {
      std::string why = NotSetMessage(starter, name);
      EXPECT_NE(why.find(", is missing: "), std::string::npos) << name << ": " << why;
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
  }
}

TEST_F(StarterTest, APifRunsOnlyWithItsRunBitAndNamesNoHostProgram) {
  RecordingProgram host = Recorder("bin/tool");       // on the host PATH only
  RecordingProgram dos = Recorder("drive_c/RUN.SH");  // a program on the DOS side
  prefix_.File("drive_c/HOST.PIF", Pif("tool", "--all"));
  prefix_.File("drive_c/DOS.PIF", Pif("C:\\RUN.SH", "/x"));
  // HOST.PIF has its run bit, so its refusal below can come only from its target, a bare name that
  // exists on the host PATH but not on the DOS side. DOS.PIF has a good target and lacks the bit,
  // which separates the two rules.
  prefix_.SetMode("drive_c/HOST.PIF", 0755);
  prefix_.SetMode("drive_c/DOS.PIF", 0644);
  starter_->Install();
  EXPECT_EQ(StartError("C:\\DOS.PIF"), dosfs::kPermissionDenied);
  EXPECT_EQ(StartError("C:\\HOST.PIF"), dosfs::kFileNotFound);
  EXPECT_TRUE(host.Starts().empty());
  prefix_.SetMode("drive_c/DOS.PIF", 0755);
  // The arguments come from the parameters stored in the file, as the command line itself gives
  // none.
  EXPECT_EQ(Run("C:\\DOS.PIF", dos).argv, (Strings{prefix_.Host("drive_c/RUN.SH"), "/x"}));
}

TEST_F(StarterTest, APasswordWithoutATerminalEmulatorSaysWhatIsMissing) {
  RecordingProgram zip = Recorder("bin/pkzip");
  Table("PKZIP = " + zip.Path() + "\n");
  // With these three gone there is no desktop to show a window on, and bin holds no terminal
  // emulator either.
  for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ops_.SetEnv(var, std::nullopt);
  starter_->Install();
  std::string why = NotSetMessage(*starter_, "Pkzip -s C:\\OUT.ZIP C:\\DOCS\\*.*");
  EXPECT_NE(why.find("no terminal emulator was found"), std::string::npos) << why;
  Run("Pkzip C:\\OUT.ZIP C:\\DOCS\\*.*", zip);  // without a password it needs none

  // A display nobody sees is no place to ask either.
  ops_.SetEnv("DISPLAY", ":0");
  // Qt's offscreen platform draws nothing visible, so it has to outweigh the DISPLAY that is set.
  ops_.SetEnv("QT_QPA_PLATFORM", "offscreen");
  why = NotSetMessage(*starter_, "Pkzip -s C:\\OUT.ZIP C:\\DOCS\\*.*");
  EXPECT_NE(why.find("no terminal emulator was found"), std::string::npos) << why;
}

// The companion asks in the terminal it runs in (the terminal face), or in a window of its own
// on the desktop.
TEST_F(StarterTest, APasswordIsAskedForInTheTerminalFaceOrOnTheDesktop) {
  RecordingProgram zip = Recorder("bin/pkzip");
  Table("PKZIP = " + zip.Path() + "\n");
  for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ops_.SetEnv(var, std::nullopt);
  starter_->Install();
  // Both hooks are empty because the test needs a face to be present and not what it does.
  struct Face : sys::TerminalFace {
    void StepAside() override {}
    void ComeBack() override {}
  } face;
  starter_->UseTerminal(&face);
  EXPECT_EQ(Run("Pkzip -s C:\\OUT.ZIP C:\\DOCS\\*.*", zip).argv.at(1), "-s");
  // Takes the face away again, so that the starts below can succeed through the display variable
  // alone. The face is also a local object that ends before starter_ does.
  starter_->UseTerminal(nullptr);
  for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    SCOPED_TRACE(display);
    ops_.SetEnv(display, ":1");
    EXPECT_EQ(Run("Pkzip -s C:\\OUT.ZIP C:\\DOCS\\*.*", zip).argv.at(1), "-s");
    // Cleared at the end of the round, so that WAYLAND_DISPLAY is tried without DISPLAY.
    ops_.SetEnv(display, std::nullopt);
  }
}

}  // namespace
}  // namespace zx::test
