// The export run: checks, the server call, and the hand-over to the chosen writer; its steps
// under the wait indicator and the user's cancel in each.

#include "screen/TfrmArqPadraoRetorno.h"

#include "export/StreamedDetailedFile.h"
#include "framework/Dialogs.h"
#include "framework/Errors.h"
#include "framework/HostContext.h"
#include "framework/SystemErrorText.h"
#include "framework/TNetConnection.h"
#include "widgets/TDateEditPlus.h"
#include "widgets/TMaskEdit.h"
#include "widgets/TRadioGroup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>

#include <cerrno>
#include <filesystem>

// Runs one export from the confirm click to the closing message. After the checks, the state of
// six radio groups becomes six pairs, fetchResult sends them to the server and fills two data
// sets, and a writer turns those into files. A cancelled call or an empty data set ends the run
// with a message before a writer starts. keyListPair fills one half of a pair and leaves the other
// empty: with the list button checked, keys K give {K, ""}; otherwise the keys are ignored and the
// result is {"", "T"}.
KeyListPair TfrmArqPadraoRetorno::keyListPair(const QRadioButton* lista, const QString& keys) {
    if (lista->isChecked()) return {keys, QString()};
    return {QString(), QStringLiteral("T")};
}

void TfrmArqPadraoRetorno::sbtConfirmaClick() {
    Vd_Filial(true);
    Vd_Cliente();
    Vd_DataIni(true);
    Vd_DataFin(true);
    Vd_Data();
    Vd_CCusClie();
    Vd_Consumidor();
    Vd_Verba();
    Vd_Local();
    Vd_Produto();
    Vd_Diretorio();

    KeyListPair clients = keyListPair(rbtListaCliente, stListaCliente);
    KeyListPair costCentres = keyListPair(rbtListaCCusClie, stListaCCusClie);
    KeyListPair consumers = keyListPair(rbtListaCons, stListaCons);
    KeyListPair budgets = keyListPair(rbtListaVerba, stListaVerba);
    KeyListPair places = keyListPair(rbtListaLocal, stListaLocal);
    KeyListPair products = keyListPair(rbtListaProd, stListaProd);

    const QString cancelled = QStringLiteral("Operação cancelada. Nenhum arquivo foi gerado.");
    {
        // Closing the screen meanwhile cancels the run as the wait indicator's cancel does;
        // the screen then closes without a further message.
        cancelRequested_ = false;
        RunScope run(*this, [this] { requestCancel(); });
        // The detailed text file is written while the answer's rows arrive; whatever ends the
        // run before the writer, its stream goes with it and leaves nothing in the folder.
        sdx::StreamedDetailedFile stream(
            edtDiretorio->text(), depDataIni->GetDate(), depDataFin->GetDate(),
            rdgTipoArquivo->ItemIndex() == 0 ? sdx::ReturnFileWriter::Durability::Durable
                                             : sdx::ReturnFileWriter::Durability::Intermediate);
        struct Streaming {
            TfrmArqPadraoRetorno& form;
            ~Streaming() {
                form.cdsAnalitico.RowObserver = nullptr;
                form.detailedStream_ = nullptr;
            }
        } streaming{*this};
        cdsAnalitico.RowObserver = &stream;
        detailedStream_ = &stream;
        if (!fetchResult(clients, costCentres, consumers, budgets, places, products)) {
            if (!CloseAfterRun()) sdx::CurrentDialogs().Information(cancelled);
            return;
        }
        if (cdsAnalitico.IsEmpty() || cdsSintetico.IsEmpty()) {
            sdx::CurrentDialogs().Information(msgPadrao.Msg("NAO_HA_DADOS"));
            return;
        }
        try {
            writeFiles();
        } catch (const sdx::ECancelled&) {
            if (!CloseAfterRun()) sdx::CurrentDialogs().Information(cancelled);
            return;
        }
        if (CloseAfterRun()) return;
    }
    sdx::CurrentDialogs().Information(msgPadrao.Msg("ARQ_GERADOS"));
}

