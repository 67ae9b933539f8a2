/*
 * Turns errno values and socket errors into Portuguese text with the system's or Qt's own wording
 * in parentheses. Two switch tables supply the Portuguese part, and one helper joins it to the
 * detail, so both kinds of error come out in the same shape. The functions keep no state: the
 * error arrives as an argument or is read from the socket passed in.
 */
#include "framework/SystemErrorText.h"

#include <QAbstractSocket>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace sdx {

namespace {

// An empty detail leaves the text alone, so no empty parentheses appear. The comparison covers the
// whole string and ignores case only: a detail that differs by even one word is still appended.
QString withDetail(const QString& text, const QString& detail) {
    // Qt's own texts come translated where Qt's translations are installed: a detail that
    // says the same as our text ("Conexão recusada") is not said twice.
    if (detail.isEmpty() || detail.compare(text, Qt::CaseInsensitive) == 0) return text;
    // Both values go into a single arg call, so a "%1" that happens to occur inside text is not
    // taken for a placeholder.
    return QStringLiteral("%1 (%2)").arg(text, detail);
}

// Codes that read the same to the user share one text, as EACCES and EPERM do; the English detail
// added by the caller still tells them apart.
QString portugueseErrno(int error) {
    switch (error) {
    case ENOENT: return QStringLiteral("arquivo ou pasta inexistente");
    case EACCES:
    case EPERM: return QStringLiteral("permissão negada");
    case EEXIST: return QStringLiteral("o arquivo já existe");
    case ENOTDIR: return QStringLiteral("uma parte do caminho não é uma pasta");
    case EISDIR: return QStringLiteral("o caminho é uma pasta");
    case ENOSPC: return QStringLiteral("não há espaço livre no disco");
#ifdef EDQUOT
    // Not every platform defines EDQUOT, so without the guard the switch would not compile there.
    case EDQUOT: return QStringLiteral("a cota de disco foi excedida");
#endif
    case EFBIG: return QStringLiteral("o arquivo passa do tamanho permitido");
    case EROFS: return QStringLiteral("o disco só permite leitura");
    case ENAMETOOLONG: return QStringLiteral("o nome do arquivo é longo demais");
    case EMFILE:
    case ENFILE: return QStringLiteral("arquivos abertos demais");
    case EIO: return QStringLiteral("erro de entrada e saída no disco");
    case EBUSY:
    case ETXTBSY: return QStringLiteral("o arquivo está em uso");
    case EXDEV: return QStringLiteral("não é possível mover entre discos diferentes");
    case ENOTEMPTY: return QStringLiteral("a pasta não está vazia");
    case ELOOP: return QStringLiteral("o caminho tem ligações simbólicas em laço");
    case ENOMEM: return QStringLiteral("memória insuficiente");
    case ECONNREFUSED: return QStringLiteral("conexão recusada");
    case ETIMEDOUT: return QStringLiteral("tempo de espera esgotado");
    case ENETUNREACH:
    case EHOSTUNREACH: return QStringLiteral("a rede ou o servidor não está acessível");
    // The number stays in the text, so a code outside the table can still be looked up: EBADF, 9
    // on Linux, begins "erro do sistema 9".
    default: return QStringLiteral("erro do sistema %1").arg(error);
    }
}

QString portugueseSocket(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return QStringLiteral("conexão recusada");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("o servidor encerrou a conexão");
    case QAbstractSocket::HostNotFoundError: return QStringLiteral("servidor não encontrado");
    case QAbstractSocket::SocketAccessError: return QStringLiteral("acesso negado");
    case QAbstractSocket::SocketResourceError:
        return QStringLiteral("recursos do sistema esgotados");
    case QAbstractSocket::SocketTimeoutError: return QStringLiteral("tempo de espera esgotado");
    case QAbstractSocket::NetworkError: return QStringLiteral("erro de rede");
    case QAbstractSocket::AddressInUseError: return QStringLiteral("endereço já em uso");
    case QAbstractSocket::TemporaryError: return QStringLiteral("erro temporário de rede");
    case QAbstractSocket::UnknownSocketError: return QStringLiteral("erro desconhecido");
    // Proxy and TLS errors are among those that land here; the detail from errorString() then
    // carries the specifics.
    default: return QStringLiteral("erro de comunicação");
    }
}

} // namespace

// The code is a parameter and errno is not read here, so a caller must save errno before any other
// call that could overwrite it.
QString SystemErrorText(int error) {
    return withDetail(portugueseErrno(error),
                      QString::fromStdString(std::generic_category().message(error)));
}

QString SystemFailureText(const QString& sentence, int error) {
    return QStringLiteral("%1: %2").arg(sentence, SystemErrorText(error));
}

// Reads the socket's current error and errorString() together, so call it before the socket is
// used again and the pair changes.
QString SocketErrorText(const QAbstractSocket& socket) {
    return withDetail(portugueseSocket(socket.error()), socket.errorString());
}

} // namespace sdx
