#include "framework/TNetConnection.h"

#include "framework/Errors.h"
#include "framework/SystemErrorText.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>

#include <simdjson.h>

#include <algorithm>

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

namespace {

// Waits, painting but taking no user input, until `done` holds or the time is up.
bool waitFor(QTcpSocket& socket, const std::function<bool()>& done, int timeoutMs) {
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
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return done();
}

} // namespace

void TNetConnection::Open() {
    Close();
    if (OnBeforeConnect) OnBeforeConnect(*this);
    if (Host.isEmpty() || Port == 0)
        throw sdx::Error(QStringLiteral("Servidor de aplicação não configurado (endereço %1, "
                                        "porta %2).")
                             .arg(Host)
                             .arg(Port));
    socket_ = std::make_unique<QTcpSocket>();
    socket_->setReadBufferSize(0);
    socket_->connectToHost(Host, Port);
    QTcpSocket& s = *socket_;
    if (!waitFor(
            s, [&s] { return s.state() == QAbstractSocket::ConnectedState; }, 15000)) {
        QString why = SocketErrorText(s);
        Close();
        throw sdx::Error(QStringLiteral("Não foi possível conectar ao servidor de aplicação "
                                        "%1:%2: %3")
                             .arg(Host)
                             .arg(Port)
                             .arg(why));
    }
    QJsonObject req{{"jsonrpc", "2.0"},
                    {"id", double(nextId_++)},
                    {"method", "open"},
                    {"params", QJsonArray{ServerName}}};
    TServerResult r =
        TServerResult::fromLine(exchange(QJsonDocument(req).toJson(QJsonDocument::Compact)));
    if (r.IsError()) {
        Close();
        throw sdx::Error(r.ErrorMessage());
    }
}

QByteArray TNetConnection::requestLine(const QString& method, const std::vector<TNetArg>& args) {
    QJsonArray params;
    for (const TNetArg& a : args) params.append(a.wireText());
    QJsonObject req{
        {"jsonrpc", "2.0"}, {"id", double(nextId_++)}, {"method", method}, {"params", params}};
    return QJsonDocument(req).toJson(QJsonDocument::Compact);
}

// Sends one request line and returns the answer line without its LF.
std::string TNetConnection::exchange(const QByteArray& request) {
    QTcpSocket& s = *socket_;
    QByteArray line = request + '\n';
    if (s.write(line) != line.size())
        throw sdx::Error(
            QStringLiteral("Falha ao enviar ao servidor de aplicação: %1").arg(s.errorString()));

    // The answer can be hundreds of megabytes: read straight into one growing buffer that
    // keeps room for simdjson's padding, and look for the LF only in the new bytes.
    std::string buffer;
    std::size_t scanned = 0;
    std::size_t lineEnd = std::string::npos;
    QElapsedTimer clock;
    clock.start();
    auto pump = [&]() -> bool {
        qint64 n;
        while ((n = s.bytesAvailable()) > 0) {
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
    while (!pump()) {
        int left = TimeoutMs - int(clock.elapsed());
        if (left <= 0)
            throw sdx::Error(QStringLiteral("O servidor de aplicação não respondeu a tempo."));
        waitFor(
            s, [&s] { return s.bytesAvailable() > 0; }, left);
        if (s.bytesAvailable() == 0 && s.state() != QAbstractSocket::ConnectedState) {
            QString why = s.errorString();
            Close();
            throw sdx::Error(QStringLiteral("A conexão com o servidor de aplicação foi "
                                            "interrompida: %1")
                                 .arg(why));
        }
    }
    buffer.resize(lineEnd);
    return buffer;
}

TServerResult TNetConnection::Call(const QString& method, const std::vector<TNetArg>& args) {
    // A server closes idle connections: a connection found closed is opened again, and a call
    // whose connection broke is sent once more on a new one (the calls only read).
    if (!Connected()) Open();
    QByteArray request = requestLine(method, args);
    std::string answer;
    try {
        answer = exchange(request);
    } catch (const Error&) {
        if (Connected()) throw;
        Open();
        answer = exchange(request);
    }
    TServerResult r = TServerResult::fromLine(std::move(answer));
    if (ThrowException && r.IsError()) CheckResultServ(r);
    return r;
}

} // namespace sdx
