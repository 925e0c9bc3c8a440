/*
 * Turns a bare program name into an absolute path by trying the PATH entries from left to right,
 * the first match winning.
 */
#include "platform/dosfs/program_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace zx::dosfs {

bool IsRunnableFile(const std::string& path) {
  struct stat st {};
  // X_OK also holds for a folder that may be searched, hence the S_ISREG test; stat follows links,
  // so a link to a program counts.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> FindProgramOnPath(std::string_view pathList, const std::string& name,
                                             const std::function<bool(const std::string&)>& isExecutable) {
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  while (true) {
    std::size_t end = pathList.find(':');
    // Without a further ":" this takes the whole rest: "bin::/opt" with "ls" skips "bin" and "",
    // then tries "/opt/ls".
    std::string_view dir = pathList.substr(0, end);
    if (!dir.empty() && dir[0] == '/') {
      std::string candidate(dir);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      if (isExecutable(candidate)) return candidate;
    }
    if (end == std::string_view::npos) return std::nullopt;
    pathList.remove_prefix(end + 1);
  }
}

std::optional<std::string> FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  // An empty PATH counts as unset.
  return FindProgramOnPath(path && *path ? path : "/usr/local/bin:/usr/bin:/bin", name, IsRunnableFile);
}

}  // namespace zx::dosfs
