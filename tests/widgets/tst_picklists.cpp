// Pick lists: the model over a data set, the filter, the dialog in both modes, the
// selected-key string of PesquisaLista and the Qt dialogs' pick calls.

#include "Fixtures.h"

#include "framework/Errors.h"
#include "framework/PesquisaLista.h"
#include "support/RecordingDialogs.h"
#include "widgets/DataSetModel.h"
#include "widgets/PickFilter.h"
#include "widgets/PickListDialog.h"
#include "widgets/QtDialogs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace sdx;

// Qt Test finds the private slots through the meta-object. A slot whose name ends in _data fills a
// table, and the test of the same name then runs once per row of it. The tests share nothing but
// ds_, which init rebuilds, so a test may move the cursor, sort the set or mark rows without
// affecting the next one.
class TestPickLists : public QObject {
    Q_OBJECT
private slots:
    void init();
    void modelShowsVisibleFieldsThroughTheirTexts();
    void foldsCaseAndAccents_data();
    void foldsCaseAndAccents();
    void filterMatchesShownTexts_data();
    void filterMatchesShownTexts();
    void searchTextBuiltInSlicesMatchesWhole();
    void multiPickMarksSurviveFilteringAndComeBackInListOrder();
    void multiPickToggleSelectionAndDoubleClick();
    void multiPickKeysSpaceTicksAndTypingFilters();
    void markerColumnIsTheTickColumnOnly();
    void singlePickEnterPicksAndEscCancels();
    void keysJson_data();
    void keysJson();
    void keysJsonTolerance_data();
    void keysJsonTolerance();
    void pesquisaListaConfirmCancelAndEmpty();
    void qtDialogsPickThroughTheRealDialog();
    void qtDialogsEmptyListShowsMessage();

private:
    // Owns the set. Requests hold its raw pointer and models a reference, so both have to go
    // before init replaces it; they do, being locals of the test functions.
    std::unique_ptr<TDataSet> ds_;
};

// Qt Test calls this before each test function and before each row of a data-driven one, so a
// cursor position or sort order set by one test is gone when the next begins.
void TestPickLists::init() {
    ds_ = std::make_unique<TDataSet>();
    sdxtest::loadConsumers(*ds_);
}

