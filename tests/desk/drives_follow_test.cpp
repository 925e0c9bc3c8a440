// The drive selectors of the main window follow the disks and shares that come and go.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "settings/settings_record.h"
#include "support/held_mounter.h"
#include "support/program_fixture.h"

namespace zx::test {
namespace {

using app::Side;

class DrivesFollowTest : public ProgramTest {};

// A drives file with a share whose engine waits until the test lets it go.
class ShareDriveTest : public ProgramTest {
 protected:
  ShareDriveTest() : mounter_(P().Host("remote")) {}
  void TearDown() override {
    // No engine may be left waiting, nor the table pointing at it, once the test ends.
    mounter_.Release();
    while (Disk().Drives().Mounting('N')) Disk().Drives().Update();
    Disk().Drives().UseMounter(nullptr);
  }
  app::Form1& StartWithShare() {
    P().File("remote/notes.txt", "n");
    std::ofstream(P().Host("drives"), std::ios::app) << "N: sftp://u@host/srv\n";
    app::Form1& f = Start();
    Disk().Drives().UseMounter(&mounter_);
    Disk().Drives().MountInBackground(true);  // as the program's faces set it
    return f;
  }
  // The window's timer ticks until the engine has returned and its result is taken in.
  void TickUntilMounted(app::Form1& f) {
    while (Disk().Drives().Mounting('N')) {
      f.Timer1.Fire();
      std::this_thread::yield();
    }
  }
  HeldMounter mounter_;
};

// GVfs's shares come and go inside its FUSE folder, without a mount of their own; the table
// looks there again at most once a second, on the main window's timer.
TEST_F(DrivesFollowTest, ASharePanesCanUseComesAndGoesAtTheTimersTick) {
  const std::string gvfs = P().Host("gvfs");
  P().Dir("gvfs");
  P().File("machine/mountinfo", "22 1 254:0 / / rw - ext4 /dev/vda rw\n48 22 0:61 / " + gvfs +
                                    " rw - fuse.gvfsd-fuse gvfsd-fuse rw\n");
  app::Form1& f = Start();
  Disk().FollowMounts({P().Host("machine/mountinfo"), P().Host("machine/sys"), P().Host("machine/dev")});
  f.Timer1.Fire();
  ASSERT_EQ(f.Drive1.ListCount(), 2);

  P().File("gvfs/sftp:host=h,user=u/notes.txt", "n");
  f.Timer1.Fire();
  EXPECT_EQ(f.Drive1.ListCount(), 2) << "not looked at again within the second";
  Faults().AdvanceClock(std::chrono::seconds(2));
  f.Timer1.Fire();
  ASSERT_EQ(f.Drive1.ListCount(), 3);
  ASSERT_EQ(f.Drive2.ListCount(), 3);
  EXPECT_EQ(f.Drive2.List(2), "e: [sftp:host=h,user=u]");

  f.Drive2.SetDrive("e:");
  EXPECT_EQ(Entries(Side::kRight), (Strings{"notes.txt"}));
  EXPECT_NE(f.Label5.Caption(), "0");

  // The share is unmounted while the right pane shows it.
  std::filesystem::remove_all(P().Host("gvfs/sftp:host=h,user=u"));
  Faults().AdvanceClock(std::chrono::seconds(2));
  f.Timer1.Fire();
  EXPECT_EQ(f.Drive1.ListCount(), 2);
  ASSERT_EQ(f.Drive2.ListCount(), 3) << "the pane's own drive stays listed, without a medium";
  EXPECT_EQ(f.Drive2.Drive(), "e:");
  EXPECT_EQ(f.Label5.Caption(), "0");
  TypePath(Side::kRight, "E:\\");
  EXPECT_EQ(ErrorShown(), "Error ID: Disk not ready");
  f.Drive2.SetDrive("c:");
  EXPECT_EQ(f.Drive2.ListCount(), 2) << "the share leaves the selector once it is not its drive";
  EXPECT_EQ(f.Drive2.ListIndex(), 0);
}

TEST_F(ShareDriveTest, ThePaneFollowsTheShareOnceItIsMountedAndTheWindowGoesOnMeanwhile) {
  app::Form1& f = StartWithShare();
  TypePath(Side::kRight, "C:\\");
  const Strings before = Entries(Side::kRight);
  f.Drive2.SetDrive("n:");
  EXPECT_EQ(f.Drive2.Drive(), "c:") << "the selector stays with the pane until the share is there";
  EXPECT_EQ(Entries(Side::kRight), before);
  EXPECT_EQ(ErrorShown(), "");
  // The window answers while the engine runs: its timer ticks, the other pane moves.
  for (int i = 0; i < 3; ++i) f.Timer1.Fire();
  TypePath(Side::kLeft, "D:\\");
  EXPECT_EQ(f.Drive1.Drive(), "d:");
  EXPECT_EQ(f.Drive2.Drive(), "c:");

  // The information label says what goes on; a hint the user points at wins, and the mount
  // shows again once the label is free.
  EXPECT_EQ(f.Label1.Caption(), "Mounting N: host ...");
  f.Command4.UserMouseMove(0, 0, 10, 10);
  f.Timer1.Fire();
  EXPECT_EQ(f.Label1.Caption(), "Copy file(s) and directory(s)");
  f.MouseMove.Raise(0, 0, 1, 1);
  f.Timer1.Fire();
  EXPECT_EQ(f.Label1.Caption(), "Mounting N: host ...");

  mounter_.Release();
  TickUntilMounted(f);
  f.Timer1.Fire();
  EXPECT_EQ(f.Label1.Caption(), "") << "gone once the mount is done";
  EXPECT_EQ(f.Drive2.Drive(), "n:");
  EXPECT_EQ(Entries(Side::kRight), (Strings{"notes.txt"}));
  EXPECT_EQ(f.Text2.Text(), "N:\\");
  EXPECT_EQ(f.Drive1.Drive(), "d:") << "the other pane stays where it is";
  EXPECT_EQ(ErrorShown(), "");
  EXPECT_EQ(mounter_.Mounts(), 1);
}

TEST_F(ShareDriveTest, APathTypedOnAShareBeingMountedIsNotReadyAndThePaneStays) {
  app::Form1& f = StartWithShare();
  TypePath(Side::kLeft, "N:\\");
  EXPECT_EQ(ErrorShown(), "Error ID: Disk not ready: The share is still being mounted");
  EXPECT_EQ(f.Text1.Text(), "C:\\");
  EXPECT_EQ(f.Drive1.Drive(), "c:");
  mounter_.Release();
  TickUntilMounted(f);
  TypePath(Side::kLeft, "N:\\");
  EXPECT_EQ(Entries(Side::kLeft), (Strings{"notes.txt"}));
  EXPECT_EQ(f.Drive1.Drive(), "n:");
}

TEST_F(ShareDriveTest, AnotherDriveChosenMeanwhileIsNotOverridden) {
  app::Form1& f = StartWithShare();
  f.Drive1.SetDrive("n:");
  f.Drive1.SetDrive("d:");
  mounter_.Release();
  TickUntilMounted(f);
  EXPECT_EQ(f.Drive1.Drive(), "d:");
  EXPECT_EQ(f.Text1.Text().substr(0, 2), "D:");
  EXPECT_EQ(ErrorShown(), "");
  // Mounted all the same: chosen again, the share is there at once.
  f.Drive1.SetDrive("n:");
  EXPECT_EQ(f.Drive1.Drive(), "n:");
  EXPECT_EQ(Entries(Side::kLeft), (Strings{"notes.txt"}));
  EXPECT_EQ(mounter_.Mounts(), 1);
}

TEST_F(ShareDriveTest, AShareThatFailsToMountSaysWhy) {
  app::Form1& f = StartWithShare();
  mounter_.FailWith("ssh: connect to host host port 22: Connection refused");
  f.Drive1.SetDrive("n:");
  f.Drive2.SetDrive("n:");
  mounter_.Release();
  TickUntilMounted(f);
  EXPECT_EQ(ErrorShown(), "Error ID: Disk not ready: ssh: connect to host host port 22: Connection refused");
  f.Timer1.Fire();
  EXPECT_EQ(f.Label1.Caption(), "") << "gone once the mount has failed";
  EXPECT_EQ(f.Drive1.Drive(), "c:");
  EXPECT_EQ(f.Drive2.Drive(), "c:");
  EXPECT_EQ(mounter_.Mounts(), 1) << "both panes waited for the one mount";
  // Told in the window, the failure is not told again: the next use tries again.
  mounter_.FailWith("");
  TypePath(Side::kLeft, "N:\\");
  EXPECT_EQ(ErrorShown(), "Error ID: Disk not ready: The share is still being mounted");
  TickUntilMounted(f);
  EXPECT_EQ(mounter_.Mounts(), 2);
}

struct StartCase {
  const char* left;
  const char* right;
  bool moveRightMeanwhile;
  const char* leftEnd;
  const char* rightEnd;
};

class ShareAtStartTest : public ShareDriveTest, public ::testing::WithParamInterface<StartCase> {};

// Panes whose start directories are on a share: the window comes up at once, the share mounts
// in the background, and each pane goes to its folder there once it is mounted, unless the user
// has moved it meanwhile; a folder that is not on the share leaves the pane at its root.
TEST_P(ShareAtStartTest, PanesGoToTheirFoldersOnceTheShareIsMounted) {
  const StartCase& c = GetParam();
  P().File("remote/Docs/a.txt", "a");
  P().File("remote/notes.txt", "n");
  std::ofstream(P().Host("drives"), std::ios::app) << "N: sftp://u@host/srv\n";
  settings::SettingsRecord r;
  r.oneColumn = settings::kOptionSelected;
  r.showClock = r.showFreeMemory = r.showInfoLabel = 1;
  r.parentButtonWidth = 135;
  r.leftStartDir = c.left;
  r.rightStartDir = c.right;
  const settings::RecordBytes b = settings::EncodeRecord(r);
  WriteFile("C:\\WINDOWS\\Config.cfg", std::string(b.begin(), b.end()));
  BeforeStartUp([&](dosfs::Disk& disk) {
    disk.Drives().UseMounter(&mounter_);
    disk.Drives().MountInBackground(true);
  });
  app::Form1& f = Start();
  EXPECT_EQ(Boxes(), Strings{}) << "no settings error for a share that is being mounted";
  EXPECT_EQ(f.Label1.Caption(), "Mounting N: host ...");
  if (c.moveRightMeanwhile) TypePath(Side::kRight, "D:\\");
  mounter_.Release();
  TickUntilMounted(f);
  f.Timer1.Fire();
  EXPECT_EQ(f.Dir1.Path(), c.leftEnd);
  EXPECT_EQ(f.Dir2.Path(), c.rightEnd);
  EXPECT_EQ(f.Text1.Text(), c.leftEnd);
  EXPECT_EQ(f.Text2.Text(), c.rightEnd);
  EXPECT_EQ(f.Drive2.Drive(), std::string(1, static_cast<char>(std::tolower(c.rightEnd[0]))) + ":");
  EXPECT_EQ(ErrorShown(), "");
  EXPECT_EQ(f.Label1.Caption(), "");
  EXPECT_EQ(mounter_.Mounts(), 1);
}

INSTANTIATE_TEST_SUITE_P(Starts, ShareAtStartTest,
                         ::testing::Values(StartCase{"N:\\Docs", "C:\\", false, "N:\\Docs", "C:\\"},
                                           // Both panes on the share, each at its own folder.
                                           StartCase{"N:\\Docs", "N:\\", false, "N:\\Docs", "N:\\"},
                                           StartCase{"C:\\", "N:\\Missing", false, "C:\\", "N:\\"},
                                           StartCase{"N:\\", "N:\\Docs", true, "N:\\", "D:\\"}));

}  // namespace
}  // namespace zx::test
