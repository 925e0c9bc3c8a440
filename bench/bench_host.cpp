#include "bench_host.h"

#include <fstream>
#include <stdexcept>

namespace zx::bench {

BenchProgram::BenchProgram(const std::string& prefix, const std::string& driveC) {
  std::ofstream table(prefix + "/drives");
  table << "C: " << driveC << "\n";
  table.close();
  if (!table) throw std::runtime_error("cannot write the drive table");
  disk_ = std::make_unique<dosfs::Disk>(prefix);
  app_ = std::make_unique<forms::Application>(host_);
  windows_ = std::make_unique<sys::WindowsApi>(*app_, *disk_);
  program_ = std::make_unique<app::Program>(*app_, *disk_, *windows_);
  program_->Start();
}

}  // namespace zx::bench
