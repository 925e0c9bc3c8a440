/*
 * Works on a host folder through an open descriptor: stats and lists entries, opens neighbours,
 * makes, removes and renames, and reads, writes and puts back DOS attributes. A Folder owns its
 * descriptor and caches the stat taken at opening, which later identity and mount checks compare
 * against. A write through SetFileAttributes decides from one reading of what the file keeps and
 * records an undo for PutBack. AttributeWriter spreads such writes over threads: Submit gathers,
 * Flush queues, Work takes jobs in order, Retire drops finished ones, and Drain waits, undoes and
 * rethrows. Its batch and cached folder have no lock, so one thread at a time may call it.
 */
#include "platform/dosfs/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/dosfs/dos_attrib.h"

namespace zx::dosfs {
namespace {

[[noreturn]] void Fail(int number) { throw DosError(number); }

// The file systems whose own attributes stand for the extended attribute.
bool IsFatMagic(long type) { return type == MSDOS_SUPER_MAGIC; }

}  // namespace

NodeKind NodeKindOf(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFREG: return NodeKind::kFile;
    case S_IFDIR: return NodeKind::kDirectory;
    case S_IFLNK: return NodeKind::kLink;
    case S_IFIFO: return NodeKind::kFifo;
    case S_IFSOCK: return NodeKind::kSocket;
    case S_IFCHR: return NodeKind::kCharDevice;
    case S_IFBLK: return NodeKind::kBlockDevice;
    default: return NodeKind::kUnknown;
  }
}

NodeKind NodeKindOfDirentType(unsigned char type) {
  switch (type) {
    case DT_REG: return NodeKind::kFile;
    case DT_DIR: return NodeKind::kDirectory;
    case DT_LNK: return NodeKind::kLink;
    case DT_FIFO: return NodeKind::kFifo;
    case DT_SOCK: return NodeKind::kSocket;
    case DT_CHR: return NodeKind::kCharDevice;
    case DT_BLK: return NodeKind::kBlockDevice;
    default: return NodeKind::kUnknown;
  }
}

// The mount id is not among the basic stats and has to be asked for by its own bit.
unsigned NodeStatMask() { return STATX_BASIC_STATS | STATX_MNT_ID; }

// Leaves listedOnly as it was, so the result is a full stat only when st did not come from a
// listing.
void FillNodeStat(const struct statx& sx, NodeStat& st) {
  st.mode = sx.stx_mode;
  st.kind = NodeKindOf(sx.stx_mode);
  st.size = sx.stx_size;
  st.blocks = sx.stx_blocks;
  st.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  st.ino = sx.stx_ino;
  // A host that does not know the mount id leaves its mask bit clear; 0 then means unknown, and
  // OpenChild compares ids only when both are nonzero.
  st.mountId = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0;
  // The attributes mask tells whether the host reports this flag at all; without that support the
  // answer is false, not unknown.
  st.mountRoot =
      (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
  st.nlink = sx.stx_nlink;
  st.rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
  st.mtime = timespec{static_cast<time_t>(sx.stx_mtime.tv_sec), static_cast<long>(sx.stx_mtime.tv_nsec)};
  st.atime = timespec{static_cast<time_t>(sx.stx_atime.tv_sec), static_cast<long>(sx.stx_atime.tv_nsec)};
}

Folder::Folder(HostOps& ops, int fd, std::string path) : ops_(&ops), fd_(fd), path_(std::move(path)) {}

// The source is left with descriptor -1, so its destructor closes nothing and the handle keeps
// exactly one owner.
Folder::Folder(Folder&& o) noexcept
    : ops_(o.ops_), fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)), self_(o.self_), fat_(o.fat_) {}

Folder& Folder::operator=(Folder&& o) noexcept {
  // Without this check a self-assignment would close the descriptor and then go on holding its
  // number.
  if (this != &o) {
    if (fd_ >= 0) ops_->Close(fd_);
    ops_ = o.ops_;
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::move(o.path_);
    self_ = o.self_;
    fat_ = o.fat_;
  }
  return *this;
}

