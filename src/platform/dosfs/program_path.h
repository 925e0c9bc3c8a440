#pragma once
// Finding a program named without a folder on a PATH list, as the program itself does it: only
// absolute entries count, so that "." or an empty entry can never run what lies in the working
// folder. Used wherever the program or its companions start another program by name.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zx::dosfs {

// A regular file this process may run.
bool IsRunnableFile(const std::string& path);

// The absolute path of `name` in the first absolute entry of `pathList` (":"-separated) where
// `isExecutable` holds; nullopt for a name with a "/" or when none holds.
std::optional<std::string> FindProgramOnPath(std::string_view pathList, const std::string& name,
                                             const std::function<bool(const std::string&)>& isExecutable);

// The same on this process's PATH (the usual folders when it has none) with IsRunnableFile.
std::optional<std::string> FindProgram(const std::string& name);

}  // namespace zx::dosfs
