/*
 * Starts programs and collects their output and exit code, and builds ZIP archives in memory. Both
 * runners turn the argument strings into a null-terminated pointer array, start the child, read
 * until its output ends and only then reap it, so a child with much to say cannot block on a full
 * pipe or terminal. The archive half appends little-endian fields to strings: local headers and
 * data go to one, the central directory to another, joined at the end.
 */
#include "tools/companion_util.h"

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace zx::test {

namespace {

// The pointers lead into the strings of `words`, which must outlive the result and stay unchanged
// while it is used. The trailing null ends the array for exec and spawn.
std::vector<char*> Argv(std::vector<std::string>& words) {
  std::vector<char*> v;
  for (std::string& w : words) v.push_back(w.data());
  v.push_back(nullptr);
  return v;
}

// Low byte first whatever the host's byte order: 0x7075 becomes 75 70. Bits above the sixteenth
// are dropped.
void Put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

std::string RawDeflate(const std::string& data) {
  z_stream z{};
  // Negative window bits give a bare deflate stream without zlib header and checksum, the form ZIP
  // method 8 stores.
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // Room for the worst case, so that one deflate call with Z_FINISH can end the stream.
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

RunResult RunProgram(const std::vector<std::string>& argvIn, const std::string& cwd,
                     const std::vector<std::string>& env) {
  std::vector<std::string> words = argvIn;
  std::vector<char*> argv = Argv(words);
  std::vector<std::string> envWords;
  // A name given in `env` replaces ours: the first of two would win.
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    // Names are compared with their '=' included, so a given "HOME=/x" replaces "HOME=/root" but
    // leaves "HOMEDIR=/y" alone.
    const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& given) {
      return entry.substr(0, entry.find('=') + 1) == given.substr(0, given.find('=') + 1);
    });
    if (!replaced) envWords.emplace_back(entry);
  }
  envWords.insert(envWords.end(), env.begin(), env.end());
  std::vector<char*> envp = Argv(envWords);
  int fds[2];
  // Close-on-exec keeps the two original descriptors out of the program; the copies made on 1 and
  // 2 below do not carry the flag and stay open.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  RunResult r;
  // posix_spawnp returns the error number itself. The result then keeps its rc of -1 and carries
  // the error text as output.
  if (rc != 0) {
    ::close(fds[0]);
    r.out = std::strerror(rc);
    return r;
  }
  char buf[4096];
  // End of file comes only when no write end is left open, which is why the parent closed its own
  // right after the spawn.
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    r.out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A program killed by signal 9 gives 137, as a shell reports it.
  r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

bool OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // For "/a:/b" (size 5) start goes 0, 3, 6 and the loop ends; empty parts are skipped.
  while (start <= p.size()) {
    std::size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string dir = p.substr(start, end - start);
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

RunResult RunOnTerminal(const std::vector<std::string>& argvIn, const std::string& cwd,
                        const std::vector<std::pair<std::string, std::string>>& script) {
  std::vector<std::string> words = argvIn;
  std::vector<char*> argv = Argv(words);
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty");
  // The child leaves through _exit so that the test process's exit handlers and buffered output do
  // not run twice: 126 when the directory cannot be entered, 127 when the program cannot be
  // started.
  if (pid == 0) {
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  RunResult r;
  std::size_t seen = 0;  // output before this was matched already
  char buf[4096];
  auto readSome = [&]() -> bool {
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;  // EIO once the program has gone
    r.out.append(buf, static_cast<std::size_t>(n));
    return true;
  };
  // Each search starts after the previous match, so a question asked twice needs two appearances.
  // If the program ends before a text shows, the remaining steps are dropped and the exit code is
  // still collected.
  for (const auto& [expect, answer] : script) {
    std::size_t at;
    while ((at = r.out.find(expect, seen)) == std::string::npos)
      if (!readSome()) break;
    if (at == std::string::npos) break;
    seen = at + expect.size();
    std::string line = answer + "\n";
    if (::write(master, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
  }
  while (readSome()) {
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

std::uint32_t Crc32(const std::string& data) {
  return static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string UnicodePathField(const std::string& headerName, const std::string& utf8Name) {
  std::string f;
  // The length counts a version byte, the four CRC bytes and the name: 13 for an 8-byte name. The
  // CRC is that of the header name, which lets a reader notice that the field no longer belongs to
  // it.
  Put16(f, 0x7075);
  Put16(f, static_cast<unsigned>(5 + utf8Name.size()));
  f += '\x01';
  Put32(f, Crc32(headerName));
  f += utf8Name;
  return f;
}

std::string BuildZip(const std::vector<RawEntry>& entries) {
  std::string out, central;
  for (const RawEntry& e : entries) {
    std::string body = e.deflate ? RawDeflate(e.data) : e.data;
    // Inverts four bytes from a third of the way in: 10 to 13 of a 30-byte body. Bodies of four
    // bytes or fewer stay whole.
    if (e.damageStream && body.size() > 4)
      for (std::size_t i = body.size() / 3; i < body.size() / 3 + 4; ++i)
        body[i] = static_cast<char>(~body[i]);
    // Taken from the undamaged data, so a damaged stream does not alter the stored checksum.
    std::uint32_t crc = Crc32(e.data) ^ (e.badCrc ? 0x5A5A5A5Au : 0u);
    std::uint32_t size = e.declaredSize >= 0 ? static_cast<std::uint32_t>(e.declaredSize)
                                             : static_cast<std::uint32_t>(e.data.size());
    unsigned flags = e.utf8Flag ? 0x0800 : 0;
    unsigned method = e.deflate ? 8 : 0;
    // Must be read before the local header is appended, since the central header points at that
    // header's start.
    std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    // Fixed at noon on 2 January 2020, so the time of the run does not change the bytes.
    const unsigned dosTime = (12u << 11) | (0u << 5), dosDate = ((2020u - 1980u) << 9) | (1u << 5) | 2u;
    Put32(out, 0x04034b50);
    Put16(out, 20);
    Put16(out, flags);
    Put16(out, method);
    Put16(out, dosTime);
    Put16(out, dosDate);
    Put32(out, crc);
    Put32(out, static_cast<std::uint32_t>(body.size()));
    Put32(out, size);
    Put16(out, static_cast<unsigned>(e.name.size()));
    Put16(out, static_cast<unsigned>(e.extra.size()));
    out += e.name + e.extra + body;

    Put32(central, 0x02014b50);
    // A high byte of 3 marks the entry as made on Unix, which tells readers to look for the mode
    // in the upper half of the external attributes.
    Put16(central, e.unixMode ? (3u << 8) | 30u : 20u);
    Put16(central, 20);
    Put16(central, flags);
    Put16(central, method);
    Put16(central, dosTime);
    Put16(central, dosDate);
    Put32(central, crc);
    Put32(central, static_cast<std::uint32_t>(body.size()));
    Put32(central, size);
    Put16(central, static_cast<unsigned>(e.name.size()));
    Put16(central, static_cast<unsigned>(e.extra.size()));
    Put16(central, 0);  // comment
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    Put32(central, e.unixMode << 16);
    Put32(central, offset);
    central += e.name + e.extra;
  }
  std::uint32_t cdOffset = static_cast<std::uint32_t>(out.size());
  out += central;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<unsigned>(entries.size()));
  Put16(out, static_cast<unsigned>(entries.size()));
  Put32(out, static_cast<std::uint32_t>(central.size()));
  Put32(out, cdOffset);
  Put16(out, 0);
  return out;
}

int CentralFlags(const std::string& zip, const std::string& name) {
  std::size_t pos = 0;
  while ((pos = zip.find("PK\x01\x02", pos)) != std::string::npos) {
    if (pos + 46 > zip.size()) break;
    auto u16 = [&](std::size_t at) {
      return static_cast<unsigned>(static_cast<unsigned char>(zip[at])) |
             static_cast<unsigned>(static_cast<unsigned char>(zip[at + 1])) << 8;
    };
    unsigned len = u16(pos + 28);
    // The name follows the 46 fixed bytes; its length stands at 28 and the flags at 8. An entry
    // with only utf8Flag set gives 2048.
    if (zip.compare(pos + 46, len, name) == 0 && len == name.size()) return static_cast<int>(u16(pos + 8));
    pos += 4;
  }
  return -1;
}

}  // namespace zx::test
