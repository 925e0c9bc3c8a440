// The Disk: the machine under its prefix, its drives and their free space.
#include "platform/dosfs/disk_impl.h"

namespace zx::dosfs {

// ---------------------------------------------------------------------------------------------
// Disk: the machine

namespace {

int ReadWholeFile(HostOps& ops, const std::string& path, std::string& text) {
  int fd = -1;
  if (int e = ops.Open(path, O_RDONLY, 0, fd)) return e;
  text.clear();
  char buf[8192];
  int err = 0;
  for (;;) {
    std::size_t got = 0;
    err = ops.Read(fd, buf, sizeof buf, got);
    if (err || got == 0) break;
    text.append(buf, got);
    if (text.size() > (1u << 20)) {  // a drive table is small; this is not one
      err = EFBIG;
      break;
    }
  }
  ops.Close(fd);
  return err;
}

int WriteWholeFile(HostOps& ops, const std::string& path, const std::string& text) {
  int fd = -1;
  if (int e = ops.Open(path, O_WRONLY | O_CREAT | O_EXCL, 0666, fd)) return e;
  int err = 0;
  for (std::size_t off = 0; off < text.size() && !err;) {
    std::size_t put = 0;
    err = ops.Write(fd, text.data() + off, text.size() - off, put);
    if (!err && put == 0) err = EIO;
    off += put;
  }
  const int closeErr = ops.Close(fd);
  return err ? err : closeErr;
}

int MakeDirs(HostOps& ops, const std::string& path) {
  struct stat st {};
  if (ops.Stat(path, st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    if (int e = MakeDirs(ops, path.substr(0, slash))) return e;
  }
  const int e = ops.MkDir(path, 0777);
  return e == EEXIST ? 0 : e;
}

bool SafeTableText(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  for (char c : path) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  return Trim(path) == path;
}

std::string AbsoluteHost(HostOps& ops, const std::string& path) {
  if (!path.empty() && path.front() == '/') return NormalizeHost(path);
  std::string cwd;
  if (ops.GetCwd(cwd) != 0) return {};
  return NormalizeHost(cwd + "/" + path);
}

}  // namespace

Disk::Disk(std::string prefix, HostOps& ops)
    : prefix_(AbsoluteHost(ops, prefix)),
      ops_(&ops),
      drives_(std::make_unique<DriveTable>(ops)),
      impl_(std::make_unique<Impl>(ops)) {
  impl_->drives = drives_.get();
  if (prefix_.empty()) Fail(kPathNotFound);
  if (int e = MakeDirs(ops, prefix_)) ThrowErrno(e, true);

  const std::string table = DriveTablePath();
  std::string text;
  int e = ReadWholeFile(ops, table, text);
  if (e == ENOENT) {
    // First run: the program's own disk C: with its Windows directory, the home, the root.
    const std::string driveC = prefix_ + "/drive_c";
    if (int m = MakeDirs(ops, driveC + "/WINDOWS")) ThrowErrno(m, true);
    std::string defaults =
        "; Zandorix drives: one line per drive, \"<letter>: <host folder>\".\n"
        "; Lines starting with \";\" or \"#\" are comments. A drive whose folder is missing\n"
        "; behaves as a drive without a disk in it.\n";
    if (SafeTableText(driveC)) defaults += "C: " + driveC + "\n";
    const auto home = ops.GetEnv("HOME");
    if (home && SafeTableText(*home)) defaults += "H: " + NormalizeHost(*home) + "\n";
    defaults += "Z: /\n";
    // Written aside and put in place without replacing, so that a second instance starting at
    // the same moment keeps the first one's table.
    const std::string temp = table + ".new-" +
                             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() ^
                                            static_cast<long long>(reinterpret_cast<std::uintptr_t>(this)));
    int w = WriteWholeFile(ops, temp, defaults);
    if (w != EEXIST) {  // EEXIST: not ours to remove
      if (!w) w = ops.RenameNoReplace(temp, table);
      if (w) ops.Unlink(temp);
    }
    if (w && w != EEXIST) ThrowErrno(w);
    e = ReadWholeFile(ops, table, text);
  }
  if (e) ThrowErrno(e);

  drives_->Load(text);
  drives_->SetMountFolder(prefix_ + "/mnt");
  for (const auto& [letter, d] : drives_->All()) {
    std::string canon;
    if (!d.root.empty() && ops.RealPath(d.root, canon) == 0 && canon != d.root)
      impl_->canonicalRoots[letter] = canon;
  }

  const std::vector<char> letters = drives_->Letters();
  if (!letters.empty() && !drives_->Find('C')) currentDrive_ = letters.front();
  std::string cwd;
  if (ops.GetCwd(cwd) == 0) {
    if (const auto dos = ToDos(cwd)) {
      try {
        const std::string dir = ExistingDir(*dos);
        currentDrive_ = dir[0];
        currentDirs_[dir[0]] = dir;
      } catch (const DosError&) {
        // not reachable through the table after all: stay at the root of C:
      }
    }
  }
}

Disk::~Disk() = default;

std::string Disk::DefaultPrefix(HostOps& ops) {
  const auto usable = [](const std::optional<std::string>& v) { return v && !v->empty(); };
  const auto own = ops.GetEnv("ZANDORIX_PREFIX");
  if (usable(own)) return AbsoluteHost(ops, *own);
  const auto xdg = ops.GetEnv("XDG_DATA_HOME");
  // Relative values are to be ignored by the rules of that variable.
  if (usable(xdg) && xdg->front() == '/') return NormalizeHost(*xdg + "/zandorix");
  const auto home = ops.GetEnv("HOME");
  if (usable(home) && home->front() == '/') return NormalizeHost(*home + "/.local/share/zandorix");
  Fail(kPathNotFound);
}

std::string Disk::DriveTablePath() const { return prefix_ + "/drives"; }

std::vector<char> Disk::DriveLetters() const { return drives_->Letters(); }

bool Disk::HasDrive(char letter) const { return drives_->Find(letter) != nullptr; }

std::string Disk::DriveRoot(char letter) const {
  const Drive* d = drives_->Find(letter);
  if (!d) Fail(kDeviceUnavailable);
  return d->root.empty() ? d->share : d->root;
}

bool Disk::DriveReady(char letter) const {
  const Drive* d = drives_->Find(letter);
  if (!d) return false;
  // A share not mounted yet is not ready: asking starts no engine, choosing the drive does.
  return drives_->Ready(letter);
}

void Disk::FollowMounts(MachineFiles files) {
  drives_->FollowMounts(std::move(files));
  // Started in a folder of a volume that has only now got its letter: that is where we are.
  std::string cwd;
  if (ops_->GetCwd(cwd) != 0) return;
  const auto dos = ToDos(cwd);
  if (!dos || (*dos)[0] == currentDrive_) return;
  const Drive* d = drives_->Find((*dos)[0]);
  if (!d || d->key.empty()) return;
  try {
    const std::string dir = ExistingDir(*dos);
    currentDrive_ = dir[0];
    currentDirs_[dir[0]] = dir;
  } catch (const DosError&) {
  }
}

bool Disk::UpdateDrives() { return drives_->Update(); }

std::uint64_t Disk::FreeBytes(char letter) const {
  const Drive* d = drives_->Find(letter);
  if (!d) Fail(kDeviceUnavailable);
  if (d->root.empty() && !d->share.empty()) drives_->RootForUse(d->letter);  // mounts the share
  std::uint64_t bytes = 0;
  if (int e = drives_->FreeBytes(letter, bytes)) Fail(e);
  return bytes;
}

}  // namespace zx::dosfs
