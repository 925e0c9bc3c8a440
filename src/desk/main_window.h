#pragma once
// The main window Form1: two panes, the command column, the status strip and the flag labels
// that every other window reads and writes. This header is the public face of the shared state.
// What opens the subsystems' windows is the top's: here it is the few pure virtuals.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dosfs/dos_error.h"
#include "platform/forms/controls.h"
#include "platform/forms/form.h"

namespace zx::app {

class Program;

enum class Side { kLeft, kRight };
inline Side Other(Side s) { return s == Side::kLeft ? Side::kRight : Side::kLeft; }

// The command guards, tested in this order; a command names the ones it uses.
enum Guard : unsigned {
  kDialogGuard = 1,     // a tool window is open (Label17 is 1)
  kBusyGuard = 2,       // an operation runs (Command1 reads "&Abort")
  kPaneGuard = 4,       // no pane is active
  kSelectionGuard = 8,  // nothing is selected in the active pane
  kAllGuards = 15,
};

// Captions of the busy state.
inline constexpr std::string_view kExitCaption = "&Exit";
inline constexpr std::string_view kAbortCaption = "&Abort";
inline constexpr std::string_view kParentEntry = "Parent ..";
inline constexpr std::string_view kDirMarker = "[DIR] ";

// Numeric value of a caption as the flag labels are read: leading blanks skipped, an optional
// sign and digits; anything else (an empty text too) reads as 0.
long FlagValue(std::string_view caption);
// The first `count` characters of a UTF-8 text (never cutting inside a character).
std::string Utf8Left(std::string_view text, std::size_t count);
// The directory name of an entry: characters 7 to 66 of "[DIR] name".
std::string DirNameOfEntry(std::string_view entry);

class Form1 : public forms::Form {
 public:
  explicit Form1(Program& program);
  ~Form1() override;

  Program& Prog() const { return *program_; }

  // ---- the controls, by their names
  // Left pane
  forms::DriveListBox Drive1;
  forms::ListBox List1;
  forms::CommandButton Command2;  // parent-directory button of the left pane
  forms::TextBox Text1;           // path box; red background marks the active pane
  forms::Label Label4;            // free bytes of the left drive
  forms::Label Label6;            // "Bytes free"
  forms::DirListBox Dir1;         // the left pane's directory (hidden)
  forms::FileListBox File1;       // the left pane's files (hidden)
  // Right pane
  forms::DriveListBox Drive2;
  forms::ListBox List2;
  forms::CommandButton Command3;
  forms::TextBox Text2;
  forms::Label Label5;
  forms::Label Label7;
  forms::DirListBox Dir2;
  forms::FileListBox File2;
  // Command column
  forms::CommandButton ALL;        // "&All"
  forms::CommandButton Command6;   // "&None"
  forms::CommandButton Command4;   // "&Copy"
  forms::CommandButton Command7;   // "De&lete"
  forms::CommandButton Command15;  // "Mo&ve"
  forms::CommandButton Command9;   // "&Make Dir"
  forms::CommandButton Command8;   // "&GetSize"
  forms::CommandButton Command10;  // "&Rename"
  forms::CommandButton Command11;  // "&Search"
  forms::CommandButton Command12;  // "&Protect"
  forms::CommandButton Command16;  // "&File Info"
  forms::CommandButton Command13;  // "&Zip"
  forms::CommandButton Command14;  // "&Unzip"
  forms::CommandButton Command17;  // "&Edit"
  forms::CommandButton Command5;   // "&Dos Shell"
  forms::CommandButton Command1;   // "&Exit", "&Abort" while an operation runs
  forms::CommandButton Command18;  // "C&onfig"
  forms::CommandButton Command19;  // "Sys&info"
  forms::CommandButton Command20;  // "Exit &win"
  // Status strip
  forms::PictureBox Picture1;  // progress bar
  forms::Label Label1;         // information label: hints and entry status
  forms::Label Label15;        // free memory
  forms::Label Label14;        // clock
  forms::Timer Timer1;         // drives the clock and the free-memory display
  // Flag labels
  forms::Label Label2;   // current entry: the entry last clicked, pressed or entered
  forms::Label Label3;   // items done by the running operation
  forms::Label Label12;  // items in total for the running operation
  forms::Label Label13;  // run flag: 1 while an operation may go on, 0 once abort was asked
  forms::Label Label17;  // dialog flag: 1 while a tool window is open or the end was confirmed
  forms::Label Label8;   // stretch pictures
  forms::Label Label9;   // ask before deleting files
  forms::Label Label10;  // ask before deleting directories
  forms::Label Label11;  // ask before moving files
  forms::Label Label16;  // ask before moving directories
  forms::Label Label18;  // put the focused window on top after starting a program
  // Decorative frame lines
  forms::LineControl Line1, Line2, Line3, Line4;

  // ---- window-level values
  std::string savedLeftPath;
  std::string savedRightPath;
  int progressPercent = 0;
  // The percentage the bar shows now; none before the first drawing.
  std::optional<int> drawnPercent_;
  // The size computation's totals, kept until the next one starts.
  std::uint64_t sizeByteTotal = 0;
  std::uint64_t sizeFileTotal = 0;

