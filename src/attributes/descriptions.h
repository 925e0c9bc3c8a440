#pragma once
// The reader of a directory's description file "Descript.ION": one line per described file, its
// name first, then a blank and the description. The reader only reads; nothing here writes the
// file.
//
// Lines end with LF; a CR before it is dropped, and a last line without LF is a line too. A name
// with blanks is written in quotes ("my file.txt" text). The bytes are shown as UTF-8 when they
// are UTF-8 and in the user's DOS code page otherwise (platform/dosfs/code_page.h).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dosfs/code_page.h"
#include "platform/dosfs/disk.h"

namespace zx::attributes {

inline constexpr std::string_view kDescriptionFile = "Descript.ION";
// The description is cut to this many characters (the blank in front of it included), counted
// after the line's CR is gone: 60 with the line end, of which the last one is dropped.
inline constexpr std::size_t kDescriptionChars = 59;

struct DescriptionLine {
  long number = 0;          // 1 for the first line
  std::string name;         // UTF-8
  std::string description;  // UTF-8, starts with the blank that follows the name
};

// A line's bytes (without its LF) as text: UTF-8 kept, anything else read in the code page.
std::string DescriptionText(std::string_view bytes, int codePage = dosfs::kDefaultCodePage);
// Splits a line's bytes (without its LF) into name and description.
DescriptionLine SplitDescriptionLine(std::string_view bytes, int codePage = dosfs::kDefaultCodePage);

// Walks the file's bytes in the order they come, in pieces of any size, and hands each line's
// bytes (at most kKeptBytes of them: a line longer than that is never shown past its start) to
// the callback, which returns false to stop.
class DescriptionScanner {
 public:
  static constexpr std::size_t kKeptBytes = 4096;
  using LineFn = std::function<bool(long number, std::string_view bytes)>;
  explicit DescriptionScanner(LineFn onLine) : onLine_(std::move(onLine)) {}
  // False once the callback asked to stop.
  bool Feed(std::string_view bytes);
  // The last line when it has no LF.
  void Finish();
  long Lines() const { return number_; }

 private:
  bool EndLine();
  LineFn onLine_;
  std::string line_;
  bool pending_ = false;  // bytes of an unfinished line were seen
  bool stopped_ = false;
  long number_ = 0;
};

// The number of lines of the text.
long CountDescriptionLines(std::string_view bytes);
// Line `number` of the text; nullopt when it has fewer lines.
std::optional<DescriptionLine> FindDescriptionLine(std::string_view bytes, long number,
                                                   int codePage = dosfs::kDefaultCodePage);

// The same over the file on the disk, read in pieces (throws the disk's errors).
long CountDescriptionLines(const dosfs::Disk& disk, std::string_view dosPath);
// Reads up to line `number`; the last line read (the one asked for, or the last of a shorter
// file) comes back with `found` telling which.
struct DescriptionLookup {
  std::optional<DescriptionLine> last;
  bool found = false;
};
DescriptionLookup FindDescriptionLine(const dosfs::Disk& disk, std::string_view dosPath, long number,
                                      int codePage = dosfs::kDefaultCodePage);

// The path of the description file of a directory, whatever the case of its name; nullopt when
// the directory has none.
std::optional<std::string> DescriptionFileOf(const dosfs::Disk& disk, std::string_view dosDir);

}  // namespace zx::attributes
