// Feeds arbitrary bytes to the ZIP reader: it must either list names that obey its rules or
// raise a file-system or reader error number, and never touch memory it should not.
#include <cstdint>
#include <cstdlib>

#include "archives/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zx::archives::MemorySource source({data, size});
  try {
    const auto names = zx::archives::ReadZipNames(source);
    // Every name came out of the file: a name of a DOS code page takes up to three UTF-8 bytes
    // for each byte stored, so together they cannot be larger than three times the file.
    std::size_t total = 0;
    for (const auto& name : names) {
      total += name.size();
      for (unsigned char c : name) {
        if (c < 32 || c == 127 || (c >= 'A' && c <= 'Z')) std::abort();
      }
    }
    if (total > 3 * size || names.size() > size / 46) std::abort();
  } catch (const zx::dosfs::DosError& e) {
    const bool readerError = e.number() >= 30000 && e.number() <= 30004;
    if (!readerError && !(e.number() == 62 && size < 6)) std::abort();
  }
  return 0;
}
