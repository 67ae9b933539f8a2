#pragma once
// System errors as the user reads them: a Portuguese text first, the system's own (English)
// text after it in parentheses, for whoever has to look the error up.

#include <QString>

class QAbstractSocket;

namespace sdx {

// An errno value: "arquivo ou pasta inexistente (No such file or directory)".
QString SystemErrorText(int error);

// A failed system call in a sentence of the caller's: "Não foi possível apagar o arquivo
// "…": permissão negada (Permission denied)". Every failure of a file, a folder or a socket is
// worded so: the Portuguese sentence naming what the user knows, then this text.
QString SystemFailureText(const QString& sentence, int error);

// The last error of a socket: "conexão recusada (Connection refused)".
QString SocketErrorText(const QAbstractSocket& socket);

} // namespace sdx
