#pragma once
// What forms and controls have in common: name, position and size in twips, caption or text,
// colours, font, visibility, the mouse and key events, a window handle and the front end's
// observer.
#include <string>
#include <string_view>

#include "platform/forms/types.h"

namespace zx::forms {

class Application;

class Widget {
 public:
  Widget(Application& app, std::string name);
  Widget(const Widget&) = delete;
  Widget& operator=(const Widget&) = delete;
  virtual ~Widget();

  Application& App() const { return *app_; }
  const std::string& Name() const { return name_; }
  int Handle() const { return handle_; }
  virtual bool IsForm() const { return false; }

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { Move(v, top_, width_, height_); }
  void SetTop(int v) { Move(left_, v, width_, height_); }
  void SetWidth(int v) { Move(left_, top_, v, height_); }
  void SetHeight(int v) { Move(left_, top_, width_, v); }
  virtual void Move(int left, int top, int width, int height);

  // Caption and Text are one property under two names, as in the classic toolkit.
  const std::string& Caption() const { return caption_; }
  virtual void SetCaption(std::string_view text);
  const std::string& Text() const { return caption_; }
  void SetText(std::string_view text) { SetCaption(text); }

  bool Visible() const { return visible_; }
  virtual void SetVisible(bool visible);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);

  Color BackColor() const { return backColor_; }
  void SetBackColor(Color c);
  Color ForeColor() const { return foreColor_; }
  void SetForeColor(Color c);

  const Font& GetFont() const { return font_; }
  void SetFont(const Font& f);

  // Events common to forms and controls.
  Event<> Click;
  Event<> DblClick;
  Event<int, int, double, double> MouseMove;  // button, shift, x, y
  Event<int, int, double, double> MouseDown;
  Event<int, int, double, double> MouseUp;
  Event<int&> KeyPress;      // key ascii; set to 0 to swallow it
  Event<int&, int> KeyDown;  // key code (0 swallows), shift
  Event<int&, int> KeyUp;

  // The front end attaches here; one observer per widget.
  void SetObserver(Observer* o) { observer_ = o; }
  Observer* GetObserver() const { return observer_; }
  void Notify(Prop what);

 protected:
  Application* app_;
  std::string name_;
  int handle_;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  std::string caption_;
  bool visible_ = true;
  bool enabled_ = true;
  Color backColor_ = kWindowGrey;
  Color foreColor_ = kBlack;
  Font font_;
  Observer* observer_ = nullptr;
};

}  // namespace zx::forms
