#pragma once
// DOS wildcards: "*" and "?", "*.*" matching every name (also names without a dot), several
// patterns joined by ";", trailing blanks of a pattern meaning nothing. Matching ignores case.
#include <string>
#include <string_view>
#include <vector>

namespace zx::dosfs {

std::vector<std::string> SplitPatterns(std::string_view patternList);
bool MatchOne(std::string_view name, std::string_view pattern);
bool MatchPatterns(std::string_view name, std::string_view patternList);
bool HasWildcards(std::string_view text);

// Case folding used by every comparison of names.
std::string FoldCase(std::string_view text);
bool EqualNoCase(std::string_view a, std::string_view b);
// Ordering of listings: by folded name, then by the stored bytes to keep it total.
bool LessNoCase(std::string_view a, std::string_view b);

}  // namespace zx::dosfs
