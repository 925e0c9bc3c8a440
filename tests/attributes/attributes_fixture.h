#pragma once
// The file information window and the date picker driven as a user would: files in D:\, the
// left pane showing them, entries selected and "&File Info" pressed; and a desktop whose date
// forms and type icons the test chooses.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "attributes/date_picker.h"
#include "attributes/file_info.h"
#include "support/program_fixture.h"

namespace zx::test {

class TestDesktop : public sys::Desktop {
 public:
  sys::DateForms forms;
  // Paths asked for a type icon; every ".txt" file gets a plain grey one.
  std::vector<std::string> asked;
  forms::PicturePtr TypeIcon(const std::string& hostPath, int side) override {
    asked.push_back(hostPath);
    if (hostPath.size() < 4 || hostPath.substr(hostPath.size() - 4) != ".txt") return nullptr;
    auto p = std::make_shared<forms::Picture>();
    p->width = p->height = side;
    p->pixels.assign(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 0xFF808080u);
    return p;
  }
  forms::PicturePtr DecodeImage(std::span<const std::uint8_t>) override { return nullptr; }
  sys::DateForms SystemDateForms() override { return forms; }
};

class AttributesTest : public ProgramTest {
 protected:
  // Starts with the left pane in D:\ and the test desktop in place.
  void Open() {
    Start();
    Prog().Windows().UseDesktop(&desktop);
    TypePath(app::Side::kLeft, "D:\\");
  }
  // Selects the entries in the left pane and presses "&File Info".
  attributes::Form7* FileInfo(std::initializer_list<const char*> entries) {
    for (const char* e : entries) ClickEntry(app::Side::kLeft, e);
    Main().Command16.UserClick();
    return Prog().LoadedWindow<attributes::Form7>();
  }
  void ClickFile(attributes::Form7& w, const std::string& name) {
    for (int i = 0; i < w.List1.ListCount(); ++i)
      if (w.List1.List(i) == name) return w.List1.UserClickItem(i);
    ADD_FAILURE() << "not listed: " << name;
  }
  attributes::Cal* Picker(attributes::Form7& w) {
    w.Command1.UserClick();
    return Prog().LoadedWindow<attributes::Cal>();
  }
  // A click on the grid cell of a column and row (1-based).
  static void ClickCell(attributes::Cal& c, int column, int row) {
    c.Pic.UserMouseDown(forms::kLeftButton, 0, column - 0.5, row - 0.5);
  }

  TestDesktop desktop;
};

}  // namespace zx::test
