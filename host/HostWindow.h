#pragma once
// The host's main window: the modules' screens as child windows of an MDI area, opened from
// the "Módulos" menu; the "Janela" menu moves between them and closes them by keyboard.

#include <QMainWindow>
#include <QPointer>

class QAction;
class QMdiArea;
class QMdiSubWindow;

namespace sdx::host {

class PackageLoader;

class HostWindow : public QMainWindow {
    Q_OBJECT
public:
    // `loader` serves the menu entry and must outlive the window.
    explicit HostWindow(PackageLoader& loader, QWidget* parent = nullptr);

    QMdiArea* mdiArea() const { return mdi_; }
    // The menu entry "Arquivo Padrão de Retorno".
    QAction* returnFileAction() const { return returnFile_; }
    // The "Janela" menu: close the active child window (Ctrl+F4), the next (Ctrl+Tab) and the
    // previous one (Ctrl+Shift+Tab).
    QAction* closeChildAction() const { return closeChild_; }
    QAction* nextChildAction() const { return nextChild_; }
    QAction* previousChildAction() const { return previousChild_; }

    // Loads the package and runs its IniProc through the usual error handling.
    void OpenReturnFileScreen();

    // Shows a module's screen as a child window of the fixed size of the screen; a screen
    // already in a child window is brought to the front.
    void ShowForm(QWidget* form);

    // Saves the active child window, frame included, as the display shows it (read back from
    // the display's own picture, not painted anew) into a PNG file. Raises Error.
    void SaveActiveChildImage(const QString& path) const;

    // Closes every child window, which destroys the screens in them.
    void CloseAllScreens();

protected:
    // Closes the child windows first; a screen whose run is working cancels it and closes
    // when it has ended, and the window closes then.
    void closeEvent(QCloseEvent* e) override;

private:
    // Activation of a child window runs the activation handler of the screen it holds, once
    // per change of the active child: not when the program regains the focus.
    void subWindowActivated(QMdiSubWindow* window);

    PackageLoader& loader_;
    QMdiArea* mdi_;
    QAction* returnFile_;
    QAction* closeChild_;
    QAction* nextChild_;
    QAction* previousChild_;
    QPointer<QMdiSubWindow> activeChild_;
    bool closeWhenScreensClosed_ = false;
};

} // namespace sdx::host
