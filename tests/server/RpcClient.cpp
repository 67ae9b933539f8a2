/*
 * Keeps one blocking socket and one receive buffer for a test's conversation with the server.
 * Received bytes are appended to buffer_, and readLine cuts lines from it: taken_ marks what has
 * been handed out, scanned_ how far the search for an LF has gone. readSome and readInto append
 * without moving either mark, so a later readLine still returns the line from its start.
 */
#include "RpcClient.h"

#include <QDeadlineTimer>
#include <QJsonDocument>

namespace sdx::fixture {

RpcClient::RpcClient(quint16 port) {
    socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
    socket_.waitForConnected(sdxtest::kCeilingMs);
}

RpcClient::RpcClient(quint16 port, const QSslConfiguration& tls) {
    socket_.setSslConfiguration(tls);
    socket_.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port, QStringLiteral("localhost"));
    socket_.waitForEncrypted(sdxtest::kCeilingMs);
}

void RpcClient::sendRaw(const QByteArray& bytes) {
    socket_.write(bytes);
    // write() only queues; with no event loop running, these waits push the bytes out. The ceiling
    // holds for each wait, not for the sum.
    while (socket_.bytesToWrite() > 0 && socket_.waitForBytesWritten(sdxtest::kCeilingMs)) {}
}

QByteArray RpcClient::readLine(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        // Only the bytes not looked at yet: an answer of many megabytes comes in many reads.
        const qsizetype lf = buffer_.indexOf('\n', std::max(taken_, scanned_));
        if (lf >= 0) {
            QByteArray line = buffer_.mid(taken_, lf - taken_);
            // With "ab\ncd\n" the first call finds the LF at 2, returns "ab" and sets taken_ to 3;
            // the next finds 5 and returns "cd". The front is cut off only past 1 MiB, since each
            // cut moves the bytes behind it.
            taken_ = lf + 1;
            scanned_ = taken_;
            if (taken_ > (1 << 20)) {
                buffer_.remove(0, taken_);
                taken_ = scanned_ = 0;
            }
            return line;
        }
        scanned_ = buffer_.size();
        // Comes before the check for a closed connection, so that lines received ahead of the
        // close are still returned.
        if (socket_.bytesAvailable() > 0) {
            buffer_ += socket_.readAll();
            continue;
        }
        // A partial line stays in buffer_, and a later call can complete it.
        if (deadline.hasExpired() || socket_.state() != QAbstractSocket::ConnectedState) return {};
        socket_.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
}

QByteArray RpcClient::readSome(int timeoutMs) {
    if (buffer_.size() == taken_ && socket_.bytesAvailable() == 0)
        socket_.waitForReadyRead(timeoutMs);
    buffer_ += socket_.read(4096);
    return buffer_.mid(taken_);
}

qsizetype RpcClient::readInto(qsizetype bytes, int timeoutMs) {
    // Qt would otherwise take all that the kernel holds at each wait.
    socket_.setReadBufferSize(64 * 1024);
    QDeadlineTimer deadline(timeoutMs);
    qsizetype got = 0;
    while (got < bytes) {
        if (socket_.bytesAvailable() == 0) {
            if (deadline.hasExpired() || socket_.state() != QAbstractSocket::ConnectedState) break;
            socket_.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
            continue;
        }
        const QByteArray piece = socket_.read(bytes - got);
        buffer_ += piece;
        got += piece.size();
        if (piece.contains('\n')) break;
    }
    return got;
}

// Text that is not a JSON object, such as the empty line of a timed-out read, gives an empty
// object. errorCode is 0 for that too, so only "result" proves success.
QJsonObject RpcClient::parse(const QByteArray& line) {
    return QJsonDocument::fromJson(line).object();
}

QJsonObject RpcClient::call(const QString& method, const QJsonArray& params) {
    QJsonObject request{
        {"jsonrpc", "2.0"}, {"id", nextId_++}, {"method", method}, {"params", params}};
    sendLine(QJsonDocument(request).toJson(QJsonDocument::Compact));
    // Takes the next line without comparing ids: answers to earlier requests must have been read
    // first.
    return parse(readLine());
}

bool RpcClient::open() {
    return call(QStringLiteral("open"), {QStringLiteral("Sdx16150.rdmArqPadraoRetorno")})
        .contains(QLatin1String("result"));
}

bool RpcClient::waitClosed() {
    QDeadlineTimer deadline(sdxtest::kCeilingMs);
    while (socket_.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket_.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        // Unread bytes would fill a read buffer limited by readInto and hide the close behind
        // them.
        socket_.readAll();
    }
    return socket_.state() != QAbstractSocket::ConnectedState;
}

int errorCode(const QJsonObject& answer) { return answer["error"].toObject()["code"].toInt(); }

QString errorText(const QJsonObject& answer) {
    return answer["error"].toObject()["message"].toString();
}

QJsonArray allOf(const QString& branch, const QString& start, const QString& end) {
    // One branch, six pairs of "" and "T", two dates: 1 + 12 + 2 = 15. Tests replace entries by
    // index, so the order matters.
    return {branch, "", "T", "", "T", "", "T", "", "T", "", "T", "", "T", start, end};
}

} // namespace sdx::fixture
