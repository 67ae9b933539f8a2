// What the screen hands on and where it leaves the focus, in the cases no test looked at
// before: the branch of the field (not the host's) in every call, a one-day period, the
// lists that need no branch and their titles, the period in the text files, the focus after
// each check's message and after a database error.

#include "ScreenFixture.h"

#include "framework/Errors.h"
#include "widgets/TBtnPesquisa.h"
#include "widgets/TButtonFlat.h"
#include "widgets/TDateEditPlus.h"
#include "widgets/TMaskEdit.h"
#include "widgets/TRadioGroup.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

using Event = sdx::RecordingDialogs::Event;

namespace {
// Each of these three packets is a complete server answer: a field list, then one row whose values
// stand in field order. One row is enough to give the list something to show.
const char* kBudgets =
    R"({"fields":[{"name":"IDMARCADO","type":"string","size":1},{"name":"CDVERBA","type":"string","size":3},)"
    R"({"name":"NMVERBA","type":"string","size":40}],"rows":[["N","001","Almoço"]]})";
const char* kPlaces =
    R"({"fields":[{"name":"IDMARCADO","type":"string","size":1},{"name":"CDLOCAL","type":"string","size":3},)"
    R"({"name":"NMLOCAL","type":"string","size":40}],"rows":[["N","010","Refeitório"]]})";
// Six fields and six values: a field added here needs a value at the same position in the row.
const char* kConsumers =
    R"({"fields":[{"name":"IDMARCADO","type":"string","size":1},)"
    R"({"name":"CDCONSUMIDOR","type":"string","size":21},{"name":"NMCONSUMIDOR","type":"string","size":50},)"
    R"({"name":"NRINSJURCLIE","type":"string","size":20},{"name":"IDTPIJURCLIE","type":"string","size":1},)"
    R"({"name":"CHAVE","type":"string","size":42}],"rows":[["N","1","Ana","11222333000181","J","K1"]]})";
} // namespace

using sdxtest::focusTarget;
using sdxtest::typeInto;

// Each test runs the real form against a new fixture that plays the server and records the
// dialogs, so a test queues its answers first, drives the controls and then reads the recorded
// calls and events. A slot ending in _data supplies the rows for the slot of the same name.
class RunInputsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<sdxtest::ScreenFixture> fx;
    // Borrowed from the fixture: init takes the address from open() and cleanup nulls it before fx
    // goes, so it must not be kept beyond one test.
    TfrmArqPadraoRetorno* f = nullptr;

    // Everything filled so that every check passes, for the branch typed.
    void fillAll(const QString& branch = "1") {
        // Going on to the next field leaves this one, which pads the code: "2" reaches the server
        // as "0002".
        typeInto(f->medFilial, branch);
        typeInto(f->depDataIni, "01032024");
        typeInto(f->depDataFin, "31032024");
        f->edtDiretorio->setText(fx->dir.path() + "/");
        // Leaves the last date field, so that its check on leaving has run before the events are
        // cleared. What a test then counts comes from its own steps.
        f->rdgTipoArquivo->Button(0)->setFocus();
        fx->dialogs.clear();
    }
    // The answer is an array of two packets, detailed first and summary second. Both have zero
    // rows, so a run gets past its checks, makes the call and ends with the no-data message.
    void answerNoData() {
        fx->server.answer("getArquivo",
                          "[" + sdxtest::analyticPacket(0) + "," + sdxtest::summaryPacket(0) + "]");
    }

