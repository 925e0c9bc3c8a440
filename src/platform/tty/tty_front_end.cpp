// The terminal face: the windows in their order and the focus among them, painting, timers.
#include "platform/tty/tty_front_end.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/dosfs/dos_error.h"
#include "platform/tty/tty_host.h"
#include "platform/tty/tty_window.h"

namespace zx::tty {

using forms::Kind;

namespace {

// The main window's size before it exists: the classic screen.
constexpr double kDefaultWidth = 9600, kDefaultHeight = 7200;

// A window's layer: owned windows stay above the main window, topmost ones above those,
// a modal one above everything.
int Layer(const forms::Form& f, bool main) {
  // A modal form that is hidden falls through to the layers below, so it does not hold the top
  // while nothing of it shows.
  if (f.Modal() && f.Visible()) return 3;
  if (f.Topmost()) return 2;
  return main ? 0 : 1;
}

}  // namespace

// ControlRect is read as it stands, so the window must have been laid out before this is asked;
// Activate calls Layout first for that reason.
bool TtyFrontEnd::Focusable(const TtyWindow& w, const forms::Control& c) {
  return c.CanTakeFocus() && c.TabStop() && c.Visible() && c.Enabled() && !w.ControlRect(c).Empty();
}

TtyFrontEnd::TtyFrontEnd(forms::Application& app, TtyHost& host, Screen& screen)
    : app_(&app), errors_(app.GetHost(), false), host_(&host), screen_(&screen) {
  host.Attach(*this);
  ComputeScale();
  app.SetFrontEnd(this);
}

TtyFrontEnd::~TtyFrontEnd() {
  // Another front end may have taken the application over since; its registration is left alone.
  if (app_->GetFrontEnd() == this) app_->SetFrontEnd(nullptr);
  for (auto& [form, w] : windows_) w->Detach();
}

// With 80 columns and 25 rows and no form loaded, sx_ is 9600 / 78, about 123 twips, and sy_ is
// 7200 / 23, about 313. The model's screen then measures 9846 by 7826 twips, two cells more than
// the main window each way. The floor of 1 keeps a terminal of two cells or fewer from dividing by
// zero.
void TtyFrontEnd::ComputeScale() {
  const std::vector<forms::Form*>& forms = app_->Forms();
  double width = kDefaultWidth, height = kDefaultHeight;
  if (!forms.empty() && forms.front()->Width() > 0 && forms.front()->Height() > 0) {
    width = forms.front()->Width();
    height = forms.front()->Height();
  }
  // The main window, border and caption bar included, fills the terminal.
  sx_ = width / std::max(1, screen_->Cols() - 2);
  sy_ = height / std::max(1, screen_->Rows() - 2);
  forms::Screen& s = app_->GetScreen();
  s.width = static_cast<int>(sx_ * screen_->Cols());
  s.height = static_cast<int>(sy_ * screen_->Rows());
  ++layoutGeneration_;
  dirty_ = true;
}

void TtyFrontEnd::Resized() {
  screen_->TakeSize();
  ComputeScale();
  if (popupHandle_) ClosePopup();
}

void TtyFrontEnd::OnFormLoaded(forms::Form& form) {
  // A form reported twice keeps its first window, and with it its place in order_.
  if (windows_.count(&form)) return;
  auto w = std::make_unique<TtyWindow>(*this, form);
  TtyWindow* raw = w.get();
  windows_[&form] = std::move(w);
  order_.push_back(raw);
  // Only the first form sets the scale; forms loaded after it are measured in the cells it gave.
  if (app_->Forms().size() == 1) ComputeScale();
  if (form.Visible()) raw->OnChanged(form, forms::Prop::kVisible);
  dirty_ = true;
}

// The view leaves order_ and windows_ at once, so no lookup or drawing finds it, but the object
// lives on in closed_ until Paint sees that no handler is running.
void TtyFrontEnd::OnFormUnloaded(forms::Form& form) {
  auto it = windows_.find(&form);
  if (it == windows_.end()) return;
  TtyWindow* w = it->second.get();
  w->Detach();
  order_.erase(std::remove(order_.begin(), order_.end(), w), order_.end());
  // A handler of the window may still run below this call: delete the view later.
  closed_.push_back(std::move(it->second));
  windows_.erase(it);
  // The open list is known by its control's handle; when that no longer resolves, the control went
  // with the form.
  if (popupHandle_ && !app_->FromHandle(popupHandle_)) ClosePopup();
  dirty_ = true;
  CheckEnded();
}

void TtyFrontEnd::CheckEnded() {
  if (ended_ && ended_()) host_->Quit();
}

TtyWindow* TtyFrontEnd::WindowOf(const forms::Form& form) const {
  auto it = windows_.find(&form);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<TtyWindow*> TtyFrontEnd::Stack() const {
  std::vector<TtyWindow*> out = order_;
  const forms::Form* main = app_->Forms().empty() ? nullptr : app_->Forms().front();
  // The sort is stable, so order_ still decides within a layer. A main window raised last is at
  // the back of order_, yet its layer 0 puts it below an owned window's 1. A view without a model
  // sorts to the very bottom.
  std::stable_sort(out.begin(), out.end(), [main](const TtyWindow* a, const TtyWindow* b) {
    const forms::Form* fa = a->Model();
    const forms::Form* fb = b->Model();
    const int la = fa ? Layer(*fa, fa == main) : -1, lb = fb ? Layer(*fb, fb == main) : -1;
    return la < lb;
  });
  return out;
}

// This changes only the order within a layer: Stack still puts a modal or topmost window above the
// one raised.
void TtyFrontEnd::Raise(TtyWindow& w) {
  if (!order_.empty() && order_.back() == &w) return;
  order_.erase(std::remove(order_.begin(), order_.end(), &w), order_.end());
  order_.push_back(&w);
  dirty_ = true;
}

// Raises the window, makes its form the active one and then finds a control for the focus: the one
// focused already, the one focused last, or the first focusable one in tab order. Handlers run in
// between, so the model is asked for again after them.
void TtyFrontEnd::Activate(TtyWindow& w) {
  forms::Form* f = w.Model();
  if (!f) return;
  Raise(w);
  if (app_->ActiveForm() != f) {
    app_->SetActiveForm(f);
    Guard([f] { f->Activate.Raise(); });
  }
  // The Activate handler may have unloaded the form. The view can still be asked, since unloading
  // moves it to closed_ rather than deleting it.
  if (!w.Model()) return;
  // The focus goes into the window, to the model's choice when it made one there, else back
  // where it was.
  forms::Control* focused = app_->Focused();
  if (focused && &focused->Owner() == f) return;
  w.Layout();
  if (forms::Control* last = w.Live(w.lastFocus); last && Focusable(w, *last)) {
    Guard([last] { last->UserFocus(); });
    return;
  }
  // The sort works on a copy, so the form's own list keeps its order; controls with equal TabIndex
  // stay in that order too.
  std::vector<forms::Control*> order(f->Controls().begin(), f->Controls().end());
  std::stable_sort(order.begin(), order.end(), [](const forms::Control* a, const forms::Control* b) {
    return a->TabIndex() < b->TabIndex();
  });
  for (forms::Control* c : order) {
    if (c && Focusable(w, *c)) {
      Guard([c] { c->UserFocus(); });
      break;
    }
  }
}

// The loop calls this before each read of input. When the focus is already in place it only
// records it, and otherwise Activate moves it. While a box is open the focus below is left
// untouched.
void TtyFrontEnd::SettleFocus() {
  if (!boxes_.empty()) return;
  Handling handling(handling_);
  TtyWindow* w = InputWindow();
  if (!w || !w->Model()) return;
  forms::Control* focused = app_->Focused();
  if (app_->ActiveForm() == w->Model() && focused && &focused->Owner() == w->Model()) {
    // The handle is kept, not the pointer, because the control may be gone by the time the window
    // is activated again.
    w->lastFocus = focused->Handle();
    return;
  }
  Activate(*w);
  focused = app_->Focused();
  if (w->Model() && focused && &focused->Owner() == w->Model()) w->lastFocus = focused->Handle();
}

// The search runs from the top down, so a visible modal form, being in the highest layer, is met
// before an active form beneath it and takes the input in its place.
TtyWindow* TtyFrontEnd::InputWindow() const {
  const std::vector<TtyWindow*> stack = Stack();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    forms::Form* f = (*it)->Model();
    if (!f || !f->Visible() || f->GetWindowState() == forms::WindowState::kMinimized) continue;
    if (f->Modal()) return *it;
    if (app_->ActiveForm() == f) return *it;
  }
  // No window is active: the topmost shown one.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    forms::Form* f = (*it)->Model();
    if (f && f->Visible() && f->GetWindowState() != forms::WindowState::kMinimized) return *it;
  }
  return nullptr;
}

