#pragma once

#include "server/BoundSql.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QVariant>
#include <unordered_map>
#include <vector>

namespace sdx::server {

// Positions of codes read as numbers (the schema keeps codes to digits of one width, so a
// code and its number map one to one). Codes are mostly handed out in sequence: a dense
// table from the smallest to the largest then answers with one index; scattered codes go
// to a hash.
class CodeIndex {
public:
    void add(qint64 code, int position) { pending_.emplace_back(code, position); }
    // Builds the index from what was added; call once, before find().
    void seal();
    // The position of a code, or -1.
    int find(qint64 code) const;

private:
    std::vector<std::pair<qint64, int>> pending_;
    bool dense_ = true;
    qint64 low_ = 0;
    std::vector<int> table_;
    std::unordered_map<qint64, int> sparse_;
};

// Texts that depend only on a code (a consumer's client and cost centre, a product's name)
// read once per request and kept as ready JSON, so that a statement of many rows can carry
// just the code and each row costs one look-up.
struct Lookup {
    CodeIndex index;              // code number -> position; positions follow code order
    std::vector<QByteArray> json; // per position: the texts as JSON values joined by commas

    // The position of a code given as a number, or -1.
    int find(const QVariant& code) const {
        bool ok = false;
        const qint64 number = code.toLongLong(&ok);
        return ok ? index.find(number) : -1;
    }
};

// Reads a lookup from a statement whose first column is the code's number (rows in
// ascending order of the code) and whose other columns are the texts. Throws db::DbError.
Lookup readLookup(QSqlDatabase& db, const BoundSql& statement);

} // namespace sdx::server
