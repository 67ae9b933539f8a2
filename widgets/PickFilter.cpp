/*
 * Copies the displayed texts of a data set into one folded buffer and finds the rows that contain
 * a typed filter. start empties the index, buildSome appends rows and notes where each ends, and
 * match searches the buffer and uses those ends to turn a hit into a row. Texts and filter pass
 * through the same folding, so case and accents do not count. match knows just the rows added so
 * far, so a full answer needs a finished build.
 */
#include "widgets/PickFilter.h"

#include "framework/DataSet.h"

#include <algorithm>
#include <array>
#include <functional>

namespace sdx {

namespace {

// Folding turns control characters into blanks, so neither mark can occur in a cell's text or in a
// filter.
constexpr char16_t kColumnEnd = 0x1F;
constexpr char16_t kRowEnd = u'\n';

char16_t foldSlow(char16_t c) {
    QChar q(c);
    if (q.category() == QChar::Other_Control) return u' ';
    // The base letter of a composed character, then its lower case.
    while (q.decompositionTag() == QChar::Canonical) {
        // One step removes one mark, hence the loop: U+1EBF gives U+00EA, then plain e.
        QString d = q.decomposition();
        if (d.isEmpty()) break;
        q = d.at(0);
    }
    return q.toLower().unicode();
}

// Latin letters (up to Latin Extended-B) cover the names in the lists; precomputed.
const std::array<char16_t, 0x250>& latinTable() {
    static const std::array<char16_t, 0x250> table = [] {
        std::array<char16_t, 0x250> t{};
        for (char16_t c = 0; c < t.size(); ++c) t[c] = foldSlow(c);
        return t;
    }();
    return table;
}

inline char16_t foldChar(char16_t c, const std::array<char16_t, 0x250>& table) {
    if (c < table.size()) return table[c];
    if (QChar::isSurrogate(c)) return c;
    return foldSlow(c);
}

void appendFolded(QStringView text, std::u16string& out) {
    const auto& table = latinTable();
    for (QChar c : text) out.push_back(foldChar(c.unicode(), table));
}

} // namespace

QString FoldForSearch(QStringView text) {
    std::u16string out;
    out.reserve(std::size_t(text.size()));
    appendFolded(text, out);
    return QString::fromStdU16String(out);
}

void PickSearchIndex::start(TDataSet& dataSet, const std::vector<TField*>& fields) {
    ds_ = &dataSet;
    fields_ = fields;
    text_.clear();
    rowEnds_.clear();
    rowEnds_.reserve(dataSet.RecordCount());
    text_.reserve(dataSet.RecordCount() * 48);
}

bool PickSearchIndex::buildSome(std::size_t rows) {
    if (!ds_) return false;
    const std::size_t total = ds_->RecordCount();
    // Compares what is left, so a huge `rows` cannot overflow: with 5000 rows, 4096 done and a
    // slice of 2048, 904 are left and the end is 5000.
    const std::size_t end = total - rowEnds_.size() < rows ? total : rowEnds_.size() + rows;
    const std::size_t saved = ds_->RecNo();
    for (std::size_t r = rowEnds_.size(); r < end; ++r) {
        ds_->SetRecNo(r);
        for (TField* f : fields_) {
            try {
                appendFolded(f->DisplayText(), text_);
            } catch (...) {
                // A failing text event shows an empty cell; it matches as one.
            }
            text_.push_back(kColumnEnd);
        }
        text_.push_back(kRowEnd);
        rowEnds_.push_back(std::uint32_t(text_.size()));
    }
    ds_->SetRecNo(saved);
    return built();
}

bool PickSearchIndex::built() const { return ds_ && rowEnds_.size() == ds_->RecordCount(); }

void PickSearchIndex::build(TDataSet& dataSet, const std::vector<TField*>& fields) {
    start(dataSet, fields);
    buildSome(dataSet.RecordCount());
}

std::vector<std::uint32_t> PickSearchIndex::match(const QString& filter) const {
    std::vector<std::uint32_t> out;
    std::u16string needle;
    appendFolded(filter, needle);
    if (needle.empty()) {
        out.resize(rowEnds_.size());
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::uint32_t(i);
        return out;
    }
    const auto begin = text_.begin(), end = text_.end();
    const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
    auto from = begin;
    while (from != end) {
        auto hit = std::search(from, end, searcher);
        if (hit == end) break;
        auto offset = std::uint32_t(hit - begin);
        // The row is the first whose end lies beyond the hit: with ends 10 and 25, offset 9 is in
        // row 0 and offset 10 in row 1.
        auto row = std::upper_bound(rowEnds_.begin(), rowEnds_.end(), offset) - rowEnds_.begin();
        out.push_back(std::uint32_t(row));
        // Goes on at the next row, so a row with several hits is listed once.
        from = begin + rowEnds_[std::size_t(row)];
    }
    return out;
}

} // namespace sdx
