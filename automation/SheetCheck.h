#pragma once
// Checks that the sheet in a closed workbook came out whole.
//
// libxlsxwriter assembles the sheet XML in a temporary file whose write errors it ignores and
// then zips that file, so a full disk at that moment gives a cut sheet in a workbook reported as
// written. The XML around the row data depends only on the sheet's extent; a small workbook of
// the same extent, written the same way, tells its size.

#include "automation/PendingFile.h"
#include "automation/XlsxBook.h"

#include <cstdint>

namespace sdx::automation {

// Throws AutomationError unless the sheet entry of the workbook at written.tempPath() holds at
// least `rowBytes` of row data plus the XML a sheet of `extent` has around it.
void checkSheetComplete(const PendingFile& written, const XlsxBook::Extent& extent,
                        std::uint64_t rowBytes);

} // namespace sdx::automation
