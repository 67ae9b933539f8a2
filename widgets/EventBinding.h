#pragma once
// Every event handler of a screen runs through RunHandler: the silent abort (EAbort) ends
// the handler quietly, any other exception goes to the host's usual error handling (an error
// dialog with the exception's own text). No exception ever crosses Qt's event loop.

#include <QObject>

#include <functional>

class QWidget;

namespace sdx {

void RunHandler(const std::function<void()>& handler);

// The host's usual error handling: shows the text in an error dialog.
void HandleHostError(const QString& text);

// Exit event: runs `handler` (through RunHandler) when the focus leaves `control` for another
// control of the same screen (its TfrmRotiGeral, else its window), by Tab, Backtab, the
// mouse or code; not when the window is deactivated, a popup or dialog takes the focus, the
// focus goes to another child window of the host, or the screen closes.
void OnExit(QWidget* control, std::function<void()> handler);

} // namespace sdx
