// pkzip [switches] archive[.ZIP] source...: packs files into a ZIP archive.
// A source is a file, a folder, or a folder and a DOS mask ("/home/me/docs/*.txt"); a bare mask
// is taken in the current folder.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "companion.h"
#include "platform/dosfs/folder.h"
#include "platform/dosfs/tree_walker.h"

namespace zx::tools {
namespace {

constexpr const char* kHelp =
    "pkzip [switches] archive[.ZIP] source...\n"
    "  -Ex  extra compression      -En  normal compression (default)\n"
    "  -Ef  fast compression       -Es  super fast compression\n"
    "  -E0  no compression (store)\n"
    "  -p   store the folder paths of the files, each below its source folder's own name\n"
    "  -r   take the files of the subfolders too\n"
    "  -u   only add files that are new or newer than those in the archive\n"
    "  -s   encrypt (AES-256) with a password asked for on the terminal (from the desktop: in a window)\n"
    "A source is a file, a folder or a folder with a DOS mask such as docs/*.txt.\n"
    "The archive gets .ZIP when its name has no extension.\n";

struct Options {
  int level = 6;
  bool store = false;
  bool paths = false;
  bool recurse = false;
  bool update = false;
  bool encrypt = false;
};

// A folder the walk passed through: enough to find it again from its source's root, checked by
// identity at every level, when libzip reads the files at the end.
struct FolderRec {
  int parent = -1;  // -1: the root of source `source`
  std::size_t source = 0;
  std::string name;
  dosfs::NodeStat st;
};

struct Item {
  std::size_t folder = 0;  // where it lies (FolderRec index)
  std::string hostName;    // its name there
  std::string name;        // as stored; folders end with "/"
  std::string shown;       // the host path, for messages
  dosfs::NodeStat st;
  std::optional<std::string> linkTarget{};  // a link, stored as a link with this target
  bool IsDir() const { return !name.empty() && name.back() == '/'; }
};

class Packer;

// What libzip reads an item's data through: the file opened by descriptor at the last moment.
struct ItemSource {
  Packer* packer = nullptr;
  std::size_t item = 0;
  int fd = -1;
  int failedErrno = 0;  // why it could not be read (0: it could)
  zip_error_t error{};
  ItemSource() { zip_error_init(&error); }
  ~ItemSource() { zip_error_fini(&error); }
  ItemSource(const ItemSource&) = delete;
  ItemSource& operator=(const ItemSource&) = delete;
};

class Packer {
 public:
  explicit Packer(const Options& o) : opt_(o) {}

  int Run(std::string target, const std::vector<std::string>& sources);
  // Opens an item's file through its folders; -1 with errno set when it cannot be (or is no
  // longer the file the walk saw).
  int OpenItem(std::size_t index);
  const dosfs::NodeStat& ItemStat(std::size_t index) const { return items_[index].st; }

 private:
  friend class PackVisitor;
  void CollectSource(const std::string& source);
  bool IsTarget(const dosfs::NodeStat& st) const {
    return haveTarget_ && st.dev == target_.st_dev && st.ino == target_.st_ino;
  }
  void Problem(const std::string& text) {
    Warn(text);
    rc_ = std::max(rc_, kWarnings);
  }
  // Adds a file found in folder `folder` unless its name is taken.
  void AddFile(std::size_t folder, const std::string& hostName, const std::string& stored,
               const std::string& shown, const dosfs::NodeStat& st);
  // Adds a link found in `in` as a link (its target is read, never followed).
  void AddLink(const dosfs::Folder& in, std::size_t folder, const std::string& hostName,
               const std::string& stored, const std::string& shown, const dosfs::NodeStat& st);
  // Whether a file can be opened for reading now (reported when not).
  bool Readable(const dosfs::Folder& in, const std::string& name, const std::string& shown);
  bool AddItems(zip_t* za, const std::string& password, std::vector<std::unique_ptr<ItemSource>>& sources,
                std::vector<std::pair<zip_uint64_t, std::size_t>>& added);

