// A run's steps under the wait indicator, each with its own count, and the user's way out of
// every one of them: the indicator's cancel, or closing the screen, at the first and at the
// last report of each step. Either way the run leaves no file of its own, every older file is
// as it was, and a closed screen goes once the run has ended.

#include "ScreenFixture.h"

#include "widgets/TButtonFlat.h"
#include "widgets/TDateEditPlus.h"
#include "widgets/TMaskEdit.h"
#include "widgets/TRadioGroup.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

using Event = sdx::RecordingDialogs::Event;

class RunStepsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<sdxtest::ScreenFixture> fx;
    TfrmArqPadraoRetorno* f = nullptr;
    QString out;
    const QByteArray older = "older file\r\n";
    const QStringList olderNames{"RETORNOPADRAO_17122026_095800.txt",
                                 "RETORNOPADRAO_17122026_095800.xlsx",
                                 "RETORNOPADRAOSINTETICO_17122026_095800.txt",
                                 "RETORNOPADRAOSINTETICO_17122026_095800.xlsx"};

    bool olderFilesIntact() const {
        for (const QString& name : olderNames) {
            QFile file(out + "/" + name);
            if (!file.open(QIODevice::ReadOnly) || file.readAll() != older) return false;
        }
        return true;
    }
    QStringList runFiles() const {
        QStringList names = QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString& name : olderNames) names.removeOne(name);
        return names;
    }

private slots:
    void init() {
        fx = std::make_unique<sdxtest::ScreenFixture>();
        f = &fx->open();
        f->medFilial->SetText("0001");
        f->depDataIni->SetText("01/03/2024");
        f->depDataFin->SetText("31/03/2024");
        out = fx->dir.filePath("saida");
        QDir().mkpath(out);
        for (const QString& name : olderNames) {
            QFile file(out + "/" + name);
            if (!file.open(QIODevice::WriteOnly) || file.write(older) != older.size())
                qFatal("cannot write the older file");
        }
        f->edtDiretorio->setText(out + "/");
        int readings = 0;
        f->Clock = [readings]() mutable {
            return QDateTime(QDate(2026, 12, 17), QTime(9, 58, 0)).addSecs(readings++);
        };
        fx->server.answer("getArquivo",
                          "[" + sdxtest::analyticPacket(3) + "," + sdxtest::summaryPacket(2) + "]");
    }
    void cleanup() {
        f = nullptr;
        fx.reset();
    }

    void everyStepCanBeLeft_data() {
        QTest::addColumn<int>("fileType");
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("atEnd"); // at the step's last report, else at its first
        QTest::addColumn<bool>("close"); // closing the screen, else the indicator's cancel
        const QString steps[] = {"Gerando o arquivo detalhado", "Gerando o arquivo sintético",
                                 "Convertendo em planilha o arquivo detalhado",
                                 "Convertendo em planilha o arquivo sintético"};
        for (int type : {0, 1})
            for (int s = 0; s < (type ? 4 : 2); ++s)
                for (bool atEnd : {false, true})
                    for (bool close : {false, true})
                        QTest::addRow("%s, %s, %s %s", type ? "excel" : "texto",
                                      qPrintable(steps[s]), close ? "close" : "cancel",
                                      atEnd ? "at the end" : "at the start")
                            << type << steps[s] << atEnd << close;
    }
    void everyStepCanBeLeft() {
        QFETCH(int, fileType);
        QFETCH(QString, step);
        QFETCH(bool, atEnd);
        QFETCH(bool, close);
        f->rdgTipoArquivo->SetItemIndex(fileType);
        fx->dialogs.clear();
        bool done = false;
        fx->dialogs.onProgress = [&](qint64 at, qint64 total) {
            if (done || fx->dialogs.progressSteps.last() != step || (atEnd ? at != total : at != 0))
                return;
            done = true;
            if (close) f->close();
            else QVERIFY(fx->dialogs.PressWaitCancel());
        };
        QPointer<TfrmArqPadraoRetorno> screen = f;
        QTest::mouseClick(f->sbtConfirma, Qt::LeftButton);
        QVERIFY(done);
        QVERIFY(!fx->dialogs.WaitShown());
        QCOMPARE(runFiles(), QStringList{});
        QVERIFY(olderFilesIntact());
        if (close) {
            // No message after the run; the screen closes once the run is over.
            QCOMPARE(fx->dialogs.messages(), QStringList{});
            QVERIFY(screen->isVisible());
            SDX_TRY_VERIFY(!screen->isVisible());
        } else {
            QCOMPARE(fx->dialogs.messages(),
                     QStringList{"Operação cancelada. Nenhum arquivo foi gerado."});
            QVERIFY(f->isVisible());
        }
    }

    // Closing the screen while the server's answer is awaited ends the call as the cancel does.
    void closingWhileTheServerAnswersClosesAfterTheCall() {
        fx->dialogs.onShowWait = [this](const QString& text) {
            // The call's own wait: the timer fires while the call waits for the answer.
            if (text.isEmpty()) QTimer::singleShot(0, f, [this] { f->close(); });
        };
        QPointer<TfrmArqPadraoRetorno> screen = f;
        QTest::mouseClick(f->sbtConfirma, Qt::LeftButton);
        fx->dialogs.onShowWait = {};
        QCOMPARE(fx->dialogs.messages(), QStringList{});
        QCOMPARE(runFiles(), QStringList{});
        SDX_TRY_VERIFY(!screen->isVisible());
    }
};

QTEST_MAIN(RunStepsTest)
#include "tst_runsteps.moc"
