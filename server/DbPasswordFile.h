#pragma once

#include <QString>
#include <optional>

namespace sdx::server {

// The database password of a server run as a service, from a file only root and the service
// read: the file given (--password-file), else the systemd credential "db-password"
// ($CREDENTIALS_DIRECTORY/db-password, from the unit's LoadCredential=). Nothing when neither
// is there: the environment's SDX_DB_PASSWORD stands then. The file holds the password alone;
// one line break at its end is dropped. An empty file means no password. Throws sdx::Error,
// in Portuguese and naming the file, when the file given or the credential cannot be read.
std::optional<QString> readDbPassword(const QString& passwordFile);

} // namespace sdx::server
