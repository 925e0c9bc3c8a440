#pragma once
// A host for tests: answers to message and input boxes come from queues, every prompt is
// recorded, actions can be scheduled at the n-th DoEvents (to press "&Abort" in the middle of a
// copy), and the clock is virtual.
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/forms/application.h"
#include "platform/forms/host.h"

namespace zx::test {

struct Prompt {
  std::string kind;  // "MsgBox" or "InputBox"
  std::string text;
  int flags = 0;
  std::string title;
  std::string defaultText;  // the text an input box proposed
};

class ScriptedHost : public forms::Host {
 public:
  // --- scripting
  void QueueAnswer(int answer) { answers_.push_back(answer); }
  void QueueInput(std::string text) { inputs_.push_back(std::move(text)); }
  // Runs `action` during the n-th DoEvents from now (1 = the next one).
  void AtDoEvents(int n, std::function<void()> action);
  // Runs `action` whenever a form with this name is shown modal; the form closes afterwards
  // unless the action left it loaded and visible on purpose.
  void OnModal(std::string formName, std::function<void(forms::Form&)> action);
  // Gives a host path a picture of that size without decoding anything.
  void AddPicture(std::string hostPath, int width, int height);
  // Advances the virtual clock and fires every running timer of the loaded forms as often
  // as its interval allows.
  void AdvanceClock(forms::Application& app, std::chrono::milliseconds ms);
  void SetNow(std::chrono::system_clock::time_point t) { now_ = t; }
  // The time zone of the virtual clock (UTC unless set).
  void SetUtcOffset(std::chrono::seconds offset) { utcOffset_ = offset; }

  const std::vector<Prompt>& Prompts() const { return prompts_; }
  void ClearPrompts() { prompts_.clear(); }
  int DoEventsCount() const { return doEvents_; }
  int Beeps() const { return beeps_; }
  bool QuitRequested() const { return quit_; }
  // Answer given when no answer is queued (OK for OK boxes, Yes for Yes/No boxes by default).
  void SetDefaultAnswer(int a) { defaultAnswer_ = a; }

  // --- Host
  void DoEvents() override;
  int MsgBox(std::string_view prompt, int flags, std::string_view title) override;
  std::string InputBox(std::string_view prompt, std::string_view title,
                       std::string_view defaultText) override;
  void Beep() override { ++beeps_; }
  void RunModal(forms::Form& form) override;
  std::chrono::system_clock::time_point Now() override { return now_; }
  std::chrono::seconds UtcOffset(std::chrono::system_clock::time_point) override { return utcOffset_; }
  std::uint64_t TickCount() override { return tick_; }
  forms::PicturePtr LoadPicture(const std::string& hostPath) override;
  forms::TextExtent MeasureText(const forms::Font& font, std::string_view text) override;
  void Quit() override { quit_ = true; }
  // Kept until the test says the program is idle (RunIdle), as the event loop would.
  void WhenIdle(std::function<void()> task) override { idle_.push_back(std::move(task)); }
  void RunIdle();

 private:
  std::deque<int> answers_;
  std::deque<std::string> inputs_;
  std::multimap<int, std::function<void()>> scheduled_;  // absolute DoEvents number -> action
  std::map<std::string, std::function<void(forms::Form&)>> modal_;
  std::map<std::string, forms::PicturePtr> pictures_;
  std::vector<Prompt> prompts_;
  std::vector<std::function<void()>> idle_;
  int doEvents_ = 0;
  int beeps_ = 0;
  int defaultAnswer_ = 0;  // 0: pick by the box's buttons
  bool quit_ = false;
  std::chrono::system_clock::time_point now_ =
      std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  std::uint64_t tick_ = 0;
  std::chrono::seconds utcOffset_{0};
};

}  // namespace zx::test