Folder::~Folder() {
  if (fd_ >= 0) ops_->Close(fd_);
}

// AT_EMPTY_PATH makes the stat apply to the open descriptor itself, so a rename or swap of the
// path meanwhile cannot change which folder is described.
void Folder::LoadSelf() {
  struct statx sx {};
  if (int e = ops_->StatxAt(fd_, "", AT_EMPTY_PATH, NodeStatMask(), sx)) ThrowErrno(e, true);
  FillNodeStat(sx, self_);
}

Folder Folder::Open(HostOps& ops, const std::string& hostPath) {
  int fd = -1;
  if (int e = ops.Open(hostPath, O_RDONLY | O_DIRECTORY, 0, fd)) {
    if (e == ENOENT || e == ENOTDIR) Fail(kPathNotFound);
    ThrowErrno(e, true);
  }
  // The Folder takes the descriptor over before LoadSelf, which may throw; its destructor then
  // closes it.
  Folder f(ops, fd, hostPath);
  f.LoadSelf();
  return f;
}

Folder Folder::Again() const {
  IsFat();  // known before the handle is shared, so that no two threads learn it at once
  int fd = -1;
  if (int e = ops_->OpenAt(fd_, ".", O_RDONLY | O_DIRECTORY, 0, fd)) ThrowErrno(e, true);
  // The new handle has a descriptor of its own and is closed on its own. The cached stat is
  // copied, not taken again, so both handles report the same identity.
  Folder again(*ops_, fd, path_);
  again.self_ = self_;
  again.fat_ = fat_;
  return again;
}

// Avoids a doubled slash: "/" and "a" give "/a", while "/x" and "a" give "/x/a".
std::string Folder::ChildPath(const std::string& name) const {
  if (!path_.empty() && path_.back() == '/') return path_ + name;
  return path_ + "/" + name;
}

// Asks the host once and keeps the answer in fat_. A failed query counts as not FAT and is kept as
// well, so it is not tried again on this handle.
bool Folder::IsFat() const {
  if (fat_ < 0) {
    struct statfs sf {};
    fat_ = ops_->Fstatfs(fd_, sf) == 0 && IsFatMagic(static_cast<long>(sf.f_type)) ? 1 : 0;
  }
  return fat_ == 1;
}

// Climbs through ".." one handle at a time and compares device and inode at each step. From /a/b/c
// with top /a it opens b, then a, and answers true; with a top elsewhere it goes on to the root,
// whose parent is itself, and answers false.
bool Folder::LiesWithin(const NodeStat& top) const {
  if (self_.SameEntry(top)) return true;
  int fd = -1;
  if (ops_->OpenAt(fd_, "..", O_RDONLY | O_DIRECTORY, 0, fd) != 0) return false;
  Folder up(*ops_, fd, path_ + "/..");
  NodeStat prev = self_;
  for (;;) {
    up.LoadSelf();
    if (up.self_.SameEntry(top)) return true;
    if (up.self_.SameEntry(prev)) return false;  // the root: ".." is itself
    prev = up.self_;
    if (ops_->OpenAt(up.fd_, "..", O_RDONLY | O_DIRECTORY, 0, fd) != 0) return false;
    // The step up was opened from the old handle, which this assignment closes; a deep folder
    // therefore does not pile up descriptors.
    up = Folder(*ops_, fd, up.path_ + "/..");
  }
}

int Folder::StatChild(const std::string& name, NodeStat& st) const {
  struct statx sx {};
  if (int e = ops_->StatxAt(fd_, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, NodeStatMask(), sx)) return e;
  FillNodeStat(sx, st);
  return 0;
}

// Unlike StatChild it leaves out AT_SYMLINK_NOFOLLOW and asks for the type alone. On an error kind
// is left untouched.
int Folder::FollowedKind(const std::string& name, NodeKind& kind) const {
  struct statx sx {};
  if (int e = ops_->StatxAt(fd_, name, AT_NO_AUTOMOUNT, STATX_TYPE, sx)) return e;
  kind = NodeKindOf(sx.stx_mode);
  return 0;
}

