/*
 * Keeps the message as UTF-8 in what() and decodes it again for display.
 */
#include "automation/AutomationError.h"

namespace sdx::automation {

AutomationError::AutomationError(const QString& message)
    : std::runtime_error(message.toStdString()) {}

QString AutomationError::message() const { return QString::fromUtf8(what()); }

} // namespace sdx::automation
