#pragma once
// Reading a whole file that the user named (a picture, a metafile, a desktop list): opened
// without blocking, so that a FIFO or a device under a picture's name cannot hold the window
// until a writer comes, and read only when it is a regular file.
#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <vector>

namespace zx::sys {

// The bytes of the host file, at most `maxBytes` of them. Throws dosfs::DosError: 53 when it is
// missing, 70 without permission, 75 when it is not a regular file, 7 when it is larger than
// `maxBytes` (unless `cutToMax`, which reads the first `maxBytes` instead). `opened`, when
// given, receives the status of the very file read (for checks that must not race a swap).
std::vector<unsigned char> ReadRegularFile(const std::string& hostPath, std::size_t maxBytes,
                                           bool cutToMax = false, struct stat* opened = nullptr);

}  // namespace zx::sys
