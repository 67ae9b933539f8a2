#pragma once
// The one exception type of the automation layer.

#include "framework/Errors.h"

namespace sdx::automation {

// A failed automation call, with the Portuguese text for the user.
class AutomationError : public sdx::Error {
public:
    using Error::Error;
};

} // namespace sdx::automation
