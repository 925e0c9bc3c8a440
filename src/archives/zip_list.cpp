/*
 * Fills a window with the sorted names of one archive's files. Both public functions go through
 * ListArchive, which obtains the window, empties it, reads the names and fills the list; they
 * differ only in the function that turns an error number into a message. A failed read closes the
 * window first and then reports through the main window.
 */
#include "archives/zip_list.h"

#include <algorithm>

#include "archives/zip_reader.h"
#include "desk/main_window.h"
#include "desk/program.h"
#include "platform/dosfs/wildcard.h"

namespace zx::archives {

using dosfs::DosError;

Form10::Form10(app::Program& program)
    : app::ToolWindow(program, "Form10", "ZipList", 4830, 4950, app::kCentred | app::kShowNormal),
      List1(*this, "List1"),
      Label1(*this, "Label1"),
      Label2(*this, "Label2"),
      Command1(*this, "Command1") {
  Place({{List1, 120, 120, 4455, 3960, 0},
         {Label1, 120, 4200, 1215, 255, -1, "Files Found:"},
         {Label2, 1380, 4200, 1095, 255},
         {Command1, 3240, 4140, 1335, 375, 1, "&Quit"}});
  List1.SetSorted(true);
  Command1.Click = [this] { Unload(); };
}

void Form10::OnLoad() { List1.Clear(); }

namespace {

void ListArchive(app::Program& program, const std::string& path, std::string (*messageFor)(int)) {
  Form10& window = program.Window<Form10>();
  window.List1.Clear();
  window.Label2.SetCaption("");
  try {
    std::vector<std::string> names =
        ReadZipNames(program.Disk(), path, program.Windows().Starter().TextCodePage());
    // Sorted up front, so that the sorted list takes each name at its end.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return dosfs::LessNoCase(a, b); });
    window.List1.Reserve(names.size());
    for (const std::string& name : names) window.List1.AddItem("  " + name);
    // An archive without files leaves the label blank instead of showing "0".
    if (!names.empty()) window.Label2.SetCaption(std::to_string(names.size()));
  } catch (const DosError& e) {
    // No partial list survives.
    window.Unload();
    program.MainWindow().ReportError(messageFor(e.number()));
  }
}

// The number is ignored; the parameter is there to fit ListArchive's function pointer.
std::string MainWindowMessage(int) { return "Error reading ZipFile"; }

// The reader's own numbers start at 30000, so 53 for a missing file gives the first text and 30001
// for a record without "PK" the second.
std::string SearchMessage(int number) {
  return number < 30000 ? "General file error" : "Cannot read contents table";
}

}  // namespace

void ShowArchiveContents(app::Program& program, const std::string& archiveDosPath) {
  ListArchive(program, archiveDosPath, MainWindowMessage);
}

void ShowArchiveContentsFromSearch(app::Program& program, const std::string& archiveDosPath) {
  ListArchive(program, archiveDosPath, SearchMessage);
}

}  // namespace zx::archives
