// pkzip [switches] archive[.ZIP] source...: packs files into a ZIP archive.
// A source is a file, a folder, or a folder and a DOS mask ("/home/me/docs/*.txt"); a bare mask
// is taken in the current folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "companion.h"

namespace zx::tools {
namespace {

constexpr const char* kHelp =
    "pkzip [switches] archive[.ZIP] source...\n"
    "  -Ex  extra compression      -En  normal compression (default)\n"
    "  -Ef  fast compression       -Es  super fast compression\n"
    "  -E0  no compression (store)\n"
    "  -p   store the folder paths of the files (relative to each source folder)\n"
    "  -r   take the files of the subfolders too\n"
    "  -u   only add files that are new or newer than those in the archive\n"
    "  -s   encrypt (AES-256) with a password asked for on the terminal\n"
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

struct Item {
  std::string hostPath;
  std::string name;  // as stored; folders end with "/"
  struct stat st {};
};

class Packer {
 public:
  explicit Packer(const Options& o) : opt_(o) {}

  int Run(std::string target, const std::vector<std::string>& sources);

 private:
  void CollectSource(const std::string& source);
  void Walk(int dirFd, const std::string& hostDir, const std::string& rel, const std::string& mask);
  bool IsTarget(const struct stat& st) const {
    return haveTarget_ && st.st_dev == target_.st_dev && st.st_ino == target_.st_ino;
  }
  void Problem(const std::string& text) {
    Warn(text);
    rc_ = std::max(rc_, kWarnings);
  }

