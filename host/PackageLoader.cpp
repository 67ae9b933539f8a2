/*
 * Loads the library on the first request for an entry and resolves names in it; failing at either
 * step raises sdx::Error with a Portuguese text.
 */
#include "host/PackageLoader.h"

#include "framework/Errors.h"
#include "framework/SystemErrorText.h"

#include <QFileInfo>

#include <cerrno>

namespace sdx::host {

PackageLoader::PackageLoader(const QString& path) : path_(path), library_(path) {}

PackageLoader::Entry PackageLoader::entry(const char* name) {
    // A failed load leaves isLoaded() false, so the next call tries again.
    if (!library_.isLoaded() && !library_.load()) {
        // The loader's own text is English; the commonest cause, a missing file, is said in
        // Portuguese first.
        const QString why = QFileInfo::exists(path_)
                                ? library_.errorString()
                                : QStringLiteral("%1: %2").arg(path_, SystemErrorText(ENOENT));
        throw sdx::Error(QStringLiteral("Não foi possível carregar o módulo: %1").arg(why));
    }
    // The cast is unchecked: the symbol must be a function without arguments or result.
    auto function = reinterpret_cast<Entry>(library_.resolve(name));
    if (!function)
        throw sdx::Error(QStringLiteral("O módulo não tem a entrada %1: %2")
                             .arg(QLatin1String(name), library_.errorString()));
    return function;
}

} // namespace sdx::host
