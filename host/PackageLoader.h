#pragma once
// Loads a module package (a shared library) and finds its plain C entries. The library stays
// loaded for the life of the process: the module's screens and variables live in it.

#include <QLibrary>
#include <QString>

namespace sdx::host {

class PackageLoader {
public:
    using Entry = void (*)();

    explicit PackageLoader(const QString& path);

    const QString& path() const { return path_; }

    // The entry `name`, loading the library on first use. Raises Error with the loader's
    // own text when the library cannot be loaded or has no such entry.
    Entry entry(const char* name);

private:
    QString path_;
    QLibrary library_;
};

} // namespace sdx::host
