#pragma once
// The message list of a form: ordered "KEY|Text" lines looked up by key.

#include <QString>
#include <QStringList>

namespace sdx {

class TMessages {
public:
    TMessages() = default;
    explicit TMessages(QStringList lines) : lines_(std::move(lines)) {}

    void SetLines(QStringList lines) { lines_ = std::move(lines); }
    const QStringList& Lines() const { return lines_; }

    // The text stored for `key` (compared exactly). An unknown key is a programming error
    // and raises Error naming the key.
    QString Msg(const QString& key) const;

private:
    QStringList lines_;
};

} // namespace sdx
