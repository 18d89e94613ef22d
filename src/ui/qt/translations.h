// The window's texts in the user's language: the translation of the program's own texts and of
// the toolkit's (dialog buttons), each where one exists for the locale. The texts as written in
// the code are the source language; a locale without a translation keeps them.
#pragma once

#include <QLocale>

class QCoreApplication;

namespace kavix {

// Installs into `application` the translations for `locale`; true when the program's own was
// found.
bool InstallTranslations(QCoreApplication& application, const QLocale& locale = QLocale());

}  // namespace kavix
