#pragma once
// What both ways of running the host do first: read the settings, open the host database and
// fill the host context.

#include "host/HostSettings.h"

namespace sdx::host {

// Reads `configPath` (the default place when empty), opens the database and fills
// CurrentHost() (the branch name looked up in FILIAL). Raises Error with the text to
// show.
HostSettings startHost(const QString& configPath, const QString& executableDir);

// Closes the host database connection.
void stopHost();

} // namespace sdx::host
