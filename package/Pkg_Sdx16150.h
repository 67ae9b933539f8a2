#pragma once
// The module's entries for the host, exported as plain C symbols.

#include <QtGlobal>

extern "C" {
// Opens the screen: creates it the first time, shows it every time. A failure while creating
// it reaches the caller unchanged (as a C++ exception).
Q_DECL_EXPORT void IniProc();
Q_DECL_EXPORT void CriaArqPadraoRetorno();
}
