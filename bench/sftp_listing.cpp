// Listing a folder of 10,000 files on an sftp drive (sshfs over a loopback sshd) in a pane,
// against `ls -1 -a` of the same sshfs mount. The drive is found the way the program finds it:
// its mount gets a letter from the drive table's watch of the mounts.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench_host.h"
#include "bench_util.h"

namespace zx::bench {
namespace {

constexpr int kFiles = 10000;
// A listing takes about as long as ls, and both wander with the load of the machine and the
// server: the medians of many runs, taken in turns, keep the ratio steady from run to run.
constexpr int kRuns = 25;

void Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("write " + path);
}

struct Unmount {
  std::string folder;
  bool mounted = false;
  ~Unmount() {
    if (mounted && RunQuiet({"fusermount3", "-u", folder}) != 0) RunQuiet({"fusermount", "-u", folder});
  }
};

std::vector<Row> SftpListing() {
  const char* sshd = "/usr/sbin/sshd";
  if (access(sshd, X_OK) != 0 || !HaveTool("sshfs") || !HaveTool("ssh-keygen") ||
      access("/dev/fuse", R_OK | W_OK) != 0) {
    std::fprintf(stderr, "sftp listing: skipped (needs sshd, sshfs, ssh-keygen and /dev/fuse)\n");
    return {};
  }
  struct stat st {};
  if (stat("/run/sshd", &st) != 0 && mkdir("/run/sshd", 0755) != 0) {
    std::fprintf(stderr, "sftp listing: skipped (no /run/sshd for sshd)\n");
    return {};
  }
  const passwd* me = getpwuid(geteuid());
  if (!me) throw std::runtime_error("no user");
  TempDir tmp;
  const std::string dir = tmp.Path();
  RunOrThrow({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir + "/hostkey"});
  RunOrThrow({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir + "/userkey"});
  std::ifstream pub(dir + "/userkey.pub");
  std::string key((std::istreambuf_iterator<char>(pub)), std::istreambuf_iterator<char>());
  Write(dir + "/authorized_keys", key);
  Write(dir + "/sshd_config", "HostKey " + dir + "/hostkey\nAuthorizedKeysFile " + dir +
                                  "/authorized_keys\nPasswordAuthentication no\nStrictModes no\n"
                                  "PermitRootLogin prohibit-password\nUsePAM no\n"
                                  "Subsystem sftp internal-sftp\n");
  const std::string big = dir + "/served/BIG";
  if (mkdir((dir + "/served").c_str(), 0755) != 0 || mkdir(big.c_str(), 0755) != 0)
    throw std::runtime_error("mkdir served");
  char name[64];
  for (int i = 0; i < kFiles; ++i) {
    std::snprintf(name, sizeof name, "/file%05d.txt", i);
    const int fd = open((big + name).c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
    if (fd < 0) throw std::runtime_error("create");
    close(fd);
  }
  const std::string driveC = dir + "/drive_c";
  const std::string mnt = dir + "/mnt";
  if (mkdir(driveC.c_str(), 0755) != 0 || mkdir(mnt.c_str(), 0755) != 0) throw std::runtime_error("mkdir");
  // The loopback "network" is a pipe to an sshd started for the connection.
  Unmount mounted{mnt};
  RunOrThrow(
      {"sshfs", "-o", "ProxyCommand=" + std::string(sshd) + " -i -f " + dir + "/sshd_config", "-o",
       "IdentityFile=" + dir + "/userkey,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,BatchMode=yes",
       "--", std::string(me->pw_name) + "@127.0.0.1:" + dir + "/served", mnt});
  mounted.mounted = true;

  BenchProgram program(dir, driveC);
  program.Disk().FollowMounts();
  char letter = 0;
  for (const char l : program.Disk().DriveLetters()) {
    if (program.Disk().DriveRoot(l) == mnt) letter = l;
  }
  if (!letter) throw std::runtime_error("the sshfs mount got no drive letter");
  // sftp time stamps are whole seconds: a folder changed within the last moments is read afresh
  // for each look (its listing could hide a change). A folder as a user comes to it is older.
  sleep(3);
  app::Form1& main = program.Main();
  main.Dir1.SetPath(std::string{letter, ':', '\\', 'B', 'I', 'G'});
  const auto ours = [&] { main.FillPaneList(app::Side::kLeft); };
  const auto check = [&] {
    if (main.List1.ListCount() != 1 + kFiles) throw std::runtime_error("wrong entry count");
  };
  const auto fresh = [&] { program.Disk().DropCaches(); };
  const std::string rowName = "pane listing 10k files on an sftp drive";
  Row row = Compare(
      kRuns, rowName, "ls -1 -a (same sshfs mount)", fresh, ours,
      [&] {
        RunOrThrow({"ls", "-1", "-a", mnt + "/BIG"});
      },
      check);
  // sshfs lists names without their kinds, so a pane asks each entry whether it is a folder;
  // `ls -F` has to do the same.
  Row typed = Compare(
      kRuns, rowName, "ls -1 -a -F (same sshfs mount)", fresh, ours,
      [&] {
        RunOrThrow({"ls", "-1", "-a", "-F", mnt + "/BIG"});
      },
      check);
  // A folder not looked at for a while: the kernel has let go of what it knew of the entries,
  // and each of them is a question to the server.
  Row cold = Compare(
      3, rowName + ", 2 s after the last look", "ls -1 -a -F (same sshfs mount)",
      [&] {
        fresh();
        sleep(2);
      },
      ours,
      [&] {
        RunOrThrow({"ls", "-1", "-a", "-F", mnt + "/BIG"});
      },
      check);
  return {row, typed, cold};
}

Registration reg("sftp", SftpListing);

}  // namespace
}  // namespace zx::bench
