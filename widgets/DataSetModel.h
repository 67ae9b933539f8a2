#pragma once
// Table model over a TDataSet for pick lists: the visible fields as columns (heading the
// display label, cells the display text), an optional check-mark column in front for multi
// pick, and a subset of rows to show (the rows a filter kept), in the data set's order.
//
// A list may carry the marked-row indicator column IDMARCADO. With a check-mark column, that
// column is the check marks themselves and is never shown as a text column.

#include <QAbstractTableModel>

#include <cstdint>
#include <vector>

class QFontMetrics;

namespace sdx {

class TDataSet;
class TField;

class DataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The fields are taken as they are now: visible fields, in column order.
    explicit DataSetModel(TDataSet& dataSet, bool checkColumn = false, QObject* parent = nullptr);

    // The name of the marked-row indicator column.
    static constexpr const char* kMarkerField = "IDMARCADO";
    static bool IsMarkerField(const TField& field);

    TDataSet& dataSet() const { return ds_; }
    bool hasCheckColumn() const { return check_; }
    const std::vector<TField*>& fields() const { return fields_; }
    // The field shown in a model column; null for the check-mark column.
    TField* fieldAt(int column) const;

    // Rows shown, as positions in the data set's order (ascending); all rows unless a subset
    // is set.
    void showAllRows();
    void showRows(std::vector<std::uint32_t> positions);
    std::size_t positionAt(int row) const {
        return all_ ? std::size_t(row) : shown_[std::size_t(row)];
    }
    // The model row of a data set position; -1 when it is not shown.
    int rowOf(std::size_t position) const;

    // Marks of the check-mark column, by data set position; they outlive any filter.
    bool isMarked(std::size_t position) const { return marks_[position] != 0; }
    void setMarked(std::size_t position, bool marked);
    // Marks or clears every row in `rows` (model rows).
    void setMarkedRows(const std::vector<int>& rows, bool marked);
    void setAllShownMarked(bool marked);
    std::size_t markedCount() const { return markedCount_; }

    // Width for a column: the display width (at least the heading) in average characters.
    int columnWidthHint(int column, const QFontMetrics& metrics) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void marksChanged();

private:
    void emitCheckChanged(int firstRow, int lastRow);

    TDataSet& ds_;
    bool check_;
    std::vector<TField*> fields_;
    bool all_ = true;
    std::vector<std::uint32_t> shown_;
    std::vector<char> marks_;
    std::size_t markedCount_ = 0;
};

// Reads a field's display text at a data set position; the cursor is put back afterwards.
// A text event that fails yields an empty text: no exception leaves a view's paint.
QString DisplayTextAt(TField& field, std::size_t position);

} // namespace sdx
