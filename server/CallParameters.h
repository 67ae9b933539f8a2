#pragma once

#include <QDate>
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <span>

namespace sdx::server {

// One all-or-list selection as the client sends it: a key list and an all-flag.
struct KeySelection {
    bool all = false; // flag "T": no restriction, whatever the list holds
    QStringList keys; // the picked keys, matched exactly
    // Flag "" with no keys selects nothing.
    bool selectsNothing() const { return !all && keys.isEmpty(); }
    // The keys as a compact JSON array, for a bound parameter.
    QString keysJson() const;
};

// Reads the positional arguments of a call. Every failure is an RpcError InvalidParams
// whose Portuguese text names the method, the argument's number (from 1) and its name.
class CallParameters {
public:
    // Checks that exactly names.size() arguments came and that each is a JSON string.
    CallParameters(QString method, const QJsonArray& params, std::span<const char* const> names);

    // Argument at a 0-based index.
    QString text(int index) const;
    // A code of at most maxChars characters.
    QString code(int index, int maxChars) const;
    // A key list (the empty text, or a JSON array of JSON strings) and its all-flag ("T" or
    // the empty text). A key longer than maxKeyChars or more than maxKeys keys are refused:
    // no real code is longer than its column, and each key costs work on the server.
    KeySelection selection(int keysIndex, int flagIndex, int maxKeyChars, qsizetype maxKeys) const;
    // The date part of "YYYY-MM-DDTHH:MM:SS" (or of "YYYY-MM-DD"); the time must be valid
    // but is otherwise ignored.
    QDate date(int index) const;

private:
    [[noreturn]] void fail(int index, const QString& what) const;

    QString method_;
    QJsonArray params_;
    std::span<const char* const> names_;
};

} // namespace sdx::server