std::vector<RawEntry> Folder::ReadEntries() const {
  std::vector<RawEntry> out;
  if (int e = ops_->ListDirFd(fd_, out)) ThrowErrno(e, true);
  return out;
}

Folder Folder::OpenChild(const std::string& name, const NodeStat* expected) const {
  int fd = -1;
  if (int e = ops_->OpenAt(fd_, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0, fd)) {
    if (e == ELOOP) Fail(kPathFileAccessError);  // a link stands there now
    if (e == ENOTDIR) {
      // O_DIRECTORY answers a link this way too; what was looked at as a folder and is none
      // now has been swapped.
      NodeStat now{};
      if (expected || (StatChild(name, now) == 0 && now.kind == NodeKind::kLink)) Fail(kPathFileAccessError);
    }
    if (e == ENOENT || e == ENOTDIR) Fail(kPathNotFound);
    ThrowErrno(e, true);
  }
  // From here the descriptor belongs to child, so each throw below closes it again.
  Folder child(*ops_, fd, ChildPath(name));
  child.LoadSelf();
  // Compares the folder really opened, by its descriptor, with the one looked at before; a second
  // look by name could be swapped in its turn.
  if (expected && !child.self_.SameEntry(*expected)) Fail(kPathFileAccessError);
  // A folder of another mount (even one of the same device, a bind mount) is not part of this
  // tree.
  const bool otherMount = child.self_.mountRoot ||
                          (child.self_.mountId && self_.mountId && child.self_.mountId != self_.mountId) ||
                          child.self_.dev != self_.dev;
  if (otherMount) Fail(kPathFileAccessError);
  // The child passed the mount check, so it lies on the same file system and needs no query of its
  // own.
  child.fat_ = fat_;
  return child;
}

// The path given is only stored as a label; the folder is reached through ".." of this handle and
// accepted by identity.
Folder Folder::OpenParent(const NodeStat& expected, std::string path) const {
  int fd = -1;
  if (int e = ops_->OpenAt(fd_, "..", O_RDONLY | O_DIRECTORY, 0, fd)) ThrowErrno(e, true);
  Folder up(*ops_, fd, std::move(path));
  up.LoadSelf();
  if (!up.self_.SameEntry(expected)) Fail(kPathFileAccessError);
  up.fat_ = fat_;
  return up;
}

// O_NONBLOCK keeps the open of a fifo without a writer from hanging, and O_NOCTTY keeps a terminal
// device from becoming the controlling one. O_DIRECTORY is not asked, so folders open too, which
// Attributes relies on. On success the caller has to close fd.
int Folder::OpenFileChild(const std::string& name, int& fd) const {
  return ops_->OpenAt(fd_, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0, fd);
}

