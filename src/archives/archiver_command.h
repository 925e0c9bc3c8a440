#pragma once
// The command lines of the Zip and Unzip windows, built from the windows' choices, and the run
// that both share: started maximized and waited for.
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/controls.h"

namespace zx::app {
class Program;
}

namespace zx::archives {

// The Zip window's switches; `compression` is the chosen option (1 "E&xtra" ... 5 "No
// &Compresson", 0 none).
std::string ZipSwitches(int compression, bool structure, bool subdirFiles, bool update, bool password);
// T: the receiving directory, "\" unless it is a root, and the name ("Target" when empty).
std::string ZipTarget(std::string_view otherDir, std::string_view name);
// One source: a blank, the directory's path, "\" and the mask ("*.*" when empty).
std::string ZipSource(std::string_view activeDir, std::string_view dirName, std::string_view mask);
std::string ZipCommandLine(std::string_view switches, std::string_view target, std::string_view sources);

// The Unzip window's switches; `order` 1 "Date", 2 "Name", 3 "Size", 0 none; `checks` are
// Check1 ... Check8 in order.
std::string UnzipSwitches(int order, const std::vector<bool>& checks);
// "Pkunzip", S, each archive after a blank, then a blank and the mask, a blank and the folder.
std::string UnzipCommandLine(std::string_view switches, const std::vector<std::string>& archives,
                             std::string_view mask, std::string_view dest);

// A directory and a name joined: "\" between them unless the directory is a drive root.
std::string JoinDos(std::string_view dir, std::string_view name);

// The mask chooser of both windows: a final ";" becomes a blank; the choice's first five
// characters are then appended after a final blank and replace the text otherwise.
void TakeMaskChoice(forms::TextBox& box, std::string_view choice);

// Starts the command line maximized and waits until it has ended, putting the focused window
// back on top and handing pending input over on every pass. Throws the start's DosError.
void RunAndWait(app::Program& program, const std::string& commandLine);

}  // namespace zx::archives
