#pragma once
// The ZIP table-of-contents reader: the names of an archive's files, read from its central
// directory only (no local headers, no data). Used by the archive contents window.
//
// Failures are dosfs::DosError: a file-system failure keeps its own number (below 30000, e.g.
// 53 for a missing file, 62 for a file shorter than 6 bytes); a damaged or hostile archive
// raises one of the reader's numbers below. The reader never reads outside the file and never
// allocates more than the file's size plus a bounded read buffer.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dosfs/code_page.h"
#include "platform/dosfs/disk.h"

namespace zx::archives {

enum ZipErrorNumber : int {
  kZipOffsetOutside = 30000,   // the central directory offset lies outside the file
  kZipNoSignature = 30001,     // a record does not start with "PK"
  kZipHeaderTooShort = 30002,  // a file header does not fit in what is left of the file
  kZipBadName = 30003,         // a name byte below 32 or equal to 127
  kZipUnknownRecord = 30004,   // neither a file header nor an end record
};

// Random-access bytes: the file the reader walks. Lets the parser run without a disk.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t Size() = 0;
  // Reads up to n bytes at offset; returns the count read (short only at the end).
  virtual std::size_t ReadAt(std::uint64_t offset, void* buf, std::size_t n) = 0;
};

// Bytes held in memory (tests, the fuzzer). The bytes must outlive the source.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  explicit MemorySource(std::string_view bytes)
      : bytes_(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()) {}
  std::uint64_t Size() override { return bytes_.size(); }
  std::size_t ReadAt(std::uint64_t offset, void* buf, std::size_t n) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// An open file of the DOS disk.
class BinaryFileSource final : public ByteSource {
 public:
  explicit BinaryFileSource(dosfs::BinaryFile& file) : file_(&file) {}
  std::uint64_t Size() override { return file_->Size(); }
  std::size_t ReadAt(std::uint64_t offset, void* buf, std::size_t n) override {
    return file_->ReadAt(offset, buf, n);
  }

 private:
  dosfs::BinaryFile* file_;
};

// The names of the archive's files, in the order of the central directory, as the archive
// means them: Info-ZIP's Unicode Path field where it holds one for the stored name; else the
// stored bytes as UTF-8 when the entry's UTF-8 flag says so or they are valid UTF-8; else as
// the DOS code page `codePage` (an archive made on DOS), turned to UTF-8. ASCII letters are turned to lower
// case. The names carry no leading blanks: the list window adds its own "  " in front of each.
//
// The end record is looked for backwards from the end of the file, so an archive comment does
// no harm; ZIP64 archives are read through their ZIP64 end record. A file without any end
// record is read as if its last 22 bytes were one, which then fails with one of the numbers.
std::vector<std::string> ReadZipNames(ByteSource& source, int codePage = dosfs::kDefaultCodePage);

// Opens the archive at a DOS path for reading only and lists it; the file is closed on return
// and on every failure. Inline so that the parser alone links without the disk.
inline std::vector<std::string> ReadZipNames(dosfs::Disk& disk, std::string_view dosPath,
                                             int codePage = dosfs::kDefaultCodePage) {
  dosfs::BinaryFile file = disk.OpenRead(dosPath);
  BinaryFileSource source(file);
  return ReadZipNames(source, codePage);
}

}  // namespace zx::archives
