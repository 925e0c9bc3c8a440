/*
 * Runs the program under test against two pipes and a libvterm screen. Type fills the input pipe;
 * Pump drains the output pipe, feeds it to the virtual terminal and sets picture sequences aside
 * with their cursor cell. Run ties both to the host's idle hook, so a step sees the screen left by
 * the one before it. The constructor sets up the pipes and terminal, Start builds the program on
 * top of them, and only then can Run or Resize be used.
 */
#include "tty/tty_harness.h"

#include <fcntl.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <clocale>
#include <stdexcept>

namespace zx::test {

namespace keys {

// SGR reports count cells from 1, so Click(4, 2) gives "5;3"; the final M is the press and the
// final m the release.
std::string Click(int x, int y) {
  const std::string at = std::to_string(x + 1) + ";" + std::to_string(y + 1);
  return "\033[<0;" + at + "M\033[<0;" + at + "m";
}

std::string Wheel(int x, int y, bool down) {
  return "\033[<" + std::string(down ? "65;" : "64;") + std::to_string(x + 1) + ";" + std::to_string(y + 1) +
         "M";
}

}  // namespace keys

TtyHarness::TtyHarness(TempPrefix& prefix, int cols, int rows, const std::string& term)
    : prefix_(prefix), cols_(cols), rows_(rows) {
  // The face draws lines and blocks in Unicode.
  std::setlocale(LC_ALL, "C.UTF-8");
  if (::pipe(in_) != 0 || ::pipe(out_) != 0) throw std::runtime_error("pipe");
  // A frame is sent whole before the test reads it: room for many.
  ::fcntl(out_[1], F_SETPIPE_SZ, 1 << 20);
  ::fcntl(out_[0], F_SETFL, ::fcntl(out_[0], F_GETFL) | O_NONBLOCK);
  // Each stream takes over its descriptor, so the destructor closes these two with fclose and only
  // the other pipe ends with close.
  inFile_ = ::fdopen(in_[0], "r");
  outFile_ = ::fdopen(out_[1], "w");
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  vs_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(vs_, 1);
  screen_ = std::make_unique<tty::Screen>(outFile_, inFile_, term);
  screen_->SetSize(cols, rows);
  // The terminal is what the test says, whatever runs the tests.
  screen_->SetEnvironment({"TERM=" + term});
  prefix_.File("programs",
               "NOTEPAD =\nWRITE =\nPIFEDIT =\nWINHELP =\nCOMMAND =\nDOSPRMPT =\nSOUND =\nMEDIA =\n"
               "PKZIP =\nPKUNZIP =\nPATH = C:\\\n");
}

// Tears down in the reverse order of construction, since later objects were built on references to
// earlier ones. The screen goes before the two streams it was given; vterm_free releases vs_ too.
TtyHarness::~TtyHarness() {
  program_.reset();
  windows_.reset();
  front_.reset();
  app_.reset();
  disk_.reset();
  screen_.reset();
  vterm_free(vt_);
  std::fclose(inFile_);
  std::fclose(outFile_);
  ::close(in_[1]);
  ::close(out_[0]);
}

void TtyHarness::Start() {
  disk_ = prefix_.OpenDisk();
  app_ = std::make_unique<forms::Application>(host_);
  front_ = std::make_unique<tty::TtyFrontEnd>(*app_, host_, *screen_);
  front_->SetErrorHandler([](const std::exception& e) { ADD_FAILURE() << "unhandled error: " << e.what(); });
  windows_ = std::make_unique<sys::WindowsApi>(*app_, *disk_);
  program_ = std::make_unique<app::Program>(*app_, *disk_, *windows_, app::NewMainWindow);
  front_->SetEndCheck([this] { return !program_ || program_->Ended(); });
  program_->Start();
}

// The hook runs one step per idle call: with two steps, the third call finds the queue empty and
// quits. It holds `steps` by reference, so it must be removed before this returns.
void TtyHarness::Run(std::deque<std::function<void()>> steps) {
  host_.SetIdleHook([this, &steps] {
    Pump();
    if (steps.empty()) {
      host_.Quit();
      return;
    }
    std::function<void()> step = std::move(steps.front());
    steps.pop_front();
    step();
  });
  host_.Run();
  host_.SetIdleHook(nullptr);
  Pump();
  // A face that quit early would leave steps, and their checks, unrun.
  EXPECT_TRUE(steps.empty()) << steps.size() << " steps did not run";
}

// A write may take only part of the bytes, hence the loop. The face reads in this same thread, so
// nothing typed is handled until the step returns.
void TtyHarness::Type(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(in_[1], bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("write to the face");
    done += static_cast<std::size_t>(n);
  }
}

// The read end is non-blocking, so an empty pipe ends the loop. Bytes held over in partial_ go in
// front of the next read but are counted in bytes_ only once.
void TtyHarness::Pump() {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(out_[0], buf, sizeof buf);
    if (n <= 0) break;
    bytes_ += static_cast<std::size_t>(n);
    std::string data = partial_ + std::string(buf, static_cast<std::size_t>(n));
    partial_.clear();
    std::size_t at = 0;
    for (;;) {
      std::size_t start = at;
      // Other escape sequences, such as colours and cursor moves, are passed over here and reach
      // the virtual terminal with the text.
      while ((start = data.find('\033', start)) != std::string::npos && start + 1 < data.size() &&
             data[start + 1] != 'P' && data[start + 1] != '_')
        ++start;
      if (start == std::string::npos || start + 1 >= data.size()) {
        // An Escape at the very end may begin one: keep it for the next read.
        const std::size_t end = start == std::string::npos ? data.size() : start;
        vterm_input_write(vt_, data.data() + at, end - at);
        if (end < data.size()) partial_ = data.substr(end);
        break;
      }
      // The text ahead of the picture goes in first, so that the cursor read below is where the
      // picture starts: after "ab" from column 0 it is column 2.
      vterm_input_write(vt_, data.data() + at, start - at);
      const std::size_t stop = data.find("\033\\", start + 2);
      if (stop == std::string::npos) {
        partial_ = data.substr(start);
        break;
      }
      VTermPos pos{};
      vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
      pixels_.push_back({data[start + 1], pos.col, pos.row, data.substr(start + 2, stop - start - 2)});
      at = stop + 2;
    }
  }
}

