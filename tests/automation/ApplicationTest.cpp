// The client's connection: lazy connect, Disconnect, Quit, an absent program, failing saves.

#include "automation/Application.h"
#include "TestFiles.h"
#include "WorkbookReader.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace sdx::automation::test {
namespace {

// Lives outside the backends, so a test can still read the totals after a session has destroyed
// its backend.
struct Counts {
    int started = 0;
    int released = 0;
    int saves = 0;
    int quits = 0;
};

// The real converter, counted, failing on the save numbered `failingSave` (0: never).
class CountingBackend final : public Backend {
public:
    CountingBackend(Counts& counts, int failingSave)
        : counts_(counts), failingSave_(failingSave), real_(xlsxBackendFactory()()) {
        ++counts_.started;
    }
    // Counted apart from quit(), which lets the tests tell a session that was merely dropped from
    // one whose program was told to end.
    ~CountingBackend() override { ++counts_.released; }
    void saveWorkbook(const TextImport& source, const QString& fileName,
                      const ConversionProgress& progress) override {
        // The count rises before the comparison, so a failing save is counted too and 0 never
        // matches. The throw comes before the real converter runs, so no file is written, and
        // later saves work again.
        if (++counts_.saves == failingSave_)
            throw AutomationError(QStringLiteral("conversão interrompida de propósito"));
        real_->saveWorkbook(source, fileName, progress);
    }
    void quit() override { ++counts_.quits; }

private:
    Counts& counts_;
    int failingSave_;
    std::unique_ptr<Backend> real_;
};

// Gives each test its own temporary directory, a one-line source file and zeroed counts. An
// Application local to a test body is destroyed before these members, so its backend can still
// count its release.
class Client : public ::testing::Test {
protected:
    Client() {
        text.Filename = dir.filePath(QStringLiteral("retorno.txt"));
        writeBytes(text.Filename, "0001;\r\n");
    }
    // Each call of the factory makes a new backend on the same counts, so failingSave numbers the
    // saves across all sessions of a test.
    BackendFactory counting(int failingSave = 0) {
        return
            [this, failingSave] { return std::make_unique<CountingBackend>(counts, failingSave); };
    }
    SaveAsArgs saveTo(const char* name) const {
        SaveAsArgs save;
        save.FileName = dir.filePath(QString::fromUtf8(name));
        return save;
    }

