// A real sftp drive: a loopback sshd with keys made for the test, mounted by sshfs through the
// share mounter, a copy onto it and back, then the server gone while the drive is in use.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dosfs/disk.h"
#include "platform/dosfs/file_copy.h"
#include "platform/system/host_process.h"
#include "platform/system/share_mounter.h"
#include "support/fault_ops.h"
#include "support/temp_prefix.h"

namespace zx::test {
namespace {

// The process and every process below it, found through /proc.
std::vector<pid_t> Tree(pid_t root) {
  std::vector<pid_t> out{root};
  for (std::size_t i = 0; i < out.size(); ++i) {
    DIR* proc = opendir("/proc");
    if (!proc) break;
    while (dirent* e = readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid <= 0) continue;
      FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
      if (!f) continue;
      char buf[512] = {};
      const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
      std::fclose(f);
      const std::string stat(buf, n);
      const std::size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      int ppid = 0;
      char state = 0;
      if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == out[i])
        out.push_back(pid);
    }
    closedir(proc);
  }
  return out;
}

bool Executable(const char* path) { return access(path, X_OK) == 0; }

std::string Compare(const std::string& got, const std::string& want) {
  if (got == want) return {};
  return "bytes differ (" + std::to_string(got.size()) + " vs " + std::to_string(want.size()) + ")";
}

TEST(RunToEnd, GathersOutputErrorAndExitStatus) {
  const auto r = sys::RunToEnd("/bin/sh", {"sh", "-c", "echo out; echo why >&2; exit 3"}, 4096, 60000);
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "why\n");
  EXPECT_FALSE(sys::RunToEnd("sh", {"sh", "-c", "true"}, 4096, 60000).started) << "a relative program";
}

TEST(ShareMounter, SaysWhyWhenNoEngineCanMount) {
  TempPrefix tp;
  tp.Dir("emptybin");
  FaultOps ops;
  ops.SetEnv("PATH", tp.Host("emptybin"));
  sys::ShareMounter mounter(ops);
  dosfs::ShareUrl sftp, smb;
  ASSERT_EQ(dosfs::ParseShareUrl("sftp://u@host/srv", sftp), "");
  ASSERT_EQ(dosfs::ParseShareUrl("smb://server/share", smb), "");
  std::string folder = "unchanged";
  EXPECT_EQ(mounter.Mount(sftp, false, tp.Host("mnt/N"), folder),
            "Neither GVfs nor sshfs is installed to mount the share");
  EXPECT_EQ(folder, "");
  EXPECT_EQ(mounter.Mount(smb, false, tp.Host("mnt/S"), folder),
            "GVfs is not running, and only sftp:// shares can be mounted without it");
}

// A stand-in gio on the PATH: it notes each argument on a line of its own and gives the share
// a folder, so that what reaches the engine is seen as it arrived.
TEST(ShareMounter, HandsTheUrlToGioAsOneArgumentAndTakesItsFolder) {
  TempPrefix tp;
  tp.Dir("share folder");
  tp.File("bin/gio", "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done >> " + tp.Host("args") +
                         "\n[ \"$1\" = info ] && echo \"local path: " + tp.Host("share folder") +
                         "\"\nexit 0\n");
  tp.SetMode("bin/gio", 0755);
  FaultOps ops;
  ops.SetEnv("PATH", tp.Host("bin"));
  sys::ShareMounter mounter(ops);
  dosfs::ShareUrl url;
  ASSERT_EQ(dosfs::ParseShareUrl("smb://server/my share;x=$(id)", url), "");
  std::string folder;
  EXPECT_EQ(mounter.Mount(url, true, tp.Host("mnt/S"), folder), "");
  EXPECT_EQ(folder, tp.Host("share folder"));
  EXPECT_EQ(tp.Read("args"),
            "[mount]\n[smb://server/my share;x=$(id)]\n[info]\n[smb://server/my share;x=$(id)]\n");
}

