#include "archives/zip_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace zx::archives {

namespace {

constexpr std::uint64_t kEndRecordSize = 22;  // end of central directory, without comment
constexpr std::uint64_t kMaxCommentSize = 65535;
constexpr std::uint64_t kLocatorSize = 20;      // ZIP64 end of central directory locator
constexpr std::uint64_t kZip64EndMinSize = 56;  // ZIP64 end record, fixed part
constexpr std::uint64_t kHeaderFixedSize = 46;  // central directory file header, fixed part
constexpr std::uint64_t kHeaderMinRoom = 67;    // a file header needs this much file left
// Read buffer bound: large enough for any one file header (46 + 3 * 65535 bytes), small
// enough that a hostile size field cannot make us allocate much.
constexpr std::size_t kReadChunk = std::size_t{16} << 20;

[[noreturn]] void Fail(int number) {
  switch (number) {
    case kZipOffsetOutside: throw dosfs::DosError(number, "Central directory offset outside the file");
    case kZipNoSignature: throw dosfs::DosError(number, "Archive record without signature");
    case kZipHeaderTooShort: throw dosfs::DosError(number, "File header past the end of the archive");
    case kZipBadName: throw dosfs::DosError(number, "Invalid character in archived file name");
    default: throw dosfs::DosError(number, "Unknown record in central directory");
  }
}

[[noreturn]] void FailPastEnd() { throw dosfs::DosError(dosfs::kInputPastEnd, "Input past end of file"); }

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t Le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(Le32(p)) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32);
}

bool IsSig(const std::uint8_t* p, std::uint8_t b1, std::uint8_t b2) {
  return p[0] == 'P' && p[1] == 'K' && p[2] == b1 && p[3] == b2;
}

// Reads exactly n bytes that are known to lie inside the file; a short read means the file
// shrank under us, which is a file-system failure, not a damaged archive.
void ReadFully(ByteSource& source, std::uint64_t offset, std::uint8_t* buf, std::size_t n) {
  while (n > 0) {
    std::size_t got = source.ReadAt(offset, buf, n);
    if (got == 0) FailPastEnd();
    got = std::min(got, n);
    offset += got;
    buf += got;
    n -= got;
  }
}

// A sliding read window over [start, fileSize) so the central directory is read in a few large
// reads instead of one per record.
class Window {
 public:
  Window(ByteSource& source, std::uint64_t fileSize, std::uint64_t start)
      : source_(source),
        fileSize_(fileSize),
        capacity_(static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, fileSize - start))),
        buf_(std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(capacity_, 1))) {}

  // The bytes [offset, offset + n), which the caller has checked to lie inside the file;
  // n never exceeds the largest file header. Valid until the next call.
  const std::uint8_t* At(std::uint64_t offset, std::size_t n) {
    if (offset < start_ || offset + n > start_ + filled_) {
      filled_ = static_cast<std::size_t>(std::min<std::uint64_t>(capacity_, fileSize_ - offset));
      start_ = offset;
      ReadFully(source_, offset, buf_.get(), filled_);
    }
    return buf_.get() + (offset - start_);
  }

 private:
  ByteSource& source_;
  std::uint64_t fileSize_;
  std::size_t capacity_;
  std::unique_ptr<std::uint8_t[]> buf_;
  std::uint64_t start_ = 0;
  std::size_t filled_ = 0;
};

struct Directory {
  std::uint64_t offset = 0;         // where the walk starts
  std::uint64_t declaredCount = 0;  // entries the end record claims; only a size hint
};

// The end of the file: where the end record, its comment and a ZIP64 locator can be.
class Tail {
 public:
  Tail(ByteSource& source, std::uint64_t fileSize)
      : source_(source),
        fileSize_(fileSize),
        start_(fileSize - std::min(fileSize, kEndRecordSize + kMaxCommentSize + kLocatorSize)),
        bytes_(static_cast<std::size_t>(fileSize - start_)) {
    ReadFully(source, start_, bytes_.data(), bytes_.size());
  }

