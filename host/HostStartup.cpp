/*
 * Brings up what both run modes need, in an order where each step feeds the next: settings,
 * connection, then the branch name looked up over it.
 */
#include "host/HostStartup.h"

#include "framework/HostContext.h"
#include "host/HostDatabase.h"

#include <QSqlDatabase>

namespace sdx::host {

HostSettings startHost(const QString& configPath, const QString& executableDir) {
    const QString path = configPath.isEmpty() ? defaultConfigPath(executableDir) : configPath;
    HostSettings settings = readHostSettings(path, executableDir);
    openHostDatabase(settings.database);
    applyHostSettings(settings, lookUpBranchName(settings.branchCode), CurrentHost());
    return settings;
}

void stopHost() {
    {
        // False keeps database() from opening the connection; the inner block ends this handle
        // before removeDatabase.
        QSqlDatabase db =
            QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
        if (db.isValid()) db.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
}

} // namespace sdx::host