    QTemporaryDir dir;
    OpenTextArgs text;
    Counts counts;
};

TEST_F(Client, ConnectsLazilyAndAgainAfterDisconnect) {
    Application excel(nullptr, counting());
    EXPECT_EQ(counts.started, 0);

    excel.Workbooks().OpenText(text);
    excel.ActiveWorkbook().SaveAs(saveTo("a.xlsx"));
    EXPECT_EQ(counts.started, 1); // one session for all three calls
    EXPECT_EQ(counts.saves, 1);

    excel.Disconnect();
    EXPECT_EQ(counts.released, 1);
    EXPECT_EQ(counts.quits, 0);
    excel.Disconnect(); // already unconnected: nothing to do

    // The workbooks went with the session; asking connects a new one.
    EXPECT_PRED2(contains, failure([&] { excel.ActiveWorkbook(); }),
                 "nenhuma pasta de trabalho aberta");
    // The request failed for want of a workbook, yet it had already connected, hence the second
    // start.
    EXPECT_EQ(counts.started, 2);

    // Quit both calls the backend's quit() and releases it, whereas Disconnect above raised
    // released alone.
    excel.Quit();
    EXPECT_EQ(counts.quits, 1);
    EXPECT_EQ(counts.released, 2);

    excel.Quit(); // connects once more only to end that session
    EXPECT_EQ(counts.started, 3);
    EXPECT_EQ(counts.quits, 2);
    EXPECT_TRUE(QFile::exists(saveTo("a.xlsx").FileName));
}

// Quit uses the session already open, so started stays at 1.
TEST_F(Client, QuitWithTheSavedWorkbookOpenAsksNothing) {
    Application excel(nullptr, counting());
    excel.Workbooks().OpenText(text);
    excel.ActiveWorkbook().SaveAs(saveTo("a.xlsx"));
    excel.Quit();
    EXPECT_EQ(counts.started, 1);
    EXPECT_EQ(counts.quits, 1);
    EXPECT_EQ(counts.released, 1);
}

TEST_F(Client, AbsentProgramFailsOnTheFirstCallThatConnects) {
    // A factory can fail in two ways, by throwing or by returning null; both must end in the same
    // message.
    const BackendFactory absent[] = {
        []() -> std::unique_ptr<Backend> {
            throw AutomationError(QStringLiteral("programa não instalado"));
        },
        [] { return std::unique_ptr<Backend>(); },
    };
    for (const BackendFactory& factory : absent) {
        Application excel(nullptr, factory); // creating needs no program
        const QString message = failure([&] { excel.Workbooks(); });
        EXPECT_PRED2(contains, message, "Não foi possível iniciar o programa de planilhas");
        // Quit without a session has to connect first, so it fails the same way; Disconnect then
        // has nothing to release and must not throw.
        EXPECT_PRED2(contains, failure([&] { excel.Quit(); }), "Não foi possível iniciar");
        excel.Disconnect();
    }
    // The factory's own text must also reach the caller.
    Application excel(nullptr, absent[0]);
    EXPECT_PRED2(contains, failure([&] { excel.Workbooks(); }), "programa não instalado");
}

// Save 1 writes a.xlsx, save 2 fails and leaves no b.xlsx, and save 3 writes c.xlsx from the same
// workbook in the same session.
TEST_F(Client, FailingSaveReportsTheBackendsTextAndTheWorkbookStaysUsable) {
    Application excel(nullptr, counting(2));
    excel.Workbooks().OpenText(text);
    excel.ActiveWorkbook().SaveAs(saveTo("a.xlsx"));
    EXPECT_PRED2(contains, failure([&] { excel.ActiveWorkbook().SaveAs(saveTo("b.xlsx")); }),
                 "conversão interrompida de propósito");
    EXPECT_FALSE(QFile::exists(saveTo("b.xlsx").FileName));
    excel.ActiveWorkbook().SaveAs(saveTo("c.xlsx"));
    EXPECT_TRUE(QFile::exists(saveTo("c.xlsx").FileName));
    EXPECT_EQ(counts.started, 1);
}

// Handles may outlive both the session and the Application. Using one must then give an error that
// tells the two cases apart, and the zero saves show that no call reached the backend.
TEST_F(Client, HandlesOfAnEndedSessionFail) {
    auto excel = std::make_unique<Application>(nullptr, counting());
    const WorkbookCollection books = excel->Workbooks();
    books.OpenText(text);
    const Workbook book = excel->ActiveWorkbook();
    excel->Disconnect();
    EXPECT_PRED2(contains, failure([&] { book.SaveAs(saveTo("a.xlsx")); }), "já foi encerrada");
    EXPECT_PRED2(contains, failure([&] { books.OpenText(text); }), "já foi encerrada");
    excel.reset();
    EXPECT_PRED2(contains, failure([&] { book.SaveAs(saveTo("a.xlsx")); }), "já foi destruído");
    EXPECT_EQ(counts.saves, 0);
}

TEST_F(Client, OwnerReleasesTheClientAndItsSession) {
    auto owner = std::make_unique<QObject>();
    auto* excel = new Application(owner.get(), counting());
    excel->Workbooks().OpenText(text);
    // Deleting the QObject parent deletes the Application, which releases its backend without
    // calling quit().
    owner.reset();
    EXPECT_EQ(counts.released, 1);
    EXPECT_EQ(counts.quits, 0);
}

TEST_F(Client, ActiveWorkbookIsTheOneOpenedLast) {
    OpenTextArgs second = text;
    second.Filename = dir.filePath(QStringLiteral("segundo.txt"));
    writeBytes(second.Filename, "0002;\r\n");
    Application excel(nullptr, counting());
    excel.Workbooks().OpenText(text);
    // This handle must stay bound to the first workbook once another becomes active. Saving the
    // second one first and then this one shows it: each file holds its own source's value, 0002
    // and 0001.
    const Workbook first = excel.ActiveWorkbook();
    excel.Workbooks().OpenText(second);
    excel.ActiveWorkbook().SaveAs(saveTo("segundo.xlsx"));
    first.SaveAs(saveTo("primeiro.xlsx"));
    EXPECT_EQ(readWorkbook(saveTo("segundo.xlsx").FileName).rows[0][0], "s:0002");
    EXPECT_EQ(readWorkbook(saveTo("primeiro.xlsx").FileName).rows[0][0], "s:0001");
}

} // namespace
} // namespace sdx::automation::test
