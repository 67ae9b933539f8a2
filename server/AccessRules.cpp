/*
 * Turns the text of an access file into a table of branches by identity and answers whether an
 * identity may read a branch. load parses the whole file into a new Grants and swaps it in under
 * the mutex; mayRead takes a shared pointer to the current one and searches it without the lock. A
 * published Grants is never changed, so a reload cannot disturb a lookup in progress.
 */
#include "server/AccessRules.h"

#include "framework/Errors.h"
#include "framework/Helpers.h"
#include "framework/TlsSetup.h"

#include <QRegularExpression>
#include <QStringList>

namespace sdx::server {

AccessRules::Grants AccessRules::parse(const QByteArray& text, const QString& path) {
    static const QRegularExpression kBranch(QStringLiteral("^[0-9A-Z]{1,4}$"));
    static const QRegularExpression kSeparators(QStringLiteral("[\\s,]+"));
    Grants grants;
    // An editor's byte order mark is no part of the first identity.
    const QByteArray body = text.startsWith("\xEF\xBB\xBF") ? text.mid(3) : text;
    const QList<QByteArray> lines = body.split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const auto fail = [&](const QString& what) {
            throw sdx::Error(QStringLiteral("Arquivo de acesso %1, linha %2: %3")
                                 .arg(path)
                                 .arg(n + 1)
                                 .arg(what));
        };
        // A carriage return left by a Windows line end counts as white space in kSeparators and
        // disappears in the split.
        QString line = QString::fromUtf8(lines[n]);
        if (const qsizetype hash = line.indexOf(u'#'); hash >= 0) line.truncate(hash);
        const QStringList words = line.split(kSeparators, Qt::SkipEmptyParts);
        if (words.isEmpty()) continue;
        const QString& identity = words.first();
        if (words.size() == 1)
            fail(QStringLiteral("a identidade \"%1\" não tem filiais; escreva as filiais que ela "
                                "pode ler, ou * para todas.")
                     .arg(identity));
        // The entry is made even for a line with only *, because identities() counts these keys.
        // Two lines for one identity add up: "a 0001" and "a 0002" grant both.
        QSet<QString>& branches = grants.branches[identity];
        for (qsizetype i = 1; i < words.size(); ++i) {
            const QString& word = words[i];
            if (word == u"*") {
                grants.everyBranch.insert(identity);
                continue;
            }
            if (!kBranch.match(word).hasMatch())
                fail(QStringLiteral("\"%1\" não é uma filial (até 4 dígitos ou letras "
                                    "maiúsculas) nem *.")
                         .arg(word.left(40)));
            // mayRead compares whole strings, so codes are stored in their filled form and callers
            // must ask with that form.
            branches.insert(Ajusta(word, 4));
        }
    }
    return grants;
}

void AccessRules::load(const QString& path) {
    // Reading and parsing come before the lock: an exception leaves grants_ untouched, and readers
    // do not wait for the disk.
    auto next = std::make_shared<const Grants>(
        parse(readSmallFile(path, QStringLiteral("o arquivo de acesso (--access)")), path));
    std::lock_guard lock(mutex_);
    grants_ = std::move(next);
}

bool AccessRules::mayRead(const QString& identity, const QString& branch) const {
    std::shared_ptr<const Grants> grants;
    {
        std::lock_guard lock(mutex_);
        grants = grants_;
    }
    if (identity.isEmpty()) return false;
    if (grants->everyBranch.contains(identity)) return true;
    const auto it = grants->branches.constFind(identity);
    return it != grants->branches.cend() && it->contains(branch);
}

qsizetype AccessRules::identities() const {
    std::lock_guard lock(mutex_);
    return grants_->branches.size();
}

} // namespace sdx::server