// Output sent for the old size is read at the old size first; the virtual terminal is then resized
// before the face is told.
void TtyHarness::Resize(int cols, int rows) {
  Pump();
  cols_ = cols;
  rows_ = rows;
  vterm_set_size(vt_, rows, cols);
  screen_->SetSize(cols, rows);
  front_->Resized();
}

// A position outside the screen gives a default CellInfo, whose text is empty rather than a space.
CellInfo TtyHarness::Cell(int x, int y) {
  VTermScreenCell c{};
  CellInfo info;
  if (!vterm_screen_get_cell(vs_, VTermPos{y, x}, &c)) return info;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i) {
    const std::uint32_t cp = c.chars[i];
    if (cp < 0x80) {
      info.text += static_cast<char>(cp);
    } else if (cp < 0x800) {
      info.text += static_cast<char>(0xC0 | (cp >> 6));
      info.text += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      // Three-byte UTF-8: U+2500 becomes E2 94 80.
      info.text += static_cast<char>(0xE0 | (cp >> 12));
      info.text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      info.text += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  if (info.text.empty()) info.text = " ";
  // The cell's colours may be palette indexes or defaults; conversion rewrites these copies in
  // place, making the rgb fields valid.
  VTermColor fg = c.fg, bg = c.bg;
  vterm_screen_convert_color_to_rgb(vs_, &fg);
  vterm_screen_convert_color_to_rgb(vs_, &bg);
  info.fg = static_cast<std::uint32_t>(fg.rgb.red) << 16 | static_cast<std::uint32_t>(fg.rgb.green) << 8 |
            fg.rgb.blue;
  info.bg = static_cast<std::uint32_t>(bg.rgb.red) << 16 | static_cast<std::uint32_t>(bg.rgb.green) << 8 |
            bg.rgb.blue;
  info.underline = c.attrs.underline != 0;
  info.bold = c.attrs.bold != 0;
  info.reverse = c.attrs.reverse != 0;
  return info;
}

std::string TtyHarness::Row(int y) {
  std::string s;
  for (int x = 0; x < cols_; ++x) s += Cell(x, y).text;
  return s;
}

std::string TtyHarness::Screen() {
  std::string s;
  for (int y = 0; y < rows_; ++y) s += Row(y) + "\n";
  return s;
}

std::pair<int, int> TtyHarness::Find(std::string_view text) {
  for (int y = 0; y < rows_; ++y) {
    // Cells, not bytes: compare character by character.
    std::vector<std::string> cells;
    for (int x = 0; x < cols_; ++x) cells.push_back(Cell(x, y).text);
    for (int x = 0; x < cols_; ++x) {
      std::string run;
      // Joins cells until there are enough bytes to compare, so x stays a column even after
      // multi-byte characters. A match never spans two rows, and an empty text matches at (0, 0).
      for (int k = x; k < cols_ && run.size() < text.size(); ++k) run += cells[static_cast<std::size_t>(k)];
      if (run.compare(0, text.size(), text) == 0) return {x, y};
    }
  }
  return {-1, -1};
}

}  // namespace zx::test
