/*
 * Answers dialog requests without a user, from values set beforehand, and writes messages to two
 * streams while keeping a copy of each in a list. SetPickAnswers and SetFolder have to run before
 * the requests they serve. PickMany checks the given keys against the rows of the request's data
 * set and reports an empty list through Information.
 */
#include "framework/ConsoleDialogs.h"

#include "framework/DataSet.h"
#include "framework/Errors.h"

#include <QSet>

#include <ostream>

namespace sdx {

namespace {

void writeLine(std::ostream& stream, const QString& text) {
    stream << text.toStdString() << '\n';
    // Flushed at once, so that errors and informations keep their order on a terminal.
    stream.flush();
}

// The values of `keyField` over the data set, in its order. The cursor is left where it was.
QStringList keysOf(TDataSet& dataSet, const QString& keyField) {
    TField& field = dataSet.FieldByName(keyField);
    // Reading the keys moves the data set's own cursor to the end, so the record number is put
    // back afterwards.
    const std::size_t saved = dataSet.RecNo();
    QStringList keys;
    keys.reserve(qsizetype(dataSet.RecordCount()));
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) keys << field.AsString();
    dataSet.SetRecNo(saved);
    return keys;
}

} // namespace

ConsoleDialogs::ConsoleDialogs(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

void ConsoleDialogs::SetFolder(const QString& folder) {
    QString path = folder;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    // "/out//" becomes "/out", while the root alone becomes an empty text that still counts as a
    // set folder.
    folder_ = path == QStringLiteral("/") ? QString() : path;
}

void ConsoleDialogs::Error(const QString& text) {
    errors_ << text;
    writeLine(err_, text);
}

void ConsoleDialogs::Information(const QString& text) {
    informations_ << text;
    writeLine(out_, text);
}

std::optional<std::size_t> ConsoleDialogs::PickOne(const PickRequest&) { return std::nullopt; }

std::optional<QStringList> ConsoleDialogs::PickMany(const PickRequest& request) {
    // A title without an answer returns nothing before the data set is looked at; a title given
    // with no keys yields an empty list instead.
    auto answer = answers_.constFind(request.title);
    if (answer == answers_.constEnd()) return std::nullopt;
    if (!request.dataSet)
        throw sdx::Error(QStringLiteral("A lista \"%1\" não tem dados.").arg(request.title));
    if (request.dataSet->IsEmpty()) {
        Information(request.emptyMessage.isEmpty() ? QStringLiteral("Nenhum registro encontrado.")
                                                   : request.emptyMessage);
        return std::nullopt;
    }
    const QStringList listed = keysOf(*request.dataSet, request.keyField);
    const QSet<QString> available(listed.begin(), listed.end());
    QSet<QString> wanted;
    // One unknown key fails the whole pick, before anything is picked.
    for (const QString& key : *answer) {
        if (!available.contains(key))
            throw sdx::Error(
                QStringLiteral("Chave \"%1\" não encontrada na lista %2.").arg(key, request.title));
        wanted.insert(key);
    }
    QStringList picked;
    // remove is true only the first time a key is met, which gives list order without repeats: a
    // list A, B, A, C with the answer C, A picks A, C.
    for (const QString& key : listed)
        if (wanted.remove(key)) picked << key;
    return picked;
}

std::optional<QString> ConsoleDialogs::ChooseFolder() { return folder_; }

void ConsoleDialogs::ShowWait(const QString&) { waitShown_ = true; }
void ConsoleDialogs::WaitProgress(qint64, qint64) {}
void ConsoleDialogs::HideWait() { waitShown_ = false; }

} // namespace sdx