// The terminal face: the screen steps aside for the whole run of the engine, so that a password
// question of ssh is asked where the user sees it, and comes back even when the mount fails.
class RecordingFace : public sys::TerminalFace {
 public:
  explicit RecordingFace(std::string ranFile) : ranFile_(std::move(ranFile)) {}
  void StepAside() override { calls.push_back(Ran() ? "aside after the engine" : "aside"); }
  void ComeBack() override { calls.push_back(Ran() ? "back" : "back before the engine"); }
  std::vector<std::string> calls;

 private:
  bool Ran() const { return access(ranFile_.c_str(), F_OK) == 0; }
  std::string ranFile_;
};

TEST(ShareMounter, InTheTerminalTheFaceStepsAsideWhileTheEngineRuns) {
  TempPrefix tp;
  tp.File("bin/sshfs",
          "#!/bin/sh\ntouch " + tp.Host("ran") + "\necho 'read: Connection reset by peer' >&2\nexit 1\n");
  tp.SetMode("bin/sshfs", 0755);
  FaultOps ops;
  ops.SetEnv("PATH", tp.Host("bin"));
  sys::ShareMounter mounter(ops);
  EXPECT_FALSE(mounter.NeedsTerminal());
  RecordingFace face(tp.Host("ran"));
  mounter.UseTerminal(&face);
  EXPECT_TRUE(mounter.NeedsTerminal()) << "mounted on the caller's thread only";
  dosfs::ShareUrl url;
  ASSERT_EQ(dosfs::ParseShareUrl("sftp://u@host/srv", url), "");
  std::string folder;
  EXPECT_EQ(mounter.Mount(url, false, tp.Host("mnt/N"), folder), "read: Connection reset by peer");
  EXPECT_EQ(face.calls, (std::vector<std::string>{"aside", "back"}));
}

// A loopback sftp server: keys made for the test, an sshd that ssh starts for each connection
// over a pipe (it writes its pid), and a drives file that names it as N:. `Run` runs a body in a
// child with mounts of its own, where ssh reads its settings from a home of the test's.
class LoopbackSftp {
 public:
  // Why the machine cannot run it, "" when it can.
  static std::string Missing() {
    if (geteuid() != 0) return "needs root for a mount namespace of its own";
    for (const char* tool : {"/usr/bin/sshfs", "/usr/sbin/sshd", "/usr/bin/ssh-keygen", "/usr/bin/ssh"}) {
      if (!Executable(tool)) return std::string(tool) + " is not installed (openssh-server, sshfs)";
    }
    const int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0) return "no usable /dev/fuse here";
    close(fuse);
    return {};
  }

  explicit LoopbackSftp(TempPrefix& tp) : tp_(tp) {}

  // "" when the server is ready to be asked for.
  std::string Prepare() {
    for (const char* key : {"hostkey", "userkey"}) {
      const auto r =
          sys::RunToEnd("/usr/bin/ssh-keygen",
                        {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", tp_.Host(key)}, 4096, 30000);
      if (r.exitCode != 0) return "ssh-keygen: " + r.err;
    }
    tp_.File("sshhome/.ssh/authorized_keys", tp_.Read("userkey.pub"));
    tp_.File("sshd_config", "HostKey " + tp_.Host("hostkey") + "\nAuthorizedKeysFile " +
                                tp_.Host("sshhome/.ssh/authorized_keys") +
                                "\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                                "PermitRootLogin prohibit-password\nStrictModes no\nUsePAM no\n"
                                "Subsystem sftp internal-sftp\n");
    tp_.File("server.sh", "#!/bin/sh\necho $$ > " + tp_.Host("server.pid") + "\nexec /usr/sbin/sshd -i -f " +
                              tp_.Host("sshd_config") + " -E " + tp_.Host("sshd.log") + "\n");
    tp_.SetMode("server.sh", 0755);
    tp_.File("sshhome/.ssh/config", "Host 127.0.0.1\n  ProxyCommand " + tp_.Host("server.sh") +
                                        "\n  IdentityFile " + tp_.Host("userkey") +
                                        "\n  StrictHostKeyChecking no\n  UserKnownHostsFile /dev/null\n  "
                                        "BatchMode yes\n  LogLevel ERROR\n");
    tp_.SetMode("sshhome/.ssh/config", 0600);
    tp_.Dir("served");
    const passwd* me = getpwuid(geteuid());
    if (!me) return "no user";
    home_ = me->pw_dir;
    tp_.File("drives",
             "C: " + tp_.DriveC() + "\nN: sftp://" + me->pw_name + "@127.0.0.1" + tp_.Host("served") + "\n");
    return {};
  }

  // The server's process (sshd) and the ssh client that started it, for the test to stop.
  pid_t Server() const { return static_cast<pid_t>(std::stoi(tp_.Read("server.pid"))); }
  pid_t ClientOf(pid_t server) const {
    FILE* f = std::fopen(("/proc/" + std::to_string(server) + "/stat").c_str(), "r");
    if (!f) return 0;
    char buf[512] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    const std::string stat(buf, n);
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + stat.rfind(')') + 1, " %c %d", &state, &parent) != 2) return 0;
    return parent;
  }

  using Fail = std::function<void(const std::string& what, int code)>;
  // The child's exit status: 0 when the body went through, 77 when no namespace could be had;
  // the body's failures are in Log().
  int Run(const std::function<void(const Fail&)>& body) {
    const std::string log = tp_.Host("child.log");
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
      FILE* out = std::fopen(log.c_str(), "w");
      const Fail fail = [&](const std::string& what, int code) {
        std::fprintf(out, "%s (errno %d)\n", what.c_str(), errno);
        std::fclose(out);
        _exit(code);
      };
      if (unshare(CLONE_NEWNS) != 0) fail("unshare", 77);
      if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("private mounts", 77);
      if (mount(tp_.Host("sshhome").c_str(), home_.c_str(), nullptr, MS_BIND, nullptr) != 0)
        fail("bind home", 77);
      struct stat st {};
      if (stat("/run/sshd", &st) != 0 && mkdir("/run/sshd", 0755) != 0) fail("/run/sshd", 77);
      try {
        body(fail);
      } catch (const std::exception& e) {
        fail(e.what(), 9);
      }
      std::fclose(out);
      _exit(0);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  std::string Log() const {
    return tp_.Read("child.log") + "\nsshd: " + (tp_.Exists("sshd.log") ? tp_.Read("sshd.log") : "");
  }

 private:
  TempPrefix& tp_;
  std::string home_;
};

