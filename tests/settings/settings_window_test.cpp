// The settings window and the start-directory chooser, driven through their controls.
#include "settings/settings_window.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "desk/main_window.h"
#include "desk/program.h"
#include "platform/forms/dir_tree.h"
#include "settings/settings_file.h"
#include "settings/settings_record.h"
#include "support/program_fixture.h"

namespace zx::settings {
namespace {

const char kConfigPath[] = "C:\\WINDOWS\\Config.cfg";

std::string Padded(std::string text) {
  // Widens a short text to the stored field size. It would also cut a longer one, but the paths
  // used here are all shorter than 100.
  text.resize(100, ' ');
  return text;
}

// Low byte first, as in the record: 200 gives C8 00.
std::string Int16(int v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

const std::string kZero(8, '\0');
// The length is given explicitly because the literal begins with zero bytes, where a plain C
// string would end at once.
const std::string kMinusOne("\0\0\0\0\0\0\xF0\xBF", 8);  // -1.0, little-endian

class SettingsWindowTest : public test::ProgramTest {
 protected:
  // Making C:\DOS\BIN provides C:\DOS as well, and D: gets a folder so that the chooser has
  // something to pick on another drive.
  void SetUp() override {
    MakeDir("C:\\DOS\\BIN");
    MakeDir("D:\\DATA");
  }
  // Goes through the main window's button, as a user would. The reference is good until the window
  // closes, so tests whose settings file can be read use a modal handler instead: there the window
  // is already gone when the click returns.
  Form4& OpenSettings() {
    Main().Command18.UserClick();
    Form4* w = Prog().LoadedWindow<Form4>();
    EXPECT_NE(w, nullptr);
    return *w;
  }
  // The drive selector's entry for a letter.
  static int DriveIndex(const forms::DriveListBox& d, char letter) {
    // The comparison is exact and the entries begin with a lower-case letter, so callers pass 'd'
    // and not 'D'.
    for (int i = 0; i < d.ListCount(); ++i)
      if (d.List(i)[0] == letter) return i;
    return -1;
  }
};

TEST_F(SettingsWindowTest, OpensPreparedFromTheMainWindowWithEveryControlInPlace) {
  app::Form1& m = Start();
  Form4& w = OpenSettings();
  EXPECT_EQ(w.Caption(), "Zandorix config v1.0e");
  EXPECT_EQ(w.Width(), 6900);
  EXPECT_EQ(w.Height(), 5625);
  EXPECT_TRUE(w.Visible());
  EXPECT_TRUE(w.Topmost());
  EXPECT_FALSE(w.Modal());  // no settings file
  EXPECT_EQ(w.Label1.Caption(), "Ridovaraz config v1.0");
  EXPECT_EQ(w.Label1.GetFont().size, 18);
  EXPECT_EQ(w.HScroll1.Min(), 150);
  EXPECT_EQ(w.HScroll1.Max(), 1250);
  EXPECT_EQ(w.HScroll1.LargeChange(), 50);
  EXPECT_EQ(w.HScroll2.Max(), 435);
  EXPECT_EQ(w.HScroll2.LargeChange(), 25);
  EXPECT_EQ(w.Check1.Caption(), "Use Topmost when load program");
  EXPECT_EQ(w.Check1.TabIndex(), 29);
  EXPECT_EQ(w.Check11.Caption(), "Ask before move files(s)");
  EXPECT_EQ(w.Command2.Left(), 6240);
  // Start values of the main window: one column, hidden and system files listed, displays shown.
  EXPECT_TRUE(w.Option1.Value());
  EXPECT_FALSE(w.Option2.Value());
  for (forms::CheckBox* c : {&w.Check2, &w.Check6, &w.Check5, &w.Check7, &w.Check8, &w.Check1})
    EXPECT_EQ(c->Value(), 1) << c->Name();
  // The boxes are checked by pointer in a loop, so the name is added to the message to tell which
  // one failed.
  for (forms::CheckBox* c : {&w.Check3, &w.Check9, &w.Check10, &w.Check11, &w.Check12})
    EXPECT_EQ(c->Value(), 0) << c->Name();
  EXPECT_EQ(w.HScroll2.Value(), 135);
  EXPECT_EQ(w.Command2.Width(), 135);
  // Without a settings file the fields take the panes' paths and the main window stays usable.
  EXPECT_EQ(w.Text2.Text(), m.Text1.Text());
  EXPECT_EQ(w.Text3.Text(), m.Text2.Text());
  EXPECT_EQ(w.Text2.BackColor(), forms::kWindowGrey);
  // An empty Label17 is what lets tool windows open. It stays empty here because the window was
  // opened without being modal.
  EXPECT_EQ(m.Label17.Caption(), "");
  // A second request while it is open changes nothing.
  w.Text2.UserEdit("C:\\DOS");
  m.Command18.UserClick();
  EXPECT_EQ(w.Text2.Text(), "C:\\DOS");
}

TEST_F(SettingsWindowTest, WithASettingsFileItIsModalAndShowsTheFieldsAsStored) {
  SettingsRecord r;
  r.twoColumns = kOptionSelected;
  r.leftStartDir = "C:\\DOS";
  // An empty text is stored as 100 spaces, and the field must show exactly those.
  r.rightStartDir = "";
  r.showClock = r.showFreeMemory = r.showInfoLabel = 1;
  r.parentButtonWidth = 135;
  RecordBytes b = EncodeRecord(r);
  WriteFile(kConfigPath, std::string(b.begin(), b.end()));
  Start();
  // The results are copied out to these variables because the window no longer exists after the
  // click below returns.
  bool modal = false, twoColumns = false;
  std::string left, right;
  // Registered before the click, since the handler runs while the modal window is open, inside
  // that click.
  Host().OnModal("Form4", [&](forms::Form& f) {
    auto& w = static_cast<Form4&>(f);
    modal = w.Modal();
    twoColumns = w.Option2.Value();
    left = w.Text2.Text();
    right = w.Text3.Text();
    // Closes the window from within its modal run; the last check confirms that it was unloaded.
    w.Command7.UserClick();
  });
  Main().Command18.UserClick();
  EXPECT_TRUE(modal);
  EXPECT_TRUE(twoColumns);
  EXPECT_EQ(left, Padded("C:\\DOS"));
  EXPECT_EQ(right, Padded(""));
  EXPECT_EQ(Prog().LoadedWindow<Form4>(), nullptr);
}

TEST_F(SettingsWindowTest, AnUnreadableSettingsFileLeavesTheWindowOpenNotModalWithEmptyFields) {
  // Five bytes cannot hold a record, so the read fails where a missing file would simply count as
  // none.
  WriteFile(kConfigPath, "short");
  Start();
  // Start-up has already reported this same file. Clearing makes the count below cover the opening
  // of the window alone.
  Host().ClearPrompts();
  Form4& w = OpenSettings();
  ASSERT_EQ(Host().Prompts().size(), 1u);
  EXPECT_EQ(Host().Prompts()[0].text, "Error in Config file");
  EXPECT_TRUE(w.Visible());
  EXPECT_FALSE(w.Modal());
  // Empty, and neither the pane's path, as without a file, nor 100 spaces, as with a blank field.
  EXPECT_EQ(w.Text2.Text(), "");
  EXPECT_EQ(w.Text3.Text(), "");
}

TEST_F(SettingsWindowTest, NothingOpensWhileAToolWindowIsOpen) {
  app::Form1& m = Start();
  // This caption marks a tool window as open, so the click must be ignored.
  m.Label17.SetCaption("1");
  m.Command18.UserClick();
  EXPECT_EQ(Prog().LoadedWindow<Form4>(), nullptr);
}

TEST_F(SettingsWindowTest, SaveWritesEveryFieldOfTheRecordAndAppliesNothing) {
  app::Form1& m = Start();
  Form4& w = OpenSettings();
  // A click on a check box toggles it, so what the clicks below produce depends on the start
  // state: the clock box goes off because it began checked.
  w.Option2.UserClick();
  w.Text2.UserEdit("C:\\DOS");
  w.Text3.UserEdit("D:\\");
  w.Check3.UserClick();   // stretch pictures on
  w.Check5.UserClick();   // clock off
  w.Check9.UserClick();   // ask before deleting directories
  w.Check11.UserClick();  // ask before moving files
  w.HScroll2.UserSetValue(200);
  w.Command5.UserClick();

  // Put together by hand and not with EncodeRecord, so an error in the encoder cannot hide. After
  // the three doubles and two texts come stretch, clock, memory, information label, width 200,
  // then ask for deleting directories, deleting files, moving files and moving directories.
  std::string expected = kZero + kZero + kMinusOne + Padded("C:\\DOS") + Padded("D:\\") + Int16(1) +
                         Int16(0) + Int16(1) + Int16(1) + Int16(200) + Int16(1) + Int16(0) + Int16(1) +
                         Int16(0);
  // Three doubles, two texts of 100 and nine integers: 24 + 200 + 18 = 242.
  ASSERT_EQ(expected.size(), kRecordSize);
  std::string file = ReadFile(kConfigPath);
  // Must stop on a wrong length, as the loop below indexes the file up to kRecordSize. Going byte
  // by byte gives the offset of a difference, which leads straight to the field.
  ASSERT_EQ(file.size(), kRecordSize);
  for (std::size_t i = 0; i < kRecordSize; ++i)
    EXPECT_EQ(static_cast<unsigned char>(file[i]), static_cast<unsigned char>(expected[i])) << "offset " << i;

  // The window stays, the main window keeps its settings; "&Cancel" then keeps them too.
  EXPECT_NE(Prog().LoadedWindow<Form4>(), nullptr);
  w.Command7.UserClick();
  EXPECT_EQ(Prog().LoadedWindow<Form4>(), nullptr);
  EXPECT_EQ(m.List1.Columns(), 1);
  EXPECT_EQ(m.Label8.Caption(), "");
  EXPECT_TRUE(m.Label14.Visible());
  EXPECT_EQ(m.Command2.Width(), 135);
  // Cancelling must not rewrite the file that was saved before.
  EXPECT_EQ(ReadFile(kConfigPath), expected);
}

TEST_F(SettingsWindowTest, SaveThatCannotWriteReportsAndStaysOpen) {
  Start();
  MakeDir(kConfigPath);  // a directory where the file would be
  Form4& w = OpenSettings();
  // The save fails because a directory holds the name. The window has to stay so that the entries
  // are not lost.
  w.Command5.UserClick();
  EXPECT_EQ(ErrorShown(), "Error ID: Can't access to write config file");
  EXPECT_NE(Prog().LoadedWindow<Form4>(), nullptr);
}

TEST_F(SettingsWindowTest, UseAppliesToTheRunningMainWindowAndIsReadBackNextTime) {
  app::Form1& m = Start();
  Form4& w = OpenSettings();
  w.Option2.UserClick();
  w.Check6.UserClick();   // hidden files off
  w.Check10.UserClick();  // ask before deleting files
  w.Check1.UserClick();   // topmost rule off
  w.Check3.UserClick();   // stretch on
  w.Check5.UserClick();   // clock off
  w.Check8.UserClick();   // information label off
  // 700 lies within the bar's range of 150 to 1250, and the caption beside it must follow at once.
  w.HScroll1.UserSetValue(700);
  w.HScroll2.UserSetValue(300);
  EXPECT_EQ(w.Label9.Caption(), "700 ms");
  // The button in this window previews the width before anything is applied to the main window.
  EXPECT_EQ(w.Command2.Width(), 300);
  // Applies the choices and closes the window, so w must not be used from here on.
  w.Command6.UserClick();

  EXPECT_EQ(Prog().LoadedWindow<Form4>(), nullptr);
  EXPECT_EQ(m.List1.Columns(), 2);
  EXPECT_EQ(m.List2.Columns(), 2);
  EXPECT_FALSE(m.File1.Hidden());
  EXPECT_TRUE(m.File1.System());
  EXPECT_TRUE(m.File2.Hidden());  // the right pane is not changed
  // Just deleting files was ticked, and that is the first of the four captions.
  EXPECT_EQ(m.Label9.Caption() + m.Label10.Caption() + m.Label11.Caption() + m.Label16.Caption(), "1000");
  EXPECT_EQ(m.Label18.Caption(), "0");
  EXPECT_EQ(m.Label8.Caption(), "1");
  EXPECT_FALSE(m.Label14.Visible());
  EXPECT_TRUE(m.Label15.Visible());
  EXPECT_FALSE(m.Label1.Visible());
  EXPECT_EQ(m.Command3.Width(), 300);
  EXPECT_EQ(m.Command2.Width(), 300);
  // The width grows to 300 while the right edge stays at 735, as when a stored width is loaded.
  EXPECT_EQ(m.Command2.Left() + m.Command2.Width(), 600 + 135);
  EXPECT_EQ(Host().DoubleClickTime(), 700);
  // Applying changes the running program alone; storing is left to the save button.
  EXPECT_FALSE(HostExists(kConfigPath));

  // A newly built window. No settings file exists, so its values must come from the main window
  // and, for the double-click time, from the platform.
  Form4& again = OpenSettings();
  EXPECT_TRUE(again.Option2.Value());
  EXPECT_EQ(again.Check6.Value(), 0);
  EXPECT_EQ(again.Check10.Value(), 1);
  EXPECT_EQ(again.Check1.Value(), 0);
  EXPECT_EQ(again.Check5.Value(), 0);
  EXPECT_EQ(again.Check8.Value(), 0);
  EXPECT_EQ(again.HScroll1.Value(), 700);
  EXPECT_EQ(again.Label9.Caption(), "700 ms");
  EXPECT_EQ(again.HScroll2.Value(), 300);
  EXPECT_EQ(again.Command2.Width(), 300);
}

// Covers both ends of the range, 150 and 1250, and a value beyond either. In these cases the
// caption stays empty whenever the bar stands at 250, even if 250 is the platform's own time.
TEST_F(SettingsWindowTest, DoubleClickTimeOutsideTheRangeLeavesTheScrollBarAt250) {
  struct Case {
    int platform;
    int shown;
    const char* display;
  };
  for (const Case& c : {Case{500, 500, "500 ms"}, Case{150, 150, "150 ms"}, Case{1250, 1250, "1250 ms"},
                        Case{250, 250, ""}, Case{100, 250, ""}, Case{1300, 250, ""}}) {
    SCOPED_TRACE(c.platform);
    Start();
    // Set before the window opens, because that is when the bar takes its position.
    Host().SetDoubleClickTime(c.platform);
    Form4& w = OpenSettings();
    EXPECT_EQ(w.HScroll1.Value(), c.shown);
    EXPECT_EQ(w.Label9.Caption(), c.display);
    w.Command6.UserClick();
    // Applying writes back what the bar shows. A platform time of 100 therefore becomes 250,
    // although the user moved nothing.
    EXPECT_EQ(Host().DoubleClickTime(), c.shown);
  }
}

TEST_F(SettingsWindowTest, ParentButtonWidthOutsideTheRangeLeavesTheScrollBarAt135) {
  app::Form1& m = Start();
  // 60 is too narrow for the bar, which keeps 135, while the sample button in the settings window
  // comes out at 90. The two can differ until the user moves the bar.
  m.Command2.SetWidth(60);
  Form4& w = OpenSettings();
  EXPECT_EQ(w.HScroll2.Value(), 135);
  EXPECT_EQ(w.Command2.Width(), 90);
}

TEST_F(SettingsWindowTest, FieldsAreSelectedByAMouseButtonAndEnterMovesToSave) {
  Start();
  Form4& w = OpenSettings();
  // Neither field is selected: "&Path" and double-clicks do nothing.
  w.Command1.UserClick();
  w.Text2.UserDblClick();
  EXPECT_EQ(Prog().LoadedWindow<Form12>(), nullptr);
  // The right button selects as well as the left one. The selected field turns red and the other
  // yellow, and the press also moves the focus.
  w.Text3.UserMouseDown(forms::kRightButton, 0, 0, 0);
  EXPECT_EQ(w.Text3.BackColor(), forms::kRed);
  EXPECT_EQ(w.Text2.BackColor(), forms::kYellow);
  EXPECT_TRUE(w.Text3.HasFocus());
  w.Text2.UserDblClick();  // the yellow field
  EXPECT_EQ(Prog().LoadedWindow<Form12>(), nullptr);
  // A double-click on the yellow field: its first press selects it, the chooser stays shut.
  bool opened = false;
  // Registered before the clicks, so that a chooser opening too early would be noticed and not
  // just the expected one.
  Host().OnModal("Form12", [&](forms::Form&) { opened = true; });
  w.Text2.UserMouseDown(forms::kLeftButton, 0, 0, 0);
  w.Text2.UserDblClick();
  EXPECT_EQ(w.Text2.BackColor(), forms::kRed);
  EXPECT_FALSE(opened);
  // The next double-click finds it selected and opens the chooser.
  w.Text2.UserMouseDown(forms::kLeftButton, 0, 0, 0);
  w.Text2.UserDblClick();
  EXPECT_TRUE(opened);
  w.Text3.UserMouseDown(forms::kRightButton, 0, 0, 0);
  EXPECT_FALSE(w.Text3.UserKey(forms::kKeyReturn, 0, forms::kKeyReturn));
  // Enter moves the focus to the save button and does not save; the text is checked next because
  // the key must not alter it.
  EXPECT_TRUE(w.Command5.HasFocus());
  EXPECT_EQ(w.Text3.Text(), Main().Text2.Text());
}

TEST_F(SettingsWindowTest, TheChooserPicksADirectoryForTheSelectedField) {
  Start();
  Form4& w = OpenSettings();
  // Typed in lower case, while the chooser must start at C:\DOS, the disk's own spelling.
  w.Text2.UserEdit("c:\\dos");
  w.Text2.UserMouseDown(forms::kLeftButton, 0, 0, 0);
  std::string preset, drive;
  Host().OnModal("Form12", [&](forms::Form& f) {
    auto& c = static_cast<Form12&>(f);
    EXPECT_EQ(c.Caption(), "Startup Dir");
    EXPECT_TRUE(c.Topmost());
    preset = c.Dir1.Path();
    drive = c.Drive1.Drive();
    c.Drive1.UserSelect(DriveIndex(c.Drive1, 'd'));
    // A relative name: it is resolved against the drive just selected, so the result is D:\DATA.
    c.Dir1.SetPath("DATA");
    c.Command1.UserClick();
  });
  w.Text2.UserMouseDown(forms::kLeftButton, 0, 0, 0);  // the double-click on the red field
  w.Text2.UserDblClick();
  EXPECT_EQ(preset, "C:\\DOS");
  EXPECT_EQ(drive, "c:");
  EXPECT_EQ(w.Text2.Text(), "D:\\DATA");
  // The choice goes to the red field alone; the other keeps the pane's path.
  EXPECT_EQ(w.Text3.Text(), Main().Text2.Text());
  EXPECT_EQ(Prog().LoadedWindow<Form12>(), nullptr);

  // "&Cancel" keeps the field; a preset that names nothing leaves the chooser where it is.
  w.Text3.UserMouseDown(forms::kLeftButton, 0, 0, 0);
  w.Text3.UserEdit("Q:\\NOWHERE");
  // Sets up the second opening, which is cancelled without touching drive or directory.
  Host().OnModal("Form12", [&](forms::Form& f) {
    auto& c = static_cast<Form12&>(f);
    preset = c.Dir1.Path();
    drive = c.Drive1.Drive();
    c.Command2.UserClick();
  });
  w.Command1.UserClick();
  // There is no drive Q, so the chooser shows the current directory of the current drive and
  // reports no path of its own.
  EXPECT_EQ(preset, Disk().CurrentDir(Disk().CurrentDrive()));
  // Paths begin with an upper-case letter and drive entries with a lower-case one, so the letter
  // is converted: 'C' - 'A' + 'a' is 'c'.
  EXPECT_EQ(drive[0], preset[0] - 'A' + 'a');
  EXPECT_EQ(w.Text3.Text(), "Q:\\NOWHERE");
}

TEST_F(SettingsWindowTest, TheChooserShowsTheRootTheFoldersOfThePathAndTheSubfolders) {
  // OLD lies below the chosen folder and LIB beside it, which separates the subfolders that must
  // be listed from a sibling that must not.
  MakeDir("C:\\DOS\\BIN\\OLD");
  MakeDir("C:\\DOS\\LIB");
  Start();
  Form4& w = OpenSettings();
  w.Text2.UserEdit("C:\\DOS\\BIN");
  w.Text2.UserMouseDown(forms::kLeftButton, 0, 0, 0);
  std::vector<std::string> rows, rowsUp;
  int current = -1, currentUp = -1;
  Host().OnModal("Form12", [&](forms::Form& f) {
    auto& c = static_cast<Form12&>(f);
    // One '>' is written per level, so a wrong depth shows up in the same comparison as a wrong
    // name or path.
    for (const forms::DirTreeRow& r : forms::DirTreeRows(c.Dir1))
      rows.push_back(std::string(static_cast<std::size_t>(r.depth), '>') + r.name + "=" + r.path);
    current = forms::DirTreeCurrentRow(c.Dir1);
    // Going up to a folder of the path: the path above it and its own subfolders.
    c.Dir1.SetPath(forms::DirTreeRows(c.Dir1)[1].path);
    for (const forms::DirTreeRow& r : forms::DirTreeRows(c.Dir1)) rowsUp.push_back(r.path);
    currentUp = forms::DirTreeCurrentRow(c.Dir1);
    c.Command1.UserClick();
  });
  w.Command1.UserClick();
  // LIB is missing here because the list shows the folders along the path and then the subfolders
  // of the last one. Row 2, BIN, is the current one.
  EXPECT_EQ(rows, (std::vector<std::string>{"C:\\=C:\\", ">DOS=C:\\DOS", ">>BIN=C:\\DOS\\BIN",
                                            ">>>OLD=C:\\DOS\\BIN\\OLD"}));
  EXPECT_EQ(current, 2);
  // From C:\DOS both BIN and LIB are subfolders and appear, while OLD, one level further down, no
  // longer does.
  EXPECT_EQ(rowsUp, (std::vector<std::string>{"C:\\", "C:\\DOS", "C:\\DOS\\BIN", "C:\\DOS\\LIB"}));
  EXPECT_EQ(currentUp, 1);
  EXPECT_EQ(w.Text2.Text(), "C:\\DOS");  // "&Ok" takes the folder the list stands on
}

TEST_F(SettingsWindowTest, ADriveThatIsNotReadyIsReportedAndTheChooserGoesBack) {
  // Adds drive E: with a host directory that does not exist, so selecting it must fail. The line
  // is appended to keep the other drives, and written before the program starts.
  std::ofstream(Root() + "/drives", std::ios::app) << "E: " << Root() << "/missing_e\n";
  Start();
  Form4& w = OpenSettings();
  w.Text2.UserEdit("C:\\DOS\\BIN");
  w.Text2.UserMouseDown(forms::kLeftButton, 0, 0, 0);
  std::string after, drive, error;
  bool clear = false, onTop = false;
  Host().OnModal("Form12", [&](forms::Form& f) {
    auto& c = static_cast<Form12&>(f);
    c.Drive1.UserSelect(DriveIndex(c.Drive1, 'e'));
    // Read inside the handler, since the report has to be there while the chooser is still open.
    error = ErrorShown();
    // The report lies clear of the chooser, which must be closed before it can be.
    const forms::Form& report = *App().FindForm("Form18");
    // The two windows do not overlap if the report starts at or below the chooser's bottom edge,
    // or ends at or above its top edge.
    clear = report.Top() >= c.Top() + c.Height() || report.Top() + report.Height() <= c.Top();
    onTop = report.Topmost() && report.Visible();
    // After the failure the directory and the drive selector must both be back; a selector left on
    // e: would contradict the list.
    after = c.Dir1.Path();
    drive = c.Drive1.Drive();
    c.Command1.UserClick();
  });
  w.Command1.UserClick();
  // rfind with position 0 can match just at the start, so this tests for the prefix. The wording
  // after it is left open, and the length check below requires that there is some.
  EXPECT_EQ(error.rfind("Error ID: ", 0), 0u) << error;
  EXPECT_TRUE(clear);
  EXPECT_TRUE(onTop);
  EXPECT_GT(error.size(), std::string("Error ID: ").size());
  EXPECT_EQ(after, "C:\\DOS\\BIN");
  EXPECT_EQ(drive, "c:");
  EXPECT_EQ(w.Text2.Text(), "C:\\DOS\\BIN");
}

TEST_F(SettingsWindowTest, ClosingTheSettingsWindowClosesTheChooser) {
  Start();
  Form4& w = OpenSettings();
  w.Text2.UserMouseDown(forms::kLeftButton, 0, 0, 0);
  bool chooserGone = false;
  Host().OnModal("Form12", [&](forms::Form&) {
    // Closes the owner while the chooser's modal run is still going on. The chooser must not be
    // used after this call.
    w.RequestClose();
    // Recorded at once, within the handler: the chooser has to go together with its owner and not
    // when the modal run ends.
    chooserGone = Prog().LoadedWindow<Form12>() == nullptr;
  });
  w.Command1.UserClick();
  EXPECT_TRUE(chooserGone);
  // Checked after the click has returned, so the nested modal run has ended and the settings
  // window is unloaded too.
  EXPECT_EQ(Prog().LoadedWindow<Form4>(), nullptr);
}

}  // namespace
}  // namespace zx::settings
