// pkunzip [switches] archive[.ZIP]... [mask...] [folder]: extracts files from ZIP archives into a
// folder (the current one when none is named). Nothing is written outside that folder and no file
// is replaced without asking; every file is named only once it is whole.
#include <fcntl.h>
#include <lzma.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "companion.h"
#include "platform/dosfs/code_page.h"

namespace zx::tools {
namespace {

constexpr const char* kHelp =
    "pkunzip [switches] archive[.ZIP]... [mask...] [folder]\n"
    "  -d   restore the folders stored in the archive (without it, all files go into the folder)\n"
    "  -n   extract only files that are newer than those on disk (or not there yet)\n"
    "  -s   decrypt with a password asked for on the terminal (from the desktop: in a window)\n"
    "  -Ed  extract sorted by date   -En  sorted by name   -Es  sorted by size\n"
    "  -^   echo the command line\n"
    "  -3 -+ -- -)  accepted for old command lines; they set memory options that mean nothing here\n"
    "Masks are DOS masks (*.TXT); without one every file is extracted. Existing files are asked\n"
    "about (yes, no, all, rename) and kept when there is no terminal to ask on.\n";

constexpr std::size_t kBufferBytes = 1 << 20;
// A local header without its name and extra field.
constexpr std::uint64_t kLocalHeaderBytes = 30;
// Deflate gives at the most 1032 bytes for one it reads (and a little for the stream's end).
constexpr std::uint64_t kDeflateMaxRatio = 1032;

struct Options {
  bool dirs = false;
  bool newer = false;
  bool decrypt = false;
  bool echo = false;
  char order = 0;  // 'd', 'n', 's'
};

struct Entry {
  zip_uint64_t index = 0;
  std::string name;
  bool dir = false;
  bool link = false;
  bool encrypted = false;
  int own = 0;                       // an OwnReading
  zip_uint16_t aes = 0;              // the AES strength, when encrypted so
  std::optional<std::uint32_t> crc;  // the checksum to test here, when we read the data ourselves
  std::uint64_t size = 0;
  std::uint64_t compSize = 0;
  zip_int32_t method = ZIP_CM_STORE;
  timespec mtime{};
  mode_t mode = 0;
  std::string shown;  // the name as messages show it
};

struct Job {
  zip_uint64_t index;
  std::vector<std::string> dirs;
  std::string leaf;
  std::string shown;  // the name as the user reads it
  bool replace;
  std::uint64_t size;
  timespec mtime;
  mode_t mode;
  int own;
  zip_uint16_t aes;
  std::optional<std::uint32_t> crc;
};

std::mutex gOut;

void SayLocked(const std::string& s) {
  std::lock_guard<std::mutex> lock(gOut);
  Say(s);
}

std::string FoldAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The stored name as folders and a file name below the receiving folder. Drive letters and a
// leading "/" are taken off (reported by the caller); ".." is refused.
bool SafeComponents(const std::string& raw, std::vector<std::string>& comps, bool& changed) {
  std::string s = raw;
  std::replace(s.begin(), s.end(), '\\', '/');
  changed = false;
  if (s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':') {
    s.erase(0, 2);
    changed = true;
  }
  if (!s.empty() && s[0] == '/') changed = true;
  comps.clear();
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t end = s.find('/', start);
    if (end == std::string::npos) end = s.size();
    std::string c = s.substr(start, end - start);
    start = end + 1;
    if (c.empty() || c == ".") continue;
    if (c == "..") return false;
    comps.push_back(c);
  }
  return true;
}

// Opens (and with `create` makes) the folders below root without following any link.
int OpenChain(int rootFd, const std::vector<std::string>& dirs, bool create, std::string& why) {
  int fd = ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  for (const std::string& c : dirs) {
    int next = ::openat(fd, c.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && create) {
      if (::mkdirat(fd, c.c_str(), 0777) != 0 && errno != EEXIST) {
        why = std::string("can't make the folder ") + c + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
      }
      next = ::openat(fd, c.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) {
      why = (errno == ELOOP || errno == ENOTDIR) ? c + " is a link or a file, not a folder"
                                                 : c + ": " + std::strerror(errno);
      ::close(fd);
      return -1;
    }
    ::close(fd);
    fd = next;
  }
  return fd;
}

std::string TempName() {
  static std::mutex m;
  static std::mt19937_64 rng{std::random_device{}()};
  std::lock_guard<std::mutex> lock(m);
  char buf[40];
  std::snprintf(buf, sizeof buf, ".zx-%016llx.part", static_cast<unsigned long long>(rng()));
  return buf;
}

// The parts being written, so that a signal (the terminal window closed, Ctrl+C, the reader of
// our output gone) removes them before the program ends. A part is registered before it is
// made, and the handler waits for a part being made, so none is ever left.
enum PartState : int { kFree, kCreating, kActive };
struct PartSlot {
  std::atomic<int> state{kFree};
  int dir = -1;
  char name[40] = {};
};
PartSlot gParts[8];
std::atomic<bool> gEnding{false};
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The ending signals held off in this thread (the handler runs in another, or after).
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    ::sigemptyset(&set);
    for (int sig : kEndingSignals) ::sigaddset(&set, sig);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_{};
};

// A file being written. Where the file system can, it has no name at all until it is complete
// (O_TMPFILE), so that nothing of it can stay, whatever ends the program; elsewhere it is a
// named part, registered so that an ending signal removes it.
class HeldPart {
 public:
  HeldPart() = default;
  HeldPart(const HeldPart&) = delete;
  HeldPart& operator=(const HeldPart&) = delete;
  ~HeldPart() { Drop(); }