TEST(SftpDrive, CopiesBothWaysAndIsNotReadyWhenTheServerGoes) {
  if (const std::string why = LoopbackSftp::Missing(); !why.empty()) GTEST_SKIP() << why;
  TempPrefix tp;
  LoopbackSftp server(tp);
  ASSERT_EQ(server.Prepare(), "");
  const int status = server.Run([&](const LoopbackSftp::Fail& fail) {
    sys::ShareMounter mounter;
    auto disk = tp.OpenDisk();
    disk->Drives().UseMounter(&mounter);
    disk->Drives().SetTimeLimit(std::chrono::seconds(10));
    // A file put on the server by someone else, before the drive is used.
    const std::string back = TempPrefix::Pattern(200000, 2);
    tp.File("served/back.bin", back);
    disk->SetCurrentDrive('N');
    if (disk->DriveRoot('N') != tp.Host("mnt/N")) fail("mounted at " + disk->DriveRoot('N'), 1);

    const std::string there = TempPrefix::Pattern(300000, 1);
    dosfs::BinaryFile up = disk->OpenReadWrite("N:\\COPY.BIN", true);
    up.WriteAt(0, there.data(), there.size());
    up.Close();
    if (std::string d = Compare(tp.Read("served/COPY.BIN"), there); !d.empty())
      fail("onto the drive: " + d, 2);
    dosfs::BinaryFile down = disk->OpenRead("N:\\BACK.BIN");
    std::string got(back.size(), '\0');
    down.ReadExactAt(0, got.data(), got.size());
    if (std::string d = Compare(got, back); !d.empty()) fail("from the drive: " + d, 3);
    down.Close();

    // The server goes away for good, and with it the connection (ssh, which started it).
    const pid_t client = server.ClientOf(server.Server());
    if (!client) fail("no server process", 1);
    tp.File("server.sh", "#!/bin/sh\nexit 1\n");  // no server to be had any more
    const std::vector<pid_t> tree = Tree(client);
    for (const pid_t p : tree) kill(p, SIGKILL);
    for (const pid_t p : tree) {
      while (access(("/proc/" + std::to_string(p)).c_str(), F_OK) == 0) usleep(1000);
    }
    if (disk->DriveReady('N')) fail("the drive is ready without its server", 4);
    int number = 0;
    try {
      disk->List("N:\\");
    } catch (const dosfs::DosError& e) {
      number = e.number();
    }
    if (number != 71) fail("listing gave error " + std::to_string(number), 5);
    if (tp.Exists("mnt/N/COPY.BIN")) fail("the mount folder shows the share's files", 5);
    std::uint64_t free = 0;
    if (disk->Drives().FreeBytes('N', free) != 71) fail("free space of a gone share", 6);
    // Other drives go on.
    disk->SetCurrentDrive('C');
    disk->List("C:\\");
  });
  if (status == 77) GTEST_SKIP() << "no mount namespace here: " << tp.Read("child.log");
  EXPECT_EQ(status, 0) << server.Log();
}

