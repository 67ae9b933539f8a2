#pragma once
// The seam between the automation client and the program that does the work: one backend
// object is one session of the spreadsheet program. Tests replace the factory to make the
// program absent or a conversion fail.

#include "automation/OpenTextSaveAsArgs.h"
#include "automation/XlsxConverter.h"

#include <QString>
#include <functional>
#include <memory>

namespace sdx::automation {

class Backend {
public:
    virtual ~Backend() = default;
    // Writes the text file `source` (already checked) as an .xlsx workbook at `fileName`,
    // replacing an older file atomically; `progress`, when set, hears the rows written.
    // Throws AutomationError.
    virtual void saveWorkbook(const TextImport& source, const QString& fileName,
                              const ConversionProgress& progress) = 0;
    // Ends the session; the object is released right after, whether or not this throws.
    virtual void quit() = 0;
};

// Starts a session. Throws AutomationError, or returns null, when the program is absent.
using BackendFactory = std::function<std::unique_ptr<Backend>()>;

// The default program: the streaming workbook writer with `options` (compression, workers;
// a lower row limit lets tests reach the limit with a small file).
BackendFactory xlsxBackendFactory(ConversionOptions options = {});

} // namespace sdx::automation
