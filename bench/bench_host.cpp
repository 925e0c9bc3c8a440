/*
 * Brings the whole program up without a screen and puts its two panes into a known state for a
 * benchmark. The constructor writes the drive table first, then builds disk, application, system
 * layer and program in that order, as each takes references to earlier ones.
 */
#include "bench_host.h"

#include <fstream>
#include <stdexcept>

#include "app/hub.h"

namespace zx::bench {

BenchProgram::BenchProgram(const std::string& prefix, const std::string& driveC) {
  std::ofstream table(prefix + "/drives");
  table << "C: " << driveC << "\n";
  // Closing flushes the buffer, so the test below also catches a failed write, and the table is
  // complete before the disk is built.
  table.close();
  if (!table) throw std::runtime_error("cannot write the drive table");
  disk_ = std::make_unique<dosfs::Disk>(prefix);
  app_ = std::make_unique<forms::Application>(host_);
  windows_ = std::make_unique<sys::WindowsApi>(*app_, *disk_);
  program_ = std::make_unique<app::Program>(*app_, *disk_, *windows_, app::NewMainWindow);
  program_->Start();
}

void SelectIn(app::Form1& w, const std::string& left, const std::string& right, const std::string& entry) {
  w.Dir2.SetPath(right);
  w.savedRightPath = right;
  w.FillPaneList(app::Side::kRight);
  w.Dir1.SetPath(left);
  w.savedLeftPath = left;
  w.FillPaneList(app::Side::kLeft);
  w.MakeActive(app::Side::kLeft);
  for (int i = 0; i < w.List1.ListCount(); ++i) w.List1.SetSelected(i, w.List1.List(i) == entry);
  // Names are compared whole, so folders need their "[DIR] " prefix.
  if (w.List1.SelCount() != 1) throw std::runtime_error("no " + entry + " to select in " + left);
}

void BenchProgram::SelectIn(const std::string& left, const std::string& right, const std::string& entry) {
  bench::SelectIn(Main(), left, right, entry);
}

}  // namespace zx::bench