  // A new file in `dir` (never through a link); its descriptor (the caller's to close, after
  // Place), or -1 (errno).
  int Create(int dir) {
    dir_ = dir;
    fd_ = ::access("/proc/self/fd", X_OK) == 0 ? ::openat(dir, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600)
                                               : -1;
    if (fd_ < 0) fd_ = CreateNamed(TempName());  // it says its own failure, if it has one
    return fd_;
  }
  // Gives up the part: a named one is removed (an unnamed one goes with its descriptor).
  void Drop() {
    SignalsHeld quiet;
    if (!name_.empty()) ::unlinkat(dir_, name_.c_str(), 0);
    name_.clear();
    Release();
  }
  // Puts the file in place under `leaf` (over an existing one only with `replace`); 0 or the
  // errno.
  int Place(const std::string& leaf, bool replace) {
    if (name_.empty()) {
      std::string self = "/proc/self/fd/" + std::to_string(fd_);
      if (!replace)
        return ::linkat(AT_FDCWD, self.c_str(), dir_, leaf.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
      // Replacing needs a name of its own for a moment: the rename then replaces at once.
      std::string temp = TempName();
      SignalsHeld quiet;
      if (!Register(temp)) return EINTR;
      if (::linkat(AT_FDCWD, self.c_str(), dir_, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        int e = errno;
        Release();
        return e;
      }
      Activate();
      name_ = temp;
    }
    SignalsHeld quiet;
    int rc = replace ? ::renameat(dir_, name_.c_str(), dir_, leaf.c_str())
                     : ::renameat2(dir_, name_.c_str(), dir_, leaf.c_str(), RENAME_NOREPLACE);
    if (rc != 0) return errno;
    name_.clear();
    Release();
    return 0;
  }

 private:
  // Takes a slot for `name` before it exists (the handler waits until Activate or Release);
  // false when the program is ending.
  bool Register(const std::string& name) {
    for (int i = 0; i < 8 && slot_ < 0; ++i) {
      int expected = kFree;
      if (gParts[i].state.compare_exchange_strong(expected, kCreating)) slot_ = i;
    }
    if (gEnding.load()) {
      Release();
      return false;
    }
    if (slot_ >= 0) {
      gParts[slot_].dir = dir_;
      std::snprintf(gParts[slot_].name, sizeof gParts[slot_].name, "%s", name.c_str());
    }
    return true;
  }
  void Activate() {
    if (slot_ >= 0) gParts[slot_].state.store(kActive);
  }
  void Release() {
    if (slot_ >= 0) gParts[slot_].state.store(kFree);
    slot_ = -1;
  }
  int CreateNamed(const std::string& name) {
    SignalsHeld quiet;
    if (!Register(name)) {
      errno = EINTR;
      return -1;
    }
    int fd = ::openat(dir_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      int saved = errno;
      Release();
      errno = saved;
      return -1;
    }
    Activate();
    name_ = name;
    return fd;
  }

  int slot_ = -1;
  int dir_ = -1;
  int fd_ = -1;
  std::string name_;  // the part's name; empty while it has none
};

extern "C" void RemovePartsAndEnd(int sig) {
  gEnding.store(true);
  for (PartSlot& p : gParts) {
    while (p.state.load() == kCreating) {
    }
    if (p.state.load() == kActive) ::unlinkat(p.dir, p.name, 0);
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// WinZip's AE-2 entries carry no checksum (their field is 0; the authentication code stands for
// it), and this system's libzip checks it all the same for any but the smallest, so that every
// such entry of 7-Zip's would fail as damaged. For those that are deflated, the decrypted stream
// is taken as it is, the authentication still checked by libzip, and inflated here; those that
// are stored (7-Zip stores what does not compress) are decrypted and authenticated here. An AE-1
// entry whose checksum happens to be 0 loses only the checksum, never the authentication.
//
// LZMA entries (7-Zip's, Python's) are read here too when this system's libzip has no LZMA: the
// data as stored (decrypted by libzip where it is encrypted), decoded and checked here.
enum OwnReading : int { kLibzip, kOwnInflate, kOwnDecrypt, kOwnLzma };

int OwnReadingOf(const zip_stat_t& zs) {
  if ((zs.valid & ZIP_STAT_COMP_METHOD) && zs.comp_method == ZIP_CM_LZMA &&
      !zip_compression_method_supported(ZIP_CM_LZMA, 0))
    return kOwnLzma;
  bool aes = (zs.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
             (zs.encryption_method == ZIP_EM_AES_128 || zs.encryption_method == ZIP_EM_AES_192 ||
              zs.encryption_method == ZIP_EM_AES_256);
  if (!aes || !(zs.valid & ZIP_STAT_CRC) || zs.crc != 0 || !(zs.valid & ZIP_STAT_COMP_METHOD) ||
      !(zs.valid & ZIP_STAT_SIZE) || zs.size == 0)
    return kLibzip;
  if (zs.comp_method == ZIP_CM_DEFLATE) return kOwnInflate;
  if (zs.comp_method == ZIP_CM_STORE && (zs.valid & ZIP_STAT_COMP_SIZE)) return kOwnDecrypt;
  return kLibzip;
}

// WinZip's AES: keys from the password by PBKDF2 (HMAC-SHA1, 1000 rounds), the data in counter
// mode with a little-endian counter from 1, and the first 10 bytes of an HMAC-SHA1 of the
// encrypted data after it.
class WinZipAesReader {
 public:
  static constexpr std::size_t kMacBytes = 10;

  ~WinZipAesReader() {
    EVP_CIPHER_CTX_free(cipher_);
    EVP_MAC_CTX_free(mac_);
  }
  // Reads the header from zf (the raw entry of compSize bytes); "" when ready, else why not.
  std::string Start(zip_file_t* zf, zip_uint16_t method, std::uint64_t compSize,
                    const std::string& password) {
    zf_ = zf;
    std::size_t keyLen = method == ZIP_EM_AES_128 ? 16 : method == ZIP_EM_AES_192 ? 24 : 32;
    std::size_t saltLen = keyLen / 2;  // 8, 12 or 16
    if (compSize < saltLen + 2 + kMacBytes) return "damaged: too short for its encryption";
    left_ = compSize - saltLen - 2 - kMacBytes;
    unsigned char head[18];
    if (!ReadRaw(head, saltLen + 2)) return "damaged: " + std::string(zip_file_strerror(zf_));
    unsigned char keys[66];
    if (PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), head,
                               static_cast<int>(saltLen), 1000, static_cast<int>(2 * keyLen + 2), keys) != 1)
      return "out of memory";
    if (std::memcmp(keys + 2 * keyLen, head + saltLen, 2) != 0) return "wrong password";
    const EVP_CIPHER* kind = keyLen == 16   ? EVP_aes_128_ecb()
                             : keyLen == 24 ? EVP_aes_192_ecb()
                                            : EVP_aes_256_ecb();
    cipher_ = EVP_CIPHER_CTX_new();
    EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    mac_ = hmac ? EVP_MAC_CTX_new(hmac) : nullptr;
    EVP_MAC_free(hmac);
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    if (!cipher_ || !mac_ || EVP_EncryptInit_ex(cipher_, kind, nullptr, keys, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(cipher_, 0) != 1 || EVP_MAC_init(mac_, keys + keyLen, keyLen, params) != 1)
      return "out of memory";
    return {};
  }

  // Plain bytes into buf (0 at the end, once the authentication code matched), or -1 with
  // `error` said.
  zip_int64_t Read(char* buf, std::size_t n, std::string& error) {
    if (left_ == 0) {
      if (done_) return 0;
      unsigned char stored[kMacBytes], computed[EVP_MAX_MD_SIZE];
      std::size_t len = 0;
      if (!ReadRaw(stored, kMacBytes) || EVP_MAC_final(mac_, computed, &len, sizeof computed) != 1 ||
          len < kMacBytes || std::memcmp(stored, computed, kMacBytes) != 0) {
        error = "damaged: the authentication code does not match";
        return -1;
      }
      done_ = true;
      return 0;
    }
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, left_));
    auto* out = reinterpret_cast<unsigned char*>(buf);
    if (!ReadRaw(out, want) || EVP_MAC_update(mac_, out, want) != 1) {
      error = std::string("damaged: ") + zip_file_strerror(zf_);
      return -1;
    }
    for (std::size_t i = 0; i < want; ++i) {
      if (used_ == 16) {
        for (int k = 0; k < 16 && ++counter_[k] == 0; ++k) {
        }
        int len = 0;
        if (EVP_EncryptUpdate(cipher_, stream_, &len, counter_, 16) != 1 || len != 16) {
          error = "out of memory";
          return -1;
        }
        used_ = 0;
      }
      out[i] ^= stream_[used_++];
    }
    left_ -= want;
    return static_cast<zip_int64_t>(want);
  }

 private:
  bool ReadRaw(unsigned char* to, std::size_t n) {
    while (n > 0) {
      zip_int64_t got = zip_fread(zf_, to, n);
      if (got <= 0) return false;
      to += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }

  zip_file_t* zf_ = nullptr;
  EVP_CIPHER_CTX* cipher_ = nullptr;
  EVP_MAC_CTX* mac_ = nullptr;
  std::uint64_t left_ = 0;
  unsigned char counter_[16] = {};
  unsigned char stream_[16] = {};
  std::size_t used_ = 16;
  bool done_ = false;
};

// Reads what is left of an entry's stored data after its decoder ended, so that libzip reaches
// its end and checks the authentication of an encrypted entry.
bool ReadToEnd(zip_file_t* zf, std::string& error) {
  char rest[256];
  zip_int64_t got;
  while ((got = zip_fread(zf, rest, sizeof rest)) > 0) {
  }
  if (got < 0) {
    error = std::string("damaged: ") + zip_file_strerror(zf);
    return false;
  }
  return true;
}

// An LZMA entry as the ZIP format stores it: the encoder's version (2 bytes), the size of the
// properties (2), the properties (5), then the raw stream, which may or may not end with an end
// marker; `size` bytes come out of it.
class LzmaReader {
  static constexpr std::size_t kLzmaPropsSize = 5;

 public:
  LzmaReader(zip_file_t* zf, std::uint64_t size) : zf_(zf), size_(size), in_(kBufferBytes / 4) {}
  ~LzmaReader() { ::lzma_end(&lz_); }
  LzmaReader(const LzmaReader&) = delete;
  LzmaReader& operator=(const LzmaReader&) = delete;

  // Bytes read into buf (0 at the end), or -1 with `error` said.
  zip_int64_t Read(char* buf, std::size_t n, std::string& error) {
    if (!started_ && !Start(error)) return -1;
    lz_.next_out = reinterpret_cast<std::uint8_t*>(buf);
    lz_.avail_out = n;
    while (lz_.avail_out > 0 && !ended_) {
      if (lz_.avail_in == 0 && !inputDone_) {
        zip_int64_t got = zip_fread(zf_, in_.data(), in_.size());
        if (got < 0) {
          error = std::string("damaged: ") + zip_file_strerror(zf_);
          return -1;
        }
        if (got == 0) inputDone_ = true;
        lz_.next_in = in_.data();
        lz_.avail_in = static_cast<std::size_t>(got);
      }
      lzma_ret rc = ::lzma_code(&lz_, inputDone_ ? LZMA_FINISH : LZMA_RUN);
      if (rc == LZMA_STREAM_END) {
        ended_ = true;
      } else if (rc == LZMA_MEM_ERROR) {
        error = "out of memory";
        return -1;
      } else if (rc == LZMA_BUF_ERROR) {
        error = "damaged: the compressed data ends too soon";
        return -1;
      } else if (rc != LZMA_OK) {
        error = "damaged: the compressed data is broken";
        return -1;
      }
    }
    if (ended_ && !drained_) {
      if (!ReadToEnd(zf_, error)) return -1;
      drained_ = true;
    }
    return static_cast<zip_int64_t>(n - lz_.avail_out);
  }

 private:
  bool Start(std::string& error) {
    started_ = true;
    std::uint8_t head[4 + kLzmaPropsSize];
    for (std::size_t have = 0; have < sizeof head;) {
      zip_int64_t got = zip_fread(zf_, head + have, sizeof head - have);
      if (got < 0) {
        error = std::string("damaged: ") + zip_file_strerror(zf_);
        return false;
      }
      if (got == 0) {
        error = "damaged: the compressed data ends too soon";
        return false;
      }
      have += static_cast<std::size_t>(got);
    }
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if ((head[2] | head[3] << 8) != kLzmaPropsSize ||
        ::lzma_properties_decode(&filters[0], nullptr, head + 4, kLzmaPropsSize) != LZMA_OK) {
      error = "damaged: the compressed data is broken";
      return false;
    }
    auto* opt = static_cast<lzma_options_lzma*>(filters[0].options);
    opt->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    opt->ext_size_low = static_cast<std::uint32_t>(size_);
    opt->ext_size_high = static_cast<std::uint32_t>(size_ >> 32);
    // Nothing reaches further back than the entry is long: a dictionary the size of the entry
    // does, whatever size the properties claim.
    opt->dict_size = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
        size_, LZMA_DICT_SIZE_MIN, std::max<std::uint32_t>(opt->dict_size, LZMA_DICT_SIZE_MIN)));
    lzma_ret rc = ::lzma_raw_decoder(&lz_, filters);
    std::free(filters[0].options);
    if (rc != LZMA_OK) {
      error = rc == LZMA_MEM_ERROR ? "out of memory" : "damaged: the compressed data is broken";
      return false;
    }
    return true;
  }

  zip_file_t* zf_;
  std::uint64_t size_;
  std::vector<std::uint8_t> in_;
  lzma_stream lz_ = LZMA_STREAM_INIT;
  bool started_ = false;
  bool ended_ = false;
  bool inputDone_ = false;
  bool drained_ = false;
};

// An entry's data as it is to be written: what libzip gives, or what is read here (OwnReading).
class EntryReader {
 public:
  EntryReader(zip_file_t* zf, bool inflateHere) : zf_(zf), own_(inflateHere) {
    if (own_) {
      in_.resize(kBufferBytes / 4);
      ok_ = ::inflateInit2(&z_, -MAX_WBITS) == Z_OK;
    }
  }
  // The stored data of an AE-2 entry, decrypted here: Start says whether it can be.
  EntryReader(zip_file_t* zf, WinZipAesReader& aes) : zf_(zf), aes_(&aes) {}
  // An LZMA entry, decoded here.
  EntryReader(zip_file_t* zf, LzmaReader& lzma) : zf_(zf), lzma_(&lzma) {}
  ~EntryReader() {
    if (own_ && ok_) ::inflateEnd(&z_);
  }
  EntryReader(const EntryReader&) = delete;
  EntryReader& operator=(const EntryReader&) = delete;

