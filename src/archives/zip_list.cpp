#include "archives/zip_list.h"

#include <algorithm>

#include "app/main_window.h"
#include "app/program.h"
#include "archives/zip_reader.h"
#include "platform/dosfs/wildcard.h"
#include "systools/error_window.h"

namespace zx::archives {

using dosfs::DosError;

Form10::Form10(app::Program& program)
    : forms::Form(program.App(), "Form10"), List1(*this, "List1"), Label1(*this, "Label1"),
      Label2(*this, "Label2"), Command1(*this, "Command1"), program_(&program) {
  SetCaption("ZipList");
  SetBorderStyle(forms::BorderStyle::kFixedDouble);
  SetBackColor(forms::kWindowGrey);
  Move(0, 0, 4830, 4950);
  List1.Move(120, 120, 4455, 3960);
  List1.SetSorted(true);
  List1.SetTabIndex(0);
  Label1.Move(120, 4200, 1215, 255);
  Label1.SetCaption("Files Found:");
  Label2.Move(1380, 4200, 1095, 255);
  Command1.Move(3240, 4140, 1335, 375);
  Command1.SetCaption("&Quit");
  Command1.SetTabIndex(1);
  Command1.Click = [this] { Unload(); };
  Load = [this] {
    systools::PlaceToolWindow(*program_, *this, true);
    List1.Clear();
  };
}

namespace {

void ListArchive(app::Program& program, const std::string& path, std::string (*messageFor)(int)) {
  Form10& window = program.ZipListWindow();
  window.List1.Clear();
  window.Label2.SetCaption("");
  try {
    std::vector<std::string> names = ReadZipNames(program.Disk(), path);
    // Sorted up front, so that the sorted list takes each name at its end.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return dosfs::LessNoCase(a, b); });
    window.List1.Reserve(names.size());
    for (const std::string& name : names) window.List1.AddItem("  " + name);
    if (!names.empty()) window.Label2.SetCaption(std::to_string(names.size()));
  } catch (const DosError& e) {
    // No partial list survives.
    window.Unload();
    program.MainWindow().ReportError(messageFor(e.number()));
  }
}

std::string MainWindowMessage(int) { return "Error reading ZipFile"; }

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
