#pragma once
// The terminal host: the event loop over the terminal's input, message and input boxes drawn
// in cells, modal loops, the timers of the loaded forms, the clock, pictures and text measured
// in cells.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/application.h"
#include "platform/forms/host.h"
#include "platform/system/program_starter.h"

namespace zx::tty {

class TtyFrontEnd;

class TtyHost : public forms::Host, public sys::TerminalFace {
 public:
  TtyHost();
  ~TtyHost() override;
  TtyHost(const TtyHost&) = delete;
  TtyHost& operator=(const TtyHost&) = delete;

  void Attach(TtyFrontEnd& frontEnd) { frontEnd_ = &frontEnd; }
  // The program's event loop: runs until Quit.
  void Run();

  void DoEvents() override;
  int MsgBox(std::string_view prompt, int flags, std::string_view title) override;
  std::string InputBox(std::string_view prompt, std::string_view title,
                       std::string_view defaultText) override;
  void Beep() override;
  void RunModal(forms::Form& form) override;
  std::chrono::system_clock::time_point Now() override;
  std::uint64_t TickCount() override;
  forms::PicturePtr LoadPicture(const std::string& hostPath) override;
  forms::TextExtent MeasureText(const forms::Font& font, std::string_view text) override;
  void Quit() override;
  void WhenIdle(std::function<void()> task) override;

  // A program takes the terminal: the screen is given back to the shell's modes, and Ctrl+C
  // there is the program's alone; then the face comes back, drawn whole.
  void StepAside() override;
  void ComeBack() override;

  bool Quitting() const { return quitting_; }
  // How many loops of the host (modal forms, boxes) run inside the main one.
  int NestedLoops() const { return nested_; }

  // Decodes picture files: the terminal has no image library of its own.
  using PictureDecoder = std::function<forms::PicturePtr(const std::string& hostPath)>;
  void SetPictureDecoder(PictureDecoder decoder) { decoder_ = std::move(decoder); }
  // Called each time every input is handled, the screen is up to date and the host would
  // wait for the terminal: a test reads the screen and types from here.
  void SetIdleHook(std::function<void()> hook) { idleHook_ = std::move(hook); }

 private:
  // Handles input until `done` says so (waiting for it when there is none).
  void Loop(const std::function<bool()>& done);
  // Handles what input is there now, without waiting; true when there was some.
  bool Drain();
  void RunIdleTasks();

  TtyFrontEnd* frontEnd_ = nullptr;
  bool quitting_ = false;
  int nested_ = 0;
  int doEventsDepth_ = 0;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point lastPaint_;
  std::vector<std::function<void()>> idleTasks_;
  PictureDecoder decoder_;
  std::function<void()> idleHook_;
  struct SavedSignals;
  SavedSignals* saved_ = nullptr;
};

}  // namespace zx::tty
