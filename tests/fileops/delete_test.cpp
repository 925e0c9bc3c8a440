// Deleting the selection of the active pane.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <set>

#include "support/program_fixture.h"

namespace zx::test {
namespace {

using app::Side;

// The tests work on the SRC tree and add what else they need before Open, so that the list shows
// it. The right pane gets the empty OTHER, which leaves SRC to the left pane alone.
class DeleteTest : public ProgramTest {
 protected:
  void SetUp() override {
    SourceTree();
    P().Dir("drive_c/OTHER");
  }
  void Open() {
    Start();
    Show(Side::kRight, "C:\\OTHER");
    Show(Side::kLeft, "C:\\SRC");
  }
  void Delete() { Main().Command7.UserClick(); }
};

TEST_F(DeleteTest, DeletesFilesAndTreesWithoutQuestionsWhenTheSettingsAreOff) {
  Open();
  TempPrefix::Snapshot expected = P().Snap();
  Select(Side::kLeft, {"[DIR] Docs", "a.txt", "c.txt"});
  Delete();
  for (auto it = expected.begin(); it != expected.end();) {
    const std::string& p = it->first;
    // Docs itself is matched exactly and its contents by the prefix with the slash. Without the
    // slash, a neighbour whose name merely begins with Docs would count as gone too.
    const bool gone = p == "drive_c/SRC/a.txt" || p == "drive_c/SRC/c.txt" || p == "drive_c/SRC/Docs" ||
                      p.rfind("drive_c/SRC/Docs/", 0) == 0;
    // erase returns the iterator after the removed entry; advancing the erased one would be
    // undefined.
    it = gone ? expected.erase(it) : std::next(it);
  }
  // Removing an entry changes the time of the folder that held it, so folder times are cleared on
  // both sides before comparing. File times still count.
  TempPrefix::Snapshot got = P().Snap();
  for (auto* s : {&expected, &got})
    for (auto& [path, node] : *s)
      if (node.type == 'd') node.mtimeNs = 0;
  EXPECT_EQ(TempPrefix::Diff(expected, got), "");
  EXPECT_TRUE(Boxes().empty());
  app::Form1& w = Main();
  EXPECT_EQ(Entries(Side::kLeft), (Strings{"Parent ..", "[DIR] Keep", "b.txt"}));
  EXPECT_EQ(w.Command1.Caption(), "&Exit");
  EXPECT_EQ(w.Label3.Caption(), "4");
  EXPECT_EQ(w.Label12.Caption(), "4");
  EXPECT_EQ(w.progressPercent, 100) << "a delete keeps its last percentage";
}

// The attribute question: always asked for read-only, hidden or system files, whatever the
// settings; the archive bit alone is no attribute.
struct AttributeCase {
  const char* name;
  const char* file;
  const char* dosAttrib;  // raw user.DOSATTRIB, "" for none
  bool readOnly;
  // The queued answer, 6 for yes and 7 for no. With 0 nothing is queued and the test demands that
  // no box appears.
  int answer;  // 0: no question expected
  const char* question;
  bool gone;
};

class DeleteAttributeTest : public DeleteTest, public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(DeleteAttributeTest, AsksNamingTheAttributes) {
  const AttributeCase& c = GetParam();
  const std::string rel = std::string("drive_c/SRC/") + c.file;
  P().File(rel, "data");
  if (*c.dosAttrib) P().SetDosAttrib(rel, c.dosAttrib);
  if (c.readOnly) P().SetMode(rel, 0444);
  Open();
  if (c.answer) Host().QueueAnswer(c.answer);
  // A delete leaves its last percentage standing, so the bar is set to 0 first; the 100 checked at
  // the end then belongs to this run.
  Main().progressPercent = 0;
  Select(Side::kLeft, {c.file});
  Delete();
  EXPECT_EQ(Boxes(), c.answer ? Strings{std::string(c.question) + "|20|ZANDORIX"} : Strings{});
  EXPECT_EQ(P().Exists(rel), !c.gone);
  // Kept or deleted, the file counts as done.
  EXPECT_EQ(Main().Label3.Caption(), "1");
  EXPECT_EQ(Main().progressPercent, 100);
}

// The attributes come from three places: the stored value, the file mode and the name. 0x26 is
// archive 0x20 + system 4 + hidden 2, and 0x27 adds read-only 1; the question names them as
// hidden, read-only, system and leaves archive out. A leading dot is enough to count as hidden.
INSTANTIATE_TEST_SUITE_P(
    Attributes, DeleteAttributeTest,
    ::testing::Values(
        AttributeCase{"ReadOnlyYes", "notes.txt", "", true, 6,
                      "Are you sure you want to delete a Read Only File  (notes.txt)", true},
        AttributeCase{"ReadOnlyNo", "notes.txt", "", true, 7,
                      "Are you sure you want to delete a Read Only File  (notes.txt)", false},
        AttributeCase{"HiddenAndSystem", "hs.sys", "0x26", false, 6,
                      "Are you sure you want to delete a Hidden and System File  (hs.sys)", true},
        AttributeCase{"AllThree", "all.sys", "0x27", true, 6,
                      "Are you sure you want to delete a Hidden, Read Only and System File  (all.sys)", true},
        AttributeCase{"DotNameReadsHidden", ".profile", "", false, 6,
                      "Are you sure you want to delete a Hidden File  (.profile)", true},
        AttributeCase{"ArchiveOnlyIsNormal", "arc.txt", "0x20", false, 0, "", true}),
    [](const auto& case_) { return std::string(case_.param.name); });

TEST_F(DeleteTest, PlainQuestionForFilesWhenAskedNoForTheSecondKeepsIt) {
  Open();
  Main().Label9.SetCaption("1");
  for (int a : {6, 7, 6}) Host().QueueAnswer(a);
  Select(Side::kLeft, {"a.txt", "b.txt", "c.txt"});
  Delete();
  EXPECT_EQ(Boxes(), (Strings{"Are you sure you want to delete a.txt|20|ZANDORIX",
                              "Are you sure you want to delete b.txt|20|ZANDORIX",
                              "Are you sure you want to delete c.txt|20|ZANDORIX"}));
  EXPECT_EQ(P().Names("drive_c/SRC"), (Strings{"Docs", "Keep", "b.txt"}));
  // Two of three files: 66.7 rounds to 67. A No to the plain question does not count the file as
  // done, whereas a No to the attribute question does, as AsksNamingTheAttributes shows.
  EXPECT_EQ(Main().progressPercent, 67);
}

TEST_F(DeleteTest, DirectoryQuestionOncePerSelectedDirectoryAttributesStillAskedInside) {
  P().File("drive_c/SRC/Docs/Sub/ro.txt", "ro");
  P().SetMode("drive_c/SRC/Docs/Sub/ro.txt", 0444);
  Open();
  Main().Label10.SetCaption("1");
  Main().Label9.SetCaption("1");  // applies to selected files only, never inside a tree
  // Used in the order the questions come: yes to Docs, yes to ro.txt inside it, no to Keep. Docs
  // is dealt with completely before Keep is asked about.
  for (int a : {6, 6, 7}) Host().QueueAnswer(a);
  Select(Side::kLeft, {"[DIR] Docs", "[DIR] Keep"});
  Delete();
  EXPECT_EQ(Boxes(), (Strings{"Are you sure you want to delete Docs|20|ZANDORIX",
                              "Are you sure you want to delete a Read Only File  (ro.txt)|20|ZANDORIX",
                              "Are you sure you want to delete Keep|20|ZANDORIX"}));
  EXPECT_FALSE(P().Exists("drive_c/SRC/Docs"));
  EXPECT_TRUE(P().Exists("drive_c/SRC/Keep/k.txt"));
}

TEST_F(DeleteTest, AFileKeptInsideATreeKeepsItsDirectoriesEverythingElseGoes) {
  P().File("drive_c/SRC/Docs/Sub/ro.txt", "ro");
  P().SetMode("drive_c/SRC/Docs/Sub/ro.txt", 0444);
  Open();
  // The No saves ro.txt, and with it Sub and Docs, which are no longer empty when their turn
  // comes. That is not a failure: one.txt, two.txt and Empty still go and no error is shown.
  Host().QueueAnswer(7);
  Select(Side::kLeft, {"[DIR] Docs"});
  Delete();
  EXPECT_EQ(P().Names("drive_c/SRC/Docs"), Strings{"Sub"});
  EXPECT_EQ(P().Names("drive_c/SRC/Docs/Sub"), Strings{"ro.txt"});
  EXPECT_EQ(ErrorShown(), "");
}

TEST_F(DeleteTest, TreeIsDeletedPostOrderWithSiblingsLastToFirst) {
  for (const char* d : {"T", "T/A", "T/A/A1", "T/A/A2", "T/B", "T/C", "T/C/C1"})
    P().File(std::string("drive_c/SRC/") + d + "/f.txt", d);
  Open();
  Select(Side::kLeft, {"[DIR] T"});
  Strings order;
  std::set<std::string> present;
  for (const auto& [path, node] : P().Snap("drive_c/SRC/T"))
    if (node.type == 'f') present.insert(path);
  // Compares the files left now with those left at the previous abort test; what is missing was
  // deleted in between. With an abort test before each file that is at most one, so the order
  // comes out exactly.
  auto record = [&] {
    std::set<std::string> now;
    for (const auto& [path, node] : P().Snap("drive_c/SRC/T"))
      if (node.type == 'f') now.insert(path);
    for (const std::string& p : present)
      if (!now.count(p)) order.push_back(p);
    present = now;
  };
  EachDoEvents(20, record);
  Delete();
  // No abort test follows the last deletion, so record has not seen it and the file is still in
  // present.
  for (const std::string& p : present) order.push_back(p);  // the last one
  EXPECT_EQ(order,
            (Strings{"C/C1/f.txt", "C/f.txt", "B/f.txt", "A/A2/f.txt", "A/A1/f.txt", "A/f.txt", "f.txt"}));
  EXPECT_FALSE(P().Exists("drive_c/SRC/T"));
}

TEST_F(DeleteTest, BothPanesShowingTheDirectoryAreBothRebuilt) {
  Start();
  Show(Side::kRight, "C:\\SRC");
  Show(Side::kLeft, "C:\\SRC");
  Select(Side::kLeft, {"a.txt"});
  Delete();
  const Strings expected = {"Parent ..", "[DIR] Docs", "[DIR] Keep", "b.txt", "c.txt"};
  EXPECT_EQ(Entries(Side::kLeft), expected);
  EXPECT_EQ(Entries(Side::kRight), expected);
}

TEST_F(DeleteTest, AbortDuringATreeFinishesTheCurrentFileAndDeletesNothingAfter) {
  for (int i = 0; i < 6; ++i) P().File("drive_c/SRC/Docs/Sub/f" + std::to_string(i), "x");
  Open();
  Select(Side::kLeft, {"[DIR] Docs", "a.txt"});
  // Abort tests: 1 [DIR] Docs, 2 a.txt, then Sub/f0 .. f5, two.txt: "&Abort" at f3's.
  Host().AtDoEvents(6, [&] { Main().Command1.UserClick(); });
  Delete();
  EXPECT_EQ(P().Names("drive_c/SRC/Docs/Sub"), (Strings{"f3", "f4", "f5", "two.txt"}));
  // Sub is walked before Empty, and a folder's own files go after its subfolders, so the abort
  // inside Sub leaves both Empty and one.txt untouched.
  EXPECT_EQ(P().Names("drive_c/SRC/Docs"), (Strings{"Empty", "Sub", "one.txt"}));
  EXPECT_FALSE(P().Exists("drive_c/SRC/a.txt"));
  EXPECT_EQ(Main().Command1.Caption(), "&Exit");
  EXPECT_TRUE(Boxes().empty());
}

// Loose files are deleted before folders, in list order. When b.txt fails, a.txt has gone, while
// c.txt and the whole of Docs have not been touched. The message comes in a box here, not in the
// error window.
TEST_F(DeleteTest, AFailureInTheFilePhaseShowsAMessageBoxAndEnds) {
  Open();
  const TempPrefix::Snapshot before = P().Snap();
  Select(Side::kLeft, {"[DIR] Docs", "a.txt", "b.txt", "c.txt"});
  Faults().Fail(HostCall::kUnlinkAt, EACCES, 1, "SRC/b.txt");
  Delete();
  EXPECT_EQ(Boxes(), Strings{"Error ID: Permission denied|0|ZANDORIX"});
  EXPECT_EQ(ErrorShown(), "");
  TempPrefix::Snapshot expected = before;
  expected.erase("drive_c/SRC/a.txt");
  EXPECT_EQ(TempPrefix::Diff(expected, P().Snap()), "");
  EXPECT_EQ(Main().Command1.Caption(), "&Exit");
}

// The counterpart of the previous test: a failure inside a tree shows in the error window and no
// box appears. It ends the whole run, so Keep, the next selected folder, survives as well.
TEST_F(DeleteTest, AFailureInsideATreeGoesToTheErrorWindowAndNothingFurtherIsDeleted) {
  Open();
  const TempPrefix::Snapshot before = P().Snap();
  Select(Side::kLeft, {"[DIR] Docs", "[DIR] Keep"});
  Faults().Fail(HostCall::kUnlinkAt, EACCES, 1, "Sub/two.txt");
  Delete();
  EXPECT_EQ(ErrorShown(), "Error ID: Permission denied");
  EXPECT_TRUE(Boxes().empty());
  // Sub comes first (last to first), and its one file failed: nothing else went.
  EXPECT_EQ(TempPrefix::Diff(before, P().Snap()), "");
}

// Sub is the first thing the walk enters in Docs. Its listing fails before Empty or one.txt has
// had its turn, so nothing at all has been deleted by then.
TEST_F(DeleteTest, AnUnreadableDirectoryInsideATreeIsReportedAndNothingIsLost) {
  Open();
  const TempPrefix::Snapshot before = P().Snap();
  Select(Side::kLeft, {"[DIR] Docs"});
  Faults().Fail(HostCall::kListDirFd, EACCES, 1, "Docs/Sub");
  Delete();
  EXPECT_EQ(ErrorShown(), "Error ID: Permission denied");
  EXPECT_EQ(TempPrefix::Diff(before, P().Snap()), "");
}

TEST_F(DeleteTest, ASelectedFileThatHasGoneIsPassedOver) {
  Open();
  Select(Side::kLeft, {"a.txt", "b.txt"});
  ASSERT_EQ(::unlink(P().Host("drive_c/SRC/a.txt").c_str()), 0);
  Delete();
  EXPECT_FALSE(P().Exists("drive_c/SRC/b.txt"));
  EXPECT_TRUE(Boxes().empty());
  // Of the two selected files only b.txt counts as done; the one that was already missing does
  // not.
  EXPECT_EQ(Main().Label3.Caption(), "1");
}

}  // namespace
}  // namespace zx::test