  // The central directory named by the end record, found backwards from the end of the file.
  Directory Find() {
    std::optional<Directory> consistent, pointsAtDirectory;
    if (fileSize_ >= kEndRecordSize) {
      const std::uint64_t last = fileSize_ - kEndRecordSize;
      const std::uint64_t first = last - std::min(last, kMaxCommentSize);
      for (std::uint64_t e = last + 1; e-- > first;) {
        const std::uint8_t* rec = Bytes(e);
        if (!IsSig(rec, 5, 6)) continue;
        const bool fitsFileEnd = e + kEndRecordSize + Le16(rec + 20) == fileSize_;
        if (!fitsFileEnd && pointsAtDirectory) continue;  // nothing better to learn from it
        std::uint64_t endOfDirectory = e;
        Directory dir = Resolve(e, endOfDirectory);
        const bool plausible = PointsAtDirectory(dir.offset, endOfDirectory);
        if (fitsFileEnd && plausible) return dir;
        if (fitsFileEnd && !consistent) consistent = dir;
        if (plausible && !pointsAtDirectory) pointsAtDirectory = dir;
      }
    }
    if (consistent) return *consistent;
    if (pointsAtDirectory) return *pointsAtDirectory;
    // No usable end record: read the last 22 bytes as one, as the simplest writers lay it out.
    return Directory{Le32(Bytes(fileSize_ - 6)), 0};
  }

 private:
  const std::uint8_t* Bytes(std::uint64_t offset) const { return bytes_.data() + (offset - start_); }

  // The directory offset and count of the end record at e, taken from its ZIP64 end record
  // when a locator stands right before it. `endOfDirectory` becomes the offset of the record
  // that closes the central directory.
  Directory Resolve(std::uint64_t e, std::uint64_t& endOfDirectory) {
    const std::uint8_t* rec = Bytes(e);
    Directory dir{Le32(rec + 16), Le16(rec + 10)};
    if (e < kLocatorSize || e - kLocatorSize < start_) return dir;
    const std::uint64_t locator = e - kLocatorSize;
    if (!IsSig(Bytes(locator), 6, 7)) return dir;
    const std::uint64_t zip64End = Le64(Bytes(locator) + 8);
    if (zip64End > locator || locator - zip64End < kZip64EndMinSize) return dir;
    std::uint8_t z[kZip64EndMinSize];
    ReadHere(zip64End, z, sizeof z);
    if (!IsSig(z, 6, 6)) return dir;
    endOfDirectory = zip64End;
    return Directory{Le64(z + 48), Le64(z + 32)};
  }

  // Whether an offset names a central directory: a file header there, or, for an archive
  // without files, the end record itself.
  bool PointsAtDirectory(std::uint64_t offset, std::uint64_t endOfDirectory) {
    if (offset == endOfDirectory) return true;
    if (offset > fileSize_ || fileSize_ - offset < 4) return false;
    std::uint8_t sig[4];
    ReadHere(offset, sig, sizeof sig);
    return IsSig(sig, 1, 2);
  }

  // Reads bytes known to lie inside the file, from the tail when it holds them.
  void ReadHere(std::uint64_t offset, std::uint8_t* buf, std::size_t n) {
    if (offset >= start_) {
      std::memcpy(buf, Bytes(offset), n);
    } else {
      ReadFully(source_, offset, buf, n);
    }
  }

  ByteSource& source_;
  std::uint64_t fileSize_;
  std::uint64_t start_;
  std::vector<std::uint8_t> bytes_;
};

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len;
    char32_t c;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      len = 2, c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3, c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4, c = b & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      c = (c << 6) | (t & 0x3F);
    }
    if ((len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
        (len == 4 && (c < 0x10000 || c > 0x10FFFF)))
      return false;
    i += len;
  }
  return true;
}

std::uint32_t Crc32(std::string_view s) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

bool HasControl(std::string_view s) {
  for (char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 32 || b == 127) return true;
  }
  return false;
}

