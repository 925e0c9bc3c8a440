#pragma once
// What the program asks of the user's desktop rather than of the machine: the icon theme's icon
// for a file's type, decoding of images the program does not decode itself, and the locale's
// date and time forms. The Qt front end provides the real one; without it the program has no
// type icons and uses the default forms.
#include <cstdint>
#include <span>
#include <string>

#include "platform/forms/picture.h"
#include "platform/system/date_text.h"

namespace zx::sys {

class Desktop {
 public:
  virtual ~Desktop() = default;
  // The icon of the file's type (its MIME type's icon in the icon theme) at side x side pixels;
  // nullptr when the desktop has none.
  virtual forms::PicturePtr TypeIcon(const std::string& hostPath, int side) = 0;
  // An image in a format of the desktop's (PNG); nullptr when it does not decode.
  virtual forms::PicturePtr DecodeImage(std::span<const std::uint8_t> bytes) = 0;
  // The user's short date and time forms.
  virtual DateForms SystemDateForms() = 0;
};

}  // namespace zx::sys
