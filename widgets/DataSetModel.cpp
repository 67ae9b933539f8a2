/*
 * Presents a data set's visible fields as a Qt table, with an optional first column of tick marks
 * and rows that can be narrowed to a list of record positions. Marks are kept by record position
 * and not by row, so they outlast any change of the shown rows. Cell texts are not stored: each
 * read moves the data set's shared cursor and puts it back. The fields and the size of marks_ are
 * settled in the constructor, so records and fields must not change during the model's life.
 */
#include "widgets/DataSetModel.h"

#include "framework/DataSet.h"

#include <QFontMetrics>

#include <algorithm>

namespace sdx {

// Swallowing the exception lets the cursor be restored on every outcome of DisplayText; a field
// that fails to format shows as an empty cell.
QString DisplayTextAt(TField& field, std::size_t position) {
    TDataSet& ds = field.DataSet();
    const std::size_t saved = ds.RecNo();
    ds.SetRecNo(position);
    QString text;
    try {
        text = field.DisplayText();
    } catch (...) {}
    ds.SetRecNo(saved);
    return text;
}

// The field pointers are borrowed from the data set, which has to outlive the model. The marker
// field is left out only when the tick column replaces it.
DataSetModel::DataSetModel(TDataSet& dataSet, bool checkColumn, QObject* parent)
    : QAbstractTableModel(parent), ds_(dataSet), check_(checkColumn),
      marks_(dataSet.RecordCount(), 0) {
    for (const auto& f : ds_.Fields())
        if (f->Visible && !(check_ && IsMarkerField(*f))) fields_.push_back(f.get());
}

bool DataSetModel::IsMarkerField(const TField& field) {
    return field.FieldName.compare(QLatin1String(kMarkerField), Qt::CaseInsensitive) == 0;
}

// With ticks on, column 0 gives -1 and so null, and column 1 gives field 0. Callers take null to
// mean the tick column.
TField* DataSetModel::fieldAt(int column) const {
    int i = check_ ? column - 1 : column;
    if (i < 0 || i >= int(fields_.size())) return nullptr;
    return fields_[std::size_t(i)];
}

void DataSetModel::showAllRows() {
    beginResetModel();
    all_ = true;
    shown_.clear();
    endResetModel();
}

// The positions must be ascending, because rowOf searches them by halving.
void DataSetModel::showRows(std::vector<std::uint32_t> positions) {
    beginResetModel();
    all_ = false;
    shown_ = std::move(positions);
    endResetModel();
}

// With positions {1, 2} shown, position 2 is row 1 and position 4 gives -1.
int DataSetModel::rowOf(std::size_t position) const {
    if (all_) return position < ds_.RecordCount() ? int(position) : -1;
    auto it = std::lower_bound(shown_.begin(), shown_.end(), std::uint32_t(position));
    if (it == shown_.end() || *it != position) return -1;
    return int(it - shown_.begin());
}

// A mark that would not change sends no signal. A hidden record changes too, with marksChanged but
// no cell to repaint.
void DataSetModel::setMarked(std::size_t position, bool marked) {
    if (position >= marks_.size() || bool(marks_[position]) == marked) return;
    marks_[position] = marked;
    markedCount_ += marked ? 1 : -1;
    if (int row = rowOf(position); row >= 0) emitCheckChanged(row, row);
    emit marksChanged();
}

// The rows must belong to the current view. Changes are gathered into one signal from the lowest
// to the highest changed row: rows 1 and 4 repaint 1 to 4. If nothing changed, hi stays -1 and no
// signal goes out.
void DataSetModel::setMarkedRows(const std::vector<int>& rows, bool marked) {
    if (rows.empty()) return;
    int lo = rowCount(), hi = -1;
    for (int row : rows) {
        std::size_t pos = positionAt(row);
        if (bool(marks_[pos]) == marked) continue;
        marks_[pos] = marked;
        markedCount_ += marked ? 1 : -1;
        lo = std::min(lo, row);
        hi = std::max(hi, row);
    }
    if (hi >= 0) {
        emitCheckChanged(lo, hi);
        emit marksChanged();
    }
}

// Walks the shown rows only, so records hidden by a filter keep their marks.
void DataSetModel::setAllShownMarked(bool marked) {
    const int n = rowCount();
    bool any = false;
    for (int row = 0; row < n; ++row) {
        std::size_t pos = positionAt(row);
        if (bool(marks_[pos]) == marked) continue;
        marks_[pos] = marked;
        markedCount_ += marked ? 1 : -1;
        any = true;
    }
    if (any) {
        emitCheckChanged(0, n - 1);
        emit marksChanged();
    }
}

void DataSetModel::emitCheckChanged(int firstRow, int lastRow) {
    // Without ticks, column 0 is an ordinary field and has no check state to refresh.
    if (!check_) return;
    emit dataChanged(index(firstRow, 0), index(lastRow, 0), {Qt::CheckStateRole});
}

int DataSetModel::columnWidthHint(int column, const QFontMetrics& metrics) const {
    const int padding = 12;
    TField* f = fieldAt(column);
    if (!f) return metrics.height() + padding; // the check mark
    int chars = std::max(f->DisplayWidth, 1);
    int byChars = chars * metrics.averageCharWidth();
    QString heading = f->DisplayLabel.isEmpty() ? f->FieldName : f->DisplayLabel;
    return std::max(byChars, metrics.horizontalAdvance(heading)) + padding;
}

int DataSetModel::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so a valid parent gets zero.
    if (parent.isValid()) return 0;
    return int(all_ ? ds_.RecordCount() : shown_.size());
}

int DataSetModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return int(fields_.size()) + (check_ ? 1 : 0);
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const std::size_t pos = positionAt(index.row());
    TField* f = fieldAt(index.column());
    if (!f) {
        if (role == Qt::CheckStateRole) return int(marks_[pos] ? Qt::Checked : Qt::Unchecked);
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return DisplayTextAt(*f, pos);
    case Qt::TextAlignmentRole:
        if (f->DataType == TFieldType::Number) return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default: return {};
    }
}

bool DataSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Anything but a tick is refused, which keeps the field cells read-only.
    if (!index.isValid() || role != Qt::CheckStateRole || fieldAt(index.column())) return false;
    setMarked(positionAt(index.row()), value.toInt() == Qt::Checked);
    return true;
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    TField* f = fieldAt(section);
    if (role == Qt::DisplayRole) {
        if (!f) return QString();
        return f->DisplayLabel.isEmpty() ? f->FieldName : f->DisplayLabel;
    }
    return {};
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!fieldAt(index.column())) f |= Qt::ItemIsUserCheckable;
    return f;
}

} // namespace sdx
