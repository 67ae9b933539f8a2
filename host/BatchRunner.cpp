/*
 * Drives the return-file screen without a user: it opens the screen through the package's entry
 * point, fills the controls found by object name, presses the buttons and judges the outcome. The
 * ConsoleDialogs object is the channel in both directions: it holds the answers that the lists and
 * the folder chooser will get, and collects the messages from which success, failure or lack of
 * data is read. Files are recognised by comparing a folder snapshot taken before the screen opens
 * with one taken after it has closed.
 */
#include "host/BatchRunner.h"

#include "framework/ConsoleDialogs.h"
#include "framework/Errors.h"
#include "framework/Helpers.h"
#include "framework/HostContext.h"
#include "framework/SystemErrorText.h"
#include "host/FolderSnapshot.h"
#include "host/HostArguments.h"
#include "host/PackageLoader.h"
#include "widgets/EventBinding.h"
#include "widgets/TBtnPesquisa.h"
#include "widgets/TButtonFlat.h"
#include "widgets/TDateEditPlus.h"
#include "widgets/TMaskEdit.h"
#include "widgets/TRadioGroup.h"
#include "widgets/TfrmRotiGeral.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRadioButton>

#include <cerrno>
#include <ostream>

namespace sdx::host {

namespace {

const char* const kScreenName = "frmArqPadraoRetorno";

// The controls of one all-or-list group, by object name, in the order of Group.
struct GroupControls {
    const char* lista;
    const char* button;
};
// The row index is the integer value of Group, the same index that BatchOptions::keys uses, so the
// two orders must change together.
const GroupControls kGroups[kGroupCount] = {
    {"rbtListaCliente", "btnCliente"},    {"rbtListaCCusClie", "btnCCusClie"},
    {"rbtListaCons", "btnConsumidor"},    {"rbtListaVerba", "btnVerbaConsumo"},
    {"rbtListaLocal", "btnLocalConsumo"}, {"rbtListaProd", "btnProduto"},
};

// Looks through nested children too, and matches the class as well as the name: a control of
// another class counts as missing and raises Error instead of giving a null pointer.
template <typename T> T* control(QWidget* form, const char* name) {
    auto* c = form->findChild<T*>(QLatin1String(name));
    if (!c)
        throw sdx::Error(QStringLiteral("A tela não tem o controle %1.").arg(QLatin1String(name)));
    return c;
}

TfrmRotiGeral* openScreen(PackageLoader& loader) {
    // The result of the entry point is not used, so the form is then looked up among the
    // application's top-level windows by name and class.
    RunHandler([&loader] { loader.entry("IniProc")(); });
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(kScreenName))
            if (auto* form = qobject_cast<TfrmRotiGeral*>(w)) return form;
    return nullptr;
}

// A top-level screen runs its activation handler when the window system activates it; where
// that does not happen soon, the run activates it itself.
void activate(TfrmRotiGeral* form) {
    QDeadlineTimer deadline(2000);
    while (!form->isActiveWindow() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!form->isActiveWindow()) form->Activate();
}

// Fills the screen and confirms. Each step stops the run once a message reported an error.
void fillAndConfirm(TfrmRotiGeral* form, const BatchOptions& options, ConsoleDialogs& dialogs,
                    const QString& folder) {
    // The result of a pressed button is read from the dialogs' error list, which also holds errors
    // reported before this function began.
    auto failed = [&dialogs] { return !dialogs.Errors().isEmpty(); };

    auto* branch = control<TMaskEdit>(form, "medFilial");
    // Goes through the same Ajusta call with 4 that readHostSettings applies to the configured
    // code, so the comparison is not made with the raw option. A disabled field that already shows
    // this code is accepted.
    const QString code = Ajusta(options.branch.trimmed(), 4);
    if (!branch->isEnabled() && branch->Text() != code) {
        dialogs.Error(
            QStringLiteral("A filial está fixa em %1 nesta configuração; --filial %2 não pode "
                           "ser usada.")
                .arg(branch->Text(), options.branch));
        return;
    }
    branch->SetText(options.branch.trimmed());
    control<TDateEditPlus>(form, "depDataIni")->SetText(options.startDate);
    control<TDateEditPlus>(form, "depDataFin")->SetText(options.endDate);
    control<TRadioGroup>(form, "rdgTipoArquivo")->SetItemIndex(options.excel ? 1 : 0);

    // Groups are filled in the order in which the screen narrows them, so that a later list opens
    // with the earlier choices made.
    for (int g = 0; g < kGroupCount; ++g) {
        if (!options.keys[g]) continue;
        auto* lista = control<QRadioButton>(form, kGroups[g].lista);
        auto* button = control<TBtnPesquisa>(form, kGroups[g].button);
        // click() and not setChecked(), because only click() emits clicked() as a user's press
        // does.
        if (!lista->isChecked()) lista->click();
        // "Lista" with nothing picked: the screen's own check reports it on confirmation.
        if (options.keys[g]->isEmpty()) continue;
        // The answers are filed under the button's title and must be in place before Press, which
        // asks for them. They are cleared straight afterwards, so that no later list receives
        // them.
        dialogs.SetPickAnswers({{button->Title, *options.keys[g]}});
        button->Press();
        dialogs.SetPickAnswers({});
        if (failed()) return;
    }

    dialogs.SetFolder(folder);
    control<TBtnPesquisa>(form, "btnDiretorio")->Press();
    if (failed()) return;
    control<TButtonFlat>(form, "sbtConfirma")->click();
}

void closeScreen(QWidget* form) {
    form->close();
    // Carries out pending deleteLater() calls at once, for all objects, without waiting for the
    // event loop. The form may be gone afterwards and must not be used.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

BatchStatus runBatch(const BatchOptions& options, PackageLoader& loader, ConsoleDialogs& dialogs,
                     std::ostream& out) {
    const QString folder = QDir::cleanPath(QDir::current().absoluteFilePath(options.folder));
    const QFileInfo destination(folder);
    // A missing folder passes; an existing path that is not a folder stops the run before the
    // screen opens.
    if (destination.exists() && !destination.isDir()) {
        dialogs.Error(SystemFailureText(
            QStringLiteral("Não foi possível usar a pasta de destino \"%1\"").arg(folder),
            ENOTDIR));
        return kFailed;
    }
    // The screen makes a missing folder when it is about to write: a run that fails before
    // leaves none behind.
    CurrentHost().createDestinationFolder = true;
    const FolderSnapshot before(folder);

    TfrmRotiGeral* form = openScreen(loader);
    if (!form) {
        // When opening has already reported an error, that message is enough and no general one is
        // added.
        if (dialogs.Errors().isEmpty())
            dialogs.Error(QStringLiteral("A tela Arquivo Padrão de Retorno não abriu."));
        return kFailed;
    }
    QString noData, written;
    RunHandler([&] {
        // Both texts are fetched while the form exists, because the messages are compared with
        // them after it has been closed.
        noData = form->msgPadrao.Msg(QStringLiteral("NAO_HA_DADOS"));
        written = form->msgPadrao.Msg(QStringLiteral("ARQ_GERADOS"));
        activate(form);
        fillAndConfirm(form, options, dialogs, folder);
    });
    closeScreen(form);

    // The order matters: a reported error outranks the no-data message, even if some files were
    // written.
    if (!dialogs.Errors().isEmpty()) return kFailed;
    if (dialogs.Informations().contains(noData)) return kNoData;
    const QStringList files = FolderSnapshot(folder).changedSince(before);
    for (const QString& path : files) out << path.toStdString() << '\n';
    out.flush();
    // Success needs both the screen's own message and at least one new or changed file. The paths
    // have been printed by then, so a run that wrote files without that message lists them and
    // still returns kFailed.
    if (!dialogs.Informations().contains(written) || files.isEmpty()) {
        dialogs.Error(QStringLiteral("A execução terminou sem gerar arquivos."));
        return kFailed;
    }
    return kFilesWritten;
}

} // namespace sdx::host
