#pragma once
// Opening a file by its type: the extension table that decides which program, viewer or player
// a file goes to. The main window's double-click uses it, and so does any window that lists
// files the user can open, with the differences its own variant names.
#include <cstdint>
#include <string>
#include <string_view>

namespace zx::app {

class Program;

struct OpenVariant {
  // "ion" files open as text (a caller may leave them to the last row instead).
  bool ionIsText = true;
  // The last row's message carries a blank and the path after it.
  bool unknownNamesPath = true;
  // Failures while acting are shown as "Error ID: " + message + " " + path; by default they are
  // ignored (a program that cannot be started simply does not appear).
  bool reportFailures = false;
  // A "zip" file's contents window speaks with the search window's messages, not the main
  // window's.
  bool searchArchiveMessages = false;
};

// Opens the file at `fullDosPath`, chosen by the last three characters of `entry` (its name as
// listed). Applies the topmost rule after a start. An outside program that is not set is always
// reported, with where to set it.
void OpenByType(Program& program, const std::string& fullDosPath, const std::string& entry,
                const OpenVariant& variant = {});

// The search window's variant: failures reported with the path, its own archive messages, and
// with the Enter key "ion" files left to the last row, whose message then names no path.
OpenVariant SearchResultVariant(bool enterKey);

// Starts one of the programs the system names (the editors, the help viewer, the shell) with
// the file as exactly one argument ("" for none); throws the starter's DosError.
int StartNamedProgram(Program& program, const std::string& name, const std::string& file, int showStyle,
                      const std::string& workingDir = {});

// The last three characters of an entry (all of it when shorter): its key for opening.
std::string LastThree(std::string_view text);
// "Notepad" for a file smaller than 61000 bytes, "Write" for a larger one.
std::string EditorFor(std::uint64_t size);

}  // namespace zx::app
