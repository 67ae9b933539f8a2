#pragma once
// A query on the host's shared database connection, read whole into the data set.

#include "framework/DataSet.h"

#include <QStringList>

#include <map>

namespace sdx {

class TParam {
public:
    QString AsString;
};

class TADOIBQuery : public TDataSet {
public:
    // The statement, one text per line; the variants are run on those engines when they are
    // not empty (SQL_IB on Qt's InterBase driver, QIBASE, which serves Firebird), the default
    // elsewhere (SQLite, PostgreSQL).
    QStringList SQL, SQL_ORACLE, SQL_MSSQL, SQL_IB;
    // Qt SQL connection name; empty for the shared (default) connection.
    QString ConnectionName;

    // The parameter of that name (":NAME" in the statement); raises Error when the
    // statement has none.
    TParam& ParamByName(const QString& name);

    // Runs the statement for the connection's engine with the parameters bound as text and
    // reads every row; positions on the first. Raises Error with the database's text.
    void Open();
    void Close() override;

    // The statement that Open runs on the current connection.
    QString StatementForEngine() const;

private:
    std::map<QString, TParam> params_;
};

} // namespace sdx
