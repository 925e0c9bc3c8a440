/*
 * Cuts a stream of bytes into lines and splits a line into name and description. Feed gathers
 * bytes up to each LF and EndLine hands them to the callback, which decides whether to go on.
 * Finish has to follow the last Feed, or a last line without LF is lost.
 */
#include "attributes/descriptions.h"

#include <array>

#include "platform/dosfs/code_page.h"
#include "platform/dosfs/utf8.h"

namespace zx::attributes {

namespace {

// One invalid byte anywhere else sends the whole line to the code page, so a line is never decoded
// in a mixture of both.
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

std::string DescriptionText(std::string_view bytes, int codePage) {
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
  return dosfs::FromCodePage(bytes, codePage);
}

DescriptionLine SplitDescriptionLine(std::string_view bytes, int codePage) {
  if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
  const std::string text = DescriptionText(bytes, codePage);
  const std::string_view t = text;
  DescriptionLine line;
  std::size_t rest = std::string_view::npos;
  // Without a closing quote, rest stays npos and the line is split at its first blank, the opening
  // quote remaining part of the name.
  if (t.size() > 1 && t.front() == '"') {
    const std::size_t close = t.find('"', 1);
    if (close != std::string_view::npos) {
      line.name = std::string(t.substr(1, close - 1));
      rest = close + 1;
    }
  }
  if (rest == std::string_view::npos) {
    // If there is no blank either, the whole text becomes the name and the description stays
    // empty.
    rest = t.find(' ');
    line.name = std::string(t.substr(0, rest));
  }
  if (rest < t.size()) line.description = LeftChars(t.substr(rest), kDescriptionChars);
  return line;
}

bool DescriptionScanner::EndLine() {
  // Counting before the call makes the first line number 1, and Lines() includes the line at which
  // the callback stopped.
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
    // Bytes past the limit are dropped, but the search for LF goes on, so the lines after an
    // overlong one keep their right numbers.
    if (line_.size() < kKeptBytes) line_.append(part.substr(0, kKeptBytes - line_.size()));
    if (!part.empty()) pending_ = true;
    if (lf == std::string_view::npos) break;
    EndLine();
    bytes.remove_prefix(lf + 1);
  }
  return !stopped_;
}

void DescriptionScanner::Finish() {
  // After a closing LF nothing is pending: "a\nb\n" and "a\nb" both have two lines.
  if (!stopped_ && pending_) EndLine();
}

long CountDescriptionLines(std::string_view bytes) {
  DescriptionScanner scanner([](long, std::string_view) { return true; });
  scanner.Feed(bytes);
  scanner.Finish();
  return scanner.Lines();
}

std::optional<DescriptionLine> FindDescriptionLine(std::string_view bytes, long number, int codePage) {
  std::optional<DescriptionLine> found;
  DescriptionScanner scanner([&](long n, std::string_view line) {
    if (n != number) return true;
    found = SplitDescriptionLine(line, codePage);
    found->number = n;
    return false;
  });
  scanner.Feed(bytes);
  scanner.Finish();
  return found;
}

}  // namespace zx::attributes