// Tries three sources in turn: the FAT attributes, the extended attribute, then the defaults for
// the name. A source that fails or does not parse falls through to the next. On the FAT path
// read-only comes from the disk's bits; otherwise it comes from the owner write bit, whatever the
// extended attribute says.
unsigned Folder::Attributes(const std::string& name, const NodeStat& st) const {
  const bool isDir = st.kind == NodeKind::kDirectory;
  const bool isLink = st.kind == NodeKind::kLink;
  unsigned bits = 0;
  bool known = false;
  if (IsFat() && !isLink) {
    int fd = -1;
    if (OpenFileChild(name, fd) == 0) {
      std::uint32_t fat = 0;
      if (ops_->Ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &fat) == 0) {
        bits = fat & (kReadOnly | kStoredBits);
        known = true;
      }
      ops_->Close(fd);
    }
    if (known) return bits | (isDir ? unsigned(kDirectory) : 0u);
  }
  std::string value;
  if (!isLink && ops_->GetXattrAt(fd_, name, kDosAttribName, value) == 0) {
    if (const auto parsed = ParseDosAttrib(value)) {
      // Only the stored bits are taken over: a value of 35 (archive, hidden, read-only) gives 34,
      // and the mode decides on read-only below.
      bits = *parsed & kStoredBits;
      known = true;
    }
  }
  if (!known) {
    bool fileLike = st.kind == NodeKind::kFile;
    if (isLink) {
      // A link reads as what it leads to would: archive for a file.
      struct statx sx {};
      // A broken link leads nowhere and so counts neither as a file nor as a folder.
      const bool leads = ops_->StatxAt(fd_, name, 0, STATX_TYPE, sx) == 0;
      fileLike = leads && !S_ISDIR(sx.stx_mode);
      if (leads && S_ISDIR(sx.stx_mode)) bits |= kDirectory;
    }
    bits |= DefaultStoredBits(name, fileLike);
  }
  if (isDir) bits |= kDirectory;
  if (!isLink && !(st.mode & S_IWUSR)) bits |= kReadOnly;
  return bits;
}

void Folder::SetAttributes(const std::string& name, const NodeStat& st, unsigned attributes) const {
  // A link has nothing of its own to write. Asking for what it reads as already succeeds without a
  // change; any other request is refused. The directory bit is left out of the comparison.
  if (st.kind == NodeKind::kLink) {
    const unsigned settable = kReadOnly | kStoredBits;
    if ((Attributes(name, st) & settable) != (attributes & settable)) Fail(kPathFileAccessError);
    return;
  }
  if (st.kind != NodeKind::kFile && st.kind != NodeKind::kDirectory) Fail(kPathFileAccessError);
  int fd = -1;
  NodeStat now{};
  if (int e = OpenForAttributes(name, fd, now)) ThrowErrno(e);
  // Closes the descriptor on each way out, the throwing ones included.
  struct Closer {
    HostOps& ops;
    int fd;
    ~Closer() { ops.Close(fd); }
  } closer{*ops_, fd};
  // The name may have been given to another entry since st was taken; the check is on the
  // descriptor, which is also what gets written.
  if (!now.SameEntry(st)) Fail(kPathFileAccessError);
  SetAttributesOf(fd, name, now, attributes, ReadKept(fd));
}

bool Folder::SetFileAttributes(const std::string& name, const NodeStat& st, unsigned attributes,
                               const std::function<bool(unsigned)>& proceed, AttributeUndo* undo) const {
  // A file that is gone, replaced or refused by proceed gives false, while other failures throw.
  // That lets a walk pass over files that changed under it.
  int fd = -1;
  NodeStat now{};
  if (int e = OpenForAttributes(name, fd, now)) {
    if (e == ELOOP || e == ENOENT) return false;  // a link put there, or gone
    ThrowErrno(e);
  }
  struct Closer {
    HostOps& ops;
    int fd;
    ~Closer() { ops.Close(fd); }
  } closer{*ops_, fd};
  // A file of another mount (a file bound over this one) is not part of this folder's tree.
  if (now.kind != NodeKind::kFile || now.mountRoot || now.dev != self_.dev) return false;
  if (!now.SameEntry(st)) {
    // A union file system may list another inode number than its files show: what only the
    // listing told must then be the entry as it stands now.
    NodeStat here{};
    if (!st.listedOnly || StatChild(name, here) != 0 || !here.SameEntry(now)) return false;
  }
  // Read once and used both for the question to proceed and for the write, so the two cannot rest
  // on different values.
  const Kept kept = ReadKept(fd);
  if (proceed && !proceed(BitsOf(kept, name, now))) return false;
  SetAttributesOf(fd, name, now, attributes, kept, undo);
  return true;
}

