#include "support/program_fixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "systools/error_window.h"

namespace fs = std::filesystem;

namespace zx::test {

ProgramTest::ProgramTest() {
  std::string tmpl = (fs::temp_directory_path() / "zandorix-test-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  root_ = buf.data();
  fs::create_directories(root_ + "/drive_c/WINDOWS");
  fs::create_directories(root_ + "/drive_d");
  std::ofstream(root_ + "/drives") << "C: " << root_ << "/drive_c\nD: " << root_ << "/drive_d\n";
  // No desktop program may start from a test: every outside program is "not available" unless
  // a test points it somewhere.
  std::ofstream(root_ + "/programs") << "NOTEPAD =\nWRITE =\nPIFEDIT =\nWINHELP =\nCOMMAND =\n"
                                        "DOSPRMPT =\nSOUND =\nMEDIA =\nPATH = C:\\\n";
}

ProgramTest::~ProgramTest() {
  program_.reset();
  windows_.reset();
  app_.reset();
  disk_.reset();
  std::error_code ec;
  fs::remove_all(root_, ec);
}

app::Form1& ProgramTest::Start() {
  if (!started_) {
    started_ = true;
    disk_ = std::make_unique<dosfs::Disk>(root_, faults_);
    app_ = std::make_unique<forms::Application>(host_);
    windows_ = std::make_unique<sys::WindowsApi>(*app_, *disk_);
    program_ = std::make_unique<app::Program>(*app_, *disk_, *windows_);
    program_->Start();
  }
  return program_->MainWindow();
}

std::string ProgramTest::HostPath(const std::string& dosPath) const {
  std::string drive = dosPath.substr(0, 1) == "D" || dosPath.substr(0, 1) == "d" ? "drive_d" : "drive_c";
  std::string rest = dosPath.size() > 3 ? dosPath.substr(3) : "";
  for (char& c : rest)
    if (c == '\\') c = '/';
  return root_ + "/" + drive + (rest.empty() ? "" : "/" + rest);
}

void ProgramTest::MakeDir(const std::string& dosPath) { fs::create_directories(HostPath(dosPath)); }

void ProgramTest::MakeFile(const std::string& dosPath, std::uint64_t size, char fill) {
  fs::path p = HostPath(dosPath);
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  std::string chunk(64 * 1024, fill);
  while (size > 0) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, chunk.size()));
    out.write(chunk.data(), static_cast<std::streamsize>(n));
    size -= n;
  }
}

void ProgramTest::WriteFile(const std::string& dosPath, const std::string& content) {
  fs::path p = HostPath(dosPath);
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

std::string ProgramTest::ReadFile(const std::string& dosPath) const {
  std::ifstream in(HostPath(dosPath), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool ProgramTest::HostExists(const std::string& dosPath) const {
  std::error_code ec;
  return fs::symlink_status(HostPath(dosPath), ec).type() != fs::file_type::not_found;
}

std::vector<std::string> ProgramTest::Entries(app::Side side) {
  const forms::ListBox& list = Main().PaneOf(side).list;
  return list.Items();
}

void ProgramTest::ClickEntry(app::Side side, const std::string& text) {
  forms::ListBox& list = Main().PaneOf(side).list;
  for (int i = 0; i < list.ListCount(); ++i)
    if (list.List(i) == text) {
      list.UserMouseDown(forms::kLeftButton, 0, 0, 0);
      list.UserClickItem(i);
      return;
    }
  ADD_FAILURE() << "no entry " << text;
}

void ProgramTest::DoubleClickEntry(app::Side side, const std::string& text) {
  forms::ListBox& list = Main().PaneOf(side).list;
  for (int i = 0; i < list.ListCount(); ++i)
    if (list.List(i) == text) {
      list.UserMouseDown(forms::kLeftButton, 0, 0, 0);
      list.UserClickItem(i);
      list.UserDblClickItem(i);
      return;
    }
  ADD_FAILURE() << "no entry " << text;
}

void ProgramTest::TypePath(app::Side side, const std::string& text) {
  forms::TextBox& box = Main().PaneOf(side).pathBox;
  box.UserFocus();
  box.UserEdit(text);
  box.UserKey(forms::kKeyReturn, 0, forms::kKeyReturn);
}

std::string ProgramTest::ErrorShown() {
  systools::Form18* f = program_->LoadedWindow<systools::Form18>();
  if (!f || !f->Loaded() || !f->Visible()) return "";
  return f->Label1.Caption();
}

}  // namespace zx::test
