// The machine's values as the system information report reads them, and the toolkit's
// double-click time through the Windows functions.
#include "platform/system/system_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/dosfs/disk.h"
#include "platform/forms/application.h"
#include "platform/system/host_process.h"
#include "platform/system/windows_api.h"
#include "support/scripted_host.h"
#include "support/temp_prefix.h"

namespace zx::sys {
namespace {

TEST(SystemInfoTest, TheSessionStartComesFromTheLogindSessionFile) {
  EXPECT_EQ(SystemInfo::SessionStartMicros("UID=1000\nREALTIME=1700000000000000\nMONOTONIC=12345678\n"),
            12345678u);
  EXPECT_EQ(SystemInfo::SessionStartMicros("UID=1000\nSTATE=active\n"), std::nullopt);
  EXPECT_EQ(SystemInfo::SessionStartMicros("MONOTONIC=\n"), std::nullopt);
  EXPECT_EQ(SystemInfo::SessionStartMicros(""), std::nullopt);
}

TEST(SystemInfoTest, ProcessorFlagsNameA486ForX86AndTheMathsProcessorWhereListed) {
  struct Case {
    const char* cpuinfo;
    bool x86;
    unsigned flags;
  };
  for (const Case& c : {
           Case{"processor\t: 0\nflags\t\t: fpu vme de pse tsc msr\n", true, kWfCpu486 | kWf80x87},
           Case{"processor\t: 0\nflags\t\t: vme de pse\n", true, kWfCpu486},
           Case{"processor\t: 0\nFeatures\t: fp asimd evtstrm\n", false, kWf80x87},
           Case{"processor\t: 0\nFeatures\t: half thumb vfpv4\n", false, kWf80x87},
           Case{"isa\t\t: rv64imac\n", false, 0u},
           Case{"", true, kWfCpu486},
       })
    EXPECT_EQ(SystemInfo::CpuFlags(c.cpuinfo, c.x86), c.flags) << c.cpuinfo;
}

TEST(SystemInfoTest, TheDesktopsLeftHandedSettingIsRead) {
  EXPECT_EQ(SystemInfo::ParseBool("true\n"), true);
  EXPECT_EQ(SystemInfo::ParseBool(" false"), false);
  EXPECT_EQ(SystemInfo::ParseBool("No such schema"), std::nullopt);
  EXPECT_EQ(SystemInfo::KdeLeftHanded("[Keyboard]\nLeftHanded=true\n[Mouse]\nXLbInptLeftHanded=true\n"),
            true);
  EXPECT_EQ(SystemInfo::KdeLeftHanded("[Mouse]\ncursorTheme=breeze\nLeftHanded=false\n"), false);
  EXPECT_EQ(SystemInfo::KdeLeftHanded("[Keyboard]\nLeftHanded=true\n"), std::nullopt);
}

TEST(SystemInfoTest, ThisMachinesValuesAreThere) {
  SystemInfo machine;
  EXPECT_GE(machine.RunningTasks(), 1);  // this test at least
  EXPECT_GT(machine.FreeMemoryBytes(), 0u);
  EXPECT_GT(machine.MillisecondsSinceStart(), 0u);
  const unsigned flags = machine.WinFlags();
  EXPECT_EQ(flags & (kWfPMode | kWfEnhanced | kWfStandard), kWfPMode | kWfEnhanced);
#if defined(__x86_64__)
  EXPECT_EQ(flags & (kWfCpu086 | kWfCpu186 | kWfCpu286 | kWfCpu386 | kWfCpu486), kWfCpu486);
  EXPECT_TRUE(flags & kWf80x87);
#endif
  EXPECT_FALSE(machine.ThousandsSeparator().empty());
}

TEST(SystemInfoTest, TheDoubleClickTimeIsTheToolkits) {
  test::TempPrefix prefix;
  std::unique_ptr<dosfs::Disk> disk = prefix.OpenDisk();
  test::ScriptedHost host;
  forms::Application app(host);
  WindowsApi windows(app, *disk);
  host.SetDoubleClickTime(640);
  EXPECT_EQ(windows.GetDoubleClickTime(), 640);
  windows.SetDoubleClickTime(300);
  EXPECT_EQ(host.DoubleClickTime(), 300);
  EXPECT_EQ(windows.GetVersion(), 3u | 10u << 8);
  EXPECT_EQ(windows.GetSystemMetrics(7), 0);
}

}  // namespace
}  // namespace zx::sys

