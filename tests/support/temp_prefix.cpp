/*
 * Makes a throwaway folder laid out as a program prefix, fills it with files, links and
 * attributes, and deletes it with everything in it at the end. The paths its methods take are
 * relative to that folder and are turned into host paths by Host(). Writers create missing parent
 * folders on the way, and a failed system call is mostly turned into an exception by Die(). Snap()
 * records a tree so that Diff() can tell what an operation changed. A separate guard lowers the
 * process's limit of open files for as long as it lives.
 */
#include "support/temp_prefix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace zx::test {
namespace {

// The reason is taken from errno as it stands on entry, so call this straight after the call that
// failed.
[[noreturn]] void Die(const std::string& what, const std::string& path) {
  throw std::runtime_error("TempPrefix: " + what + " " + path + ": " + std::strerror(errno));
}

// Makes each folder that is followed by a slash, so the last part of the path is left alone:
// "/a/b/c" makes "/a" and "/a/b". The scan starts at 1 to pass over the leading slash, and a
// folder that already exists is fine.
void MakeParents(const std::string& path) {
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    const std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) Die("mkdir", part);
  }
}

void WriteAll(const std::string& path, std::string_view content) {
  MakeParents(path);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) Die("open", path);
  std::size_t off = 0;
  // write may take only part of the data, so it goes on from where the last call stopped.
  while (off < content.size()) {
    const ssize_t n = write(fd, content.data() + off, content.size() - off);
    if (n <= 0) {
      close(fd);
      Die("write", path);
    }
    off += static_cast<std::size_t>(n);
  }
  close(fd);
}

// Removes a tree without following links; folders are made accessible first so that a test
// that took their permissions away cannot leave them behind. It goes down and up by descriptor
// (one open at a time, ".." on the way up), so no depth or path length leaves anything behind.
void RemoveTree(const std::string& path) {
  // lstat looks at the entry itself, so a link given as the root is unlinked and its target stays
  // untouched.
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    unlink(path.c_str());
    return;
  }
  chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU);
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  std::vector<std::string> below;             // names from the root down to fd
  std::vector<std::pair<dev_t, ino_t>> kept;  // folders that would not go
  // An inode number is unique only within one file system, so the device is compared too.
  const auto isKept = [&](const struct stat& s) {
    return std::find(kept.begin(), kept.end(), std::pair{s.st_dev, s.st_ino}) != kept.end();
  };
  // Each round deletes what is not a folder in fd, then goes down into one subfolder, or up if
  // there is none. For a root with file x and folder b holding y: round one deletes x and enters
  // b, round two deletes y, goes up and removes b, round three finds nothing and ends.
  for (;;) {
    std::string down;
    // closedir closes the descriptor it was given, and fd is still needed for the calls relative
    // to it, so the scan gets a duplicate.
    if (const int scan = dup(fd); scan >= 0) {
      if (DIR* d = fdopendir(scan)) {
        // All names are read before anything is deleted, because removing entries during readdir
        // leaves it open which ones are still returned.
        std::vector<std::string> names;
        while (dirent* e = readdir(d))
          if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
        closedir(d);
        for (const std::string& n : names) {
          struct stat es {};
          if (fstatat(fd, n.c_str(), &es, AT_SYMLINK_NOFOLLOW) != 0) continue;
          if (!S_ISDIR(es.st_mode)) {
            unlinkat(fd, n.c_str(), 0);
          } else if (down.empty() && !isKept(es)) {
            // Owner rights are needed to open the folder and to delete what is in it.
            fchmodat(fd, n.c_str(), (es.st_mode & 07777) | S_IRWXU, 0);
            down = n;
          }
        }
      } else {
        close(scan);
      }
    }
    if (!down.empty()) {
      const int child = openat(fd, down.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) {
        close(fd);
        fd = child;
        below.push_back(down);
        continue;
      }
      struct stat cs {};
      if (fstatat(fd, down.c_str(), &cs, AT_SYMLINK_NOFOLLOW) == 0) kept.emplace_back(cs.st_dev, cs.st_ino);
      continue;
    }
    // No names left means fd is the root itself, which is removed by its path after the loop.
    if (below.empty()) break;
    struct stat self {};
    // Its identity is taken while fd still refers to it; once up in the parent, only its name is
    // at hand.
    fstat(fd, &self);
    const int up = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    if (up < 0) return;
    fd = up;
    // A folder that cannot be removed is remembered, or the next scan of its parent would enter it
    // again without end.
    if (unlinkat(fd, below.back().c_str(), AT_REMOVEDIR) != 0) kept.emplace_back(self.st_dev, self.st_ino);
    below.pop_back();
  }
  close(fd);
  rmdir(path.c_str());
}

