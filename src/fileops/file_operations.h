#pragma once
// The main window's file commands that act on the active pane's selection. Each one runs to
// its end inside the button's click handler, letting pending input in before every file.
namespace zx::app {
class Form1;
}

namespace zx::fileops {

// "&Copy" (Command4): the selection into the other pane's directory, directories with their
// whole tree; files of the same name there are replaced.
void Copy(app::Form1& window);
// "Mo&ve" (Command15): the selection into the other pane's directory by renaming; emptied
// source directories are removed.
void Move(app::Form1& window);
// "De&lete" (Command7): the selection, directories with everything inside them.
void Delete(app::Form1& window);
// "&Rename" (Command10): each selected directory, then each selected file, gets the name typed
// into its input box; an existing entry is never replaced. Cancel ends it for the rest.
void Rename(app::Form1& window);
// "&GetSize" (Command8): the bytes and files of the selection, trees included, shown in the
// "Getsize" window.
void GetSize(app::Form1& window);

}  // namespace zx::fileops
