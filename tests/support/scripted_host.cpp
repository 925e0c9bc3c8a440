/*
 * Plays the user, the screen and the clock for a program under test. Scripted actions and answers
 * are stored first and consumed when the program calls back through the host interface. The
 * DoEvents counter decides when scheduled actions run, and the tick count, moved only by
 * AdvanceClock, decides when timers fire.
 */
#include "support/scripted_host.h"

#include "platform/dosfs/dos_error.h"
#include "platform/forms/controls.h"
#include "platform/forms/form.h"

namespace zx::test {

// Stored under an absolute number: with 3 events done, n = 2 means event 5. An n below 1 names an
// event already past and does not run.
void ScriptedHost::AtDoEvents(int n, std::function<void()> action) {
  scheduled_.emplace(doEvents_ + n, std::move(action));
}

// A second action for the same form name replaces the first.
void ScriptedHost::OnModal(std::string formName, std::function<void(forms::Form&)> action) {
  modal_[std::move(formName)] = std::move(action);
}

void ScriptedHost::AddPicture(std::string hostPath, int width, int height) {
  auto p = std::make_shared<forms::Picture>();
  p->width = width;
  p->height = height;
  p->pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xFF808080u);
  pictures_[std::move(hostPath)] = std::move(p);
}

void ScriptedHost::DoEvents() {
  ++doEvents_;
  auto range = scheduled_.equal_range(doEvents_);
  std::vector<std::function<void()>> due;
  // The due actions are moved out and erased before the first one runs, so an action may schedule
  // others or call DoEvents itself without upsetting this loop. Actions for the same event run in
  // the order they were added.
  for (auto it = range.first; it != range.second; ++it) due.push_back(std::move(it->second));
  scheduled_.erase(range.first, range.second);
  for (auto& action : due) action();
}

int ScriptedHost::MsgBox(std::string_view prompt, int flags, std::string_view title) {
  prompts_.push_back({"MsgBox", std::string(prompt), flags, std::string(title), {}});
  if (!answers_.empty()) {
    int a = answers_.front();
    answers_.pop_front();
    return a;
  }
  // Reached only with an empty queue; 0 means no default was set, so the buttons decide. The mask
  // keeps the low three bits, which hold the button set: flags of 36 give 4, and the higher bits
  // do not matter.
  if (defaultAnswer_) return defaultAnswer_;
  switch (flags & 7) {
    case forms::kYesNo:
    case forms::kYesNoCancel: return forms::kYes;
    case forms::kAbortRetryIgnore: return forms::kAbort;
    case forms::kRetryCancel: return forms::kRetry;
    default: return forms::kOk;
  }
}

std::string ScriptedHost::InputBox(std::string_view prompt, std::string_view title,
                                   std::string_view defaultText) {
  prompts_.push_back({"InputBox", std::string(prompt), 0, std::string(title), std::string(defaultText)});
  // With nothing queued, the proposed text is accepted unchanged.
  if (inputs_.empty()) return std::string(defaultText);
  std::string s = std::move(inputs_.front());
  inputs_.pop_front();
  return s;
}

void ScriptedHost::RunIdle() {
  std::vector<std::function<void()>> tasks;
  // Swapping empties the list first, so a task queued by a running task waits for the next
  // RunIdle.
  tasks.swap(idle_);
  for (auto& task : tasks) task();
}

void ScriptedHost::RunModal(forms::Form& form) {
  auto it = modal_.find(form.Name());
  if (it != modal_.end()) it->second(form);
}

forms::PicturePtr ScriptedHost::LoadPicture(const std::string& hostPath) {
  auto it = pictures_.find(hostPath);
  if (it == pictures_.end()) throw dosfs::DosError(481, "Invalid picture");
  return it->second;
}

forms::TextExtent ScriptedHost::MeasureText(const forms::Font& font, std::string_view text) {
  // A fixed-pitch stand-in: each character half as wide as the font is high.
  double h = font.size * 20.0 * 1.2;
  // UTF-8 continuation bytes are skipped, so a two-byte letter counts once. Three characters at
  // size 8 measure 3 * 8 * 10 = 240 wide and 8 * 20 * 1.2 = 192 high.
  std::size_t chars = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
  return {static_cast<double>(chars) * font.size * 10.0, h};
}

void ScriptedHost::AdvanceClock(forms::Application& app, std::chrono::milliseconds ms) {
  // Step in the smallest interval so that timers fire in order.
  std::int64_t left = ms.count();
  while (left > 0) {
    // Looked up again in each round, because a fired timer may start, stop or change others.
    int step = 0;
    for (forms::Form* f : app.Forms())
      for (forms::Control* c : f->Controls())
        if (c->GetKind() == forms::Kind::kTimer) {
          auto* t = static_cast<forms::Timer*>(c);
          if (t->Running() && (step == 0 || t->Interval() < step)) step = t->Interval();
        }
    // With no running timer, or too little time left for a step, the rest passes at once and fires
    // nothing. From tick 0 with timers of 50 and 100, advancing by 120 fires the first at 50 and
    // both at 100; the last 20 just pass.
    if (step == 0 || step > left) {
      tick_ += static_cast<std::uint64_t>(left);
      now_ += std::chrono::milliseconds(left);
      return;
    }
    tick_ += static_cast<std::uint64_t>(step);
    now_ += std::chrono::milliseconds(step);
    left -= step;
    // Collected before firing, since a handler may open or close forms while the lists are being
    // walked.
    std::vector<forms::Timer*> due;
    for (forms::Form* f : app.Forms())
      for (forms::Control* c : f->Controls())
        if (c->GetKind() == forms::Kind::kTimer) {
          auto* t = static_cast<forms::Timer*>(c);
          if (t->Running() && tick_ % static_cast<std::uint64_t>(t->Interval()) == 0) due.push_back(t);
        }
    for (forms::Timer* t : due) t->Fire();
  }
}

}  // namespace zx::test
