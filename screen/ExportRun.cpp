// The export run: checks, the server call, and the hand-over to the chosen writer.

#include "screen/TfrmArqPadraoRetorno.h"

#include "framework/Dialogs.h"
#include "framework/Errors.h"
#include "framework/HostContext.h"
#include "widgets/TDateEditPlus.h"
#include "widgets/TMaskEdit.h"
#include "widgets/TRadioGroup.h"

#include <QRadioButton>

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

    // Named locals, because fetchResult takes the pairs by non-const reference and a temporary
    // would not bind.
    KeyListPair clients = keyListPair(rbtListaCliente, stListaCliente);
    KeyListPair costCentres = keyListPair(rbtListaCCusClie, stListaCCusClie);
    KeyListPair consumers = keyListPair(rbtListaCons, stListaCons);
    KeyListPair budgets = keyListPair(rbtListaVerba, stListaVerba);
    KeyListPair places = keyListPair(rbtListaLocal, stListaLocal);
    KeyListPair products = keyListPair(rbtListaProd, stListaProd);

    // False means cancelled and nothing else; other failures arrive as exceptions and skip the
    // rest of this handler.
    if (!fetchResult(clients, costCentres, consumers, budgets, places, products)) {
        sdx::CurrentDialogs().Information(
            QStringLiteral("Operação cancelada. Nenhum arquivo foi gerado."));
        return;
    }

    // One empty data set is enough to stop: rows in the first and none in the second still produce
    // no files.
    if (cdsAnalitico.IsEmpty() || cdsSintetico.IsEmpty()) {
        sdx::CurrentDialogs().Information(msgPadrao.Msg("NAO_HA_DADOS"));
        return;
    }

    {
        // The inner block ends the wait indicator's life before the closing message is shown.
        sdx::TShowAvi wait(sdx::CurrentHost().mainWindow, 6, msgPadrao.Msg("AGUARDE"));
        // Index 0 is "Texto", the first item given to the group when the screen is built; any
        // other index goes to the spreadsheet writer.
        if (rdgTipoArquivo->ItemIndex() == 0) GeraArqTexto();
        else GeraPlanExcel();
    }
    sdx::CurrentDialogs().Information(msgPadrao.Msg("ARQ_GERADOS"));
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