// Covers the model without a dialog, first plain and then with the tick column, where each field
// moves one column to the right.
void TestPickLists::modelShowsVisibleFieldsThroughTheirTexts() {
    DataSetModel model(*ds_);
    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.rowCount(), 5);
    QStringList headings;
    for (int c = 0; c < 3; ++c) headings << model.headerData(c, Qt::Horizontal).toString();
    // headerData falls back to the field name when DisplayLabel is empty, which is how a raw name
    // can stand among the headings.
    QCOMPARE(headings, (QStringList{"Código", "Nome", "NRINSJURCLIE"}));
    // The cursor is parked on a record that none of the reads below ask for (0, 1 and 4). Reading
    // a cell moves the cursor, so a missing restore would leave it on 4 and fail the RecNo check.
    ds_->SetRecNo(3);
    // Cells carry the field's display text, punctuation included, and the filter tests search this
    // same masked form.
    QCOMPARE(model.data(model.index(0, 2)).toString(), QStringLiteral("123.456.789-01"));
    QCOMPARE(model.data(model.index(1, 2)).toString(), QStringLiteral("12.345.678/0001-99"));
    QCOMPARE(model.data(model.index(4, 1)).toString(), QStringLiteral("Ângela Müller"));
    QCOMPARE(ds_->RecNo(), std::size_t(3)); // the cursor is where it was

    // Width from the display width in average characters, never narrower than the heading.
    QFontMetrics fm{QFont()};
    // The hint is the larger of DisplayWidth times the average character width and the heading's
    // width, plus 12 pixels. With 30 characters of 7 pixels it would be 210 + 12 = 222.
    QVERIFY(model.columnWidthHint(1, fm) >= 30 * fm.averageCharWidth());
    QVERIFY(model.columnWidthHint(0, fm) >= fm.horizontalAdvance(QStringLiteral("Código")));

    DataSetModel marks(*ds_, true);
    QCOMPARE(marks.columnCount(), 4);
    QVERIFY(marks.flags(marks.index(0, 0)) & Qt::ItemIsUserCheckable);
    QVERIFY(!(marks.flags(marks.index(0, 1)) & Qt::ItemIsUserCheckable));
    QCOMPARE(marks.data(marks.index(0, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // While the model shows all rows, row and record position are the same number, so this marks
    // position 2.
    QVERIFY(marks.setData(marks.index(2, 0), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(marks.isMarked(2));
    // After this, row 0 is position 1 and row 1 is position 2. The mark made on row 2 has to turn
    // up on row 1, because marks belong to records and not to rows.
    marks.showRows({1, 2});
    QCOMPARE(marks.rowCount(), 2);
    QCOMPARE(marks.data(marks.index(1, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(marks.data(marks.index(1, 1)).toString(), QStringLiteral("0003"));
    // Position 4 exists in the set but is not among the shown rows, and rowOf answers -1 for that.
    QCOMPARE(marks.rowOf(4), -1);
}

// Each row pairs a text with its folded form: lower case and without accents, while digits and
// punctuation stay as they are so that masked documents can still be searched.
void TestPickLists::foldsCaseAndAccents_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");
    QTest::newRow("cedilla and tilde") << "Conceição"
                                       << "conceicao";
    QTest::newRow("acute grave circumflex") << "ÁÉÍÓÚ àèìòù ÂÊÔ"
                                            << "aeiou aeiou aeo";
    QTest::newRow("umlaut") << "Ângela Müller"
                            << "angela muller";
    QTest::newRow("digits and marks") << "12.345-6/7"
                                      << "12.345-6/7";
    // Each control character folds to one blank. The literal is split after \x1f because a hex
    // escape takes in every hex digit that follows, and the letter c is one.
    QTest::newRow("control characters") << "a\nb\x1f"
                                           "c"
                                        << "a b c";
}

void TestPickLists::foldsCaseAndAccents() {
    QFETCH(QString, text);
    QFETCH(QString, folded);
    QCOMPARE(FoldForSearch(text), folded);
}

// The expected codes are in list order, since the test compares them with the rows from top to
// bottom.
void TestPickLists::filterMatchesShownTexts_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("codes");
    QTest::newRow("without accent") << "joao" << QStringList{"0001"};
    QTest::newRow("with accent, other case") << "CONCEIÇÃO" << QStringList{"0002"};
    QTest::newRow("part of several names") << "silv" << QStringList{"0001", "0004"};
    // The text runs across the slash of 12.345.678/0001-99, so it matches only if the mask is part
    // of the searched text.
    QTest::newRow("masked document as shown") << "678/0001" << QStringList{"0002"};
    QTest::newRow("code column") << "0005" << QStringList{"0005"};
    QTest::newRow("hidden columns are not searched") << "k0001" << QStringList{};
    // The first record has code 0001 and is also found by "joao", yet the two typed together find
    // nothing: a match may not run from the end of one column into the next.
    QTest::newRow("no match across columns") << "0001joao" << QStringList{};
    QTest::newRow("nothing typed") << "" << QStringList{"0001", "0002", "0003", "0004", "0005"};
}

// Types the filter into the dialog and reads the rows back at once, so filtering has to be
// finished by the time keyClicks returns. Codes are read from column 1 because multi mode puts the
// ticks in column 0.
void TestPickLists::filterMatchesShownTexts() {
    QFETCH(QString, filter);
    QFETCH(QStringList, codes);
    PickRequest request =
        sdxtest::request(QStringLiteral("Consumidores"), ds_.get(), QStringLiteral("CDCONSUMIDOR"));
    PickListDialog dialog(request, PickListDialog::Mode::Multi);
    QTest::keyClicks(dialog.filterEdit(), filter);
    QStringList shown;
    for (int r = 0; r < dialog.shownCount(); ++r)
        shown << dialog.model()->data(dialog.model()->index(r, 1)).toString();
    QCOMPARE(shown, codes);
}

// The index can be built in one go or a few rows at a time. Both ways must give the same matches
// and leave the cursor where it was.
void TestPickLists::searchTextBuiltInSlicesMatchesWhole() {
    DataSetModel model(*ds_);
    PickSearchIndex whole, sliced;
    ds_->SetRecNo(1);
    whole.build(*ds_, model.fields());
    sliced.start(*ds_, model.fields());
    // Counts the calls that leave rows over: the first stops after 2 rows, the second after 4, and
    // the third reads the fifth row and returns true, which ends the loop uncounted.
    int slices = 0;
    while (!sliced.buildSome(2)) ++slices;
    QCOMPARE(slices, 2); // 2 + 2 + 1 rows
    QCOMPARE(ds_->RecNo(), std::size_t(1));
    // The filters reach into different slices: "silv" matches positions 0 and 3, from the first
    // and second slice, and "0005" matches position 4, alone in the last.
    for (const char* filter : {"silv", "a", "0005", "99", "ller"})
        QCOMPARE(sliced.match(QString::fromUtf8(filter)), whole.match(QString::fromUtf8(filter)));
    // Matches are zero-based record positions in ascending order, which is the order
    // DataSetModel::rowOf needs for its binary search over shown rows.
    QCOMPARE(whole.match(QStringLiteral("a")), (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
    QCOMPARE(whole.match(QStringLiteral("ller")), std::vector<std::uint32_t>{4});
}

// Follows one set of marks through several filters. The set is sorted by name so that list order
// differs from key order and the final check can tell the two apart.
void TestPickLists::multiPickMarksSurviveFilteringAndComeBackInListOrder() {
    ds_->SetIndexFieldNames(QStringLiteral("NMCONSUMIDOR")); // 0002 0001 0003 0004 0005
    // "0005" arrives marked. "9999" belongs to no record, and markedKeys simply leaves it out.
    PickRequest request = sdxtest::request(QStringLiteral("Consumidores"), ds_.get(),
                                           QStringLiteral("CDCONSUMIDOR"), {"0005", "9999"});
    PickListDialog dialog(request, PickListDialog::Mode::Multi);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, sdxtest::kCeilingMs));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Consumidores"));
    QCOMPARE(dialog.markedKeys(), QStringList{"0005"});
    QVERIFY(dialog.filterEdit()->hasFocus());

    // "Marcar todos" acts on the rows the filter shows.
    QTest::keyClicks(dialog.filterEdit(), "silv");
    // The filter shows 0001 and 0004. Marking both adds to 0005, which is hidden at this point but
    // keeps its mark.
    QCOMPARE(dialog.shownCount(), 2);
    QTest::mouseClick(dialog.markAllButton(), Qt::LeftButton);
    QCOMPARE(dialog.markedKeys(), (QStringList{"0001", "0004", "0005"}));

    // Space on the current row, in the list.
    dialog.filterEdit()->clear();
    QCOMPARE(dialog.shownCount(), 5);
    // One row is left, 0003. Space then ticks it although no row was clicked, so the filtered list
    // must already have a current row.
    QTest::keyClicks(dialog.filterEdit(), "maria");
    dialog.view()->setFocus();
    QTest::keyClick(dialog.view(), Qt::Key_Space);
    QCOMPARE(dialog.markedKeys(), (QStringList{"0001", "0003", "0004", "0005"}));

    // "Desmarcar todos" under a filter leaves the hidden marks alone.
    dialog.filterEdit()->setText(QStringLiteral("ltda"));
    // "ltda" shows 0002, which is not marked, so unmarking changes nothing and four marks remain.
    QTest::mouseClick(dialog.unmarkAllButton(), Qt::LeftButton);
    QCOMPARE(dialog.markedKeys().size(), 4);
    // Now 0002 is marked as well, making five. The next filter shows 0004, and unmarking there
    // takes that one away, leaving 0002, 0001, 0003 and 0005.
    QTest::mouseClick(dialog.markAllButton(), Qt::LeftButton);
    dialog.filterEdit()->setText(QStringLiteral("restaurante"));
    QTest::mouseClick(dialog.unmarkAllButton(), Qt::LeftButton);

    // Keys in the list's order, not in the order of marking.
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // 0002 comes before 0001 because the list is sorted by name, although 0002 was the last one
    // marked.
    QCOMPARE(dialog.markedKeys(), (QStringList{"0002", "0001", "0003", "0005"}));
}

// Checks how the filter box and the list share the keyboard: which keys act on the marks, which go
// into the filter text, and where the focus ends up.
void TestPickLists::multiPickKeysSpaceTicksAndTypingFilters() {
    PickRequest request = sdxtest::request(QStringLiteral("Consumidores"), ds_.get(),
                                           QStringLiteral("CDCONSUMIDOR"), {});
    PickListDialog dialog(request, PickListDialog::Mode::Multi);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, sdxtest::kCeilingMs));
    QVERIFY(dialog.filterEdit()->hasFocus());

    // Space in the filter box ticks the current row; the filter keeps its text.
    QTest::keyClick(dialog.filterEdit(), Qt::Key_Space);
    // With nothing typed the current row is the first one, hence 0001.
    QCOMPARE(dialog.markedKeys(), QStringList{"0001"});
    QCOMPARE(dialog.filterEdit()->text(), QString());
    QTest::keyClicks(dialog.filterEdit(), "maria");
    // The only row shown is 0003, so Space adds it to 0001, which the filter hides.
    QTest::keyClick(dialog.filterEdit(), Qt::Key_Space);
    QCOMPARE(dialog.markedKeys(), (QStringList{"0001", "0003"}));
    QCOMPARE(dialog.filterEdit()->text(), QString("maria"));
    // Shift+Space types the blank that a search for two words needs.
    QTest::keyClick(dialog.filterEdit(), Qt::Key_Space, Qt::ShiftModifier);
    QTest::keyClicks(dialog.filterEdit(), "souza");
    QCOMPARE(dialog.filterEdit()->text(), QString("maria souza"));
    // The blank is part of the search: "maria souza" has to match as typed, and one record does.
    QCOMPARE(dialog.shownCount(), 1);

    // Typing while the list has the focus goes on in the filter.
    dialog.filterEdit()->clear();
    dialog.view()->setFocus();
    // QTest sends all four letters to the view itself, even after the focus has moved to the
    // filter box, so each letter has to be passed on and not just the first.
    QTest::keyClicks(dialog.view(), "silv");
    QVERIFY(dialog.filterEdit()->hasFocus());
    QCOMPARE(dialog.filterEdit()->text(), QString("silv"));
    QCOMPARE(dialog.shownCount(), 2);
    // Letters typed in the list change the filter alone; the two marks made earlier are untouched.
    QCOMPARE(dialog.markedKeys(), (QStringList{"0001", "0003"}));
}

// A set may bring its own marker field. In multi mode the tick column takes its place, so the user
// does not see an "N" beside each check box.
void TestPickLists::markerColumnIsTheTickColumnOnly() {
    // A list from the server: the marker column first, "N" on every row.
    TDataSet ds;
    auto& marker = ds.AddField(QStringLiteral("IDMARCADO"), TFieldType::String, 1);
    auto& code = ds.AddField(QStringLiteral("CDVERBA"), TFieldType::String, 3);
    code.DisplayLabel = QStringLiteral("Código");
    auto& name = ds.AddField(QStringLiteral("NMVERBA"), TFieldType::String, 40);
    name.DisplayLabel = QStringLiteral("Nome");
    ds.markDeclaredFields();
    for (const char* row : {"001|Almoço", "002|Jantar"}) {
        // The first three bytes are the code and the fourth is the separator. Both are plain
        // ASCII, so cutting by bytes cannot split an accented letter of the name.
        const QByteArray utf8(row);
        marker.appendString("N");
        code.appendString(utf8.left(3).toStdString());
        name.appendString(utf8.mid(4).toStdString());
    }
    // The count given here matches the two values appended to each column above.
    ds.finishLoad(2);
    PickRequest request =
        sdxtest::request(QStringLiteral("Verba de Consumo"), &ds, QStringLiteral("CDVERBA"), {});
    PickListDialog dialog(request, PickListDialog::Mode::Multi);
    DataSetModel* model = dialog.model();
    // The set has three fields. The model drops the marker and puts the tick column in front: 3 -
    // 1 + 1 = 3.
    QCOMPARE(model->columnCount(), 3); // the ticks, code, name
    QStringList headings;
    for (int c = 0; c < model->columnCount(); ++c)
        headings << model->headerData(c, Qt::Horizontal).toString();
    // The tick column belongs to no field, so its heading is an empty text.
    QCOMPARE(headings, (QStringList{"", "Código", "Nome"}));
    model->setData(model->index(1, 0), int(Qt::Checked), Qt::CheckStateRole);
    QCOMPARE(model->index(1, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(model->index(1, 1).data().toString(), QString("002"));
    // The tick was set on the model and not through the dialog's widgets, and the dialog still
    // reports it.
    QCOMPARE(dialog.markedKeys(), QStringList{"002"});
    // The single pick of the same list shows it as it is.
    PickListDialog single(request, PickListDialog::Mode::Single);
    // The count is the same as in multi mode but made up differently: there is no tick column, and
    // the marker field is shown like any other.
    QCOMPARE(single.model()->columnCount(), 3);
}

// Covers the ways to toggle marks from the list: Space on a selection, a click on the check box
// and a double-click on a text.
void TestPickLists::multiPickToggleSelectionAndDoubleClick() {
    PickRequest request = sdxtest::request(QStringLiteral("Consumidores"), ds_.get(),
                                           QStringLiteral("CDCONSUMIDOR"), {"0002"});
    PickListDialog dialog(request, PickListDialog::Mode::Multi);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, sdxtest::kCeilingMs));
    QTableView* view = dialog.view();
    view->setFocus();
    // Rows 0 to 2 selected; one of them is marked already: space marks them all...
    view->selectionModel()->select(
        QItemSelection(dialog.model()->index(0, 0), dialog.model()->index(2, 3)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // 0002 is already marked, so flipping each row would give 0001 and 0003. A mixed selection is
    // to end up fully marked instead.
    QTest::keyClick(view, Qt::Key_Space);
    QCOMPARE(dialog.markedKeys(), (QStringList{"0001", "0002", "0003"}));
    // ...and once all are marked, space clears them.
    QTest::keyClick(view, Qt::Key_Space);
    QCOMPARE(dialog.markedKeys(), QStringList{});

    // A click on the check box, and a double-click on a text, toggle one row.
    QModelIndex check = dialog.model()->index(4, 0);
    // Where the check box lies inside its cell depends on the style, so the test asks the style
    // for the indicator's rectangle and clicks its centre.
    QRect box = view->visualRect(check);
    QStyleOptionViewItem opt;
    opt.initFrom(view);
    opt.rect = box;
    // The style lays out an indicator only if the option says that the item has one.
    opt.features |= QStyleOptionViewItem::HasCheckIndicator;
    QRect indicator =
        view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, view);
    // The click goes to the viewport because visualRect gives viewport coordinates.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, indicator.center());
    QCOMPARE(dialog.markedKeys(), QStringList{"0005"});
    QRect name = view->visualRect(dialog.model()->index(3, 2));
    sdxtest::doubleClick(view->viewport(), name.center());
    // A double-click is two presses, yet it must toggle the row once; toggling twice would leave
    // 0004 unmarked.
    QCOMPARE(dialog.markedKeys(), (QStringList{"0004", "0005"}));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

// Three dialogs over the same request: one picks with the keyboard through a filter, one finds
// nothing and is cancelled, and one picks with a double-click.
void TestPickLists::singlePickEnterPicksAndEscCancels() {
    PickRequest request = sdxtest::request(QStringLiteral("Filiais"), ds_.get());
    {
        ds_->SetRecNo(2);
        PickListDialog dialog(request, PickListDialog::Mode::Single);
        QCOMPARE(dialog.model()->columnCount(), 3);       // no check-mark column
        QCOMPARE(dialog.view()->currentIndex().row(), 2); // opens on the current row
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, sdxtest::kCeilingMs));
        // The filter hides the row the dialog opened on and shows positions 0 and 3. Row 0 becomes
        // current, and Down moves to row 1.
        QTest::keyClicks(dialog.filterEdit(), "silv");
        QTest::keyClick(dialog.filterEdit(), Qt::Key_Down); // moves in the list
        QTest::keyClick(dialog.filterEdit(), Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // The answer is the position in the data set, 3, and not the row in the filtered list,
        // which is 1.
        QCOMPARE(dialog.pickedPosition(), std::optional<std::size_t>(3));
    }
    {
        PickListDialog dialog(request, PickListDialog::Mode::Single);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, sdxtest::kCeilingMs));
        QTest::keyClicks(dialog.filterEdit(), "nobody");
        QCOMPARE(dialog.shownCount(), 0);
        QTest::keyClick(dialog.filterEdit(), Qt::Key_Return); // nothing to pick: stays open
        QVERIFY(dialog.isVisible());
        QTest::keyClick(dialog.filterEdit(), Qt::Key_Escape);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // A cancelled pick has no position at all, so a caller can tell it from a pick of position
        // 0.
        QCOMPARE(dialog.pickedPosition(), std::nullopt);
    }
    {
        PickListDialog dialog(request, PickListDialog::Mode::Single);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, sdxtest::kCeilingMs));
        QRect cell = dialog.view()->visualRect(dialog.model()->index(1, 1));
        sdxtest::doubleClick(dialog.view()->viewport(), cell.center());
        // No filter is active here, so row 1 is also position 1.
        QCOMPARE(dialog.pickedPosition(), std::optional<std::size_t>(1));
    }
}

