#include "platform/system/share_mounter.h"

#include <sstream>

#include "platform/system/host_process.h"
#include "platform/system/program_table.h"

namespace zx::sys {
namespace {

// A mount may wait for a password typed at the terminal or in the desktop's prompt.
constexpr int kMountTimeoutMs = 60000;
constexpr int kQueryTimeoutMs = 10000;
constexpr std::size_t kMaxOutput = 64 * 1024;

// The engine's own words, on one line.
std::string Reason(const RunResult& r, const std::string& engine) {
  if (!r.started) return engine + " could not be started";
  if (r.timedOut) return engine + " did not finish in time";
  std::string text = r.err.empty() ? r.out : r.err;
  std::string out;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    if (static_cast<unsigned char>(c) < 0x20) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.empty()) out = engine + " failed (exit status " + std::to_string(r.exitCode) + ")";
  return out;
}

}  // namespace

std::string ShareMounter::Find(const std::string& name) const {
  const auto found = FindOnHostPath(RealHostView(ops_), name);
  return found ? *found : std::string();
}

std::string ShareMounter::Mount(const dosfs::ShareUrl& share, bool gvfs, const std::string& mountPoint,
                                std::string& folder) {
  if (!terminal_) return MountNow(share, gvfs, mountPoint, folder);
  terminal_->StepAside();
  std::string why;
  try {
    why = MountNow(share, gvfs, mountPoint, folder);
  } catch (...) {
    terminal_->ComeBack();
    throw;
  }
  terminal_->ComeBack();
  return why;
}

std::string ShareMounter::MountNow(const dosfs::ShareUrl& share, bool gvfs, const std::string& mountPoint,
                                   std::string& folder) {
  folder.clear();
  const std::string gio = gvfs ? Find("gio") : std::string();
  if (!gio.empty()) {
    const RunResult mounted = RunToEnd(gio, {"gio", "mount", share.url}, kMaxOutput, kMountTimeoutMs);
    // Already mounted is no failure: the share's folder is asked for either way.
    const RunResult info = RunToEnd(gio, {"gio", "info", share.url}, kMaxOutput, kQueryTimeoutMs);
    std::istringstream lines(info.out);
    for (std::string line; std::getline(lines, line);) {
      const std::string key = "local path: ";
      if (line.compare(0, key.size(), key) == 0) folder = line.substr(key.size());
    }
    if (!folder.empty() && folder.front() == '/') return {};
    folder.clear();
    if (mounted.exitCode != 0) return Reason(mounted, "gio");
    if (info.exitCode != 0) return Reason(info, "gio");
    return "GVfs gives the share no folder on this machine (its FUSE part is not running)";
  }
  if (share.scheme != "sftp") return "GVfs is not running, and only sftp:// shares can be mounted without it";
  const std::string sshfs = Find("sshfs");
  if (sshfs.empty()) return "Neither GVfs nor sshfs is installed to mount the share";
  if (mountPoint.empty()) return "There is no folder to mount the share at";
  const std::string remote = (share.user.empty() ? "" : share.user + "@") + share.host + ":" + share.path;
  // A server that stops answering ends the connection within about six seconds, and with it
  // the mount: a copy onto it then fails instead of waiting for the kernel. No reconnect: a
  // connection made again behind the program's back would ask for a password where no one sees
  // it, and files open on the old one fail all the same.
  std::vector<std::string> args = {"sshfs", "-o",
                                   "ServerAliveInterval=2,ServerAliveCountMax=2,ConnectTimeout=10"};
  if (!share.port.empty()) {
    args.push_back("-p");
    args.push_back(share.port);
  }
  args.push_back("--");
  args.push_back(remote);
  args.push_back(mountPoint);
  const RunResult r = RunToEnd(sshfs, args, kMaxOutput, kMountTimeoutMs);
  if (r.exitCode != 0) return Reason(r, "sshfs");
  folder = mountPoint;
  return {};
}

void ShareMounter::Unmount(const std::string& folder) {
  for (const char* name : {"fusermount3", "fusermount"}) {
    const std::string tool = Find(name);
    if (tool.empty()) continue;
    RunToEnd(tool, {name, "-u", "-z", "--", folder}, kMaxOutput, kQueryTimeoutMs);
    return;
  }
}

}  // namespace zx::sys