// Undoes in the order the mode allows: owner write first, then the extended attribute, then the
// old mode. A 0644 file made 0444 with a new attribute goes to 0644, loses the attribute and needs
// no further chmod.
void Folder::PutBack(const std::string& name, const AttributeUndo& undo) const {
  if (!undo.changed) return;
  int fd = -1;
  NodeStat now{};
  if (OpenForAttributes(name, fd, now) != 0) return;
  struct Closer {
    HostOps& ops;
    int fd;
    ~Closer() { ops.Close(fd); }
  } closer{*ops_, fd};
  // Matched against the identity recorded at the change, so a new file under the old name is not
  // touched.
  if (now.kind != NodeKind::kFile || !now.SameEntry(undo.now)) return;
  if (undo.fat) {
    std::uint32_t bits = undo.fatBits;
    ops_->Ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &bits);
    return;
  }
  mode_t mode = now.mode & 07777;
  if (undo.wroteXattr) {
    if (!(mode & S_IWUSR) && ops_->Fchmod(fd, mode | S_IWUSR) == 0) mode |= S_IWUSR;
    if (undo.present) ops_->Fsetxattr(fd, kDosAttribName, undo.value);
    else ops_->Fremovexattr(fd, kDosAttribName);
  }
  if (mode != undo.mode) ops_->Fchmod(fd, undo.mode);
}

// On FAT the extended attribute is not read at all; if the ioctl fails there, the extended
// attribute is tried instead, and kept.fat stays false for the steps that follow.
Folder::Kept Folder::ReadKept(int fd) const {
  Kept kept;
  if (IsFat() && ops_->Ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &kept.fatBits) == 0) {
    kept.fat = true;
    return kept;
  }
  kept.present = ops_->Fgetxattr(fd, kDosAttribName, kept.value) == 0;
  return kept;
}

unsigned Folder::BitsOf(const Kept& kept, const std::string& name, const NodeStat& now) const {
  const bool isDir = now.kind == NodeKind::kDirectory;
  const unsigned dir = isDir ? unsigned(kDirectory) : 0u;
  if (kept.fat) return (kept.fatBits & (kReadOnly | kStoredBits)) | dir;
  const std::optional<unsigned> parsed = kept.present ? ParseDosAttrib(kept.value) : std::nullopt;
  const unsigned bits = parsed ? (*parsed & kStoredBits) : DefaultStoredBits(name, !isDir);
  return bits | dir | ((now.mode & S_IWUSR) ? 0u : unsigned(kReadOnly));
}

// On success the caller owns fd; after a failed stat it is closed here and set to -1, so an error
// leaves nothing to close.
int Folder::OpenForAttributes(const std::string& name, int& fd, NodeStat& now) const {
  if (int e = ops_->OpenAt(fd_, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0, fd)) return e;
  struct statx sx {};
  if (int e = ops_->StatxAt(fd, "", AT_EMPTY_PATH, NodeStatMask(), sx)) {
    ops_->Close(fd);
    fd = -1;
    return e;
  }
  FillNodeStat(sx, now);
  return 0;
}