// The cast keeps bytes above 127 from being sign-extended into the upper bits of the hash.
std::uint64_t Fnv1a(std::string_view data) {
  std::uint64_t h = 1469598103934665603ULL;
  for (const char c : data) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  return h;
}

long long Nanos(const timespec& ts) { return ts.tv_sec * 1000000000LL + ts.tv_nsec; }

}  // namespace

TempPrefix::TempPrefix() : TempPrefix(Options{}) {}

TempPrefix::TempPrefix(Options options) {
  const char* tmp = std::getenv("TMPDIR");
  // An unset and an empty TMPDIR both fall back to /tmp.
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/zx-test-XXXXXX";
  // mkdtemp replaces the X's in the buffer itself, so path_ may be set only afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) Die("mkdtemp", tmpl);
  path_ = tmpl;
  if (options.noTable) return;
  Dir("drive_c/WINDOWS");
  Dir("drive_d");
  std::string table = "C: " + DriveC() + "\nD: " + DriveD() + "\n";
  for (const auto& [letter, folder] : options.extraDrives) {
    Dir(folder);
    table += std::string{letter} + ": " + Host(folder) + "\n";
  }
  // This drive is listed in the table but its folder is not made: 'E' points to "missing_E", which
  // does not exist.
  if (options.missingDrive) {
    table += std::string{options.missingDrive} + ": " + Host(std::string("missing_") + options.missingDrive) +
             "\n";
  }
  WriteAll(Host("drives"), table);
}

TempPrefix::~TempPrefix() { RemoveTree(path_); }

// An empty path gives the prefix folder itself, without a trailing slash.
std::string TempPrefix::Host(std::string_view rel) const {
  if (rel.empty()) return path_;
  return path_ + "/" + std::string(rel);
}

std::unique_ptr<dosfs::Disk> TempPrefix::OpenDisk(dosfs::HostOps& ops) const {
  return std::make_unique<dosfs::Disk>(path_, ops);
}

void TempPrefix::Dir(std::string_view rel) const {
  const std::string p = Host(rel);
  // The added slash makes MakeParents create the last part as well.
  MakeParents(p + "/");
}

void TempPrefix::File(std::string_view rel, std::string_view content) const { WriteAll(Host(rel), content); }

// The bytes depend only on the size and the seed, so a test can compute again what a file should
// hold. With the same seed, a shorter pattern is the beginning of a longer one. The unsigned
// arithmetic wraps by definition.
std::string TempPrefix::Pattern(std::uint64_t size, unsigned seed) {
  std::string data(size, '\0');
  std::uint32_t x = 2463534242u ^ (seed * 2654435761u);
  for (std::uint64_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    data[i] = static_cast<char>(x & 0xFF);
  }
  return data;
}

void TempPrefix::FileOfSize(std::string_view rel, std::uint64_t size, unsigned seed) const {
  WriteAll(Host(rel), Pattern(size, seed));
}

// The target is stored as given and need not exist. An entry already at this path makes the call
// fail.
void TempPrefix::Link(std::string_view rel, std::string_view target) const {
  const std::string p = Host(rel);
  MakeParents(p);
  if (symlink(std::string(target).c_str(), p.c_str()) != 0) Die("symlink", p);
}

