#pragma once
// The terminal front end: every loaded form becomes a rectangle of character cells with its
// caption bar and border, every control a group of cells at its place (twips scaled to cells
// so that the main window fills the terminal). It reads the model through change
// notifications and feeds the terminal's keys and mouse reports back only through the model's
// User* calls and events, as the Qt face does.
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/forms/application.h"
#include "platform/forms/controls.h"
#include "platform/forms/unhandled_errors.h"
#include "platform/tty/tty_screen.h"

namespace zx::tty {

class TtyHost;
struct TtyWindow;

// A message or input box on top of every window while its loop runs.
struct Box {
  std::string title;
  std::string prompt;
  struct Button {
    std::string caption;  // with its "&" letter
    int answer;
  };
  std::vector<Button> buttons;
  int focus = 0;
  int cancelAnswer = 0;  // what Escape answers
  bool input = false;
  std::string text;       // the input box's text
  bool selectAll = true;  // the proposed text is replaced by the first character typed
  bool done = false;
  int answer = 0;
};

class TtyFrontEnd : public forms::FrontEnd {
 public:
  TtyFrontEnd(forms::Application& app, TtyHost& host, Screen& screen);
  TtyFrontEnd(const TtyFrontEnd&) = delete;
  TtyFrontEnd& operator=(const TtyFrontEnd&) = delete;
  ~TtyFrontEnd() override;

  void OnFormLoaded(forms::Form& form) override;
  void OnFormUnloaded(forms::Form& form) override;

  forms::Application& App() const { return *app_; }
  Screen& GetScreen() const { return *screen_; }

  // One input event of the terminal.
  void Handle(const Input& in);
  // Draws the frame when anything changed and sends what differs.
  void Paint();
  bool Dirty() const { return dirty_; }
  void MarkDirty() { dirty_ = true; }
  // The terminal changed its size: every window is laid out again.
  void Resized();

  // Fires the timers that are due; the milliseconds until the next one (-1 for none).
  void FireTimers();
  int NextTimerMs();
  // Paint events of windows just shown, raised from the loop.
  void RaisePaints();

  // A picture a window drew in cells, offered to be laid over them in the terminal's pixels: it
  // is, when no window, list or box drawn after it covers any of it.
  void OfferPicture(int id, const Rect& full, const Rect& shown, forms::PicturePtr picture);

  void PushBox(Box& box);
  void PopBox(Box& box);

  // A handler that fails with an error it does not handle ends up here: the runtime's
  // message box, and the program goes on. Tests may replace it.
  using ErrorHandler = forms::UnhandledErrors::Handler;
  void SetErrorHandler(ErrorHandler handler) { errors_.SetHandler(std::move(handler)); }
  void ReportError(const std::exception& e);
  template <typename F>
  void Guard(F&& f) {
    errors_.Guard([&] { f(); });
  }

  // Called when the last window went; `ended` says whether the program is over.
  void SetEndCheck(std::function<bool()> ended) { ended_ = std::move(ended); }

  // Twips per cell, across and down.
  double CellWidth() const { return sx_; }
  double CellHeight() const { return sy_; }
  // The cells of a control as last laid out (empty when it is not shown); for tests.
  Rect CellsOf(const forms::Control& c);
  Rect CellsOf(const forms::Form& f);

  // Windows from the bottom to the top, as drawn.
  std::vector<TtyWindow*> Stack() const;
  TtyWindow* WindowOf(const forms::Form& form) const;
  void Raise(TtyWindow& w);
  void Activate(TtyWindow& w);
  // The window that takes input is the active one and holds the focus, as the window system
  // makes it on the desktop when a window comes or goes.
  void SettleFocus();

 private:
  // A control Tab and the mouse may give the focus to.
  static bool Focusable(const TtyWindow& w, const forms::Control& c);
  friend struct TtyWindow;
  void ComputeScale();
  TtyWindow* InputWindow() const;
  TtyWindow* WindowAt(int x, int y) const;
  void HandleKey(TtyWindow& w, const Input& in);
  void HandleMouse(const Input& in);
  void HandleBoxInput(Box& box, const Input& in);
  void HandlePopupInput(const Input& in);
  void DrawBox(Box& box);
  void DrawPopup();
  Rect BoxRect(const Box& box, std::vector<std::string>* lines) const;
  void OpenPopup(TtyWindow& w, forms::Control& c);
  void ClosePopup() {
    popupHandle_ = 0;
    dirty_ = true;
  }
  void CheckEnded();

  forms::Application* app_;
  forms::UnhandledErrors errors_;
  TtyHost* host_;
  Screen* screen_;
  double sx_ = 120, sy_ = 300;
  int layoutGeneration_ = 0;
  std::map<const forms::Form*, std::unique_ptr<TtyWindow>> windows_;
  std::vector<TtyWindow*> order_;  // bottom to top
  std::vector<std::unique_ptr<TtyWindow>> closed_;
  std::vector<Box*> boxes_;
  std::vector<int> paintQueue_;            // form handles
  std::map<int, std::uint64_t> timerDue_;  // timer handle -> tick
  // The open drop-down list: the control's handle, the entry under the bar, its rectangle.
  int popupHandle_ = 0;
  int popupIndex_ = 0;
  int popupFirst_ = 0;
  Rect popupRect_;
  // The mouse: the control pressed, the last click for double clicks, a scroll bar dragged.
  int pressedHandle_ = 0;
  int lastClickHandle_ = 0, lastClickX_ = -1, lastClickY_ = -1;
  std::uint64_t lastClickTick_ = 0;
  int dragHandle_ = 0;
  bool dirty_ = true;
  struct Offer {
    int id;
    Rect full, shown;
    forms::PicturePtr picture;
    std::size_t drawnBefore;  // how many of covers_ were drawn before it
  };
  std::vector<Offer> offers_;
  std::vector<Rect> covers_;  // what the frame drew, in its order
  // Calls into the model under way: a closed window's view may still be on the stack then.
  int handling_ = 0;
  struct Handling {
    explicit Handling(int& n) : n_(n) { ++n_; }
    ~Handling() { --n_; }
    int& n_;
  };
  std::function<bool()> ended_;
};

}  // namespace zx::tty
