#pragma once

namespace sdx::server {

// Sets SQLite's process-wide options for a server whose worker threads each own their
// connections: no memory statistics (with them every allocation takes one global mutex,
// and the workers queue on it) and no locking inside a connection (none is shared between
// threads). Qt's SQLite driver uses the same shared library, so this reaches it. Must run
// before the first connection opens; does nothing in a build without the SQLite headers.
// Returns whether the options were set.
bool tuneSqliteForWorkers();

} // namespace sdx::server
