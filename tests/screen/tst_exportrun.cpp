// The export run driven through the real controls: the checks in their order, the arguments
// that reach the server, the data sets and the messages.

#include "ScreenFixture.h"

#include "widgets/QtDialogs.h"
#include "widgets/TBtnPesquisa.h"
#include "widgets/TButtonFlat.h"
#include "widgets/TDateEditPlus.h"
#include "widgets/TMaskEdit.h"
#include "widgets/TRadioGroup.h"
#include "widgets/WaitOverlay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <functional>

using sdx::RecordingDialogs;
using Event = sdx::RecordingDialogs::Event;

// The tests fill the form with key and mouse events and confirm with a click, then compare the
// server calls, the recorded dialogs, the data sets and the folder. Each test gets a new fixture,
// and fillAll() gives the valid form from which the tests start. Most of them script the server's
// answer before confirm(); the last one swaps in real dialogs and a server that stays silent.
class ExportRunTest : public QObject {
    Q_OBJECT

    std::unique_ptr<sdxtest::ScreenFixture> fx;
    // Borrowed from the fixture, so cleanup() clears it before the fixture is destroyed.
    TfrmArqPadraoRetorno* f = nullptr;

    // The digits are day, month and year without separators: "01032024" gives 01/03/2024. The old
    // content is deleted first, so an empty string leaves the field empty, which the "start=" and
    // "end=" steps use.
    void typeDate(sdx::TDateEditPlus* d, const QString& digits) {
        d->edit()->setFocus();
        d->edit()->selectAll();
        QTest::keyClick(d->edit(), Qt::Key_Delete);
        QTest::keyClicks(d->edit(), digits);
    }
    // Like typeDate(), it clears before it types, so an empty code leaves the branch field empty.
    void typeBranch(const QString& code) {
        f->medFilial->setFocus();
        f->medFilial->selectAll();
        QTest::keyClick(f->medFilial, Qt::Key_Delete);
        QTest::keyClicks(f->medFilial, code);
    }
    // Queues the answer first, because the click asks for the folder at once.
    void chooseFolder(const QString& path) {
        fx->dialogs.folderAnswers.push_back(path);
        QTest::mouseClick(f->btnDiretorio, Qt::LeftButton);
    }
    // Everything filled so that every check passes.
    void fillAll() {
        typeBranch("1");
        typeDate(f->depDataIni, "01032024");
        typeDate(f->depDataFin, "31032024");
        chooseFolder(fx->dir.path());
        // Typing and choosing the folder can leave events behind; the tests count only what
        // follows.
        fx->dialogs.clear();
    }
    void confirm() { QTest::mouseClick(f->sbtConfirma, Qt::LeftButton); }
    // Gives the arguments of the latest getArquivo call, or an empty array when there was none,
    // since back() on an empty list is undefined. Tests that use it compare values by position.
    QJsonArray lastArquivoArgs() {
        auto calls = fx->server.callsOf("getArquivo");
        return calls.empty() ? QJsonArray() : calls.back().params;
    }

private slots:
    void init() {
        fx = std::make_unique<sdxtest::ScreenFixture>();
        f = &fx->open();
    }
    void cleanup() {
        f = nullptr;
        fx.reset();
    }

