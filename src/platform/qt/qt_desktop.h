#pragma once
// The desktop as Qt sees it: the icon theme, Qt's image formats and the locale's date and time
// forms.
#include <QLocale>

#include "platform/system/desktop.h"

namespace zx::qt {

class QtDesktop : public sys::Desktop {
 public:
  // The system's locale unless a test names one.
  explicit QtDesktop(QLocale locale = QLocale::system());
  forms::PicturePtr TypeIcon(const std::string& hostPath, int side) override;
  forms::PicturePtr DecodeImage(std::span<const std::uint8_t> bytes) override;
  sys::DateForms SystemDateForms() override;

 private:
  QLocale locale_;
};

}  // namespace zx::qt
