#pragma once
// The real host: Qt's event loop, message and input boxes, modal loops, the clock, picture
// decoding and text measurement.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/application.h"
#include "platform/forms/host.h"

class QEventLoop;
class QObject;

namespace zx::qt {

class QtHost : public forms::Host {
 public:
  QtHost();
  ~QtHost() override;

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
  // Qt's double-click interval, which every widget of the program follows.
  int DoubleClickTime() override;
  void SetDoubleClickTime(int ms) override;

  bool Quitting() const { return quitting_; }

  // Qt reads no Windows metafiles: what Qt cannot read goes to this decoder, by default the
  // platform's metafile renderer. It returns nullptr (or throws 481) for a file it cannot
  // decode.
  using PictureDecoder = std::function<forms::PicturePtr(const std::string& hostPath)>;
  void SetMetafileDecoder(PictureDecoder decoder) { metafileDecoder_ = std::move(decoder); }

  // Largest picture accepted, so that a forged header cannot make us allocate gigabytes.
  static constexpr int kMaxPictureSide = 16384;
  static constexpr int kMaxPictureMiB = 256;

  // Ends the modal loops whose forms were hidden or unloaded; the front end calls it when a
  // window goes away so that the loop does not wait for its next poll.
  static void WakeModalLoops();
  // How many of the host's own event loops (modal forms, message and input boxes) run now.
  // A window must not be deleted inside one of them while its handler waits below it.
  static int NestedLoops() { return nested_; }

 private:
  struct ModalRun;
  bool ModalDone(const ModalRun& run) const;
  void CheckModalLoops();
  void ScheduleIdleTasks(int delayMs);

  bool quitting_ = false;
  std::chrono::steady_clock::time_point started_;
  std::vector<ModalRun*> modal_;
  PictureDecoder metafileDecoder_;
  std::vector<std::function<void()>> idleTasks_;
  bool idleScheduled_ = false;
  int doEventsDepth_ = 0;
  static constexpr std::chrono::microseconds kRoundGap{1000};
  std::chrono::steady_clock::time_point lastRound_{};  // when DoEvents last turned the loop
  static QtHost* current_;
  static int nested_;
};

// While an operation calls DoEvents (from its first call until the event loop runs on its own
// again), a widget that it changes over and over is brought up to date once a frame: true when
// `apply` is kept for the next frame (a later call for the same `owner` replaces it), false when
// the change is to be applied now. What the model holds changes at once either way.
bool HoldUntilFrame(QObject* owner, std::function<void()> apply);

// Screen size in twips from the primary screen (logical pixels at 15 twips a pixel).
void ApplyPrimaryScreen(forms::Application& app);

}  // namespace zx::qt
