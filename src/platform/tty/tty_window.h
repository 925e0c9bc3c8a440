#pragma once
// One form in cells: its layout (twips to cells), its drawing and the input that lands on it.
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/forms/controls.h"
#include "platform/tty/tty_screen.h"

namespace zx::tty {

class TtyFrontEnd;

// A caption without its "&" marks, and the byte (in the result) of the letter it marks.
struct Mnemonic {
  std::string text;
  int underline = -1;
  char letter = 0;  // lower case, 0 for none
};
Mnemonic ParseMnemonic(std::string_view caption);

struct TtyWindow : forms::Observer {
  TtyWindow(TtyFrontEnd& frontEnd, forms::Form& form);
  ~TtyWindow() override;

  forms::Form* Model() const;
  // Whether a control still belongs to this live form.
  forms::Control* Live(int handle) const;
  void Detach();
  void OnChanged(forms::Widget& w, forms::Prop what) override;

  void Layout();
  double MapY(double y) const;
  Rect ControlRect(const forms::Control& c) const;
  Rect ListInner(const forms::Control& c) const;
  void Draw(bool active);
  // Controls as drawn: lines, labels and images beneath the others.
  std::vector<forms::Control*> DrawOrder() const;
  forms::Control* ControlAt(int x, int y) const;

  // Lists: where the view stands (first row, or first column of a list in columns).
  struct ListView {
    int first = 0;
    int seenIndex = -2;
    int seenTop = -1;
    int textOffset = 0;  // text boxes: the first character shown
  };
  ListView& View(const forms::Control& c) { return views_[c.Handle()]; }

  // The rows and columns a list shows, and its entry at a cell (-1 for none).
  struct ListGeometry {
    Rect inner;
    int rows = 1, columns = 0, colWidth = 1;
    int count = 0;
    bool vertical = true;  // scroll bar down the right side, else along the bottom
  };
  ListGeometry ListShape(const forms::Control& c) const;
  int EntryAt(const forms::Control& c, int x, int y);
  void KeepInView(const forms::Control& c);
  void ScrollList(const forms::Control& c, int delta);

  TtyFrontEnd* fe;
  forms::Application* app;
  forms::Form* form;
  int handle;
  Rect outer, client;
  bool layoutDirty = true;
  int layoutGeneration = -1;
  bool paintPending = false;
  int lastFocus = 0;  // the control that had the focus when the window was last active

 private:
  void DrawControl(forms::Control& c, const Rect& r, bool active);
  void DrawList(forms::Control& c, const Rect& r, bool focused);
  void DrawScrollBar(const Rect& track, bool vertical, int pos, int range, int page, const Style& s);
  void DrawPicture(forms::PictureBox& p, const Rect& r);
  // A loaded picture: in cells, and offered to the terminal's pixels.
  void DrawPicture(int id, const forms::PicturePtr& picture, const Rect& r);

  std::vector<std::pair<int, int>> anchors_;  // twips down the form -> row
  std::unordered_map<int, Rect> rects_;
  // Labels and buttons whose text runs over free cells beside them: the cells their text takes.
  void SpillTexts();
  std::unordered_map<int, Rect> spilled_;
  std::unordered_map<int, ListView> views_;
};

// List-like controls read the same way.
int ListCountOf(const forms::Control& c);
std::string ListTextOf(const forms::Control& c, int i);
bool ListSelectedOf(const forms::Control& c, int i);
int ListIndexOf(const forms::Control& c);
bool IsListKind(forms::Kind k);

}  // namespace zx::tty
