#pragma once
// The answer of a server call: either the server's error or a JSON result that stays in its
// received bytes until a data set decodes it. A million-row data packet is parsed once, by
// simdjson, straight into the data set's columns.

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sdx {

class TDataSet;
struct ServerAnswer;

// A value inside a call's result: the result itself or an element of it.
class TServerPayload {
public:
    TServerPayload() = default;
    TServerPayload Element(int index) const; // element `index` of an array
    // True when the value is an array of exactly `count` objects.
    bool IsArrayOfObjects(int count) const;
    // Decodes the value as a data packet into `ds` (see TClientDataSet::SetData).
    void DecodeInto(TDataSet& ds) const;

private:
    friend class TServerResult;
    std::shared_ptr<const ServerAnswer> answer_;
    std::vector<int> path_;
};

class TServerResult {
public:
    // Takes one answer line as received (without its LF). Raises Error when it is not a
    // JSON-RPC answer.
    static TServerResult fromLine(std::string line);

    bool IsError() const { return isError_; }
    // The answer's id: the request's id that the server echoes; none when it sent null (it
    // could not read the request) or no id at all.
    std::optional<qint64> Id() const { return id_; }
    int ErrorCode() const { return errorCode_; }
    const QString& ErrorMessage() const { return errorMessage_; }
    TServerPayload Payload() const;

private:
    std::shared_ptr<const ServerAnswer> answer_;
    std::optional<qint64> id_;
    bool isError_ = false;
    int errorCode_ = 0;
    QString errorMessage_;
};

// Unwraps a call result: the payload on success; raises Error with the server's own text
// otherwise. The second and third arguments are kept for the callers' habit and unused.
TServerPayload CheckResultServ(const TServerResult& result, bool raise = true, int kind = 0);

} // namespace sdx
