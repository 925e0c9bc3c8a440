#pragma once
// The companions' questions and report on the desktop: started from the file manager's windows
// with no terminal (none to be had there), a password is asked for in a small window of its own,
// and what went wrong is shown in a message window before the program ends, so that nothing the
// user must know is written where nobody reads it.
#include <optional>
#include <string>
#include <string_view>

namespace zx::tools {

// Whether the dialogs stand in for the terminal: no terminal, started from the file manager
// (not hidden), and a display to show them on (not the offscreen one, which nobody sees).
bool DesktopDialogsWanted();

// A password typed into a window (nullopt when cancelled or no window can be shown).
std::optional<std::string> DesktopSecret(std::string_view title, std::string_view prompt);

// A line typed into a window, an answer to `prompt` (nullopt when cancelled or no window can be
// shown).
std::optional<std::string> DesktopLine(std::string_view title, std::string_view prompt);

// Shows the report of a run that went well, ended with warnings, or failed.
enum class ReportKind { kRunDone, kRunWarned, kRunFailed };
void DesktopReport(std::string_view title, const std::string& text, ReportKind kind);

// The report as shown: at most `maxLines` lines of what was said, then how many more there were.
std::string ShortenedReport(const std::string& text, std::size_t maxLines);

}  // namespace zx::tools
