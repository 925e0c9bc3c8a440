#pragma once
// DOS attribute bits and their form in the extended attribute user.DOSATTRIB ("0x22"), the
// form Samba and Wine use.
#include <optional>
#include <string>
#include <string_view>

namespace zx::dosfs {

enum Attribute : unsigned {
  kNormal = 0,
  kReadOnly = 1,
  kHidden = 2,
  kSystem = 4,
  kVolume = 8,
  kDirectory = 16,
  kArchive = 32,
};

inline const std::string kDosAttribName = "user.DOSATTRIB";
// The bits the extended attribute holds for us; read-only is the owner's write bit.
constexpr unsigned kStoredBits = kHidden | kSystem | kArchive;

// The hexadecimal text at the start of a value ("0x22"); Samba may append a binary part after a
// NUL. nullopt when no number stands there.
std::optional<unsigned> ParseDosAttrib(const std::string& value);
std::string FormatDosAttrib(unsigned bits);
// What an entry reads as without the extended attribute: a leading "." is hidden, a file (or a
// link to one) is archive.
unsigned DefaultStoredBits(std::string_view name, bool isFileLike);

}  // namespace zx::dosfs
