// The six all-or-list groups: their buttons, their checks, the lists they open and the keys
// they keep; registration numbers shown through their person type's mask.

#include "ScreenFixture.h"

#include "framework/DataSet.h"
#include "widgets/TBtnPesquisa.h"
#include "widgets/TDateEditPlus.h"
#include "widgets/TMaskEdit.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

using Event = sdx::RecordingDialogs::Event;

namespace {
// Drives the screen's six all-or-list groups with simulated clicks and key presses, against
// recorded dialogs and scripted server replies. Each test gets a new fixture: init fills the host
// tables, opens the screen and then installs a pick hook. That hook copies every offered data set
// into shown and keysShown, which the tests compare after pressing a list button. Clients, cost
// centres and products come from the host tables, while consumers, budgets and places come from
// server calls. Answers to a pick list have to be queued before the button is pressed.
const char* kConsumers =
    R"({"fields":[{"name":"IDMARCADO","type":"string","size":1},)"
    R"({"name":"CDCONSUMIDOR","type":"string","size":21},{"name":"NMCONSUMIDOR","type":"string","size":50},)"
    R"({"name":"NRINSJURCLIE","type":"string","size":20},{"name":"IDTPIJURCLIE","type":"string","size":1},)"
    R"({"name":"CHAVE","type":"string","size":42}],"rows":[)"
    R"(["N","00000001","Ana Luíza","11222333000181","J","00000100000001"],)"
    R"(["N","00000002","Bruno","52998224725","F","00000200000002"],)"
    R"(["N","00000003","Sem cliente",null,"J","00000300000003"]]})";
// The budget test picks "002", so that code has to stay among these rows.
const char* kBudgets =
    R"({"fields":[{"name":"IDMARCADO","type":"string","size":1},{"name":"CDVERBA","type":"string","size":3},)"
    R"({"name":"NMVERBA","type":"string","size":40}],"rows":[["N","001","Almoço"],["N","002","Jantar"]]})";
} // namespace

class ListsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<sdxtest::ScreenFixture> fx;
    // Borrowed from the fixture, which owns the screen; it is valid only between init and cleanup.
    TfrmArqPadraoRetorno* f = nullptr;

    // What the last pick list showed: one row per line, the visible columns' texts.
    QStringList shown;
    // Key values of the same rows as shown, index for index. Both lists are replaced at each pick,
    // so a test sees only the latest one.
    QStringList keysShown;

    // The hook lives in the fixture's dialogs, so it must be installed again for every new
    // fixture. It walks the request's own data set and leaves it at Eof.
    void watchPicks() {
        fx->dialogs.onPick = [this](const sdx::PickRequest& r) {
            shown.clear();
            keysShown.clear();
            for (r.dataSet->First(); !r.dataSet->Eof(); r.dataSet->Next()) {
                QStringList cells;
                // Hidden columns are left out, which is why the client list shows number and name
                // but not the client code that serves as its key.
                for (const auto& field : r.dataSet->Fields())
                    if (field->Visible) cells << field->DisplayText();
                shown << cells.join('|');
                // AsString gives the stored value, DisplayText the masked one: the product with
                // tree code 0101001 is shown as 01.01.001, and its key here is 000003.
                keysShown << r.dataSet->FieldByName(r.keyField).AsString();
            }
        };
    }
    void fillHostTables() {
        fx->exec(
            "INSERT INTO CLIENTE (CDCLIENTE, NRINSJURCLIE, NMRAZSOCCLIE, NMFANTCLIE, IDTPIJURCLIE)"
            " VALUES ('000001','11222333000181','Alfa Refeições Ltda','Alfa','J'),"
            "('000002','52998224725','Beto Araújo','Beto','F'),"
            "('000010','00000000000191','Dez Serviços S.A.','Dez','J')");
        // Branch 0001 has clients 000001 and 000002, branch 0002 has only 000010, so a list for
        // branch 0001 must leave one client out.
        fx->exec("INSERT INTO CLIENFILIAL (CDCLIENTE, CDFILIAL) VALUES ('000001','0001'),"
                 "('000002','0001'),('000010','0002')");
        // Cost centre 000002 of client 000001 goes in before 000001, so the expected order cannot
        // come from insertion order. Code 000001 occurs under three clients and is unique only
        // together with the client code.
        fx->exec("INSERT INTO CCUSCLIE (CDCLIENTE, CDCCUSCLIE, NMCCUSCLIE) VALUES "
                 "('000001','000002','Cozinha'),('000001','000001','Administração'),"
                 "('000010','000001','Geral'),('000002','000001','Casa')");
        // Two products at level 3, inserted in reverse of the order the list must show, and two at
        // higher levels that it must leave out.
        fx->exec(
            "INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO) VALUES "
            "('000001','01','Refeições','1'),('000002','0101','Pratos','2'),"
            "('000004','0101002','Prato executivo','3'),('000003','0101001','Prato feito','3')");
    }
    // Goes through real key events, so the mask edit handles the text as it would a user's typing.
    // An empty code just clears the field.
    void typeBranch(const QString& code) {
        f->medFilial->setFocus();
        f->medFilial->selectAll();
        QTest::keyClick(f->medFilial, Qt::Key_Delete);
        QTest::keyClicks(f->medFilial, code);
    }

