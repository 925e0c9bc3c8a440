// DOS paths on the Disk: parsing one against the current directories, locating it on the
// host, and the current drive and directories themselves.
#include "platform/dosfs/disk_impl.h"

namespace zx::dosfs {

Parsed Disk::Impl::Parse(const Disk& d, std::string_view dosPath, std::string_view base) {
  ValidateText(dosPath);
  std::string s(dosPath);
  std::replace(s.begin(), s.end(), '/', '\\');
  std::optional<char> drive;
  std::size_t pos = 0;
  if (s.size() >= 2 && s[1] == ':') {
    if (!IsLetter(s[0])) Fail(kBadFileName);
    drive = Upper(s[0]);
    pos = 2;
  }
  const std::string_view rest = std::string_view(s).substr(pos);
  if (rest.find(':') != std::string_view::npos) Fail(kBadFileName);

  std::optional<Parsed> baseParsed;
  if (!base.empty()) baseParsed = Parse(d, base, {});
  Parsed out;
  out.drive = drive ? *drive : (baseParsed ? baseParsed->drive : d.currentDrive_);
  if (!d.drives_->Find(out.drive)) Fail(kDeviceUnavailable);
  const bool absolute = !rest.empty() && rest.front() == '\\';
  if (!absolute) {
    if (baseParsed && baseParsed->drive == out.drive) {
      out.comps = std::move(baseParsed->comps);
    } else {
      const auto cur = d.currentDirs_.find(out.drive);
      if (cur != d.currentDirs_.end()) out.comps = Parse(d, cur->second, {}).comps;
    }
  }
  std::size_t i = 0;
  while (i <= rest.size()) {
    std::size_t j = rest.find('\\', i);
    if (j == std::string_view::npos) j = rest.size();
    const std::string_view c = rest.substr(i, j - i);
    i = j + 1;
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      // A typed "..\..\.." past the root fails, as in DOS.
      if (out.comps.empty()) Fail(kPathNotFound);
      out.comps.pop_back();
      continue;
    }
    // Past 255 bytes only a name of look-alike forms can still stand for a host name.
    if (c.size() > kMaxComponent || (c.size() > 255 && utf8::IsAscii(c))) Fail(kBadFileName);
    out.comps.emplace_back(c);
  }
  std::size_t total = 3;
  for (const std::string& c : out.comps) total += c.size() + 1;
  if (total > kMaxPath) Fail(kBadFileName);
  return out;
}

HostTarget Disk::Impl::Locate(const Disk& d, std::string_view dosPath) {
  const Parsed p = Parse(d, dosPath, {});
  for (const std::string& c : p.comps) {
    if (HasWildcards(c)) Fail(kBadFileName);
  }
  // A share is mounted here on first use; a drive that went or does not answer is not ready.
  const std::string root = d.drives_->RootForUse(p.drive);
  HostTarget t;
  std::vector<std::string> stored;
  std::string cur = root;
  struct stat rootSt {};
  // The whole path is most often named as stored, which is also what a lookup tries first: one
  // lstat of it then stands for the walk through every component and the last one's lookup.
  if (!p.comps.empty()) {
    std::string parent = root;
    for (std::size_t i = 0; i + 1 < p.comps.size(); ++i) parent = JoinHost(parent, p.comps[i]);
    std::string path = JoinHost(parent, p.comps.back());
    const int e = d.drives_->Lstat(path, t.st);
    if (e == ETIMEDOUT) Fail(kDiskNotReady);  // a drive on a network that does not answer
    if (e == 0) {
      t.dir = std::move(parent);
      t.given = p.comps.back();
      t.exists = true;
      t.name = t.given;
      t.shown = t.given;
      t.path = std::move(path);
      t.dos = FormatDos(p.drive, p.comps);
      return t;
    }
    t.st = {};
  }
  // The directories on the way are most often named as stored: one stat of that folder then
  // stands for the walk through every component.
  if (p.comps.size() >= 2) {
    std::string parent = root;
    for (std::size_t i = 0; i + 1 < p.comps.size(); ++i) parent = JoinHost(parent, p.comps[i]);
    struct stat st {};
    if (ops.Stat(parent, st) == 0 && S_ISDIR(st.st_mode)) {
      stored.assign(p.comps.begin(), p.comps.end() - 1);
      cur = std::move(parent);
    }
  }
  if (stored.empty() && (d.drives_->Stat(root, rootSt) != 0 || !S_ISDIR(rootSt.st_mode))) Fail(kDiskNotReady);
  for (std::size_t i = stored.size(); i + 1 < p.comps.size(); ++i) {
    struct stat st {};
    int err = 0;
    std::string shown;
    const auto name = Find(cur, p.comps[i], st, err, &shown);
    if (!name) ThrowErrno(err, true);
    const std::string next = JoinHost(cur, *name);
    if (S_ISLNK(st.st_mode) && ops.Stat(next, st) != 0) Fail(kPathNotFound);
    if (!S_ISDIR(st.st_mode)) Fail(kPathNotFound);
    stored.push_back(shown);
    cur = next;
  }
  if (p.comps.empty()) {
    t.dir = root;
    t.path = root;
    t.isRoot = true;
    t.exists = true;
    t.st = rootSt;
    t.dos = FormatDos(p.drive, stored);
    return t;
  }
  t.dir = cur;
  t.given = p.comps.back();
  int err = 0;
  std::string shown;
  const auto name = Find(cur, t.given, t.st, err, &shown);
  if (name) {
    t.exists = true;
    t.name = *name;
  } else if (err == ENOENT) {
    t.name = t.given;
    shown = t.given;
  } else {
    ThrowErrno(err, true);
  }
  t.path = JoinHost(cur, t.name);
  t.shown = shown;
  stored.push_back(shown);
  t.dos = FormatDos(p.drive, stored);
  return t;
}

