/*
 * Puts Qt windows in place of the terminal for a run started from the desktop. RunCompanion asks
 * once whether they are wanted; after that the Terminal read methods send their questions here,
 * and the text gathered by Warn and SayAsked is shown when the body has returned. Each window
 * first goes through App, so a run that asks and reports nothing never starts Qt.
 */
#include "desktop_dialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "companion.h"

namespace zx::tools {
namespace {

// A variable that is set but empty counts as not set.
bool Set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// One application for the whole run, made on first use.
QApplication* App() {
  // QApplication keeps references to argc and argv, so they must live as long as it does; hence
  // the statics.
  static int argc = 1;
  static char name[] = "zandorix-companion";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QApplication> app;
  if (!app && !QApplication::instance()) app = std::make_unique<QApplication>(argc, argv);
  // Null when the existing instance is not a QApplication; callers then show no window.
  return qobject_cast<QApplication*>(QApplication::instance());
}

}  // namespace

bool DesktopDialogsWanted() {
  if (Terminal::Present()) return false;
  const char* style = std::getenv("ZANDORIX_WINDOW_STYLE");
  if (!style || !*style || std::strcmp(style, "hidden") == 0) return false;
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  // Only the start is compared, because Qt allows options after the platform name, as in
  // "offscreen:...".
  if (platform && (std::strncmp(platform, "offscreen", 9) == 0 || std::strncmp(platform, "minimal", 7) == 0))
    return false;
  return Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}

namespace {

std::optional<std::string> AskInWindow(std::string_view title, std::string_view prompt, bool secret) {
  if (!App()) return std::nullopt;
  QInputDialog dialog;
  dialog.setWindowTitle(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
  dialog.setLabelText(QString::fromUtf8(prompt.data(), static_cast<qsizetype>(prompt.size())));
  dialog.setTextEchoMode(secret ? QLineEdit::Password : QLineEdit::Normal);
  // The file manager's tool windows stay on top; this one must show above them.
  dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
  // Cancelling gives nullopt, but accepting an empty field gives an empty string;
  // Terminal::ReadLine stops asking only after the former.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue().toStdString();
}

}  // namespace

std::optional<std::string> DesktopSecret(std::string_view title, std::string_view prompt) {
  return AskInWindow(title, prompt, true);
}

std::optional<std::string> DesktopLine(std::string_view title, std::string_view prompt) {
  return AskInWindow(title, prompt, false);
}

void DesktopReport(std::string_view title, const std::string& text, ReportKind kind) {
  if (!App()) return;
  QMessageBox box(kind == ReportKind::kRunFailed   ? QMessageBox::Critical
                  : kind == ReportKind::kRunWarned ? QMessageBox::Warning
                                                   : QMessageBox::Information,
                  QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())),
                  QString::fromStdString(ShortenedReport(text, 25)), QMessageBox::Ok);
  // Names from an archive are shown as they are, never read as markup.
  box.setTextFormat(Qt::PlainText);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.exec();
}

// Blank lines are dropped and not counted: "a\n\nb\nc\n" with maxLines 2 gives "a\nb\n(1 more
// line)".
std::string ShortenedReport(const std::string& text, std::size_t maxLines) {
  std::string out;
  std::size_t lines = 0, more = 0, at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // A last line without a newline ends at the text's size, and the step past it ends the loop.
    if (end == std::string::npos) end = text.size();
    if (end > at) {
      if (lines < maxLines) {
        out.append(text, at, end - at).push_back('\n');
        ++lines;
      } else {
        ++more;
      }
    }
    at = end + 1;
  }
  if (more) out += "(" + std::to_string(more) + (more == 1 ? " more line)" : " more lines)") + "\n";
  if (!out.empty()) out.pop_back();
  return out;
}

}  // namespace zx::tools