TtyWindow* TtyFrontEnd::WindowAt(int x, int y) const {
  const std::vector<TtyWindow*> stack = Stack();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    forms::Form* f = (*it)->Model();
    if (!f || !f->Visible() || f->GetWindowState() == forms::WindowState::kMinimized) continue;
    (*it)->Layout();
    if ((*it)->outer.Contains(x, y)) return *it;
  }
  return nullptr;
}

Rect TtyFrontEnd::CellsOf(const forms::Control& c) {
  TtyWindow* w = WindowOf(c.Owner());
  if (!w) return {};
  w->Layout();
  return w->ControlRect(c);
}

Rect TtyFrontEnd::CellsOf(const forms::Form& f) {
  TtyWindow* w = WindowOf(f);
  if (!w) return {};
  w->Layout();
  return w->outer;
}

// ------------------------------------------------------------------------------ painting

void TtyFrontEnd::Paint() {
  // Windows closed since the last frame can go now: no handler of theirs runs any more.
  if (host_->NestedLoops() == 0 && handling_ == 0) closed_.clear();
  if (!dirty_) return;
  // Cleared before drawing, so that a change marked while the frame is drawn brings another frame
  // instead of being lost.
  dirty_ = false;
  Screen& s = *screen_;
  s.NoClip();
  s.SetCursor(-1, -1);
  // The desktop behind the windows.
  s.Fill({0, 0, s.Cols(), s.Rows()}, Style{forms::kWhite, 0x808000});
  // With a box open no window is drawn as the one that takes input.
  TtyWindow* input = boxes_.empty() ? InputWindow() : nullptr;
  offers_.clear();
  covers_.clear();
  for (TtyWindow* w : Stack()) {
    w->Draw(w == input);
    s.NoClip();
    const forms::Form* f = w->Model();
    if (f && f->Visible() && f->GetWindowState() != forms::WindowState::kMinimized)
      covers_.push_back(w->outer);
  }
  if (popupHandle_) {
    DrawPopup();
    covers_.push_back(popupRect_);
  }
  for (Box* b : boxes_) {
    DrawBox(*b);
    covers_.push_back(BoxRect(*b, nullptr));
  }
  // Pictures are decided on only now, when everything that could lie over them is in covers_. A
  // picture from the third shown window has drawnBefore 2; index 2 is that window itself, so the
  // test starts at 3.
  for (const Offer& o : offers_) {
    bool covered = false;
    // The window that drew the picture is the first one after those drawn before it.
    for (std::size_t i = o.drawnBefore + 1; i < covers_.size() && !covered; ++i)
      covered = !covers_[i].Intersect(o.shown).Empty();
    if (!covered) s.Place(o.id, o.full, o.shown, o.picture);
  }
  offers_.clear();
  s.Flush();
}

