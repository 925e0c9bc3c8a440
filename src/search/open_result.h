#pragma once
// Opening a result of the search window by its type: the main window's table of extensions with
// the search window's own rows, keyed by the last three characters of the full path.
#include <string>

namespace zx::app {
class Program;
}

namespace zx::search {

// A double-click on the result, or (`enterKey`) the Enter key on it, whose table treats "ion"
// files as unknown and names no path in the unknown-type message.
void OpenResultByType(app::Program& program, const std::string& fullPath, bool enterKey);

}  // namespace zx::search
