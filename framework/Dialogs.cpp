/*
 * Forwards the dialog shorthands to the one installed Dialogs object, held by a plain pointer that
 * is not deleted here.
 */
#include "framework/Dialogs.h"

#include "framework/Errors.h"

namespace sdx {

namespace {
Dialogs* g_dialogs = nullptr;
}

Dialogs& CurrentDialogs() {
    if (!g_dialogs) throw std::logic_error("no Dialogs installed");
    return *g_dialogs;
}

void SetCurrentDialogs(Dialogs* dialogs) { g_dialogs = dialogs; }

void MensErro(const QString& text, bool abort) {
    // Shown before the throw, since EAbort carries no text for the user.
    CurrentDialogs().Error(text);
    if (abort) throw EAbort();
}

void ActiveShowAvi(QWidget*, int, const QString& text) { CurrentDialogs().ShowWait(text); }

void DeactiveShowAvi() { CurrentDialogs().HideWait(); }

} // namespace sdx
