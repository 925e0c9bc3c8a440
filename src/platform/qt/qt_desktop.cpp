/*
 * Picks icons for files, decodes image bytes and reads the locale's date and time patterns, all
 * through Qt. The constructor settles the icon theme for the whole process, and TypeIcon later
 * looks its icons up in that theme. Pictures leave through FromQImage, and a null picture means
 * that nothing usable was found or decoded.
 */
#include "platform/qt/qt_desktop.h"

#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QMimeDatabase>
#include <QMimeType>
#include <QPixmap>
#include <QStandardPaths>

#include "platform/qt/qt_convert.h"

namespace zx::qt {

QtDesktop::QtDesktop(QLocale locale) : locale_(std::move(locale)) {
  // Outside a desktop session Qt knows no theme but the bare base one (and offscreen not even
  // the icon folders): the installed folders and the first common theme found there stand in.
  // A desktop's own theme is kept.
  const QString current = QIcon::themeName();
  if (!current.isEmpty() && current != QLatin1String("hicolor")) return;
  QStringList paths = QIcon::themeSearchPaths();
  for (const QString& dir : QStandardPaths::locateAll(
           QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory))
    if (!paths.contains(dir)) paths << dir;
  QIcon::setThemeSearchPaths(paths);
  // The themes are the outer loop, so their order decides: an Adwaita in the last folder still
  // wins over a breeze in the first.
  for (const char* theme : {"Adwaita", "breeze", "gnome", "oxygen", "Tango", "hicolor"}) {
    for (const QString& dir : paths) {
      if (QFileInfo::exists(dir + QLatin1Char('/') + QLatin1String(theme) + QStringLiteral("/index.theme"))) {
        QIcon::setThemeName(QLatin1String(theme));
        return;
      }
    }
  }
}

forms::PicturePtr QtDesktop::TypeIcon(const std::string& hostPath, int side) {
  const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(hostPath));
  // The lookup goes from the exact icon of the type to its generic one and then to a plain text
  // page.
  QIcon icon = QIcon::fromTheme(type.iconName());
  if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
  if (icon.isNull()) icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
  if (icon.isNull()) return nullptr;
  const QImage image = icon.pixmap(side, side).toImage();
  if (image.isNull()) return nullptr;
  // A theme may give a smaller pixmap than asked for: a 16 by 16 icon wanted at 32 is scaled up
  // here to 32 by 32.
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
