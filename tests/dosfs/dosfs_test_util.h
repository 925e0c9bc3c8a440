#pragma once
#include <functional>

#include "platform/dosfs/dos_error.h"

namespace zx::test {

// The number of the DosError that `f` throws, 0 when it throws none.
inline int ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const dosfs::DosError& e) {
    return e.number();
  }
  return 0;
}

}  // namespace zx::test