void TempPrefix::SetDosAttrib(std::string_view rel, std::string_view raw) const {
  const std::string p = Host(rel);
  if (lsetxattr(p.c_str(), "user.DOSATTRIB", raw.data(), raw.size(), 0) != 0) Die("setxattr", p);
}

// chmod follows a link, whereas Mode() reports on the link itself.
void TempPrefix::SetMode(std::string_view rel, mode_t mode) const {
  const std::string p = Host(rel);
  if (chmod(p.c_str(), mode) != 0) Die("chmod", p);
}

void TempPrefix::SetMTime(std::string_view rel, dosfs::FileTime when) const {
  const std::string p = Host(rel);
  const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  // The first entry is the access time, which UTIME_OMIT leaves as it is.
  timespec times[2] = {{0, UTIME_OMIT}, {}};
  times[1].tv_sec = static_cast<time_t>(ns / 1000000000LL);
  times[1].tv_nsec = static_cast<long>(ns % 1000000000LL);
  // Division rounds toward zero, so a time before 1970 can leave negative nanoseconds, which
  // utimensat rejects. For -1.5 s the parts are -1 and -500000000; borrowing a second gives -2 and
  // 500000000.
  if (times[1].tv_nsec < 0) {
    times[1].tv_nsec += 1000000000L;
    --times[1].tv_sec;
  }
  if (utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) Die("utimensat", p);
}

// A link counts as existing even when its target does not.
bool TempPrefix::Exists(std::string_view rel) const {
  struct stat st {};
  return lstat(Host(rel).c_str(), &st) == 0;
}

std::string TempPrefix::Read(std::string_view rel) const {
  const std::string p = Host(rel);
  const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Die("open", p);
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      close(fd);
      Die("read", p);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return out;
}

// An empty attribute comes back as "", while nullopt stands for any failure to read it, including
// a value longer than the buffer.
std::optional<std::string> TempPrefix::DosAttrib(std::string_view rel) const {
  const std::string p = Host(rel);
  char buf[256];
  const ssize_t n = lgetxattr(p.c_str(), "user.DOSATTRIB", buf, sizeof buf);
  if (n < 0) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

mode_t TempPrefix::Mode(std::string_view rel) const {
  struct stat st {};
  if (lstat(Host(rel).c_str(), &st) != 0) Die("lstat", Host(rel));
  return st.st_mode & 07777;
}

dosfs::FileTime TempPrefix::MTime(std::string_view rel) const {
  struct stat st {};
  if (lstat(Host(rel).c_str(), &st) != 0) Die("lstat", Host(rel));
  return dosfs::FileTime(
      std::chrono::duration_cast<dosfs::FileTime::duration>(std::chrono::nanoseconds(Nanos(st.st_mtim))));
}

std::vector<std::string> TempPrefix::Names(std::string_view rel) const {
  std::vector<std::string> names;
  DIR* d = opendir(Host(rel).c_str());
  if (d == nullptr) Die("opendir", Host(rel));
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  closedir(d);
  // readdir promises no order; sorting lets tests compare the lists directly.
  std::sort(names.begin(), names.end());
  return names;
}

TempPrefix::Snapshot TempPrefix::Snap(std::string_view rel) const {
  Snapshot snap;
  // Folders still to visit, relative to rel, with "" for the start. For rel "drive_c/SRC" and
  // folder "Docs", the file one.txt is read at "drive_c/SRC/Docs/one.txt" but stored as
  // "Docs/one.txt", so snapshots of different folders can be compared.
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    const std::string dirRel = pending.back();
    pending.pop_back();
    const std::string base =
        dirRel.empty() ? std::string(rel) : (rel.empty() ? dirRel : std::string(rel) + "/" + dirRel);
    for (const std::string& name : Names(base)) {
      const std::string key = dirRel.empty() ? name : dirRel + "/" + name;
      const std::string hostRel = base.empty() ? name : base + "/" + name;
      const std::string host = Host(hostRel);
      struct stat st {};
      if (lstat(host.c_str(), &st) != 0) continue;
      Node n;
      if (auto a = DosAttrib(hostRel)) n.dosAttrib = *a;
      if (S_ISDIR(st.st_mode)) {
        // A folder's time is left out: it changes whenever an entry is added or removed, and the
        // folder would then show up as changed too.
        n.type = 'd';
        n.mode = st.st_mode & 07777;
        pending.push_back(key);
      } else if (S_ISLNK(st.st_mode)) {
        // The link's own target text is kept and nothing behind it is visited, so a link back up
        // the tree cannot cause a loop.
        n.type = 'l';
        char buf[4096];
        const ssize_t len = readlink(host.c_str(), buf, sizeof buf);
        if (len > 0) n.linkTarget.assign(buf, static_cast<std::size_t>(len));
        n.mtimeNs = Nanos(st.st_mtim);
      } else if (S_ISREG(st.st_mode)) {
        n.type = 'f';
        n.mode = st.st_mode & 07777;
        n.size = static_cast<std::uint64_t>(st.st_size);
        // The hash reveals new content of the same size. The file must be readable, or Read()
        // throws.
        n.hash = Fnv1a(Read(hostRel));
        n.mtimeNs = Nanos(st.st_mtim);
      } else {
        // Pipes, sockets and the like are not opened, since reading a pipe could block.
        n.type = 'o';
        n.mode = st.st_mode & 07777;
      }
      snap[key] = n;
    }
  }
  return snap;
}