private slots:
    void init() {
        fx = std::make_unique<sdxtest::ScreenFixture>();
        fx->exec("INSERT INTO CLIENTE (CDCLIENTE, NRINSJURCLIE, NMRAZSOCCLIE, NMFANTCLIE, "
                 "IDTPIJURCLIE) VALUES ('000001','11222333000181','Alfa Ltda','Alfa','J'),"
                 "('000002','52998224725','Beto','Beto','F')");
        // Each client belongs to one branch only, so the client list by itself shows which branch
        // it was filtered by.
        fx->exec("INSERT INTO CLIENFILIAL (CDCLIENTE, CDFILIAL) VALUES ('000001','0001'),"
                 "('000002','0002')");
        fx->exec("INSERT INTO CCUSCLIE (CDCLIENTE, CDCCUSCLIE, NMCCUSCLIE) VALUES "
                 "('000001','000001','Cozinha')");
        fx->exec("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO) VALUES "
                 "('000003','0101001','Prato feito','3')");
        f = &fx->open();
        // The tests below rely on this start value to tell the field's branch from the host's. If
        // it fails here, the test function is not run.
        QCOMPARE(f->medFilial->Text(), QString("0001")); // the host's branch
    }
    void cleanup() {
        f = nullptr;
        fx.reset();
    }

    // The field gets branch 2 while the host stays on 0001, so a call that took the host's branch
    // would show up as 0001.
    void theFieldsBranchReachesEveryCallNotTheHosts() {
        fx->server.answer("getConsumidor", kConsumers);
        answerNoData();
        fillAll("2");
        QStringList clients;
        // The consumer list comes through this callback too, hence the test on the title. The rows
        // are copied out here, while the request is at hand.
        fx->dialogs.onPick = [&](const sdx::PickRequest& r) {
            if (r.title != "Cliente") return;
            for (r.dataSet->First(); !r.dataSet->Eof(); r.dataSet->Next())
                clients << r.dataSet->FieldByName("CDCLIENTE").AsString();
        };
        // The search button is disabled until the list option is chosen.
        QTest::mouseClick(f->rbtListaCliente, Qt::LeftButton);
        f->btnCliente->Press();
        QCOMPARE(clients, QStringList{"000002"}); // the clients of 0002, not of 0001
        // Back to all clients: a list option with nothing marked stops the run with a message, and
        // getArquivo would never be called. The consumers are set back below for the same reason.
        QTest::mouseClick(f->rbtTodosCliente, Qt::LeftButton);
        QTest::mouseClick(f->rbtListaCons, Qt::LeftButton);
        f->btnConsumidor->Press();
        QCOMPARE(fx->server.callsOf("getConsumidor").back().params[0].toString(), QString("0002"));
        QTest::mouseClick(f->rbtTodosCons, Qt::LeftButton);
        f->sbtConfirmaClick();
        QCOMPARE(fx->server.callsOf("getArquivo").back().params[0].toString(), QString("0002"));
        // The host's branch has not moved, so the 0002 seen above can only come from the field.
        QCOMPARE(sdx::CurrentHost().branchCode, QString("0001"));
    }

    void aOneDayPeriodPasses() {
        answerNoData();
        fillAll();
        // Replaces the 31/03/2024 that fillAll typed, so start and end are both 01/03/2024. The
        // order check has to accept equal dates.
        typeInto(f->depDataFin, "01032024");
        QTest::mouseClick(f->sbtConfirma, Qt::LeftButton);
        // This message comes only after the server has answered, so it also shows that no check
        // stopped the run.
        QCOMPARE(fx->dialogs.messages(), QStringList{"Não há dados a serem listados."});
        const QJsonArray args = fx->server.callsOf("getArquivo").back().params;
        // Counted from zero, arguments 13 and 14 are the two ends of the period.
        QCOMPARE(args[13].toString(), args[14].toString());
    }

    // Clients and consumers are left out because their lists depend on the branch. The four here
    // must open without one.
    void listsWithoutABranchCheckOpenWithAnEmptyBranch() {
        fx->server.answer("getVerbaConsumo", kBudgets);
        fx->server.answer("getLocalConsumo", kPlaces);
        typeInto(f->medFilial, "");
        f->rbtTodosCliente->setFocus(); // leaving the empty field: no message
        // Each option sits in a group of its own, so all four stay chosen together and all four
        // buttons are enabled.
        for (QRadioButton* lista :
             {f->rbtListaCCusClie, f->rbtListaVerba, f->rbtListaLocal, f->rbtListaProd})
            QTest::mouseClick(lista, Qt::LeftButton);
        fx->dialogs.clear();
        for (sdx::TBtnPesquisa* b :
             {f->btnCCusClie, f->btnVerbaConsumo, f->btnLocalConsumo, f->btnProduto})
            b->Press();
        // An empty message list shows that no button complained about the branch. The titles are
        // compared in the order of the presses, so both lists must be changed together.
        QVERIFY(fx->dialogs.messages().isEmpty());
        QCOMPARE(
            fx->dialogs.texts(Event::PickMany),
            (QStringList{"Centro de Custo", "Verba de Consumo", "Local de Consumo", "Produto"}));
    }

    // The first two columns are object names, which the test looks up with findChild. They have to
    // match the form's names exactly, or the lookup gives null.
    void eachListHasItsTitle_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("lista");
        QTest::addColumn<QString>("title");
        QTest::newRow("clients") << "btnCliente"
                                 << "rbtListaCliente"
                                 << "Cliente";
        QTest::newRow("cost centres") << "btnCCusClie"
                                      << "rbtListaCCusClie"
                                      << "Centro de Custo";
        QTest::newRow("consumers") << "btnConsumidor"
                                   << "rbtListaCons"
                                   << "Consumidor";
        QTest::newRow("budgets") << "btnVerbaConsumo"
                                 << "rbtListaVerba"
                                 << "Verba de Consumo";
        QTest::newRow("places") << "btnLocalConsumo"
                                << "rbtListaLocal"
                                << "Local de Consumo";
        QTest::newRow("products") << "btnProduto"
                                  << "rbtListaProd"
                                  << "Produto";
    }
    void eachListHasItsTitle() {
        QFETCH(QString, button);
        QFETCH(QString, lista);
        QFETCH(QString, title);
        // All three answers are set for every row, though a row uses at most one of them. Clients,
        // cost centres and products come from the tables filled in init.
        fx->server.answer("getConsumidor", kConsumers);
        fx->server.answer("getVerbaConsumo", kBudgets);
        fx->server.answer("getLocalConsumo", kPlaces);
        QTest::mouseClick(f->findChild<QRadioButton*>(lista), Qt::LeftButton);
        fx->dialogs.clear();
        f->findChild<sdx::TBtnPesquisa*>(button)->Press();
        QCOMPARE(fx->dialogs.texts(Event::PickMany), QStringList{title});
    }

    void theTextFilesCarryThePeriodStartFirst() {
        fillAll();
        // Both dates differ from those of fillAll and from each other, so swapped or stale dates
        // cannot pass unnoticed.
        typeInto(f->depDataIni, "02032024");
        typeInto(f->depDataFin, "30032024");
        // The file names carry the time of the run. With the clock fixed at 1 April 2024,
        // 08:00:00, they end in 01042024_080000 and can be opened by name below.
        f->Clock = [] { return QDateTime(QDate(2024, 4, 1), QTime(8, 0, 0)); };
        fx->server.answer("getArquivo",
                          "[" + sdxtest::analyticPacket(1) + "," + sdxtest::summaryPacket(1) + "]");
        QTest::mouseClick(f->sbtConfirma, Qt::LeftButton);
        QCOMPARE(fx->dialogs.messages(), QStringList{"Arquivos gerados com sucesso."});
        // A file that cannot be opened gives an empty line, which fails the comparison. QVERIFY
        // cannot be used in here, since it returns without a value.
        auto firstLine = [this](const char* name) {
            QFile file(QDir(fx->dir.path()).filePath(QString::fromLatin1(name)));
            if (!file.open(QIODevice::ReadOnly)) return QByteArray();
            return file.readLine();
        };
        // Detailed file, characters 354 to 374; summary file, characters 281 to 301.
        QCOMPARE(firstLine("RETORNOPADRAO_01042024_080000.txt").mid(353, 21),
                 QByteArray("02/03/2024 30/03/2024"));
        // mid counts from zero, so character 281 is index 280. The 21 bytes are two dates of ten
        // characters and the space between them.
        QCOMPARE(firstLine("RETORNOPADRAOSINTETICO_01042024_080000.txt").mid(280, 21),
                 QByteArray("02/03/2024 30/03/2024"));
    }

    // A setup is either "field=value" or the name of a list option to choose with nothing marked.
    // fillAll makes everything else valid, so each row breaks exactly one check.
    void checksMoveTheFocusAfterTheirMessage_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("focus");
        QTest::newRow("branch empty") << "branch="
                                      << "medFilial";
        QTest::newRow("branch unknown") << "branch=9"
                                        << "medFilial";
        QTest::newRow("clients") << "rbtListaCliente"
                                 << "rbtListaCliente";
        QTest::newRow("start empty") << "start="
                                     << "depDataIni";
        // 31 February: eight digits that fill the field but name no day.
        QTest::newRow("start invalid") << "start=31022024"
                                       << "depDataIni";
        QTest::newRow("end empty") << "end="
                                   << "depDataFin";
        QTest::newRow("end invalid") << "end=32012024"
                                     << "depDataFin";
        QTest::newRow("cost centres") << "rbtListaCCusClie"
                                      << "rbtListaCCusClie";
        QTest::newRow("consumers") << "rbtListaCons"
                                   << "rbtListaCons";
        QTest::newRow("budgets") << "rbtListaVerba"
                                 << "rbtListaVerba";
        QTest::newRow("places") << "rbtListaLocal"
                                << "rbtListaLocal";
        QTest::newRow("products") << "rbtListaProd"
                                  << "rbtListaProd";
        QTest::newRow("folder") << "folder="
                                << "edtDiretorio";
    }
    void checksMoveTheFocusAfterTheirMessage() {
        QFETCH(QString, setup);
        QFETCH(QString, focus);
        fillAll();
        // "branch=9" gives the key "branch" and the value "9". "branch=" gives an empty value, and
        // so does an option name without an equals sign, whose key is the whole text.
        const QString key = setup.section('=', 0, 0), value = setup.section('=', 1);
        // The values are set, not typed, so the field is never entered and left. Its own check on
        // leaving would otherwise speak before the run does.
        if (key == "branch") f->medFilial->SetText(value);
        else if (key == "start") f->depDataIni->SetText(value);
        else if (key == "end") f->depDataFin->SetText(value);
        else if (key == "folder") f->edtDiretorio->clear();
        else f->findChild<QRadioButton*>(key)->setChecked(true);
        // No row expects the focus here, so finding it elsewhere after the run means that a check
        // moved it.
        QWidget* neutral = f->rdgTipoArquivo->Button(0);
        neutral->setFocus();
        fx->dialogs.clear();
        QTest::mouseClick(f->sbtConfirma, Qt::LeftButton);
        // A single event shows that the run stops at the first check that fails.
        QCOMPARE(fx->dialogs.events.size(), std::size_t(1));
        // The recorder notes the focus at the moment of the message. A check that moved the focus
        // first would show its own field here.
        QCOMPARE(fx->dialogs.events.front().focus, neutral); // the message came first...
        QCOMPARE(QApplication::focusWidget(),
                 focusTarget(f->findChild<QWidget*>(focus))); // ...then
    }

    void aDatabaseErrorInTheBranchCheckLeavesTheFocusInTheBranch() {
        typeInto(f->medFilial, "2");
        // Dropped after the screen has opened and before the field is left, so the lookup on
        // leaving is the query that fails.
        fx->exec("DROP TABLE FILIAL");
        fx->dialogs.clear();
        QTest::keyClick(f->medFilial, Qt::Key_Tab);
        QCOMPARE(fx->dialogs.texts(Event::Error).size(), 1);
        // Tab would normally have moved on. The failed lookup has to hold the focus back, as an
        // unknown code does.
        QCOMPARE(QApplication::focusWidget(), f->medFilial);
    }
};

// Creates the QApplication that widgets need and runs the slots. The .moc include must follow,
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(RunInputsTest)
#include "tst_runinputs.moc"
