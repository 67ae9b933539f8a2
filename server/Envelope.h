#pragma once

#include "server/AnswerWriter.h"
#include "server/RpcError.h"

#include <QByteArray>
#include <QJsonValue>

namespace sdx::server {

// The JSON text of a request id, echoed unchanged in its answer: a number, a string or null.
QByteArray idText(const QJsonValue& id);

// A whole error answer line (LF included).
QByteArray errorAnswer(QByteArrayView id, ErrorCode code, const QString& message);

// A result answer: beginResult, the result value, endResult (which writes the LF).
void beginResult(AnswerWriter& out, QByteArrayView id);
void endResult(AnswerWriter& out);

} // namespace sdx::server
