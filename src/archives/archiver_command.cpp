/*
 * Builds the Pkzip and Pkunzip command lines from the choices made in the windows, and runs a
 * command while waiting for it to finish. The switch builders end each switch with a space, so
 * their results can be joined directly. The command-line builders then put switches, archive names
 * and masks in order.
 */
#include "archives/archiver_command.h"

#include "desk/program.h"
#include "platform/system/program_starter.h"
#include "platform/system/windows_api.h"

namespace zx::archives {

std::string ZipSwitches(int compression, bool structure, bool subdirFiles, bool update, bool password) {
  static const char* const kLevels[] = {"", "-Ex ", "-En ", "-Ef ", "-Es ", "-E0 "};
  // A level outside 1 to 5 adds no switch. Level 2 with update gives "-En -u ".
  std::string s = compression >= 1 && compression <= 5 ? kLevels[compression] : "";
  if (structure) s += "-p ";
  if (subdirFiles) s += "-r ";
  if (update) s += "-u ";
  if (password) s += "-s ";
  return s;
}

std::string JoinDos(std::string_view dir, std::string_view name) {
  std::string s(dir);
  if (s.size() != 3) s += '\\';
  s += name;
  return s;
}

std::string ZipTarget(std::string_view otherDir, std::string_view name) {
  return JoinDos(otherDir, name.empty() ? std::string_view("Target") : name);
}

std::string ZipSource(std::string_view activeDir, std::string_view dirName, std::string_view mask) {
  return " " + JoinDos(activeDir, dirName) + "\\" + std::string(mask.empty() ? "*.*" : mask);
}

std::string ZipCommandLine(std::string_view switches, std::string_view target, std::string_view sources) {
  return "Pkzip " + std::string(switches) + " " + std::string(target) + " " + std::string(sources);
}

std::string UnzipSwitches(int order, const std::vector<bool>& checks) {
  static const char* const kOrders[] = {"", "-Ed ", "-En ", "-Es "};
  static const char* const kChecks[] = {"-d ", "-n ", "-s ", "-3 ", "-^ ", "-+ ", "-- ", "-) "};
  std::string s = order >= 1 && order <= 3 ? kOrders[order] : "";
  // A check's position picks its switch; entries past the eighth are ignored.
  for (std::size_t i = 0; i < checks.size() && i < 8; ++i)
    if (checks[i]) s += kChecks[i];
  return s;
}

std::string UnzipCommandLine(std::string_view switches, const std::vector<std::string>& archives,
                             std::string_view mask, std::string_view dest) {
  std::string s = "Pkunzip " + std::string(switches) + " ";
  for (const std::string& a : archives) s += " " + a;
  s += " " + std::string(mask) + " " + std::string(dest);
  return s;
}

void TakeMaskChoice(forms::TextBox& box, std::string_view choice) {
  std::string text = box.Caption();
  // A trailing semicolon becomes a space, and a trailing space means append: "*.txt;" with "*.doc"
  // gives "*.txt *.doc". Other text is replaced by the choice, cut to five characters.
  if (!text.empty() && text.back() == ';') text.back() = ' ';
  std::string five(choice.substr(0, 5));
  if (!text.empty() && text.back() == ' ') text += five;
  else text = five;
  box.SetCaption(text);
}

void RunAndWait(app::Program& program, const std::string& commandLine) {
  sys::WindowsApi& windows = program.Windows();
  int handle = windows.Shell(commandLine, sys::kMaximizedFocus);
  // DoEvents keeps the program responsive during the wait, so other handlers can run before this
  // returns.
  while (windows.GetModuleUsage(handle) != 0) {
    windows.SetWindowPos(windows.GetFocus(), sys::kHwndTopmost, 0, 0, 0, 0,
                         sys::kSwpNoMove | sys::kSwpNoSize);
    program.Host().DoEvents();
  }
}

}  // namespace zx::archives
