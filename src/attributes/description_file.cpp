// The description file read from the disk, in pieces.
#include "attributes/descriptions.h"

namespace zx::attributes {

namespace {

// Feeds the whole file to a scanner in pieces.
void ScanFile(const dosfs::Disk& disk, std::string_view dosPath, DescriptionScanner& scanner) {
  dosfs::BinaryFile file = disk.OpenRead(dosPath);
  // The file is read 64 KiB at a time and not held whole in memory. A line may cross from one
  // piece to the next, because the scanner carries its start over.
  std::string buffer(64 * 1024, '\0');
  std::uint64_t offset = 0;
  for (;;) {
    const std::size_t n = file.ReadAt(offset, buffer.data(), buffer.size());
    if (n == 0) break;
    offset += n;
    if (!scanner.Feed(std::string_view(buffer.data(), n))) return;
  }
  scanner.Finish();
}

}  // namespace

long CountDescriptionLines(const dosfs::Disk& disk, std::string_view dosPath) {
  DescriptionScanner scanner([](long, std::string_view) { return true; });
  ScanFile(disk, dosPath, scanner);
  return scanner.Lines();
}

DescriptionLookup FindDescriptionLine(const dosfs::Disk& disk, std::string_view dosPath, long number,
                                      int codePage) {
  DescriptionLookup result;
  std::string last;
  long lastNumber = 0;
  DescriptionScanner scanner([&](long n, std::string_view line) {
    last.assign(line);
    lastNumber = n;
    return n != number;
  });
  ScanFile(disk, dosPath, scanner);
  // An empty file never reaches the callback, so last stays empty.
  if (lastNumber > 0) {
    result.last = SplitDescriptionLine(last, codePage);
    result.last->number = lastNumber;
    result.found = lastNumber == number;
  }
  return result;
}

std::optional<std::string> DescriptionFileOf(const dosfs::Disk& disk, std::string_view dosDir) {
  try {
    std::optional<std::string> name = disk.FindFile(dosfs::Disk::Join(dosDir, kDescriptionFile));
    if (!name) return std::nullopt;
    return dosfs::Disk::Join(dosDir, *name);
  } catch (const dosfs::DosError&) {
    // A directory that cannot be searched counts as one without descriptions.
    return std::nullopt;
  }
}

}  // namespace zx::attributes
