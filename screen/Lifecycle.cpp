// Creation and activation of the screen.

#include "screen/TfrmArqPadraoRetorno.h"

#include "framework/Dialogs.h"
#include "framework/HostContext.h"
#include "widgets/TBtnPesquisa.h"
#include "widgets/TMaskEdit.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

// Prepares the screen in two stages tied together by this flag. Creation opens the server
// connection and sets the flag; the first activation fills in the branch and clears it. Later
// activations leave the branch as the user has it and only renew the enabled state and the focus.
bool boPrimVez = false;

void TfrmArqPadraoRetorno::FormCreate() {
    sdx::TfrmRotiGeral::FormCreate();
    {
        sdx::TShowAvi wait(sdx::CurrentHost().mainWindow, 0);
        netArqPadraoRetorno.Open();
    }
    boPrimVez = true;
    qryProduto.FieldByName(QStringLiteral("CDARVPROD")).EditMask = sdx::DBPict(0);
}

void TfrmArqPadraoRetorno::netArqPadraoRetornoBeforeConnect(sdx::TNetConnection& sender) {
    // Host and port are read at connection time, not stored at creation.
    sender.Host = sdx::WebURL();
    sender.Port = quint16(sdx::WebPort());
}

void TfrmArqPadraoRetorno::FormActivate() {
    if (boPrimVez) {
        // The code goes in first: a change of the code empties the name.
        medFilial->SetText(sdx::FiliProc());
        edtFilial->setText(sdx::NomeFiliProc());
        boPrimVez = false;
    }
    medFilial->setEnabled(!sdx::ModuFili());
    btnFilial->setEnabled(medFilial->isEnabled());
    lblFilial->setEnabled(medFilial->isEnabled());
    // A disabled field cannot take the focus, so it goes to the first client button instead.
    if (medFilial->isEnabled()) medFilial->setFocus(Qt::OtherFocusReason);
    else rbtTodosCliente->setFocus(Qt::OtherFocusReason);
}
