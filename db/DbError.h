#pragma once

#include <QString>
#include <stdexcept>

namespace sdx::db {

// A failure of the host database or of its settings. The message is Portuguese text for
// the user and carries the driver's own text when there is one.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

} // namespace sdx::db