void Disk::SetCurrentDrive(char letter) {
  letter = Upper(letter);
  const Drive* d = drives_->Find(letter);
  if (!d) Fail(kDeviceUnavailable);
  if (d->root.empty() && !d->share.empty()) drives_->RootForUse(letter);  // the engine's reason
  if (!DriveReady(letter)) Fail(kDiskNotReady);
  currentDrive_ = letter;
}

std::string Disk::CurrentDir(char letter) const {
  letter = Upper(letter);
  if (!HasDrive(letter)) Fail(kDeviceUnavailable);
  const auto it = currentDirs_.find(letter);
  if (it != currentDirs_.end()) return it->second;
  return std::string{letter, ':', '\\'};
}

void Disk::ChDir(std::string_view dosPath) {
  const std::string dir = ExistingDir(dosPath);
  currentDirs_[dir[0]] = dir;
}

std::string Disk::FullPath(std::string_view dosPath, std::string_view base) const {
  const Parsed p = Impl::Parse(*this, dosPath, base);
  return FormatDos(p.drive, p.comps);
}

std::string Disk::ExistingDir(std::string_view dosPath, std::string_view base) const {
  const std::string full = base.empty() ? std::string(dosPath) : FullPath(dosPath, base);
  HostTarget t = impl_->Locate(*this, full);
  if (!t.exists) Fail(kPathNotFound);
  if (!t.isRoot && IsDirKind(impl_->KindOf(t.path, t.st)) == false) Fail(kPathNotFound);
  return t.dos;
}

std::string Disk::ToHost(std::string_view dosPath) const { return impl_->Locate(*this, dosPath).path; }

std::optional<std::string> Disk::ToDos(std::string_view hostPath) const {
  const std::string path = NormalizeHost(hostPath);
  if (path.empty()) return std::nullopt;
  char best = 0;
  std::size_t bestLen = 0;
  std::string bestRoot;
  const auto consider = [&](char letter, const std::string& root) {
    if (!IsUnder(path, root)) return;
    const std::size_t len = root == "/" ? 0 : root.size();
    if (best == 0 || len > bestLen) {
      best = letter;
      bestLen = len;
      bestRoot = root;
    }
  };
  for (const auto& [letter, d] : drives_->All()) {
    if (d.present && !d.root.empty()) consider(letter, d.root);
  }
  for (const auto& [letter, root] : impl_->canonicalRoots) consider(letter, root);
  if (best == 0) return std::nullopt;
  std::vector<std::string> comps;
  std::size_t i = bestLen;
  while (i < path.size()) {
    if (path[i] == '/') {
      ++i;
      continue;
    }
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string c = LookAlike(path.substr(i, j - i));
    if (c.size() > kMaxComponent) return std::nullopt;
    comps.push_back(std::move(c));
    i = j;
  }
  std::string dos = FormatDos(best, comps);
  if (dos.size() > kMaxPath) return std::nullopt;
  return dos;
}

std::string Disk::Join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '\\' && out.back() != '/') out += '\\';
  out += name;
  return out;
}

bool Disk::IsRepresentable(std::string_view hostName) { return dosfs::IsRepresentable(hostName); }

}  // namespace zx::dosfs