// Each pair is checked in both directions, so the JSON text has to be exactly what KeysToJson
// writes and not merely an equivalent form.
void TestPickLists::keysJson_data() {
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("json");
    QTest::newRow("plain") << QStringList{"0001", "0023"} << "[\"0001\",\"0023\"]";
    // No keys become an empty string, not "[]".
    QTest::newRow("none") << QStringList{} << "";
    // Without the C++ escapes, the keys are a"b and c\d; in JSON the quote and the backslash each
    // get a backslash in front.
    QTest::newRow("quote and backslash")
        << QStringList{"a\"b", "c\\d"} << "[\"a\\\"b\",\"c\\\\d\"]";
    QTest::newRow("control characters") << QStringList{"x\ny\tz\x01"} << "[\"x\\ny\\tz\\u0001\"]";
    QTest::newRow("accents kept") << QStringList{"São João"} << "[\"São João\"]";
    // A single empty key is still a key and must not be confused with having none, which is the
    // empty string.
    QTest::newRow("empty key") << QStringList{""} << "[\"\"]";
}

void TestPickLists::keysJson() {
    QFETCH(QStringList, keys);
    QFETCH(QString, json);
    QCOMPARE(KeysToJson(keys), json);
    QCOMPARE(KeysFromJson(json), keys);
    // An empty list is left out because its text is not a JSON document and there would be no
    // first element to compare.
    if (!keys.isEmpty()) { // what any JSON reader sees
        QJsonArray a = QJsonDocument::fromJson(json.toUtf8()).array();
        QCOMPARE(a.toVariantList().size(), keys.size());
        QCOMPARE(a.first().toString(), keys.first());
    }
}

