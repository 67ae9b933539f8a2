/*
 * Reads a code-to-texts table once and answers look-ups from memory. readLookup stores each row's
 * texts as JSON under a position and seals the index, which then picks a flat table or a hash by
 * how widely the codes are spread.
 */
#include "server/Lookup.h"

#include "server/Packet.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>

namespace sdx::server {

void CodeIndex::seal() {
    // With no codes the index stays dense over an empty table, so find() returns -1.
    if (pending_.empty()) return;
    qint64 low = pending_.front().first, high = low;
    for (const auto& [code, position] : pending_) {
        low = std::min(low, code);
        high = std::max(high, code);
    }
    // For 1000 codes the limit is 4 * 1000 + 4096 = 8096, so the table has at most 8096 slots, the
    // gaps holding -1.
    dense_ = high - low < 4 * qint64(pending_.size()) + 4096;
    low_ = low;
    if (dense_) {
        table_.assign(std::size_t(high - low + 1), -1);
        for (const auto& [code, position] : pending_) table_[std::size_t(code - low)] = position;
    } else {
        for (const auto& [code, position] : pending_) sparse_.emplace(code, position);
    }
    pending_.clear();
}

int CodeIndex::find(qint64 code) const {
    if (dense_) {
        const qint64 offset = code - low_;
        return offset >= 0 && offset < qint64(table_.size()) ? table_[std::size_t(offset)] : -1;
    }
    const auto found = sparse_.find(code);
    return found == sparse_.end() ? -1 : found->second;
}

Lookup readLookup(QSqlDatabase& db, const BoundSql& statement) {
    Lookup lookup;
    QSqlQuery query = runQuery(db, statement, Fetch::Whole);
    const int columns = query.record().count();
    while (query.next()) {
        BufferSink sink;
        AnswerWriter out(sink, 512);
        for (int column = 1; column < columns; ++column) {
            if (column > 1) out.raw(std::string_view(","));
            writeSqlText(out, query.value(column));
        }
        out.finish();
        // The size before push_back is the position this row's text is about to take.
        lookup.index.add(query.value(0).toLongLong(), int(lookup.json.size()));
        lookup.json.push_back(std::move(sink.data));
    }
    checkFetched(query);
    lookup.index.seal();
    return lookup;
}

} // namespace sdx::server
