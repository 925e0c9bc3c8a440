#pragma once
// The Protect window: gives the files selected in the active pane, and the files that match a
// criteria inside its selected directories (through all their subdirectories if asked), exactly
// the ticked attributes, by moving that pane's directory and file sources through the tree.
#include <functional>
#include <string>
#include <vector>

#include "desk/main_window.h"
#include "desk/pane_walk.h"
#include "desk/tool_window.h"
#include "platform/forms/controls.h"

namespace zx::app {
class Program;
}

namespace zx::attributes {

class Form6 : public app::PaneWalkWindow {
 public:
  explicit Form6(app::Program& program);

  forms::Label Label1;            // "&Protect Criteria:"
  forms::TextBox Text1;           // criteria for files inside directories: patterns joined by ";"
  forms::ComboBox Combo1;         // pattern chooser
  forms::CheckBox Check1;         // "&Hidden" (2)
  forms::CheckBox Check2;         // "&Read Only" (1)
  forms::CheckBox Check3;         // "&System" (4)
  forms::CheckBox Check4;         // "Protect sub &directorys"
  forms::CommandButton Command1;  // "&Ok"
  forms::CommandButton Command2;  // "&Quit" / "&Abort"
  forms::Label Label2;            // start directory of the left pane, recorded at "&Ok" (hidden)
  forms::Label Label3;            // start directory of the right pane (hidden)
  forms::Label Label4;            // running flag: 1 while the operation may go on, 0 once a stop was asked

  // The value that replaces a file's whole attribute set: the sum of the ticked boxes.
  unsigned AttributeValue() const;
  void OkClick();    // Command1
  void QuitClick();  // Command2

 private:
  void OnLoad() override;
  void OnUnload(bool& cancel) override;
  // The operation with its writer of attributes: every file handed to it is done (or its
  // failure thrown) before it returns.
  void Protect(app::Side side);
  void Phases(app::Side side);
  // Gives the attribute value to every regular file the pane's file source lists in the
  // directory it stands at; links and special files are passed over. With `yield`, pending
  // events run before each and a stop is seen. False when it stopped.
  bool ProtectListed(app::Form1::Pane& pane, bool yield);
  // Walks the directory both sources of the pane stand at; returns false when it stopped.
  bool Walk(app::Form1::Pane& pane);
  // One listed entry, by name, of a folder the walk holds: whether the file source lists it,
  // with `yield` pending events and a look at the stop, and the value handed to the writer for a
  // regular file (`shown` looks at its attributes again there). False on a stop.
  bool Give(const dosfs::TreeEntry& file, const app::Listing& listing, bool yield,
            const std::function<bool(unsigned)>& shown);
  // Both panes back to the directories recorded at "&Ok", failures ignored.
  void BackToStart();

  dosfs::AttributeWriter* writer_ = nullptr;  // while an operation runs
  bool okPressed_ = false;
  bool working_ = false;
};

// The main window's "&Protect" button: after its guards, both panes back to the saved paths and
// the window opened with the two pane directories.
void OpenProtectWindow(app::Form1& main);

}  // namespace zx::attributes
