// Registration numbers in the lists, shown through the mask of the client's person type.

#include "screen/TfrmArqPadraoRetorno.h"

#include "framework/Helpers.h"
#include "framework/HostContext.h"

namespace {

// Formats a number with the mask for the person type held in the same data set, so the type is
// read from the row the number belongs to. An empty number returns early and leaves the caller's
// text untouched, which avoids showing a bare mask.
void showRegistration(sdx::TField& number, const QString& personTypeField, QString& text) {
    QString value = number.AsString();
    if (sdx::EmptyString(value)) return;
    QString type = number.DataSet().FieldByName(personTypeField).AsString();
    text = sdx::FormatMaskText(sdx::PictPess(type), value);
}

} // namespace

// This data set must keep its person type field beside the number, as the field is looked up by
// name at display time.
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
