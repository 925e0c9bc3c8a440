#include "platform/dosfs/dos_attrib.h"

#include <algorithm>
#include <cstdio>

namespace zx::dosfs {

// The hexadecimal text at the start of a user.DOSATTRIB value ("0x22"); Samba may append a
// binary part after a NUL. nullopt when no number stands there.
std::optional<unsigned> ParseDosAttrib(const std::string& value) {
  std::string_view v(value.data(), std::min(value.size(), value.find('\0')));
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t' || v.front() == '\r')) v.remove_prefix(1);
  if (v.size() >= 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) v.remove_prefix(2);
  unsigned bits = 0;
  std::size_t digits = 0;
  for (char c : v) {
    unsigned d;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    else break;
    if (++digits > 8) break;
    bits = bits * 16 + d;
  }
  if (digits == 0) return std::nullopt;
  return bits;
}

std::string FormatDosAttrib(unsigned bits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", bits);
  return buf;
}

unsigned DefaultStoredBits(std::string_view name, bool isFileLike) {
  unsigned bits = 0;
  if (!name.empty() && name.front() == '.') bits |= kHidden;
  if (isFileLike) bits |= kArchive;
  return bits;
}

}  // namespace zx::dosfs
