#include "platform/dosfs/dos_names.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "platform/dosfs/utf8.h"

namespace zx::dosfs {
namespace {

bool IsControl(char32_t cp) { return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F); }

char32_t FullWidth(char32_t cp) {
  switch (cp) {
    case '\\': return 0xFF3C;
    case ':': return 0xFF1A;
    case '*': return 0xFF0A;
    case '?': return 0xFF1F;
    default: return 0;
  }
}

// "name.ext" -> "name~N.ext"; a name without an extension (or only a leading dot) gets it last.
std::string WithNumber(const std::string& name, unsigned n) {
  const std::string tag = "~" + std::to_string(n);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name + tag;
  return name.substr(0, dot) + tag + name.substr(dot);
}

}  // namespace

bool IsRepresentable(std::string_view hostName) {
  if (hostName.empty() || hostName == "." || hostName == "..") return false;
  std::size_t i = 0;
  while (i < hostName.size()) {
    char32_t cp;
    if (!utf8::Decode(hostName, i, cp)) return false;
    if (IsControl(cp) || FullWidth(cp) != 0) return false;
  }
  return true;
}

std::string LookAlike(std::string_view hostName) {
  std::string out;
  out.reserve(hostName.size() + 8);
  std::size_t i = 0;
  while (i < hostName.size()) {
    const std::size_t at = i;
    char32_t cp;
    if (!utf8::Decode(hostName, i, cp)) {
      utf8::Encode(0xF700 + static_cast<unsigned char>(hostName[at]), out);
      i = at + 1;
      continue;
    }
    if (const char32_t wide = FullWidth(cp)) {
      utf8::Encode(wide, out);
    } else if (cp < 0x20) {
      utf8::Encode(0x2400 + cp, out);
    } else if (cp == 0x7F) {
      utf8::Encode(0x2421, out);
    } else if (cp >= 0x80 && cp <= 0x9F) {
      for (std::size_t k = at; k < i; ++k)
        utf8::Encode(0xF700 + static_cast<unsigned char>(hostName[k]), out);
    } else {
      out.append(hostName.substr(at, i - at));
    }
  }
  return out;
}

std::vector<std::string> ShownNames(const std::vector<std::string>& hostNames) {
  std::vector<std::string> out(hostNames.size());
  std::vector<std::size_t> mapped;
  for (std::size_t i = 0; i < hostNames.size(); ++i) {
    if (IsRepresentable(hostNames[i])) out[i] = hostNames[i];
    else mapped.push_back(i);
  }
  if (mapped.empty()) return out;
  std::unordered_set<std::string> taken;
  for (std::size_t i = 0; i < hostNames.size(); ++i)
    if (!out[i].empty()) taken.insert(out[i]);
  // Byte order decides which of several alike names keeps the plain look-alike form, so the
  // shown names do not depend on the order the host lists them in.
  std::sort(mapped.begin(), mapped.end(),
            [&](std::size_t a, std::size_t b) { return hostNames[a] < hostNames[b]; });
  for (std::size_t i : mapped) {
    std::string shown = LookAlike(hostNames[i]);
    for (unsigned n = 1; taken.count(shown) != 0; ++n) shown = WithNumber(LookAlike(hostNames[i]), n);
    taken.insert(shown);
    out[i] = std::move(shown);
  }
  return out;
}

}  // namespace zx::dosfs
