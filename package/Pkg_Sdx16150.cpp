#include "package/Pkg_Sdx16150.h"

#include "framework/HostContext.h"
#include "package/ModuleState.h"
#include "screen/TfrmArqPadraoRetorno.h"

#include <QApplication>

TfrmArqPadraoRetorno* frmArqPadraoRetorno = nullptr;
bool boIdCriado = false;

namespace {

// The unit's initialisation, run when the library is loaded: no screen exists yet.
struct UnitInitialisation {
    UnitInitialisation() { boIdCriado = false; }
} unitInitialisation;

// The hourglass while the screen is made, restored on every path.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

void CriaArqPadraoRetorno() {
    {
        WaitCursor cursor;
        if (!boIdCriado) {
            auto* form = new TfrmArqPadraoRetorno();
            try {
                form->FormCreate();
            } catch (...) {
                delete form;
                throw;
            }
            // Closing the screen destroys it: the next call then makes a fresh one.
            form->OnDestroyForm = [] {
                frmArqPadraoRetorno = nullptr;
                boIdCriado = false;
            };
            frmArqPadraoRetorno = form;
            boIdCriado = true;
        }
    }
    const auto& show = sdx::CurrentHost().showForm;
    if (show) show(frmArqPadraoRetorno);
    else {
        frmArqPadraoRetorno->show();
        frmArqPadraoRetorno->raise();
        frmArqPadraoRetorno->activateWindow();
    }
}

void IniProc() { CriaArqPadraoRetorno(); }