// Either reaches the wanted state or tries to restore the old one and throws; undo is filled only
// after success. Example outside FAT: a 0644 file without an attribute, set to 3 (read-only,
// hidden), keeps 0644 while the attribute is written with 3, then becomes 0444.
void Folder::SetAttributesOf(int fd, const std::string& name, const NodeStat& now, unsigned attributes,
                             const Kept& kept, AttributeUndo* undo) const {
  const bool isDir = now.kind == NodeKind::kDirectory;
  const bool readOnly = (attributes & kReadOnly) != 0;
  if (kept.fat) {
    // Bits outside the settable ones are carried over from the disk. With 33 kept (archive,
    // read-only) and 34 asked for (archive, hidden), 34 is written.
    std::uint32_t want =
        (kept.fatBits & ~std::uint32_t(kReadOnly | kStoredBits)) | (attributes & (kReadOnly | kStoredBits));
    if (want == kept.fatBits) return;  // right already: nothing written
    if (int e = ops_->Ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &want)) ThrowErrno(e);
    if (undo) {
      undo->changed = true;
      undo->now = now;
      undo->fat = true;
      undo->fatBits = kept.fatBits;
    }
    return;
  }
  const unsigned wanted = attributes & kStoredBits;
  const std::string& value = kept.value;
  const std::optional<unsigned> parsed = kept.present ? ParseDosAttrib(value) : std::nullopt;
  const bool hasRaw = parsed.has_value();
  const unsigned raw = parsed.value_or(0u);
  const unsigned stored = hasRaw ? (raw & kStoredBits) : DefaultStoredBits(name, !isDir);
  // Samba reads the read-only and directory bits from the attribute too: keep them in step
  // once it is there.
  const unsigned full = wanted | (readOnly ? unsigned(kReadOnly) : 0u) | (isDir ? unsigned(kDirectory) : 0u);
  const unsigned keepMask = kReadOnly | kStoredBits | kDirectory;
  // With a readable attribute present, read-only and directory must match in it too. Without one,
  // nothing is written as long as the defaults for the name already give the wanted bits.
  const bool writeXattr = hasRaw ? ((raw & keepMask) != full) : (stored != wanted);
  const mode_t oldMode = now.mode & 07777;
  // Read-only takes write permission from owner, group and others, but clearing it gives it back
  // to the owner alone: 0664 becomes 0444, and 0444 becomes 0644.
  const mode_t newMode = readOnly ? (oldMode & ~mode_t(0222)) : (oldMode | S_IWUSR);
  // Follows the mode the file really has, so chmodTo skips needless calls and the way back starts
  // from the right place.
  mode_t mode = oldMode;
  const auto chmodTo = [&](mode_t m) {
    if (m == mode) return 0;
    const int e = ops_->Fchmod(fd, m);
    if (e == 0) mode = m;
    return e;
  };
  // The attribute can only be written while the owner may write the file.
  if (int e = chmodTo(writeXattr ? mode_t(newMode | S_IWUSR) : newMode)) ThrowErrno(e);
  if (writeXattr) {
    // Bits of the old value outside the mask are written back unchanged.
    if (int e = ops_->Fsetxattr(fd, kDosAttribName, FormatDosAttrib((raw & ~keepMask) | full))) {
      chmodTo(oldMode);
      if (e == ENOTSUP || e == EOPNOTSUPP) Fail(kPathFileAccessError);
      ThrowErrno(e);
    }
  }
  // If this last step fails the file is still writable by its owner, which is why the attribute is
  // restored before the old mode.
  if (int e = chmodTo(newMode)) {
    // Back to what it was, an attribute that was not there gone again.
    if (writeXattr && kept.present) ops_->Fsetxattr(fd, kDosAttribName, value);
    else if (writeXattr) ops_->Fremovexattr(fd, kDosAttribName);
    chmodTo(oldMode);
    ThrowErrno(e);
  }
  if (undo && (writeXattr || mode != oldMode)) {
    undo->changed = true;
    undo->now = now;
    undo->mode = oldMode;
    undo->wroteXattr = writeXattr;
    undo->present = kept.present;
    if (writeXattr && kept.present) undo->value = value;
  }
}

unsigned Folder::StoredBitsOf(int fd, const std::string& name, bool isDir) const {
  if (IsFat()) {
    std::uint32_t fat = 0;
    if (ops_->Ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &fat) == 0) return fat & (kReadOnly | kStoredBits);
  }
  std::string value;
  if (ops_->Fgetxattr(fd, kDosAttribName, value) == 0)
    if (const auto parsed = ParseDosAttrib(value)) return *parsed & kStoredBits;
  return DefaultStoredBits(name, !isDir);
}

