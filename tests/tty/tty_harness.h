#pragma once
// The whole program on the terminal face, over a pipe pair instead of a terminal: what the face
// writes goes into a virtual terminal (libvterm) whose cells the test reads, and what the test
// types goes into the face's input. The face runs in the test's own thread; each step of a
// script runs when the face has handled every input and sent its frame, and waits for input.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/hub.h"
#include "desk/main_window.h"
#include "desk/program.h"
#include "platform/dosfs/disk.h"
#include "platform/forms/application.h"
#include "platform/system/windows_api.h"
#include "platform/tty/tty_front_end.h"
#include "platform/tty/tty_host.h"
#include "platform/tty/tty_screen.h"
#include "support/temp_prefix.h"

struct VTerm;
struct VTermScreen;

namespace zx::test {

// Keys as a terminal sends them.
namespace keys {
inline constexpr std::string_view kTab = "\t";
inline constexpr std::string_view kBackTab = "\033[Z";
inline constexpr std::string_view kEnter = "\r";
inline constexpr std::string_view kEscape = "\033";
inline constexpr std::string_view kUp = "\033[A";
inline constexpr std::string_view kDown = "\033[B";
inline constexpr std::string_view kRight = "\033[C";
inline constexpr std::string_view kLeft = "\033[D";
inline constexpr std::string_view kPageDown = "\033[6~";
inline constexpr std::string_view kPageUp = "\033[5~";
inline constexpr std::string_view kHome = "\033[H";
inline constexpr std::string_view kEnd = "\033[F";
inline std::string Alt(char letter) { return std::string("\033") + letter; }
// A press and release of the left button at a cell (0-based), in the SGR form.
std::string Click(int x, int y);
std::string Wheel(int x, int y, bool down);
}  // namespace keys

struct CellInfo {
  std::string text;              // the character, UTF-8
  std::uint32_t fg = 0, bg = 0;  // 0xRRGGBB as the terminal shows it
  bool underline = false, bold = false, reverse = false;
};

// A picture sequence the face sent in the terminal's pixels, taken out of what the virtual
// terminal reads (it draws no pixels): a sixel DCS ("ESC P ... q") or a kitty APC ("ESC _ G"),
// with the cell where the cursor stood.
struct PixelSequence {
  char kind;  // 'P' or '_'
  int x, y;
  std::string body;  // between the introducer and "ESC \"
};

class TtyHarness {
 public:
  // A terminal of this size and type; the prefix gets a program table naming no outside
  // program.
  TtyHarness(TempPrefix& prefix, int cols, int rows, const std::string& term = "xterm-256color");
  ~TtyHarness();

  // Builds the program and runs its start-up.
  void Start();
  // Runs the face's loop; each step runs once the face waits for input, in order. After the
  // last one the program is asked to quit. A step that types must type something the face
  // handles, or the next step sees the same screen.
  void Run(std::deque<std::function<void()>> steps);
  void Type(std::string_view bytes);
  // Reads what the face sent so far into the virtual terminal.
  void Pump();
  void Resize(int cols, int rows);

  std::string Row(int y);
  std::string Screen();
  CellInfo Cell(int x, int y);
  // Where `text` first appears on screen (x, y), or (-1, -1).
  std::pair<int, int> Find(std::string_view text);
  std::size_t BytesSent() const { return bytes_; }
  const std::vector<PixelSequence>& PixelSequences() const { return pixels_; }
  void ForgetPixelSequences() { pixels_.clear(); }

  forms::Application& App() { return *app_; }
  app::Program& Prog() { return *program_; }
  app::Form1& Main() { return program_->MainWindow(); }
  tty::TtyFrontEnd& Front() { return *front_; }
  tty::TtyHost& Host() { return host_; }
  tty::Screen& Term() { return *screen_; }
  int Cols() const { return cols_; }
  int Rows() const { return rows_; }

 private:
  TempPrefix& prefix_;
  int cols_, rows_;
  int in_[2] = {-1, -1}, out_[2] = {-1, -1};
  std::FILE* inFile_ = nullptr;
  std::FILE* outFile_ = nullptr;
  VTerm* vt_ = nullptr;
  VTermScreen* vs_ = nullptr;
  std::size_t bytes_ = 0;
  std::string partial_;  // a DCS or APC not yet ended
  std::vector<PixelSequence> pixels_;
  tty::TtyHost host_;
  std::unique_ptr<tty::Screen> screen_;
  std::unique_ptr<dosfs::Disk> disk_;
  std::unique_ptr<forms::Application> app_;
  std::unique_ptr<tty::TtyFrontEnd> front_;
  std::unique_ptr<sys::WindowsApi> windows_;
  std::unique_ptr<app::Program> program_;
};

}  // namespace zx::test
