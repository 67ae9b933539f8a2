#pragma once
// The same conversion through libxlsxwriter, the most used C writer of workbooks: a reference
// whose cells the streaming writer's must equal.

#include "automation/OpenTextSaveAsArgs.h"

#include <QString>

namespace sdx::automation::test {

// Writes the text file of `import` as a workbook at `target` with libxlsxwriter, splitting and
// typing the fields with the layer's own splitter and number form. Throws std::runtime_error.
void writeReferenceWorkbook(const TextImport& import, const QString& target);

} // namespace sdx::automation::test