private slots:
    void init() {
        fx = std::make_unique<sdxtest::ScreenFixture>();
        fillHostTables();
        f = &fx->open();
        watchPicks();
    }
    // Qt Test also runs this after a failed test. Without the reset, the assignment in init would
    // build the new fixture while the old one still existed.
    void cleanup() {
        f = nullptr;
        fx.reset();
    }

    void eachListButtonFollowsItsListButton() {
        QRadioButton* listas[] = {f->rbtListaCliente, f->rbtListaCCusClie, f->rbtListaCons,
                                  f->rbtListaVerba,   f->rbtListaLocal,    f->rbtListaProd};
        QRadioButton* todos[] = {f->rbtTodosCliente, f->rbtTodosCCusClie, f->rbtTodosCons,
                                 f->rbtTodasVerba,   f->rbtTodosLocal,    f->rbtTodosProd};
        sdx::TBtnPesquisa* buttons[] = {f->btnCliente,      f->btnCCusClie,     f->btnConsumidor,
                                        f->btnVerbaConsumo, f->btnLocalConsumo, f->btnProduto};
        // The three arrays run in parallel: index g is the same group in each. The first round
        // also proves that the other five groups start with their buttons disabled.
        for (int g = 0; g < 6; ++g) {
            QTest::mouseClick(listas[g], Qt::LeftButton);
            for (int other = 0; other < 6; ++other)
                QCOMPARE(buttons[other]->isEnabled(), other == g);
            QTest::mouseClick(todos[g], Qt::LeftButton);
            QVERIFY(!buttons[g]->isEnabled());
        }
    }

    void clientListNeedsAnExistingBranchInItsFullForm() {
        typeBranch("");
        QTest::mouseClick(f->rbtListaCliente, Qt::LeftButton);
        f->btnCliente->Press();
        QCOMPARE(fx->dialogs.messages(), QStringList{"Filial deve ser informada."});
        QCOMPARE(QApplication::focusWidget(), f->medFilial);
        QVERIFY(fx->dialogs.texts(Event::PickMany).isEmpty());

        fx->dialogs.clear();
        // No branch has this code, so the check gets past the empty test and fails on the lookup.
        typeBranch("7");
        f->btnCliente->Press();
        QCOMPARE(fx->dialogs.messages(), QStringList{"Filial não cadastrada."});

        fx->dialogs.clear();
        typeBranch("1");
        fx->dialogs.pickManyAnswers.push_back(QStringList{"000002"});
        f->btnCliente->Press();
        // The single digit typed has been widened to the four-digit code by the time the list is
        // open.
        QCOMPARE(f->medFilial->Text(), QString("0001"));
        QCOMPARE(fx->dialogs.texts(Event::PickMany), QStringList{"Cliente"});
        // Ordered by the stored number; each number through its person type's mask.
        QCOMPARE(shown, (QStringList{"11.222.333/0001-81|Alfa Refeições Ltda",
                                     "529.982.247-25|Beto Araújo"}));
        // Picks are kept as a compact JSON array of key strings, even when there is only one.
        QCOMPARE(f->stListaCliente, QString("[\"000002\"]"));
    }

    void picksSurviveTodosAndTheRunSendsThePairByTheRadioButton() {
        typeBranch("1");
        QTest::mouseClick(f->rbtListaCliente, Qt::LeftButton);
        fx->dialogs.pickManyAnswers.push_back(QStringList{"000001"});
        f->btnCliente->Press();
        QTest::mouseClick(f->rbtTodosCliente, Qt::LeftButton);
        QTest::mouseClick(f->rbtListaCliente, Qt::LeftButton);
        QVERIFY(f->btnCliente->isEnabled());
        QCOMPARE(f->stListaCliente, QString("[\"000001\"]"));

        // The dialog opens with the earlier picks marked; Cancel keeps them.
        QStringList marked;
        // Keeps the fixture's hook so that the wrapper can still call it. The wrapper refers to
        // locals of this test, so it may run only while this function does.
        auto watch = fx->dialogs.onPick;
        fx->dialogs.onPick = [&](const sdx::PickRequest& r) {
            marked = r.marked;
            watch(r);
        };
        // No answer is queued for this pick, so it ends as Cancel.
        f->btnCliente->Press();
        QCOMPARE(marked, QStringList{"000001"});
        QCOMPARE(f->stListaCliente, QString("[\"000001\"]"));

        f->depDataIni->SetText("01/03/2024");
        f->depDataFin->SetText("31/03/2024");
        f->edtDiretorio->setText(fx->dir.path() + "/");
        // A single reply carries both packets in one array, the analytic one first.
        fx->server.answer("getArquivo",
                          "[" + sdxtest::analyticPacket(0) + "," + sdxtest::summaryPacket(0) + "]");
        QTest::mouseClick(f->rbtTodosCliente, Qt::LeftButton);
        f->sbtConfirmaClick();
        QJsonArray args = fx->server.callsOf("getArquivo").back().params;
        QCOMPARE(args[1].toString(), QString());
        QCOMPARE(args[2].toString(), QString("T"));
    }

    void costCentreListFollowsTheClientChoice() {
        // Both groups are on their lists with no client picked, so the cost-centre button must
        // stop and move the focus to the client group.
        QTest::mouseClick(f->rbtListaCliente, Qt::LeftButton);
        QTest::mouseClick(f->rbtListaCCusClie, Qt::LeftButton);
        f->btnCCusClie->Press();
        QCOMPARE(fx->dialogs.messages(), QStringList{"Cliente deve ser informado."});
        QCOMPARE(QApplication::focusWidget(), f->rbtListaCliente);
        QVERIFY(fx->dialogs.texts(Event::PickMany).isEmpty());

        // All clients, whatever the branch (none typed).
        QTest::mouseClick(f->rbtTodosCliente, Qt::LeftButton);
        fx->dialogs.clear();
        f->btnCCusClie->Press();
        // Rows follow the clients' stored numbers, not their codes: 00000000000191 (client 000010)
        // comes before 11222333000181 and 52998224725.
        QCOMPARE(keysShown,
                 (QStringList{"000010000001", "000001000001", "000001000002", "000002000001"}));
        QCOMPARE(shown[0], QString("000001|Geral|00.000.000/0001-91"));

        // Only the picked clients' cost centres, keyed by client code + cost-centre code.
        f->stListaCliente = "[\"000001\"]";
        QTest::mouseClick(f->rbtListaCliente, Qt::LeftButton);
        fx->dialogs.pickManyAnswers.push_back(QStringList{"000001000002"});
        f->btnCCusClie->Press();
        QCOMPARE(keysShown, (QStringList{"000001000001", "000001000002"}));
        QCOMPARE(f->stListaCCusClie, QString("[\"000001000002\"]"));

        f->stListaCliente = "[\"000002\"]"; // changing the clients keeps the cost centres
        QCOMPARE(f->stListaCCusClie, QString("[\"000001000002\"]"));
    }

    void productListOffersTheLastTreeLevelOnly() {
        QTest::mouseClick(f->rbtListaProd, Qt::LeftButton);
        f->btnProduto->Press(); // no branch needed
        // Only the products whose CDNVPRODUTO is 3 are offered; 000001 and 000002 are groups above
        // them.
        QCOMPARE(keysShown, (QStringList{"000003", "000004"}));
        QCOMPARE(shown, (QStringList{"01.01.001|Prato feito", "01.01.002|Prato executivo"}));
    }

    // A setup is a list of key=value steps split by semicolons. Expected arguments are the branch,
    // then the client pair, then the cost-centre pair; in each pair either the list or the "T" is
    // filled. Rows with a message expect no call, so their arguments stay empty.
    void consumerButtonSendsThePairsAndChecksFirst_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("all on Todos") << ""
                                      << "" << QStringList{"0001", "", "T", "", "T"};
        QTest::newRow("clients picked") << "clients=[\"000001\"]"
                                        << "" << QStringList{"0001", "[\"000001\"]", "", "", "T"};
        QTest::newRow("both picked")
            << "clients=[\"000001\"];cc=[\"000001000002\"]"
            << "" << QStringList{"0001", "[\"000001\"]", "", "[\"000001000002\"]", ""};
        QTest::newRow("branch empty") << "branch="
                                      << "Filial deve ser informada." << QStringList{};
        // Both groups lack picks here, and only the client message may appear, which fixes the
        // order of the checks.
        QTest::newRow("client first") << "clients=;cc="
                                      << "Cliente deve ser informado." << QStringList{};
        QTest::newRow("cost centre") << "cc="
                                     << "Centro de custo deve ser informado." << QStringList{};
    }
    void consumerButtonSendsThePairsAndChecksFirst() {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        QFETCH(QStringList, arguments);
        fx->server.answer("getConsumidor", kConsumers);
        typeBranch("1");
        for (const QString& step : setup.split(';', Qt::SkipEmptyParts)) {
            // The value is everything after the first equals sign; for "cc=" it is empty, which
            // leaves that group on its list with nothing picked.
            QString key = step.section('=', 0, 0), value = step.section('=', 1);
            if (key == "branch") typeBranch(value);
            else if (key == "clients") {
                f->stListaCliente = value;
                QTest::mouseClick(f->rbtListaCliente, Qt::LeftButton);
            } else if (key == "cc") {
                f->stListaCCusClie = value;
                QTest::mouseClick(f->rbtListaCCusClie, Qt::LeftButton);
            }
        }
        QTest::mouseClick(f->rbtListaCons, Qt::LeftButton);
        // Drops whatever the setup steps recorded, so the comparisons below see only this press.
        fx->dialogs.clear();
        f->btnConsumidor->Press();
        auto calls = fx->server.callsOf("getConsumidor");
        if (!message.isEmpty()) {
            QCOMPARE(fx->dialogs.messages(), QStringList{message});
            QVERIFY(calls.empty());
            return;
        }
        QCOMPARE(calls.size(), std::size_t(1));
        QStringList sent;
        for (const QJsonValue& v : calls[0].params) sent << v.toString();
        QCOMPARE(sent, arguments);
        QCOMPARE(fx->dialogs.texts(Event::PickMany), QStringList{"Consumidor"});
        // One wait, shown without text, and already hidden again when Press returns.
        QCOMPARE(fx->dialogs.texts(Event::ShowWait), QStringList{QString()});
        QVERIFY(!fx->dialogs.WaitShown());
        // Two person types, two masks, in one column; no number, an empty cell.
        QCOMPARE(shown,
                 (QStringList{"N|00000001|Ana Luíza|11.222.333/0001-81",
                              "N|00000002|Bruno|529.982.247-25", "N|00000003|Sem cliente|"}));
    }

    void budgetAndPlaceListsNeedNothingAndAskTheServerEachTime() {
        fx->server.answer("getVerbaConsumo", kBudgets);
        typeBranch("");
        QTest::mouseClick(f->rbtListaVerba, Qt::LeftButton);
        fx->dialogs.pickManyAnswers.push_back(QStringList{"002"});
        f->btnVerbaConsumo->Press();
        // The second press has no queued answer and so cancels: the server is asked again, but the
        // pick of 002 stays.
        f->btnVerbaConsumo->Press();
        QCOMPARE(fx->server.callsOf("getVerbaConsumo").size(), std::size_t(2));
        QCOMPARE(f->stListaVerba, QString("[\"002\"]"));
        QCOMPARE(fx->dialogs.texts(Event::PickMany),
                 (QStringList{"Verba de Consumo", "Verba de Consumo"}));
    }

    void failingFetchOpensNoListAndKeepsTheKeys() {
        f->stListaLocal = "[\"001\"]";
        fx->server.fail("getLocalConsumo", -32004, "Banco de dados indisponível.");
        QTest::mouseClick(f->rbtListaLocal, Qt::LeftButton);
        fx->dialogs.clear();
        f->btnLocalConsumo->Press();
        QCOMPARE(fx->dialogs.messages(), QStringList{"Banco de dados indisponível."});
        QVERIFY(fx->dialogs.texts(Event::PickMany).isEmpty());
        QVERIFY(!fx->dialogs.WaitShown());
        // The wait is hidden exactly once, although the call failed.
        QCOMPARE(fx->dialogs.texts(Event::HideWait).size(), 1);
        QCOMPARE(f->stListaLocal, QString("[\"001\"]"));
    }
};

// The class is declared in a .cpp, so its moc output has to be included after it.
QTEST_MAIN(ListsTest)
#include "tst_lists.moc"
