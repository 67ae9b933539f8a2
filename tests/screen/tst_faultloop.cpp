// The fault loop: a whole text run and a whole spreadsheet run, once with each file-system call
// of the run failing in turn (the 1st, the 2nd, ... until the run gets through), after the
// model of SQLite's I/O-error tests. After every run: the user saw one message, the failure's
// own text when it failed; no file of the run is under a final name unless the run reported
// success (for the workbooks: exactly what their order allows); the older files are untouched;
// no temporary file is left.

#include "ScreenFixture.h"
#include "SyscallFaults.h"

#include "widgets/TBtnPesquisa.h"
#include "widgets/TButtonFlat.h"
#include "widgets/TDateEditPlus.h"
#include "widgets/TMaskEdit.h"
#include "widgets/TRadioGroup.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>

using Event = sdx::RecordingDialogs::Event;
namespace faults = sdxtest::faults;

class FaultLoopTest : public QObject {
    Q_OBJECT

    std::unique_ptr<sdxtest::ScreenFixture> fx;
    TfrmArqPadraoRetorno* f = nullptr;
    QString out;
    const QByteArray older = "older file\r\n";

    // Older files under the names of the run's first clock reading: the run must wait for
    // the next second and leave these alone.
    QStringList olderNames() const {
        return {"RETORNOPADRAOSINTETICO_17122026_095800.txt",
                "RETORNOPADRAOSINTETICO_17122026_095800.xlsx", "RETORNOPADRAO_17122026_095800.txt",
                "RETORNOPADRAO_17122026_095800.xlsx"};
    }
    void freshFolder() {
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        for (const QString& name : olderNames()) {
            QFile file(out + "/" + name);
            if (!file.open(QIODevice::WriteOnly) || file.write(older) != older.size())
                qFatal("cannot write the older file");
        }
    }
    QStringList runFiles() const {
        QStringList names = QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString& name : olderNames()) names.removeOne(name);
        return names;
    }
    bool olderFilesIntact() const {
        for (const QString& name : olderNames()) {
            QFile file(out + "/" + name);
            if (!file.open(QIODevice::ReadOnly) || file.readAll() != older) return false;
        }
        return true;
    }

    struct Figures {
        long points = 0;
        long held = 0;
        long withSystemText = 0;
        QList<std::pair<QString, QString>> broken; // the failed call, and what went wrong
    };
    // What is wrong with the outcome of one run, empty when it held.
    using Check = std::function<QString(const QStringList& files, bool ok, const QString& shown)>;

    // Runs the confirm press with the Nth call failing, for N = 1, 2, ... until a run goes
    // through with no call failed; checks each outcome.
    Figures loop(int fileType, const Check& check) {
        f->rdgTipoArquivo->SetItemIndex(fileType);
        Figures figures;
        for (long n = 1;; ++n) {
            freshFolder();
            int readings = 0;
            f->Clock = [&readings] {
                return QDateTime(QDate(2026, 12, 17), QTime(9, 58, 0)).addSecs(readings++);
            };
            fx->dialogs.clear();
            faults::arm(QFile::encodeName(out), n);
            QTest::mouseClick(f->sbtConfirma, Qt::LeftButton);
            faults::disarm();
            const QStringList shown = fx->dialogs.messages();
            const bool ok = shown == QStringList{"Arquivos gerados com sucesso."};
            const QStringList files = runFiles();
            QString problem;
            if (shown.size() != 1) problem = QStringLiteral("%1 messages").arg(shown.size());
            else if (!olderFilesIntact()) problem = QStringLiteral("an older file changed");
            else if (fx->dialogs.WaitShown()) problem = QStringLiteral("the wait indicator stayed");
            else problem = check(files, ok, shown[0]);
            if (!faults::injected()) {
                if (!problem.isEmpty() || !ok)
                    figures.broken.append(
                        {QString(), QStringLiteral("the run without a fault: %1 (%2)")
                                        .arg(problem, shown.join('|'))});
                figures.points = n - 1;
                return figures;
            }
            if (!ok && shown.value(0).contains(faults::injectedErrorText()))
                ++figures.withSystemText;
            if (problem.isEmpty()) ++figures.held;
            else
                figures.broken.append(
                    {faults::injectedCall(),
                     QStringLiteral("call %1 (%2): %3; shown: %4; files: %5")
                         .arg(n)
                         .arg(faults::injectedCall(), problem, shown.join('|'), files.join(','))});
        }
    }

    static QString differs(const QStringList& files, const QStringList& expected) {
        return files == expected
                   ? QString()
                   : QStringLiteral("files %1, not %2").arg(files.join(','), expected.join(','));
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
        f->edtDiretorio->setText(out + "/");
        fx->server.answer("getArquivo",
                          "[" + sdxtest::analyticPacket(3) + "," + sdxtest::summaryPacket(2) + "]");
    }
    void cleanup() {
        f = nullptr;
        fx.reset();
    }

    void textRun() {
        const Figures figures = loop(0, [](const QStringList& files, bool ok, const QString&) {
            return differs(files, ok ? QStringList{"RETORNOPADRAOSINTETICO_17122026_095802.txt",
                                                   "RETORNOPADRAO_17122026_095801.txt"}
                                     : QStringList{});
        });
        qInfo("text run: %ld injection points, %ld held, %ld failures showed the system's text",
              figures.points, figures.held, figures.withSystemText);
        QStringList broken;
        for (const auto& b : figures.broken) broken << b.second;
        QVERIFY2(broken.isEmpty(), qPrintable(broken.join('\n')));
        QVERIFY(figures.points > 0);
        QCOMPARE(figures.held, figures.points);
    }

    void spreadsheetRun() {
        const QString detailed = "RETORNOPADRAO_17122026_095803.xlsx";
        const QString summary = "RETORNOPADRAOSINTETICO_17122026_095804.xlsx";
        const Figures figures =
            loop(1, [&](const QStringList& files, bool ok, const QString& shown) {
                if (ok) return differs(files, {summary, detailed});
                // A failure after the detailed workbook was saved keeps it, as the order of
                // the conversion says; a text file that could not be deleted once both were saved
                // is named to the user.
                QStringList expected;
                for (const QString& file : files)
                    if (file == detailed || (file == summary && files.contains(detailed)) ||
                        (file.endsWith(".txt") && shown.contains(file) && files.contains(summary)))
                        expected << file;
                return differs(files, expected);
            });
        qInfo("spreadsheet run: %ld injection points, %ld held, %ld failures showed the system's "
              "text",
              figures.points, figures.held, figures.withSystemText);
        QVERIFY(figures.points > 0);
        QStringList broken;
        for (const auto& [call, what] : figures.broken) broken << call + ": " + what;
        QVERIFY2(broken.isEmpty(), qPrintable(broken.join('\n')));
        QCOMPARE(figures.held, figures.points);
    }
};

QTEST_MAIN(FaultLoopTest)
#include "tst_faultloop.moc"