// Info-ZIP's Unicode Path field (0x7075): the UTF-8 name, valid while the CRC it carries is
// that of the stored name (a tool that renamed the entry without knowing the field leaves it
// stale).
std::optional<std::string> UnicodePath(std::string_view raw, const std::uint8_t* extra, std::size_t size) {
  std::size_t i = 0;
  while (i + 4 <= size) {
    const std::uint16_t id = Le16(extra + i), len = Le16(extra + i + 2);
    if (i + 4 + len > size) break;
    if (id == 0x7075 && len >= 5 && extra[i + 4] == 1 && Le32(extra + i + 5) == Crc32(raw)) {
      std::string name(reinterpret_cast<const char*>(extra + i + 9), len - 5);
      if (IsUtf8(name) && !HasControl(name)) return name;
    }
    i += 4 + len;
  }
  return std::nullopt;
}

// The name as the archive means it, with ASCII letters in lower case.
std::string DecodeName(std::string_view raw, std::uint16_t flags, const std::uint8_t* extra,
                       std::size_t extraSize, int codePage) {
  std::string name;
  if (std::optional<std::string> unicode = UnicodePath(raw, extra, extraSize)) name = std::move(*unicode);
  else if ((flags & 0x0800) || IsUtf8(raw))
    name = std::string(raw);                       // the UTF-8 flag, or a name that can only be UTF-8
  else name = dosfs::FromCodePage(raw, codePage);  // made on DOS
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return name;
}

}  // namespace

std::size_t MemorySource::ReadAt(std::uint64_t offset, void* buf, std::size_t n) {
  if (offset >= bytes_.size()) return 0;
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(n, bytes_.size() - offset));
  std::memcpy(buf, bytes_.data() + offset, count);
  return count;
}

std::vector<std::string> ReadZipNames(ByteSource& source, int codePage) {
  const std::uint64_t fileSize = source.Size();
  if (fileSize < 6) FailPastEnd();

  const Directory dir = Tail(source, fileSize).Find();
  if (dir.offset > fileSize - 6) Fail(kZipOffsetOutside);

  std::vector<std::string> names;
  // Every header takes at least 46 bytes, so the file bounds the count whatever the record says.
  names.reserve(
      static_cast<std::size_t>(std::min(dir.declaredCount, (fileSize - dir.offset) / kHeaderFixedSize)));

  Window window(source, fileSize, dir.offset);
  std::uint64_t p = dir.offset;
  for (;;) {
    // Each file header moves p forward by at least 46 and never past the file's end.
    const std::uint64_t left = fileSize - p;
    const std::uint8_t* sig = window.At(p, static_cast<std::size_t>(std::min<std::uint64_t>(left, 4)));
    if (left < 2 || sig[0] != 'P' || sig[1] != 'K') Fail(kZipNoSignature);
    if (left < 4) Fail(kZipUnknownRecord);
    const std::uint8_t b1 = sig[2], b2 = sig[3];

    if (b1 == 1 && b2 == 2) {
      if (left < kHeaderMinRoom) Fail(kZipHeaderTooShort);
      const std::uint8_t* header = window.At(p, kHeaderFixedSize);
      const std::uint16_t n = Le16(header + 28);
      const std::uint64_t next = p + kHeaderFixedSize + n + Le16(header + 30) + Le16(header + 32);
      if (next > fileSize) Fail(kZipHeaderTooShort);

      const std::uint16_t m = Le16(header + 30);
      const std::uint8_t* whole = window.At(p, kHeaderFixedSize + n + m);
      const std::string_view raw(reinterpret_cast<const char*>(whole + kHeaderFixedSize), n);
      if (HasControl(raw)) Fail(kZipBadName);
      names.push_back(DecodeName(raw, Le16(whole + 8), whole + kHeaderFixedSize + n, m, codePage));
      p = next;
      continue;
    }
    // The end record, or the ZIP64 end record and locator that stand before it.
    if ((b1 == 5 && b2 == 6) || (b1 == 6 && b2 == 6) || (b1 == 6 && b2 == 7)) break;
    Fail(kZipUnknownRecord);
  }
  return names;
}

}  // namespace zx::archives
