#pragma once
// The answer of a server call: either the server's error or a JSON result that stays in its
// received bytes until a data set decodes it. A million-row data packet is parsed once, by
// simdjson, straight into the data set's columns.

#include <QString>

#include <cstdint>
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

class PacketLoader;
class PacketPipeline;

// One answer line read piece by piece while it arrives. The rows of the result's data
// packets (the result being an array of packets) go straight into data sets, batch by batch,
// and are dropped from the text kept: what stays is the answer's frame, a few kilobytes, so
// the answer is never held whole beside the decoded rows. A packet whose rows come before its
// fields (or any text the reader does not follow) stays in the frame and is decoded at the
// end, as a whole answer would be.
class TAnswerStream {
public:
    // targets[i] receives packet i; each is emptied first. Rows are decoded in batches of
    // about `batchBytes` of text.
    explicit TAnswerStream(std::vector<TDataSet*> targets, std::size_t batchBytes = 1 << 20);
    ~TAnswerStream();
    TAnswerStream(const TAnswerStream&) = delete;
    TAnswerStream& operator=(const TAnswerStream&) = delete;

    // Takes the next bytes received. Returns how many of them belong to the line, its LF
    // included; fewer than `size` only once the line has ended.
    std::size_t feed(const char* data, std::size_t size);
    bool ended() const { return ended_; }
    bool receivedAny() const { return receivedAny_; }

    // After the line ended: the answer (see TServerResult::fromLine), its result's packets
    // left out. Raises Error when it is no JSON-RPC answer, or when the text around the
    // streamed rows is not JSON (the rows themselves are checked as they are decoded).
    TServerResult result();
    // After result(), for an answer that is no error: completes the targets. Raises
    // `wrongShape` when the result is not an array of exactly as many objects as there are
    // targets, else the first packet's Error; the targets are then left closed and empty.
    void finishPackets(const QString& wrongShape);

private:
    enum class Role : std::uint8_t { Other, Top, Result, Packet, Fields, Rows, Row };
    // What may come next in a frame: the reader follows only text that is JSON, so that it
    // never takes a value for a member it is not.
    enum class Next : std::uint8_t { FirstKey, Key, Colon, FirstValue, Value, Scalar, Comma };
    struct Frame {
        bool object;
        Role role;
        Next next;
        int elements; // arrays: elements opened so far
        int packet;   // Packet, Fields, Rows, Row: the packet's index
        std::string key;
        std::size_t frameStart; // Fields: where its text begins in frame_
    };

    void open(char c);
    bool checked() const { return !streaming() || stack_.size() < rowsDepth_; }
    bool valueStarts();
    bool scalarRun(const char* begin, const char* end);
    void append(const char* begin, const char* end);
    const char* skipInRow(const char* p, const char* end);
    void cutBatch();
    void packetFailed(int packet, const QString& message);
    bool streaming() const { return rowsDepth_ != 0; }
    std::size_t batchCapacity() const;

    std::vector<TDataSet*> targets_;
    std::vector<std::unique_ptr<PacketLoader>> loaders_;
    std::vector<bool> streamed_;
    std::vector<QString> failures_;
    std::vector<Frame> stack_;
    std::string frame_; // the answer without the streamed rows
    std::string batch_; // rows of the packet being streamed, not yet decoded
    std::size_t batchBytes_;
    std::size_t rowsDepth_ = 0; // stack depth of the streamed Rows frame; 0 when none
    int rowsPacket_ = -1;
    bool dropComma_ = false; // a batch was cut: the comma before the next row is left out
    bool rowDue_ = false;    // that comma was left out: a row must follow it
    bool inString_ = false;
    bool escaped_ = false;
    bool captureKey_ = false;
    bool ended_ = false;
    bool receivedAny_ = false;
    bool malformed_ = false; // the text outside the streamed rows is not JSON
    std::optional<TServerResult> result_;
    std::vector<bool> fieldsSeen_;             // the packet's fields were handed over
    std::unique_ptr<PacketPipeline> pipeline_; // last: it goes first, while loaders_ live
};

// Unwraps a call result: the payload on success; raises Error with the server's own text
// otherwise. The second and third arguments are kept for the callers' habit and unused.
TServerPayload CheckResultServ(const TServerResult& result, bool raise = true, int kind = 0);

} // namespace sdx
