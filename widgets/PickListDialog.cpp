/*
 * Shows a data set as a table that narrows while the user types, and returns either one picked row
 * or a set of marked ones. The filter text goes through the search index, whose matching positions
 * tell the model which rows to show; picks and marks are kept as data set positions, so they do
 * not depend on the filter in force. Dialog, model and index share the data set's cursor, so the
 * loops here that move it put it back. Rows must not be added or removed while the dialog is open,
 * because the positions would no longer fit.
 */
#include "widgets/PickListDialog.h"

#include "framework/DataSet.h"
#include "framework/Errors.h"
#include "widgets/DataSetModel.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QTableView>
#include <QTimer>

#include <algorithm>

namespace sdx {

namespace {

// Rows of search text built per idle slice: a few milliseconds of work.
constexpr std::size_t kIndexSlice = 2048;

// Runs in the initializer list, so a request without a data set ends in an error before the
// reference member is bound.
TDataSet& requireDataSet(const PickRequest& request) {
    if (!request.dataSet)
        throw sdx::Error(QStringLiteral("A lista \"%1\" não tem dados.").arg(request.title));
    return *request.dataSet;
}

} // namespace

PickListDialog::PickListDialog(const PickRequest& request, Mode mode, QWidget* parent)
    : QDialog(parent), mode_(mode), ds_(requireDataSet(request)) {
    if (mode_ == Mode::Multi) keyField_ = &ds_.FieldByName(request.keyField);
    model_ = new DataSetModel(ds_, mode_ == Mode::Multi, this);

    setWindowTitle(request.title.isEmpty() ? QStringLiteral("Pesquisa") : request.title);
    setSizeGripEnabled(true);

    auto* top = new QHBoxLayout;
    auto* filterLabel = new QLabel(QStringLiteral("&Filtrar:"), this);
    filter_ = new QLineEdit(this);
    filter_->setPlaceholderText(QStringLiteral("Digite parte de qualquer coluna"));
    filter_->setClearButtonEnabled(true);
    filterLabel->setBuddy(filter_);
    top->addWidget(filterLabel);
    top->addWidget(filter_, 1);

    view_ = new QTableView(this);
    view_->setModel(model_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(mode_ == Mode::Multi ? QAbstractItemView::ExtendedSelection
                                                 : QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setAlternatingRowColors(true);
    view_->setWordWrap(false);
    view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->verticalHeader()->hide();
    // Fixed row heights: the view never asks 100 thousand rows for their size.
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
    view_->horizontalHeader()->setHighlightSections(false);
    view_->horizontalHeader()->setStretchLastSection(true);
    const QFontMetrics fm = view_->fontMetrics();
    for (int c = 0; c < model_->columnCount(); ++c)
        view_->setColumnWidth(c, model_->columnWidthHint(c, fm));

    auto* bottom = new QHBoxLayout;
    if (mode_ == Mode::Multi) {
        markAll_ = new QPushButton(QStringLiteral("&Marcar todos"), this);
        unmarkAll_ = new QPushButton(QStringLiteral("&Desmarcar todos"), this);
        for (QPushButton* b : {markAll_, unmarkAll_}) {
            // An auto-default button takes over Enter while it has the focus; these must not, so
            // that Enter keeps meaning OK.
            b->setAutoDefault(false);
            bottom->addWidget(b);
        }
        marksLabel_ = new QLabel(this);
        bottom->addWidget(marksLabel_);
    }
    bottom->addStretch(1);
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    cancel_ = new QPushButton(QStringLiteral("Cancelar"), this);
    ok_->setDefault(true);
    cancel_->setAutoDefault(false);
    bottom->addWidget(ok_);
    bottom->addWidget(cancel_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(view_, 1);
    layout->addLayout(bottom);

    connect(filter_, &QLineEdit::textChanged, this, &PickListDialog::setFilter);
    connect(ok_, &QPushButton::clicked, this, &PickListDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &PickListDialog::reject);
    filter_->installEventFilter(this);
    view_->installEventFilter(this);

    if (mode_ == Mode::Multi) {
        connect(markAll_, &QPushButton::clicked, this, [this] { model_->setAllShownMarked(true); });
        connect(unmarkAll_, &QPushButton::clicked, this,
                [this] { model_->setAllShownMarked(false); });
        connect(model_, &DataSetModel::marksChanged, this, &PickListDialog::updateMarksLabel);
        // A double-click on a text toggles the row's mark (on the check box the box does).
        connect(view_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) {
            if (!model_->fieldAt(i.column())) return;
            std::size_t p = model_->positionAt(i.row());
            model_->setMarked(p, !model_->isMarked(p));
        });
        // Setting earlier marks relies on no filter being in force yet: the model still shows all
        // rows, so position p is also model row p, which is what setMarkedRows takes. Keys not
        // found in the data set are ignored.
        if (!request.marked.isEmpty()) {
            const QSet<QString> wanted(request.marked.begin(), request.marked.end());
            const std::size_t saved = ds_.RecNo();
            std::vector<int> rows;
            for (std::size_t p = 0; p < ds_.RecordCount(); ++p) {
                ds_.SetRecNo(p);
                if (wanted.contains(keyField_->AsString())) rows.push_back(int(p));
            }
            ds_.SetRecNo(saved);
            model_->setMarkedRows(rows, true);
        }
        updateMarksLabel();
        selectRow(0);
    } else {
        connect(view_, &QAbstractItemView::doubleClicked, this, [this] { accept(); });
        // Opens on the row the data set stands on, usually the last one picked.
        selectRow(ds_.Eof() ? 0 : int(ds_.RecNo()));
    }

    // The search texts build in slices while the dialog waits, so that the first keystroke
    // seldom has to wait for them; setFilter finishes them when it comes earlier.
    index_.start(ds_, model_->fields());
    indexing_ = new QTimer(this);
    // A zero interval fires whenever no events are pending, so input comes between slices. 100,000
    // rows take 49 slices of 2048, and an empty data set is complete after the first call.
    indexing_->setInterval(0);
    connect(indexing_, &QTimer::timeout, this, [this] {
        if (index_.buildSome(kIndexSlice)) indexing_->stop();
    });
    indexing_->start();

    filter_->setFocus();
    fitSize();
}

PickListDialog::~PickListDialog() = default;

// Adds up column widths, frame and scroll bar, then limits the size to nine tenths of the screen:
// 1920 pixels allow 1728. The minimum of 440 is applied last and wins on a very narrow screen.
void PickListDialog::fitSize() {
    int width = 2 * view_->frameWidth() + view_->verticalScrollBar()->sizeHint().width() + 24;
    for (int c = 0; c < model_->columnCount(); ++c) width += view_->columnWidth(c);
    int height = 460;
    if (QScreen* s = screen()) {
        QRect avail = s->availableGeometry();
        width = std::min(width, avail.width() * 9 / 10);
        height = std::min(height, avail.height() * 9 / 10);
    }
    resize(std::max(width, 440), height);
}

// Clearing the box needs no index. Any other text needs the complete one, since rows not yet
// indexed would be missing from the result, so the remaining rows are built here at once.
void PickListDialog::setFilter(const QString& text) {
    if (text.isEmpty()) {
        model_->showAllRows();
    } else {
        if (!index_.built()) {
            index_.buildSome(ds_.RecordCount());
            if (indexing_) indexing_->stop();
        }
        model_->showRows(index_.match(text));
    }
    // Puts the current row on the first match, so in single mode Enter picks it straight away.
    selectRow(0);
}

int PickListDialog::shownCount() const { return model_->rowCount(); }

void PickListDialog::selectRow(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    // In multi mode column 0 holds the check marks, so the current cell goes to the first text
    // column.
    QModelIndex i = model_->index(row, mode_ == Mode::Multi ? 1 : 0);
    view_->setCurrentIndex(i);
    view_->scrollTo(i);
}

// Reads the keys by walking the data set, so they come in its order, and marked rows that the
// filter hides are included.
QStringList PickListDialog::markedKeys() const {
    QStringList keys;
    if (!keyField_ || model_->markedCount() == 0) return keys;
    const std::size_t saved = ds_.RecNo();
    for (std::size_t p = 0; p < ds_.RecordCount(); ++p) {
        if (!model_->isMarked(p)) continue;
        ds_.SetRecNo(p);
        keys << keyField_->AsString();
    }
    ds_.SetRecNo(saved);
    return keys;
}

// In single mode the view row is translated into a position: if the filter kept positions 4, 9 and
// 17, picking row 1 stores 9. In multi mode the marks stay in the model for markedKeys, and
// accepting with none marked is allowed.
void PickListDialog::accept() {
    if (mode_ == Mode::Single) {
        QModelIndex current = view_->currentIndex();
        if (!current.isValid()) return; // nothing to pick: the filter shows no row
        picked_ = model_->positionAt(current.row());
    }
    QDialog::accept();
}

void PickListDialog::toggleSelectedMarks() {
    std::vector<int> rows;
    for (const QModelIndex& i : view_->selectionModel()->selectedRows()) rows.push_back(i.row());
    if (rows.empty() && view_->currentIndex().isValid())
        rows.push_back(view_->currentIndex().row());
    if (rows.empty()) return;
    // Marks them all unless they all are marked already.
    bool allMarked = std::all_of(rows.begin(), rows.end(),
                                 [this](int r) { return model_->isMarked(model_->positionAt(r)); });
    // Of three selected rows with two marked, the first Space marks all three and the next one
    // clears them all.
    model_->setMarkedRows(rows, !allMarked);
}

void PickListDialog::updateMarksLabel() {
    if (!marksLabel_) return;
    // Fixed to Brazilian grouping whatever the system's locale, such as "1.234 de 100.000
    // marcados". The total counts the whole data set, not the rows shown.
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    marksLabel_->setText(QStringLiteral("%1 de %2 marcados")
                             .arg(br.toString(qulonglong(model_->markedCount())),
                                  br.toString(qulonglong(ds_.RecordCount()))));
}

bool PickListDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Number-pad keys, and arrow keys on macOS, carry the keypad flag, which would spoil the exact
    // comparisons below.
    const auto mods = key->modifiers() & ~Qt::KeypadModifier;
    // Space ticks the current row wherever the focus is; Shift+Space types a blank into the
    // filter.
    if (mode_ == Mode::Multi && key->key() == Qt::Key_Space &&
        (mods == Qt::NoModifier || mods == Qt::ControlModifier) &&
        (watched == filter_ || watched == view_)) {
        toggleSelectedMarks();
        return true;
    }
    if (watched == filter_) {
        if (key->key() == Qt::Key_Space && mods == Qt::ShiftModifier) {
            filter_->insert(QStringLiteral(" "));
            return true;
        }
        // Moving through the list without leaving the filter box.
        switch (key->key()) {
        // The forwarded key passes through this filter again with the view as target; an arrow or
        // page key has no text, so it falls through and the view moves.
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: QCoreApplication::sendEvent(view_, event); return true;
        default: break;
        }
    } else if (watched == view_) {
        // Typing in the list goes on in the filter box, as if the user had typed there.
        const QString text = key->text();
        // Enter, Tab and Escape carry no printable text and shortcuts such as Ctrl+A a modifier,
        // so they keep their meaning in the list.
        if (!text.isEmpty() && text.at(0).isPrint() &&
            !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            filter_->setFocus(Qt::ShortcutFocusReason);
            if (key->key() == Qt::Key_Space) filter_->insert(QStringLiteral(" "));
            else QCoreApplication::sendEvent(filter_, event);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace sdx
