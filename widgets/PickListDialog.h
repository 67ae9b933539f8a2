#pragma once
// The pick list dialog: the data set's visible fields in a table, a filter box above it
// (case- and accent-insensitive substring of the shown texts), and either a single pick
// (Enter or double-click picks, Esc cancels) or marks (check column, which is also the list's
// IDMARCADO column when it has one; Space ticks the selected rows from the filter box or the
// list, Shift+Space types a blank into the filter; "Marcar todos" / "Desmarcar todos" on the
// rows the filter shows; OK returns the marked keys in the data set's order). Typing while the
// list has the focus goes on in the filter box. The table is a view over the data set: no
// widget per row.

#include "framework/Dialogs.h"
#include "widgets/PickFilter.h"

#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;

namespace sdx {

class DataSetModel;
class TField;

class PickListDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Single, Multi };

    // `request.dataSet` must be set; in multi mode `request.keyField` names the key column
    // (a missing field raises Error) and `request.marked` the keys checked at the start.
    PickListDialog(const PickRequest& request, Mode mode, QWidget* parent = nullptr);
    ~PickListDialog() override;

    Mode mode() const { return mode_; }

    // Shows only the rows whose texts contain `text`; empty text shows every row.
    void setFilter(const QString& text);
    // True once the search texts of every row are built (they build while the dialog idles).
    bool searchReady() const { return index_.built(); }
    // Rows the filter shows.
    int shownCount() const;

    // Single pick, after acceptance: the picked row's position in the data set's order.
    std::optional<std::size_t> pickedPosition() const { return picked_; }
    // Multi pick: the keys of the marked rows, in the data set's order.
    QStringList markedKeys() const;

    QLineEdit* filterEdit() const { return filter_; }
    QTableView* view() const { return view_; }
    DataSetModel* model() const { return model_; }
    QPushButton* markAllButton() const { return markAll_; }
    QPushButton* unmarkAllButton() const { return unmarkAll_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

public slots:
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void toggleSelectedMarks();
    void selectRow(int row);
    void updateMarksLabel();
    void fitSize();

    Mode mode_;
    TDataSet& ds_;
    TField* keyField_ = nullptr;
    DataSetModel* model_;
    PickSearchIndex index_;
    QTimer* indexing_ = nullptr;
    QLineEdit* filter_;
    QTableView* view_;
    QLabel* marksLabel_ = nullptr;
    QPushButton* markAll_ = nullptr;
    QPushButton* unmarkAll_ = nullptr;
    QPushButton* ok_;
    QPushButton* cancel_;
    std::optional<std::size_t> picked_;
};

} // namespace sdx
