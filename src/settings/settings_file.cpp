#include "settings/settings_file.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "desk/main_window.h"
#include "desk/program.h"
#include "platform/dosfs/disk.h"
#include "platform/forms/host.h"
#include "platform/system/windows_api.h"

// Every operation opens the file for itself and the handle closes when it leaves scope, so no
// handle of an earlier operation is ever left open.

namespace zx::settings {

using dosfs::DosError;

namespace {

constexpr int kWindowsDirBufferSize = 145;

// The existence test uses the lower-case name; dosfs matches names without regard to case.
std::string ExistenceTestPath(const std::string& windowsDir) { return windowsDir + "config.cfg"; }

// Record 1 as a whole. The settings window always writes all 242 bytes at once, so a shorter
// file is a damaged record: it fails with 62 "Input past end of file" rather than being read
// with zeros for the missing fields.
SettingsRecord ReadRecord(const dosfs::Disk& disk, const std::string& path) {
  dosfs::BinaryFile file = disk.OpenRead(path);
  RecordBytes bytes;
  file.ReadExactAt(0, bytes.data(), bytes.size());
  file.Close();
  return DecodeRecord(bytes);
}

void ShowConfigError(app::Program& program) {
  program.Host().MsgBox(kConfigErrorText, forms::kOkOnly, kConfigErrorTitle);
}

}  // namespace

std::string WindowsDirectory(sys::WindowsApi& windows) {
  std::string buffer(kWindowsDirBufferSize, '\0');
  int length = windows.GetWindowsDirectory(buffer, kWindowsDirBufferSize);
  if (length <= 0) throw DosError(dosfs::kPathNotFound);
  buffer.resize(std::min<std::size_t>(static_cast<std::size_t>(length), buffer.size()));
  if (buffer.back() != '\\') buffer += '\\';
  return buffer;
}

std::string SettingsFilePath(sys::WindowsApi& windows) {
  return WindowsDirectory(windows) + std::string(kConfigFileName);
}

StartDirs ReadStartDirsForDialog(app::Program& program) {
  StartDirs result;
  try {
    std::string dir = WindowsDirectory(program.Windows());
    if (!program.Disk().FindFile(ExistenceTestPath(dir))) {
      result.status = StartDirs::Status::kNoFile;
      return result;
    }
    SettingsRecord record = ReadRecord(program.Disk(), dir + std::string(kConfigFileName));
    result.status = StartDirs::Status::kRead;
    result.left = std::move(record.leftStartDir);
    result.right = std::move(record.rightStartDir);
  } catch (const std::exception&) {
    result = StartDirs{StartDirs::Status::kFailed, {}, {}};
    ShowConfigError(program);
  }
  return result;
}

void WriteSettings(app::Program& program, const SettingsRecord& record) {
  try {
    SettingsRecord out = record;
    out.reserved = 0.0;
    RecordBytes bytes = EncodeRecord(out);
    dosfs::BinaryFile file = program.Disk().OpenReadWrite(SettingsFilePath(program.Windows()), true);
    file.WriteAt(0, bytes.data(), bytes.size());
    file.Close();
  } catch (const std::exception&) {
    // The handle, if any, was closed on the way out.
    program.MainWindow().ReportError(dosfs::ErrorReport(kWriteErrorText));
  }
}

void ResizeParentButtons(app::Form1& main, int width) {
  forms::CommandButton& left = main.Command2;
  forms::CommandButton& right = main.Command3;
  int oldWidth = left.Width();
  if (width == oldWidth) return;
  int rightEdge = left.Left() + oldWidth;
  if (width <= 0 || width > rightEdge) throw DosError(dosfs::kInvalidPropertyValue);
  right.SetWidth(width);
  left.Move(left.Left() + (oldWidth - width), left.Top(), width, left.Height());
}

void ReadSettingsAtStart(app::Form1& main) {
  app::Program& program = main.Prog();
  dosfs::Disk& disk = program.Disk();
  try {
    std::string dir = WindowsDirectory(program.Windows());
    if (!disk.FindFile(ExistenceTestPath(dir))) {
      main.Dir1.SetPath("\\");
      main.File1.SetPath("\\");
      main.Dir2.SetPath("\\");
      main.File2.SetPath("\\");
      return;
    }
    SettingsRecord rec = ReadRecord(disk, dir + std::string(kConfigFileName));

    // Yes/no fields only switch flags on and displays off; other values leave the start value.
    if (rec.stretchPictures == 1) main.Label8.SetCaption("1");
    if (rec.twoColumns == kOptionSelected) {
      main.List1.SetColumns(2);
      main.List2.SetColumns(2);
    }
    if (rec.showInfoLabel == 0) main.Label1.SetVisible(false);
    if (rec.showClock == 0) main.Label14.SetVisible(false);
    if (rec.showFreeMemory == 0) main.Label15.SetVisible(false);
    if (rec.askDeleteDirs == 1) main.Label10.SetCaption("1");
    if (rec.askDeleteFiles == 1) main.Label9.SetCaption("1");
    if (rec.askMoveFiles == 1) main.Label11.SetCaption("1");
    if (rec.askMoveDirs == 1) main.Label16.SetCaption("1");
    ResizeParentButtons(main, rec.parentButtonWidth);

    bool leftBlank = IsBlankField(rec.leftStartDir);
    bool rightBlank = IsBlankField(rec.rightStartDir);
    // A start directory on a share that is still being mounted is gone to once it is there; the
    // pane starts as with a blank field meanwhile.
    const std::string leftDir = leftBlank ? std::string("\\") : StoredDir(rec.leftStartDir);
    main.Dir1.SetPath(!leftBlank && main.AwaitShareAtStart(app::Side::kLeft, leftDir) ? std::string("\\")
                                                                                      : leftDir);
    // A blank right field is no path; it becomes "\" once the left file source is set.
    if (!rightBlank) {
      const std::string rightDir = StoredDir(rec.rightStartDir);
      main.Dir2.SetPath(main.AwaitShareAtStart(app::Side::kRight, rightDir) ? std::string("\\") : rightDir);
    }
    main.File1.SetPath(main.Dir1.Path());
    if (rightBlank) main.Dir2.SetPath("\\");
    main.File2.SetPath(main.Dir2.Path());
  } catch (const std::exception&) {
    // What was applied stays applied; the displays come back so the window stays readable.
    ShowConfigError(program);
    main.Label1.SetVisible(true);
    main.Label14.SetVisible(true);
    main.Label15.SetVisible(true);
    // A failure between a directory source and its file source would leave the pane listing
    // one directory's subdirectories with another's files.
    for (auto [dir, file] : {std::pair{&main.Dir1, &main.File1}, std::pair{&main.Dir2, &main.File2}}) {
      try {
        if (file->Path() != dir->Path()) file->SetPath(dir->Path());
      } catch (const std::exception&) {
        // The file source stays where it was; start-up lists what it can.
      }
    }
  }
}

}  // namespace zx::settings
