#pragma once
// The file information window "Fileinfo": the selected files of the active pane with their
// name, attributes, size, time stamp and icon; a new time stamp picked in the date picker and
// written with "&Save date"; and a browser over the directory's description file.
#include <string>

#include "desk/tool_window.h"
#include "platform/forms/controls.h"

namespace zx::app {
class Form1;
class Program;
}  // namespace zx::app

namespace zx::attributes {

class Form7 : public app::ToolWindow {
 public:
  explicit Form7(app::Program& program);

  forms::ListBox List1;           // the selected files of the active pane, in pane order
  forms::Label Label5;            // the directory the listed files are in
  forms::Label Label1;            // "File:"
  forms::Label Label2;            // name of the clicked file
  forms::Label Label3;            // "Attributes:"
  forms::Label Label4;            // its attribute name
  forms::Label Label6;            // "Size:"
  forms::Label Label7;            // its size in bytes
  forms::Label Label8;            // "Date:"
  forms::Label Label9;            // its date and time; the date picker writes here too
  forms::Label Label14;           // "Icon"
  forms::PictureBox Picture1;     // its icon
  forms::CommandButton Command1;  // "Set&date"
  forms::CommandButton Command3;  // "&Save date"
  forms::CommandButton Command4;  // "&Refresh"
  forms::CommandButton Command2;  // "&Quit"
  forms::Label Label11;           // "file descripsion"
  forms::HScrollBar HScroll1;     // line number in the description file
  forms::Label Label12;           // "File:" or "Directory:" for the shown line
  forms::Label Label10;           // the name at the start of the shown line
  forms::Label Label13;           // the description of the shown line

  // The full path of a listed file: Label5, "\" unless it is a root, the name.
  std::string PathOf(const std::string& name) const;

  void FileClick();
  void ShowDescription();
  void SetDateClick();
  void SaveDateClick();
  void RefreshClick();

 private:
  void OnLoad() override;
  // Scroll bar range from the description file's line count.
  void CountDescriptions();
  // The active pane's selected file entries into List1.
  void FillFileList();
  void Report(const std::string& message);
};

// "&File Info" of the main window: guards, the file test, then the window for the active pane.
void OpenFileInfo(app::Form1& main);

}  // namespace zx::attributes
