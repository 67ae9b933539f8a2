#pragma once
// The name of the sheet an imported text file lands in.

#include <QString>

namespace sdx::automation {

// As the spreadsheet program names it on import: the file name without its last extension, cut
// to 31 characters, with the characters a sheet name cannot hold ([]:*?/\ and an apostrophe
// at either end) replaced by "_". "Planilha1" when nothing is left.
QString sheetNameFor(const QString& path);

} // namespace sdx::automation
