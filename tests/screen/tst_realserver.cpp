// The screen against the real application server on a small known host database: the
// server-fed lists and a run narrowed by a picked consumer.

#include "ScreenFixture.h"

#include "KnownFixture.h"
#include "ServerProcess.h"
#include "support/Waits.h"
#include "widgets/TBtnPesquisa.h"
#include "widgets/TDateEditPlus.h"
#include "widgets/TMaskEdit.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

class RealServerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<sdxtest::ScreenFixture> fx;
    std::unique_ptr<sdx::fixture::ServerProcess> server;
    TfrmArqPadraoRetorno* f = nullptr;
    QStringList keys, numbers;

private slots:
    void init() {
        fx = std::make_unique<sdxtest::ScreenFixture>();
        QSqlDatabase db = QSqlDatabase::database();
        sdx::fixture::writeKnownFixture(db);
        server = std::make_unique<sdx::fixture::ServerProcess>(
            QStringList{"--db", fx->dir.filePath("host.db"), "--workers", "2"});
        QVERIFY(server->started());
        sdx::CurrentHost().serverPort = server->port();
        f = &fx->open();
        fx->dialogs.onPick = [this](const sdx::PickRequest& r) {
            keys.clear();
            numbers.clear();
            for (r.dataSet->First(); !r.dataSet->Eof(); r.dataSet->Next()) {
                keys << r.dataSet->FieldByName(r.keyField).AsString();
                numbers << r.dataSet->FieldByName("NRINSJURCLIE").DisplayText();
            }
        };
    }
    void cleanup() {
        f = nullptr;
        fx.reset();
        server.reset();
    }

    void consumerListHoldsTheBranchsConsumersWithTheirMasks() {
        f->medFilial->SetText("1");
        QTest::mouseClick(f->rbtListaCons, Qt::LeftButton);
        f->btnConsumidor->Press();
        QVERIFY2(fx->dialogs.messages().isEmpty(), qPrintable(fx->dialogs.messages().join('|')));
        keys.sort();
        QCOMPARE(keys, (QStringList{"00000100000001", "00000100000002", "00000200000003",
                                    "00000400000005"}));
        for (const QString& n : numbers)
            QVERIFY2(n.contains('/') || n.contains('-'), qPrintable(n)); // masked
    }

    void runNarrowedByAPickedConsumer() {
        f->medFilial->SetText("0001");
        QTest::mouseClick(f->rbtListaCons, Qt::LeftButton);
        fx->dialogs.pickManyAnswers.push_back(QStringList{"00000100000001"});
        f->btnConsumidor->Press();
        QCOMPARE(f->stListaCons, QString("[\"00000100000001\"]"));
        f->depDataIni->SetText("01/03/2024");
        f->depDataFin->SetText("31/03/2024");
        f->edtDiretorio->setText(fx->dir.path() + "/");
        f->Clock = [] { return QDateTime(QDate(2024, 4, 1), QTime(6, 0, 0)); };
        fx->dialogs.clear();
        f->sbtConfirmaClick();
        QCOMPARE(fx->dialogs.messages(), QStringList{"Arquivos gerados com sucesso."});
        QFile detailed(fx->dir.filePath("RETORNOPADRAO_01042024_060000.txt"));
        QFile summary(fx->dir.filePath("RETORNOPADRAOSINTETICO_01042024_060000.txt"));
        QVERIFY(detailed.open(QIODevice::ReadOnly));
        QVERIFY(summary.open(QIODevice::ReadOnly));
        QByteArray d = detailed.readAll(), s = summary.readAll();
        QCOMPARE(d.size(), 3 * 497); // receipt 2 (two lines) and receipt 5 (one line)
        QCOMPARE(s.size(), 2 * 386); // two budgets of the one consumer
        for (int i = 0; i < 3; ++i)
            QCOMPARE(d.mid(i * 497 + 108, 21).trimmed(), QByteArray("00000001"));
        QCOMPARE(d.mid(461, 19), QByteArray("01/03/2024 00:00:00")); // in time order
    }

    // The sales lie behind a view whose statement runs for minutes: the server's call reads
    // until it is stopped, holding its read lock on the host database all the while. Cancel
    // on the wait indicator, pressed once that lock shows the server in the call, closes the
    // connection, the server stops the job, and nothing of the run is kept.
    void cancelDuringASlowServerCall() {
        f->medFilial->SetText("0001");
        f->depDataIni->SetText("01/03/2024");
        f->depDataFin->SetText("31/03/2024");
        f->edtDiretorio->setText(fx->dir.path() + "/");
        fx->exec("ALTER TABLE ITEMVENDA RENAME TO ITEMVENDA_T");
        fx->exec("CREATE VIEW ITEMVENDA AS SELECT T.* FROM ITEMVENDA_T T WHERE (WITH RECURSIVE "
                 "n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000000000) SELECT "
                 "COUNT(*) FROM n) < 0");
        {
            QSqlDatabase probe = QSqlDatabase::addDatabase("QSQLITE", "probe");
            probe.setDatabaseName(fx->dir.filePath("host.db"));
            probe.setConnectOptions("QSQLITE_BUSY_TIMEOUT=0");
            QVERIFY(probe.open());
            QSqlQuery exclusive(probe);
            fx->dialogs.clear();
            bool pressed = false;
            bool serverReading = false;
            QTimer poll;
            QDeadlineTimer deadline;
            connect(&poll, &QTimer::timeout, f, [&] {
                // No exclusive lock while the server reads; one taken is given back at once.
                serverReading = !exclusive.exec("BEGIN EXCLUSIVE");
                if (!serverReading) exclusive.exec("ROLLBACK");
                if (!serverReading && !deadline.hasExpired()) return;
                poll.stop();
                pressed = fx->dialogs.PressWaitCancel();
            });
            // From the run's first wait, once the checks (which read the database too) passed.
            fx->dialogs.onShowWait = [&](const QString& text) {
                if (!text.isEmpty() || poll.isActive()) return;
                deadline.setRemainingTime(sdxtest::kCeilingMs);
                poll.start(10);
            };
            f->sbtConfirmaClick();
            fx->dialogs.onShowWait = nullptr;
            QVERIFY(serverReading);
            QVERIFY(pressed);
            QCOMPARE(fx->dialogs.messages(),
                     QStringList{"Operação cancelada. Nenhum arquivo foi gerado."});
            QVERIFY(!fx->dialogs.WaitShown());
            QVERIFY(!f->cdsAnalitico.Active());
            SDX_TRY_VERIFY2(server->log().contains("cancelada"), qPrintable(server->log()));
            // The sales as they were, once the stopped call has let its lock go.
            QVERIFY(exclusive.exec(
                QStringLiteral("PRAGMA busy_timeout = %1").arg(sdxtest::kCeilingMs)));
            QVERIFY(exclusive.exec("DROP VIEW ITEMVENDA"));
            QVERIFY(exclusive.exec("ALTER TABLE ITEMVENDA_T RENAME TO ITEMVENDA"));
            exclusive.finish();
            probe.close();
        }
        QSqlDatabase::removeDatabase("probe");
        QCOMPARE(QDir(fx->dir.path()).entryList(QDir::Files), QStringList{"host.db"});

        // The next press connects again and runs to the end.
        f->Clock = [] { return QDateTime(QDate(2024, 4, 1), QTime(6, 0, 0)); };
        fx->dialogs.clear();
        f->sbtConfirmaClick();
        QCOMPARE(fx->dialogs.messages(), QStringList{"Arquivos gerados com sucesso."});
    }
};

QTEST_MAIN(RealServerTest)
#include "tst_realserver.moc"
