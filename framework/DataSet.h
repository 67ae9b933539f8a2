#pragma once
// The in-memory data set: named fields, rows held column by column, a cursor, and an
// optional index order. Query results and data packets both land here.

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace sdx {

enum class TFieldType { String, Number, DateTime };

class TDataSet;
class RowBatchObserver;

// A date and time packed as the decimal number YYYYMMDDHHMMSS: sorts like the time itself
// and formats without any calendar arithmetic.
struct TStamp {
    std::int64_t packed = 0;
    int year() const { return int(packed / 10000000000LL); }
    int month() const { return int(packed / 100000000LL % 100); }
    int day() const { return int(packed / 1000000LL % 100); }
    int hour() const { return int(packed / 10000 % 100); }
    int minute() const { return int(packed / 100 % 100); }
    int second() const { return int(packed % 100); }
    QDateTime toDateTime() const;
    // Parses "YYYY-MM-DDTHH:MM:SS" (a blank in place of the "T" is accepted); false when the
    // text is not a valid date and time.
    static bool parse(std::string_view text, TStamp& out);
};

// One column: its settings (from the screen's description or from the packet) and its values.
class TField {
public:
    using GetTextEvent = std::function<void(TField& sender, QString& text, bool displayText)>;

    TField(TDataSet& owner, QString name, TFieldType type, int size);

    QString FieldName;
    TFieldType DataType;
    int Size;             // characters, for strings
    QString DisplayLabel; // heading in lists; the name when empty
    int DisplayWidth;     // characters
    bool Visible = true;
    QString EditMask; // display mask of the values, empty for none
    GetTextEvent OnGetText;

    TDataSet& DataSet() const { return owner_; }

    // Values of the current row. Reading a field with no current row raises Error.
    bool IsNull() const;
    QString AsString() const;
    double AsFloat() const;       // null counts as 0; a string that is no number raises
    QDateTime AsDateTime() const; // a null date gives an invalid QDateTime
    // The text shown for the value: the text event's result when there is one, else the value
    // through the edit mask, else the value.
    QString DisplayText() const;

    // Row-addressed access in storage order, for writers and views that walk many rows.
    bool isNullAt(std::size_t row) const { return nulls_[row] != 0; }
    std::string_view utf8At(std::size_t row) const { // strings only; empty for null
        return dictionary_ ? valueOf(codes_[row]) : plainAt(row);
    }
    double numberAt(std::size_t row) const { return numbers_[row]; }
    TStamp stampAt(std::size_t row) const { return TStamp{stamps_[row]}; }

    // Loading; rows are appended column by column, then TDataSet::finishLoad is called.
    void clearValues();
    void reserve(std::size_t rows, std::size_t bytes = 0);
    void appendNull();
    void appendString(std::string_view utf8);
    void appendNumber(double v);
    void appendStamp(TStamp s);
    std::size_t valueCount() const { return nulls_.size(); }
    // Exchanges the values with `other`, a field of the same type in another data set.
    void swapValues(TField& other) noexcept;

    // Whether the strings are kept once per distinct value (see below).
    bool isDictionary() const { return dictionary_; }
    std::size_t distinctCount() const { return dictionary_ ? ends_.size() : valueCount(); }

private:
    std::size_t currentRow() const;
    std::string_view plainAt(std::size_t i) const {
        const std::uint64_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(chars_.data() + begin, ends_[i] - begin);
    }
    std::string_view valueOf(std::uint32_t code) const { return plainAt(code); }
    std::uint32_t intern(std::string_view utf8);
    void rehash(std::size_t count);
    void becomePlain();

    TDataSet& owner_;
    std::vector<std::uint8_t> nulls_;
    // Strings, UTF-8, back to back, with the end offset of each in ends_. A string column
    // starts as a dictionary: chars_/ends_ hold each distinct value once, codes_ each row's
    // value's position among them and slots_ a hash table of the positions (0 empty, else
    // position + 1). Names, codes and texts of a month repeat thousands of times; a column
    // whose values mostly differ is turned into one string per row.
    bool dictionary_ = true;
    std::vector<char> chars_;
    std::vector<std::uint64_t> ends_;
    std::vector<std::uint32_t> codes_;
    std::vector<std::uint32_t> slots_;
    std::uint32_t lastCode_ = 0; // the previous row's value: rows in order often repeat it
    std::vector<double> numbers_;
    std::vector<std::int64_t> stamps_;
};

class TDataSet {
public:
    TDataSet() = default;
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;
    virtual ~TDataSet() = default;

    QString Name;
    // Follows the rows of the next loads from data packets while they are decoded (see
    // RowBatchObserver.h); not owned. Null: none.
    RowBatchObserver* RowObserver = nullptr;

    // Fields, in column order. Fields added by the screen keep their settings across loads.
    TField& AddField(const QString& name, TFieldType type, int size = 0);
    TField* FindField(const QString& name) const;   // case-insensitive; null when absent
    TField& FieldByName(const QString& name) const; // raises Error when absent
    const std::vector<std::unique_ptr<TField>>& Fields() const { return fields_; }

    bool Active() const { return active_; }
    virtual void Close();

    // Rows in index order (or storage order without index).
    std::size_t RecordCount() const { return order_.size(); }
    bool IsEmpty() const { return order_.empty(); }
    void First() { recNo_ = 0; }
    void Next() {
        if (recNo_ < order_.size()) ++recNo_;
    }
    bool Eof() const { return recNo_ >= order_.size(); }
    std::size_t RecNo() const { return recNo_; }
    void SetRecNo(std::size_t r) { recNo_ = r < order_.size() ? r : order_.size(); }
    // Storage row of the given position in index order, and of the cursor.
    std::size_t storageRow(std::size_t position) const { return order_[position]; }
    std::size_t currentStorageRow() const;

    // Fields that order the rows, separated by ";"; empty for storage order. Setting it on an
    // open data set sorts at once; a load sorts again.
    QString IndexFieldNames() const { return indexFieldNames_; }
    void SetIndexFieldNames(const QString& names);

    // Ends a load: checks that every field received `rows` values, applies the index and
    // opens the data set on its first row.
    void finishLoad(std::size_t rows);
    // Drops every field that the screen did not declare and every value.
    void clearForLoad();
    // Takes over the whole content of `source`, a data set loaded with this one's declared
    // fields first, in the same order and of the same types (a fresh copy of its shape): its
    // values, its further fields and its order. `source` is left closed and empty.
    void takeContent(TDataSet& source);
    // Marks the fields declared so far as the screen's own.
    void markDeclaredFields() { declared_ = fields_.size(); }
    std::size_t declaredFieldCount() const { return declared_; }

private:
    void applyIndex();

    std::vector<std::unique_ptr<TField>> fields_;
    std::size_t declared_ = 0;
    std::vector<std::uint32_t> order_;
    std::size_t recNo_ = 0;
    bool active_ = false;
    QString indexFieldNames_;
};

// The order of a data set's index over its storage rows, the index fields looked up once:
// nulls first, then ascending by each field in turn. Rows that compare equal keep their storage
// order in the index, so rows that arrive in this order are the index order as they are.
class TIndexOrder {
public:
    // Raises the data set's Error for an index field it does not have.
    explicit TIndexOrder(const TDataSet& data);
    bool empty() const { return keys_.empty(); }
    // Whether storage row `a` comes before storage row `b`.
    bool less(std::size_t a, std::size_t b) const;

private:
    std::vector<const TField*> keys_;
};

// Points a list or a dialog at a data set.
class TDataSource {
public:
    explicit TDataSource(TDataSet* ds = nullptr) : DataSet(ds) {}
    TDataSet* DataSet;
};

} // namespace sdx