// Equal snapshots give "". A renamed entry appears twice, as removed under the old path and added
// under the new.
std::string TempPrefix::Diff(const Snapshot& before, const Snapshot& after) {
  std::string out;
  for (const auto& [path, node] : before) {
    const auto it = after.find(path);
    if (it == after.end()) {
      out += "removed: " + path + "\n";
    } else if (!(it->second == node)) {
      out += "changed: " + path + "\n";
    }
  }
  for (const auto& [path, node] : after) {
    if (before.find(path) == before.end()) out += "added: " + path + "\n";
  }
  return out;
}

// Each level is made relative to the descriptor of the one above, so the chain can grow deeper
// than a single path may be long. Zero levels make only rel itself.
void TempPrefix::Chain(std::string_view rel, int levels, const std::string& name, const std::string& file,
                       bool onlyDeepest) const {
  Dir(rel);
  int fd = open(Host(rel).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Die("open", Host(rel));
  for (int i = 0; i < levels; ++i) {
    if (mkdirat(fd, name.c_str(), 0755) != 0) Die("mkdirat", name);
    const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    if (next < 0) Die("openat", name);
    fd = next;
    // With three levels and onlyDeepest, the file is made only at i = 2; otherwise each new level
    // gets one.
    if (!file.empty() && (!onlyDeepest || i + 1 == levels)) {
      const int f = openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (f < 0 || write(f, "x", 1) != 1) Die("create", file);
      close(f);
    }
  }
  close(fd);
}

// Only the soft limit is lowered. The hard limit stays, which is what lets the destructor raise
// the soft one again. A limit that is already low enough is left alone.
OpenFileLimit::OpenFileLimit(unsigned long limit) {
  rlimit now{};
  if (getrlimit(RLIMIT_NOFILE, &now) != 0) return;
  soft_ = now.rlim_cur;
  if (now.rlim_cur != RLIM_INFINITY && now.rlim_cur <= limit) return;
  now.rlim_cur = limit;
  lowered_ = setrlimit(RLIMIT_NOFILE, &now) == 0;
}

OpenFileLimit::~OpenFileLimit() {
  if (!lowered_) return;
  // Read afresh so that the current hard limit is passed back unchanged with the saved soft one.
  rlimit now{};
  getrlimit(RLIMIT_NOFILE, &now);
  now.rlim_cur = soft_;
  setrlimit(RLIMIT_NOFILE, &now);
}

}  // namespace zx::test