// Changes no permission bits: readOnly only goes into the extended attribute, beside the directory
// bit.
int Folder::WriteStoredBitsOf(int fd, const std::string& name, bool isDir, unsigned bits,
                              bool readOnly) const {
  bits &= kStoredBits;
  if (IsFat()) {
    std::uint32_t fat = 0;
    if (ops_->Ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &fat) == 0) {
      // Read-only follows the mode on FAT; the mode is set apart.
      fat = (fat & ~std::uint32_t(kStoredBits)) | bits;
      return ops_->Ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &fat);
    }
  }
  // Reports success without looking for an attribute that is there already, so it suits entries
  // that have just been made.
  if (bits == DefaultStoredBits(name, !isDir)) return 0;
  return ops_->Fsetxattr(
      fd, kDosAttribName,
      FormatDosAttrib(bits | (readOnly ? unsigned(kReadOnly) : 0u) | (isDir ? unsigned(kDirectory) : 0u)));
}

void Folder::MakeDir(const std::string& name, mode_t mode) const {
  if (int e = ops_->MkDirAt(fd_, name, mode)) {
    if (e == EEXIST) Fail(kFileAlreadyExists);
    ThrowErrno(e, true);
  }
}

void Folder::RemoveEntry(const std::string& name) const {
  if (int e = ops_->UnlinkAt(fd_, name, 0)) {
    if (e == EISDIR) Fail(kPathFileAccessError);
    ThrowErrno(e);
  }
}

void Folder::RemoveDir(const std::string& name) const {
  if (int e = ops_->UnlinkAt(fd_, name, AT_REMOVEDIR)) {
    if (e == ENOTEMPTY || e == EEXIST || e == ENOTDIR) Fail(kPathFileAccessError);
    ThrowErrno(e, true);
  }
}

// The target is not looked at first; the rename itself refuses an existing name, which leaves no
// gap between look and rename.
void Folder::RenameTo(const std::string& name, const Folder& to, const std::string& toName) const {
  if (int e = ops_->RenameAt(fd_, name, to.fd_, toName, RENAME_NOREPLACE)) {
    if (e == EEXIST || e == ENOTEMPTY) Fail(kFileAlreadyExists);
    if (e == EINVAL) Fail(kPathFileAccessError);  // a folder into itself
    ThrowErrno(e);
  }
}

AttributeWriter::AttributeWriter(HostOps& ops, unsigned workers)
    : ops_(ops), workers_(ops.CallsMayOverlap() ? workers : 0) {}

