#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <memory>
#include <mutex>

namespace sdx::server {

// Which branches each client identity (its certificate's common name) may read, from the
// access file an operator edits:
//
//   # comment
//   caixa-centro   0001 0002
//   matriz         *
//
// One line per identity: the name, then its branches (codes of up to four digits or capital
// letters, zero-filled as the screen fills them; commas may separate them too), or `*` for
// every branch. An identity not in the file reads no branch. Read at start and again on
// SIGHUP; a file with a fault keeps the rules in force. Thread-safe.
class AccessRules {
public:
    // Reads the file; throws sdx::Error with the file, the line and what is wrong, and then
    // keeps the rules it had.
    void load(const QString& path);

    bool mayRead(const QString& identity, const QString& branch) const;

    // The identities the rules name, for the log line of a reload.
    qsizetype identities() const;

    struct Grants {
        QHash<QString, QSet<QString>> branches; // by identity
        QSet<QString> everyBranch;              // identities with `*`
    };
    // The rules of a file's text; `path` only names the file in errors.
    static Grants parse(const QByteArray& text, const QString& path);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const Grants> grants_ = std::make_shared<Grants>();
};

} // namespace sdx::server
