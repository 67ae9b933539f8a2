// What the user reads when the system refuses a file or a folder: one table of forced system
// errors (a full disk, a folder that vanished, a permission refused) for the text run, the
// spreadsheet run and the folder chooser. Every text is the Portuguese sentence naming the
// file as the user will look for it, then the system's error in Portuguese and, in
// parentheses, its own words, each said once.

#include "ScreenFixture.h"
#include "SyscallFaults.h"

#include "widgets/FolderChooser.h"
#include "widgets/TButtonFlat.h"
#include "widgets/TDateEditPlus.h"
#include "widgets/TMaskEdit.h"
#include "widgets/TRadioGroup.h"

#include <QDir>
#include <QLineEdit>
#include <QTest>

#include <cerrno>

namespace faults = sdxtest::faults;

class ErrorTextsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<sdxtest::ScreenFixture> fx;
    TfrmArqPadraoRetorno* f = nullptr;
    QString out;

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
        f->Clock = [] { return QDateTime(QDate(2026, 12, 17), QTime(9, 58, 0)); };
        fx->server.answer("getArquivo",
                          "[" + sdxtest::analyticPacket(3) + "," + sdxtest::summaryPacket(2) + "]");
    }
    void cleanup() {
        faults::disarm();
        f = nullptr;
        fx.reset();
    }

    void systemErrorsAreSaidOnceInPortuguese_data() {
        QTest::addColumn<QString>("what"); // "texto", "excel" or "pasta"
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("failing");  // the name part of the paths that fail
        QTest::addColumn<QString>("expected"); // with %1 for the folder
        const QString text =
            "Não foi possível gravar o arquivo \"%1/RETORNOPADRAO_17122026_095800.txt\": ";
        const QString book =
            "Não foi possível gravar o arquivo \"%1/RETORNOPADRAO_17122026_095800.xlsx\": ";
        const QString folder = "Não foi possível criar a pasta \"%1/nova\": ";
        const QString full = "não há espaço livre no disco (No space left on device)";
        const QString gone = "arquivo ou pasta inexistente (No such file or directory)";
        const QString denied = "permissão negada (Permission denied)";
        QTest::newRow("text, full disk") << "texto" << ENOSPC << ".txt" << text + full;
        QTest::newRow("text, folder gone") << "texto" << ENOENT << ".txt" << text + gone;
        QTest::newRow("text, permission") << "texto" << EACCES << ".txt" << text + denied;
        QTest::newRow("workbook, full disk") << "excel" << ENOSPC << ".xlsx" << book + full;
        QTest::newRow("workbook, folder gone") << "excel" << ENOENT << ".xlsx" << book + gone;
        QTest::newRow("workbook, permission") << "excel" << EACCES << ".xlsx" << book + denied;
        QTest::newRow("folder, full disk") << "pasta" << ENOSPC << "nova" << folder + full;
        QTest::newRow("folder, parent gone") << "pasta" << ENOENT << "nova" << folder + gone;
        QTest::newRow("folder, permission") << "pasta" << EACCES << "nova" << folder + denied;
    }
    void systemErrorsAreSaidOnceInPortuguese() {
        QFETCH(QString, what);
        QFETCH(int, error);
        QFETCH(QString, failing);
        QFETCH(QString, expected);
        // A full disk fails a write (the first, after the file was made); the others fail
        // the first call on the path, which makes the file or the folder.
        const long failAt = error == ENOSPC && what != "pasta" ? 2 : 1;
        QString shown;
        if (what == "pasta") {
            faults::arm(QFile::encodeName(out), failAt, error, failing.toUtf8());
            try {
                sdx::EnsureFolder(out + "/nova", [](const QString&) { return true; });
            } catch (const sdx::Error& e) {
                shown = e.message();
            }
        } else {
            f->rdgTipoArquivo->SetItemIndex(what == "excel" ? 1 : 0);
            faults::arm(QFile::encodeName(out), failAt, error, failing.toUtf8());
            QTest::mouseClick(f->sbtConfirma, Qt::LeftButton);
            const QStringList messages = fx->dialogs.messages();
            QCOMPARE(messages.size(), 1);
            shown = messages[0];
        }
        faults::disarm();
        QVERIFY2(faults::injected(), qPrintable(faults::injectedCall()));
        QCOMPARE(shown, expected.arg(out));
        QCOMPARE(
            QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot),
            QStringList{});
    }
};

QTEST_MAIN(ErrorTextsTest)
#include "tst_errortexts.moc"