void TfrmArqPadraoRetorno::writeFiles() {
    throwIfCancelled();
    sdx::TShowAvi wait(sdx::CurrentHost().mainWindow, 6, msgPadrao.Msg("AGUARDE"));
    sdx::TWaitCancel cancel([this] { requestCancel(); });
    step_.clear();
    const bool created = createMissingFolder();
    try {
        if (rdgTipoArquivo->ItemIndex() == 0) GeraArqTexto();
        else GeraPlanExcel();
    } catch (...) {
        // A folder made for this run goes with it, when nothing else came into it.
        if (created) QDir().rmdir(edtDiretorio->text());
        throw;
    }
}

bool TfrmArqPadraoRetorno::createMissingFolder() {
    const QString folder = edtDiretorio->text();
    if (!sdx::CurrentHost().createDestinationFolder || QFileInfo(folder).isDir()) return false;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(folder.toStdString()), error);
    if (error || !QFileInfo(folder).isDir()) {
        sdx::DeactiveShowAvi();
        sdx::MensErro(sdx::SystemFailureText(
                          QStringLiteral("Não foi possível criar a pasta de destino \"%1\"")
                              .arg(QDir::toNativeSeparators(QDir::cleanPath(folder))),
                          error ? error.value() : ENOTDIR),
                      true);
    }
    return true;
}

void TfrmArqPadraoRetorno::requestCancel() {
    cancelRequested_ = true;
    netArqPadraoRetorno.Cancel();
}

void TfrmArqPadraoRetorno::throwIfCancelled() const {
    if (cancelRequested_) throw sdx::ECancelled();
}

void TfrmArqPadraoRetorno::showStep(const QString& text) {
    if (text != step_) {
        step_ = text;
        sdx::CurrentDialogs().ShowWait(text);
    }
}

void TfrmArqPadraoRetorno::stepProgress(qint64 done, qint64 total) {
    sdx::CurrentDialogs().WaitProgress(done, total);
    // The writers keep the event loop away from the user's input; their reports are where
    // the indicator's Esc and "Cancelar" (and a close of the window) get through.
    if (sdx::CurrentDialogs().WaitTakesInput()) QCoreApplication::processEvents();
    throwIfCancelled();
}

bool TfrmArqPadraoRetorno::fetchResult(KeyListPair& clients, KeyListPair& costCentres,
                                       KeyListPair& consumers, KeyListPair& budgets,
                                       KeyListPair& places, KeyListPair& products) {
    using sdx::TNetArg;
    sdx::TShowAvi wait(sdx::CurrentHost().mainWindow, 6);
    // Esc or "Cancelar" on the indicator closes the connection: the call ends, the server
    // drops its work, and nothing of this run is kept.
    sdx::TWaitCancel cancel([this] { netArqPadraoRetorno.Cancel(); });
    // Puts the flag back to false on return, cancellation or any other exception. Being declared
    // last, it is destroyed first, while the cancel hook and the indicator still exist.
    struct InputWhileWaiting {
        sdx::TNetConnection& net;
        ~InputWhileWaiting() { net.InputWhileWaiting = false; }
    } input{netArqPadraoRetorno};
    netArqPadraoRetorno.InputWhileWaiting = sdx::CurrentDialogs().WaitTakesInput();
    try {
        // The two packets are decoded while the answer arrives, into fresh data sets: both
        // data sets are replaced only when the whole answer came and both packets decoded.
        sdx::TServerResult result = netArqPadraoRetorno.CallInto(
            QStringLiteral("getArquivo"),
            {TNetArg::Text(medFilial->Text()), TNetArg::TextRef(clients.keys),
             TNetArg::TextRef(clients.all), TNetArg::TextRef(costCentres.keys),
             TNetArg::TextRef(costCentres.all), TNetArg::TextRef(consumers.keys),
             TNetArg::TextRef(consumers.all), TNetArg::TextRef(budgets.keys),
             TNetArg::TextRef(budgets.all), TNetArg::TextRef(places.keys),
             TNetArg::TextRef(places.all), TNetArg::TextRef(products.keys),
             TNetArg::TextRef(products.all), TNetArg::Date(depDataIni->GetDate()),
             TNetArg::Date(depDataFin->GetDate())},
            {&cdsAnalitico, &cdsSintetico},
            QStringLiteral("Resposta inválida do servidor de aplicação: getArquivo deve devolver "
                           "dois pacotes de dados."));
        sdx::CheckResultServ(result, true, 0);
    } catch (const sdx::ECancelled&) {
        // Only cancellation is turned into a return value; a server error or a bad answer passes
        // on to the caller.
        return false;
    }
    return true;
}
