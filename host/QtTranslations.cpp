/*
 * Settles on a Portuguese locale and installs the first Qt catalogue that loads, which needs the
 * application object to exist already.
 */
#include "host/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace sdx::host {

QLocale hostLocale(const QLocale& system) {
    if (system.language() == QLocale::Portuguese) return system;
    return QLocale(QLocale::Portuguese, QLocale::Brazil);
}

QString installQtTranslations(const QLocale& locale, const QString& folder) {
    const QString from =
        folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    // For pt_PT the second round tries pt_BR; for pt_BR it merely repeats the first.
    for (const QLocale& wanted : {locale, brazil}) {
        // "qt" is the catalogue that gathers qtbase and the other modules' texts.
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(wanted, QStringLiteral("qt"), QStringLiteral("_"), from) &&
            QCoreApplication::installTranslator(translator)) {
            // Set only after success, so a failure leaves the previous default locale in place.
            QLocale::setDefault(wanted);
            return wanted.name();
        }
        delete translator;
    }
    return QString();
}

} // namespace sdx::host
