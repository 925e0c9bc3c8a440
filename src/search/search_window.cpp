/*
 * Gathers the full paths of matching files by moving the active pane's directory and file sources
 * through the entries selected in its list. SearchClick notes where both panes stand, raises the
 * running flag and calls Search, which reads a single directory itself or hands a whole tree to
 * Walk. The button captions are state, not just text: they decide whether a press searches or
 * resets, aborts or quits. A stop is asked for by writing "0" to Label12, which the walk notices
 * at its next file. The panes are shared with the main window, so they are put back to their start
 * directories afterwards.
 */
#include "search/search_window.h"

#include <cstdio>

#include "desk/open_by_type.h"
#include "desk/pattern_chooser.h"
#include "desk/program.h"
#include "desk/status.h"
#include "platform/system/date_text.h"

namespace zx::search {

using app::kAbortCaption;
using app::kQuitCaption;
using app::Listing;
using app::PaneWalkWindow;

using app::Form1;
using app::Side;
using dosfs::DosError;

namespace {

bool IsLinkToDir(const dosfs::Disk& disk, const std::string& path) {
  try {
    return disk.Info(path).kind == dosfs::EntryKind::kLinkToDir;
  } catch (const DosError&) {
    return false;  // entering it reports what is wrong
  }
}

// The found counter as the label shows it: the number with its sign position.
std::string CounterText(long n) { return (n < 0 ? "" : " ") + std::to_string(n); }

}  // namespace

// Month, day and hour are unpadded, minutes and seconds have two digits. Five past midnight gives
// " 12:05:00 AM" after the date, 13:05 gives " 1:05:00 PM"; exactly 0:00:00 gives the date alone.
std::string GeneralDate(forms::Host& host, dosfs::FileTime when) {
  const sys::DateTime tm = sys::HostLocalTime(host, when);
  std::string text = std::to_string(tm.month) + "/" + std::to_string(tm.day) + "/" + std::to_string(tm.year);
  if (tm.hour == 0 && tm.minute == 0 && tm.second == 0) return text;
  char time[32];
  // Hours 0 and 12 both leave remainder 0 and must read as 12.
  const int hour = tm.hour % 12 == 0 ? 12 : tm.hour % 12;
  std::snprintf(time, sizeof time, " %d:%02d:%02d %s", hour, tm.minute, tm.second,
                tm.hour < 12 ? "AM" : "PM");
  return text + time;
}

// Sets up layout and handlers only; what depends on the panes waits for OnLoad. The combo box,
// Command2, the list and the Label10 and Label7 fields share the right edge 6540 (4020 + 2520,
// 5328 + 1212, 120 + 6420), so a change of one width calls for the others.
Form5::Form5(app::Program& program)
    : PaneWalkWindow(program, "Form5", "Search", 6720, 5340,
                     app::kSetsDialogFlag | app::kCentred | app::kShowNormal),
      Label5(*this, "Label5"),
      Text1(*this, "Text1"),
      Combo1(*this, "Combo1"),
      Check1(*this, "Check1"),
      Command1(*this, "Command1"),
      Command2(*this, "Command2"),
      List1(*this, "List1"),
      Label6(*this, "Label6"),
      Label1(*this, "Label1"),
      Label8(*this, "Label8"),
      Label10(*this, "Label10"),
      Label11(*this, "Label11"),
      Label4(*this, "Label4"),
      Label13(*this, "Label13"),
      Label7(*this, "Label7"),
      Label14(*this, "Label14"),
      Label9(*this, "Label9"),
      Label2(*this, "Label2"),
      Label3(*this, "Label3"),
      Label12(*this, "Label12") {
  // The main window's measures: 252 for labels and check boxes, 288 for text boxes, 372 for the
  // command buttons.
  Place({{Label5, 120, 156, 1680, 252, 0, "Search &Criteria:"},
         {Text1, 1860, 120, 2052, 288, 1},
         {Combo1, 4020, 120, 2520, 288, 2},
         {Check1, 120, 540, 3000, 252, 3, " Scan sub &directory(s)"},
         {Command1, 4020, 480, 1212, 372, 4, kSearchCaption},
         {Command2, 5328, 480, 1212, 372, 5, kQuitCaption},
         {List1, 120, 960, 6420, 2940, 6},
         {Label6, 120, 4020, 1335, 252, -1, "&Files Found:"},
         {Label1, 1500, 4020, 1212, 252},
         {Label8, 120, 4320, 1335, 252, -1, "File:"},
         {Label10, 1500, 4320, 5040, 252},
         {Label11, 120, 4620, 1335, 252, -1, "Attributes:"},
         {Label4, 1500, 4620, 2412, 252},
         {Label13, 4020, 4620, 615, 252, -1, "Size:"},
         {Label7, 4680, 4620, 1860, 252},
         {Label14, 120, 4920, 1335, 252, -1, "Date:"},
         {Label9, 1500, 4920, 2412, 252},
         {Label2, 0, 0, 15, 15},
         {Label3, 0, 0, 15, 15},
         {Label12, 0, 0, 15, 15}});
  for (forms::Label* l : {&Label2, &Label3, &Label12}) l->SetVisible(false);
  Combo1.SetSorted(true);
  List1.SetSorted(true);
  List1.SetBackColor(forms::kWindowGrey);
  Text1.SetBackColor(forms::kWindowGrey);

  Wire(
      Text1, Combo1, Command1, Command2, Label12, [this] { SearchClick(); }, [this] { QuitClick(); });
  List1.Click = [this] { ShowResult(); };
  List1.KeyDown = [this](int&, int) { ShowResult(); };
  List1.DblClick = [this] {
    if (List1.ListIndex() < 0) return;
    // The type is read from the end of the full path.
    const std::string path = List1.List(List1.ListIndex());
    app::OpenByType(Prog(), path, path, app::SearchResultVariant(false));
  };
  List1.KeyPress = [this](int& key) {
    if (key != forms::kKeyReturn || List1.ListIndex() < 0) return;
    const std::string path = List1.List(List1.ListIndex());
    app::OpenByType(Prog(), path, path, app::SearchResultVariant(true));
  };
}

// The hidden labels are filled here as well as in SearchClick, because QuitClick sends the panes
// to the directories they hold even if no search was ever run.
void Form5::OnLoad() {
  Form1& main = Main();
  app::FillPatternChooser(Combo1, app::AllFilesEntry::kSearch);
  Combo1.SetText("*.*     (all files)");
  Check1.SetValue(1);
  Text1.SetText(main.File1.Pattern());
  Label2.SetCaption(main.Dir1.Path());
  Label3.SetCaption(main.Dir2.Path());
  savedLeft_ = main.Dir1.Path();
  savedRight_ = main.Dir2.Path();
}

void Form5::OnUnload(bool&) {
  // A search still running stops at its next look at the flag.
  Label12.SetCaption("0");
}

// The guards come first, so a refusal leaves the panes as they were. Patterns and paths are put
// back before the window is asked for, since OnLoad copies them from the panes.
void OpenSearchWindow(Form1& main) {
  if (!main.GuardsPass(app::kAllGuards)) return;
  main.ResetPatterns();
  main.RestoreSavedPaths();
  main.Prog().Window<Form5>();
}

// SearchClick and QuitClick compare these captions to choose what a press does, so a new text here
// changes behaviour.
void Form5::SetState(std::string_view command1, std::string_view command2) {
  Command1.SetCaption(command1);
  Command2.SetCaption(command2);
}

void Form5::BackToStart() { PanesBackTo(savedLeft_, savedRight_); }

void Form5::SearchClick() {
  // A second press while a search runs would start a walk that moves the panes under it.
  if (searching_) return;
  Form1& main = Main();
  Label2.SetCaption(main.Dir1.Path());
  Label3.SetCaption(main.Dir2.Path());
  savedLeft_ = Label2.Caption();
  savedRight_ = Label3.Caption();
  Label12.SetCaption("1");
  // A reset press only clears the results and the details; the search itself takes another press.
  if (Command1.Caption() == kResetCaption) {
    List1.Clear();
    BackToStart();
    for (forms::Label* l : {&Label1, &Label10, &Label4, &Label7, &Label9}) l->SetCaption("");
    Command1.SetCaption(kSearchCaption);
    return;
  }
  std::optional<Side> active = main.ActivePane();
  if (!active) {
    SetState(kResetCaption, kQuitCaption);
    return;
  }
  // Lowered on the throwing way out too, or every later press would return at the top.
  searching_ = true;
  try {
    Search(*active);
  } catch (...) {
    searching_ = false;
    throw;
  }
  searching_ = false;
  // The pane lists still show the start directories: a next search takes its entries from there.
  BackToStart();
}

// The first selected file ends the whole search. With Check1 clear, so does the first selected
// directory once its own files are listed; with it set, the selected directories are walked in
// list order. The parent entry is never searched.
void Form5::Search(Side side) {
  Form1& main = Main();
  dosfs::Disk& disk = Prog().Disk();
  Form1::Pane& pane = main.PaneOf(side);
  const std::string start = side == Side::kLeft ? Label2.Caption() : Label3.Caption();
  try {
    for (int i = 0; i < pane.list.ListCount(); ++i) {
      // The entry before may have left the sources elsewhere, so the pane returns to the start
      // first.
      PaneAt(pane, start);
      if (!pane.list.Selected(i)) continue;
      const std::string entry = pane.list.List(i);
      bool fileEntry = false;
      try {
        // Used as a test: only an entry that names something real under the start directory, just
        // as it is listed, passes as a file.
        disk.Info(dosfs::Disk::Join(start, entry));
        fileEntry = true;
      } catch (const DosError&) {
        // No such entry: a directory entry or "Parent ..".
      }
      if (fileEntry) {
        SetState(kResetCaption, kQuitCaption);
        return;
      }
      const bool parent = entry == app::kParentEntry;
      const std::string dir = dosfs::Disk::Join(start, parent ? ".." : app::DirNameOfEntry(entry));
      // A link to a directory is never searched through: it may lead anywhere, itself included.
      if (!parent && IsLinkToDir(disk, dir)) continue;
      pane.dir.SetPath(dir);
      // Taken from the directory source rather than from dir, so both sources stand at the same
      // path.
      pane.file.SetPath(pane.dir.Path());
      pane.file.SetPattern(Text1.Text());
      Command2.SetCaption(kAbortCaption);
      if (Check1.Value() == 0 && !parent) {
        // Counting goes on from the label, so results of several directories add up.
        long found = app::FlagValue(Label1.Caption());
        const std::vector<std::string> names = pane.file.Names();
        try {
          for (const std::string& name : names) {
            ++found;
            List1.AddItem(dosfs::Disk::Join(pane.dir.Path(), name));
          }
        } catch (const DosError&) {
          // The outer handler reports the error; the count is saved before it gets there.
          Label1.SetCaption(CounterText(found));
          throw;
        }
        // With no names the label is left alone, so a blank counter stays blank instead of turning
        // into " 0".
        if (!names.empty()) Label1.SetCaption(CounterText(found));
        SetState(kResetCaption, kQuitCaption);
        return;
      }
      if (parent) continue;
      try {
        Walk(pane);
      } catch (const DosError& e) {
        Label12.SetCaption("0");
        // Running out of memory is taken to mean that the list can hold no more; other errors get
        // the general report.
        main.ReportError(e.number() == dosfs::kOutOfMemory
                             ? (side == Side::kLeft ? "You've filled the listbox. Search being abandoned"
                                                    : "You've filled the listbox. Search being abandoned...")
                             : dosfs::ErrorReport(e));
        BackToStart();
        // Command1 is not switched to reset, so the next press searches again and adds to the
        // results already listed.
        Command2.SetCaption(kQuitCaption);
        return;
      }
      if (!Running()) {
        // However the walk was left, a stopped search ends with the panes at their start.
        BackToStart();
        Command2.SetCaption(kQuitCaption);
        return;
      }
    }
  } catch (const DosError& e) {
    main.ReportError(e);
    BackToStart();
    SetState(kResetCaption, kQuitCaption);
    return;
  }
  SetState(kResetCaption, kQuitCaption);
}

// If the label reads " 12" and the first directory yields 3 files, flush writes " 15"; a directory
// without matches writes nothing.
void Form5::Walk(Form1::Pane& pane) {
  const Listing listing(Text1.Text(), pane.file);
  // The counter is written once per directory: no event can show it in between.
  long found = app::FlagValue(Label1.Caption());
  long shown = found;
  const std::function<void()> flush = [&] {
    if (found != shown) Label1.SetCaption(CounterText(found));
    shown = found;
  };
  WalkTree(
      pane, pane.dir.Path(), listing,
      [&](const dosfs::TreeEntry& file, const std::string& dir) {
        // Tested before each file is added, so after an abort no further path is listed, while
        // those found so far stay.
        if (!Running()) return false;
        List1.AddItem(dosfs::Disk::Join(dir, file.dosName));
        ++found;
        return true;
      },
      flush);
}

void Form5::QuitClick() {
  if (Command2.Caption() == kAbortCaption) {
    // Only the flag changes here: the search is still under way and puts the panes and the caption
    // back itself once it sees the stop.
    Label12.SetCaption("0");
    return;
  }
  savedLeft_ = Label2.Caption();
  savedRight_ = Label3.Caption();
  BackToStart();
  // A search leaves its criteria as the pane's file pattern, so the patterns are reset before the
  // window goes.
  Main().ResetPatterns();
  Unload();
}

void Form5::ShowResult() {
  const int index = List1.ListIndex();
  if (index < 0) return;
  const std::string path = List1.List(index);
  // Shown before the lookup, so the path appears even when the file has since gone.
  Label10.SetCaption(path);
  dosfs::Disk& disk = Prog().Disk();
  dosfs::FileInfo info;
  bool known = false;
  try {
    info = disk.Info(path);
    known = true;
  } catch (const DosError&) {
  }
  const unsigned attributes = known ? info.attributes : 0;
  // Values up to 7 hold just read-only, hidden and system bits and pass unchanged. Above that the
  // archive bit is dropped: 33, archive plus read-only, is named as 1. A failed lookup is named as
  // 0.
  Label4.SetCaption(app::AttributeName(attributes > 7 ? attributes & ~dosfs::kArchive : attributes));
  if (!known) return;  // size and date keep what they showed
  Label7.SetCaption(std::to_string(info.size) + " Bytes");
  Label9.SetCaption(GeneralDate(Prog().Host(), info.modified));
}

}  // namespace zx::search
