// The search button's press sequence, the flat button and the glyphs.

#include "Fixtures.h"

#include "framework/Dialogs.h"
#include "framework/Errors.h"
#include "support/RecordingDialogs.h"
#include "widgets/Glyphs.h"
#include "widgets/TBtnPesquisa.h"
#include "widgets/TButtonFlat.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace sdx;
using Kind = RecordingDialogs::Event::Kind;

// Drives the buttons with real mouse events while the recording dialogs stand in for the user. The
// callbacks and the pick all append to log_, so a single comparison checks both what ran and in
// which order. Qt Test calls init() and cleanup() around each test function and around each row of
// a data table, so no row sees the state of the one before.
class TestButtons : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void onClickAloneRunsOnlyIt();
    void pickPositionsTheDataSet();
    void pressOutcomes_data();
    void pressOutcomes();
    void pickedRowFocusesAssociate();
    void flatButtonRunsThroughHandler();
    void glyphsHaveNormalAndDisabledLooks();

private:
    std::unique_ptr<ScopedRecordingDialogs> dialogs_;
    std::unique_ptr<TDataSet> ds_;
    std::unique_ptr<TDataSource> source_;
    QStringList log_;
    std::unique_ptr<TBtnPesquisa> button_;
};

void TestButtons::init() {
    dialogs_ = std::make_unique<ScopedRecordingDialogs>();
    ds_ = std::make_unique<TDataSet>();
    sdxtest::loadConsumers(*ds_);
    source_ = std::make_unique<TDataSource>(ds_.get());
    log_.clear();
    button_ = std::make_unique<TBtnPesquisa>();
    button_->Title = QStringLiteral("Consumidores");
    button_->DataSource = source_.get();
    button_->EmptyError = QStringLiteral("Não há consumidor cadastrado.");
    // Leaves the flag as it came, which lets the pick go ahead.
    button_->OnBeforePesq = [this](TBtnPesquisa&, bool&) { log_ << "before"; };
    button_->OnAfterPesq = [this](TBtnPesquisa&) {
        log_ << "after " + ds_->FieldByName(QStringLiteral("CDCONSUMIDOR")).AsString();
    };
    // Checks the request each time a pick is asked for. QCOMPARE returns from this lambda only: a
    // mismatch marks the test as failed, but the click that led here still runs to its end.
    dialogs_->onPick = [this](const PickRequest& r) {
        log_ << "pick " + r.title;
        QCOMPARE(r.dataSet, ds_.get());
        QCOMPARE(r.emptyMessage, QStringLiteral("Não há consumidor cadastrado."));
    };
}

// Goes from user to used: the button points to the source and the source to the data set. Left to
// init(), the old data set would be replaced while the old button still referred to it.
void TestButtons::cleanup() {
    button_.reset();
    source_.reset();
    ds_.reset();
    dialogs_.reset();
}

void TestButtons::onClickAloneRunsOnlyIt() {
    // The data source and the before and after events from init() are still set here, so the log
    // shows that OnClick takes the place of the whole pick sequence and not just of a part.
    button_->OnClick = [this](TBtnPesquisa& sender) { log_ << "click " + sender.Title; };
    QTest::mouseClick(button_.get(), Qt::LeftButton);
    QCOMPARE(log_, QStringList{"click Consumidores"});
    QVERIFY(dialogs_->events.empty());

    // A plain button without data source, as for a folder.
    TBtnPesquisa plain;
    int clicks = 0;
    plain.OnClick = [&clicks](TBtnPesquisa&) { ++clicks; };
    QTest::mouseClick(&plain, Qt::LeftButton);
    QCOMPARE(clicks, 1);
    QCOMPARE(plain.focusPolicy(), Qt::NoFocus);
    QCOMPARE(plain.size(), QSize(21, 21));
}

void TestButtons::pickPositionsTheDataSet() {
    ds_->SetIndexFieldNames(QStringLiteral("NMCONSUMIDOR")); // list order differs from storage
    // Queued before the click, because the pick is asked and answered inside it. The answer is a
    // position in the sorted list: 0 is "Conceição", code 0002, although 0001 was loaded first.
    dialogs_->pickOneAnswers.push_back(std::size_t(0));
    QTest::mouseClick(button_.get(), Qt::LeftButton);
    // "Ângela" sorts after the plain letters in UTF-8; "Conceição" comes first.
    QCOMPARE(log_, (QStringList{"before", "pick Consumidores", "after 0002"}));
    QCOMPARE(ds_->RecNo(), std::size_t(0));
}

// The log column also decides the expected position: a log that ends in "after" means that the
// data set moved to the picked row.
void TestButtons::pressOutcomes_data() {
    QTest::addColumn<QString>("before"); // what the before-event does
    QTest::addColumn<bool>("answer");    // the user picks the third row, else cancels
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("errors");
    QTest::newRow("picked") << "" << true
                            << QStringList{"before", "pick Consumidores", "after 0003"}
                            << QStringList{};
    QTest::newRow("cancelled") << "" << false << QStringList{"before", "pick Consumidores"}
                               << QStringList{};
    // This row and the next two queue an answer that must not be used, since the press ends before
    // the pick. cleanup() drops it with the dialogs. An abort and a cleared flag end without a
    // message; only the error is shown.
    QTest::newRow("abort in before") << "abort" << true << QStringList{"before"} << QStringList{};
    QTest::newRow("flag cleared") << "flag" << true << QStringList{"before"} << QStringList{};
    QTest::newRow("error in before")
        << "error" << true << QStringList{"before"} << QStringList{"Filial não informada."};
}

