/*
 * Opens first and judges afterwards: every check is made on the open descriptor, so the file
 * examined is the file read.
 */
#include "platform/system/safe_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dosfs/dos_error.h"

namespace zx::sys {

std::vector<unsigned char> ReadRegularFile(const std::string& hostPath, std::size_t maxBytes, bool cutToMax,
                                           struct stat* opened) {
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw dosfs::DosError(errno == ENOENT ? dosfs::kFileNotFound : dosfs::ErrnoToDosError(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw dosfs::DosError(dosfs::kPathFileAccessError);
  }
  if (opened) *opened = st;
  // With maxBytes 100, a 150-byte file throws here; with cutToMax it passes, and the buffer below
  // is sized to 100.
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes && !cutToMax) {
    ::close(fd);
    throw dosfs::DosError(dosfs::kOutOfMemory);
  }
  // Read no more than allowed, whatever the size said a moment ago.
  std::vector<unsigned char> data(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), maxBytes));
  std::size_t got = 0;
  // A read may return fewer bytes than asked, so it is repeated; a file that shrank ends early,
  // and the resize drops the unfilled tail.
  while (got < data.size()) {
    ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  data.resize(got);
  return data;
}

}  // namespace zx::sys
