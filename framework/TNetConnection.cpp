#include "framework/TNetConnection.h"

#include "framework/Errors.h"
#include "framework/HostContext.h"
#include "framework/SystemErrorText.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <simdjson.h>

#include <algorithm>
#include <optional>

namespace sdx {

TNetArg TNetArg::Text(const QString& value) {
    TNetArg a;
    a.text_ = value;
    return a;
}

TNetArg TNetArg::TextRef(QString& variable) { return Text(variable); }

TNetArg TNetArg::Date(const QDate& value) {
    TNetArg a;
    a.text_ =
        value.isValid() ? value.toString(QStringLiteral("yyyy-MM-dd")) + "T00:00:00" : QString();
    return a;
}
ECancelled::ECancelled()
    : Error(QStringLiteral("Consulta ao servidor de aplicação cancelada pelo usuário.")) {}

TNetConnection::TNetConnection(QObject* parent) : QObject(parent) {}
TNetConnection::~TNetConnection() = default;

bool TNetConnection::Connected() const {
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

void TNetConnection::Close() {
    if (socket_) {
        socket_->abort();
        socket_.reset();
    }
}

void TNetConnection::Cancel() {
    if (!waiting_) return;
    cancelled_ = true;
    if (loop_) loop_->quit();
}

void TNetConnection::failClosed(const QString& message) {
    Close();
    if (cancelled_) {
        cancelled_ = false;
        throw ECancelled();
    }
    throw sdx::Error(message);
}

// Waits, painting (and with InputWhileWaiting taking input), until `done` holds, the
// connection drops, the call is cancelled or the time is up.
bool TNetConnection::waitFor(QTcpSocket& socket, const std::function<bool()>& done, int timeoutMs) {
    if (done()) return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    auto check = [&] {
        if (done() || socket.state() == QAbstractSocket::UnconnectedState) loop.quit();
    };
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, check);
    QObject::connect(&socket, &QTcpSocket::connected, &loop, check);
    if (auto* tls = qobject_cast<QSslSocket*>(&socket))
        QObject::connect(tls, &QSslSocket::encrypted, &loop, check);
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop_ = &loop;
    waiting_ = true;
    struct Reset {
        TNetConnection* c;
        ~Reset() {
            c->loop_ = nullptr;
            c->waiting_ = false;
        }
    } reset{this};
    if (!cancelled_)
        loop.exec(InputWhileWaiting ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    return !cancelled_ && done();
}

void TNetConnection::Open() {
    Close();
    if (OnBeforeConnect) OnBeforeConnect(*this);
    if (Host.isEmpty() || Port == 0)
        throw sdx::Error(QStringLiteral("Servidor de aplicação não configurado (endereço %1, "
                                        "porta %2).")
                             .arg(Host)
                             .arg(Port));
    connectSocket();
    const qint64 id = nextId_++;
    opening_ = true;
    struct Opened {
        bool& flag;
        ~Opened() { flag = false; }
    } opened{opening_};
    TServerResult r = exchange(requestLine(id, QStringLiteral("open"), QJsonArray{ServerName}), id);
    if (r.IsError()) failClosed(r.ErrorMessage());
}

QString TNetConnection::where() const { return QStringLiteral("%1:%2").arg(Host).arg(Port); }

// Connects, and over TLS makes the handshake: the server's certificate checked against the CA
// and the name, this host's certificate shown when the server asks for one.
void TNetConnection::connectSocket() {
    const TlsClientSettings tls = Tls.enabled ? Tls : CurrentHost().serverTls;
    if (!tls.enabled) {
        socket_ = std::make_unique<QTcpSocket>();
        socket_->setReadBufferSize(0);
        socket_->connectToHost(Host, Port);
        QTcpSocket& s = *socket_;
        if (!waitFor(
                s, [&s] { return s.state() == QAbstractSocket::ConnectedState; }, 15000))
            failClosed(QStringLiteral("Não foi possível conectar ao servidor de aplicação %1: %2")
                           .arg(where(), SocketErrorText(s)));
        return;
    }
    const QSslConfiguration configuration = clientTlsConfiguration(tls);
    auto secure = std::make_unique<QSslSocket>();
    QSslSocket& s = *secure;
    socket_ = std::move(secure);
    s.setReadBufferSize(0);
    s.setSslConfiguration(configuration);
    const QString name = tls.name.isEmpty() ? Host : tls.name;
    s.setPeerVerifyName(name);
    tlsProblems_.clear();
    QObject::connect(&s, &QSslSocket::sslErrors, &s, [this](const QList<QSslError>& errors) {
        tlsProblems_ = tlsErrorsText(errors);
    });
    s.connectToHostEncrypted(Host, Port, name);
    if (waitFor(
            s, [&s] { return s.isEncrypted(); }, 15000))
        return;
    if (!tlsProblems_.isEmpty())
        failClosed(QStringLiteral("O servidor de aplicação %1 não pôde ser verificado, e a "
                                  "conexão segura foi recusada: %2.")
                       .arg(where(), tlsProblems_));
    if (tlsRefused(s))
        failClosed(QStringLiteral("Não foi possível estabelecer a conexão segura com o servidor "
                                  "de aplicação %1: o servidor recusou o TLS ou o certificado "
                                  "deste computador (%2)")
                       .arg(where(), s.errorString()));
    failClosed(QStringLiteral("Não foi possível conectar ao servidor de aplicação %1: %2")
                   .arg(where(), SocketErrorText(s)));
}

// A failure of TLS itself (the server sent an alert, or the handshake broke): the server is
// there, and a second attempt would meet the same refusal.
bool TNetConnection::tlsRefused(const QTcpSocket& socket) const {
    if (!qobject_cast<const QSslSocket*>(&socket)) return false;
    const QAbstractSocket::SocketError e = socket.error();
    return e == QAbstractSocket::SslHandshakeFailedError ||
           e == QAbstractSocket::SslInternalError || e == QAbstractSocket::SslInvalidUserDataError;
}

QByteArray TNetConnection::requestLine(qint64 id, const QString& method,
                                       const QJsonArray& params) const {
    QJsonObject req{{"jsonrpc", "2.0"}, {"id", double(id)}, {"method", method}, {"params", params}};
    return QJsonDocument(req).toJson(QJsonDocument::Compact);
}

// Waits for more bytes of an answer. A timeout, a cancel or a broken connection closes the
// connection and raises; the silence of a server and a broken connection may be cured by a
// new connection.
void TNetConnection::waitForMore(QTcpSocket& s, const QElapsedTimer& clock,
                                 const QElapsedTimer& sinceByte, bool receivedAny) {
    const int left = TimeoutMs - int(clock.elapsed());
    if (left <= 0)
        failClosed(QStringLiteral("O servidor de aplicação não respondeu a tempo; a "
                                  "conexão foi encerrada."));
    const int quiet = ProgressTimeoutMs - int(sinceByte.elapsed());
    if (ProgressTimeoutMs > 0 && quiet <= 0) {
        retryable_ = true;
        failClosed(QStringLiteral("O servidor de aplicação ficou %1 s sem enviar dados; a "
                                  "conexão foi encerrada.")
                       .arg(QLocale(QLocale::Portuguese, QLocale::Brazil)
                                .toString(ProgressTimeoutMs / 1000.0, 'g', 3)));
    }
    waitFor(
        s, [&s] { return s.bytesAvailable() > 0; },
        ProgressTimeoutMs > 0 ? std::min(left, quiet) : left);
    if (cancelled_) failClosed(QString());
    if (s.bytesAvailable() == 0 && s.state() != QAbstractSocket::ConnectedState) {
        // Over TLS 1.3 the server checks this host's certificate after the client's side of
        // the handshake is over: its refusal comes as the first thing read.
        // A server that does not take this host's certificate may also just close: over TLS
        // that happens right after the handshake, before the answer to "open".
        if (tlsRefused(s) || (opening_ && !receivedAny && qobject_cast<QSslSocket*>(&s)))
            failClosed(QStringLiteral("O servidor de aplicação %1 recusou a conexão segura: o "
                                      "certificado deste computador não foi aceito, e o "
                                      "registro do servidor diz o motivo (%2)")
                           .arg(where(), s.errorString()));
        retryable_ = true;
        failClosed(QStringLiteral("A conexão com o servidor de aplicação foi "
                                  "interrompida: %1")
                       .arg(SocketErrorText(s)));
    }
}

// Feeds one answer line into `stream` as its bytes arrive. Every failure closes the
// connection.
void TNetConnection::readStreamed(QTcpSocket& s, TAnswerStream& stream) {
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer sinceByte;
    sinceByte.start();
    std::vector<char> chunk(1 << 20);
    for (;;) {
        qint64 n;
        while ((n = s.read(chunk.data(), qint64(chunk.size()))) > 0) {
            sinceByte.restart();
            const std::size_t used = stream.feed(chunk.data(), std::size_t(n));
            if (stream.ended()) {
                if (used != std::size_t(n) || s.bytesAvailable() > 0)
                    // One request is outstanding at a time: bytes after its answer belong to
                    // no call.
                    failClosed(QStringLiteral("Resposta inválida do servidor de aplicação: dados "
                                              "além da resposta; a conexão foi encerrada."));
                return;
            }
        }
        if (n < 0 && s.state() == QAbstractSocket::ConnectedState) {
            retryable_ = true;
            failClosed(QStringLiteral("A conexão com o servidor de aplicação foi "
                                      "interrompida: %1")
                           .arg(SocketErrorText(s)));
        }
        waitForMore(s, clock, sinceByte, stream.receivedAny());
    }
}

// Reads one answer line, without its LF. Every failure closes the connection.
std::string TNetConnection::readLine(QTcpSocket& s) {
    // The answer can be hundreds of megabytes: read straight into one growing buffer that
    // keeps room for simdjson's padding, and look for the LF only in the new bytes.
    std::string buffer;
    std::size_t scanned = 0;
    std::size_t lineEnd = std::string::npos;
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer sinceByte;
    sinceByte.start();
    auto pump = [&]() -> bool {
        qint64 n;
        while ((n = s.bytesAvailable()) > 0) {
            sinceByte.restart();
            std::size_t old = buffer.size();
            if (buffer.capacity() < old + n + simdjson::SIMDJSON_PADDING)
                buffer.reserve(std::max<std::size_t>((old + n) * 2, 1 << 16) +
                               simdjson::SIMDJSON_PADDING);
            buffer.resize(old + n);
            qint64 got = s.read(buffer.data() + old, n);
            buffer.resize(old + std::size_t(std::max<qint64>(got, 0)));
            std::size_t pos = buffer.find('\n', scanned);
            if (pos != std::string::npos) {
                lineEnd = pos;
                return true;
            }
            scanned = buffer.size();
        }
        return false;
    };
    while (!pump()) waitForMore(s, clock, sinceByte, !buffer.empty());
    if (lineEnd + 1 != buffer.size())
        // One request is outstanding at a time: bytes after its answer belong to no call.
        failClosed(QStringLiteral("Resposta inválida do servidor de aplicação: dados além da "
                                  "resposta; a conexão foi encerrada."));
    buffer.resize(lineEnd);
    return buffer;
}

// Sends one request line; a failed write closes the connection.
void TNetConnection::sendLine(const QByteArray& request) {
    QTcpSocket& s = *socket_;
    const QByteArray line = request + '\n';
    if (s.write(line) != line.size()) {
        retryable_ = true;
        failClosed(
            QStringLiteral("Falha ao enviar ao servidor de aplicação: %1").arg(SocketErrorText(s)));
    }
}

// Sends one request line and takes its answer, which must carry the request's id.
TServerResult TNetConnection::exchange(const QByteArray& request, qint64 id) {
    sendLine(request);
    std::string answer = readLine(*socket_);
    std::optional<TServerResult> r;
    try {
        r = TServerResult::fromLine(std::move(answer));
    } catch (const Error& e) {
        failClosed(e.message() + QStringLiteral(" A conexão foi encerrada."));
    }
    return checkedAnswer(std::move(*r), id);
}

// An answer must carry the request's id; anything else closes the connection.
TServerResult TNetConnection::checkedAnswer(TServerResult r, qint64 id) {
    if (!r.Id()) {
        // Access denied before any request (a revoked certificate): the server is there and
        // turns this host away.
        if (r.IsError() && r.ErrorCode() == -32005)
            failClosed(QStringLiteral("O servidor de aplicação %1 recusou este computador: %2")
                           .arg(where(), r.ErrorMessage()));
        // The server could not read the request; its error, if any, says why.
        failClosed(r.IsError() && !r.ErrorMessage().isEmpty()
                       ? r.ErrorMessage()
                       : QStringLiteral("Resposta inválida do servidor de aplicação: sem "
                                        "identificação; a conexão foi encerrada."));
    }
    if (*r.Id() != id)
        failClosed(QStringLiteral("O servidor de aplicação respondeu a outra chamada (resposta "
                                  "%1, pedido %2); a conexão foi encerrada.")
                       .arg(*r.Id())
                       .arg(id));
    return r;
}

// The calls only read: a try that a new connection may cure (a server that closed an idle
// connection, went away or went silent in the middle of an answer, or turned the call away
// as busy) is made once more on a new connection, which a balancer gives to a server that
// works. Nothing of the first try is kept.
TServerResult TNetConnection::withOneRetry(const std::function<TServerResult()>& attempt) {
    constexpr int kBusy = -32000;
    cancelled_ = false;
    QString firstCause;
    for (int round = 0;; ++round) {
        retryable_ = false;
        try {
            if (!Connected()) Open();
            TServerResult r = attempt();
            if (round == 0 && r.IsError() && r.ErrorCode() == kBusy) {
                firstCause = r.ErrorMessage();
                Close();
                continue;
            }
            return r;
        } catch (const ECancelled&) {
            throw;
        } catch (const Error& e) {
            if (round > 0) {
                QString first = firstCause.trimmed();
                while (first.endsWith(u'.')) first.chop(1);
                throw sdx::Error(
                    QStringLiteral("Na primeira tentativa: %1; na segunda, em nova conexão: %2")
                        .arg(first, e.message()));
            }
            if (!retryable_) throw;
            firstCause = e.message();
            Close();
        }
    }
}

TServerResult TNetConnection::Call(const QString& method, const std::vector<TNetArg>& args) {
    QJsonArray params;
    for (const TNetArg& a : args) params.append(a.wireText());
    TServerResult r = withOneRetry([&] {
        const qint64 id = nextId_++;
        return exchange(requestLine(id, method, params), id);
    });
    if (ThrowException && r.IsError()) CheckResultServ(r);
    return r;
}

TServerResult TNetConnection::CallInto(const QString& method, const std::vector<TNetArg>& args,
                                       const std::vector<TClientDataSet*>& targets,
                                       const QString& wrongShape) {
    QJsonArray params;
    for (const TNetArg& a : args) params.append(a.wireText());
    // Fresh data sets shaped like the targets receive the rows, so that the targets keep what
    // they hold until the whole answer is in; each try starts from empty ones.
    std::vector<std::unique_ptr<TClientDataSet>> fresh;
    std::optional<TAnswerStream> stream;
    TServerResult r = withOneRetry([&] {
        stream.reset();
        fresh.clear();
        std::vector<TDataSet*> freshTargets;
        for (TClientDataSet* target : targets) {
            fresh.push_back(std::make_unique<TClientDataSet>());
            target->PrepareFresh(*fresh.back());
            freshTargets.push_back(fresh.back().get());
        }
        const qint64 id = nextId_++;
        sendLine(requestLine(id, method, params));
        stream.emplace(freshTargets);
        readStreamed(*socket_, *stream);
        std::optional<TServerResult> answer;
        try {
            answer = stream->result();
        } catch (const Error& e) {
            failClosed(e.message() + QStringLiteral(" A conexão foi encerrada."));
        }
        return checkedAnswer(std::move(*answer), id);
    });
    if (r.IsError()) {
        if (ThrowException) CheckResultServ(r);
        return r;
    }
    stream->finishPackets(wrongShape);
    for (std::size_t i = 0; i < targets.size(); ++i) targets[i]->TakeData(*fresh[i]);
    return r;
}

} // namespace sdx
