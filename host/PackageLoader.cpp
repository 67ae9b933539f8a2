#include "host/PackageLoader.h"

#include "framework/Errors.h"

namespace sdx::host {

PackageLoader::PackageLoader(const QString& path) : path_(path), library_(path) {}

PackageLoader::Entry PackageLoader::entry(const char* name) {
    if (!library_.isLoaded() && !library_.load())
        throw sdx::Error(
            QStringLiteral("Não foi possível carregar o módulo: %1").arg(library_.errorString()));
    auto function = reinterpret_cast<Entry>(library_.resolve(name));
    if (!function)
        throw sdx::Error(QStringLiteral("O módulo não tem a entrada %1: %2")
                             .arg(QLatin1String(name), library_.errorString()));
    return function;
}

} // namespace sdx::host
