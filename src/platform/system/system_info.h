#pragma once
// What the system information report and the Windows functions read from this machine: tasks,
// time since start, free memory, the processor and mode flags, the mouse. Tests put a fake in
// its place.
#include <cstdint>
#include <optional>
#include <string>

namespace zx::sys {

// GetWinFlags bits.
inline constexpr unsigned kWfPMode = 0x1;
inline constexpr unsigned kWfCpu286 = 0x2;
inline constexpr unsigned kWfCpu386 = 0x4;
inline constexpr unsigned kWfCpu486 = 0x8;
inline constexpr unsigned kWfStandard = 0x10;
inline constexpr unsigned kWfEnhanced = 0x20;
inline constexpr unsigned kWfCpu086 = 0x40;
inline constexpr unsigned kWfCpu186 = 0x80;
inline constexpr unsigned kWf80x87 = 0x400;

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  // The user's running processes.
  virtual int RunningTasks();
  // Milliseconds since the desktop session started, else since the machine started.
  virtual std::uint64_t MillisecondsSinceStart();
  // Available memory in bytes, in full.
  virtual std::uint64_t FreeMemoryBytes();
  // Protected and enhanced mode always; the maths processor when the processor has one; the
  // 486 flag for any x86 processor (the highest the flags can name), none on others.
  virtual unsigned WinFlags();
  // Whether a mouse (or another pointing device) is there.
  virtual bool MousePresent();
  // Whether the desktop has the mouse buttons swapped (left-handed); false when it does not say.
  virtual bool ButtonsSwapped();
  // The locale's thousands separator; "," where the locale groups no digits.
  virtual std::string ThousandsSeparator();

  // ---- the parts, for tests and for the overrides above
  // The MONOTONIC= line of a logind session file: when the session started, in microseconds.
  static std::optional<std::uint64_t> SessionStartMicros(const std::string& sessionFile);
  // The processor and maths flags from /proc/cpuinfo's text.
  static unsigned CpuFlags(const std::string& cpuinfo, bool x86);
  // A desktop's left-handed setting from its answer ("true", "false") or its ini file.
  static std::optional<bool> ParseBool(const std::string& text);
  static std::optional<bool> KdeLeftHanded(const std::string& kcminputrc);
};

}  // namespace zx::sys
