// The spreadsheet run: both workbooks and nothing else on success, the error's own text and
// no half-made result when the spreadsheet program fails.

#include "ScreenFixture.h"

#include "WorkbookReader.h"
#include "automation/AutomationError.h"
#include "automation/Backend.h"
#include "export/ReturnFileLayout.h"
#include "widgets/TBtnPesquisa.h"
#include "widgets/TButtonFlat.h"
#include "widgets/TDateEditPlus.h"
#include "widgets/TMaskEdit.h"
#include "widgets/TRadioGroup.h"

#include <QDir>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <numeric>
#include <span>

using Event = sdx::RecordingDialogs::Event;
namespace xl = sdx::automation;

namespace {

// A session whose saves fail, as a broken spreadsheet program would.
class FailingBackend : public xl::Backend {
public:
    // No file is created at the given name, because the throw comes before any work. A workbook
    // that this session was to write is therefore missing from the folder afterwards.
    void saveWorkbook(const xl::TextImport&, const QString&,
                      const xl::ConversionProgress&) override {
        throw xl::AutomationError(QStringLiteral("Falha do programa de planilhas ao salvar."));
    }
    void quit() override {}
};

// The real writer, recording the checked OpenText arguments of each save.
class RecordingBackend : public xl::Backend {
public:
    // The backend owns the real writer but only borrows the list, so the vector must outlive each
    // session. The test declares it before the factory and before confirm().
    RecordingBackend(std::vector<xl::TextImport>& imports, std::unique_ptr<xl::Backend> real)
        : imports_(imports), real_(std::move(real)) {}
    void saveWorkbook(const xl::TextImport& source, const QString& fileName,
                      const xl::ConversionProgress& progress) override {
        // The copy is taken before the real save, so the list follows the order in which saves are
        // asked for, and an entry would be there even if that save threw.
        imports_.push_back(source);
        real_->saveWorkbook(source, fileName, progress);
    }
    void quit() override { real_->quit(); }

private:
    // Shared by reference because the factory builds a new backend for each session. A list held
    // by value would die with its session.
    std::vector<xl::TextImport>& imports_;
    std::unique_ptr<xl::Backend> real_;
};

} // namespace

// Each test drives the real form with a scripted server and recorded dialogs, then compares the
// messages with what lies in the target folder. init() builds a new fixture and fills the form
// through prepare(), so a test only replaces what it needs, such as the backend factory or the
// server's answer, before it calls confirm().
class ExcelRunTest : public QObject {
    Q_OBJECT

    std::unique_ptr<sdxtest::ScreenFixture> fx;
    // Borrowed from the fixture, so it may be used only between init() and cleanup().
    TfrmArqPadraoRetorno* f = nullptr;
    QString out;
    // Counts the calls of the backend factory in the test that makes the third session fail.
    int sessions = 0;

    // Leaves the form one click away from a valid run with 3 detailed and 2 summary rows. It needs
    // f, so init() opens the fixture first.
    void prepare() {
        f->medFilial->SetText("0001");
        f->depDataIni->SetText("01/03/2024");
        f->depDataFin->SetText("31/03/2024");
        // A subfolder of its own, because the fixture's folder also holds its host.db, which would
        // spoil the exact file lists.
        out = fx->dir.filePath("saida");
        QDir().mkpath(out);
        // The answer has to be queued before the button is pressed, since the recorded folder
        // dialog takes its reply from this list.
        fx->dialogs.folderAnswers.push_back(out);
        f->btnDiretorio->Press();
        // Index 1 selects the workbook output; without this line the run would stop at text files,
        // as the export run tests do.
        f->rdgTipoArquivo->SetItemIndex(1);
        int second = 0;
        // The counter lives inside the closure and moves on at each call: the first reading is
        // 09:58:00, the second 09:58:01. The file names below follow from the number of readings,
        // so one more reading in the run shifts them. QTime takes seconds only up to 59, so sixty
        // readings are the limit.
        f->Clock = [second]() mutable {
            return QDateTime(QDate(2026, 12, 17), QTime(9, 58, second++));
        };
        fx->server.answer("getArquivo",
                          "[" + sdxtest::analyticPacket(3) + "," + sdxtest::summaryPacket(2) + "]");
        // Drops what filling the form recorded, so the tests see only the events of the run.
        fx->dialogs.clear();
    }
    // Sorting by name puts RETORNOPADRAOSINTETICO before RETORNOPADRAO_, because "S" has a lower
    // character code than "_". The expected lists rely on this order.
    QStringList files() { return QDir(out).entryList(QDir::Files, QDir::Name); }
    // The tests read files and messages as soon as this returns, so they depend on the whole run
    // happening inside the click.
    void confirm() { QTest::mouseClick(f->sbtConfirma, Qt::LeftButton); }

private slots:
    void init() {
        fx = std::make_unique<sdxtest::ScreenFixture>();
        f = &fx->open();
        sessions = 0;
        prepare();
    }
    void cleanup() {
        // The pointer is cleared before the fixture goes, so it does not dangle between two tests.
        f = nullptr;
        fx.reset();
    }

