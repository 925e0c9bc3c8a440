#include "platform/dosfs/drive_table.h"

#include <fcntl.h>
#include <sys/poll.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/dosfs/dos_error.h"
#include "platform/dosfs/utf8.h"

namespace zx::dosfs {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

[[noreturn]] void ShareNotReady(const std::string& why) {
  throw DosError(kDiskNotReady, ErrorText(kDiskNotReady) + ": " + why);
}

// Valid UTF-8 without control characters: what a drive table line may hold.
bool CleanText(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    if (!utf8::Decode(s, i, cp)) return false;
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) return false;
  }
  return true;
}

bool IsUnderHost(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// mountinfo writes blank, tab, newline and "\" in paths as "\040", "\011", "\012", "\134".
std::string UnescapeOctal(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size()) {
      const char a = s[i + 1], b = s[i + 2], c = s[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// udev writes unsafe bytes of a label in /dev/disk/by-label as "\x20".
std::string UnescapeHex(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
      const int hi = HexValue(s[i + 2]), lo = HexValue(s[i + 3]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 3;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ') ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// FUSE file systems that are the desktop's plumbing rather than a disk or a share.
bool IsPlumbingFuse(std::string_view type) {
  static constexpr std::string_view kPlumbing[] = {
      "fuse.portal",     "fuse.xdg-document-portal", "fuse.lxcfs", "fuse.snapfuse",
      "fuse.gvfsd-fuse", "fuse.gvfs-fuse-daemon",    "fuse.doc"};
  return std::find(std::begin(kPlumbing), std::end(kPlumbing), type) != std::end(kPlumbing);
}

bool IsGvfs(std::string_view type) { return type == "fuse.gvfsd-fuse" || type == "fuse.gvfs-fuse-daemon"; }

bool IsNetworkType(std::string_view type) {
  static constexpr std::string_view kNetwork[] = {"nfs",   "nfs4", "cifs", "smb3",
                                                  "smbfs", "ceph", "afs",  "9p"};
  if (std::find(std::begin(kNetwork), std::end(kNetwork), type) != std::end(kNetwork)) return true;
  return StartsWith(type, "fuse.") && !IsPlumbingFuse(type);
}

bool UrlHostChar(char c) { return IsLetter(c) || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_'; }

// "sftp://user:secret@host/path" -> "sftp://host/path".
std::string WithoutUserInfo(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  const std::size_t start = scheme + 3;
  const std::size_t slash = url.find('/', start);
  const std::size_t at = url.substr(0, slash).rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(url);
  return std::string(url.substr(0, start)) + std::string(url.substr(at + 1));
}

}  // namespace

std::string_view DriveKindName(DriveKind kind) {
  switch (kind) {
    case DriveKind::kFixed: return "fixed";
    case DriveKind::kRemovable: return "removable";
    case DriveKind::kCdRom: return "cdrom";
    case DriveKind::kNetwork: return "network";
  }
  return "fixed";
}

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  std::vector<MountEntry> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::vector<std::string_view> f = Fields(text.substr(pos, end - pos));
    pos = end + 1;
    // id parent major:minor root mount-point options [optional fields...] - type source super
    const auto dash = std::find(f.begin(), f.end(), std::string_view("-"));
    if (f.size() < 6 || dash == f.end() || dash - f.begin() < 6 || f.end() - dash < 3) continue;
    MountEntry m;
    for (char c : f[0]) {
      if (c < '0' || c > '9') {
        m.id = -1;
        break;
      }
      m.id = m.id * 10 + (c - '0');
    }
    if (m.id < 0 || f[2].find(':') == std::string_view::npos) continue;
    m.device = std::string(f[2]);
    m.root = UnescapeOctal(f[3]);
    m.mountPoint = UnescapeOctal(f[4]);
    m.fsType = UnescapeOctal(*(dash + 1));
    m.source = UnescapeOctal(*(dash + 2));
    if (m.mountPoint.empty() || m.mountPoint.front() != '/') continue;
    out.push_back(std::move(m));
  }
  return out;
}

std::string ParseShareUrl(std::string_view text, ShareUrl& out) {
  out = ShareUrl{};
  out.url = std::string(text);
  const std::size_t colon = text.find("://");
  if (colon == std::string_view::npos)
    return "A share is named as sftp://user@host/path or smb://server/share";
  out.scheme = std::string(text.substr(0, colon));
  std::transform(out.scheme.begin(), out.scheme.end(), out.scheme.begin(),
                 [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  if (out.scheme != "sftp" && out.scheme != "smb") return "Only sftp:// and smb:// shares can be drives";
  std::string_view rest = text.substr(colon + 3);
  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  out.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view user = authority.substr(0, at);
    if (user.find(':') != std::string_view::npos)
      return "The drives file holds no passwords: name the share without one and the desktop asks for it";
    out.user = std::string(user);
    authority = authority.substr(at + 1);
  }
  const std::size_t portColon = authority.rfind(':');
  if (portColon != std::string_view::npos) {
    out.port = std::string(authority.substr(portColon + 1));
    authority = authority.substr(0, portColon);
    if (out.port.empty() || out.port.size() > 5 ||
        !std::all_of(out.port.begin(), out.port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return "The port of a share is a number";
  }
  out.host = std::string(authority);
  // An engine would take a name that begins with "-" for one of its options.
  if (out.host.empty() || out.host.front() == '-' || (!out.user.empty() && out.user.front() == '-'))
    return "The server of a share is a host name that does not begin with \"-\"";
  if (!std::all_of(out.host.begin(), out.host.end(), UrlHostChar) ||
      !std::all_of(out.user.begin(), out.user.end(), UrlHostChar))
    return "The server and user of a share are plain names (letters, digits, \".\", \"-\", \"_\")";
  // "%20" and the like stand for the bytes an engine without URLs (sshfs) is to be given.
  std::string decoded;
  for (std::size_t i = 0; i < out.path.size(); ++i) {
    if (out.path[i] == '%') {
      const int hi = i + 2 < out.path.size() ? HexValue(out.path[i + 1]) : -1;
      const int lo = i + 2 < out.path.size() ? HexValue(out.path[i + 2]) : -1;
      if (hi < 0 || lo < 0) return "The folder of a share is a plain path";
      decoded.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      decoded.push_back(out.path[i]);
    }
  }
  out.path = decoded;
  if (!CleanText(out.path) || out.path.find("/../") != std::string::npos ||
      (out.path.size() >= 3 && out.path.substr(out.path.size() - 3) == "/.."))
    return "The folder of a share is a plain path";
  return {};
}

// ---------------------------------------------------------------------------------------------
// Asking a drive with a time limit

struct DriveTable::Probe {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  Answer answer;
  std::thread thread;
};

// The engine runs in a worker that owns what it writes; the table takes the result in on its
// own thread.
struct DriveTable::MountJob {
  std::mutex m;
  bool done = false;
  std::string point, folder, why;
  std::thread thread;
};

// Runs the timed calls of one drive on a thread kept for them: a thread started for every call
// costs more than many a call. A call that never returns holds up only this thread, and no
// other call is handed to it meanwhile (the drive answers "not ready" until it is done).
struct DriveTable::Runner {
  std::mutex m;
  std::condition_variable cv;
  std::function<void()> job;
  bool quit = false;

  static void Loop(const std::shared_ptr<Runner>& r) {
    std::unique_lock lock(r->m);
    for (;;) {
      r->cv.wait(lock, [&] { return r->quit || r->job; });
      if (!r->job) return;
      std::function<void()> job = std::move(r->job);
      r->job = nullptr;
      lock.unlock();
      job();
      job = nullptr;  // what it holds goes before the next wait
      lock.lock();
    }
  }
};

DriveTable::DriveTable(HostOps& ops) : ops_(ops) {}

DriveTable::~DriveTable() {
  for (auto& [letter, runner] : runners_) {
    std::lock_guard lock(runner->m);
    runner->quit = true;
    runner->cv.notify_one();
  }
  for (auto& [letter, probe] : probes_) {
    if (!probe->thread.joinable()) continue;
    bool done;
    {
      std::lock_guard lock(probe->m);
      done = probe->done;
    }
    // A drive that never answers must not hold up the end of the program; its thread owns
    // what it touches.
    if (done) {
      probe->thread.join();
    } else {
      probe->thread.detach();
      (void)probe.release();
    }
  }
  // A mount still under way ends within its engine's own time limit; waiting for it lets a mount
  // made at a folder of ours be undone instead of left behind.
  for (auto& [letter, job] : mounting_) {
    job->thread.join();
    if (job->why.empty() && !job->point.empty() &&
        NormalizeHostPath(job->folder) == NormalizeHostPath(job->point))
      mounter_->Unmount(job->folder);
  }
  for (const auto& [letter, d] : drives_) {
    if (d.ownMount && mounter_) mounter_->Unmount(d.root);
  }
  if (watchFd_ >= 0) ops_.Close(watchFd_);
}

DriveTable::Answer DriveTable::Ask(char letter, const std::string& root) {
  const auto askHost = [](HostOps& ops, const std::string& path, Answer& a) {
    struct stat st {};
    a.statErr = ops.Stat(path, st);
    a.isDir = a.statErr == 0 && S_ISDIR(st.st_mode);
    a.device = st.st_dev;
    if (a.isDir) {
      struct statvfs vfs {};
      a.vfsErr = ops.StatVfs(path, vfs);
      if (!a.vfsErr)
        a.freeBytes = static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
    }
    a.answered = true;
  };
  Answer a;
  // A stand-in host that scripts its calls gets them in order, on this thread.
  if (!ops_.CallsMayOverlap()) {
    askHost(ops_, root, a);
    return a;
  }
  std::unique_ptr<Probe>& slot = probes_[letter];
  if (slot && slot->thread.joinable()) {
    {
      std::lock_guard lock(slot->m);
      if (!slot->done) return a;  // still hanging on the last question: not ready, not asked again
    }
    slot->thread.join();
  }
  slot = std::make_unique<Probe>();
  Probe* p = slot.get();
  HostOps* ops = &ops_;
  p->thread = std::thread([p, ops, root, askHost] {
    Answer got;
    askHost(*ops, root, got);
    std::lock_guard lock(p->m);
    p->answer = got;
    p->done = true;
    p->cv.notify_all();
  });
  std::unique_lock lock(p->m);
  if (!p->cv.wait_for(lock, limit_, [p] { return p->done; })) return a;
  a = p->answer;
  lock.unlock();
  p->thread.join();
  return a;
}

bool DriveTable::Ready(char letter) {
  const Drive* d = Find(letter);
  if (!d || !d->present || d->root.empty()) return false;
  Answer a = Ask(d->letter, d->root);
  if (a.answered && d->device != 0 && a.device != d->device) {
    // The engine of a share has ended and its folder is a plain folder again: nothing may be
    // written there as if to the share. It is mounted again when next chosen.
    Forget(letter);
    return false;
  }
  // A share whose server has gone may still answer the folder's stat from its cache; the
  // free-space question reaches the server.
  const bool ready = a.answered && a.isDir && (a.vfsErr == 0 || ErrnoToDosError(a.vfsErr) != kDiskNotReady);
  if (ready) {
    lastGood_[d->letter] = ops_.Now();
  } else {
    lastGood_.erase(d->letter);
  }
  return ready;
}

int DriveTable::FreeBytes(char letter, std::uint64_t& bytes) {
  bytes = 0;
  const Drive* d = Find(letter);
  if (!d) return kDeviceUnavailable;
  if (!d->present || d->root.empty()) return kDiskNotReady;
  const Answer a = Ask(d->letter, d->root);
  if (!a.answered || !a.isDir) return kDiskNotReady;
  if (d->device != 0 && a.device != d->device) {
    Forget(letter);
    return kDiskNotReady;
  }
  if (a.vfsErr) return ErrnoToDosError(a.vfsErr, true);
  bytes = a.freeBytes;
  return 0;
}

struct DriveTable::Pending {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  int rc = 0;
  struct stat st {};
  std::vector<RawEntry> entries;
};

char DriveTable::SlowDriveOf(const std::string& path) const {
  if (!ops_.CallsMayOverlap()) return 0;
  char best = 0;
  std::size_t bestLen = 0;
  for (const auto& [letter, d] : drives_) {
    if (d.kind == DriveKind::kFixed && d.share.empty()) continue;
    if (!d.present || d.root.empty() || !IsUnderHost(path, d.root)) continue;
    if (best == 0 || d.root.size() > bestLen) {
      best = letter;
      bestLen = d.root.size();
    }
  }
  return best;
}

int DriveTable::RunTimed(char letter, Call call, const std::string& path, struct stat* st,
                         std::vector<RawEntry>* entries, const EntryBatch& batch) {
  std::shared_ptr<Pending>& slot = pending_[letter];
  if (slot) {
    std::lock_guard lock(slot->m);
    if (!slot->done) return ETIMEDOUT;
  }
  auto p = std::make_shared<Pending>();
  slot = p;
  std::shared_ptr<Runner>& runner = runners_[letter];
  if (!runner) {
    runner = std::make_shared<Runner>();
    std::thread([r = runner] { Runner::Loop(r); }).detach();
  }
  // The call owns what it writes: a call that never returns holds up no one.
  auto job = [p, ops = &ops_, call, path, batch] {
    struct stat got {};
    std::vector<RawEntry> list;
    int rc = 0;
    switch (call) {
      case Call::kStat: rc = ops->Stat(path, got); break;
      case Call::kLstat: rc = ops->Lstat(path, got); break;
      case Call::kListDir: rc = ops->ListDir(path, list, batch); break;
    }
    std::lock_guard lock(p->m);
    p->rc = rc;
    p->st = got;
    p->entries = std::move(list);
    p->done = true;
    p->cv.notify_all();
  };
  {
    std::lock_guard lock(runner->m);
    runner->job = std::move(job);
  }
  runner->cv.notify_one();
  std::unique_lock lock(p->m);
  if (!p->cv.wait_for(lock, limit_, [&p] { return p->done; })) {
    lastGood_.erase(letter);
    return ETIMEDOUT;
  }
  if (st) *st = p->st;
  if (entries) *entries = std::move(p->entries);
  return p->rc;
}

int DriveTable::Stat(const std::string& path, struct stat& st) {
  const char letter = SlowDriveOf(path);
  return letter ? RunTimed(letter, Call::kStat, path, &st, nullptr) : ops_.Stat(path, st);
}

int DriveTable::Lstat(const std::string& path, struct stat& st) {
  const char letter = SlowDriveOf(path);
  return letter ? RunTimed(letter, Call::kLstat, path, &st, nullptr) : ops_.Lstat(path, st);
}

int DriveTable::ListDir(const std::string& path, std::vector<RawEntry>& out, const EntryBatch& batch) {
  const char letter = SlowDriveOf(path);
  return letter ? RunTimed(letter, Call::kListDir, path, nullptr, &out, batch)
                : ops_.ListDir(path, out, batch);
}

std::string DriveTable::RootForUse(char letter) {
  const auto it = drives_.find(Upper(letter));
  if (it == drives_.end()) throw DosError(kDeviceUnavailable);
  Drive& d = it->second;
  if (d.kind == DriveKind::kFixed && d.share.empty()) return d.root;
  if (!d.present) throw DosError(kDiskNotReady);
  if (d.root.empty()) {
    if (Mounting(d.letter)) ShareNotReady("The share is still being mounted");
    if (backgroundMounts_) {
      if (std::string why = TakeMountFailure(d.letter); !why.empty()) throw DosError(kDiskNotReady, why);
      if (StartMount(d.letter)) ShareNotReady("The share is still being mounted");
    }
    Mount(d);
  }
  struct stat st {};
  if (d.device == 0 && !d.key.empty() && Stat(d.root, st) == 0) d.device = st.st_dev;
  if (d.device != 0) {
    // An unmount leaves the mount point a plain folder: nothing may be written there as if to
    // the volume or share. Asked at each use, as it costs one stat the kernel mostly answers.
    const int e = Stat(d.root, st);
    if (e == 0 && st.st_dev != d.device) {
      if (d.share.empty()) throw DosError(kDiskNotReady);  // the mount watch takes it out
      Forget(d.letter);
    }
    if (e != 0 || d.root.empty()) throw DosError(kDiskNotReady);
  }
  if (!ops_.CallsMayOverlap()) return d.root;
  // A network drive is asked again at most every two seconds: one that does not answer within
  // the limit is not ready, and the window goes on.
  const auto good = lastGood_.find(d.letter);
  if (good != lastGood_.end() && ops_.Now() - good->second < std::chrono::seconds(2)) return d.root;
  if (!Ready(d.letter)) throw DosError(kDiskNotReady);
  return d.root;
}

void DriveTable::Forget(char letter) {
  const auto it = drives_.find(Upper(letter));
  if (it == drives_.end() || it->second.share.empty()) return;
  Drive& d = it->second;
  if (d.ownMount && mounter_) mounter_->Unmount(d.root);
  d.root.clear();
  d.device = 0;
  d.ownMount = false;
  lastGood_.erase(d.letter);
  ++generation_;
}

void DriveTable::PrepareMount(Drive& d, ShareUrl& url, std::string& point) {
  if (!d.problem.empty()) ShareNotReady(d.problem);
  if (std::string why = ParseShareUrl(d.share, url); !why.empty()) ShareNotReady(why);
  if (!mounter_) ShareNotReady("No program is at hand to mount network shares");
  point.clear();
  if (!mountFolder_.empty()) {
    ops_.MkDir(mountFolder_, 0700);
    point = mountFolder_ + "/" + std::string(1, d.letter);
    ops_.MkDir(point, 0700);
  }
}

void DriveTable::Mounted(Drive& d, const std::string& point, const std::string& folder) {
  d.root = NormalizeHostPath(folder);
  if (d.root.empty()) ShareNotReady("The share has no folder on this machine");
  d.ownMount = !point.empty() && d.root == NormalizeHostPath(point);
  const Answer a = Ask(d.letter, d.root);
  if (!a.answered || !a.isDir) {
    d.root.clear();
    ShareNotReady("The share's folder does not answer");
  }
  d.device = a.device;
  lastGood_.erase(d.letter);
  ++generation_;
}

void DriveTable::Mount(Drive& d) {
  ShareUrl url;
  std::string point;
  PrepareMount(d, url, point);
  std::string folder;
  if (std::string why = mounter_->Mount(url, gvfsMounted_, point, folder); !why.empty()) ShareNotReady(why);
  Mounted(d, point, folder);
}

bool DriveTable::StartMount(char letter) {
  letter = Upper(letter);
  if (mounting_.count(letter)) return true;
  const auto it = drives_.find(letter);
  if (it == drives_.end()) return false;
  Drive& d = it->second;
  if (d.share.empty() || !d.root.empty() || !d.present) return false;
  if (!mounter_ || mounter_->NeedsTerminal()) return false;
  ShareUrl url;
  auto job = std::make_shared<MountJob>();
  try {
    PrepareMount(d, url, job->point);
  } catch (const DosError&) {
    return false;  // the use of the drive says why
  }
  mountFailures_.erase(letter);
  job->thread = std::thread([job, mounter = mounter_, url, gvfs = gvfsMounted_] {
    std::string folder, why;
    try {
      why = mounter->Mount(url, gvfs, job->point, folder);
    } catch (const std::exception& e) {
      why = e.what();
    }
    std::lock_guard lock(job->m);
    job->folder = std::move(folder);
    job->why = std::move(why);
    job->done = true;
  });
  mounting_[letter] = std::move(job);
  return true;
}

bool DriveTable::Mounting(char letter) const { return mounting_.count(Upper(letter)) != 0; }

std::string DriveTable::TakeMountFailure(char letter) {
  const auto it = mountFailures_.find(Upper(letter));
  if (it == mountFailures_.end()) return {};
  std::string why = std::move(it->second);
  mountFailures_.erase(it);
  return why;
}

bool DriveTable::CollectMounts() {
  bool any = false;
  for (auto it = mounting_.begin(); it != mounting_.end();) {
    MountJob& job = *it->second;
    {
      std::lock_guard lock(job.m);
      if (!job.done) {
        ++it;
        continue;
      }
    }
    job.thread.join();
    const char letter = it->first;
    Drive& d = drives_[letter];
    if (!job.why.empty()) {
      mountFailures_[letter] = ErrorText(kDiskNotReady) + ": " + job.why;
    } else {
      try {
        Mounted(d, job.point, job.folder);
      } catch (const DosError& e) {
        mountFailures_[letter] = e.message();
      }
    }
    it = mounting_.erase(it);
    any = true;
  }
  return any;
}

// ---------------------------------------------------------------------------------------------
// The table

void DriveTable::Load(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.size() < 3 || !IsLetter(line[0]) || line[1] != ':') continue;
    const std::string_view value = Trim(line.substr(2));
    if (value.empty() || !CleanText(value)) continue;
    const char letter = Upper(line[0]);
    if (drives_.count(letter)) continue;  // the first line for a letter counts
    Drive d;
    d.letter = letter;
    if (value.front() == '/') {
      d.root = NormalizeHostPath(value);
    } else if (value.find("://") != std::string_view::npos) {
      ShareUrl url;
      d.kind = DriveKind::kNetwork;
      d.problem = ParseShareUrl(value, url);
      // A URL that names a password is not kept in memory either.
      d.share = d.problem.empty() ? std::string(value) : WithoutUserInfo(value);
      d.label = url.host;
    } else {
      continue;
    }
    drives_.emplace(letter, std::move(d));
  }
  ++generation_;
}

const Drive* DriveTable::Find(char letter) const {
  const auto it = drives_.find(Upper(letter));
  return it == drives_.end() ? nullptr : &it->second;
}

std::vector<char> DriveTable::Letters() const {
  std::vector<char> out;
  for (const auto& [letter, d] : drives_) {
    if (d.present) out.push_back(letter);
  }
  return out;
}

std::string DriveTable::ReadText(const std::string& path) const {
  int fd = -1;
  if (ops_.Open(path, O_RDONLY, 0, fd)) return {};
  std::string text;
  char buf[8192];
  for (;;) {
    std::size_t got = 0;
    if (ops_.Read(fd, buf, sizeof buf, got) || got == 0) break;
    text.append(buf, got);
    if (text.size() > (16u << 20)) break;
  }
  ops_.Close(fd);
  return text;
}

void DriveTable::FollowMounts(MachineFiles files) {
  files_ = std::move(files);
  following_ = true;
  if (watchFd_ >= 0) ops_.Close(watchFd_);
  watchFd_ = -1;
  // The kernel marks the open mountinfo file with POLLPRI | POLLERR when the mounts change.
  if (ops_.Open(files_.mountInfo, O_RDONLY, 0, watchFd_)) watchFd_ = -1;
  Rescan();
}

bool DriveTable::Update() {
  const bool mounted = CollectMounts();
  if (!following_) return mounted;
  bool changed = false;
  if (watchFd_ >= 0) {
    short revents = 0;
    if (ops_.Poll(watchFd_, POLLPRI, 0, revents) == 0 && (revents & (POLLPRI | POLLERR))) {
      changed = true;
      // Reading the file to its end takes the mark off until the next change.
      std::int64_t at = 0;
      ops_.Lseek(watchFd_, 0, SEEK_SET, at);
      char buf[8192];
      for (;;) {
        std::size_t got = 0;
        if (ops_.Read(watchFd_, buf, sizeof buf, got) || got == 0) break;
      }
    }
  }
  if (!changed && gvfsMounted_ && ops_.Now() - lastScan_ >= std::chrono::seconds(1)) changed = true;
  const bool rescanned = changed && Rescan();
  return rescanned || mounted;
}

bool DriveTable::Rescan() {
  if (!following_) return false;
  lastScan_ = ops_.Now();
  std::vector<MountEntry> mounts = ParseMountInfo(ReadText(files_.mountInfo));

  // Only the last of several mounts at one point can be seen.
  std::map<std::string, std::size_t> lastAt;
  for (std::size_t i = 0; i < mounts.size(); ++i) lastAt[mounts[i].mountPoint] = i;

  // Volume identities: "major:minor" of a block device -> UUID and label, through udev's links.
  std::map<std::string, std::string> uuidOf, labelOf;
  const auto readLinks = [&](const std::string& dir, std::map<std::string, std::string>& into) {
    std::vector<RawEntry> names;
    ops_.ListDir(dir, names);
    for (const RawEntry& e : names) {
      std::string target;
      if (ops_.ReadLink(dir + "/" + e.name, target)) continue;
      std::string dev = std::string(Trim(ReadText(files_.sys + "/class/block/" + BaseName(target) + "/dev")));
      while (!dev.empty() && (dev.back() == '\n')) dev.pop_back();
      if (!dev.empty()) into.emplace(dev, UnescapeHex(e.name));
    }
  };
  readLinks(files_.devDisk + "/by-uuid", uuidOf);
  readLinks(files_.devDisk + "/by-label", labelOf);

  struct Found {
    std::string key, root, label;
    DriveKind kind;
  };
  std::vector<Found> found;
  const auto fixedRoot = [&](const std::string& path) {
    for (const auto& [letter, d] : drives_) {
      if (d.key.empty() && !d.root.empty() &&
          (d.root == path || (!d.share.empty() && IsUnderHost(d.root, path))))
        return true;
    }
    return false;
  };
  bool gvfs = false;
  for (std::size_t i = 0; i < mounts.size(); ++i) {
    const MountEntry& m = mounts[i];
    if (lastAt[m.mountPoint] != i) continue;
    const std::string point = NormalizeHostPath(m.mountPoint);
    if (point.empty() || point == "/" || !CleanText(point) || fixedRoot(point)) continue;
    if (IsGvfs(m.fsType)) {
      // Each folder in GVfs's FUSE folder is one share the desktop has mounted.
      gvfs = true;
      std::vector<RawEntry> shares;
      ops_.ListDir(point, shares);
      std::sort(shares.begin(), shares.end(),
                [](const RawEntry& a, const RawEntry& b) { return a.name < b.name; });
      for (const RawEntry& s : shares) {
        const std::string root = point + "/" + s.name;
        if (!CleanText(s.name) || fixedRoot(root)) continue;
        found.push_back({"gvfs " + s.name, root, s.name, DriveKind::kNetwork});
      }
      continue;
    }
    Found f;
    if (m.fsType == "iso9660" || m.fsType == "udf") {
      f.kind = DriveKind::kCdRom;
    } else if (IsNetworkType(m.fsType)) {
      f.kind = DriveKind::kNetwork;
    } else if (StartsWith(m.source, "/dev/")) {
      const std::string dev = files_.sys + "/dev/block/" + m.device;
      std::string removable = ReadText(dev + "/removable");
      struct stat st {};
      if (removable.empty() && ops_.Stat(dev + "/partition", st) == 0)
        removable = ReadText(dev + "/../removable");
      const bool underMedia = StartsWith(point, "/media/") || StartsWith(point, "/run/media/");
      if (!underMedia && Trim(removable).substr(0, 1) != "1") continue;
      f.kind = DriveKind::kRemovable;
    } else {
      continue;
    }
    const auto uuid = uuidOf.find(m.device);
    if (f.kind == DriveKind::kNetwork) {
      f.key = m.fsType + " " + m.source;
      f.label = m.source;
    } else {
      f.key = uuid != uuidOf.end() ? "uuid " + uuid->second : "source " + m.source;
      const auto label = labelOf.find(m.device);
      if (label != labelOf.end()) f.label = label->second;
    }
    // A label is shown and printed one drive a line: one that is no plain text is left out.
    if (!CleanText(f.label)) f.label.clear();
    // A bind mount of a folder of the volume is another volume to the user.
    if (m.root != "/") f.key += " " + m.root;
    f.root = point;
    found.push_back(std::move(f));
  }
  gvfsMounted_ = gvfs;

  // Letters: the same volume keeps its letter while the program runs; a new one takes the first
  // letter no drive has had, D: to Z:, then the floppy letters.
  const std::map<char, Drive> before = drives_;
  for (auto& [letter, d] : drives_) {
    if (!d.key.empty()) d.present = false;
  }
  for (const Found& f : found) {
    auto known = letterOfKey_.find(f.key);
    if (known != letterOfKey_.end()) {
      Drive& d = drives_[known->second];
      if (d.present) continue;  // the same volume mounted twice: the first mount is its drive
      d.present = true;
      if (d.root != f.root) d.device = 0;
      d.root = f.root;
      d.label = f.label;
      d.kind = f.kind;
      continue;
    }
    char letter = 0;
    for (const char c : std::string_view("DEFGHIJKLMNOPQRSTUVWXYZAB")) {
      if (!drives_.count(c)) {
        letter = c;
        break;
      }
    }
    if (!letter) {
      // Every letter is taken: one kept for a volume that went away is given up.
      for (auto& [l, d] : drives_) {
        if (!d.key.empty() && !d.present) {
          letter = l;
          letterOfKey_.erase(d.key);
          drives_.erase(l);
          break;
        }
      }
    }
    if (!letter) continue;
    Drive d;
    d.letter = letter;
    d.root = f.root;
    d.kind = f.kind;
    d.label = f.label;
    d.key = f.key;
    drives_.emplace(letter, std::move(d));
    letterOfKey_.emplace(f.key, letter);
  }

  const auto same = [](const std::map<char, Drive>& a, const std::map<char, Drive>& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
      if (i->first != j->first || i->second.root != j->second.root ||
          i->second.present != j->second.present || i->second.label != j->second.label ||
          i->second.kind != j->second.kind)
        return false;
    }
    return true;
  };
  if (same(before, drives_)) return false;
  for (const auto& [letter, d] : drives_) {
    if (!d.present) lastGood_.erase(letter);
  }
  ++generation_;
  return true;
}

std::string DescribeDrives(const DriveTable& table) {
  std::string out;
  for (const char letter : table.Letters()) {
    const Drive& d = *table.Find(letter);
    out += letter;
    out += ":\t";
    out += d.root.empty() ? d.share : d.root;
    out += '\t';
    out += DriveKindName(d.kind);
    out += '\t';
    out += d.problem.empty() ? d.label : "refused: " + d.problem;
    out += '\n';
  }
  return out;
}

// Lexical form of an absolute host path: no "//", ".", ".." or trailing "/". Empty when the path
// is not absolute.
std::string NormalizeHostPath(std::string_view p) {
  if (p.empty() || p.front() != '/') return {};
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && p[i] == '/') ++i;
    std::size_t j = i;
    while (j < p.size() && p[j] != '/') ++j;
    const std::string_view c = p.substr(i, j - i);
    if (c.empty() || c == ".") {
    } else if (c == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(c);
    }
    i = j;
  }
  if (parts.empty()) return "/";
  std::string out;
  for (std::string_view c : parts) {
    out += '/';
    out += c;
  }
  return out;
}

}  // namespace zx::dosfs