  Options opt_;
  std::vector<Item> items_;
  std::set<std::string> names_;
  struct stat target_ {};
  bool haveTarget_ = false;
  int rc_ = kOk;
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

void Packer::CollectSource(const std::string& source) {
  struct stat st {};
  std::string dir, mask;
  if (::stat(source.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    dir = source;
    mask = "*.*";
  } else if (::lstat(source.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (IsTarget(st)) return;
    std::string name = Leaf(source);
    Item item{source, MakeUtf8(name), st};
    if (item.name != name) Problem("Name is not UTF-8, stored as " + item.name + ": " + source);
    if (names_.insert(item.name).second) items_.push_back(std::move(item));
    return;
  } else {
    dir = Parent(source);
    mask = Leaf(source);
    if (!HasWildcards(mask)) {
      Problem("Nothing found for " + source);
      return;
    }
  }
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    Problem("Can't read the folder " + dir + ": " + std::strerror(errno));
    return;
  }
  std::size_t before = items_.size();
  Walk(fd, dir, "", mask);
  if (items_.size() == before) Problem("Nothing found for " + source);
}

// Reads one folder (the descriptor is ours to close); links are never followed.
void Packer::Walk(int dirFd, const std::string& hostDir, const std::string& rel, const std::string& mask) {
  DIR* d = ::fdopendir(dirFd);
  if (!d) {
    ::close(dirFd);
    Problem("Can't read the folder " + hostDir + ": " + std::strerror(errno));
    return;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::pair<std::string, struct stat>> subdirs;
  for (const std::string& n : names) {
    struct stat st {};
    std::string path = hostDir + (hostDir.back() == '/' ? "" : "/") + n;
    if (::fstatat(::dirfd(d), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      Problem("Can't read " + path + ": " + std::strerror(errno));
      continue;
    }
    std::string stored = MakeUtf8(n);
    if (S_ISDIR(st.st_mode)) {
      if (opt_.recurse) subdirs.emplace_back(n, st);
      continue;
    }
    if (!MatchMask(n, mask)) continue;
    if (S_ISLNK(st.st_mode)) {
      Problem("Link not stored: " + path);
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      Problem("Not a plain file, not stored: " + path);
      continue;
    }
    if (IsTarget(st)) continue;
    if (stored != n) Problem("Name is not UTF-8, stored as " + stored + ": " + path);
    Item item{path, (opt_.paths ? rel : std::string()) + stored, st};
    if (!names_.insert(item.name).second) {
      Problem("A file of the same name is already stored, not stored: " + path);
      continue;
    }
    items_.push_back(std::move(item));
  }
  for (auto& [n, st] : subdirs) {
    std::string path = hostDir + (hostDir.back() == '/' ? "" : "/") + n;
    std::string subRel = rel + MakeUtf8(n) + "/";
    if (opt_.paths && names_.insert(subRel).second) items_.push_back(Item{path, subRel, st});
    int fd = ::openat(::dirfd(d), n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      Problem("Can't read the folder " + path + ": " + std::strerror(errno));
      continue;
    }
    Walk(fd, path, subRel, mask);
  }
  ::closedir(d);
}

void ShowProgress(zip_t*, double done, void*) {
  std::fprintf(stdout, "\rZipping: %3d%%", static_cast<int>(done * 100 + 0.5));
  std::fflush(stdout);
}

// DOS keeps times to 2 seconds; an entry without the exact time matches within that.
bool NewerThanEntry(zip_t* za, zip_uint64_t idx, std::time_t fileTime) {
  zip_uint16_t len = 0;
  const zip_uint8_t* f = zip_file_extra_field_get_by_id(za, idx, kExtTimeId, 0, &len, ZIP_FL_CENTRAL);
  if (!f) f = zip_file_extra_field_get_by_id(za, idx, kExtTimeId, 0, &len, ZIP_FL_LOCAL);
  if (std::optional<std::time_t> t = ParseExtTime(f, len)) return fileTime > *t;
  zip_stat_t zs;
  zip_stat_init(&zs);
  if (zip_stat_index(za, idx, 0, &zs) != 0 || !(zs.valid & ZIP_STAT_MTIME)) return true;
  return fileTime > zs.mtime + 1;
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
      Warn("The archive name is a folder: " + target);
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
    Warn("Can't open " + target + ": " + zip_error_strerror(&ze));
    zip_error_fini(&ze);
    return kFailed;
  }
  Say((haveTarget_ ? "Updating: " : "Creating: ") + target);
  std::size_t added = 0;
  for (const Item& item : items_) {
    bool dir = !item.name.empty() && item.name.back() == '/';
    zip_int64_t idx = zip_name_locate(za, item.name.c_str(), 0);
    if (idx >= 0 && opt_.update && !dir &&
        !NewerThanEntry(za, static_cast<zip_uint64_t>(idx), item.st.st_mtime))
      continue;
    if (dir) {
      if (idx >= 0) continue;
      idx = zip_dir_add(za, item.name.substr(0, item.name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* src = zip_source_file(za, item.hostPath.c_str(), 0, 0);
      if (!src) {
        Problem("Can't read " + item.hostPath + ": " + zip_strerror(za));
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
      Problem("Can't add " + item.hostPath + ": " + zip_strerror(za));
      continue;
    }
    zip_uint64_t i = static_cast<zip_uint64_t>(idx);
    if (!dir) {
      zip_set_file_compression(za, i, opt_.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                               opt_.store ? 0 : static_cast<zip_uint32_t>(opt_.level));
      if (opt_.encrypt && zip_file_set_encryption(za, i, ZIP_EM_AES_256, password.c_str()) != 0) {
        Warn("Can't encrypt " + item.name + ": " + zip_strerror(za));
        zip_discard(za);
        return kFailed;
      }
    }
    zip_file_set_mtime(za, i, item.st.st_mtime, 0);
    zip_file_extra_field_delete_by_id(za, i, kExtTimeId, ZIP_EXTRA_FIELD_ALL, ZIP_FL_LOCAL | ZIP_FL_CENTRAL);
    std::string ut = ExtTimeField(item.st.st_mtime);
    zip_file_extra_field_set(za, i, kExtTimeId, ZIP_EXTRA_FIELD_NEW,
                             reinterpret_cast<const zip_uint8_t*>(ut.data()),
                             static_cast<zip_uint16_t>(ut.size()), ZIP_FL_LOCAL | ZIP_FL_CENTRAL);
    zip_uint32_t attrs = static_cast<zip_uint32_t>(item.st.st_mode & 0xFFFF) << 16;
    if (dir) attrs |= 0x10;
    if (!(item.st.st_mode & S_IWUSR)) attrs |= 0x01;
    zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, attrs);
    Say("  Adding: " + item.name);
    ++added;
  }
  if (::isatty(1)) zip_register_progress_callback_with_state(za, 0.01, ShowProgress, nullptr, nullptr);
  if (zip_close(za) != 0) {
    if (::isatty(1)) Say("");
    Warn("Can't write " + target + ": " + zip_strerror(za));
    zip_discard(za);
    return kFailed;
  }
  if (::isatty(1)) Say("");
  if (added == 0) Problem("Nothing added to " + target);
  else Say(std::to_string(added) + (added == 1 ? " entry" : " entries") + " written to " + target);
  return rc_;
}

int Main(std::vector<std::string>& args) {
  Options opt;
  std::vector<std::string> names;
  for (const std::string& a : args) {
    if (a.size() < 2 || a[0] != '-') {
      names.push_back(a);
      continue;
    }
    if (a == "-h" || a == "-?" || a == "--help") {
      std::fputs(kHelp, stdout);
      return kOk;
    }
    if ((a[1] == 'E' || a[1] == 'e') && a.size() == 3) {
      switch (a[2]) {
        case 'x':
        case 'X':
          opt.level = 9;
          opt.store = false;
          continue;
        case 'n':
        case 'N':
          opt.level = 6;
          opt.store = false;
          continue;
        case 'f':
        case 'F':
          opt.level = 2;
          opt.store = false;
          continue;
        case 's':
        case 'S':
          opt.level = 1;
          opt.store = false;
          continue;
        case '0': opt.store = true; continue;
        default: break;
      }
    }
    bool ok = true;
    for (std::size_t i = 1; i < a.size() && ok; ++i) {
      switch (a[i]) {
        case 'p':
        case 'P': opt.paths = true; break;
        case 'r':
        case 'R': opt.recurse = true; break;
        case 'u':
        case 'U': opt.update = true; break;
        case 's':
        case 'S': opt.encrypt = true; break;
        default: ok = false;
      }
    }
    if (!ok) {
      Warn("Unknown switch " + a + "\n" + kHelp);
      return kUsage;
    }
  }
  if (names.empty()) {
    Warn(std::string("No archive named.\n") + kHelp);
    return kUsage;
  }
  std::string target = names.front();
  names.erase(names.begin());
  if (names.empty()) {
    Warn("No files named for " + target + ".");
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