// Text that is not a complete JSON array yields no keys and no exception, so a damaged string acts
// like an empty selection.
void TestPickLists::keysJsonTolerance_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("blank") << "  " << QStringList{};
    QTest::newRow("not json") << "0001,0002" << QStringList{};
    QTest::newRow("object") << "{\"a\":\"0001\"}" << QStringList{};
    // The first key is complete, but it is not rescued: the text is rejected as a whole.
    QTest::newRow("truncated") << "[\"0001\"," << QStringList{};
    // The number and the null are dropped, and the strings around them keep their order.
    QTest::newRow("non-string elements skipped")
        << "[\"0001\",2,null,\"0003\"]" << QStringList{"0001", "0003"};
    QTest::newRow("spaced") << " [ \"0001\" , \"0002\" ] " << QStringList{"0001", "0002"};
}

void TestPickLists::keysJsonTolerance() {
    QFETCH(QString, text);
    QFETCH(QStringList, keys);
    QCOMPARE(KeysFromJson(text), keys);
}

// Checks PesquisaLista between its JSON string and the dialogs. The recording dialogs open no
// window and take their answers from pickManyAnswers.
void TestPickLists::pesquisaListaConfirmCancelAndEmpty() {
    ScopedRecordingDialogs dialogs;
    TDataSource source(ds_.get());
    PickRequest seen;
    // Copies the request, so it can be examined after PesquisaLista has returned.
    dialogs.onPick = [&seen](const PickRequest& r) { seen = r; };

    // The current string's keys arrive marked; the answer comes back as JSON.
    QString keys = QStringLiteral("[\"0003\",\"a\\\"b\\\\c\"]");
    dialogs.pickManyAnswers.push_back(QStringList{"0001", "q\"\\"});
    QVERIFY(PesquisaLista(source, QStringLiteral("CDCONSUMIDOR"), QStringLiteral("Consumidores"),
                          false, keys, QStringLiteral("Sem consumidores.")));
    // The escapes are gone by the time the dialog sees the keys: the second one is a"b\c.
    QCOMPARE(seen.marked, (QStringList{"0003", "a\"b\\c"}));
    QCOMPARE(seen.keyField, QStringLiteral("CDCONSUMIDOR"));
    QCOMPARE(seen.title, QStringLiteral("Consumidores"));
    QCOMPARE(seen.emptyMessage, QStringLiteral("Sem consumidores."));
    QCOMPARE(seen.dataSet, ds_.get());
    QCOMPARE(keys, QStringLiteral("[\"0001\",\"q\\\"\\\\\"]"));

    // Cancel (or an empty list) keeps the string.
    QVERIFY(!PesquisaLista(source, QStringLiteral("CDCONSUMIDOR"), QStringLiteral("Consumidores"),
                           false, keys));
    // The one queued answer was used by the first call, so this one counted as cancelled: it
    // returned false and left the string alone.
    QCOMPARE(keys, QStringLiteral("[\"0001\",\"q\\\"\\\\\"]"));

    // Confirming with nothing marked empties it.
    dialogs.pickManyAnswers.push_back(QStringList{});
    QVERIFY(PesquisaLista(source, QStringLiteral("CDCONSUMIDOR"), QStringLiteral("Consumidores"),
                          false, keys));
    // An empty answer is still an answer. The call returns true, and no keys are written as an
    // empty string.
    QCOMPARE(keys, QString());

    // A wrong key field fails before any list opens.
    dialogs.clear();
    QVERIFY_THROWS_EXCEPTION(Error,
                             PesquisaLista(source, QStringLiteral("NOPE"), QString(), false, keys));
    // The record of events was cleared just before the call, so an empty record shows that the key
    // field was checked before any dialog was asked for.
    QVERIFY(dialogs.events.empty());
}

