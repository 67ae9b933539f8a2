#pragma once
// The exceptions of every library: one base with the text meant for the user, and the silent
// abort of the screens.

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

// An error meant for the user: its Portuguese text is shown as it stands and carries the
// library's own text (driver, file system, zip) where there is one. Each library derives its
// own kind only where a caller must tell the kinds apart.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

// The text to show for any exception: the error's own text where there is one.
QString errorText(const std::exception& e);

} // namespace sdx
