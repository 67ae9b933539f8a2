#pragma once
// The one exception type of the automation layer.

#include <QString>
#include <stdexcept>

namespace sdx::automation {

// A failed automation call. what() holds the Portuguese text for the user in UTF-8.
class AutomationError : public std::runtime_error {
public:
    explicit AutomationError(const QString& message);
    QString message() const;
};

} // namespace sdx::automation