// The real host, but the copy's first write of data runs an action first: there the test
// freezes the server.
class WriteHookOps : public dosfs::HostOps {
 public:
  explicit WriteHookOps(std::function<void()> action) : action_(std::move(action)) {}
  bool CallsMayOverlap() const override { return true; }
  int Write(int fd, const void* buf, std::size_t n, std::size_t& put) override {
    Hook();
    return HostOps::Write(fd, buf, n, put);
  }
  int Pwrite(int fd, const void* buf, std::size_t n, std::uint64_t offset, std::size_t& put) override {
    Hook();
    return HostOps::Pwrite(fd, buf, n, offset, put);
  }
  int CopyFileRange(int in, int out, std::size_t n, std::size_t& copied) override {
    Hook();
    return HostOps::CopyFileRange(in, out, n, copied);
  }

 private:
  void Hook() { std::call_once(once_, action_); }
  std::function<void()> action_;
  std::once_flag once_;
};

// A server that stops answering in the middle of a copy (a network gone, not a connection
// closed): ssh's keep-alive gives up within seconds, and the copy fails as on a disk that went
// away instead of waiting for ever; nothing is left under the file's name.
TEST(SftpDrive, ACopyToAServerThatStopsAnsweringFailsAndLeavesNoFileOfThatName) {
  if (const std::string why = LoopbackSftp::Missing(); !why.empty()) GTEST_SKIP() << why;
  TempPrefix tp;
  LoopbackSftp server(tp);
  ASSERT_EQ(server.Prepare(), "");
  tp.FileOfSize("local/big.bin", 8 << 20, 3);
  const int status = server.Run([&](const LoopbackSftp::Fail& fail) {
    sys::ShareMounter mounter;
    auto disk = tp.OpenDisk();
    disk->Drives().UseMounter(&mounter);
    disk->SetCurrentDrive('N');
    const pid_t sshd = server.Server();
    WriteHookOps ops([&] { kill(sshd, SIGSTOP); });
    const dosfs::Folder from = dosfs::Folder::Open(ops, tp.Host("local"));
    auto to = std::make_shared<const dosfs::Folder>(dosfs::Folder::Open(ops, disk->DriveRoot('N')));
    dosfs::NodeStat st{};
    if (from.StatChild("big.bin", st) != 0) fail("no source", 1);
    int number = 0;
    {
      dosfs::FileCopier copier(ops);
      try {
        copier.Copy(from, "big.bin", st, to, "BIG.BIN");
      } catch (const dosfs::DosError& e) {
        number = e.number();
      }
    }
    kill(sshd, SIGKILL);
    if (number != 57 && number != 71) fail("the copy ended with error " + std::to_string(number), 2);
    if (tp.Exists("served/BIG.BIN")) fail("a file of that name is on the server", 3);
    if (disk->DriveReady('N')) fail("the drive is ready without its server", 4);
  });
  if (status == 77) GTEST_SKIP() << "no mount namespace here: " << tp.Read("child.log");
  EXPECT_EQ(status, 0) << server.Log();
}

}  // namespace
}  // namespace zx::test
