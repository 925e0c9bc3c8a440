/*
 * Folds, compares, orders and pattern-matches names without regard to case. The folding in
 * FoldCase serves the comparisons and the ASCII matches, while names or patterns with other
 * characters are matched as arrays of lower-cased code points. MatchPatterns cuts a list at its
 * semicolons and gives each piece to MatchOne, which adds the DOS rules for dots before the plain
 * glob runs. The only shared state is the locale, created at first use and then kept.
 */
#include "platform/dosfs/wildcard.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>

#include "platform/dosfs/utf8.h"

namespace zx::dosfs {
namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// Simple lower-casing of all of Unicode comes from the C.UTF-8 locale's tables; without that
// locale only ASCII folds.
locale_t FoldLocale() {
  // A function-local static is initialised once even when threads arrive together, and the handle
  // is kept for the life of the process.
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

char32_t LowerCodePoint(char32_t cp) {
  if (cp < 0x80) return static_cast<char32_t>(AsciiLower(static_cast<char>(cp)));
  const locale_t loc = FoldLocale();
  if (loc == static_cast<locale_t>(nullptr)) return cp;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc));
}

// An invalid byte stands for itself, mapped into a range no valid code point uses here, so that
// such names still compare and match consistently.
constexpr char32_t kRawByteBase = 0xDC00;

// Gives one element per character, so that "?" takes a whole character: "é" is two bytes in UTF-8
// but one element here.
std::u32string FoldedCodePoints(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    if (utf8::Decode(text, i, cp)) {
      out += LowerCodePoint(cp);
    } else {
      out += kRawByteBase + static_cast<unsigned char>(text[i]);
      ++i;
    }
  }
  return out;
}

std::string_view TrimBlanks(std::string_view s, bool leading) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  while (leading && !s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// Matches without recursion by remembering only the last "*" met. On a mismatch that star takes
// one more character and matching resumes right after it. With "*ab" on "aab", the star first
// takes nothing, "a" matches and "b" fails against the second "a"; the star then takes one
// character and "ab" matches the rest.
template <class Str>
bool Glob(const Str& name, const Str& pat) {
  using Char = typename Str::value_type;
  std::size_t n = 0, p = 0, starP = Str::npos, starN = 0;
  while (n < name.size()) {
    if (p < pat.size() && (pat[p] == Char('?') || pat[p] == name[n])) {
      ++n, ++p;
    } else if (p < pat.size() && pat[p] == Char('*')) {
      starP = p++;
      starN = n;
    } else if (starP != Str::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == Char('*')) ++p;
  // The name is used up here, so what is left of the pattern may only be stars, which can match
  // nothing.
  return p == pat.size();
}

// DOS forms on top of the plain glob: a final ".*" may also match the end of a name without
// that part ("*.*" matches "README", "abc.*" matches "abc"); a final "." asks for a name without
// an extension ("*." matches "README" but not "a.txt").
template <class Str>
bool DosGlob(const Str& name, const Str& pat) {
  using Char = typename Str::value_type;
  const std::size_t n = pat.size();
  if (n >= 2 && pat[n - 2] == Char('.') && pat[n - 1] == Char('*')) {
    // For "abc.*" the second try uses "abc", the pattern without its last two characters.
    return Glob(name, pat) || Glob(name, pat.substr(0, n - 2));
  }
  // The length test leaves a lone "." to the plain glob, since dropping its dot would leave an
  // empty pattern.
  if (n >= 2 && pat[n - 1] == Char('.')) {
    if (Glob(name, pat)) return true;
    return name.find(Char('.')) == Str::npos && Glob(name, pat.substr(0, n - 1));
  }
  return Glob(name, pat);
}

}  // namespace

// ASCII text is finished in the first pass. The first byte of 0x80 or above ends that pass, and
// the result is rebuilt from the untouched input. Invalid bytes are copied as they are, so names
// differing only in them stay different.
std::string FoldCase(std::string_view text) {
  std::string out(text);
  bool ascii = true;
  for (char& c : out) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
    c = AsciiLower(c);
  }
  if (ascii) return out;
  out.clear();
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    if (utf8::Decode(text, i, cp)) {
      utf8::Encode(LowerCodePoint(cp), out);
    } else {
      out += text[i];
      ++i;
    }
  }
  return out;
}

// Sizes are compared only when both names are ASCII, because lower-casing other characters can
// change their encoded length.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (utf8::IsAscii(a) && utf8::IsAscii(b)) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
  }
  return FoldCase(a) == FoldCase(b);
}

// Both branches order by folded bytes taken as unsigned, so a list mixing ASCII and other names
// still sorts consistently. Names equal after folding fall back to their stored bytes: "README"
// comes before "readme".
bool LessNoCase(std::string_view a, std::string_view b) {
  if (utf8::IsAscii(a) && utf8::IsAscii(b)) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      const char x = AsciiLower(a[i]), y = AsciiLower(b[i]);
      if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
  }
  const std::string fa = FoldCase(a), fb = FoldCase(b);
  if (fa != fb) return fa < fb;
  return a < b;
}

bool HasWildcards(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

std::vector<std::string> SplitPatterns(std::string_view patternList) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The test includes the end position, where an empty last piece is found and dropped. "*.txt;
  // ;*.doc" gives two patterns, the blank one being skipped too.
  while (start <= patternList.size()) {
    std::size_t end = patternList.find(';', start);
    if (end == std::string_view::npos) end = patternList.size();
    const std::string_view one = TrimBlanks(patternList.substr(start, end - start), true);
    if (!one.empty()) out.emplace_back(one);
    start = end + 1;
  }
  return out;
}

bool MatchOne(std::string_view name, std::string_view pattern) {
  // Only trailing blanks go here; leading ones are part of the pattern unless SplitPatterns has
  // removed them.
  pattern = TrimBlanks(pattern, false);
  if (pattern.empty() || name.empty()) return false;
  if (pattern == "*" || pattern == "*.*") return true;
  // Bytes and characters coincide only when both sides are ASCII; otherwise both must be turned
  // into code points to be comparable.
  if (utf8::IsAscii(name) && utf8::IsAscii(pattern)) {
    return DosGlob(FoldCase(name), FoldCase(pattern));
  }
  return DosGlob(FoldedCodePoints(name), FoldedCodePoints(pattern));
}

// A list with no pattern in it, such as "" or ";", matches nothing.
bool MatchPatterns(std::string_view name, std::string_view patternList) {
  for (const std::string& p : SplitPatterns(patternList)) {
    if (MatchOne(name, p)) return true;
  }
  return false;
}

}  // namespace zx::dosfs