void TestButtons::pressOutcomes() {
    QFETCH(QString, before);
    QFETCH(bool, answer);
    QFETCH(QStringList, log);
    QFETCH(QStringList, errors);
    button_->OnBeforePesq = [this, before](TBtnPesquisa&, bool& flag) {
        // Logged before the throw, so the rows that fail here still have an entry.
        log_ << "before";
        if (before == QLatin1String("abort")) throw EAbort();
        if (before == QLatin1String("flag")) flag = false;
        if (before == QLatin1String("error")) throw Error(QStringLiteral("Filial não informada."));
    };
    // For the cancelled row nothing is queued, and the pick then counts as cancelled.
    if (answer) dialogs_->pickOneAnswers.push_back(std::size_t(2));
    // Starts on the last of the five rows, so a move to row 2 shows, and so does an unwanted one
    // in the rows that must stay at 4.
    ds_->SetRecNo(4);
    QTest::mouseClick(button_.get(), Qt::LeftButton);
    QCOMPARE(log_, log);
    QCOMPARE(dialogs_->texts(Kind::Error), errors);
    // last() needs a log that is not empty; each row expects at least "before", and the comparison
    // above has already returned if the logs differ.
    QCOMPARE(ds_->RecNo(), std::size_t(log.last().startsWith("after") ? 2 : 4));
}

void TestButtons::pickedRowFocusesAssociate() {
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* other = new QLineEdit(&form);
    auto* code = new QLineEdit(&form);
    button_->setParent(&form);
    layout->addWidget(other);
    layout->addWidget(code);
    layout->addWidget(button_.get());
    button_->SetAssociate(code);
    // Replaces the logging handler of init(), so the text set here proves that the after event ran
    // in the same press that moved the focus.
    button_->OnAfterPesq = [code](TBtnPesquisa&) { code->setText(QStringLiteral("0002")); };
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form, sdxtest::kCeilingMs));
    // Neither outcome may start from the associate: the focus has to be elsewhere for a cancel to
    // leave it there and for a pick to move it.
    other->setFocus();

    dialogs_->pickOneAnswers.push_back(std::nullopt);
    QTest::mouseClick(button_.get(), Qt::LeftButton);
    QVERIFY(other->hasFocus()); // a cancel leaves the focus alone

    dialogs_->pickOneAnswers.push_back(std::size_t(1));
    QTest::mouseClick(button_.get(), Qt::LeftButton);
    QVERIFY(code->hasFocus());
    QCOMPARE(code->text(), QStringLiteral("0002"));
    // Takes the button back from the form, which deletes its children at the end of this function;
    // button_ would then delete it a second time.
    button_->setParent(nullptr);
}

void TestButtons::flatButtonRunsThroughHandler() {
    TButtonFlat button(QStringLiteral("Confirmar"), GlyphIcon(Glyph::Confirm));
    QCOMPARE(button.focusPolicy(), Qt::NoFocus);
    QVERIFY(button.autoRaise());
    QCOMPARE(button.text(), QStringLiteral("Confirmar"));
    int clicks = 0;
    button.OnClick = [&clicks](TButtonFlat&) {
        // The first click passes and the second throws, so one recorded text out of two clicks
        // shows that only the failure is reported and that it does not leave the mouse event.
        if (++clicks == 2) throw Error(QStringLiteral("Pasta de destino não informada."));
    };
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicks, 2);
    QCOMPARE(dialogs_->texts(Kind::Error), QStringList{"Pasta de destino não informada."});
}

void TestButtons::glyphsHaveNormalAndDisabledLooks() {
    for (Glyph g : {Glyph::Search, Glyph::Calendar, Glyph::Folder, Glyph::Confirm}) {
        QImage normal = GlyphPixmap(g, true).toImage();
        QImage disabled = GlyphPixmap(g, false).toImage();
        QCOMPARE(normal.size(), QSize(16, 16));
        QVERIFY(normal != disabled);
        int painted = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) painted += qAlpha(normal.pixel(x, y)) > 0;
        // Of the 16 x 16 = 256 pixels more than 20 must have some opacity, and at least one must
        // be fully transparent, so neither a blank picture nor a filled square passes.
        QVERIFY2(painted > 20, "glyph nearly empty");
        QVERIFY(painted < 256);
        QIcon icon = GlyphIcon(g);
        QVERIFY(icon.pixmap(16, 16, QIcon::Disabled).toImage() != icon.pixmap(16, 16).toImage());
    }
}

QTEST_MAIN(TestButtons)
#include "tst_buttons.moc"
