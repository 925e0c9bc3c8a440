#pragma once
// How host names appear in the DOS view. A host name that cannot be written as a DOS path
// component (it holds "\", ":", "*", "?", control characters or bytes that are not UTF-8) is
// shown with look-alike characters instead, so that every file can be seen and used:
//   "\" ":" "*" "?"        -> their fullwidth forms U+FF3C U+FF1A U+FF0A U+FF1F
//   control U+0001..U+001F -> the control pictures U+2401..U+241F, DEL -> U+2421
//   any other byte that cannot stand (not UTF-8, or part of a C1 control) -> U+F700 + byte
// Within one folder a shown name is never the name of another entry: where the look-alike form
// is taken (a host name that already holds look-alikes, or two host names that map alike) the
// later one in byte order gets "~N" before its extension. Lookups go from a shown name back to
// the host name through the folder's own list of names, never by undoing the mapping blindly.
#include <string>
#include <string_view>
#include <vector>

namespace zx::dosfs {

// Whether a host name can stand in the DOS view as it is: valid UTF-8, no "\", ":", "*", "?"
// or control characters, not empty, "." or "..".
bool IsRepresentable(std::string_view hostName);

// The look-alike form of a name (the name itself when it is representable).
std::string LookAlike(std::string_view hostName);

// The shown name of every host name of one folder, in the same order: the name itself when it
// is representable, else its look-alike form, made unique against every other name.
std::vector<std::string> ShownNames(const std::vector<std::string>& hostNames);

}  // namespace zx::dosfs
