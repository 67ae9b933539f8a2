#pragma once

#include "db/DbTarget.h"

#include <QString>

namespace sdx::server {

// The few places where the server's statements differ between the engines. Every fragment
// reads the same on both sides of the wire: integers in fixed units, date-times as text.
class SqlDialect {
public:
    explicit SqlDialect(db::Engine engine) : engine_(engine) {}

    // A subquery giving the strings of the JSON array bound to the named parameter.
    QString keySet(const QString& parameter) const;
    // A numeric column as an integer of thousandths (SQLite stores it so already).
    QString thousandths(const QString& column) const;
    // A code column (zero-filled digits of one width, as the schema enforces) as its number.
    QString codeNumber(const QString& column) const;
    // A money column as an integer of cents (SQLite stores it so already).
    QString cents(const QString& column) const;
    // A sale time as the text "YYYY-MM-DD HH:MM:SS", or with "T" in place of the blank.
    QString dateTimeText(const QString& column, bool withT = false) const;
    // Starts a transaction in which every statement reads the same snapshot.
    QString beginSnapshot() const;

private:
    db::Engine engine_;
};

} // namespace sdx::server
