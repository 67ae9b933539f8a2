// Text runs whose detailed file is written while the answer arrives: answers large enough
// that blocks of lines go to the disk during the call. The files are the writer's own from
// the loaded data sets; an empty summary, a failing write, a broken packet and a cancel during
// the call leave nothing of the run in the folder and the older files as they were.

#include "ScreenFixture.h"
#include "SyscallFaults.h"

#include "export/ReturnFileWriter.h"
#include "widgets/TButtonFlat.h"
#include "widgets/TDateEditPlus.h"
#include "widgets/TMaskEdit.h"
#include "widgets/TRadioGroup.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <functional>

using Event = sdx::RecordingDialogs::Event;
namespace faults = sdxtest::faults;

namespace {

// More rows than one block of the detailed file holds (33 757 lines of 16 MiB).
constexpr int kRows = 40000;

// The analytic packet of `rows` sales, sale i at second `secondOf(i)` of 5 March 2024.
std::string analyticOf(int rows, const std::function<int(int)>& secondOf) {
    std::string packet = sdxtest::analyticPacket(rows);
    const std::string fixed = "2024-03-05T12:31:07";
    std::size_t at = 0;
    for (int i = 0; i < rows; ++i) {
        at = packet.find(fixed, at);
        const int s = secondOf(i);
        char time[32];
        std::snprintf(time, sizeof time, "2024-03-05T%02d:%02d:%02d", s / 3600, s / 60 % 60,
                      s % 60);
        packet.replace(at, fixed.size(), time);
        at += fixed.size();
    }
    return packet;
}
int inOrder(int i) { return i; }

} // namespace

class StreamedRunTest : public QObject {
    Q_OBJECT

    std::unique_ptr<sdxtest::ScreenFixture> fx;
    TfrmArqPadraoRetorno* f = nullptr;
    QString out;
    const QByteArray older = "older file\r\n";
    const QStringList olderNames = {"RETORNOPADRAOSINTETICO_17122026_095800.txt",
                                    "RETORNOPADRAO_17122026_095800.txt"};

