// The spreadsheet run: both workbooks and nothing else on success, the error's own text and
// no half-made result when the spreadsheet program fails.

#include "ScreenFixture.h"

#include "automation/AutomationError.h"
#include "automation/Backend.h"
#include "widgets/TBtnPesquisa.h"
#include "widgets/TButtonFlat.h"
#include "widgets/TDateEditPlus.h"
#include "widgets/TMaskEdit.h"
#include "widgets/TRadioGroup.h"

#include <QDir>
#include <QLineEdit>
#include <QTest>

using Event = sdx::RecordingDialogs::Event;
namespace xl = sdx::automation;

namespace {

// A session whose saves fail, as a broken spreadsheet program would.
class FailingBackend : public xl::Backend {
public:
    void saveWorkbook(const xl::TextImport&, const QString&,
                      const xl::ConversionProgress&) override {
        throw xl::AutomationError(QStringLiteral("Falha do programa de planilhas ao salvar."));
    }
    void quit() override {}
};

} // namespace

class ExcelRunTest : public QObject {
    Q_OBJECT

    std::unique_ptr<sdxtest::ScreenFixture> fx;
    TfrmArqPadraoRetorno* f = nullptr;
    QString out;
    int sessions = 0;

    void prepare() {
        f->medFilial->SetText("0001");
        f->depDataIni->SetText("01/03/2024");
        f->depDataFin->SetText("31/03/2024");
        out = fx->dir.filePath("saida");
        QDir().mkpath(out);
        fx->dialogs.folderAnswers.push_back(out);
        f->btnDiretorio->Press();
        f->rdgTipoArquivo->SetItemIndex(1);
        int second = 0;
        f->Clock = [second]() mutable {
            return QDateTime(QDate(2026, 12, 17), QTime(9, 58, second++));
        };
        fx->server.answer("getArquivo",
                          "[" + sdxtest::analyticPacket(3) + "," + sdxtest::summaryPacket(2) + "]");
        fx->dialogs.clear();
    }
    QStringList files() { return QDir(out).entryList(QDir::Files, QDir::Name); }
    void confirm() { QTest::mouseClick(f->sbtConfirma, Qt::LeftButton); }

private slots:
    void init() {
        fx = std::make_unique<sdxtest::ScreenFixture>();
        f = &fx->open();
        sessions = 0;
        prepare();
    }
    void cleanup() {
        f = nullptr;
        fx.reset();
    }

    void successLeavesExactlyTheTwoWorkbooks() {
        confirm();
        QCOMPARE(fx->dialogs.messages(), QStringList{"Arquivos gerados com sucesso."});
        // Every name has its own clock reading: texts at :00 and :01, workbooks at :02, :03.
        QCOMPARE(files(), (QStringList{"RETORNOPADRAOSINTETICO_17122026_095803.xlsx",
                                       "RETORNOPADRAO_17122026_095802.xlsx"}));
        QVERIFY(!fx->dialogs.WaitShown());
    }

    void absentProgramShowsItsTextAndLeavesNothing() {
        f->ExcelBackend = []() -> std::unique_ptr<xl::Backend> {
            throw xl::AutomationError(
                QStringLiteral("O programa de planilhas não está disponível."));
        };
        confirm();
        QStringList shown = fx->dialogs.messages();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown[0].contains("O programa de planilhas não está disponível."));
        QVERIFY(files().isEmpty());
        QVERIFY(!fx->dialogs.WaitShown());
    }

    void failingSecondConversionKeepsTheDetailedWorkbook() {
        // Sessions: 1 converts the detailed file, 2 only quits, 3 converts the summary file.
        auto real = xl::xlsxBackendFactory();
        f->ExcelBackend = [this, real]() -> std::unique_ptr<xl::Backend> {
            if (++sessions == 3) return std::make_unique<FailingBackend>();
            return real();
        };
        confirm();
        QStringList shown = fx->dialogs.messages();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown[0].contains("Falha do programa de planilhas ao salvar."));
        QCOMPARE(files(), QStringList{"RETORNOPADRAO_17122026_095802.xlsx"});
        QCOMPARE(sessions, 3); // no command after the failure
    }

    void textWriterFailureDeletesNothingItDidNotWrite() {
        f->edtDiretorio->setText(fx->dir.filePath("nao-existe/"));
        confirm();
        QCOMPARE(fx->dialogs.texts(Event::Error).size(), 1);
        QVERIFY(fx->dialogs.texts(Event::Information).isEmpty());
        QVERIFY(files().isEmpty());
    }
};

QTEST_MAIN(ExcelRunTest)
#include "tst_excelrun.moc"