namespace zx::test {
namespace {

TEST_F(DeleteTest, ADirectorySwappedForALinkDuringTheWalkIsNotFollowed) {
  P().File("drive_c/OUT/precious.txt", "keep me");
  Open();
  Select(Side::kLeft, {"[DIR] Docs"});
  // Abort tests: 1 [DIR] Docs, 2 Sub/two.txt; Empty is walked after Sub and is a link by then.
  Host().AtDoEvents(2, [&] {
    ASSERT_EQ(::rmdir(P().Host("drive_c/SRC/Docs/Empty").c_str()), 0);
    P().Link("drive_c/SRC/Docs/Empty", P().Host("drive_c/OUT"));
  });
  Delete();
  EXPECT_EQ(ErrorShown(), "Error ID: Path/File access error");
  EXPECT_EQ(P().Read("drive_c/OUT/precious.txt"), "keep me");
}

}  // namespace
}  // namespace zx::test

namespace zx::test {
namespace {

TEST_F(DeleteTest, ASelectedDirectorySwappedForALinkMidWalkIsNotFollowed) {
  P().File("drive_c/VICTIM/a.txt", "keep me");
  P().File("drive_c/VICTIM/b.txt", "keep me too");
  P().File("drive_c/SRC/Keep/b.txt", "b");
  Open();
  Select(Side::kLeft, {"[DIR] Keep"});
  // Abort tests: 1 [DIR] Keep, 2 Keep/b.txt, 3 Keep/k.txt: the folder is swapped before the second file.
  Host().AtDoEvents(3, [&] {
    // By now b.txt has been deleted and k.txt is next. Moving the folder away and putting a link
    // under its old name would send a walk that goes by path into VICTIM.
    ASSERT_EQ(::rename(P().Host("drive_c/SRC/Keep").c_str(), P().Host("drive_c/Keep.old").c_str()), 0);
    P().Link("drive_c/SRC/Keep", P().Host("drive_c/VICTIM"));
  });
  Delete();
  // The walk holds the folder it stands in: it goes on there, wherever that folder now is, and
  // the link put in its place leads it nowhere.
  EXPECT_EQ(P().Names("drive_c/VICTIM"), (Strings{"a.txt", "b.txt"}));
  // k.txt was still deleted, in the folder's new place. The emptied folder itself stays, since it
  // no longer stands under the name the walk knew.
  EXPECT_EQ(P().Names("drive_c/Keep.old"), Strings{});
  EXPECT_TRUE(P().Exists("drive_c/SRC/Keep"));
}

// Deleting a read-only file means taking its attributes off first. If the abort comes between that
// and the deletion, the file stays and must get both back; the mask 7 checks read-only, hidden and
// system alone.
TEST_F(DeleteTest, AnAbortRightAfterYesPutsTheAttributesBack) {
  Open();
  Disk().SetAttr("C:\\SRC\\a.txt", dosfs::kReadOnly | dosfs::kHidden);
  Select(Side::kLeft, {"a.txt"});
  Host().QueueAnswer(forms::kYes);
  Host().AtDoEvents(1, [&] { Main().Command1.UserClick(); });
  Delete();
  ASSERT_TRUE(P().Exists("drive_c/SRC/a.txt"));
  EXPECT_EQ(Disk().GetAttr("C:\\SRC\\a.txt") & 7u, unsigned(dosfs::kReadOnly | dosfs::kHidden));
}

// With the disk's work of freeing the files' data left to workers, a delete ends as it ends
// without them: the same files gone, the same count, the same first failure.
TEST_F(DeleteTest, FreeingTheDataAsideEndsAsOneAtATimeDoes) {
  std::vector<std::string> seen;
  for (const bool overlap : {false, true}) {
    // Two equal trees, one for each way of working. Only the name differs, and the paths collected
    // below are relative to it, so the two results can be compared as strings.
    const std::string top = overlap ? "drive_c/SRC/Two" : "drive_c/SRC/One";
    char name[16];
    for (int i = 0; i < 200; ++i) {
      std::snprintf(name, sizeof name, "/f%03d", i);
      P().File(top + name, std::string(4096, 'x'));
    }
    P().File(top + "/Sub/s.txt", "below");
    if (overlap) Faults().AllowOverlap();
    if (seen.empty()) Open();
    // Open runs in the first pass only, so the list has to be shown anew for Two to be in it.
    Show(Side::kLeft, "C:\\SRC");
    Select(Side::kLeft, {overlap ? "[DIR] Two" : "[DIR] One"});
    Faults().Fail(HostCall::kUnlinkAt, EACCES, 1, "/f120", 0);
    Delete();
    Faults().Clear();
    std::string got = Main().Label3.Caption() + "/" + Main().Label12.Caption() + " " + ErrorShown();
    for (const auto& [path, node] : P().Snap(top)) got += " " + path;
    seen.push_back(got);
  }
  EXPECT_EQ(seen[0], seen[1]);
  // f119 was the last file deleted before the failure at f120. Sub is gone because subfolders are
  // emptied and removed before the folder's own files.
  EXPECT_TRUE(P().Exists("drive_c/SRC/Two/f120"));
  EXPECT_FALSE(P().Exists("drive_c/SRC/Two/f119"));
  EXPECT_FALSE(P().Exists("drive_c/SRC/Two/Sub"));
}

}  // namespace
}  // namespace zx::test
