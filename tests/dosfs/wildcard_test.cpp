/*
 * Checks the name matching, case folding and name ordering declared in wildcard.h. A table runs
 * each name against a semicolon-separated pattern list, then the splitter is checked on its own.
 * The folding tests cover UTF-8 as well as ASCII, and the last test sorts with the comparison as a
 * strict order.
 */
#include "platform/dosfs/wildcard.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zx::dosfs {
namespace {

TEST(Wildcards, DosMatchingRules) {
  struct Case {
    const char* name;
    const char* patterns;
    bool match;
  };
  const Case cases[] = {
      {"README", "*.*", true},  // "*.*" also takes names without a dot
      {".bashrc", "*.*", true},
      {"a.b.c", "*.*", true},
      {"README", "*", true},
      {"notes.txt", "*.txt", true},
      {"notes.TXT", "*.txt", true},  // case does not count
      {"NOTES.txt", "n*.T?T", true},
      {"notes.txt.bak", "*.txt", false},
      {"notes.txt", "*.txt;*.doc", true},
      {"letter.doc", "*.txt;*.doc", true},
      {"image.png", "*.txt;*.doc", false},
      {"letter.doc", "*.txt; *.doc", true},  // blanks around a pattern mean nothing
      {"notes.txt", "*.txt   ", true},
      {"notes.txt", "*.txt;;", true},
      {"abc", "a?c", true},
      {"aXc", "a?c", true},
      {"ac", "a?c", false},
      {"abbc", "a?c", false},
      {"äbc", "?bc", true},  // "?" is one character, not one byte
      {"ÄRGER.TXT", "ärger.*", true},
      {"abc", "abc.*", true},  // a final ".*" may match nothing
      {"abc.txt", "abc.*", true},
      {"abcd", "abc.*", false},
      {"README", "*.", true},  // "*." asks for no extension
      {"a.txt", "*.", false},
      {"x", "", false},
      {"x", " ; ", false},
      {"a*b", "a*b", true},
      {"file.tar.gz", "*.gz", true},
      {"file.tar.gz", "*.tar", false},
  };
  for (const Case& c : cases) {
    // All rows share this one check, so the streamed name and patterns are what identify a failing
    // row; the loop still goes on to the others.
    EXPECT_EQ(MatchPatterns(c.name, c.patterns), c.match) << c.name << " ~ " << c.patterns;
  }
  EXPECT_TRUE(HasWildcards("a*"));
  EXPECT_TRUE(HasWildcards("a?"));
  EXPECT_FALSE(HasWildcards("a.b"));
  // Pieces that are empty or only blanks are dropped: the text after "*.doc" splits into "" and "
  // ", and neither becomes a pattern.
  EXPECT_EQ(SplitPatterns(" *.txt ;*.doc;; "), (std::vector<std::string>{"*.txt", "*.doc"}));
}

TEST(CaseFolding, AsciiAndUnicode) {
  EXPECT_EQ(FoldCase("ReadMe.TXT"), "readme.txt");
  EXPECT_EQ(FoldCase("ÄÖÜ Straße"), "äöü straße");
  EXPECT_EQ(FoldCase("ΣΟΦΙΑ"), "σοφια");
  EXPECT_EQ(FoldCase("ПРИВЕТ"), "привет");
  EXPECT_EQ(FoldCase("bad\xff"), "bad\xff");  // invalid bytes stay as they are
  EXPECT_TRUE(EqualNoCase("Ärger", "äRGER"));
  // Folding removes case only, so the umlaut still counts.
  EXPECT_FALSE(EqualNoCase("Ärger", "Arger"));
  EXPECT_TRUE(EqualNoCase("ABC", "abc"));
  EXPECT_FALSE(EqualNoCase("abc", "abcd"));
}

TEST(CaseFolding, ListingOrderIsTotalAndIgnoresCase) {
  std::vector<std::string> names = {"b", "A", "a", "C", "_x", "Ärger", "zebra", "B", "10", "9"};
  std::sort(names.begin(), names.end(),
            [](const std::string& x, const std::string& y) { return LessNoCase(x, y); });
  // Folded text decides first: "_" (0x5F) comes before "a" (0x61), though it would follow "A"
  // (0x41). Digits compare as characters, so "10" precedes "9", and "ä" starts with byte 0xC3,
  // after "z".
  EXPECT_EQ(names, (std::vector<std::string>{"10", "9", "_x", "A", "a", "B", "b", "C", "zebra", "Ärger"}));
  // std::sort requires that no element be less than itself.
  EXPECT_FALSE(LessNoCase("a", "a"));
  EXPECT_TRUE(LessNoCase("A", "a"));  // the same folded name: the stored bytes decide
  EXPECT_FALSE(LessNoCase("a", "A"));
}

}  // namespace
}  // namespace zx::dosfs