  // ---- one pane's controls
  struct Pane {
    Side side;
    forms::DriveListBox& drive;
    forms::ListBox& list;
    forms::CommandButton& parentButton;
    forms::TextBox& pathBox;
    forms::Label& freeBox;
    forms::DirListBox& dir;
    forms::FileListBox& file;
    std::string& savedPath;
  };
  Pane& PaneOf(Side s) { return s == Side::kLeft ? left_ : right_; }

  // ---- shared procedures
  void FillPaneList(Side side);
  void RefreshPanes();
  void ShowFreeSpace();
  // ShowFreeSpace when a pane's folder or drive changed since the figures were last asked for
  // (the left path box's Change).
  void ShowFreeSpaceForNewFolder();
  void ShowEntryStatus(Side side);
  // Draws the bar for progressPercent; a bar that already shows it is left as it is, so that
  // a run of thousands of small files repaints it at most once per percent.
  void DrawProgress();
  // progressPercent from the counts, then DrawProgress; nothing while the total is 0.
  void SetProgress(long done, long total);
  std::uint64_t DriveFreeBytes(char driveLetter);
  void TimerTick();
  void SelectAll();    // "&All"
  void UnselectAll();  // "&None"
  void ShowHint(std::string_view text) { Label1.SetCaption(text); }

  // The active pane, if any (its path box is red).
  std::optional<Side> ActivePane() const;
  void MakeActive(Side side);
  // Whether the command may run: the named guards in their fixed order.
  bool GuardsPass(unsigned guards) const;
  bool Busy() const { return Command1.Caption() == kAbortCaption; }
  bool DialogOpen() const { return FlagValue(Label17.Caption()) == 1; }
  // The pane's path with "\" appended unless it is a root.
  std::string PrefixOf(Side side) const;
  // Both file patterns back to "*.*".
  void ResetPatterns();
  // Both directory sources back to the saved paths, failures ignored.
  void RestoreSavedPaths();
  // Shows a line in the error window; a caught failure as "Error ID: " and its message.
  void ReportError(std::string_view message) { ShowError(message); }
  void ReportError(const dosfs::DosError& e) { ReportError(dosfs::ErrorReport(e)); }

  // ---- what only the top can do: these windows and the settings file are the subsystems',
  // which stand on this layer, so the top's main window (app/Hub) gives the bodies.
  // Shows a line in the error window.
  virtual void ShowError(std::string_view message) = 0;
  // Shows the total of a size run in the "Getsize" window.
  virtual void ShowSizeResult(std::string_view text) = 0;
  // Lists a "zip" file in the contents window, with the search window's messages when asked.
  virtual void ShowArchive(const std::string& archiveDosPath, bool searchMessages) = 0;
  // Shows a picture file in the viewer, stretched as Label8 says.
  virtual void ShowPicture(const std::string& fullDosPath) = 0;
  // Applies the settings file at start.
  virtual void ReadSettingsAtStart() = 0;

  // ---- start-up
  void StartUp();

  // ---- the pane actions (also what the front end's events run)
  void ListClick(Side side);
  void ListMouseDown(Side side);
  void OpenEntry(Side side);
  void ListKeyPress(Side side, int& keyAscii);
  void ListKeyDown(Side side);
  void ListKeyUp(Side side);
  // Moves a pane's focus to the next entry whose name starts with a typed character.
  void JumpToLetter(Side side, int ascii);
  void ParentButtonClick(Side side);
  void DriveChange(Side side);
  // A pane whose share mounted in the background goes onto it, or says why it did not mount.
  void FollowMountedShares();
  // A start directory on a share that is not mounted yet: its mount starts in the background and
  // the pane goes there once it is done (true). False for any other path.
  bool AwaitShareAtStart(Side side, const std::string& dosPath);
  // The information label says which share is being mounted while one is (`now`: at once, else
  // where the label shows nothing else), and the text goes when the mount ends.
  void ShowMountingHint(bool now = false);
  void PathBoxKeyPress(Side side, int& keyAscii);
  void PathBoxClick(Side side);
  void PathBoxGotFocus(Side side);

  // Opens a file entry with the program that suits it (OpenByType).
  void OpenFileEntry(Side side, const std::string& fullPath, const std::string& entry);
  void EditClick();      // "&Edit"
  void DosShellClick();  // "&Dos Shell"

 private:
  // A share chosen in a pane's selector while its engine mounts it, and the drive the pane was
  // on then: the pane follows only if it is still there.
  struct AwaitedShare {
    char letter = 0;
    std::string from;
    std::string path;  // where the pane goes on the share; "" for the drive's current directory
  };
  std::string mountingHint_;  // the text ShowMountingHint last put into Label1
  AwaitedShare awaited_[2];
  AwaitedShare& AwaitedOf(Side s) { return awaited_[s == Side::kLeft ? 0 : 1]; }

  void SetUpControls();
  void WireEvents();
  void GoUp(Side side, bool onlyDeviceErrorFallsBack);
  void EnterDirectory(Side side, const std::string& entry);
  // The "[DIR] " entries and the file names of a pane, added to its list.
  void AddDirEntries(Side side);
  void AddFileEntries(Side side);
  void AddDirsAndFiles(Side side);
  // The active pane's list; without an active pane the error window says so.
  forms::ListBox* ActiveListOrReport();

  std::string FreeSpaceKey() const;

  Program* program_;
  std::string freeSpaceAsked_;  // the drives and folders the free-space figures are for
  int keyIndexBefore_ = -1;     // a list's focus entry when a key went down
  Pane left_;
  Pane right_;
};

}  // namespace zx::app
