// The criteria checks. Each either returns (the criterion is acceptable) or shows its
// message and ends the caller through the silent abort, with the focus on the control to mend.

#include "screen/TfrmArqPadraoRetorno.h"

#include "framework/Dialogs.h"
#include "framework/Errors.h"
#include "framework/Helpers.h"
#include "widgets/TDateEditPlus.h"
#include "widgets/TMaskEdit.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>

using sdx::EmptyString;
using sdx::MensErro;

namespace {

// Runs a check; whatever failure leaves it first moves the focus to `control`.
template <typename Check> void focusOnFailure(QWidget* control, Check check) {
    try {
        check();
    } catch (...) {
        control->setFocus(Qt::OtherFocusReason);
        throw;
    }
}

} // namespace

void TfrmArqPadraoRetorno::Vd_Filial(bool required) {
    if (EmptyString(medFilial->Text())) {
        if (required)
            focusOnFailure(medFilial, [this] { MensErro(msgPadrao.Msg("FILI_INF"), true); });
        return;
    }
    focusOnFailure(medFilial, [this] {
        medFilial->SetText(sdx::Ajusta(medFilial->Text(), 4));
        qryFilial.Close();
        qryFilial.ParamByName(QStringLiteral("P_CDFILIAL")).AsString = medFilial->Text();
        qryFilial.ParamByName(QStringLiteral("P_TCDFILIAL")).AsString = QString();
        qryFilial.Open();
        if (qryFilial.IsEmpty()) MensErro(msgPadrao.Msg("FILI_N_CAD"), true);
        edtFilial->setText(qryFilial.FieldByName(QStringLiteral("NMFILIAL")).AsString());
    });
}

void TfrmArqPadraoRetorno::checkList(QRadioButton* lista, const QString& keys,
                                     const char* messageKey) {
    if (lista->isChecked() && keys.isEmpty())
        focusOnFailure(lista, [this, messageKey] { MensErro(msgPadrao.Msg(messageKey), true); });
}

void TfrmArqPadraoRetorno::Vd_Cliente() {
    checkList(rbtListaCliente, stListaCliente, "CLIENTE_INF");
}
void TfrmArqPadraoRetorno::Vd_CCusClie() {
    checkList(rbtListaCCusClie, stListaCCusClie, "CCUSCLIE_INF");
}
void TfrmArqPadraoRetorno::Vd_Consumidor() { checkList(rbtListaCons, stListaCons, "CONS_INF"); }
void TfrmArqPadraoRetorno::Vd_Verba() { checkList(rbtListaVerba, stListaVerba, "VERBA_INF"); }
void TfrmArqPadraoRetorno::Vd_Local() { checkList(rbtListaLocal, stListaLocal, "LOCAL_INF"); }
void TfrmArqPadraoRetorno::Vd_Produto() { checkList(rbtListaProd, stListaProd, "PROD_INF"); }

namespace {

void checkDate(sdx::TDateEditPlus* field, bool required, const QString& missing,
               const QString& invalidTail) {
    focusOnFailure(field, [&] {
        if (EmptyString(field->Text())) {
            if (required) MensErro(missing, true);
            return;
        }
        if (!field->IsDateValid())
            MensErro(QStringLiteral("'") + field->Text() + QStringLiteral("' ") + invalidTail,
                     true);
    });
}

} // namespace

void TfrmArqPadraoRetorno::Vd_DataIni(bool required) {
    checkDate(depDataIni, required, msgPadrao.Msg("DATAINI_INF"), msgPadrao.Msg("DATA_INV"));
}

void TfrmArqPadraoRetorno::Vd_DataFin(bool required) {
    checkDate(depDataFin, required, msgPadrao.Msg("DATAFIN_INF"), msgPadrao.Msg("DATA_INV"));
}

void TfrmArqPadraoRetorno::Vd_Data() {
    if (EmptyString(depDataIni->Text()) || EmptyString(depDataFin->Text())) return;
    if (depDataFin->GetDate() >= depDataIni->GetDate()) return;
    // The focus goes first, so the message is shown with the start date selected.
    depDataIni->setFocus(Qt::OtherFocusReason);
    MensErro(msgPadrao.Msg("DATAINI>DATAFIN"), true);
}

namespace {

// A folder text is empty when it holds no letter or digit, unless it names an existing
// folder without any: the root folder "/" is a folder.
bool folderIsEmpty(const QString& folder) {
    if (!EmptyString(folder)) return false;
    return !(QDir::isAbsolutePath(folder) && QFileInfo(folder).isDir());
}

} // namespace

void TfrmArqPadraoRetorno::Vd_Diretorio() {
    if (folderIsEmpty(edtDiretorio->text()))
        focusOnFailure(edtDiretorio, [this] { MensErro(msgPadrao.Msg("DIR_INF"), true); });
}
