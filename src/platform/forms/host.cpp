/*
 * Derives the default UTC offset from the C library's local time at the given moment, or zero if
 * conversion fails.
 */
#include "platform/forms/host.h"

#include <ctime>

namespace zx::forms {

std::chrono::seconds Host::UtcOffset(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  if (localtime_r(&secs, &local) == nullptr) return std::chrono::seconds(0);
  return std::chrono::seconds(local.tm_gmtoff);
}

}  // namespace zx::forms
