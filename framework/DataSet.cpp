/*
 * Holds rows column by column and gives cursor-based and row-addressed access to them. A load
 * appends one entry per row to every field, then finishLoad checks that the columns are equally
 * long, builds order_ as the list of storage rows and sorts it if index fields are set. Value
 * reads go from the cursor through order_ to a storage row, which then indexes the column's
 * vectors, so sorting never moves any values. String columns start as a dictionary and may switch
 * to one string per row in mid-load; readers don't notice, since utf8At handles both forms.
 */
#include "framework/DataSet.h"

#include "framework/Errors.h"
#include "framework/Helpers.h"

#include <algorithm>
#include <charconv>

namespace sdx {

// ---- TStamp ---------------------------------------------------------------------------

QDateTime TStamp::toDateTime() const {
    // Zero is both the default and the placeholder stored for nulls; it gives an invalid
    // QDateTime.
    if (packed == 0) return {};
    return QDateTime(QDate(year(), month(), day()), QTime(hour(), minute(), second()));
}

namespace {
// Reads exactly n decimal digits, so signs and blanks fail. The caller must have checked that pos
// + n lies within s; out is written only on success.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}
} // namespace

// The length test comes first because the fixed positions after it are read without further bounds
// checks. Fractions of a second and zone suffixes make the text longer and are therefore refused.
bool TStamp::parse(std::string_view s, TStamp& out) {
    // YYYY-MM-DDTHH:MM:SS
    if (s.size() != 19 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != ' ') ||
        s[13] != ':' || s[16] != ':')
        return false;
    int y, mo, d, h, mi, se;
    if (!digits(s, 0, 4, y) || !digits(s, 5, 2, mo) || !digits(s, 8, 2, d) ||
        !digits(s, 11, 2, h) || !digits(s, 14, 2, mi) || !digits(s, 17, 2, se))
        return false;
    // The numbers come from bare digits and can't be negative, so only upper limits need testing.
    // QDate knows month lengths and leap years: 2023-02-29 is refused, 2024-02-29 accepted.
    if (!QDate::isValid(y, mo, d) || h > 23 || mi > 59 || se > 59) return false;
    // For 2024-03-05T14:07:09 the date part becomes 20240305, is shifted six digits left, and
    // 140709 is added: 20240305140709. The LL factors keep the arithmetic in 64 bits, which a
    // value of this size needs.
    out.packed = ((y * 100LL + mo) * 100 + d) * 1000000LL + (h * 100 + mi) * 100 + se;
    return true;
}

// ---- TField ---------------------------------------------------------------------------

TField::TField(TDataSet& owner, QString name, TFieldType type, int size)
    : FieldName(std::move(name)), DataType(type), Size(size), DisplayWidth(size), owner_(owner) {}

// Tests Eof itself, ahead of currentStorageRow, so that the error can also name the field being
// read.
std::size_t TField::currentRow() const {
    if (owner_.Eof())
        throw sdx::Error(QStringLiteral("%1: não há registro corrente para o campo %2.")
                             .arg(owner_.Name, FieldName));
    return owner_.currentStorageRow();
}

// ---- dictionary strings ---------------------------------------------------------------

namespace {
// A column with more distinct values than this share of its rows (once it has some rows)
// keeps one string per row: the dictionary would only add its codes and table.
constexpr std::size_t kPlainFromRows = 4096;
// At 4096 rows the limit is 3072, so the column is converted once it holds 3073 distinct values or
// more.
constexpr double kPlainShare = 0.75;

std::size_t hashOf(std::string_view s) { return std::hash<std::string_view>{}(s); }
} // namespace

// Rebuilds the table from the values in chars_ and ends_. count must be a power of two, since
// count - 1 serves as the bit mask, and must exceed the number of values, or the probing would
// find no free slot and never end.
void TField::rehash(std::size_t count) {
    slots_.assign(count, 0);
    const std::size_t mask = count - 1;
    for (std::uint32_t code = 0; code < ends_.size(); ++code) {
        std::size_t i = hashOf(valueOf(code)) & mask;
        while (slots_[i] != 0) i = (i + 1) & mask;
        slots_[i] = code + 1;
    }
}

