#pragma once

#include "framework/Errors.h"

namespace sdx::server {

// JSON-RPC error codes of the protocol (docs/protocol.md).
enum class ErrorCode : int {
    ParseError = -32700,     // the line is not valid JSON
    InvalidRequest = -32600, // not a valid JSON-RPC request
    MethodNotFound = -32601,
    InvalidParams = -32602, // wrong number or type of arguments, bad date, bad key list
    InternalError = -32603,
    Busy = -32000, // too many connections or queued requests
    UnknownModule = -32001,
    NotOpened = -32002, // no module opened on this connection
    TooLarge = -32003,  // request over the size limit; the connection is then closed
    Database = -32004,  // database unavailable or failing
};

// A request that gets an error answer: the code and the Portuguese text the client shows.
class RpcError : public sdx::Error {
public:
    RpcError(ErrorCode code, const QString& message) : Error(message), code_(code) {}
    ErrorCode code() const noexcept { return code_; }

private:
    ErrorCode code_;
};

} // namespace sdx::server