void TtyFrontEnd::OfferPicture(int id, const Rect& full, const Rect& shown, forms::PicturePtr picture) {
  if (picture && !shown.Empty()) offers_.push_back({id, full, shown, std::move(picture), covers_.size()});
}

// The queue is swapped out first, so a Paint handler that queues another paint has it raised on
// the next turn and cannot keep this loop going. Handles are looked up one by one, as an earlier
// handler may have unloaded a later form.
void TtyFrontEnd::RaisePaints() {
  Handling handling(handling_);
  std::vector<int> queue;
  queue.swap(paintQueue_);
  for (int h : queue) {
    forms::Widget* w = app_->FromHandle(h);
    if (!w || !w->IsForm()) continue;
    auto* f = static_cast<forms::Form*>(w);
    if (TtyWindow* tw = WindowOf(*f)) tw->paintPending = false;
    if (f->Visible()) Guard([f] { f->Paint.Raise(); });
  }
}

// ------------------------------------------------------------------------------ timers

void TtyFrontEnd::FireTimers() {
  Handling handling(handling_);
  const std::uint64_t now = host_->TickCount();
  std::vector<int> due;
  std::map<int, std::uint64_t> seen;
  for (forms::Form* f : app_->Forms()) {
    if (!WindowOf(*f)) continue;
    for (forms::Control* c : f->Controls()) {
      if (!c || c->GetKind() != Kind::kTimer) continue;
      auto* t = static_cast<forms::Timer*>(c);
      if (!t->Running()) continue;
      auto it = timerDue_.find(c->Handle());
      std::uint64_t at = it == timerDue_.end() ? now + static_cast<std::uint64_t>(t->Interval()) : it->second;
      if (at <= now) {
        due.push_back(c->Handle());
        // The next time counts from now, so missed ticks are not made up. With an interval of 100,
        // a timer due at 1000 and looked at only at 1250 fires once and is next due at 1350.
        at = now + static_cast<std::uint64_t>(t->Interval());
      }
      seen[c->Handle()] = at;
    }
  }
  // Timers that are stopped or gone are not in the new map, so one started again later waits a
  // full interval and not the rest of its old one.
  timerDue_.swap(seen);
  for (int h : due) {
    forms::Widget* w = app_->FromHandle(h);
    if (!w || w->IsForm()) continue;
    auto* c = static_cast<forms::Control*>(w);
    // A handler that ran just before may have stopped this timer.
    if (c->GetKind() != Kind::kTimer || !static_cast<forms::Timer*>(c)->Running()) continue;
    Guard([c] { static_cast<forms::Timer*>(c)->Fire(); });
  }
}

int TtyFrontEnd::NextTimerMs() {
  const std::uint64_t now = host_->TickCount();
  int best = -1;
  for (forms::Form* f : app_->Forms()) {
    for (forms::Control* c : f->Controls()) {
      if (!c || c->GetKind() != Kind::kTimer || !static_cast<forms::Timer*>(c)->Running()) continue;
      auto it = timerDue_.find(c->Handle());
      // A running timer without a recorded time counts as 0, which sends the loop straight back to
      // FireTimers, where times are given out.
      const int ms = it == timerDue_.end() ? 0 : it->second <= now ? 0 : static_cast<int>(it->second - now);
      if (best < 0 || ms < best) best = ms;
    }
  }
  return best;
}

// ------------------------------------------------------------------------------ errors

void TtyFrontEnd::ReportError(const std::exception& e) { errors_.Report(e); }

}  // namespace zx::tty
