#include "ui/qt/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace kavix {

bool InstallTranslations(QCoreApplication& application, const QLocale& locale) {
  // The toolkit's own texts (Yes, No, Cancel in the message boxes), from where Qt keeps them.
  auto* toolkit = new QTranslator(&application);
  if (toolkit->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(toolkit);
  // The program's, built into it, so that an uninstalled build finds them as well.
  auto* own = new QTranslator(&application);
  if (!own->load(locale, QStringLiteral("kavix-explorer"), QStringLiteral("_"),
                 QStringLiteral(":/i18n")))
    return false;
  QCoreApplication::installTranslator(own);
  return true;
}

}  // namespace kavix