    // Comparing the whole folder also shows that the two intermediate text files are gone; looking
    // for the workbooks alone would miss them.
    void successLeavesExactlyTheTwoWorkbooks() {
        confirm();
        QCOMPARE(fx->dialogs.messages(), QStringList{"Arquivos gerados com sucesso."});
        // Every name has its own clock reading: texts at :00 and :01, workbooks at :02, :03.
        QCOMPARE(files(), (QStringList{"RETORNOPADRAOSINTETICO_17122026_095803.xlsx",
                                       "RETORNOPADRAO_17122026_095802.xlsx"}));
        QVERIFY(!fx->dialogs.WaitShown());
    }

    void absentProgramShowsItsTextAndLeavesNothing() {
        // The factory itself throws, so there is no session object at all. This differs from a
        // save that fails in a session already started.
        f->ExcelBackend = []() -> std::unique_ptr<xl::Backend> {
            throw xl::AutomationError(
                QStringLiteral("O programa de planilhas não está disponível."));
        };
        confirm();
        QStringList shown = fx->dialogs.messages();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown[0].contains("O programa de planilhas não está disponível."));
        // The text files were due for conversion, so an empty folder means that they are not left
        // behind either.
        QVERIFY(files().isEmpty());
        QVERIFY(!fx->dialogs.WaitShown());
        // The wait indicator was closed before the message showed.
        const auto& events = fx->dialogs.events;
        const auto error = std::find_if(events.begin(), events.end(),
                                        [](const Event& e) { return e.kind == Event::Error; });
        // The check against begin() comes first because std::prev has nothing to step back to
        // there.
        QVERIFY(error != events.begin() && std::prev(error)->kind == Event::HideWait);
    }

    void failingSecondConversionKeepsTheDetailedWorkbook() {
        // Sessions: 1 converts the detailed file, 2 only quits, 3 converts the summary file.
        auto real = xl::xlsxBackendFactory();
        // The factory is captured by value and called anew for each session, so the sessions that
        // do not fail get a real writer of their own.
        f->ExcelBackend = [this, real]() -> std::unique_ptr<xl::Backend> {
            if (++sessions == 3) return std::make_unique<FailingBackend>();
            return real();
        };
        confirm();
        QStringList shown = fx->dialogs.messages();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown[0].contains("Falha do programa de planilhas ao salvar."));
        // The detailed workbook was complete before the third session began, so it stays. Its :02
        // stamp is the third clock reading, after the two text names.
        QCOMPARE(files(), QStringList{"RETORNOPADRAO_17122026_095802.xlsx"});
        QCOMPARE(sessions, 3); // no command after the failure
    }

    // Names that hold the import's separator and an unclosed quote still give every field its
    // own column, with its type.
    void workbooksHoldTheLayoutsColumnsTypedAsTheLayoutsSay() {
        // Works on its own copy of the packet. The search restarts at the beginning after each
        // replacement and ends only because neither new name contains the old one. The backslash
        // before the quote is part of the JSON text, so the decoded name holds a single bare
        // quote.
        auto awkward = [](std::string packet) {
            for (const auto& [from, to] :
                 {std::pair<std::string, std::string>{"Restaurante Bom Gosto", "Café; Bar Central"},
                  {"Maria da Conceição", "Maria \\\"Mana da Conceição"}})
                for (std::size_t at; (at = packet.find(from)) != std::string::npos;)
                    packet.replace(at, from.size(), to);
            return packet;
        };
        fx->server.answer("getArquivo", "[" + awkward(sdxtest::analyticPacket(3)) + "," +
                                            awkward(sdxtest::summaryPacket(2)) + "]");
        std::vector<xl::TextImport> imports;
        auto real = xl::xlsxBackendFactory();
        // Each session adds to the same list, and only saves add to it. A session that merely
        // quits leaves no entry.
        f->ExcelBackend = [&imports, real]() -> std::unique_ptr<xl::Backend> {
            return std::make_unique<RecordingBackend>(imports, real());
        };
        confirm();
        QCOMPARE(fx->dialogs.messages(), QStringList{"Arquivos gerados com sucesso."});
        // Four steps, each ending with all of its own rows: the two text files, then their
        // conversions.
        const auto& progress = fx->dialogs.progress;
        // Entry i of this list names the step to which entry i of the progress list belongs.
        const auto& steps = fx->dialogs.progressSteps;
        // The pairs are rows done and rows in total. The counts 3 and 2 differ, so a step that
        // reported the other file's rows would fail.
        const std::pair<QString, std::pair<qint64, qint64>> ends[] = {
            {"Gerando o arquivo detalhado", {3, 3}},
            {"Gerando o arquivo sintético", {2, 2}},
            {"Convertendo em planilha o arquivo detalhado", {3, 3}},
            {"Convertendo em planilha o arquivo sintético", {2, 2}}};
        QStringList order;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            // Runs of equal names shrink to one entry: A, A, B gives A, B. A step that came back
            // later would show up twice and break the comparison of the order.
            if (order.isEmpty() || order.last() != steps[i]) order << steps[i];
            // True for the last entry of a run, either at the end of the list or where the next
            // name differs. For A, A, B that is at indexes 1 and 2.
            if (i + 1 == steps.size() || steps[i + 1] != steps[i]) {
                const auto end = std::find_if(std::begin(ends), std::end(ends),
                                              [&](const auto& e) { return e.first == steps[i]; });
                QVERIFY2(end != std::end(ends), qPrintable(steps[i]));
                QCOMPARE(progress[std::size_t(i)], end->second);
            }
        }
        QCOMPARE(order, (QStringList{"Gerando o arquivo detalhado", "Gerando o arquivo sintético",
                                     "Convertendo em planilha o arquivo detalhado",
                                     "Convertendo em planilha o arquivo sintético"}));

        struct Expected {
            std::span<const sdx::ReturnField> layout;
            QString workbook;
            std::size_t rows;
        };
        // Must stand in the order of the saves, since entry w is compared with imports[w].
        const Expected expected[] = {
            {sdx::return_layout::kDetailedFields, "RETORNOPADRAO_17122026_095802.xlsx", 3},
            {sdx::return_layout::kSummaryFields, "RETORNOPADRAOSINTETICO_17122026_095803.xlsx", 2},
        };
        // Guards the indexing below, and shows that there was one save for each workbook.
        QCOMPARE(imports.size(), std::size(expected));
        for (std::size_t w = 0; w < std::size(expected); ++w) {
            const Expected& e = expected[w];
            const xl::TextImport& import = imports[w];
            // The text file split at tabs and ";" only, every line a row (StartRow 1).
            QCOMPARE(import.skipLines, 0u);
            QVERIFY(import.delimiters['\t'] && import.delimiters[';']);
            QVERIFY(!import.delimiters[','] && !import.delimiters[' ']);
            // With merging on, an empty field would disappear and the columns after it would move
            // to the left.
            QVERIFY(!import.mergeDelimiters);
            // The sizes are compared before the loop indexes both by column.
            QCOMPARE(import.columnTypes.size(), e.layout.size());

            const auto sheet = sdx::automation::test::readWorkbook(out + "/" + e.workbook);
            QCOMPARE(sheet.rows.size(), e.rows);
            for (const auto& row : sheet.rows) {
                QCOMPARE(row.size(), e.layout.size());
                for (std::size_t c = 0; c < e.layout.size(); ++c) {
                    const bool number = e.layout[c].kind == sdx::ReturnFieldKind::Number;
                    QCOMPARE(import.columnTypes[c], number ? xl::TextImport::ColumnType::General
                                                           : xl::TextImport::ColumnType::Text);
                    // The reader puts a type mark before each cell, as in "s:0001" for text and
                    // "n:1.0" for a number.
                    QCOMPARE(QString::fromStdString(row[c].substr(0, 2)),
                             QString(number ? "n:" : "s:"));
                    // The period holds two dates with a space between them. It stays one cell
                    // because the space is not a delimiter.
                    if (e.layout[c].kind == sdx::ReturnFieldKind::Period)
                        QCOMPARE(QString::fromStdString(row[c]),
                                 QString("s:01/03/2024 31/03/2024"));
                }
                // The leading zeros survive because the column is imported as text; a General
                // column would turn the code into the number 1.
                QCOMPARE(QString::fromStdString(row[0]), QString("s:0001")); // the first field
                // Each cell gets a "|" in front, so a search for "|s:" matches only at the start
                // of a cell.
                const QString cells = QString::fromStdString(std::accumulate(
                    row.begin(), row.end(), std::string(),
                    [](std::string a, const std::string& b) { return a + "|" + b; }));
                // The separator in the name has become a comma and the quote an apostrophe, which
                // is why neither can split or join columns.
                QVERIFY2(cells.contains("|s:Café, Bar Central") &&
                             cells.contains("|s:Maria 'Mana da Conceição"),
                         qPrintable(cells));
            }
        }
    }

    void textWriterFailureDeletesNothingItDidNotWrite() {
        // Set directly, since the folder does not exist. The field is filled, so the run passes
        // the form's check and fails only when it writes.
        f->edtDiretorio->setText(fx->dir.filePath("nao-existe/"));
        confirm();
        QCOMPARE(fx->dialogs.texts(Event::Error).size(), 1);
        QVERIFY(fx->dialogs.texts(Event::Information).isEmpty());
        QVERIFY(files().isEmpty());
    }

    // The summary half of the text writer fails: no workbook, no text file of the run, and
    // an older text file of the detailed name is untouched.
    void summaryOverflowLeavesNoFileOfTheRun() {
        std::string summary = sdxtest::summaryPacket(1);
        // Swaps the 8 characters of ",20,250]" for a value that is too large. If the packet no
        // longer held that text, find() would give npos and replace() would throw
        // std::out_of_range, so the test could not pass unnoticed.
        summary.replace(summary.find(",20,250]"), 8, ",2,12000000]");
        fx->server.answer("getArquivo", "[" + sdxtest::analyticPacket(2) + "," + summary + "]");
        // 09:58:00 is the first clock reading, so this file already has the name that the detailed
        // text would take.
        QFile older(out + "/RETORNOPADRAO_17122026_095800.txt");
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("older file\r\n");
        older.close();
        confirm();
        const QStringList shown = fx->dialogs.messages();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].startsWith("Linha 1 do arquivo sintético: O valor 12000000"),
                 qPrintable(shown[0]));
        QCOMPARE(files(), QStringList{"RETORNOPADRAO_17122026_095800.txt"});
        QVERIFY(older.open(QIODevice::ReadOnly));
        QCOMPARE(older.readAll(), QByteArray("older file\r\n"));
    }

    // CR, LF and a tab inside names: every line stays one row of the workbook and no column
    // moves (a tab is an import delimiter).
    void controlCharactersInNamesKeepRowsAndColumns() {
        std::string analytic = sdxtest::analyticPacket(2);
        auto replaceAll = [&analytic](const std::string& from, const std::string& to) {
            // Continues behind the inserted text, so the loop ends even when the replacement
            // contains the searched text.
            for (std::size_t at = 0; (at = analytic.find(from, at)) != std::string::npos;
                 at += to.size())
                analytic.replace(at, from.size(), to);
        };
        // These are JSON escapes, so the decoded names hold a real CR, LF and tab.
        replaceAll("Maria da Conceição", "Linha1\\r\\nLinha2");
        replaceAll("Prato feito", "Prato\\tfeito");
        fx->server.answer("getArquivo", "[" + analytic + "," + sdxtest::summaryPacket(1) + "]");
        confirm();
        QCOMPARE(fx->dialogs.messages(), QStringList{"Arquivos gerados com sucesso."});
        const auto sheet =
            sdx::automation::test::readWorkbook(out + "/RETORNOPADRAO_17122026_095802.xlsx");
        // A line feed that got through would split a line and raise this count above 2.
        QCOMPARE(sheet.rows.size(), std::size_t(2));
        for (const auto& row : sheet.rows) {
            QCOMPARE(row.size(), std::size_t(22));
            QCOMPARE(QString::fromStdString(row[0]), QString("s:0001"));
            // CR and LF turn into one space each, hence the two spaces.
            QVERIFY2(QString::fromStdString(row[6]).startsWith("s:Linha1  Linha2"), row[6].c_str());
            QVERIFY2(QString::fromStdString(row[11]).startsWith("s:Prato feito"), row[11].c_str());
            // This column follows the product name, so an unchanged tab in that name would push it
            // one place to the right.
            QCOMPARE(QString::fromStdString(row[12]), QString("n:1.0"));
        }
    }

    // A workbook of an earlier run holds the name of this second: the run takes the next
    // second and the earlier workbook stays as it was.
    void aTakenWorkbookNameWaitsForTheNextSecond() {
        // :02 is the third clock reading, the one the detailed workbook would use after the two
        // text names.
        QFile earlier(out + "/RETORNOPADRAO_17122026_095802.xlsx");
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier workbook");
        earlier.close();
        confirm();
        QCOMPARE(fx->dialogs.messages(), QStringList{"Arquivos gerados com sucesso."});
        // The detailed workbook moves on to :03, so the summary workbook gets :04 instead of :03.
        QCOMPARE(files(), (QStringList{"RETORNOPADRAOSINTETICO_17122026_095804.xlsx",
                                       "RETORNOPADRAO_17122026_095802.xlsx",
                                       "RETORNOPADRAO_17122026_095803.xlsx"}));
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("earlier workbook"));
    }
};

// QTEST_MAIN sets up the application object that the widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(ExcelRunTest)
#include "tst_excelrun.moc"
