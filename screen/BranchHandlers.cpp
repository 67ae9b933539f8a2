// The branch field and its search.

#include "screen/TfrmArqPadraoRetorno.h"

#include "widgets/TBtnPesquisa.h"
#include "widgets/TMaskEdit.h"

#include <QLineEdit>

// The name shown belongs to the previous code, so it goes until Vd_Filial or the search fills it
// again.
void TfrmArqPadraoRetorno::medFilialChange() { edtFilial->clear(); }

void TfrmArqPadraoRetorno::medFilialExit() { Vd_Filial(false); }

void TfrmArqPadraoRetorno::btnFilialBeforePesq(sdx::TBtnPesquisa&, bool&) {
    qryFilial.Close();
    qryFilial.ParamByName(QStringLiteral("P_CDFILIAL")).AsString = QString();
    // 'T' makes the second half of the WHERE true for every row, so the search lists all branches.
    qryFilial.ParamByName(QStringLiteral("P_TCDFILIAL")).AsString = QStringLiteral("T");
    qryFilial.Open();
}

void TfrmArqPadraoRetorno::btnFilialAfterPesq(sdx::TBtnPesquisa&) {
    // Code first: medFilialChange clears the name.
    medFilial->SetText(qryFilial.FieldByName(QStringLiteral("CDFILIAL")).AsString());
    edtFilial->setText(qryFilial.FieldByName(QStringLiteral("NMFILIAL")).AsString());
}
