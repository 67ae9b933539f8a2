// The period's date fields and the destination folder.

#include "screen/TfrmArqPadraoRetorno.h"

#include "framework/Dialogs.h"

#include <QDir>
#include <QLineEdit>

void TfrmArqPadraoRetorno::depDataIniExit() { Vd_DataIni(false); }

void TfrmArqPadraoRetorno::depDataFinExit() { Vd_DataFin(false); }

void TfrmArqPadraoRetorno::edtDiretorioKeyPress(QChar& key) { key = QChar(); }

void TfrmArqPadraoRetorno::btnDiretorioClick() {
    // The chooser opens at its own starting folder, not at the field's text.
    std::optional<QString> folder = sdx::CurrentDialogs().ChooseFolder();
    if (folder) edtDiretorio->setText(*folder + QDir::separator());
}
