// The selection handlers: the branch field and its search, the six all-or-list groups with
// their pick lists, the registration numbers shown in the lists, the period and the
// destination folder.

#include "screen/TfrmArqPadraoRetorno.h"

#include "framework/Dialogs.h"
#include "framework/Helpers.h"
#include "framework/HostContext.h"
#include "framework/PesquisaLista.h"
#include "widgets/TBtnPesquisa.h"
#include "widgets/TMaskEdit.h"

#include <QDir>
#include <QLineEdit>
#include <QRadioButton>

// ---- the branch field and its search ---------------------------------------------------

void TfrmArqPadraoRetorno::medFilialChange() { edtFilial->clear(); }

// Leaving the field passes false for `required`; the client and consumer searches pass true to the
// same check, because they go on to use the branch.
void TfrmArqPadraoRetorno::medFilialExit() { Vd_Filial(false); }

// Before the branch search the query is closed, given its parameters and opened again, so the rows
// are read anew for the search. The code parameter is left without a value and the flag is "T",
// the same all-flag that a group sends when its list is not chosen.
void TfrmArqPadraoRetorno::btnFilialBeforePesq(sdx::TBtnPesquisa&, bool&) {
    qryFilial.Close();
    qryFilial.ParamByName(QStringLiteral("P_CDFILIAL")).AsString = QString();
    qryFilial.ParamByName(QStringLiteral("P_TCDFILIAL")).AsString = QStringLiteral("T");
    qryFilial.Open();
}

// The code must go in before the name. A changed code fires textChanged, and medFilialChange then
// clears edtFilial, so a name written first would be wiped.
void TfrmArqPadraoRetorno::btnFilialAfterPesq(sdx::TBtnPesquisa&) {
    medFilial->SetText(qryFilial.FieldByName(QStringLiteral("CDFILIAL")).AsString());
    edtFilial->setText(qryFilial.FieldByName(QStringLiteral("NMFILIAL")).AsString());
}

// ---- the six all-or-list groups: radio buttons, search buttons and their pick lists ------

void TfrmArqPadraoRetorno::followListButton(QRadioButton* lista, sdx::TBtnPesquisa* button) {
    button->setEnabled(lista->isChecked());
}

// Both handlers of a group make the same call. bindEvents runs them just for the button that
// becomes selected, so one change of choice updates the search button once.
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

// `keys` is a reference to the group's own stLista string, so what the user picks lands directly
// in the member that keyListPair and the checks read later. `titleKey` is a message key looked up
// in msgPadrao, not the title text itself.
void TfrmArqPadraoRetorno::pickList(sdx::TBtnPesquisa* button, sdx::TDataSource& source,
                                    const QString& keyField, const char* titleKey, QString& keys) {
    sdx::PesquisaLista(source, keyField, msgPadrao.Msg(titleKey), false, keys, button->EmptyError);
}

void TfrmArqPadraoRetorno::btnClienteClick() {
    // The branch is checked first because its text becomes the query's P_CDFILIAL two steps later.
    Vd_Filial(true);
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
    // The level count comes from picture 0, the same picture that FormCreate uses as the edit mask
    // of CDARVPROD; the two should stay on the same index. No branch or client enters this query,
    // so no check precedes it.
    qryProduto.ParamByName(QStringLiteral("P_CDNVPRODUTO")).AsString =
        QString::number(sdx::DBPictObj(0).GetTtNiveis());
    qryProduto.Open();
    pickList(btnProduto, dtsProduto, QStringLiteral("CDPRODUTO"), "PRODUTO", stListaProd);
}

void TfrmArqPadraoRetorno::fetchServerList(sdx::TClientDataSet& cds, const QString& method,
                                           const std::vector<sdx::TNetArg>& args) {
    // The wait indicator lives until this function returns or throws, so it has ended before the
    // caller opens the pick list. The answer passes through CheckResultServ before it becomes the
    // data of `cds`.
    sdx::TShowAvi wait(sdx::CurrentHost().mainWindow, 6);
    cds.SetData(sdx::CheckResultServ(netArqPadraoRetorno.Call(method, args), true, 0));
}