std::uint32_t TField::intern(std::string_view utf8) {
    // lastCode_ is 0 in an empty column too, where no value 0 exists yet, hence the test of ends_
    // first.
    if (!ends_.empty() && valueOf(lastCode_) == utf8) return lastCode_;
    if (slots_.empty()) rehash(64);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hashOf(utf8) & mask;
    // Linear probing: a slot of 0 ends the search and is also where the new value goes.
    for (; slots_[i] != 0; i = (i + 1) & mask) {
        const std::uint32_t code = slots_[i] - 1;
        if (valueOf(code) == utf8) return lastCode_ = code;
    }
    const auto code = std::uint32_t(ends_.size());
    chars_.insert(chars_.end(), utf8.begin(), utf8.end());
    ends_.push_back(chars_.size());
    slots_[i] = code + 1;
    // Keeps the table at most half full, so probing stays short and always meets a free slot. With
    // 64 slots, the 33rd distinct value doubles it to 128. The new value is already in ends_, so
    // rehash places it again with the others.
    if (ends_.size() * 2 > slots_.size()) rehash(slots_.size() * 2);
    return lastCode_ = code;
}

// Turns the column into one string per row, for values that hardly repeat.
void TField::becomePlain() {
    // The new buffers are built aside because valueOf still reads the old chars_ and ends_ through
    // the codes. Rows a, b, a with codes 0, 1, 0 become the characters "aba" with ends 1, 2, 3.
    std::vector<char> chars;
    std::vector<std::uint64_t> ends;
    std::size_t bytes = 0;
    for (std::uint32_t code : codes_) bytes += valueOf(code).size();
    chars.reserve(bytes + bytes / 2);
    // Carries over the room that reserve made for the rows still to come.
    ends.reserve(codes_.capacity());
    for (std::uint32_t code : codes_) {
        const std::string_view v = valueOf(code);
        chars.insert(chars.end(), v.begin(), v.end());
        ends.push_back(chars.size());
    }
    chars_.swap(chars);
    ends_.swap(ends);
    // Swapping with a temporary releases the memory, which clear() would keep.
    std::vector<std::uint32_t>().swap(codes_);
    std::vector<std::uint32_t>().swap(slots_);
    dictionary_ = false;
}

bool TField::IsNull() const { return isNullAt(currentRow()); }

QString TField::AsString() const {
    std::size_t row = currentRow();
    if (isNullAt(row)) return {};
    switch (DataType) {
    case TFieldType::String: {
        std::string_view s = utf8At(row);
        return QString::fromUtf8(s.data(), qsizetype(s.size()));
    }
    case TFieldType::Number: {
        char buf[32];
        // Gives the shortest text that reads back as the same double, with a point as decimal
        // separator whatever the locale.
        auto r = std::to_chars(buf, buf + sizeof buf, numbers_[row]);
        return QString::fromLatin1(buf, r.ptr - buf);
    }
    case TFieldType::DateTime:
        return stampAt(row).toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    }
    return {};
}

double TField::AsFloat() const {
    std::size_t row = currentRow();
    if (isNullAt(row)) return 0.0;
    if (DataType == TFieldType::Number) return numbers_[row];
    if (DataType == TFieldType::String) {
        std::string_view s = utf8At(row);
        double v = 0;
        auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        // The whole text must be consumed: "12,5" stops at the comma and raises, as do an empty
        // text and one with a leading blank.
        if (r.ec == std::errc() && r.ptr == s.data() + s.size()) return v;
    }
    throw sdx::Error(QStringLiteral("%1: o valor do campo %2 não é um número: \"%3\".")
                         .arg(owner_.Name, FieldName, AsString()));
}

QDateTime TField::AsDateTime() const {
    std::size_t row = currentRow();
    if (isNullAt(row)) return {};
    if (DataType == TFieldType::DateTime) return stampAt(row).toDateTime();
    TStamp st;
    if (DataType == TFieldType::String && TStamp::parse(utf8At(row), st)) return st.toDateTime();
    throw sdx::Error(QStringLiteral("%1: o valor do campo %2 não é uma data e hora: \"%3\".")
                         .arg(owner_.Name, FieldName, AsString()));
}

QString TField::DisplayText() const {
    // The event takes precedence over value and mask, and is called even when the value is null.
    if (OnGetText) {
        QString text;
        OnGetText(const_cast<TField&>(*this), text, true);
        return text;
    }
    QString value = AsString();
    // A null or empty value stays blank and isn't put through the mask.
    if (!EditMask.isEmpty() && !value.isEmpty()) return FormatMaskText(EditMask, value);
    return value;
}

// Settings stay and the vectors keep their capacity for the next load. The column returns to
// dictionary form, so each load decides afresh whether its values repeat enough.
void TField::clearValues() {
    nulls_.clear();
    dictionary_ = true;
    chars_.clear();
    ends_.clear();
    codes_.clear();
    slots_.clear();
    lastCode_ = 0;
    numbers_.clear();
    stamps_.clear();
}

