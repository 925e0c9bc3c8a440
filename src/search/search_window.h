#pragma once
// The Search window: finds the files that match one or more patterns inside the directories
// selected in the active pane, optionally through all their subdirectories, by moving that
// pane's directory and file sources through the tree.
#include <string>

#include "desk/main_window.h"
#include "desk/pane_walk.h"
#include "desk/tool_window.h"
#include "platform/dosfs/disk.h"
#include "platform/forms/controls.h"
#include "platform/forms/host.h"

namespace zx::app {
class Program;
}

namespace zx::search {

inline constexpr std::string_view kSearchCaption = "&Search";
inline constexpr std::string_view kResetCaption = "&Reset";

class Form5 : public app::PaneWalkWindow {
 public:
  explicit Form5(app::Program& program);

  forms::Label Label5;            // "Search &Criteria:"
  forms::TextBox Text1;           // the criteria: patterns joined by ";"
  forms::ComboBox Combo1;         // pattern chooser
  forms::CheckBox Check1;         // " Scan sub &directory(s)"
  forms::CommandButton Command1;  // "&Search" / "&Reset"
  forms::CommandButton Command2;  // "&Quit" / "&Abort"
  forms::ListBox List1;           // results: one full path each, sorted
  forms::Label Label6;            // "&Files Found:"
  forms::Label Label1;            // found counter, " 12" (the sign position leads)
  forms::Label Label8;            // "File:"
  forms::Label Label10;           // the selected result's path
  forms::Label Label11;           // "Attributes:"
  forms::Label Label4;            // its attributes
  forms::Label Label13;           // "Size:"
  forms::Label Label7;            // its size
  forms::Label Label14;           // "Date:"
  forms::Label Label9;            // its date and time
  forms::Label Label2;            // start directory of the left pane (hidden)
  forms::Label Label3;            // start directory of the right pane (hidden)
  forms::Label Label12;           // running flag: 1 while a search may go on, 0 once a stop was asked

  void SearchClick();  // Command1
  void QuitClick();    // Command2
  // A click on a result, or a key pressed in the list: its attributes, size and date.
  void ShowResult();
  bool Searching() const { return searching_; }

 private:
  void OnLoad() override;
  void OnUnload(bool& cancel) override;
  void Search(app::Side side);
  // Walks the directory both sources of the pane stand at.
  void Walk(app::Form1::Pane& pane);
  // Both panes (directory and file source) back to the saved start directories, failures ignored.
  void BackToStart();
  void SetState(std::string_view command1, std::string_view command2);

  std::string savedLeft_;
  std::string savedRight_;
  bool searching_ = false;
};

// The main window's "&Search" button: after its guards, both file patterns "*.*", both panes back
// to the saved paths, and the window opened.
void OpenSearchWindow(app::Form1& main);

// A time stamp in the host's time zone, in the general date-and-time form ("12/22/2026 6:45:03
// PM"; the time is left out at midnight).
std::string GeneralDate(forms::Host& host, dosfs::FileTime when);

}  // namespace zx::search
