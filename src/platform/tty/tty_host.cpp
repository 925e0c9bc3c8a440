/*
 * Runs the program's events on one thread of control: a single loop raises paints, fires timers,
 * settles the focus, handles input and draws, and only then waits. Message boxes, input boxes and
 * modal forms run that same loop again inside the outer one, each with its own end condition,
 * while nested_ counts them so that idle tasks and the freeing of closed windows hold off.
 * Quitting is a flag that every running loop sees, so nested calls return one after the other. A
 * front end must be attached before the loop can run; without one the calls that need it return at
 * once or use defaults.
 */
#include "platform/tty/tty_host.h"

#include <signal.h>

#include <algorithm>

#include "platform/dosfs/dos_error.h"
#include "platform/forms/form.h"
#include "platform/tty/tty_front_end.h"

namespace zx::tty {

namespace {

constexpr int kInvalidPicture = 481;
// The screen is sent at most this often while a long operation lets input in.
constexpr auto kPaintInterval = std::chrono::milliseconds(20);
// The longest wait for input: timers are looked at again after it.
constexpr int kMaxWaitMs = 1000;

// Counts a level for as long as the scope lasts, so the counter is right again even when an
// exception leaves it.
struct Depth {
  explicit Depth(int& d) : d_(d) { ++d_; }
  ~Depth() { --d_; }
  int& d_;
};

}  // namespace

// Holds what SIGINT and SIGQUIT did before StepAside. The header only declares it, which keeps the
// signal header out of its users.
struct TtyHost::SavedSignals {
  struct sigaction interrupt {
  }, quit{};
};

TtyHost::TtyHost() : started_(std::chrono::steady_clock::now()), lastPaint_(started_) {}

TtyHost::~TtyHost() { delete saved_; }

// Tasks wait until neither a box, a modal form nor DoEvents is under way. Each batch is swapped
// out before it runs, so a task may add others; the outer loop then runs those as well.
void TtyHost::RunIdleTasks() {
  if (nested_ > 0 || doEventsDepth_ > 0) return;
  while (!idleTasks_.empty()) {
    std::vector<std::function<void()>> tasks;
    tasks.swap(idleTasks_);
    for (auto& task : tasks) frontEnd_->Guard(task);
  }
}

void TtyHost::Loop(const std::function<bool()>& done) {
  Screen& screen = frontEnd_->GetScreen();
  while (!quitting_ && !done()) {
    frontEnd_->RaisePaints();
    frontEnd_->FireTimers();
    frontEnd_->SettleFocus();
    // The paints, timers and focus handlers above may have ended the loop; without this look,
    // input meant for the window below would be read here.
    if (quitting_ || done()) break;
    // One event at a time: what follows the answer to a box belongs to the window below.
    Input in = screen.Read(0);
    if (in.type != Input::kNone) {
      frontEnd_->Handle(in);
      continue;
    }
    RunIdleTasks();
    // An idle task can end the loop as well, and waiting for input then would hold up the return.
    if (quitting_ || done()) break;
    frontEnd_->Paint();
    lastPaint_ = std::chrono::steady_clock::now();
    if (idleHook_) {
      idleHook_();
      continue;
    }
    // No timer (-1) waits 1000 ms, a timer due in 40 ms waits 40, and one due in 2500 ms is cut to
    // 1000.
    int wait = frontEnd_->NextTimerMs();
    wait = wait < 0 ? kMaxWaitMs : std::min(wait, kMaxWaitMs);
    in = screen.Read(wait);
    frontEnd_->Handle(in);
  }
  // The last changes are shown even when the loop ended before it came to its own Paint.
  frontEnd_->Paint();
}

void TtyHost::Run() {
  if (!frontEnd_) return;
  Loop([] { return false; });
}

// Handles all the input that is there without waiting, then the due timers. It can be called in a
// tight loop: frames are at least 20 ms apart, and a change not drawn now stays marked for a later
// Paint.
void TtyHost::DoEvents() {
  if (!frontEnd_) return;
  Depth depth(doEventsDepth_);
  Screen& screen = frontEnd_->GetScreen();
  frontEnd_->RaisePaints();
  for (Input in = screen.Read(0); in.type != Input::kNone && !quitting_; in = screen.Read(0))
    frontEnd_->Handle(in);
  frontEnd_->FireTimers();
  const auto now = std::chrono::steady_clock::now();
  if (now - lastPaint_ >= kPaintInterval) {
    frontEnd_->Paint();
    lastPaint_ = now;
  }
}

int TtyHost::MsgBox(std::string_view prompt, int flags, std::string_view title) {
  Box box;
  box.title = std::string(title);
  box.prompt = std::string(prompt);
  // The low three bits choose the buttons. Sets without a Cancel or a lone OK leave cancelAnswer
  // at 0.
  switch (flags & 7) {
    case forms::kOkCancel:
      box.buttons = {{"OK", forms::kOk}, {"Cancel", forms::kCancel}};
      box.cancelAnswer = forms::kCancel;
      break;
    case forms::kAbortRetryIgnore:
      box.buttons = {{"&Abort", forms::kAbort}, {"&Retry", forms::kRetry}, {"&Ignore", forms::kIgnore}};
      break;
    case forms::kYesNoCancel:
      box.buttons = {{"&Yes", forms::kYes}, {"&No", forms::kNo}, {"Cancel", forms::kCancel}};
      box.cancelAnswer = forms::kCancel;
      break;
    case forms::kYesNo: box.buttons = {{"&Yes", forms::kYes}, {"&No", forms::kNo}}; break;
    case forms::kRetryCancel:
      box.buttons = {{"&Retry", forms::kRetry}, {"Cancel", forms::kCancel}};
      box.cancelAnswer = forms::kCancel;
      break;
    default:
      box.buttons = {{"OK", forms::kOk}};
      box.cancelAnswer = forms::kOk;
      break;
  }
  // 256 and 512 make the second or third button the default, as the classic flags do.
  box.focus = std::min((flags >> 8) & 3, static_cast<int>(box.buttons.size()) - 1);
  // No loop can run here, so the box answers for itself: the cancel answer, or the last button
  // where there is none, such as No or Ignore.
  if (!frontEnd_ || quitting_) return box.cancelAnswer ? box.cancelAnswer : box.buttons.back().answer;
  frontEnd_->PushBox(box);
  {
    Depth nested(nested_);
    Loop([&box] { return box.done; });
  }
  frontEnd_->PopBox(box);
  // The loop ended through Quit with no button chosen.
  if (!box.done) return box.cancelAnswer ? box.cancelAnswer : box.buttons.back().answer;
  return box.answer;
}

std::string TtyHost::InputBox(std::string_view prompt, std::string_view title, std::string_view defaultText) {
  Box box;
  box.title = std::string(title);
  box.prompt = std::string(prompt);
  box.input = true;
  box.text = std::string(defaultText);
  box.buttons = {{"OK", forms::kOk}, {"Cancel", forms::kCancel}};
  box.cancelAnswer = forms::kCancel;
  if (!frontEnd_ || quitting_) return {};
  frontEnd_->PushBox(box);
  {
    Depth nested(nested_);
    Loop([&box] { return box.done; });
  }
  frontEnd_->PopBox(box);
  // Cancel and quitting give the same empty string as OK on an empty text.
  return box.done && box.answer == forms::kOk ? box.text : std::string();
}

void TtyHost::Beep() {
  if (frontEnd_) frontEnd_->GetScreen().Bell();
}

void TtyHost::RunModal(forms::Form& form) {
  forms::Application& app = form.App();
  const int handle = form.Handle();
  // The handle is looked up first: if the form is gone, the test stops there and never touches it.
  auto done = [&] { return app.FromHandle(handle) != &form || !form.Loaded() || !form.Visible(); };
  if (done() || !frontEnd_) return;
  // The form may have been shown before it was marked modal: its window goes on top.
  form.Notify(forms::Prop::kVisible);
  // The notification may have hidden or unloaded the form.
  if (done()) return;
  Depth nested(nested_);
  Loop(done);
}

std::chrono::system_clock::time_point TtyHost::Now() { return std::chrono::system_clock::now(); }

// Milliseconds since the host was built, from the steady clock, so setting the system's time does
// not disturb the timers.
std::uint64_t TtyHost::TickCount() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_)
          .count());
}