namespace zx::sys {
namespace {

// The desktop's settings are asked through a program on an absolute PATH entry only: one
// planted in the current folder, reached through "." or an empty entry, never runs.
TEST(SystemInfoTest, ProbesRunNothingFromTheCurrentFolder) {
  test::TempPrefix prefix;
  prefix.Dir("here");
  prefix.Dir("bin");
  const std::string marker = prefix.Host("planted-ran");
  prefix.File("here/gsettings", "#!/bin/sh\ntouch '" + marker + "'\necho true\n");
  prefix.SetMode("here/gsettings", 0755);
  struct Env {
    std::string name;
    std::optional<std::string> old;
    explicit Env(std::string n) : name(std::move(n)) {
      if (const char* v = std::getenv(name.c_str())) old = v;
    }
    ~Env() { old ? ::setenv(name.c_str(), old->c_str(), 1) : ::unsetenv(name.c_str()); }
  } path("PATH"), desktop("XDG_CURRENT_DESKTOP");
  char oldCwd[4096];
  ASSERT_NE(::getcwd(oldCwd, sizeof oldCwd), nullptr);
  ASSERT_EQ(::chdir(prefix.Host("here").c_str()), 0);
  ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
  SystemInfo info;
  for (std::string p : {".:" + prefix.Host("bin"), ":" + prefix.Host("bin"), prefix.Host("bin") + ":"}) {
    ::setenv("PATH", p.c_str(), 1);
    EXPECT_FALSE(info.ButtonsSwapped()) << p;
  }
  EXPECT_FALSE(prefix.Exists("planted-ran"));
  // The same program on an absolute entry is asked.
  ::setenv("PATH", prefix.Host("here").c_str(), 1);
  EXPECT_TRUE(info.ButtonsSwapped());
  EXPECT_EQ(::chdir(oldCwd), 0);
}

}  // namespace
}  // namespace zx::sys

namespace zx::sys {
namespace {

// The program is named wherever it lies: through the drive that reaches it, else on C:.
TEST(SystemInfoTest, TheProgramIsAlwaysNamed) {
  test::TempPrefix prefix;
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  std::string exe(self, static_cast<std::size_t>(n));
  std::string name = exe.substr(exe.rfind('/') + 1);
  test::ScriptedHost host;
  forms::Application app(host);
  {
    std::unique_ptr<dosfs::Disk> disk = prefix.OpenDisk();  // C: and D: only
    WindowsApi windows(app, *disk);
    EXPECT_EQ(windows.GetModuleFileName(), "C:\\" + name);
  }
  prefix.File("drives", "C: " + prefix.DriveC() + "\nZ: /\n");
  std::unique_ptr<dosfs::Disk> disk = prefix.OpenDisk();
  WindowsApi windows(app, *disk);
  std::string dos = windows.GetModuleFileName();
  EXPECT_EQ(dos.substr(0, 3), "Z:\\");
  EXPECT_EQ(disk->ToHost(dos), exe);
}

// The probes' helpers: their output when they end in time; nothing when they do not, even after
// closing their output, so that a helper left running never holds up the program.
TEST(SystemInfoTest, AProbeHelperThatDoesNotEndInTimeGivesNothing) {
  struct Case {
    const char* script;
    int timeoutMs;
    std::optional<std::string> out;
  } cases[] = {
      {"echo hi", 60000, "hi\n"},
      {"echo hi; exit 3", 60000, std::nullopt},
      {"echo hi; exec sleep 60", 300, std::nullopt},
      {"echo hi; exec >&-; exec sleep 60", 300, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(RunForOutput("/bin/sh", {"sh", "-c", c.script}, 4096, c.timeoutMs), c.out);
  }
}

}  // namespace
}  // namespace zx::sys