  // Bytes read into buf (0 at the end), or -1 with `error` said.
  zip_int64_t Read(char* buf, std::size_t n, std::string& error) {
    if (aes_) return aes_->Read(buf, n, error);
    if (lzma_) return lzma_->Read(buf, n, error);
    if (!own_) {
      zip_int64_t got = zip_fread(zf_, buf, n);
      if (got < 0) error = std::string("damaged: ") + zip_file_strerror(zf_);
      return got;
    }
    if (!ok_) {
      error = "out of memory";
      return -1;
    }
    z_.next_out = reinterpret_cast<Bytef*>(buf);
    z_.avail_out = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
    while (z_.avail_out > 0 && !ended_) {
      if (z_.avail_in == 0 && !inputDone_) {
        zip_int64_t got = zip_fread(zf_, in_.data(), in_.size());
        if (got < 0) {
          error = std::string("damaged: ") + zip_file_strerror(zf_);
          return -1;
        }
        if (got == 0) inputDone_ = true;
        z_.next_in = reinterpret_cast<Bytef*>(in_.data());
        z_.avail_in = static_cast<uInt>(got);
      }
      int rc = ::inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        ended_ = true;
      } else if (rc == Z_BUF_ERROR && inputDone_ && z_.avail_in == 0) {
        error = "damaged: the compressed data ends too soon";
        return -1;
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        error = "damaged: the compressed data is broken";
        return -1;
      }
    }
    if (ended_ && !drained_) {
      if (!ReadToEnd(zf_, error)) return -1;
      drained_ = true;
    }
    return static_cast<zip_int64_t>(n - z_.avail_out);
  }