forms::PicturePtr TtyHost::LoadPicture(const std::string& hostPath) {
  if (decoder_) {
    if (forms::PicturePtr p = decoder_(hostPath)) return p;
  }
  throw dosfs::DosError(kInvalidPicture, "Invalid picture");
}

forms::TextExtent TtyHost::MeasureText(const forms::Font&, std::string_view text) {
  // A character is a cell.
  const double sx = frontEnd_ ? frontEnd_->CellWidth() : 120;
  const double sy = frontEnd_ ? frontEnd_->CellHeight() : 300;
  std::size_t widest = 0, line = 0, lines = 1;
  for (char ch : text) {
    if (ch == '\n') {
      ++lines;
      line = 0;
      continue;
    }
    if (ch == '\r') continue;
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: "né" is three
    // bytes but two cells. Empty text is 0 wide and one line high.
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) widest = std::max(widest, ++line);
  }
  return {static_cast<double>(widest) * sx, static_cast<double>(lines) * sy};
}

void TtyHost::StepAside() {
  // saved_ also tells that the terminal is given away, so a second call does not overwrite the
  // saved signals with the ignoring ones.
  if (!frontEnd_ || saved_) return;
  frontEnd_->Paint();
  frontEnd_->GetScreen().Suspend();
  // As a shell waits for its command: the keyboard's signals go to the program, not to us.
  saved_ = new SavedSignals;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &saved_->interrupt);
  sigaction(SIGQUIT, &ignore, &saved_->quit);
}

void TtyHost::ComeBack() {
  if (!frontEnd_ || !saved_) return;
  // Undoes StepAside: the signals get their former handling back before the screen resumes.
  sigaction(SIGINT, &saved_->interrupt, nullptr);
  sigaction(SIGQUIT, &saved_->quit, nullptr);
  delete saved_;
  saved_ = nullptr;
  frontEnd_->GetScreen().Resume();
  // The terminal may have changed its size meanwhile.
  frontEnd_->Resized();
  frontEnd_->Paint();
}

// Only sets the flag; the loops notice it at their next check.
void TtyHost::Quit() { quitting_ = true; }

void TtyHost::WhenIdle(std::function<void()> task) { idleTasks_.push_back(std::move(task)); }

}  // namespace zx::tty
