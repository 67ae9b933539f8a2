#pragma once
// System errors as the user reads them: a Portuguese text first, the system's own (English)
// text after it in parentheses, for whoever has to look the error up.

#include <QString>

class QAbstractSocket;

namespace sdx {

// An errno value: "arquivo ou pasta inexistente (No such file or directory)".
QString SystemErrorText(int error);

// The last error of a socket: "conexão recusada (Connection refused)".
QString SocketErrorText(const QAbstractSocket& socket);

} // namespace sdx
