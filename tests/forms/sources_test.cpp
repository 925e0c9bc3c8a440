// What the directory and file sources tell a tree walk about their entries.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/forms/controls.h"
#include "support/scripted_host.h"
#include "support/temp_prefix.h"

namespace zx::test {
namespace {

// The real host, but one folder reads as the root of another file system mounted there, and
// another as a folder of a different device.
class MountingOps : public dosfs::HostOps {
 public:
  int StatxAt(int dirFd, const std::string& name, int flags, unsigned mask, struct statx& sx) override {
    const int rc = HostOps::StatxAt(dirFd, name, flags, mask, sx);
    if (rc == 0 && name == "Mounted") {
      sx.stx_attributes_mask |= STATX_ATTR_MOUNT_ROOT;
      sx.stx_attributes |= STATX_ATTR_MOUNT_ROOT;
    }
    if (rc == 0 && name == "Device") sx.stx_dev_minor += 1;
    return rc;
  }
};

struct SourcesForm : forms::Form {
  SourcesForm(forms::Application& app, dosfs::Disk& disk)
      : Form(app, "Form1"), dir(*this, "Dir1", disk), file(*this, "File1", disk) {}
  forms::DirListBox dir;
  forms::FileListBox file;
};

TEST(SourcesTest, AWalkMayEnterOnlyRealDirectoriesOnTheSameFileSystem) {
  TempPrefix prefix;
  prefix.Dir("drive_c/TOP/Plain");
  prefix.Dir("drive_c/TOP/Mounted");
  prefix.Dir("drive_c/TOP/Device");
  prefix.Dir("drive_c/ELSEWHERE");
  prefix.Link("drive_c/TOP/Linked", prefix.Host("drive_c/ELSEWHERE"));
  prefix.File("drive_c/TOP/file.txt", "f");
  prefix.Link("drive_c/TOP/link.txt", prefix.Host("drive_c/TOP/file.txt"));
  prefix.Link("drive_c/TOP/broken.txt", prefix.Host("drive_c/nowhere"));
  ASSERT_EQ(mkfifo(prefix.Host("drive_c/TOP/pipe.txt").c_str(), 0644), 0);
  MountingOps ops;
  auto disk = prefix.OpenDisk(ops);
  ScriptedHost host;
  forms::Application app(host);
  SourcesForm form(app, *disk);
  form.dir.SetPath("C:\\TOP");
  ASSERT_EQ(form.dir.ListCount(), 4);
  std::map<std::string, bool> walkable;
  for (int i = 0; i < 4; ++i) walkable[form.dir.List(i)] = form.dir.Walkable(i);
  EXPECT_EQ(walkable, (std::map<std::string, bool>{{"C:\\TOP\\Device", false},
                                                   {"C:\\TOP\\Linked", false},
                                                   {"C:\\TOP\\Mounted", false},
                                                   {"C:\\TOP\\Plain", true}}));
  EXPECT_FALSE(form.dir.Walkable(4));

  form.file.SetPath("C:\\TOP");
  form.file.SetPattern("*.txt");
  std::map<std::string, bool> regular;
  for (int i = 0; i < form.file.ListCount(); ++i) regular[form.file.List(i)] = form.file.RegularFile(i);
  EXPECT_EQ(regular,
            (std::map<std::string, bool>{
                {"broken.txt", false}, {"file.txt", true}, {"link.txt", false}, {"pipe.txt", false}}));
}

// A file source following the directory source takes its files from the listing the directory
// source reads after that, once: the same files and kinds as its own reading, and a refresh or
// a later look reads the directory again.
TEST(SourcesTest, AFollowingFileSourceSharesOneFreshListing) {
  TempPrefix prefix;
  prefix.Dir("drive_c/TOP/Sub");
  prefix.File("drive_c/TOP/file.txt", "f");
  prefix.File("drive_c/TOP/other.dat", "o");
  prefix.Link("drive_c/TOP/link.txt", prefix.Host("drive_c/TOP/file.txt"));
  auto disk = prefix.OpenDisk();
  ScriptedHost host;
  forms::Application app(host);
  SourcesForm form(app, *disk);
  const auto files = [&] {
    std::map<std::string, bool> out;
    for (int i = 0; i < form.file.ListCount(); ++i) out[form.file.List(i)] = form.file.RegularFile(i);
    return out;
  };
  form.dir.SetPath("C:\\TOP\\Sub");
  ASSERT_EQ(form.dir.ListCount(), 0);  // read before the move below: not the listing to share
  form.dir.SetPath("C:\\TOP");
  form.file.SetPattern("*.txt");
  form.file.Follow(form.dir);
  ASSERT_EQ(form.dir.ListCount(), 1);
  EXPECT_EQ(files(), (std::map<std::string, bool>{{"file.txt", true}, {"link.txt", false}}));
  prefix.File("drive_c/TOP/new.txt", "n");
  form.file.Refresh();
  EXPECT_EQ(files(),
            (std::map<std::string, bool>{{"file.txt", true}, {"link.txt", false}, {"new.txt", true}}));
  form.file.SetPattern("*.dat");
  EXPECT_EQ(files(), (std::map<std::string, bool>{{"other.dat", true}}));
  // Followed with the directory source already read: that older listing is not taken.
  prefix.File("drive_c/TOP/late.dat", "l");
  form.file.Follow(form.dir);
  EXPECT_EQ(files(), (std::map<std::string, bool>{{"late.dat", true}, {"other.dat", true}}));
}

}  // namespace
}  // namespace zx::test
