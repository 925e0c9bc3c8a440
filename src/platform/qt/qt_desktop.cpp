#include "platform/qt/qt_desktop.h"

#include <QIcon>
#include <QImage>
#include <QMimeDatabase>
#include <QMimeType>
#include <QPixmap>

#include "platform/qt/qt_convert.h"

namespace zx::qt {

QtDesktop::QtDesktop(QLocale locale) : locale_(std::move(locale)) {
  // Outside a full desktop session Qt knows no theme; the common one stands in, and the
  // user's own theme still comes first where there is one.
  if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

forms::PicturePtr QtDesktop::TypeIcon(const std::string& hostPath, int side) {
  const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(hostPath));
  QIcon icon = QIcon::fromTheme(type.iconName());
  if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
  if (icon.isNull()) icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
  if (icon.isNull()) return nullptr;
  const QImage image = icon.pixmap(side, side).toImage();
  if (image.isNull()) return nullptr;
  return FromQImage(image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

forms::PicturePtr QtDesktop::DecodeImage(std::span<const std::uint8_t> bytes) {
  QImage image;
  if (!image.loadFromData(bytes.data(), static_cast<int>(bytes.size()))) return nullptr;
  return FromQImage(image);
}

sys::DateForms QtDesktop::SystemDateForms() {
  return sys::MakeDateForms(locale_.dateFormat(QLocale::ShortFormat).toStdString(),
                            locale_.timeFormat(QLocale::LongFormat).toStdString(),
                            locale_.amText().toStdString(), locale_.pmText().toStdString());
}

}  // namespace zx::qt
