// The drive selectors of the main window follow the disks and shares that come and go.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/program_fixture.h"

namespace zx::test {
namespace {

using app::Side;

class DrivesFollowTest : public ProgramTest {};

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

}  // namespace
}  // namespace zx::test