AttributeWriter::~AttributeWriter() {
  try {
    Drain();
  } catch (...) {
    // put back already; the caller that wanted to hear of it drains itself
  }
  {
    // Set under the lock, so a worker between its test and its wait cannot miss the wake-up.
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void AttributeWriter::Submit(const Folder& folder, const std::string& name, const NodeStat& st,
                             unsigned attributes, std::function<bool(unsigned)> proceed) {
  if (workers_ == 0) {
    folder.SetFileAttributes(name, st, attributes, proceed);
    return;
  }
  // The address alone is not enough: another Folder may since live at the same place, so the
  // identity is compared as well. Files of one folder in a row share a single extra handle.
  if (&folder != lastFolder_ || !shared_ || !shared_->Self().SameEntry(folder.Self())) {
    try {
      shared_ = std::make_shared<const Folder>(folder.Again());
    } catch (...) {
      Drain();  // a failure of a file before comes first
      throw;
    }
    lastFolder_ = &folder;
  }
  batch_.push_back(Job{shared_, name, st, attributes, std::move(proceed), false, {}, {}});
  if (batch_.size() >= kBatch) Flush();
}

// Starts the threads on first use, then moves the batch into the queue. Blocks while the queue
// holds kWindow jobs or more.
void AttributeWriter::Flush() {
  if (batch_.empty()) return;
  if (threads_.empty()) {
    for (unsigned t = 0; t < workers_; ++t) {
      try {
        threads_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;  // the ones started do it
      }
    }
    if (threads_.empty()) {
      // No thread to be had: one file after the other, here.
      workers_ = 0;
      std::vector<Job> jobs = std::move(batch_);
      batch_.clear();
      // A throw here leaves the remaining files unwritten, just as a failure does with workers.
      for (Job& j : jobs) j.folder->SetFileAttributes(j.name, j.st, j.attributes, j.proceed);
      return;
    }
  }
  std::unique_lock<std::mutex> lock(mutex_);
  waiting_ = true;
  room_.wait(lock, [&] { return failed_ || jobs_.size() < kWindow; });
  waiting_ = false;
  if (failed_) {
    // These come after the failure: they are not written.
    batch_.clear();
    lock.unlock();
    Drain();
    return;
  }
  for (Job& j : batch_) jobs_.push_back(std::move(j));
  batch_.clear();
  // As many as the files keep busy.
  const std::size_t wanted = std::min(idle_, (jobs_.size() - next_ + kTake - 1) / kTake);
  lock.unlock();
  for (std::size_t i = 0; i < wanted; ++i) wake_.notify_one();
}

// The lock is held except while files are written. Meanwhile the taken jobs stay valid: the queue
// grows at its end, and Retire removes only jobs marked done.
void AttributeWriter::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  Job* taken[kTake];
  for (;;) {
    while (!closing_ && (failed_ || next_ >= jobs_.size())) {
      ++idle_;
      wake_.wait(lock);
      --idle_;
    }
    if (closing_) return;
    // A few files that follow each other at a time: one lock for them, and files whose inodes
    // lie side by side (in one block of the inode table) mostly on one thread.
    const std::size_t n = std::min(kTake, jobs_.size() - next_);
    for (std::size_t i = 0; i < n; ++i) taken[i] = &jobs_[next_ + i];  // a deque keeps them in place
    next_ += n;
    running_ += n;
    lock.unlock();
    bool failed = false;
    for (std::size_t i = 0; i < n && !failed; ++i) {
      Job& job = *taken[i];
      try {
        job.folder->SetFileAttributes(job.name, job.st, job.attributes, job.proceed, &job.undo);
      } catch (...) {
        job.failure = std::current_exception();
        failed = true;  // the ones after it are not written
      }
    }
    lock.lock();
    // Also marks the jobs skipped after a failure. Their undo records no change, so PutBack does
    // nothing for them.
    for (std::size_t i = 0; i < n; ++i) taken[i]->done = true;
    running_ -= n;
    if (failed) failed_ = true;
    Retire();
    if (waiting_) room_.notify_one();
  }
}

// Stops at the first unfinished or failed job, even when later ones are done, so a failure and
// what follows it stay for Drain. The index next_ counts from the front and moves back by one with
// each job dropped.
void AttributeWriter::Retire() {
  while (!jobs_.empty() && jobs_.front().done && !jobs_.front().failure) {
    jobs_.pop_front();
    --next_;
  }
}

void AttributeWriter::Drain() {
  if (workers_ == 0 && threads_.empty()) return;
  Flush();
  std::unique_lock<std::mutex> lock(mutex_);
  waiting_ = true;
  // After a failure no job is taken any more, but the running ones must finish first: one of them
  // may hold an earlier failure, and their pointers lead into the queue.
  room_.wait(lock, [&] { return running_ == 0 && (jobs_.empty() || failed_); });
  waiting_ = false;
  if (!failed_) return;
  // Files are taken in order: every one before the first failure is done, and the ones after
  // it that a worker had got to go back to what they were, the last first.
  std::deque<Job> jobs = std::move(jobs_);
  // The queue and its flags are reset before the lock goes, so the writer can be used again after
  // the throw.
  jobs_.clear();
  next_ = 0;
  failed_ = false;
  lock.unlock();
  std::size_t first = 0;
  while (!jobs[first].failure) ++first;
  // Runs from the last job down to the one after the failure. With five jobs and first at 1, it
  // visits 4, 3 and 2; job 0 keeps its change.
  for (std::size_t k = jobs.size(); k-- > first + 1;)
    if (jobs[k].done && !jobs[k].failure) jobs[k].folder->PutBack(jobs[k].name, jobs[k].undo);
  const std::exception_ptr failure = jobs[first].failure;
  jobs.clear();
  std::rethrow_exception(failure);
}

}  // namespace zx::dosfs
