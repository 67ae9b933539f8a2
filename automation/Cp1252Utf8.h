#pragma once
// Windows-1252 text to the UTF-8 that libxlsxwriter takes.

#include <string>
#include <string_view>

namespace sdx::automation {

// Appends `cp1252` to `out` as UTF-8. The five bytes the code page leaves undefined become
// U+FFFD. A NUL byte, which a C string cannot carry, becomes "_x0000_", the form the workbook
// uses for the other control characters.
void appendCp1252AsUtf8(std::string& out, std::string_view cp1252);

} // namespace sdx::automation
