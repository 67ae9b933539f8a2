#pragma once

#include "framework/Errors.h"

namespace sdx::db {

// A failure of the host database or of its settings. The message is Portuguese text for
// the user and carries the driver's own text when there is one.
class DbError : public sdx::Error {
public:
    using Error::Error;
};

} // namespace sdx::db
