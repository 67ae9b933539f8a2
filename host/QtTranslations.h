#pragma once
// Qt's own texts (the folder chooser's columns, the message boxes' buttons, the shortcuts'
// key names) in Portuguese, to match the screens.

#include <QLocale>
#include <QString>

namespace sdx::host {

// The locale whose Qt translations the host loads: the system's when it is Portuguese
// (pt_BR, pt_PT), else Brazilian Portuguese, since every screen of the host is.
QLocale hostLocale(const QLocale& system);

// Loads Qt's translations for `locale` from `folder` (Qt's translations folder when empty)
// into the running application, falling back to pt_BR, and makes the locale the default for
// dates and numbers. Returns the name of the translation loaded ("pt_BR"), empty when none
// could be (the package qt6-translations-l10n is missing): Qt's English texts stay.
QString installQtTranslations(const QLocale& locale, const QString& folder = QString());

} // namespace sdx::host
