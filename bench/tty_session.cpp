// The terminal face's session against mc in pseudo-terminals of the same size, run by
// tty_session.py beside this file: the time and the bytes sent for the whole session (a folder of
// 10,000 files, PageDown x20, select all, copy with the percentage bar, quit), and the slowest
// PageDown on a folder of 100,000 entries.
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

#include "bench_util.h"

namespace zx::bench {
namespace {

std::vector<Row> TtySession() {
  if (!HaveTool("python3")) throw std::runtime_error("python3 is not installed");
  TempDir tmp;
  const std::string figures = tmp.Path() + "/figures";
  RunOrThrow({"python3", ZX_TTY_SESSION_SCRIPT, ZX_ZANDORIX, "--figures", figures});
  std::map<std::string, double> f;
  std::ifstream in(figures);
  std::string key;
  double value = 0;
  while (in >> key >> value) f[key] = value;
  auto get = [&f](const std::string& k) {
    const auto it = f.find(k);
    return it == f.end() ? -1.0 : it->second;
  };
  if (get("ours_ms") < 0 || get("ours_worst_ms") < 0) throw std::runtime_error("the session gave no figures");
  Row time{"tty session, 10,000 files", get("ours_ms"), get("theirs_ms"),
           "mc, the same keys in a 100x32 pty"};
  // Kilobytes in the columns of milliseconds: the row's name says so.
  Row sent{"tty session sent, KB not ms", get("ours_bytes") / 1024,
           get("theirs_bytes") < 0 ? -1 : get("theirs_bytes") / 1024, "mc (aim: at most half)"};
  Row key100k{"tty slowest PageDown, 100,000", get("ours_worst_ms"), get("theirs_worst_ms"),
              "mc (aim: at most 16 ms)"};
  return {time, sent, key100k};
}

const Registration registration("tty_session", TtySession);

}  // namespace
}  // namespace zx::bench