    // Each row spoils a valid form through steps separated by ";". Most rows break two checks at
    // once, the expected one and one that comes later, and so pin the order of the checks: branch,
    // client list, dates, cost centres, consumers, budgets, places, products, folder.
    void checksReportOnlyTheFirstFailureAndCallNoServer_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        // Holds the object name of the control that must have the focus afterwards.
        QTest::addColumn<QString>("focus");
        QTest::newRow("branch empty") << "branch="
                                      << "Filial deve ser informada."
                                      << "medFilial";
        QTest::newRow("branch unknown") << "branch=9"
                                        << "Filial não cadastrada."
                                        << "medFilial";
        QTest::newRow("branch before the client list") << "branch=;clients"
                                                       << "Filial deve ser informada."
                                                       << "medFilial";
        // A list button clicked without any picks makes its check fail. The empty start date would
        // fail as well, but comes later.
        QTest::newRow("client list empty before the dates") << "clients;start="
                                                            << "Cliente deve ser informado."
                                                            << "rbtListaCliente";
        QTest::newRow("start empty") << "start=;end="
                                     << "Data inicial deve ser informada."
                                     << "depDataIni";
        // The eight digits fill the mask, but February has no 31st day, so the complaint is about
        // the date and not about an empty field.
        QTest::newRow("start invalid") << "start=31022024"
                                       << "'31/02/2024' não é uma data válida."
                                       << "depDataIni";
        QTest::newRow("end empty") << "end="
                                   << "Data final deve ser informada."
                                   << "depDataFin";
        QTest::newRow("end invalid") << "end=32012024"
                                     << "'32/01/2024' não é uma data válida."
                                     << "depDataFin";
        // 29/02/2024 exists, as 2024 is a leap year, and lies one day before the start date
        // 01/03/2024. Only the order of the dates is wrong.
        QTest::newRow("end before start") << "end=29022024"
                                          << "Data inicial deve ser menor ou igual à data final."
                                          << "depDataIni";
        QTest::newRow("date order before the cost centres")
            << "end=29022024;costcentres"
            << "Data inicial deve ser menor ou igual à data final."
            << "depDataIni";
        QTest::newRow("cost centres") << "costcentres;consumers"
                                      << "Centro de custo deve ser informado."
                                      << "rbtListaCCusClie";
        QTest::newRow("consumers") << "consumers;budgets"
                                   << "Consumidor deve ser informado."
                                   << "rbtListaCons";
        QTest::newRow("budgets") << "budgets;places"
                                 << "Verba de consumo deve ser informada."
                                 << "rbtListaVerba";
        QTest::newRow("places") << "places;products"
                                << "Local de consumo deve ser informado."
                                << "rbtListaLocal";
        QTest::newRow("products") << "products;folder="
                                  << "Produto deve ser informado."
                                  << "rbtListaProd";
        QTest::newRow("folder last") << "folder="
                                     << "Diretório de destino do arquivo deve ser "
                                        "informado."
                                     << "edtDiretorio";
    }
    void checksReportOnlyTheFirstFailureAndCallNoServer() {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        fillAll();
        // The keys are the step names of the data rows. They are looked up with at(), which throws
        // for an unknown name, so a misspelt step cannot pass silently.
        const std::map<QString, QRadioButton*> lists{
            {"clients", f->rbtListaCliente}, {"costcentres", f->rbtListaCCusClie},
            {"consumers", f->rbtListaCons},  {"budgets", f->rbtListaVerba},
            {"places", f->rbtListaLocal},    {"products", f->rbtListaProd}};
        for (const QString& step : setup.split(';')) {
            // "start=" gives the key "start" and an empty value, which clears the date. "clients"
            // has no "=", so its value is empty too and only the key counts.
            QString key = step.section('=', 0, 0), value = step.section('=', 1);
            if (key == "branch") typeBranch(value);
            else if (key == "start") typeDate(f->depDataIni, value);
            else if (key == "end") typeDate(f->depDataFin, value);
            else if (key == "folder") f->edtDiretorio->clear();
            else QTest::mouseClick(lists.at(key), Qt::LeftButton);
        }
        // Drops anything that the setup steps recorded, so the comparison below covers only the
        // confirm click.
        fx->dialogs.clear();
        confirm();
        QCOMPARE(fx->dialogs.messages(), QStringList{message});
        QWidget* expected = f->findChild<QWidget*>(focus);
        QVERIFY(expected);
        // A composite control can hand its focus to an inner widget, and focusWidget() reports
        // that inner one. The comparison therefore follows the proxy when there is one.
        QWidget* target = expected->focusProxy() ? expected->focusProxy() : expected;
        QCOMPARE(QApplication::focusWidget(), target);
        // A failed check has to end the run before any data is asked for.
        QVERIFY(fx->server.callsOf("getArquivo").empty());
        // Each event records the focus at the moment it was raised, so this sees the order of the
        // two actions, which the focus at the end cannot show.
        if (focus == "depDataIni" && message.startsWith("Data inicial deve ser menor"))
            QCOMPARE(fx->dialogs.events.front().focus, target); // moved before the message
    }

    void shortBranchCodeIsNormalisedAndSent() {
        fillAll();
        // Two empty sets end the run with the "no data" message, so the test looks at the
        // arguments without writing files.
        fx->server.answer("getArquivo",
                          "[" + sdxtest::analyticPacket(0) + "," + sdxtest::summaryPacket(0) + "]");
        typeBranch("1");
        confirm();
        QCOMPARE(f->medFilial->Text(), QString("0001"));
        QCOMPARE(f->edtFilial->text(), QString("Filial São Paulo"));
        QJsonArray args = lastArquivoArgs();
        // One branch, six pairs for the lists and two dates: 1 + 12 + 2 = 15. The dates are
        // therefore at indexes 13 and 14.
        QCOMPARE(args.size(), 15);
        QCOMPARE(args[0].toString(), QString("0001"));
        // The date goes out as ISO text with the time at midnight.
        QCOMPARE(args[13].toString(), QString("2024-03-01T00:00:00"));
        QCOMPARE(args[14].toString(), QString("2024-03-31T00:00:00"));
        QCOMPARE(fx->dialogs.messages(), QStringList{"Não há dados a serem listados."});
    }

    void pairsFollowTheRadioButtonsNotThePicks() {
        fillAll();
        fx->server.answer("getArquivo",
                          "[" + sdxtest::analyticPacket(0) + "," + sdxtest::summaryPacket(0) + "]");
        // Both arrays follow the order of the pairs in the call, so index i means the same list in
        // each of them.
        QString* strings[] = {&f->stListaCliente, &f->stListaCCusClie, &f->stListaCons,
                              &f->stListaVerba,   &f->stListaLocal,    &f->stListaProd};
        QRadioButton* lists[] = {f->rbtListaCliente, f->rbtListaCCusClie, f->rbtListaCons,
                                 f->rbtListaVerba,   f->rbtListaLocal,    f->rbtListaProd};
        // Gives each list its own text, from ["K0"] to ["K5"], so that two swapped pairs would be
        // noticed.
        for (int i = 0; i < 6; ++i) *strings[i] = QString("[\"K%1\"]").arg(i);

        confirm(); // every group on "Todos"
        QJsonArray all = lastArquivoArgs();
        for (int i = 1; i <= 12; ++i) QCOMPARE(all[i].toString(), QString(i % 2 ? "" : "T"));

        for (QRadioButton* r : lists) QTest::mouseClick(r, Qt::LeftButton);
        confirm();
        QJsonArray picked = lastArquivoArgs();
        for (int i = 0; i < 6; ++i) {
            // For i = 2 the list is argument 5 and its flag argument 6. With the list button
            // chosen the picks are sent and the flag is empty.
            QCOMPARE(picked[1 + 2 * i].toString(), *strings[i]);
            QCOMPARE(picked[2 + 2 * i].toString(), QString());
        }
    }

    void textRunWritesBothFilesUnderTheSecondWait() {
        fillAll();
        // A fixed clock gives both files the same stamp. They do not clash, because the two names
        // differ before it.
        f->Clock = [] { return QDateTime(QDate(2024, 3, 5), QTime(14, 25, 30)); };
        fx->server.answer("getArquivo",
                          "[" + sdxtest::analyticPacket(2) + "," + sdxtest::summaryPacket(1) + "]");
        confirm();
        QCOMPARE(fx->dialogs.messages(), QStringList{"Arquivos gerados com sucesso."});
        // The first wait, with an empty text, covers the server call. The second covers the
        // writing, and its text is then replaced by the name of each step.
        QCOMPARE(fx->dialogs.texts(Event::ShowWait),
                 (QStringList{QString(), "Aguarde a geração dos arquivos...",
                              "Gerando o arquivo detalhado", "Gerando o arquivo sintético"}));
        QVERIFY(!fx->dialogs.WaitShown());
        // Each step counts its own file's rows, from none to all.
        QCOMPARE(fx->dialogs.progressSteps.first(), QString("Gerando o arquivo detalhado"));
        QCOMPARE(fx->dialogs.progress.front(), (std::pair<qint64, qint64>(0, 2)));
        QCOMPARE(fx->dialogs.progressSteps.last(), QString("Gerando o arquivo sintético"));
        QCOMPARE(fx->dialogs.progress.back(), (std::pair<qint64, qint64>(1, 1)));
        QDir dir(fx->dir.path());
        // host.db belongs to the fixture. It sorts last because lower-case letters have higher
        // character codes than capitals.
        QCOMPARE(dir.entryList(QDir::Files, QDir::Name),
                 (QStringList{"RETORNOPADRAOSINTETICO_05032024_142530.txt",
                              "RETORNOPADRAO_05032024_142530.txt", "host.db"}));
        // Two rows of 497 bytes each, line ends included, so a field of the wrong width changes
        // the size.
        QCOMPARE(QFileInfo(dir.filePath("RETORNOPADRAO_05032024_142530.txt")).size(), 2 * 497);
        // The writer has moved the data set past its last row.
        QVERIFY(f->cdsAnalitico.Eof());
    }

    // The server's summary rows in another order: the summary file lists the consumers by
    // code all the same, as the screen's summary data set keeps them.
    void summaryFileIsInConsumerOrderWhateverTheServersOrder() {
        fillAll();
        f->Clock = [] { return QDateTime(QDate(2024, 3, 5), QTime(14, 25, 30)); };
        QJsonObject summary =
            QJsonDocument::fromJson(QByteArray::fromStdString(sdxtest::summaryPacket(3))).object();
        const QJsonArray rows = summary["rows"].toArray(); // consumers 00000010, 11 and 12
        // The rows arrive as 12, 10, 11. Neither keeping this order nor reversing it gives the
        // sorted list, so only real sorting passes.
        summary["rows"] = QJsonArray{rows[2], rows[0], rows[1]};
        fx->server.answer("getArquivo",
                          "[" + sdxtest::analyticPacket(3) + "," +
                              QJsonDocument(summary).toJson(QJsonDocument::Compact).toStdString() +
                              "]");
        confirm();
        QCOMPARE(fx->dialogs.messages(), QStringList{"Arquivos gerados com sucesso."});
        QFile file(fx->dir.filePath("RETORNOPADRAOSINTETICO_05032024_142530.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList consumers; // the fifth field of each line
        // Splitting leaves an empty piece after the last line feed, which is skipped. The fields
        // are padded to a fixed width, so the code is trimmed before it is compared.
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty())
                consumers << QString::fromLatin1(line.split(';').value(4).trimmed());
        QCOMPARE(consumers, (QStringList{"00000010", "00000011", "00000012"}));
    }

    void failingWriterClosesTheWaitAndReportsNoSuccess() {
        fillAll();
        // This path does not exist. The form only asks that a folder is given, so the run reaches
        // the writer and fails there.
        fx->dialogs.folderAnswers.push_back(fx->dir.filePath("missing/folder"));
        f->btnDiretorio->Press();
        fx->dialogs.clear();
        fx->server.answer("getArquivo",
                          "[" + sdxtest::analyticPacket(1) + "," + sdxtest::summaryPacket(1) + "]");
        confirm();
        QCOMPARE(fx->dialogs.texts(Event::Error).size(), 1);
        QVERIFY(fx->dialogs.texts(Event::Information).isEmpty());
        QVERIFY(!fx->dialogs.WaitShown());
    }

    void noDataWhenEitherSetIsEmpty_data() {
        QTest::addColumn<int>("analytic");
        QTest::addColumn<int>("summary");
        QTest::newRow("both empty") << 0 << 0;
        QTest::newRow("summary empty") << 2 << 0;
        QTest::newRow("analytic empty") << 0 << 1;
    }
    void noDataWhenEitherSetIsEmpty() {
        QFETCH(int, analytic);
        QFETCH(int, summary);
        fillAll();
        fx->server.answer("getArquivo", "[" + sdxtest::analyticPacket(analytic) + "," +
                                            sdxtest::summaryPacket(summary) + "]");
        confirm();
        QCOMPARE(fx->dialogs.messages(), QStringList{"Não há dados a serem listados."});
        // Only the wait of the server call appears; the one for writing files must not start when
        // there is nothing to write.
        QCOMPARE(fx->dialogs.texts(Event::ShowWait), QStringList{QString()});
        QVERIFY(!fx->dialogs.WaitShown());
        // The sets are loaded before the run looks whether they are empty, so 2 detailed rows stay
        // loaded even though the summary is empty.
        QCOMPARE(f->cdsAnalitico.RecordCount(), std::size_t(analytic));
    }

    void failingCallsCloseTheWaitAndKeepTheDataSets_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("message");
        QTest::newRow("server error") << "error"
                                      << "Banco de dados indisponível.";
        QTest::newRow("not two packets")
            << "one"
            << "Resposta inválida do servidor de aplicação: getArquivo deve devolver "
               "dois pacotes de dados.";
        // The empty message means that the text is not compared, only that there is exactly one
        // error.
        QTest::newRow("dropped") << "drop"
                                 << "";
    }
    void failingCallsCloseTheWaitAndKeepTheDataSets() {
        QFETCH(QString, mode);
        QFETCH(QString, message);
        fillAll();
        // A first run loads both data sets (the writer is not reached by this test's checks).
        fx->server.answer("getArquivo",
                          "[" + sdxtest::analyticPacket(3) + "," + sdxtest::summaryPacket(0) + "]");
        confirm();
        // The starting point for the checks below: 3 rows that the failing second call must leave
        // alone. The empty summary keeps this first run from writing files.
        QCOMPARE(f->cdsAnalitico.RecordCount(), std::size_t(3));
        fx->dialogs.clear();

        // Replaces the good answer of the first run with the failure under test.
        if (mode == "error") fx->server.fail("getArquivo", -32004, message);
        else if (mode == "one")
            fx->server.answer("getArquivo", "[" + sdxtest::analyticPacket(1) + "]");
        else fx->server.dropOn("getArquivo");
        confirm();
        QStringList errors = fx->dialogs.texts(Event::Error);
        QCOMPARE(errors.size(), 1);
        if (!message.isEmpty()) QCOMPARE(errors[0], message);
        QVERIFY(!fx->dialogs.WaitShown());
        // The log was cleared before this call, so the wait must be closed once, neither left open
        // nor closed twice.
        QCOMPARE(fx->dialogs.texts(Event::HideWait).size(), 1);
        QCOMPARE(f->cdsAnalitico.RecordCount(), std::size_t(3));
        QVERIFY(fx->dialogs.texts(Event::Information).isEmpty());
    }

    // A malformed summary packet after a good analytic one: neither data set changes, and
    // the text is the user's language only.
    void malformedSecondPacketTouchesNeitherDataSet() {
        fillAll();
        fx->server.answer("getArquivo",
                          "[" + sdxtest::analyticPacket(3) + "," + sdxtest::summaryPacket(0) + "]");
        confirm();
        QCOMPARE(f->cdsAnalitico.RecordCount(), std::size_t(3));
        fx->dialogs.clear();

        // Renaming the key keeps the packet valid JSON but takes away a field it must have. The 6
        // is the length of "rows" with its quotes.
        std::string broken = sdxtest::summaryPacket(2);
        broken.replace(broken.find("\"rows\""), 6, "\"linhas\"");
        // The new detailed packet has 5 rows where 3 are loaded, so a count of 3 afterwards shows
        // that it was not taken over. Both packets thus have to be checked before either set
        // changes.
        fx->server.answer("getArquivo", "[" + sdxtest::analyticPacket(5) + "," + broken + "]");
        confirm();
        QCOMPARE(fx->dialogs.texts(Event::Error),
                 QStringList{"Pacote de dados inválido (cdsSintetico): falta um campo "
                             "obrigatório."});
        QCOMPARE(f->cdsAnalitico.RecordCount(), std::size_t(3));
        QCOMPARE(f->cdsSintetico.RecordCount(), std::size_t(0));
        // The summary set is still open from the first run, with its zero rows. A set closed by
        // the failure would not be active.
        QVERIFY(f->cdsSintetico.Active());
        QVERIFY(!fx->dialogs.WaitShown());
    }

    // Cancel on the first wait: the call ends, no file, no data set touched, one information;
    // the next run connects again and works.
    void cancelWhileWaitingForTheServerKeepsEverything() {
        fillAll();
        f->Clock = [] { return QDateTime(QDate(2024, 3, 5), QTime(14, 25, 30)); };
        fx->server.answer("getArquivo",
                          "[" + sdxtest::analyticPacket(3) + "," + sdxtest::summaryPacket(0) + "]");
        confirm();
        fx->dialogs.clear();
        // Kept for comparison with the number after the cancelled call and the run that follows
        // it.
        const int connections = fx->server.connections;

        // This answer would lead to a successful run, so only the cancel can keep files from being
        // written. It also serves the run after it.
        fx->server.answer("getArquivo",
                          "[" + sdxtest::analyticPacket(2) + "," + sdxtest::summaryPacket(1) + "]");
        bool offered = false;
        // The hook also sees the waits for writing the files, which carry a text. Only the wait of
        // the server call has an empty one.
        fx->dialogs.onShowWait = [this, &offered](const QString& text) {
            if (!text.isEmpty()) return;
            // Pressed once the call waits: the timer fires inside the call's wait.
            QTimer::singleShot(0, f, [this, &offered] { offered = fx->dialogs.PressWaitCancel(); });
        };
        confirm();
        // Removed before the next run, which has to go through without a cancel.
        fx->dialogs.onShowWait = nullptr;
        QVERIFY(offered);
        QCOMPARE(fx->dialogs.messages(),
                 QStringList{"Operação cancelada. Nenhum arquivo foi gerado."});
        QCOMPARE(fx->dialogs.texts(Event::Information).size(), 1);
        QVERIFY(!fx->dialogs.WaitShown());
        QVERIFY(!fx->dialogs.WaitCancelOffered());
        // Still the rows of the first run and not the 2 of the cancelled answer.
        QCOMPARE(f->cdsAnalitico.RecordCount(), std::size_t(3));
        QCOMPARE(QDir(fx->dir.path()).entryList(QDir::Files), QStringList{"host.db"});
        QVERIFY(!f->netArqPadraoRetorno.Connected());

        fx->dialogs.clear();
        confirm();
        QCOMPARE(fx->dialogs.messages(), QStringList{"Arquivos gerados com sucesso."});
        // Cancelling dropped the connection, so the next run must open exactly one new one.
        QCOMPARE(fx->server.connections, connections + 1);
    }

    // Two lines of 6.000.000,00 for one consumer: the summary's sum does not fit its field.
    // No file of the run stays, and an older file of the detailed name is untouched.
    void summaryOverflowLeavesNoFileOfTheRun() {
        fillAll();
        int readings = 0;
        // The clock moves on at every second reading: readings 0 and 1 give 14:25:30, readings 2
        // and 3 give 14:25:31. It has to move because the older file holds the name of :30, and a
        // fixed clock would offer that name again and again.
        f->Clock = [&readings] {
            return QDateTime(QDate(2024, 3, 5), QTime(14, 25, 30)).addSecs(readings++ / 2);
        };
        std::string summary = sdxtest::summaryPacket(1);
        // The quantity becomes 2 and the value 12000000, in place of 20 and 250. If the text were
        // not found, replace() would throw and the test would fail.
        summary.replace(summary.find(",20,250]"), 8, ",2,12000000]");
        fx->server.answer("getArquivo", "[" + sdxtest::analyticPacket(2) + "," + summary + "]");
        QFile older(fx->dir.filePath("RETORNOPADRAO_05032024_142530.txt"));
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("older file\r\n");
        older.close();
        confirm();
        const QStringList errors = fx->dialogs.texts(Event::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].startsWith("Linha 1 do arquivo sintético: O valor 12000000"),
                 qPrintable(errors[0]));
        QVERIFY(fx->dialogs.texts(Event::Information).isEmpty());
        // The failure comes in the second file, when the detailed file of this run has already
        // been dealt with. Neither of the two may remain.
        QCOMPARE(QDir(fx->dir.path()).entryList(QDir::Files, QDir::Name),
                 (QStringList{"RETORNOPADRAO_05032024_142530.txt", "host.db"}));
        QVERIFY(older.open(QIODevice::ReadOnly));
        QCOMPARE(older.readAll(), QByteArray("older file\r\n"));
    }

    // The real wait indicator over the screen while the server keeps silent: Esc cancels the
    // call, the indicator goes, and the information shows; the "Cancelar" button is offered.
    void escapeOnTheWaitIndicatorCancelsTheCall() {
        fillAll();
        QTcpServer silent; // answers "open" and then nothing
        // Port 0 lets the system choose a free port, which is read back below.
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        connect(&silent, &QTcpServer::newConnection, this, [&silent] {
            QTcpSocket* s = silent.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [s] {
                // Requests are separated by line ends. A request that has arrived only in part
                // stays in the buffer until the rest comes.
                while (s->canReadLine()) {
                    const QJsonObject req = QJsonDocument::fromJson(s->readLine()).object();
                    // The connection must succeed, so that the run hangs in the call itself and
                    // not while connecting.
                    if (req.value("method").toString() == "open")
                        s->write("{\"jsonrpc\":\"2.0\",\"id\":" +
                                 QByteArray::number(req.value("id").toInt()) + ",\"result\":{}}\n");
                }
            });
        });
        // The port has to change before the connection is closed, so that the next call connects
        // to the silent server.
        sdx::CurrentHost().serverPort = silent.serverPort();
        f->netArqPadraoRetorno.Close();

        sdx::QtDialogs qt;
        qt.SetMainWindow(f);
        // The real dialogs stand in for the recording ones during this test. The old ones are put
        // back before qt goes out of scope, so that no pointer to a destroyed object remains.
        sdx::SetCurrentDialogs(&qt);
        bool buttonShown = false;
        QString shown;
        QTimer poll;
        // confirm() does not return while the run waits or while a message box is open. The timer
        // fires inside those nested event loops, which lets the test act as the user meanwhile.
        connect(&poll, &QTimer::timeout, this, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->text();
                // Closing the box lets its modal loop end; without it confirm() would not come
                // back.
                box->accept();
            } else if (qt.waitLayer() && qt.waitLayer()->Shown()) {
                // Pressed again while the indicator stays, as a user would: a slow build can
                // show the indicator before the run has begun to wait.
                buttonShown = buttonShown || qt.waitLayer()->cancelButton()->isVisible();
                // The key goes to an input field of the form and not to the indicator, so this
                // also shows that Esc works from the covered screen.
                QTest::keyClick(f->medFilial, Qt::Key_Escape);
            }
        });
        poll.start(20);
        confirm();
        SDX_TRY_VERIFY(!shown.isEmpty());
        poll.stop();
        sdx::SetCurrentDialogs(&fx->dialogs);
        QVERIFY(buttonShown);
        QCOMPARE(shown, QString("Operação cancelada. Nenhum arquivo foi gerado."));
        QVERIFY(!qt.WaitShown());
        QVERIFY(!f->netArqPadraoRetorno.Connected());
        // No run has loaded data in this test, so the set must still be closed after the cancel.
        QVERIFY(!f->cdsAnalitico.Active());
    }
};

// The macro provides main() and the application object. The .moc include below it brings in the
// meta-object code for the class defined in this source file.
QTEST_MAIN(ExportRunTest)
#include "tst_exportrun.moc"
