#pragma once
// The framework's exceptions.

#include <QString>
#include <exception>
#include <stdexcept>

namespace sdx {

// The silent abort: ends the current event handler without any further message.
// Whoever raises it has already told the user what went wrong (see MensErro).
class EAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

// An error meant for the user: its text is shown as it stands.
class ESdxError : public std::runtime_error {
public:
    explicit ESdxError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// The text to show for any exception: the framework's own text where there is one.
QString errorText(const std::exception& e);

} // namespace sdx