 private:
  zip_file_t* zf_;
  WinZipAesReader* aes_ = nullptr;
  LzmaReader* lzma_ = nullptr;
  bool own_ = false;
  bool ok_ = true;
  bool ended_ = false;
  bool inputDone_ = false;
  bool drained_ = false;
  z_stream z_{};
  std::vector<char> in_;
};

// Whether the size an entry gives can come out of its data: never more than deflate can make
// of it, and just the data when it is stored. Other methods are left to their reading.
bool PlausibleSize(const Entry& e) {
  if (e.method == ZIP_CM_DEFLATE) return e.size <= e.compSize * kDeflateMaxRatio + 64;
  if (e.method == ZIP_CM_STORE && !e.encrypted) return e.size == e.compSize;
  return true;
}

// How many bytes stand before the archive itself when the offsets in it were left as they were
// (a self-extractor's program, or anything else put in front with cat): the end record then
// lies that much further on than the central directory's size and offset say. 0 when they fit.
std::uint64_t PrependedBytes(const std::string& path) {
  constexpr std::uint64_t kEnd = 22, kMaxComment = 65535;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st {};
  std::uint64_t found = 0;
  if (::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= kEnd) {
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t start = size - std::min(size, kEnd + kMaxComment);
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(size - start));
    if (::pread(fd, tail.data(), tail.size(), static_cast<off_t>(start)) ==
        static_cast<ssize_t>(tail.size())) {
      auto le = [&](std::size_t at, int n) {
        std::uint64_t v = 0;
        for (int k = n - 1; k >= 0; --k) v = v << 8 | tail[at + static_cast<std::size_t>(k)];
        return v;
      };
      for (std::size_t e = tail.size() - kEnd + 1; e-- > 0;) {
        if (tail[e] != 'P' || tail[e + 1] != 'K' || tail[e + 2] != 5 || tail[e + 3] != 6) continue;
        if (start + e + kEnd + le(e + 20, 2) != size) continue;
        const std::uint64_t dirSize = le(e + 12, 4), dirOffset = le(e + 16, 4), at = start + e;
        if (dirOffset == 0xFFFFFFFFu || at < dirSize + dirOffset) break;
        const std::uint64_t skip = at - dirSize - dirOffset;
        std::uint8_t sig[4] = {};
        if (skip > 0 && (dirSize == 0 || (::pread(fd, sig, 4, static_cast<off_t>(skip + dirOffset)) == 4 &&
                                          sig[0] == 'P' && sig[1] == 'K' && sig[2] == 1 && sig[3] == 2)))
          found = skip;
        break;
      }
    }
  }
  ::close(fd);
  return found;
}

// The archive at path, read from where it begins in the file (*skipped, when given, says how
// far in that is); nullptr with *err (when given) the reason the file could not be opened.
zip_t* OpenArchive(const std::string& path, int* err, std::uint64_t* skipped = nullptr) {
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, err);
  if (za) return za;
  const std::uint64_t skip = PrependedBytes(path);
  if (skip == 0) return nullptr;
  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t* src = zip_source_file_create(path.c_str(), skip, -1, &ze);
  if (src) {
    za = zip_open_from_source(src, ZIP_RDONLY, &ze);
    if (!za) zip_source_free(src);
  }
  zip_error_fini(&ze);
  if (za && skipped) *skipped = skip;
  return za;
}

class Extractor {
 public:
  Extractor(const Options& o, std::string dest, std::vector<std::string> masks, std::string password)
      : opt_(o), dest_(std::move(dest)), masks_(std::move(masks)), password_(std::move(password)) {}
  ~Extractor() {
    if (rootFd_ >= 0) ::close(rootFd_);
  }
  bool OpenDest();
  void Archive(const std::string& path);
  // A mask that matched nothing in the archives opened is said (and the run ends with warnings).
  void ReportUnmatchedMasks();
  int Result() const { return rc_; }

