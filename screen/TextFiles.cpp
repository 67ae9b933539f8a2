// The text writer of the screen and its number format.

#include "screen/TfrmArqPadraoRetorno.h"

#include "export/FormatF.h"
#include "export/ReturnFileWriter.h"
#include "framework/Dialogs.h"
#include "widgets/TDateEditPlus.h"

#include <QLineEdit>

QStringList TfrmArqPadraoRetorno::GeraArqTexto() { return writeTextFiles(true); }

QStringList TfrmArqPadraoRetorno::writeTextFiles(bool durable) {
    // The screen's one clock, not a copy of it: every name of a run reads the same clock.
    sdx::ReturnFileWriter::Clock clock;
    if (Clock) clock = [this] { return Clock(); };
    using File = sdx::ReturnFileWriter::File;
    sdx::ReturnFileWriter writer(clock, [this](File file, qint64 done, qint64 total) {
        showStep(file == File::Detailed ? QStringLiteral("Gerando o arquivo detalhado")
                                        : QStringLiteral("Gerando o arquivo sintético"));
        stepProgress(done, total);
    });
    return writer.write(cdsAnalitico, cdsSintetico, depDataIni->GetDate(), depDataFin->GetDate(),
                        edtDiretorio->text(),
                        durable ? sdx::ReturnFileWriter::Durability::Durable
                                : sdx::ReturnFileWriter::Durability::Intermediate,
                        detailedStream_);
}

QString TfrmArqPadraoRetorno::FormatF(double value) { return sdx::FormatF(value); }
