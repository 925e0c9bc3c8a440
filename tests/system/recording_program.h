#pragma once
// A host program that records how it was started: a shell script that appends its working
// directory, the window style it was given, its argv[0] and its arguments, each ended by NUL,
// with a newline after each start, to a file. Point a program table line at it to see the exact
// argument vector a start produced.
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zx::test {

struct RecordedStart {
  std::string cwd;
  std::string style;
  std::vector<std::string> argv;  // argv[0] first
};

class RecordingProgram {
 public:
  // Writes the script at `scriptPath` (made executable), recording into `logPath`. With `blockOn`
  // the script waits until that file exists before it ends.
  RecordingProgram(std::string scriptPath, std::string logPath, std::string blockOn = {})
      : script_(std::move(scriptPath)), log_(std::move(logPath)) {
    std::ofstream out(script_, std::ios::binary | std::ios::trunc);
    out << "#!/bin/sh\n"
        << "{ printf '%s\\0' \"$(pwd -P)\" \"$ZANDORIX_WINDOW_STYLE\" \"$0\" \"$@\"; printf '\\n'; } >> '"
        << log_ << "'\n";
    if (!blockOn.empty()) out << "while [ ! -e '" << blockOn << "' ]; do sleep 0.02; done\n";
    out.close();
    ::chmod(script_.c_str(), 0755);
  }
  const std::string& Path() const { return script_; }

  std::vector<RecordedStart> Starts() const {
    std::ifstream in(log_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    std::vector<RecordedStart> starts;
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t nl = text.find('\n', pos);
      if (nl == std::string::npos) break;  // a record still being written
      std::vector<std::string> fields;
      std::size_t f = pos;
      while (f < nl) {
        std::size_t z = text.find('\0', f);
        if (z == std::string::npos || z > nl) break;
        fields.push_back(text.substr(f, z - f));
        f = z + 1;
      }
      if (fields.size() >= 3) {
        RecordedStart r;
        r.cwd = fields[0];
        r.style = fields[1];
        r.argv.assign(fields.begin() + 2, fields.end());
        starts.push_back(std::move(r));
      }
      pos = nl + 1;
    }
    return starts;
  }

  // Waits until at least `n` starts were recorded, for a program whose end cannot be waited
  // for; the limit (a minute) is for a start that never comes, not for a slow machine.
  std::vector<RecordedStart> WaitForStarts(std::size_t n) const {
    for (int i = 0; i < 6000; ++i) {
      std::vector<RecordedStart> s = Starts();
      if (s.size() >= n) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Starts();
  }

 private:
  std::string script_;
  std::string log_;
};

}  // namespace zx::test
