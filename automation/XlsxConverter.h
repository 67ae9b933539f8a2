#pragma once
// The conversion itself: a delimited Windows-1252 text file streamed into an .xlsx workbook.

#include "automation/Arguments.h"
#include "automation/TextImport.h"

#include <QString>

namespace sdx::automation {

// Writes the text file described by `source` as an Office Open XML workbook at `target`, one
// sheet row per line from the first line that `source` keeps, one cell per non-empty field.
// Text columns hold the field exactly as read; a general column holds a number when the field
// has the writer's number form (see parseGeneralNumber) and the text otherwise.
//
// Rows stream from the file to the workbook (libxlsxwriter in constant-memory mode, its row
// data in a temporary file in the target's folder), so memory does not grow with the row count.
// The save is atomic: the workbook is written under a temporary name in the target's folder
// and renamed over `target` only when complete; on any failure no file appears under `target`
// and an older one is left intact.
//
// Throws AutomationError, with libxlsxwriter's or the system's text inside, when the file
// cannot be read, a line has more than kSheetMaxColumns fields or a field more than 32767
// characters, the file has more than `maxRows` rows (at most kSheetMaxRows), or writing fails.
void convertTextToXlsx(const TextImport& source, const QString& target,
                       unsigned maxRows = kSheetMaxRows);

} // namespace sdx::automation