// Runs the blocking pick calls against real windows and checks what each hands back to its caller.
void TestPickLists::qtDialogsPickThroughTheRealDialog() {
    QtDialogs dialogs;
    PickRequest request = sdxtest::request(QStringLiteral("Consumidores"), ds_.get(),
                                           QStringLiteral("CDCONSUMIDOR"), {"0004"});
    // The handler has to be set before PickMany, which does not return until the dialog closes. It
    // acts as the user while the dialog is open.
    sdxtest::whenModal([](QWidget* w) {
        auto* d = qobject_cast<PickListDialog*>(w);
        // On failure QVERIFY returns from the lambda, so the lines below never use a null pointer.
        QVERIFY(d);
        QTest::keyClicks(d->filterEdit(), "souza");
        QTest::mouseClick(d->markAllButton(), Qt::LeftButton);
        QTest::mouseClick(d->okButton(), Qt::LeftButton);
    });
    // "souza" showed 0003, and marking it added to 0004, which came marked with the request and
    // was hidden by the filter.
    QCOMPARE(dialogs.PickMany(request), std::optional<QStringList>(QStringList{"0003", "0004"}));

    sdxtest::whenModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
    // Escape gives no value at all, not an empty list and not the keys the request came with.
    QCOMPARE(dialogs.PickMany(request), std::nullopt);

    sdxtest::whenModal([](QWidget* w) {
        auto* d = qobject_cast<PickListDialog*>(w);
        QVERIFY(d);
        QTest::keyClicks(d->filterEdit(), "angela");
        // Key_Enter is the key on the number pad; the single-pick test uses Key_Return. Both have
        // to pick.
        QTest::keyClick(d->filterEdit(), Qt::Key_Enter);
    });
    // PickOne answers with a record position. "angela" finds Ângela Müller, the fifth record, at
    // position 4.
    QCOMPARE(dialogs.PickOne(request), std::optional<std::size_t>(4));
}

