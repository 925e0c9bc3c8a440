#include "attributes/descriptions.h"

#include <array>

#include "platform/dosfs/utf8.h"

namespace zx::attributes {

namespace {

// Code page 437, bytes 128 to 255.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

bool IsUtf8(std::string_view s) {
  std::size_t i = 0;
  char32_t cp;
  while (i < s.size()) {
    if (!dosfs::utf8::Decode(s, i, cp)) {
      // A line cut at the kept length may end inside a character.
      return s.size() >= DescriptionScanner::kKeptBytes && s.size() - i < 4;
    }
  }
  return true;
}

// The first `count` characters of UTF-8 text.
std::string LeftChars(std::string_view s, std::size_t count) {
  std::size_t i = 0;
  char32_t cp;
  for (std::size_t n = 0; n < count && i < s.size(); ++n) {
    if (!dosfs::utf8::Decode(s, i, cp)) break;
  }
  return std::string(s.substr(0, i));
}

}  // namespace

std::string DescriptionText(std::string_view bytes) {
  if (IsUtf8(bytes)) {
    std::string out(bytes);
    // Drop a character cut off at the kept length.
    std::size_t i = 0;
    char32_t cp;
    while (i < out.size() && dosfs::utf8::Decode(out, i, cp)) {
    }
    out.resize(i);
    return out;
  }
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80)
      out += static_cast<char>(c);
    else
      dosfs::utf8::Encode(kCp437High[c - 0x80], out);
  }
  return out;
}

DescriptionLine SplitDescriptionLine(std::string_view bytes) {
  if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
  const std::string text = DescriptionText(bytes);
  const std::string_view t = text;
  DescriptionLine line;
  std::size_t rest = std::string_view::npos;
  if (t.size() > 1 && t.front() == '"') {
    const std::size_t close = t.find('"', 1);
    if (close != std::string_view::npos) {
      line.name = std::string(t.substr(1, close - 1));
      rest = close + 1;
    }
  }
  if (rest == std::string_view::npos) {
    rest = t.find(' ');
    line.name = std::string(t.substr(0, rest));
  }
  if (rest < t.size()) line.description = LeftChars(t.substr(rest), kDescriptionChars);
  return line;
}

bool DescriptionScanner::EndLine() {
  ++number_;
  pending_ = false;
  const bool goOn = onLine_(number_, line_);
  line_.clear();
  if (!goOn) stopped_ = true;
  return goOn;
}

bool DescriptionScanner::Feed(std::string_view bytes) {
  while (!stopped_ && !bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    const std::string_view part = bytes.substr(0, lf);
    if (line_.size() < kKeptBytes) line_.append(part.substr(0, kKeptBytes - line_.size()));
    if (!part.empty()) pending_ = true;
    if (lf == std::string_view::npos) break;
    EndLine();
    bytes.remove_prefix(lf + 1);
  }
  return !stopped_;
}

void DescriptionScanner::Finish() {
  if (!stopped_ && pending_) EndLine();
}

long CountDescriptionLines(std::string_view bytes) {
  DescriptionScanner scanner([](long, std::string_view) { return true; });
  scanner.Feed(bytes);
  scanner.Finish();
  return scanner.Lines();
}

std::optional<DescriptionLine> FindDescriptionLine(std::string_view bytes, long number) {
  std::optional<DescriptionLine> found;
  DescriptionScanner scanner([&](long n, std::string_view line) {
    if (n != number) return true;
    found = SplitDescriptionLine(line);
    found->number = n;
    return false;
  });
  scanner.Feed(bytes);
  scanner.Finish();
  return found;
}

}  // namespace zx::attributes