  Options opt_;
  dosfs::HostOps& ops_ = dosfs::HostOps::Real();
  std::vector<dosfs::Folder> roots_;  // one per source
  std::vector<FolderRec> folders_;
  std::vector<Item> items_;
  std::set<std::string> names_;
  struct stat target_ {};
  bool haveTarget_ = false;
  int rc_ = kOk;
  // The folder the last file was read from, kept for the next one.
  dosfs::Folder cur_;
  std::size_t curIndex_ = 0;
  bool haveCur_ = false;
};

std::string Parent(const std::string& path) {
  std::size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  if (cut == 0) return "/";
  return path.substr(0, cut);
}

std::string Leaf(const std::string& path) {
  std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string Join(const std::string& dir, const std::string& name) {
  return dir + (!dir.empty() && dir.back() == '/' ? "" : "/") + name;
}

// The name of an open folder on its own file system ("" for "/"): what "..", "." or a link in
// the path it was named by stands for.
std::string OwnName(const dosfs::Folder& f) {
  char buf[4096];
  std::string proc = "/proc/self/fd/" + std::to_string(f.Fd());
  ssize_t n = ::readlink(proc.c_str(), buf, sizeof buf);
  std::string path = n > 0 && static_cast<std::size_t>(n) < sizeof buf
                         ? std::string(buf, static_cast<std::size_t>(n))
                         : f.HostPath();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string leaf = Leaf(path);
  return leaf == "." || leaf == ".." ? std::string() : leaf;
}

// Walks one source folder: files that match the mask, subfolders with -r, never a link, never
// into another mount.
class PackVisitor : public dosfs::TreeVisitor {
 public:
  PackVisitor(Packer& p, std::size_t root, std::string prefix, std::string mask)
      : p_(p), mask_(std::move(mask)) {
    stack_.push_back({root, std::move(prefix), p.roots_[p.folders_[root].source].HostPath()});
  }

  dosfs::Step EnterFolder(const dosfs::TreeEntry& f) override {
    if (!p_.opt_.recurse) return dosfs::Step::kSkip;
    const Level& up = stack_.back();
    std::string stored = MakeUtf8(f.name);
    std::string shown = Join(up.shown, f.name);
    if (stored != f.name)
      p_.Problem("Name is not UTF-8, stored as " + Printable(stored) + ": " + Printable(shown));
    p_.folders_.push_back(
        FolderRec{static_cast<int>(up.folder), p_.folders_[up.folder].source, f.name, f.st});
    Level level{p_.folders_.size() - 1, up.rel + stored + "/", shown};
    if (p_.opt_.paths && p_.names_.insert(level.rel).second)
      p_.items_.push_back(Item{up.folder, f.name, level.rel, shown, f.st});
    stack_.push_back(std::move(level));
    return dosfs::Step::kGo;
  }
  dosfs::Step LeaveFolder(const dosfs::TreeEntry&) override {
    stack_.pop_back();
    return dosfs::Step::kGo;
  }
  dosfs::Step Visit(const dosfs::TreeEntry& e) override {
    if (!MatchMask(e.name, mask_)) return dosfs::Step::kGo;
    const Level& here = stack_.back();
    std::string shown = Join(here.shown, e.name);
    if (e.IsLink()) {
      p_.AddLink(*e.folder, here.folder, e.name,
                 (p_.opt_.paths ? here.rel : std::string()) + MakeUtf8(e.name), shown, e.st);
    } else if (e.st.kind != dosfs::NodeKind::kFile) {
      p_.Problem("Not a plain file, not stored: " + Printable(shown));
    } else if (!p_.IsTarget(e.st) && p_.Readable(*e.folder, e.name, shown)) {
      p_.AddFile(here.folder, e.name, (p_.opt_.paths ? here.rel : std::string()) + MakeUtf8(e.name), shown,
                 e.st);
    }
    return dosfs::Step::kGo;
  }
  dosfs::Step OnProblem(const dosfs::TreeEntry& at, dosfs::Problem why,
                        const dosfs::DosError& error) override {
    std::string shown = Printable(at.depth == 0 && at.name.empty() ? stack_.back().shown
                                                                   : Join(stack_.back().shown, at.name));
    switch (why) {
      case dosfs::Problem::kMountPoint:
        p_.Problem("Another file system is mounted there, not stored: " + shown);
        break;
      case dosfs::Problem::kSwapped:
        p_.Problem("Changed while it was read (a link put in its place), not stored: " + shown);
        break;
      default: p_.Problem("Can't read " + shown + ": " + error.message());
    }
    return dosfs::Step::kGo;
  }

 private:
  struct Level {
    std::size_t folder;
    std::string rel;    // the stored names' beginning
    std::string shown;  // the host path
  };
  Packer& p_;
  std::string mask_;
  std::vector<Level> stack_;
};

bool Packer::Readable(const dosfs::Folder& in, const std::string& name, const std::string& shown) {
  int fd = -1;
  if (int e = in.OpenFileChild(name, fd)) {
    Problem("Can't read " + Printable(shown) + ": " + std::strerror(e));
    return false;
  }
  ops_.Close(fd);
  return true;
}

void Packer::AddFile(std::size_t folder, const std::string& hostName, const std::string& stored,
                     const std::string& shown, const dosfs::NodeStat& st) {
  if (MakeUtf8(hostName) != hostName)
    Problem("Name is not UTF-8, stored as " + Printable(stored) + ": " + Printable(shown));
  if (!names_.insert(stored).second) {
    Problem("A file of the same name is already stored, not stored: " + Printable(shown));
    return;
  }
  items_.push_back(Item{folder, hostName, stored, shown, st});
}

void Packer::AddLink(const dosfs::Folder& in, std::size_t folder, const std::string& hostName,
                     const std::string& stored, const std::string& shown, const dosfs::NodeStat& st) {
  char buf[4096];
  const ssize_t n = ::readlinkat(in.Fd(), hostName.c_str(), buf, sizeof buf);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) {
    Problem("Can't read the link " + Printable(shown) + ": " + std::strerror(n < 0 ? errno : ENAMETOOLONG));
    return;
  }
  if (MakeUtf8(hostName) != hostName)
    Problem("Name is not UTF-8, stored as " + Printable(stored) + ": " + Printable(shown));
  if (!names_.insert(stored).second) {
    Problem("A file of the same name is already stored, not stored: " + Printable(shown));
    return;
  }
  Item item{folder, hostName, stored, shown, st};
  item.linkTarget = std::string(buf, static_cast<std::size_t>(n));
  items_.push_back(std::move(item));
}

void Packer::CollectSource(const std::string& source) {
  // A folder; a folder and a mask; a file; or a bare mask in the current folder.
  struct stat st {};
  bool isDir = ::stat(source.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  std::string dir = isDir ? source : Parent(source);
  std::string mask = isDir ? "*.*" : Leaf(source);
  dosfs::Folder root;
  try {
    root = dosfs::Folder::Open(ops_, dir);
  } catch (const dosfs::DosError& e) {
    Problem("Can't read the folder " + Printable(dir) + ": " + e.message());
    return;
  }
  std::size_t index = folders_.size();
  folders_.push_back(FolderRec{-1, roots_.size(), std::string(), root.Self()});
  roots_.push_back(std::move(root));
  const dosfs::Folder& folder = roots_.back();
  std::size_t before = items_.size();
  if (!isDir && !HasWildcards(mask)) {
    dosfs::NodeStat fst;
    if (folder.StatChild(mask, fst) == 0 && fst.kind == dosfs::NodeKind::kFile) {
      if (IsTarget(fst)) return;
      if (Readable(folder, mask, source)) AddFile(index, mask, MakeUtf8(mask), source, fst);
      return;
    }
    if (fst.kind == dosfs::NodeKind::kLink) AddLink(folder, index, mask, MakeUtf8(mask), source, fst);
    else Problem("Nothing found for " + Printable(source));
    return;
  }
  // A folder's entries keep that folder's name, so that several folders packed together never
  // meet at the archive's root; a bare mask takes the current folder's files as they are.
  std::string prefix;
  if (opt_.paths && (isDir || source.find('/') != std::string::npos)) {
    std::string own = OwnName(folder);
    if (!own.empty()) {
      prefix = MakeUtf8(own) + "/";
      if (names_.insert(prefix).second)
        items_.push_back(Item{index, std::string(), prefix, dir, folder.Self()});
    }
  }
  dosfs::WalkOptions wo;
  wo.reverseFolders = false;
  PackVisitor visitor(*this, index, prefix, mask);
  dosfs::TreeWalker(wo).WalkInside(folder, visitor);
  bool found = std::any_of(items_.begin() + static_cast<std::ptrdiff_t>(before), items_.end(),
                           [&](const Item& i) { return i.name != prefix; });
  if (!found) Problem("Nothing found for " + Printable(source));
}

int Packer::OpenItem(std::size_t index) {
  const Item& item = items_[index];
  try {
    if (!haveCur_ || curIndex_ != item.folder) {
      haveCur_ = false;
      std::vector<std::size_t> chain;
      for (std::size_t f = item.folder; folders_[f].parent >= 0;
           f = static_cast<std::size_t>(folders_[f].parent))
        chain.push_back(f);
      const dosfs::Folder* at = &roots_[folders_[item.folder].source];
      dosfs::Folder next;
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        next = at->OpenChild(folders_[*it].name, &folders_[*it].st);
        cur_ = std::move(next);
        at = &cur_;
      }
      if (chain.empty()) cur_ = dosfs::Folder();
      curIndex_ = item.folder;
      haveCur_ = true;
    }
  } catch (const dosfs::DosError&) {
    errno = ESTALE;
    return -1;
  }
  const dosfs::Folder& in = cur_.IsOpen() ? cur_ : roots_[folders_[item.folder].source];
  int fd = -1;
  if (int e = in.OpenFileChild(item.hostName, fd)) {
    errno = e;
    return -1;
  }
  struct stat st {};
  if (ops_.Fstat(fd, st) != 0 || st.st_dev != item.st.dev || st.st_ino != item.st.ino) {
    ops_.Close(fd);
    errno = ESTALE;
    return -1;
  }
  return fd;
}

zip_int64_t ReadItem(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  ItemSource& s = *static_cast<ItemSource*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      if (s.fd >= 0) ::close(s.fd);
      s.fd = s.packer->OpenItem(s.item);
      if (s.fd < 0) {
        s.failedErrno = errno;
        zip_error_set(&s.error, ZIP_ER_OPEN, errno);
        return -1;
      }
      return 0;
    case ZIP_SOURCE_READ: {
      for (;;) {
        ssize_t n = ::read(s.fd, data, len);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        s.failedErrno = errno;
        zip_error_set(&s.error, ZIP_ER_READ, errno);
        return -1;
      }
    }
    case ZIP_SOURCE_CLOSE:
      if (s.fd >= 0) ::close(s.fd);
      s.fd = -1;
      return 0;
    case ZIP_SOURCE_STAT: {
      zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s.error);
      if (!st) return -1;
      zip_stat_init(st);
      const dosfs::NodeStat& ns = s.packer->ItemStat(s.item);
      st->size = ns.size;
      st->mtime = ns.mtime.tv_sec;
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&s.error, data, len);
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: zip_error_set(&s.error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

// libzip writes the archive under a name of its own beside it and renames that when it is whole.
// An ending signal (Ctrl+C, the terminal window closed, the reader of our output gone) while
// it writes cancels the writing, which removes that file, and then ends the program as the
// signal would have; before and after, nothing of ours is on disk to leave behind.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
std::atomic<int> gEndingSignal{0};

extern "C" void NoteEndingSignal(int sig) { gEndingSignal.store(sig); }

int CancelWhenEnding(zip_t*, void*) { return gEndingSignal.load() != 0 ? 1 : 0; }

class SignalsCancelWriting {
 public:
  explicit SignalsCancelWriting(zip_t* za) {
    zip_register_cancel_callback_with_state(za, CancelWhenEnding, nullptr, nullptr);
    struct sigaction sa {};
    sa.sa_handler = NoteEndingSignal;
    ::sigemptyset(&sa.sa_mask);
    // A signal ignored by whoever started us (nohup) stays ignored.
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
      if (::sigaction(kEndingSignals[i], nullptr, &old_[i]) == 0 && old_[i].sa_handler != SIG_IGN)
        ::sigaction(kEndingSignals[i], &sa, nullptr);
  }
  // Puts the signals back; one that came meanwhile now ends the program.
  ~SignalsCancelWriting() {
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
      ::sigaction(kEndingSignals[i], &old_[i], nullptr);
    if (int sig = gEndingSignal.load()) {
      std::fflush(stdout);
      ::signal(sig, SIG_DFL);
      ::raise(sig);
    }
  }
  SignalsCancelWriting(const SignalsCancelWriting&) = delete;
  SignalsCancelWriting& operator=(const SignalsCancelWriting&) = delete;

 private:
  struct sigaction old_[std::size(kEndingSignals)]{};
};

void ShowProgress(zip_t*, double done, void*) {
  std::fprintf(stdout, "\rZipping: %3d%%", static_cast<int>(done * 100 + 0.5));
  std::fflush(stdout);
}

// DOS keeps times to 2 seconds; an entry without a finer time matches within that.
bool NewerThanEntry(zip_t* za, zip_uint64_t idx, const timespec& fileTime) {
  auto field = [&](zip_uint16_t id, zip_uint16_t& len) {
    const zip_uint8_t* f = zip_file_extra_field_get_by_id(za, idx, id, 0, &len, ZIP_FL_CENTRAL);
    return f ? f : zip_file_extra_field_get_by_id(za, idx, id, 0, &len, ZIP_FL_LOCAL);
  };
  zip_uint16_t len = 0;
  const zip_uint8_t* ntfs = field(kNtfsTimeId, len);
  if (std::optional<timespec> t = ParseNtfsMtime(ntfs, len))
    return fileTime.tv_sec > t->tv_sec ||
           (fileTime.tv_sec == t->tv_sec && fileTime.tv_nsec / 100 > t->tv_nsec / 100);
  zip_stat_t zs;
  zip_stat_init(&zs);
  bool dosTime = zip_stat_index(za, idx, 0, &zs) == 0 && (zs.valid & ZIP_STAT_MTIME);
  const zip_uint8_t* ut = field(kExtTimeId, len);
  if (std::optional<std::time_t> t = ParseExtTime(ut, len, dosTime ? zs.mtime : 0))
    return fileTime.tv_sec > *t;
  if (!dosTime) return true;
  return fileTime.tv_sec > zs.mtime + 1;
}

void SetField(zip_t* za, zip_uint64_t i, zip_uint16_t id, const std::string& data) {
  zip_file_extra_field_delete_by_id(za, i, id, ZIP_EXTRA_FIELD_ALL, ZIP_FL_LOCAL | ZIP_FL_CENTRAL);
  zip_file_extra_field_set(za, i, id, ZIP_EXTRA_FIELD_NEW, reinterpret_cast<const zip_uint8_t*>(data.data()),
                           static_cast<zip_uint16_t>(data.size()), ZIP_FL_LOCAL | ZIP_FL_CENTRAL);
}

// Puts every item into the archive (data read later, at zip_close); false on a failure that
// ends the run (said).
bool Packer::AddItems(zip_t* za, const std::string& password,
                      std::vector<std::unique_ptr<ItemSource>>& sources,
                      std::vector<std::pair<zip_uint64_t, std::size_t>>& added) {
  for (std::size_t k = 0; k < items_.size(); ++k) {
    const Item& item = items_[k];
    bool dir = item.IsDir();
    zip_int64_t idx = zip_name_locate(za, item.name.c_str(), 0);
    if (idx >= 0 && opt_.update && !dir && !NewerThanEntry(za, static_cast<zip_uint64_t>(idx), item.st.mtime))
      continue;
    if (dir) {
      if (idx >= 0) continue;
      idx = zip_dir_add(za, item.name.substr(0, item.name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8);
    } else if (item.linkTarget) {
      // The target is the entry's data, as Info-ZIP stores links.
      zip_source_t* src = zip_source_buffer(za, item.linkTarget->data(), item.linkTarget->size(), 0);
      if (src && idx >= 0 && zip_file_replace(za, static_cast<zip_uint64_t>(idx), src, 0) != 0) idx = -1;
      else if (src && idx < 0) idx = zip_file_add(za, item.name.c_str(), src, ZIP_FL_ENC_UTF_8);
      else if (!src) idx = -1;
      if (idx < 0 && src) zip_source_free(src);
    } else {
      sources.push_back(std::make_unique<ItemSource>());
      ItemSource& state = *sources.back();
      state.packer = this;
      state.item = k;
      zip_source_t* src = zip_source_function(za, ReadItem, &state);
      if (!src) {
        Problem("Can't read " + Printable(item.shown) + ": " + zip_strerror(za));
        continue;
      }
      if (idx >= 0) {
        if (zip_file_replace(za, static_cast<zip_uint64_t>(idx), src, 0) != 0) idx = -1;
      } else {
        idx = zip_file_add(za, item.name.c_str(), src, ZIP_FL_ENC_UTF_8);
      }
      if (idx < 0) zip_source_free(src);
    }
    if (idx < 0) {
      Problem("Can't add " + Printable(item.shown) + ": " + zip_strerror(za));
      continue;
    }
    zip_uint64_t i = static_cast<zip_uint64_t>(idx);
    if (!dir) {
      const bool store = opt_.store || item.linkTarget;
      zip_set_file_compression(za, i, store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                               store ? 0 : static_cast<zip_uint32_t>(opt_.level));
      if (opt_.encrypt && zip_file_set_encryption(za, i, ZIP_EM_AES_256, password.c_str()) != 0) {
        Warn("Can't encrypt " + Printable(item.name) + ": " + zip_strerror(za));
        return false;
      }
    }
    zip_file_set_mtime(za, i, item.st.mtime.tv_sec, 0);
    SetField(za, i, kExtTimeId, ExtTimeField(item.st.mtime.tv_sec));
    SetField(za, i, kNtfsTimeId, NtfsTimeField(item.st.mtime, item.st.atime));
    zip_uint32_t attrs = static_cast<zip_uint32_t>(item.st.mode & 0xFFFF) << 16;
    if (dir) attrs |= 0x10;
    if (!(item.st.mode & S_IWUSR)) attrs |= 0x01;
    zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, attrs);
    added.emplace_back(i, k);
  }
  return true;
}

int Packer::Run(std::string target, const std::vector<std::string>& sources) {
  std::string leaf = Leaf(target);
  if (leaf.empty()) {
    Warn("No archive name given.");
    return kUsage;
  }
  if (leaf.find('.') == std::string::npos) target += ".ZIP";
  if (::stat(target.c_str(), &target_) == 0) {
    if (S_ISDIR(target_.st_mode)) {
      Warn("The archive name is a folder: " + Printable(target));
      return kFailed;
    }
    // The archive is written anew and renamed over the old one, which a read-only file would
    // not stop: its attribute is honoured here.
    if (!(target_.st_mode & S_IWUSR)) {
      Warn("The archive is read-only, not changed: " + Printable(target));
      return kFailed;
    }
    haveTarget_ = true;
  }

  std::string password;
  if (opt_.encrypt) {
    if (!zip_encryption_method_supported(ZIP_EM_AES_256, 1)) {
      Warn("This system's ZIP library cannot encrypt with AES-256.");
      return kFailed;
    }
    std::optional<std::string> pw = Terminal::ReadSecret("Password: ");
    if (!pw) {
      Warn("-s needs a password typed on the terminal, and there is none.");
      return kFailed;
    }
    if (pw->empty()) {
      Warn("An empty password encrypts nothing.");
      return kFailed;
    }
    std::optional<std::string> again = Terminal::ReadSecret("Re-enter password: ");
    if (!again || *again != *pw) {
      Warn("The passwords differ.");
      return kFailed;
    }
    password = *pw;
  }

  for (const std::string& s : sources) CollectSource(s);

  int err = 0;
  zip_t* za = zip_open(target.c_str(), ZIP_CREATE, &err);
  if (!za) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    Warn("Can't open " + Printable(target) + ": " + zip_error_strerror(&ze));
    zip_error_fini(&ze);
    return kFailed;
  }
  Say((haveTarget_ ? "Updating: " : "Creating: ") + Printable(target));
  std::vector<std::unique_ptr<ItemSource>> states;
  std::vector<std::pair<zip_uint64_t, std::size_t>> added;  // archive index, item
  if (!AddItems(za, password, states, added)) {
    zip_discard(za);
    return kFailed;
  }
  for (const auto& [i, k] : added) Say("  Adding: " + Printable(items_[k].name));
  if (::isatty(1)) zip_register_progress_callback_with_state(za, 0.01, ShowProgress, nullptr, nullptr);
  // A file that can no longer be read when its data is due is left out and named, and the
  // archive is written with the others.
  std::size_t dropped = 0;
  SignalsCancelWriting cancelling(za);
  while (zip_close(za) != 0) {
    if (gEndingSignal.load()) {
      zip_discard(za);
      return kFailed;  // the signal ends the program as the guard goes
    }
    if (::isatty(1)) Say("");
    bool retry = false;
    for (auto& state : states) {
      if (!state->failedErrno) continue;
      const Item& item = items_[state->item];
      Problem("Can't read " + Printable(item.shown) + ": " + std::strerror(state->failedErrno) +
              ", not stored");
      state->failedErrno = 0;
      zip_int64_t idx = zip_name_locate(za, item.name.c_str(), 0);
      if (idx >= 0 && zip_delete(za, static_cast<zip_uint64_t>(idx)) == 0) {
        ++dropped;
        retry = true;
      }
    }
    if (!retry) {
      Warn("Can't write " + Printable(target) + ": " + zip_strerror(za));
      zip_discard(za);
      return kFailed;
    }
  }
  if (::isatty(1)) Say("");
  std::size_t written = added.size() - dropped;
  if (written == 0) Problem("Nothing added to " + Printable(target));
  else
    Say(std::to_string(written) + (written == 1 ? " entry" : " entries") + " written to " +
        Printable(target));
  return rc_;
}

int Main(std::vector<std::string>& args) {
  Switches sw;
  if (std::optional<int> rc = ParseSwitches(args, SwitchRules{"prus", "xnfs0", {}, kHelp}, sw)) return *rc;
  Options opt;
  static const std::string kChoices = "xnfs";
  static const int kLevels[] = {9, 6, 2, 1};
  if (sw.eChoice == '0') opt.store = true;
  else if (sw.eChoice) opt.level = kLevels[kChoices.find(sw.eChoice)];
  opt.paths = sw.Has('p');
  opt.recurse = sw.Has('r');
  opt.update = sw.Has('u');
  opt.encrypt = sw.Has('s');
  std::vector<std::string>& names = sw.names;
  if (names.empty()) {
    Warn(std::string("No archive named.\n") + kHelp);
    return kUsage;
  }
  std::string target = names.front();
  names.erase(names.begin());
  if (names.empty()) {
    Warn("No files named for " + Printable(target) + ".");
    return kUsage;
  }
  return Packer(opt).Run(target, names);
}

}  // namespace
}  // namespace zx::tools

int main(int argc, char** argv) {
  int rc = zx::tools::RunCompanion(argc, argv, zx::tools::Main);
  std::fflush(stdout);
  return rc;
}