// The checks follow the order in which the choices depend on each other: branch, then clients,
// then cost centres. All three run before the server is called.
void TfrmArqPadraoRetorno::btnConsumidorClick() {
    Vd_Filial(true);
    Vd_Cliente();
    Vd_CCusClie();
    KeyListPair clients = keyListPair(rbtListaCliente, stListaCliente);
    KeyListPair costCentres = keyListPair(rbtListaCCusClie, stListaCCusClie);
    using sdx::TNetArg;
    // The arguments carry no names, so their position counts: the branch, then for clients and for
    // cost centres the keys followed by the all-flag. This is the reverse of the order in which
    // btnCCusClieClick fills its two parameters, where names make the order free.
    fetchServerList(cdsConsumidor, QStringLiteral("getConsumidor"),
                    {TNetArg::Text(medFilial->Text()), TNetArg::TextRef(clients.keys),
                     TNetArg::TextRef(clients.all), TNetArg::TextRef(costCentres.keys),
                     TNetArg::TextRef(costCentres.all)});
    pickList(btnConsumidor, dtsConsumidor, QStringLiteral("CHAVE"), "CONSUMIDOR", stListaCons);
}

// This list takes no arguments: it depends on no other choice on the screen, so no check comes
// first. It is fetched again on each click.
void TfrmArqPadraoRetorno::btnVerbaConsumoClick() {
    fetchServerList(cdsVerbaConsumo, QStringLiteral("getVerbaConsumo"), {});
    pickList(btnVerbaConsumo, dtsVerbaConsumo, QStringLiteral("CDVERBA"), "VERBA", stListaVerba);
}

void TfrmArqPadraoRetorno::btnLocalConsumoClick() {
    fetchServerList(cdsLocalConsumo, QStringLiteral("getLocalConsumo"), {});
    pickList(btnLocalConsumo, dtsLocalConsumo, QStringLiteral("CDLOCAL"), "LOCAL", stListaLocal);
}

// ---- registration numbers in the lists, through the mask of the client's person type ----

namespace {

// An empty number returns early and leaves `text` as the caller passed it, so no bare mask is
// shown. Otherwise the person type is read from the same data set as the number, and it selects
// the mask.
void showRegistration(sdx::TField& number, const QString& personTypeField, QString& text) {
    QString value = number.AsString();
    if (sdx::EmptyString(value)) return;
    QString type = number.DataSet().FieldByName(personTypeField).AsString();
    text = sdx::FormatMaskText(sdx::PictPess(type), value);
}

} // namespace

// The display flag is ignored, here and in the two handlers below: the masked form is given in
// either case.
void TfrmArqPadraoRetorno::qryClienteNRINSJURCLIEGetText(sdx::TField& sender, QString& text, bool) {
    showRegistration(sender, QStringLiteral("IDTPIJURCLIE"), text);
}

void TfrmArqPadraoRetorno::qryCentroCustoNRINSJURCLIEGetText(sdx::TField& sender, QString& text,
                                                             bool) {
    showRegistration(sender, QStringLiteral("IDTPIJURCLIE"), text);
}

void TfrmArqPadraoRetorno::cdsConsumidorNRINSJURCLIEGetText(sdx::TField& sender, QString& text,
                                                            bool) {
    showRegistration(sender, QStringLiteral("IDTPIJURCLIE"), text);
}

// ---- the period's date fields and the destination folder -------------------------------

void TfrmArqPadraoRetorno::depDataIniExit() { Vd_DataIni(false); }

void TfrmArqPadraoRetorno::depDataFinExit() { Vd_DataFin(false); }

// The null character tells KeyPressFilter to swallow the key. Backspace, paste and cut arrive here
// as characters too and are dropped in the same way, so the folder is meant to come from the
// chooser.
void TfrmArqPadraoRetorno::edtDiretorioKeyPress(QChar& key) { key = QChar(); }

void TfrmArqPadraoRetorno::btnDiretorioClick() {
    // The chooser opens at its own starting folder, not at the field's text.
    std::optional<QString> folder = sdx::CurrentDialogs().ChooseFolder();
    // Without a chosen folder the field keeps its present text.
    if (!folder) return;
    // One separator after the folder; the root folder has it already.
    const QString separator = QDir::separator();
    // On a system whose separator is "/", "/data/out" becomes "/data/out/" while "/" stays as it
    // is. writeTextFiles passes this text on as the destination.
    edtDiretorio->setText(folder->endsWith(separator) ? *folder : *folder + separator);
}
