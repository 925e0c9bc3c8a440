/*
 * Drives the whole program for the file operation tests: Start builds disk, application, Windows
 * layer and program over the temporary prefix, and the other helpers act on its main window or
 * read results back. Show and Select work through the same controls a user would, while Boxes and
 * EachDoEvents go through the scripted host. Drives must be added before Start, and the pane
 * helpers need a started program.
 */
#include "fileops/fileops_fixture.h"

#include <fstream>

#include "systools/error_window.h"

namespace zx::test {

// Takes down in the reverse order of Start, because the program and the Windows layer were handed
// references to the objects built before them.
FileOpsTest::~FileOpsTest() {
  program_.reset();
  windows_.reset();
  app_.reset();
  disk_.reset();
}

void FileOpsTest::AddDrive(char letter, const std::string& hostFolder) {
  std::ofstream(prefix_.Host("drives"), std::ios::app) << letter << ": " << hostFolder << "\n";
}

app::Form1& FileOpsTest::Start() {
  if (!program_) {
    disk_ = prefix_.OpenDisk(faults_);
    app_ = std::make_unique<forms::Application>(host_);
    windows_ = std::make_unique<sys::WindowsApi>(*app_, *disk_);
    program_ = std::make_unique<app::Program>(*app_, *disk_, *windows_);
    program_->Start();
  }
  return W();
}

void FileOpsTest::Show(app::Side side, const std::string& dosPath) {
  forms::TextBox& box = W().PaneOf(side).pathBox;
  box.UserFocus();
  box.UserEdit(dosPath);
  box.UserKey(forms::kKeyReturn, 0, forms::kKeyReturn);
  // An assertion in a helper ends only the helper, so the test itself runs on after a failure
  // here.
  ASSERT_EQ(W().PaneOf(side).dir.Path(), dosPath);
}

void FileOpsTest::Select(app::Side side, std::initializer_list<std::string> entries) {
  forms::ListBox& list = W().PaneOf(side).list;
  for (const std::string& text : entries) {
    bool found = false;
    for (int i = 0; i < list.ListCount(); ++i) {
      // The text must match exactly, "[DIR] " included, and the first match wins.
      if (list.List(i) != text) continue;
      list.UserMouseDown(forms::kLeftButton, 0, 0, 0);
      list.UserClickItem(i);
      found = true;
      break;
    }
    EXPECT_TRUE(found) << "no entry " << text;
  }
}

Strings FileOpsTest::Entries(app::Side side) { return W().PaneOf(side).list.Items(); }

std::string FileOpsTest::ErrorShown() {
  systools::Form18* f = program_->LoadedWindow<systools::Form18>();
  if (!f || !f->Loaded() || !f->Visible()) return "";
  return f->Label1.Caption();
}

Strings FileOpsTest::Boxes() {
  Strings out;
  for (const Prompt& p : host_.Prompts())
    if (p.kind == "MsgBox") out.push_back(p.text + "|" + std::to_string(p.flags) + "|" + p.title);
  return out;
}

void FileOpsTest::EachDoEvents(int count, std::function<void()> action) {
  for (int i = 1; i <= count; ++i) host_.AtDoEvents(i, action);
}

Strings FileOpsTest::TempLeftovers(const std::string& rel) {
  Strings out;
  for (const std::string& n : prefix_.Names(rel))
    if (n.rfind(".zx-copy-", 0) == 0) out.push_back(n);
  return out;
}

}  // namespace zx::test