 private:
  bool Wanted(const Entry& e);
  void Problem(const std::string& text) {
    {
      std::lock_guard<std::mutex> lock(gOut);
      Warn(text);
    }
    int cur = rc_.load();
    while (cur < kWarnings && !rc_.compare_exchange_weak(cur, kWarnings)) {
    }
  }
  void Fail(const std::string& text) {
    {
      std::lock_guard<std::mutex> lock(gOut);
      Warn(text);
    }
    rc_ = kFailed;
  }
  bool Plan(zip_t* za, const Entry& e, std::vector<Job>& jobs,
            std::vector<std::pair<std::vector<std::string>, timespec>>& dirTimes);
  void Extract(zip_t* za, const Job& job);
  void MakeLink(zip_t* za, const Entry& e);

  Options opt_;
  std::string dest_;
  std::vector<std::string> masks_;
  std::string password_;
  int rootFd_ = -1;
  bool replaceAll_ = false;
  // What the workers are writing this moment, not yet seen in the disk's free space.
  std::mutex roomLock_;
  std::uint64_t inFlight_ = 0;
  std::atomic<int> rc_{kOk};
  std::atomic<bool> stop_{false};
  std::vector<bool> maskHit_;
  bool opened_ = false;
};

bool Extractor::OpenDest() {
  rootFd_ = ::open(dest_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd_ < 0) {
    Fail("Can't use the folder " + Printable(dest_) + ": " + std::strerror(errno));
    return false;
  }
  return true;
}

bool Extractor::Wanted(const Entry& e) {
  if (masks_.empty()) return true;
  maskHit_.resize(masks_.size());
  bool wanted = false;
  std::string name = e.name;
  std::replace(name.begin(), name.end(), '\\', '/');
  while (!name.empty() && name.back() == '/') name.pop_back();
  std::size_t cut = name.find_last_of('/');
  std::string leaf = cut == std::string::npos ? name : name.substr(cut + 1);
  for (std::size_t i = 0; i < masks_.size(); ++i) {
    const std::string& m = masks_[i];
    bool hit;
    if (m.find('/') != std::string::npos || m.find('\\') != std::string::npos) {
      std::string mm = m;
      std::replace(mm.begin(), mm.end(), '\\', '/');
      hit = MatchMask(name, mm);
    } else {
      hit = MatchMask(leaf, m);
    }
    if (hit) maskHit_[i] = wanted = true;
  }
  return wanted;
}

void Extractor::ReportUnmatchedMasks() {
  if (!opened_) return;  // the archives' own failures were said
  maskHit_.resize(masks_.size());
  for (std::size_t i = 0; i < masks_.size(); ++i)
    if (!maskHit_[i]) Problem("No file in the archive matches " + Printable(masks_[i]));
}

// Decides where an entry goes and asks about an existing file; runs in the archive's order.
bool Extractor::Plan(zip_t* za, const Entry& e, std::vector<Job>& jobs,
                     std::vector<std::pair<std::vector<std::string>, timespec>>& dirTimes) {
  if (!e.dir && !PlausibleSize(e)) {
    Fail("Not extracted: " + e.shown + ": damaged: the archive gives a size (" + std::to_string(e.size) +
         " bytes) its data cannot hold");
    return true;
  }
  if (e.encrypted && !opt_.decrypt) {
    Problem("Encrypted, not extracted (use -s): " + e.shown);
    return true;
  }
  if (e.link) {
    MakeLink(za, e);
    return true;
  }
  std::vector<std::string> comps;
  bool changed = false;
  if (!SafeComponents(e.name, comps, changed)) {
    Problem("Refused, the name leads outside the folder: " + e.shown);
    return true;
  }
  if (comps.empty()) return true;
  if (changed && opt_.dirs) Problem("Name made relative to the folder: " + e.shown);
  if (e.dir) {
    if (!opt_.dirs) return true;
    std::string why;
    int fd = OpenChain(rootFd_, comps, true, why);
    if (fd < 0) {
      Problem("Folder not made: " + e.shown + ": " + why);
      return true;
    }
    ::close(fd);
    dirTimes.emplace_back(comps, e.mtime);
    return true;
  }
  std::string leaf = comps.back();
  comps.pop_back();
  if (!opt_.dirs) comps.clear();
  std::string why;
  int parent = OpenChain(rootFd_, comps, true, why);
  if (parent < 0) {
    Problem("Not extracted: " + e.shown + ": " + why);
    return true;
  }
  bool replace = false;
  for (;;) {
    struct stat st {};
    if (::fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) break;
    if (S_ISDIR(st.st_mode)) {
      Problem("A folder of that name is there, not extracted: " + e.shown);
      ::close(parent);
      return true;
    }
    // A read-only file is not replaced, whatever the answer or -n would say.
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) {
      Problem("Read-only, kept: " + e.shown);
      ::close(parent);
      return true;
    }
    if (opt_.newer) {
      if (e.mtime.tv_sec < st.st_mtim.tv_sec ||
          (e.mtime.tv_sec == st.st_mtim.tv_sec && e.mtime.tv_nsec <= st.st_mtim.tv_nsec)) {
        ::close(parent);
        return true;  // what is on disk is as new
      }
      replace = true;
      break;
    }
    if (replaceAll_) {
      replace = true;
      break;
    }
    std::optional<std::string> answer =
        Terminal::ReadLine(Printable(leaf) + " exists. Replace it? (Y)es, (N)o, (A)ll, (R)ename: ");
    if (!answer) {
      Problem("Exists, kept: " + e.shown);
      ::close(parent);
      return true;
    }
    char a =
        answer->empty() ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>((*answer)[0])));
    if (a == 'y') {
      replace = true;
      break;
    }
    if (a == 'a') {
      replace = replaceAll_ = true;
      break;
    }
    if (a == 'n') {
      ::close(parent);
      return true;
    }
    if (a == 'r') {
      std::optional<std::string> name = Terminal::ReadLine("New name: ");
      if (!name) {
        ::close(parent);
        return true;
      }
      if (name->empty() || *name == "." || *name == ".." || name->find('/') != std::string::npos ||
          name->find('\\') != std::string::npos) {
        SayLocked("That is not a name of a file in this folder.");
        continue;
      }
      leaf = *name;
    }
  }
  ::close(parent);
  std::string shown;
  for (const std::string& c : comps) shown += c + "/";
  shown += leaf;
  shown = Printable(shown);
  jobs.push_back(Job{e.index, comps, leaf, shown, replace, e.size, e.mtime, e.mode, e.own, e.aes, e.crc});
  return true;
}

