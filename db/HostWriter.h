#pragma once

#include "db/HostRecords.h"

#include <QSqlDatabase>
#include <memory>

namespace sdx::db {

// Writes host rows into an open connection whose schema exists (createSchema), in one
// transaction begun by the constructor. Rows are sent in multi-row INSERTs with bound
// values. References are checked at commit, so rows may be added in any order. Used by the
// demo data generator and by test fixtures.
class HostWriter {
public:
    // Throws DbError when the transaction cannot be started.
    explicit HostWriter(QSqlDatabase db);
    // Rolls back unless commit() succeeded.
    ~HostWriter();
    HostWriter(const HostWriter&) = delete;
    HostWriter& operator=(const HostWriter&) = delete;

    // Each may send a batch and so throw DbError (a CHECK or key violation included) with
    // the driver's text; the writer is then unusable and the transaction is rolled back.
    // A broken reference is found only by commit().
    void add(const Branch& row);
    void add(const Client& row);
    void add(const ClientBranch& row);
    void add(const CostCentre& row);
    void add(const Product& row);
    void add(const Budget& row);
    void add(const Place& row);
    void add(const Consumer& row);
    void add(const Sale& row);
    void add(const SaleLine& row);

    // Sends what is pending and commits. Throws DbError.
    void commit();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace sdx::db
