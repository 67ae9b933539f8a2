// The six all-or-list groups: radio buttons, search buttons and their pick lists.

#include "screen/TfrmArqPadraoRetorno.h"

#include "framework/Dialogs.h"
#include "framework/HostContext.h"
#include "framework/PesquisaLista.h"
#include "widgets/TBtnPesquisa.h"
#include "widgets/TMaskEdit.h"

#include <QRadioButton>

// Lets the user narrow an export by picking keys for six groups. The radio handlers pass through
// followListButton, which reads the list button's state and not which button was clicked, so both
// handlers of a group can make the same call. Each search handler loads its rows, from a local
// query or from the server, and then pickList stores the choice in the group's key string. Those
// strings are later read through keyListPair, both by the export and by the searches that depend
// on an earlier group.
void TfrmArqPadraoRetorno::followListButton(QRadioButton* lista, sdx::TBtnPesquisa* button) {
    button->setEnabled(lista->isChecked());
}

void TfrmArqPadraoRetorno::rbtTodosClienteClick() { followListButton(rbtListaCliente, btnCliente); }
void TfrmArqPadraoRetorno::rbtListaClienteClick() { followListButton(rbtListaCliente, btnCliente); }
void TfrmArqPadraoRetorno::rbtTodosCCusClieClick() {
    followListButton(rbtListaCCusClie, btnCCusClie);
}
void TfrmArqPadraoRetorno::rbtListaCCusClieClick() {
    followListButton(rbtListaCCusClie, btnCCusClie);
}
void TfrmArqPadraoRetorno::rbtTodosConsClick() { followListButton(rbtListaCons, btnConsumidor); }
void TfrmArqPadraoRetorno::rbtListaConsClick() { followListButton(rbtListaCons, btnConsumidor); }
void TfrmArqPadraoRetorno::rbtTodasVerbaClick() {
    followListButton(rbtListaVerba, btnVerbaConsumo);
}
void TfrmArqPadraoRetorno::rbtListaVerbaClick() {
    followListButton(rbtListaVerba, btnVerbaConsumo);
}
void TfrmArqPadraoRetorno::rbtTodosLocalClick() {
    followListButton(rbtListaLocal, btnLocalConsumo);
}
void TfrmArqPadraoRetorno::rbtListaLocalClick() {
    followListButton(rbtListaLocal, btnLocalConsumo);
}
void TfrmArqPadraoRetorno::rbtTodosProdClick() { followListButton(rbtListaProd, btnProduto); }
void TfrmArqPadraoRetorno::rbtListaProdClick() { followListButton(rbtListaProd, btnProduto); }

// The keys string is passed on by reference, so it carries the earlier choice in and the new one
// out. The empty-list message comes from the button, where the screen's table of search buttons
// put it.
void TfrmArqPadraoRetorno::pickList(sdx::TBtnPesquisa* button, sdx::TDataSource& source,
                                    const QString& keyField, const char* titleKey, QString& keys) {
    sdx::PesquisaLista(source, keyField, msgPadrao.Msg(titleKey), false, keys, button->EmptyError);
}

void TfrmArqPadraoRetorno::btnClienteClick() {
    // The branch is checked first because its code is the query's parameter.
    Vd_Filial(true);
    // Closed and reopened on each click, so the rows follow the branch now in the field and not
    // the one of an earlier search.
    qryCliente.Close();
    qryCliente.ParamByName(QStringLiteral("P_CDFILIAL")).AsString = medFilial->Text();
    qryCliente.Open();
    pickList(btnCliente, dtsCliente, QStringLiteral("CDCLIENTE"), "CLIENTE", stListaCliente);
}

void TfrmArqPadraoRetorno::btnCCusClieClick() {
    Vd_Cliente();
    qryCentroCusto.Close();
    const KeyListPair clients = keyListPair(rbtListaCliente, stListaCliente);
    qryCentroCusto.ParamByName(QStringLiteral("P_TCDCLIENTE")).AsString = clients.all;
    qryCentroCusto.ParamByName(QStringLiteral("P_CDCLIENTE")).AsString = clients.keys;
    qryCentroCusto.Open();
    pickList(btnCCusClie, dtsCentroCusto, QStringLiteral("CHAVE"), "CCUSCLIE", stListaCCusClie);
}

void TfrmArqPadraoRetorno::btnProdutoClick() {
    qryProduto.Close();
    // The parameter is text, so a mask of 3 levels is sent as "3".
    qryProduto.ParamByName(QStringLiteral("P_CDNVPRODUTO")).AsString =
        QString::number(sdx::DBPictObj(0).GetTtNiveis());
    qryProduto.Open();
    pickList(btnProduto, dtsProduto, QStringLiteral("CDPRODUTO"), "PRODUTO", stListaProd);
}

// The call and its check run before SetData, so if either throws, the data set keeps its former
// rows and the calling handler never reaches its pick list. The indicator ends with this method,
// before the list opens.
void TfrmArqPadraoRetorno::fetchServerList(sdx::TClientDataSet& cds, const QString& method,
                                           const std::vector<sdx::TNetArg>& args) {
    sdx::TShowAvi wait(sdx::CurrentHost().mainWindow, 6);
    cds.SetData(sdx::CheckResultServ(netArqPadraoRetorno.Call(method, args), true, 0));
}

void TfrmArqPadraoRetorno::btnConsumidorClick() {
    Vd_Filial(true);
    Vd_Cliente();
    Vd_CCusClie();
    // Consumers depend on both earlier groups, so two pairs are sent along with the branch, in the
    // same order as in the export call.
    KeyListPair clients = keyListPair(rbtListaCliente, stListaCliente);
    KeyListPair costCentres = keyListPair(rbtListaCCusClie, stListaCCusClie);
    using sdx::TNetArg;
    fetchServerList(cdsConsumidor, QStringLiteral("getConsumidor"),
                    {TNetArg::Text(medFilial->Text()), TNetArg::TextRef(clients.keys),
                     TNetArg::TextRef(clients.all), TNetArg::TextRef(costCentres.keys),
                     TNetArg::TextRef(costCentres.all)});
    pickList(btnConsumidor, dtsConsumidor, QStringLiteral("CHAVE"), "CONSUMIDOR", stListaCons);
}

void TfrmArqPadraoRetorno::btnVerbaConsumoClick() {
    // Sent without arguments and without prior checks: this list does not depend on the branch or
    // on the other groups.
    fetchServerList(cdsVerbaConsumo, QStringLiteral("getVerbaConsumo"), {});
    pickList(btnVerbaConsumo, dtsVerbaConsumo, QStringLiteral("CDVERBA"), "VERBA", stListaVerba);
}

void TfrmArqPadraoRetorno::btnLocalConsumoClick() {
    fetchServerList(cdsLocalConsumo, QStringLiteral("getLocalConsumo"), {});
    pickList(btnLocalConsumo, dtsLocalConsumo, QStringLiteral("CDLOCAL"), "LOCAL", stListaLocal);
}