// A link's target that can only lead to something inside the folder the link stands in: a
// relative path that never goes up. Whatever other links it passes through only go down as
// well, so no chain of them leads out.
bool LinkGoesOnlyDown(const std::string& target) {
  if (target.empty() || target[0] == '/' || target.find('\0') != std::string::npos) return false;
  std::size_t start = 0;
  while (start <= target.size()) {
    std::size_t end = target.find('/', start);
    if (end == std::string::npos) end = target.size();
    if (target.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

// A link is made as the archive holds it when it cannot lead outside the folder; it is never
// followed by what is extracted after it (folders are opened without following links, files
// put in place beside them).
void Extractor::MakeLink(zip_t* za, const Entry& e) {
  std::vector<std::string> comps;
  bool changed = false;
  if (!SafeComponents(e.name, comps, changed) || comps.empty()) {
    Problem("Refused, the name leads outside the folder: " + e.shown);
    return;
  }
  constexpr std::uint64_t kMaxTarget = 4095;
  std::string target;
  if (e.size > 0 && e.size <= kMaxTarget) {
    zip_file_t* zf = zip_fopen_index(za, e.index, 0);
    if (zf) {
      target.resize(static_cast<std::size_t>(e.size) + 1);
      std::size_t have = 0;
      for (zip_int64_t got;
           have < target.size() && (got = zip_fread(zf, target.data() + have, target.size() - have)) > 0;)
        have += static_cast<std::size_t>(got);
      if (zip_fclose(zf) != 0 || have != e.size) have = 0;
      target.resize(have);
    }
  }
  if (target.empty()) {
    Fail("Link not made: " + e.shown + ": damaged: no target can be read");
    return;
  }
  if (!LinkGoesOnlyDown(target)) {
    Problem("Link not made (it could lead outside the folder): " + e.shown + " -> " + Printable(target));
    return;
  }
  std::string leaf = comps.back();
  comps.pop_back();
  if (!opt_.dirs) comps.clear();
  std::string why;
  int parent = OpenChain(rootFd_, comps, true, why);
  if (parent < 0) {
    Problem("Link not made: " + e.shown + ": " + why);
    return;
  }
  if (::symlinkat(target.c_str(), parent, leaf.c_str()) != 0) {
    if (errno == EEXIST) Problem("Exists, kept: " + e.shown);
    else Problem("Link not made: " + e.shown + ": " + std::strerror(errno));
  } else {
    timespec times[2] = {{0, UTIME_OMIT}, e.mtime};
    ::utimensat(parent, leaf.c_str(), times, AT_SYMLINK_NOFOLLOW);
    SayLocked("  Linking: " + e.shown + " -> " + Printable(target));
  }
  ::close(parent);
}

void Extractor::Extract(zip_t* za, const Job& job) {
  if (stop_) return;
  std::string why;
  int parent = OpenChain(rootFd_, job.dirs, false, why);
  if (parent < 0) {
    Problem("Not extracted: " + job.shown + ": " + why);
    return;
  }
  std::uint64_t margin = FreeMargin(parent);
  std::optional<std::uint64_t> free = FreeBytes(parent);
  if (free && job.size + margin > *free) {
    Fail("Not enough room for " + job.shown + " (" + std::to_string(job.size) +
         " bytes): the disk would fill up. Extraction stopped.");
    stop_ = true;
    ::close(parent);
    return;
  }
  zip_flags_t how = job.own == kOwnInflate || job.own == kOwnLzma ? ZIP_FL_COMPRESSED
                    : job.own == kOwnDecrypt                      ? ZIP_FL_ENCRYPTED
                                                                  : 0;
  zip_file_t* zf = zip_fopen_index(za, job.index, how);
  if (!zf) {
    int code = zip_error_code_zip(zip_get_error(za));
    if (code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_NOPASSWD)
      Problem("Wrong password, not extracted: " + job.shown);
    else Problem("Can't read " + job.shown + ": " + zip_strerror(za));
    ::close(parent);
    return;
  }
  HeldPart held;
  int out = held.Create(parent);
  if (out < 0) {
    Problem("Can't write " + job.shown + ": " + std::strerror(errno));
    zip_fclose(zf);
    ::close(parent);
    return;
  }
  WinZipAesReader aes;
  if (job.own == kOwnDecrypt) {
    zip_stat_t zs;
    zip_stat_init(&zs);
    std::string aesWhy = zip_stat_index(za, job.index, 0, &zs) == 0 && (zs.valid & ZIP_STAT_COMP_SIZE)
                             ? aes.Start(zf, job.aes, zs.comp_size, password_)
                             : std::string("damaged: its size is unknown");
    if (!aesWhy.empty()) {
      zip_fclose(zf);
      held.Drop();
      ::close(out);
      ::close(parent);
      if (aesWhy == "wrong password") Problem("Wrong password, not extracted: " + job.shown);
      else Fail("Not extracted: " + job.shown + ": " + aesWhy);
      return;
    }
  }
  std::vector<char> buf(kBufferBytes);
  LzmaReader lzma(zf, job.size);
  std::unique_ptr<EntryReader> readerHeld = job.own == kOwnDecrypt ? std::make_unique<EntryReader>(zf, aes)
                                            : job.own == kOwnLzma
                                                ? std::make_unique<EntryReader>(zf, lzma)
                                                : std::make_unique<EntryReader>(zf, job.own == kOwnInflate);
  EntryReader& reader = *readerHeld;
  std::uint64_t total = 0;
  uLong crc = ::crc32_z(0, nullptr, 0);
  std::string error;
  bool fatal = false;
  for (;;) {
    if (stop_) {
      error = "stopped";
      break;
    }
    zip_int64_t n = reader.Read(buf.data(), buf.size(), error);
    if (n < 0) break;
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (job.crc)
      crc = ::crc32_z(crc, reinterpret_cast<const Bytef*>(buf.data()), static_cast<std::size_t>(n));
    if (total > job.size) {
      error = "damaged: longer than the size the archive gives";
      break;
    }
    // Each piece is measured against what is free now, less what the other workers are about
    // to write: the margin holds however they interleave.
    const auto piece = static_cast<std::uint64_t>(n);
    {
      std::lock_guard<std::mutex> lock(roomLock_);
      std::optional<std::uint64_t> now = FreeBytes(out);
      if (now && *now < margin + inFlight_ + piece) {
        error = "the disk would fill up";
        fatal = true;
        break;
      }
      inFlight_ += piece;
    }
    const char* p = buf.data();
    std::size_t left = static_cast<std::size_t>(n);
    while (left > 0) {
      ssize_t w = ::write(out, p, left);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        error = errno == ENOSPC ? "the disk is full" : std::strerror(errno);
        fatal = errno == ENOSPC || errno == EDQUOT;
        break;
      }
      p += w;
      left -= static_cast<std::size_t>(w);
    }
    {
      std::lock_guard<std::mutex> lock(roomLock_);
      inFlight_ -= piece;
    }
    if (!error.empty()) break;
  }
  if (error.empty() && total != job.size) error = "damaged: shorter than the size the archive gives";
  if (error.empty() && job.crc && crc != *job.crc) error = "damaged: the checksum does not match";
  int closeRc = zip_fclose(zf);
  if (error.empty() && closeRc != 0) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, closeRc);
    error = std::string("damaged: ") + zip_error_strerror(&ze);
    zip_error_fini(&ze);
  }
  if (error.empty()) {
    ::fchmod(out, job.mode);
    timespec times[2] = {{0, UTIME_OMIT}, job.mtime};
    ::futimens(out, times);
  }
  if (error.empty()) {
    if (int e = held.Place(job.leaf, job.replace)) {
      if (e == EEXIST) {
        Problem("Exists, kept: " + job.shown);
        held.Drop();
        ::close(out);
        ::close(parent);
        return;
      }
      error = std::strerror(e);
    } else if (::close(out) != 0) {
      error = std::strerror(errno);  // what was written may not all be there
      ::unlinkat(parent, job.leaf.c_str(), 0);
    }
    out = -1;
  }
  if (out >= 0) ::close(out);
  if (!error.empty()) {
    held.Drop();
    if (fatal) {
      Fail("Not extracted: " + job.shown + ": " + error + ". Extraction stopped.");
      stop_ = true;
    } else if (error != "stopped") {
      Fail("Not extracted: " + job.shown + ": " + error);
    }
  } else {
    SayLocked("  Inflating: " + job.shown);
  }
  ::close(parent);
}

