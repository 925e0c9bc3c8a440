// Feeds arbitrary bytes to the description-file reader, whole and in two pieces: the pieces
// must give the same lines, every line's name and description must be valid UTF-8 taken from
// that line, and the description never longer than its limit.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "attributes/descriptions.h"
#include "platform/dosfs/utf8.h"

namespace {

// Decode moves i past each character it accepts, so the loop ends exactly at the end of the text,
// and an empty text passes.
bool ValidUtf8(std::string_view s) {
  std::size_t i = 0;
  char32_t cp;
  while (i < s.size())
    if (!zx::dosfs::utf8::Decode(s, i, cp)) return false;
  return true;
}

// Counts characters, not bytes, because the description limit checked below is in characters.
std::size_t Chars(std::string_view s) {
  std::size_t i = 0, n = 0;
  char32_t cp;
  while (i < s.size() && zx::dosfs::utf8::Decode(s, i, cp)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> whole, pieces;
  auto collect = [](std::vector<std::string>& out) {
    return [&out](long n, std::string_view line) {
      // Lines must arrive numbered from 1 without gaps, so the number is compared before the line
      // is added.
      if (n != static_cast<long>(out.size()) + 1) std::abort();
      out.emplace_back(line);
      return true;
    };
  };
  zx::attributes::DescriptionScanner a(collect(whole));
  a.Feed(bytes);
  a.Finish();
  // The first byte picks the cut, and the modulus of size + 1 lets either piece be empty. With 3
  // bytes and a first byte of 6, 6 % 4 cuts after 2. Empty input has no first byte to read.
  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  zx::attributes::DescriptionScanner b(collect(pieces));
  b.Feed(bytes.substr(0, cut));
  b.Feed(bytes.substr(cut));
  b.Finish();
  if (whole != pieces) std::abort();
  if (zx::attributes::CountDescriptionLines(bytes) != static_cast<long>(whole.size())) std::abort();
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (whole[i].size() > zx::attributes::DescriptionScanner::kKeptBytes) std::abort();
    const zx::attributes::DescriptionLine line = zx::attributes::SplitDescriptionLine(whole[i]);
    if (!ValidUtf8(line.name) || !ValidUtf8(line.description)) std::abort();
    if (Chars(line.description) > zx::attributes::kDescriptionChars) std::abort();
    if (line.name.find('\n') != std::string::npos) std::abort();
  }
  // The last line must be found under its own number, and one past it must give nothing.
  if (!whole.empty()) {
    const long n = static_cast<long>(whole.size());
    const auto last = zx::attributes::FindDescriptionLine(bytes, n);
    if (!last || last->number != n || zx::attributes::FindDescriptionLine(bytes, n + 1)) std::abort();
  }
  return 0;
}