// The string members must change hands together: codes_ and slots_ refer to positions in ends_,
// which holds offsets into chars_, and dictionary_ says how to read them.
void TField::swapValues(TField& other) noexcept {
    nulls_.swap(other.nulls_);
    std::swap(dictionary_, other.dictionary_);
    chars_.swap(other.chars_);
    ends_.swap(other.ends_);
    codes_.swap(other.codes_);
    slots_.swap(other.slots_);
    std::swap(lastCode_, other.lastCode_);
    numbers_.swap(other.numbers_);
    stamps_.swap(other.stamps_);
}

// bytes counts only for a string column in plain form; a dictionary's text size depends on its
// distinct values.
void TField::reserve(std::size_t rows, std::size_t bytes) {
    nulls_.reserve(rows);
    switch (DataType) {
    case TFieldType::String:
        if (dictionary_) {
            codes_.reserve(rows);
        } else {
            ends_.reserve(rows);
            chars_.reserve(bytes);
        }
        break;
    case TFieldType::Number: numbers_.reserve(rows); break;
    case TFieldType::DateTime: stamps_.reserve(rows); break;
    }
}

// Nulls also append a placeholder, so that one row number fits nulls_ and the value vector alike.
void TField::appendNull() {
    nulls_.push_back(1);
    switch (DataType) {
    case TFieldType::String:
        // A null shares the code of the empty string and counts among the distinct values; only
        // nulls_ tells the two apart. In plain form, repeating the last end gives a text of length
        // zero.
        if (dictionary_) codes_.push_back(intern({}));
        else ends_.push_back(chars_.size());
        break;
    case TFieldType::Number: numbers_.push_back(0.0); break;
    case TFieldType::DateTime: stamps_.push_back(0); break;
    }
}

void TField::appendString(std::string_view utf8) {
    nulls_.push_back(0);
    switch (DataType) {
    case TFieldType::String:
        if (dictionary_) {
            codes_.push_back(intern(utf8));
            // Tested after each appended string, so a column can convert in mid-load; later rows
            // then take the plain branch.
            if (codes_.size() >= kPlainFromRows &&
                double(ends_.size()) > kPlainShare * double(codes_.size()))
                becomePlain();
        } else {
            chars_.insert(chars_.end(), utf8.begin(), utf8.end());
            ends_.push_back(chars_.size());
        }
        break;
    case TFieldType::Number: {
        double v = 0;
        auto r = std::from_chars(utf8.data(), utf8.data() + utf8.size(), v);
        if (r.ec != std::errc() || r.ptr != utf8.data() + utf8.size())
            throw sdx::Error(QStringLiteral("%1: o valor do campo %2 não é um número: \"%3\".")
                                 .arg(owner_.Name, FieldName,
                                      QString::fromUtf8(utf8.data(), qsizetype(utf8.size()))));
        numbers_.push_back(v);
        break;
    }
    case TFieldType::DateTime: {
        TStamp st;
        if (!TStamp::parse(utf8, st))
            throw sdx::Error(
                QStringLiteral("%1: o valor do campo %2 não é uma data e hora: \"%3\".")
                    .arg(owner_.Name, FieldName,
                         QString::fromUtf8(utf8.data(), qsizetype(utf8.size()))));
        stamps_.push_back(st.packed);
        break;
    }
    }
}

void TField::appendNumber(double v) {
    if (DataType == TFieldType::String) {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        // appendString adds the null flag itself, so this path must return before the push below.
        appendString(std::string_view(buf, r.ptr - buf));
        return;
    }
    if (DataType != TFieldType::Number)
        throw sdx::Error(
            QStringLiteral("%1: o campo %2 não aceita números.").arg(owner_.Name, FieldName));
    nulls_.push_back(0);
    numbers_.push_back(v);
}

void TField::appendStamp(TStamp s) {
    if (DataType != TFieldType::DateTime)
        throw sdx::Error(
            QStringLiteral("%1: o campo %2 não aceita datas.").arg(owner_.Name, FieldName));
    nulls_.push_back(0);
    stamps_.push_back(s.packed);
}

// ---- TDataSet -------------------------------------------------------------------------

TField& TDataSet::AddField(const QString& name, TFieldType type, int size) {
    // Fields are held by pointer, so references to them survive growth of fields_.
    fields_.push_back(std::make_unique<TField>(*this, name, type, size));
    return *fields_.back();
}

TField* TDataSet::FindField(const QString& name) const {
    // With duplicate names, the first field in column order wins.
    for (const auto& f : fields_)
        if (f->FieldName.compare(name, Qt::CaseInsensitive) == 0) return f.get();
    return nullptr;
}

TField& TDataSet::FieldByName(const QString& name) const {
    if (TField* f = FindField(name)) return *f;
    throw sdx::Error(QStringLiteral("%1: campo '%2' não encontrado.").arg(Name, name));
}

