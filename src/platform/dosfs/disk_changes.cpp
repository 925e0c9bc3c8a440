// Changes to the Disk: making and removing directories, removing and renaming files, setting
// a file's time.
#include "platform/dosfs/disk_impl.h"

namespace zx::dosfs {

// ---- changes

void Disk::MkDir(std::string_view dosPath) {
  const HostTarget t = impl_->Locate(*this, dosPath);
  if (t.exists) Fail(kPathFileAccessError);
  Impl::DirChange change(*impl_, t.dir);
  if (int e = ops_->MkDir(t.path, 0777)) {
    if (e == EEXIST) Fail(kPathFileAccessError);
    ThrowErrno(e, true);
  }
  change.Added(t.name);
  change.Commit();
}

void Disk::RmDir(std::string_view dosPath) {
  const HostTarget t = impl_->Locate(*this, dosPath);
  if (t.isRoot) Fail(kPathFileAccessError);
  if (!t.exists || !S_ISDIR(t.st.st_mode)) Fail(kPathNotFound);
  Impl::DirChange change(*impl_, t.dir);
  if (int e = ops_->RmDir(t.path)) {
    if (e == ENOTEMPTY || e == EEXIST) Fail(kPathFileAccessError);
    ThrowErrno(e, true);
  }
  impl_->dirs.erase(t.path);
  change.Removed(t.name);
  change.Commit();
}

void Disk::RemoveFile(std::string_view dosPath) {
  const HostTarget t = impl_->Locate(*this, dosPath);
  if (!t.exists) Fail(kFileNotFound);
  if (t.isRoot || S_ISDIR(t.st.st_mode)) Fail(kPathFileAccessError);
  // A DOS read-only file is not deleted until its attribute is taken away.
  if (S_ISREG(t.st.st_mode) && !(t.st.st_mode & S_IWUSR)) Fail(kPermissionDenied);
  Impl::DirChange change(*impl_, t.dir);
  if (int e = ops_->Unlink(t.path)) ThrowErrno(e);
  change.Removed(t.name);
  change.Commit();
}

void Disk::Rename(std::string_view fromDos, std::string_view toDos) {
  const HostTarget src = impl_->Locate(*this, fromDos);
  if (src.isRoot) Fail(kPathFileAccessError);
  if (!src.exists) Fail(kFileNotFound);
  const HostTarget dst = impl_->Locate(*this, toDos);
  if (dst.isRoot) Fail(kPathFileAccessError);

  const auto sameDir = [&]() {
    if (src.dir == dst.dir) return true;
    struct stat a {
    }, b{};
    return ops_->Stat(src.dir, a) == 0 && ops_->Stat(dst.dir, b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
  };
  std::string targetPath = dst.path;
  if (dst.exists) {
    if (!(dst.name == src.name && sameDir())) Fail(kFileAlreadyExists);
    if (dst.given == src.name) return;          // the very same name: nothing to do
    targetPath = JoinHost(dst.dir, dst.given);  // only the case changes
  }
  // Moving a directory below itself; the host refuses too, but with a less telling error.
  if (S_ISDIR(src.st.st_mode) && dst.dos.size() > src.dos.size() && dst.dos[src.dos.size()] == '\\' &&
      EqualNoCase(dst.dos.substr(0, src.dos.size()), src.dos))
    Fail(kPathFileAccessError);

  Impl::DirChange fromChange(*impl_, src.dir);
  std::optional<Impl::DirChange> toChange;
  if (dst.dir != src.dir) toChange.emplace(*impl_, dst.dir);
  int e = ops_->RenameNoReplace(src.path, targetPath);
  if (e == EEXIST && dst.exists) {
    // A case change on a file system that ignores case itself.
    struct stat st {};
    if (ops_->Lstat(targetPath, st) == 0 && st.st_dev == src.st.st_dev && st.st_ino == src.st.st_ino)
      e = ops_->RenameReplace(src.path, targetPath);
  }
  if (e) ThrowErrno(e);
  if (S_ISDIR(src.st.st_mode)) impl_->dirs.clear();  // cached paths below it moved
  fromChange.Removed(src.name);
  (toChange ? *toChange : fromChange).Added(dst.exists ? dst.given : dst.name);
  fromChange.Commit();
  if (toChange) toChange->Commit();
}

void Disk::SetFileTime(std::string_view dosPath, FileTime when) {
  const HostTarget t = impl_->Locate(*this, dosPath);
  if (!t.exists) Fail(kFileNotFound);
  const timespec times[2] = {{0, UTIME_OMIT}, ToTimespec(when)};
  if (int e = ops_->Utimens(t.path, times, false)) ThrowErrno(e);
}

}  // namespace zx::dosfs
