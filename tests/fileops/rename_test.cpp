// Renaming the selection of the active pane through its input boxes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "support/program_fixture.h"
#include "systools/error_window.h"

namespace zx::test {
namespace {

using app::Side;

class RenameTest : public ProgramTest {
 protected:
  void SetUp() override {
    P().File("drive_c/SRC/a.txt", "alpha");
    P().File("drive_c/SRC/b.txt", "beta");
    P().File("drive_c/SRC/c.txt", "gamma");
    P().File("drive_c/SRC/Docs/one.txt", "one");
    P().Dir("drive_c/DST");
  }
  // Giving C:\SRC for `other` puts both panes on one folder, which shows whether a rename
  // refreshes the two of them.
  void Open(const std::string& other = "C:\\DST") {
    Start();
    Show(Side::kRight, other);
    Show(Side::kLeft, "C:\\SRC");
  }
  void Rename() { Main().Command10.UserClick(); }
  // Every input box so far, as "prompt|proposed text|title".
  Strings Inputs() {
    Strings out;
    for (const Prompt& p : Host().Prompts())
      if (p.kind == "InputBox") out.push_back(p.text + "|" + p.defaultText + "|" + p.title);
    return out;
  }
};

TEST_F(RenameTest, DirectoryBoxComesFirstAndBothPanesOfOneFolderShowTheNewNames) {
  Open("C:\\SRC");
  Select(Side::kLeft, {"b.txt", "[DIR] Docs"});
  // The answers are queued in the order the boxes appear, not the order of the clicks: the
  // directory is asked first although b.txt was selected first.
  Host().QueueInput("Papers");
  Host().QueueInput("B2.txt");
  const std::string runFlag = Main().Label13.Caption();
  Rename();

  EXPECT_EQ(Inputs(), (Strings{"Rename Directory: Docs|Docs|", "Rename File: b.txt|b.txt|"}));
  EXPECT_EQ(P().Names("drive_c/SRC"), (Strings{"B2.txt", "Papers", "a.txt", "c.txt"}));
  EXPECT_EQ(P().Read("drive_c/SRC/Papers/one.txt"), "one");
  // The panes sort without regard to case, so B2.txt stands between a.txt and c.txt. The names
  // read from disk above are in byte order, with capitals first.
  const Strings shown{"Parent ..", "[DIR] Papers", "a.txt", "B2.txt", "c.txt"};
  EXPECT_EQ(Entries(Side::kLeft), shown);
  EXPECT_EQ(Entries(Side::kRight), shown);
  EXPECT_EQ(Main().Command1.Caption(), "&Exit");
  EXPECT_EQ(Main().Label13.Caption(), runFlag) << "rename never runs as an operation";
  EXPECT_EQ(ErrorShown(), "");
}

// One file renamed at a time, each typed name against what must be on disk and shown.
TEST_F(RenameTest, NameRules) {
  struct Case {
    const char* what;
    const char* typed;
    int fault;            // errno the host's rename gives, 0 for none
    const char* error;    // the error window's text, "" for none
    const char* landsAt;  // where the file is afterwards (relative to drive_c)
    bool listRebuilt;
  };
  const Case cases[] = {
      {"an existing name", "b.txt", 0, "Error ID: File already exists", "SRC/a.txt", false},
      {"an existing name in another case", "B.TXT", 0, "Error ID: File already exists", "SRC/a.txt", false},
      {"an existing directory", "docs", 0, "Error ID: File already exists", "SRC/a.txt", false},
      {"the same name", "a.txt", 0, "", "SRC/a.txt", true},
      {"only the case", "A.Txt", 0, "", "SRC/A.Txt", true},
      {"a folder part", "..\\up.txt", 0, "", "up.txt", true},
      {"a folder part into a subdirectory", "Docs\\in.txt", 0, "", "SRC/Docs/in.txt", true},
      {"another drive", "D:\\a.txt", 0, "Error ID: Can't rename with different drive", "SRC/a.txt", false},
      {"another file system", "..\\far.txt", EXDEV, "Error ID: Can't rename with different drive",
       "SRC/a.txt", false},
      {"a name that cannot be", "a*.txt", 0, "Error ID: Bad file name", "SRC/a.txt", false},
      {"an empty text", "", 0, "", "SRC/a.txt", false},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The error window and the record of prompts outlast a case. Without these two steps a case
    // would see the message and the input box of the one before it.
    if (auto* f = Prog().LoadedWindow<systools::Form18>()) f->Unload();
    Host().ClearPrompts();
    Show(Side::kLeft, "C:\\SRC");
    Select(Side::kLeft, {"a.txt"});
    // The fault makes the host's rename fail with the given errno, which stands in for a target on
    // another file system. It is cleared right after the rename so that it cannot reach the next
    // case.
    if (c.fault) Faults().Fail(HostCall::kRenameNoReplace, c.fault);
    Host().QueueInput(c.typed);
    Rename();
    Faults().Clear();

    EXPECT_EQ(Inputs(), Strings{"Rename File: a.txt|a.txt|"});
    EXPECT_EQ(ErrorShown(), c.error);
    const std::string landed = std::string("drive_c/") + c.landsAt;
    EXPECT_EQ(P().Read(landed), "alpha");
    if (landed != "drive_c/SRC/a.txt") {
      EXPECT_FALSE(P().Exists("drive_c/SRC/a.txt"));
    }
    EXPECT_EQ(P().Read("drive_c/SRC/b.txt"), "beta");
    EXPECT_EQ(P().Read("drive_c/SRC/Docs/one.txt"), "one");
    // A rebuilt list has lost its selection; otherwise it still shows what was there.
    EXPECT_EQ(Main().List1.SelCount(), c.listRebuilt ? 0 : 1);
    if (std::string(c.landsAt) == "SRC/A.Txt") {
      // Index 2 is the first file, after "Parent .." and "[DIR] Docs".
      EXPECT_EQ(Entries(Side::kLeft)[2], "A.Txt");
    }
    if (landed != "drive_c/SRC/a.txt") {
      // Puts the file back for the next case directly on the host, behind the program's back. The
      // disk's caches must be dropped afterwards, or it could go on from a listing that still has
      // the old name.
      ASSERT_EQ(::rename(P().Host(landed).c_str(), P().Host("drive_c/SRC/a.txt").c_str()), 0);
      Disk().DropCaches();
    }
  }
}

TEST_F(RenameTest, CancelOnTheSecondOfThreeEndsItAndRebuildsNothing) {
  Open();
  Select(Side::kLeft, {"a.txt", "b.txt", "c.txt"});
  Host().QueueInput("first.txt");
  // An empty answer is what Cancel gives. It ends the run at b.txt, so c.txt is never asked about,
  // but the rename of a.txt already done is kept on disk.
  Host().QueueInput("");
  Rename();
  EXPECT_EQ(Inputs(), (Strings{"Rename File: a.txt|a.txt|", "Rename File: b.txt|b.txt|"}));
  EXPECT_EQ(P().Names("drive_c/SRC"), (Strings{"Docs", "b.txt", "c.txt", "first.txt"}));
  EXPECT_EQ(Entries(Side::kLeft), (Strings{"Parent ..", "[DIR] Docs", "a.txt", "b.txt", "c.txt"}))
      << "the list shows the old name until the next refresh";
  EXPECT_EQ(Main().List1.SelCount(), 3);
  EXPECT_EQ(ErrorShown(), "");
}

TEST_F(RenameTest, AFailureEndsTheRestOfTheSelection) {
  Open();
  const TempPrefix::Snapshot before = P().Snap();
  Select(Side::kLeft, {"[DIR] Docs", "c.txt"});
  // Docs collides with the file b.txt, so the second answer is never used: only one box appears,
  // and the selection of two stays as it was.
  Host().QueueInput("b.txt");
  Host().QueueInput("never.txt");
  Rename();
  EXPECT_EQ(ErrorShown(), "Error ID: File already exists");
  EXPECT_EQ(Inputs(), Strings{"Rename Directory: Docs|Docs|"});
  EXPECT_EQ(TempPrefix::Diff(before, P().Snap()), "");
  EXPECT_EQ(Main().List1.SelCount(), 2);
  EXPECT_EQ(Main().Dir1.Path(), "C:\\SRC");
}

TEST_F(RenameTest, AFolderPartMovesIntoTheOtherPanesFolderWhichShowsIt) {
  Open();
  Select(Side::kLeft, {"a.txt"});
  Host().QueueInput("..\\DST\\moved.txt");
  Rename();
  EXPECT_EQ(P().Read("drive_c/DST/moved.txt"), "alpha");
  EXPECT_EQ(Entries(Side::kLeft), (Strings{"Parent ..", "[DIR] Docs", "b.txt", "c.txt"}));
  // The target folder is the one shown on the right, so that list has to be rebuilt along with the
  // source list.
  EXPECT_EQ(Entries(Side::kRight), (Strings{"Parent ..", "moved.txt"}));
}

TEST_F(RenameTest, ALinkIsRenamedItselfAndAGoneEntryIsPassedOver) {
  P().Link("drive_c/SRC/Near", "Docs");
  Open();
  Select(Side::kLeft, {"[DIR] Near", "b.txt"});
  ::unlink(P().Host("drive_c/SRC/b.txt").c_str());
  // b.txt was removed outside the program, so the disk must forget what it knew of the folder. The
  // pane still lists the file as selected, but no box opens for it, and a single answer is enough.
  Disk().DropCaches();
  Host().QueueInput("Far");
  Rename();
  EXPECT_EQ(Inputs(), Strings{"Rename Directory: Near|Near|"});
  EXPECT_EQ(P().Names("drive_c/SRC"), (Strings{"Docs", "Far", "a.txt", "c.txt"}));
  // The link still points to Docs under its new name, and Docs itself is untouched.
  EXPECT_EQ(P().Snap("drive_c/SRC").at("Far").linkTarget, "Docs");
  EXPECT_EQ(ErrorShown(), "");
}

TEST_F(RenameTest, GuardsAndNothingSelected) {
  Start();
  Rename();  // no active pane
  Show(Side::kLeft, "C:\\SRC");
  Rename();  // nothing selected
  Select(Side::kLeft, {"a.txt"});
  Main().Label17.SetCaption("1");  // a tool window is open
  Rename();
  Main().Label17.SetCaption("0");
  Main().Command1.SetCaption("&Abort");
  Rename();
  Main().Command1.SetCaption("&Exit");
  // Covers the four attempts above: no active pane, nothing selected, a tool window open, and a
  // run in progress as told by the "&Abort" caption. None of them may open a box.
  EXPECT_TRUE(Inputs().empty());
  // This click adds to the selection and a.txt stays selected, so the one box that opens is for
  // a.txt.
  Select(Side::kLeft, {"Parent .."});
  Rename();
  EXPECT_EQ(Inputs(), Strings{"Rename File: a.txt|a.txt|"}) << "the way up matches nothing";
}

// Onto a real second file system through a link: refused, never a copy.
TEST_F(RenameTest, OntoATmpfsThroughALinkIsRefused) {
  char tmpl[] = "/dev/shm/zx-rename-XXXXXX";
  if (::access("/dev/shm", W_OK) != 0 || !::mkdtemp(tmpl)) GTEST_SKIP() << "no tmpfs at /dev/shm";
  const std::string shm = tmpl;
  P().Link("drive_c/SRC/shm", shm);
  Open();
  Select(Side::kLeft, {"a.txt"});
  Host().QueueInput("shm\\a.txt");
  Rename();
  EXPECT_EQ(ErrorShown(), "Error ID: Can't rename with different drive");
  EXPECT_EQ(P().Read("drive_c/SRC/a.txt"), "alpha");
  // rmdir succeeds only on an empty folder, so it is the check and the clean-up in one.
  EXPECT_EQ(::rmdir(shm.c_str()), 0) << "nothing landed on the other file system";
}

}  // namespace
}  // namespace zx::test