// With no records the pick calls show an information box instead of a list, and return the same
// empty result as a cancelled pick.
void TestPickLists::qtDialogsEmptyListShowsMessage() {
    QtDialogs dialogs;
    TDataSet empty;
    sdxtest::loadConsumers(empty, {});
    QString shown;
    int buttons = 0;
    // Captures by reference, which holds because it runs inside the pick calls below, while shown
    // and buttons are still in scope.
    auto closeBox = [&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        shown = box->text();
        buttons = int(box->buttons().size());
        QCOMPARE(box->icon(), QMessageBox::Information);
        // The pick call waits for the box, so the handler has to close it.
        box->button(QMessageBox::Ok)->click();
    };
    sdxtest::whenModal(closeBox);
    QCOMPARE(dialogs.PickOne(sdxtest::request(QStringLiteral("Filiais"), &empty, {}, {},
                                              QStringLiteral("Não há filial cadastrada."))),
             std::nullopt);
    QCOMPARE(shown, QStringLiteral("Não há filial cadastrada."));
    QCOMPARE(buttons, 1);
    // Set again because each pick call opens a box of its own.
    sdxtest::whenModal(closeBox);
    QCOMPARE(dialogs.PickMany(sdxtest::request(QStringLiteral("Consumidores"), &empty,
                                               QStringLiteral("CDCONSUMIDOR"))),
             std::nullopt);
    // This request brings no message, so the default text appears; the one above showed its own.
    QCOMPARE(shown, QStringLiteral("Nenhum registro encontrado."));

    sdxtest::whenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        shown = box->text();
        QCOMPARE(box->icon(), QMessageBox::Critical);
        box->button(QMessageBox::Ok)->click();
    });
    // Error also waits for its box to close, so the handler has filled shown by the next line.
    dialogs.Error(QStringLiteral("Filial não cadastrada."));
    QCOMPARE(shown, QStringLiteral("Filial não cadastrada."));
}

// Creates the QApplication that the widgets need and runs the slots. The moc file is included
// after it because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestPickLists)
#include "tst_picklists.moc"
