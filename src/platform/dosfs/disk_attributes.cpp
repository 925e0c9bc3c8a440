// Reading and setting the DOS attributes of an entry.
#include "platform/dosfs/disk_impl.h"

namespace zx::dosfs {

unsigned Disk::GetAttr(std::string_view dosPath) const { return Info(dosPath).attributes; }

void Disk::SetAttr(std::string_view dosPath, unsigned attributes) {
  const HostTarget t = impl_->Locate(*this, dosPath);
  if (!t.exists) Fail(kFileNotFound);
  if (t.isRoot) Fail(kPathFileAccessError);
  const EntryKind kind = impl_->KindOf(t.path, t.st);
  const unsigned settable = kReadOnly | kStoredBits;
  if (IsLinkKind(kind)) {
    if ((impl_->Attributes(t.path, t.name, kind, t.st.st_mode) & settable) != (attributes & settable))
      Fail(kPathFileAccessError);
    return;
  }
  {
    // A FAT disk keeps the attributes itself.
    const Folder folder = Folder::Open(*ops_, t.dir);
    if (folder.IsFat()) {
      NodeStat st{};
      if (int e = folder.StatChild(t.name, st)) ThrowErrno(e);
      return folder.SetAttributes(t.name, st, attributes);
    }
  }
  const bool readOnly = (attributes & kReadOnly) != 0;
  const unsigned wanted = attributes & kStoredBits;
  bool present = false;
  unsigned raw = 0;
  const unsigned stored = impl_->StoredBits(t.path, t.name, kind, &present, &raw);
  // Samba reads the read-only and directory bits from the attribute too: keep them in step once
  // it is there.
  const unsigned full =
      wanted | (readOnly ? unsigned(kReadOnly) : 0u) | (IsDirKind(kind) ? unsigned(kDirectory) : 0u);
  const unsigned keepMask = kReadOnly | kStoredBits | kDirectory;
  const bool writeXattr = present ? ((raw & keepMask) != full) : (stored != wanted);

  const mode_t oldMode = t.st.st_mode & 07777;
  const mode_t newMode = readOnly ? (oldMode & ~mode_t(0222)) : (oldMode | S_IWUSR);
  // The attribute can only be written while the owner may write the file: lift read-only for
  // that moment, and set it only afterwards.
  mode_t mode = oldMode;
  const auto chmodTo = [&](mode_t m) {
    if (m == mode) return 0;
    const int e = ops_->Chmod(t.path, m);
    if (e == 0) mode = m;
    return e;
  };
  if (int e = chmodTo(writeXattr ? mode_t(newMode | S_IWUSR) : newMode)) ThrowErrno(e);
  if (writeXattr) {
    if (int e = ops_->SetXattr(t.path, kDosAttrib, FormatDosAttrib((raw & ~keepMask) | full))) {
      chmodTo(oldMode);  // leave nothing half done
      if (e == ENOTSUP || e == EOPNOTSUPP) Fail(kPathFileAccessError);
      ThrowErrno(e);
    }
  }
  if (int e = chmodTo(newMode)) {
    if (writeXattr) {
      ops_->SetXattr(t.path, kDosAttrib,
                     FormatDosAttrib(present ? raw : stored | (IsDirKind(kind) ? unsigned(kDirectory) : 0u)));
    }
    chmodTo(oldMode);
    ThrowErrno(e);
  }
}

}  // namespace zx::dosfs
