/*
 * Applies two process-wide SQLite settings through sqlite3_config, trying the second even if the
 * first is refused; true means both were accepted.
 */
#include "server/SqliteTuning.h"

#ifdef SDX_HAVE_SQLITE3
#include <sqlite3.h>
#endif

namespace sdx::server {

bool tuneSqliteForWorkers() {
#ifdef SDX_HAVE_SQLITE3
    const bool memstatus = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    const bool multithread = sqlite3_config(SQLITE_CONFIG_MULTITHREAD) == SQLITE_OK;
    return memstatus && multithread;
#else
    return false;
#endif
}

} // namespace sdx::server