    void confirm() { QTest::mouseClick(f->sbtConfirma, Qt::LeftButton); }
    // The folder's files, hidden ones too, the older files left out.
    QStringList runFiles() const {
        QStringList names = QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString& name : olderNames) names.removeOne(name);
        return names;
    }
    bool olderFilesIntact() const {
        for (const QString& name : olderNames) {
            QFile file(out + "/" + name);
            if (!file.open(QIODevice::ReadOnly) || file.readAll() != older) return false;
        }
        return true;
    }
    // Bytes already in the run's hidden temporary files.
    qint64 bytesInTemporaryFiles() const {
        qint64 bytes = 0;
        for (const QFileInfo& info : QDir(out).entryInfoList(QDir::Files | QDir::Hidden))
            if (info.fileName().startsWith('.')) bytes += info.size();
        return bytes;
    }
    // The two files as the writer makes them from the loaded data sets, with no stream.
    QList<QByteArray> writtenFromTheDataSets() {
        QBuffer detailed, summary;
        detailed.open(QIODevice::WriteOnly);
        summary.open(QIODevice::WriteOnly);
        sdx::ReturnFileWriter().write(f->cdsAnalitico, f->cdsSintetico, QDate(2024, 3, 1),
                                      QDate(2024, 3, 31), detailed, summary);
        return {detailed.data(), summary.data()};
    }
    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Confirms; returns the bytes in the temporary files when the writer showed its detailed
    // step, before it built a line of its own.
    qint64 confirmWatchingTheWriterStep() {
        qint64 seen = -1;
        fx->dialogs.onShowWait = [this, &seen](const QString& text) {
            if (text == "Gerando o arquivo detalhado" && seen < 0) seen = bytesInTemporaryFiles();
        };
        confirm();
        fx->dialogs.onShowWait = nullptr;
        return seen;
    }
    int readings = 0;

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
        readings = 0;
        f->Clock = [this] {
            return QDateTime(QDate(2026, 12, 17), QTime(9, 58, 0)).addSecs(readings++);
        };
        fx->dialogs.clear();
    }
    void cleanup() {
        faults::disarm();
        f = nullptr;
        fx.reset();
    }

    // Sales in time order: the lines were on the disk before the writer began, and the
    // files are the writer's own. Sales out of order: nothing was, and the same holds.
    void theFilesAreTheWritersWhateverTheOrder_data() {
        QTest::addColumn<bool>("ordered");
        QTest::newRow("in order") << true;
        QTest::newRow("out of order") << false;
    }
    void theFilesAreTheWritersWhateverTheOrder() {
        QFETCH(bool, ordered);
        // Out of order: every tenth thousand sale comes an hour early.
        const auto secondOf = [ordered](int i) { return i + (ordered || i % 10000 ? 3600 : 0); };
        fx->server.answer("getArquivo", "[" + analyticOf(kRows, secondOf) + "," +
                                            sdxtest::summaryPacket(2) + "]");
        const qint64 streamed = confirmWatchingTheWriterStep();
        QCOMPARE(fx->dialogs.messages(), QStringList{"Arquivos gerados com sucesso."});
        // In order, the whole file was there: written during the call.
        QCOMPARE(streamed, ordered ? qint64(kRows) * 497 : qint64(0));
        const QStringList files = runFiles();
        QCOMPARE(files, (QStringList{"RETORNOPADRAOSINTETICO_17122026_095802.txt",
                                     "RETORNOPADRAO_17122026_095801.txt"}));
        const QList<QByteArray> want = writtenFromTheDataSets();
        QCOMPARE(want[0].size(), qsizetype(kRows) * 497);
        QVERIFY(read(out + "/" + files[1]) == want[0]);
        QVERIFY(read(out + "/" + files[0]) == want[1]);
        QVERIFY(olderFilesIntact());
    }

    // The summary's empty check stops the run after the stream wrote its first block: no
    // file, hidden or not.
    void anEmptySummaryLeavesNoFile() {
        fx->server.answer("getArquivo",
                          "[" + analyticOf(kRows, inOrder) + "," + sdxtest::summaryPacket(0) + "]");
        confirm();
        QCOMPARE(fx->dialogs.messages(), QStringList{"Não há dados a serem listados."});
        QCOMPARE(runFiles(), QStringList{});
        QVERIFY(olderFilesIntact());
    }

    // The disk fills on the first write of the stream, during the call: the run fails with
    // the system's text under the file's final name, and the writer builds no line of its own
    // (it would show its step first).
    void aWriteThatFailsDuringTheCallLeavesNoFile() {
        fx->server.answer("getArquivo",
                          "[" + analyticOf(kRows, inOrder) + "," + sdxtest::summaryPacket(2) + "]");
        bool writerStep = false;
        fx->dialogs.onShowWait = [&writerStep](const QString& text) {
            writerStep = writerStep || text == "Gerando o arquivo detalhado";
        };
        faults::arm(QFile::encodeName(out), 2, ENOSPC);
        confirm();
        faults::disarm();
        fx->dialogs.onShowWait = nullptr;
        QVERIFY(faults::injected());
        QVERIFY2(faults::injectedCall().startsWith("write"), qPrintable(faults::injectedCall()));
        QVERIFY(!writerStep);
        QCOMPARE(fx->dialogs.texts(Event::Error),
                 QStringList{"Não foi possível gravar o arquivo \"" + out +
                             "/RETORNOPADRAO_17122026_095801.txt\": não há espaço livre no "
                             "disco (No space left on device)"});
        QCOMPARE(runFiles(), QStringList{});
        QVERIFY(olderFilesIntact());
    }

    // A row of the analytic packet that cannot be read, after the first block was written:
    // the call fails and the stream's file goes with it.
    void aBrokenPacketAfterTheFirstBlockLeavesNoFile() {
        std::string analytic = analyticOf(kRows, inOrder);
        const std::size_t late = analytic.find("\"ID39000\"");
        QVERIFY(late != std::string::npos);
        analytic.replace(late, 9, "{\"x\":1}");
        fx->server.answer("getArquivo", "[" + analytic + "," + sdxtest::summaryPacket(2) + "]");
        confirm();
        const QStringList errors = fx->dialogs.texts(Event::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].startsWith("Pacote de dados: valor inválido"), qPrintable(errors[0]));
        QCOMPARE(runFiles(), QStringList{});
        QVERIFY(olderFilesIntact());
    }

    // The user cancels while the answer still comes, once the stream has a block on the disk:
    // the run ends with nothing of it left.
    void aCancelDuringTheCallLeavesNoFile() {
        const std::string answer =
            "[" + analyticOf(60000, inOrder) + "," + sdxtest::summaryPacket(2) + "]";
        QTcpServer server; // answers "open", then sends three quarters of the answer and waits
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        connect(&server, &QTcpServer::newConnection, this, [&server, &answer] {
            QTcpSocket* s = server.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [s, &answer] {
                while (s->canReadLine()) {
                    const QJsonObject req = QJsonDocument::fromJson(s->readLine()).object();
                    const QByteArray id = QByteArray::number(req.value("id").toInt());
                    if (req.value("method").toString() == "open") {
                        s->write("{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"result\":{}}\n");
                        continue;
                    }
                    const QByteArray line = "{\"jsonrpc\":\"2.0\",\"id\":" + id +
                                            ",\"result\":" + QByteArray::fromStdString(answer) +
                                            "}\n";
                    s->write(line.left(line.size() * 3 / 4));
                }
            });
        });
        sdx::CurrentHost().serverPort = server.serverPort();
        f->netArqPadraoRetorno.Close();

        bool pressed = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (!pressed && bytesInTemporaryFiles() > 0) pressed = fx->dialogs.PressWaitCancel();
        });
        poll.start(5);
        confirm();
        poll.stop();
        QVERIFY(pressed);
        QCOMPARE(fx->dialogs.messages(),
                 QStringList{"Operação cancelada. Nenhum arquivo foi gerado."});
        QCOMPARE(runFiles(), QStringList{});
        QVERIFY(olderFilesIntact());
        QVERIFY(!f->netArqPadraoRetorno.Connected());
    }
};

QTEST_MAIN(StreamedRunTest)
#include "tst_streamedrun.moc"