void TDataSet::Close() {
    for (std::size_t i = 0; i < fields_.size(); ++i) fields_[i]->clearValues();
    order_.clear();
    recNo_ = 0;
    active_ = false;
}

std::size_t TDataSet::currentStorageRow() const {
    if (recNo_ >= order_.size())
        throw sdx::Error(QStringLiteral("%1: não há registro corrente.").arg(Name));
    return order_[recNo_];
}

void TDataSet::clearForLoad() {
    Close();
    // The declared fields are the first declared_ entries, so shrinking drops just the later ones.
    // References to those dropped fields become invalid.
    fields_.resize(declared_);
}

void TDataSet::takeContent(TDataSet& source) {
    clearForLoad();
    for (std::size_t i = 0; i < source.fields_.size(); ++i) {
        TField& from = *source.fields_[i];
        // Pairs by position, not by name: with 2 declared fields and 4 in the source, 0 and 1 go
        // into the existing fields, keeping their settings, while 2 and 3 are added with name,
        // type and size only.
        TField& to =
            i < declared_ ? *fields_[i] : AddField(from.FieldName, from.DataType, from.Size);
        to.swapValues(from);
    }
    // The order is taken as it stands, without sorting again; it fits because the values keep
    // their storage rows.
    order_.swap(source.order_);
    active_ = source.active_;
    recNo_ = 0;
    source.clearForLoad();
}

void TDataSet::finishLoad(std::size_t rows) {
    // Checked before order_ is built, because from then on its row numbers index every column
    // unchecked.
    for (const auto& f : fields_) {
        if (f->valueCount() != rows)
            throw sdx::Error(QStringLiteral("%1: o campo %2 recebeu %3 valores para %4 linhas.")
                                 .arg(Name, f->FieldName)
                                 .arg(f->valueCount())
                                 .arg(rows));
    }
    order_.resize(rows);
    for (std::size_t i = 0; i < rows; ++i) order_[i] = std::uint32_t(i);
    active_ = true;
    applyIndex();
    recNo_ = 0;
}

void TDataSet::SetIndexFieldNames(const QString& names) {
    indexFieldNames_ = names;
    if (active_) {
        // Starting again from storage order keeps ties independent of the previous index, and
        // makes an empty index restore the order of arrival.
        for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = std::uint32_t(i);
        applyIndex();
        recNo_ = 0;
    }
}

void TDataSet::applyIndex() {
    // With fewer than two rows the index fields aren't even looked up, so an unknown name raises
    // nothing here.
    if (indexFieldNames_.isEmpty() || order_.size() < 2) return;
    const TIndexOrder index(*this);
    auto less = [&index](std::uint32_t a, std::uint32_t b) { return index.less(a, b); };
    // Servers usually send rows already in order: check before sorting.
    if (std::is_sorted(order_.begin(), order_.end(), less)) return;
    // order_ is ascending by storage row at this point, so a stable sort leaves equal rows in
    // storage order.
    std::stable_sort(order_.begin(), order_.end(), less);
}

// ---- TIndexOrder ----------------------------------------------------------------------

TIndexOrder::TIndexOrder(const TDataSet& data) {
    // Empty parts are skipped and names trimmed: "A; B;" gives the keys A and B. The pointers kept
    // are valid only as long as the data set's fields.
    for (const QString& n : data.IndexFieldNames().split(QLatin1Char(';'), Qt::SkipEmptyParts))
        keys_.push_back(&data.FieldByName(n.trimmed()));
}

bool TIndexOrder::less(std::size_t a, std::size_t b) const {
    for (const TField* f : keys_) {
        bool na = f->isNullAt(a), nb = f->isNullAt(b);
        if (na || nb) {
            // With exactly one null, that row goes first; two nulls tie and the next key decides.
            if (na != nb) return na;
            continue;
        }
        switch (f->DataType) {
        case TFieldType::String: {
            // Compares bytes, so the order is that of the Unicode code points, case-sensitive and
            // without locale rules: "Z" comes before "a", and "É" after "z".
            int c = f->utf8At(a).compare(f->utf8At(b));
            if (c != 0) return c < 0;
            break;
        }
        case TFieldType::Number:
            if (f->numberAt(a) != f->numberAt(b)) return f->numberAt(a) < f->numberAt(b);
            break;
        case TFieldType::DateTime:
            if (f->stampAt(a).packed != f->stampAt(b).packed)
                return f->stampAt(a).packed < f->stampAt(b).packed;
            break;
        }
    }
    // Equal rows must give false in both directions, as the standard sort functions require.
    return false;
}

} // namespace sdx