void Extractor::Archive(const std::string& path) {
  if (stop_) return;
  int err = 0;
  std::uint64_t skipped = 0;
  zip_t* za = OpenArchive(path, &err, &skipped);
  if (!za) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    // A split archive (NAME.z01, NAME.z02 ... NAME.zip) is read once it is one file again.
    const std::string how = err == ZIP_ER_MULTIDISK ? "; it is split into parts: join them first with "
                                                      "zip -s 0 NAME.zip --out WHOLE.zip"
                            : err == ZIP_ER_NOZIP
                                ? " (its end holds no table of contents: cut short, or no ZIP "
                                  "archive at all)"
                                : "";
    Fail("Can't open " + Printable(path) + ": " + zip_error_strerror(&ze) + how);
    zip_error_fini(&ze);
    return;
  }
  Say("Archive: " + Printable(path));
  if (skipped) Say("  (" + std::to_string(skipped) + " bytes before the archive itself passed over)");
  opened_ = true;
  zip_int64_t count = zip_get_num_entries(za, 0);
  const int codePage = dosfs::ChooseCodePage(
      [](const std::string& name) -> std::optional<std::string> {
        const char* v = std::getenv(name.c_str());
        if (!v) return std::nullopt;
        return std::string(v);
      },
      std::nullopt);
  std::vector<Entry> entries;
  std::uint64_t stored = 0;  // the bytes the entries' headers and data take at the least
  mode_t mask = ::umask(0);
  ::umask(mask);
  for (zip_int64_t i = 0; i < count; ++i) {
    Entry e;
    e.index = static_cast<zip_uint64_t>(i);
    // Names follow the UTF-8 flag or the Unicode Path field (libzip applies both); others are
    // in the DOS code page of the user (libzip reads them as 437), except names written on Unix,
    // which are the bytes of the system that wrote them and UTF-8 when they are valid UTF-8.
    const char* strict = zip_get_name(za, e.index, ZIP_FL_ENC_STRICT);
    const char* raw = zip_get_name(za, e.index, ZIP_FL_ENC_RAW);
    if (!strict || !raw) continue;
    e.name = strict;
    if (codePage != dosfs::kDefaultCodePage && e.name != raw &&
        e.name == dosfs::FromCodePage(raw, dosfs::kDefaultCodePage))
      e.name = dosfs::FromCodePage(raw, codePage);
    zip_uint8_t madeBy = 0;
    if (e.name != raw && IsUtf8(raw) &&
        zip_file_get_external_attributes(za, e.index, 0, &madeBy, nullptr) == 0 && madeBy == ZIP_OPSYS_UNIX)
      e.name = raw;
    e.dir = !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');
    zip_stat_t zs;
    zip_stat_init(&zs);
    if (zip_stat_index(za, e.index, 0, &zs) != 0) continue;
    e.shown = Printable(e.name);
    e.size = (zs.valid & ZIP_STAT_SIZE) ? zs.size : 0;
    e.compSize = (zs.valid & ZIP_STAT_COMP_SIZE) ? zs.comp_size : 0;
    e.method = (zs.valid & ZIP_STAT_COMP_METHOD) ? zs.comp_method : ZIP_CM_STORE;
    e.mtime.tv_sec = (zs.valid & ZIP_STAT_MTIME) ? zs.mtime : 0;
    e.encrypted = (zs.valid & ZIP_STAT_ENCRYPTION_METHOD) && zs.encryption_method != ZIP_EM_NONE;
    e.own = OwnReadingOf(zs);
    e.aes = e.encrypted ? zs.encryption_method : 0;
    // Data read without libzip's decompression is checked here; an AES entry without a
    // checksum has its authentication instead.
    if (e.own == kOwnLzma && (zs.valid & ZIP_STAT_CRC) && !(e.aes >= ZIP_EM_AES_128 && zs.crc == 0))
      e.crc = zs.crc;
    // The finest time the archive holds: NTFS (100 ns), else the Unix seconds, else DOS's 2 s.
    auto field = [&](zip_uint16_t id, zip_uint16_t& len) {
      const zip_uint8_t* f = zip_file_extra_field_get_by_id(za, e.index, id, 0, &len, ZIP_FL_LOCAL);
      return f ? f : zip_file_extra_field_get_by_id(za, e.index, id, 0, &len, ZIP_FL_CENTRAL);
    };
    zip_uint16_t len = 0;
    const zip_uint8_t* ut = field(kExtTimeId, len);
    if (std::optional<std::time_t> t = ParseExtTime(ut, len, e.mtime.tv_sec)) e.mtime = {*t, 0};
    const zip_uint8_t* ntfs = field(kNtfsTimeId, len);
    if (std::optional<timespec> t = ParseNtfsMtime(ntfs, len)) e.mtime = *t;
    zip_uint8_t opsys = 0;
    zip_uint32_t attrs = 0;
    e.mode = 0666 & ~mask;
    if (zip_file_get_external_attributes(za, e.index, 0, &opsys, &attrs) == 0) {
      mode_t unixMode = static_cast<mode_t>(attrs >> 16);
      if (opsys == ZIP_OPSYS_UNIX && unixMode != 0) {
        e.link = S_ISLNK(unixMode);
        if (S_ISDIR(unixMode)) e.dir = true;
        e.mode = unixMode & 0777 & ~mask;  // a plain file, never setuid, setgid or a device
      } else if (attrs & 0x01) {
        e.mode &= ~static_cast<mode_t>(0222);  // DOS read-only
      }
      if (!opsys || opsys != ZIP_OPSYS_UNIX)
        if (attrs & 0x10) e.dir = true;
    }
    stored += kLocalHeaderBytes + std::strlen(raw) + e.compSize;
    if (Wanted(e)) entries.push_back(std::move(e));
  }
  // Entries' data lie one after the other; more of it than the archive holds means entries share
  // it, the way archives built to fill a disk do.
  struct stat ast {};
  if (::stat(path.c_str(), &ast) == 0 && stored > static_cast<std::uint64_t>(ast.st_size)) {
    Fail("Refused, the entries of " + Printable(path) +
         " share their data (an archive built to fill the disk): nothing extracted from it");
    zip_discard(za);
    return;
  }
  if (opt_.order == 'd')
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      return a.mtime.tv_sec < b.mtime.tv_sec ||
             (a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec < b.mtime.tv_nsec);
    });
  else if (opt_.order == 'n')
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return FoldAscii(a.name) < FoldAscii(b.name); });
  else if (opt_.order == 's')
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.size < b.size; });

  std::vector<Job> jobs;
  std::vector<std::pair<std::vector<std::string>, timespec>> dirTimes;
  if (!password_.empty()) zip_set_default_password(za, password_.c_str());
  for (const Entry& e : entries) Plan(za, e, jobs, dirTimes);

  // Without an asked order the files are written by a few workers at once, each with its own
  // reading of the archive.
  unsigned workers = 1;
  if (!opt_.order && jobs.size() >= 32)
    workers = std::max(
        1u, std::min({4u, std::thread::hardware_concurrency(), static_cast<unsigned>(jobs.size() / 16)}));
  if (workers <= 1) {
    for (const Job& j : jobs) Extract(za, j);
  } else {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
      threads.emplace_back([&, w] {
        zip_t* own = w == 0 ? za : OpenArchive(path, nullptr);
        if (!own) own = nullptr;
        if (own && own != za && !password_.empty()) zip_set_default_password(own, password_.c_str());
        for (std::size_t i; own && (i = next++) < jobs.size();) Extract(own, jobs[i]);
        if (own && own != za) zip_discard(own);
      });
    }
    for (std::thread& t : threads) t.join();
    // A worker that could not open the archive leaves its share to the others: none is lost.
    for (std::size_t i; (i = next++) < jobs.size();) Extract(za, jobs[i]);
  }
  // Folder times last, deepest first, since writing into a folder changes its time.
  std::sort(dirTimes.begin(), dirTimes.end(),
            [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  for (const auto& [comps, t] : dirTimes) {
    std::string why;
    std::vector<std::string> parentDirs(comps.begin(), comps.end() - 1);
    int fd = OpenChain(rootFd_, parentDirs, false, why);
    if (fd < 0) continue;
    timespec times[2] = {{0, UTIME_OMIT}, t};
    ::utimensat(fd, comps.back().c_str(), times, AT_SYMLINK_NOFOLLOW);
    ::close(fd);
  }
  zip_discard(za);
}

bool IsFile(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDir(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int Main(std::vector<std::string>& args) {
  Switches sw;
  // -3 -+ -- -): memory options of old, taken and passed over.
  if (std::optional<int> rc =
          ParseSwitches(args, SwitchRules{"dns^", "dns", {"-3", "-+", "--", "-)"}, kHelp}, sw))
    return *rc;
  Options opt;
  opt.order = sw.eChoice;
  opt.dirs = sw.Has('d');
  opt.newer = sw.Has('n');
  opt.decrypt = sw.Has('s');
  opt.echo = sw.Has('^');
  std::vector<std::string>& names = sw.names;
  if (opt.echo) {
    std::string line = "PKUNZIP";
    for (const std::string& a : args) line += " " + Printable(a);
    SayAsked(line);
  }
  // Archives first (the first name always is one), then masks, then the folder.
  std::vector<std::string> archives, masks;
  std::string dest = ".";
  // The folder: an existing one, or a path (with a "/", no wildcard) that is no file yet.
  auto isFolder = [](const std::string& n) {
    return IsDir(n) || n.back() == '/' ||
           (n.find('/') != std::string::npos && !HasWildcards(n) && !IsFile(n));
  };
  if (names.size() >= 2 && isFolder(names.back())) {
    dest = names.back();
    names.pop_back();
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& n = names[i];
    bool archive = masks.empty() && (i == 0 || IsFile(n) || IsFile(n + ".ZIP") || IsFile(n + ".zip"));
    if (archive) archives.push_back(n);
    else masks.push_back(n);
  }
  if (archives.empty()) {
    Warn(std::string("No archive named.\n") + kHelp);
    return kUsage;
  }
  for (std::string& a : archives) {
    if (IsFile(a)) continue;
    std::size_t slash = a.find_last_of('/');
    bool hasExt = a.find('.', slash == std::string::npos ? 0 : slash + 1) != std::string::npos;
    if (!hasExt && IsFile(a + ".ZIP")) a += ".ZIP";
    else if (!hasExt && IsFile(a + ".zip")) a += ".zip";
  }
  if (!IsDir(dest) && ::mkdir(dest.c_str(), 0777) != 0) {
    Warn("Can't make the folder " + Printable(dest) + ": " + std::strerror(errno));
    return kFailed;
  }
  std::string password;
  if (opt.decrypt) {
    std::optional<std::string> pw = Terminal::ReadSecret("Password: ");
    if (!pw) {
      Warn("-s needs a password typed on the terminal, and there is none.");
      return kFailed;
    }
    password = *pw;
  }
  for (int sig : kEndingSignals) {
    struct sigaction sa {};
    sa.sa_handler = RemovePartsAndEnd;
    ::sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
  }
  Extractor x(opt, dest, masks, password);
  if (!x.OpenDest()) return kFailed;
  for (const std::string& a : archives) x.Archive(a);
  x.ReportUnmatchedMasks();
  return x.Result();
}

}  // namespace
}  // namespace zx::tools

int main(int argc, char** argv) {
  int rc = zx::tools::RunCompanion(argc, argv, zx::tools::Main);
  std::fflush(stdout);
  return rc;
}
