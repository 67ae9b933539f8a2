#include "host/HostWindow.h"

#include "framework/Errors.h"
#include "framework/HostContext.h"
#include "host/PackageLoader.h"
#include "widgets/EventBinding.h"
#include "widgets/TfrmRotiGeral.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>

#include <algorithm>

namespace sdx::host {

namespace {

// The frame's own "Size" entry, in English or in Qt's Portuguese.
bool isSizeEntry(const QAction* action) {
    const QString text = QString(action->text()).remove(u'&');
    return text == QLatin1String("Size") || text == QLatin1String("Tamanho");
}

} // namespace

HostWindow::HostWindow(PackageLoader& loader, QWidget* parent)
    : QMainWindow(parent), loader_(loader), mdi_(new QMdiArea(this)) {
    setObjectName(QStringLiteral("HostWindow"));
    mdi_->setObjectName(QStringLiteral("mdiArea"));
    setCentralWidget(mdi_);
    QMenu* modules = menuBar()->addMenu(QStringLiteral("&Módulos"));
    returnFile_ = modules->addAction(QStringLiteral("Arquivo Padrão de Retorno"));
    returnFile_->setObjectName(QStringLiteral("actArquivoPadraoRetorno"));
    connect(returnFile_, &QAction::triggered, this, &HostWindow::OpenReturnFileScreen);

    // The child windows by keyboard, as in Windows' MDI hosts: Ctrl+F4 closes the active one,
    // Ctrl+Tab and Ctrl+Shift+Tab go to the next and the previous one.
    QMenu* windows = menuBar()->addMenu(QStringLiteral("&Janela"));
    closeChild_ = windows->addAction(QStringLiteral("&Fechar"), QKeySequence(Qt::CTRL | Qt::Key_F4),
                                     mdi_, &QMdiArea::closeActiveSubWindow);
    nextChild_ =
        windows->addAction(QStringLiteral("&Próxima"), QKeySequence(Qt::CTRL | Qt::Key_Tab), mdi_,
                           &QMdiArea::activateNextSubWindow);
    previousChild_ =
        windows->addAction(QStringLiteral("&Anterior"), mdi_, &QMdiArea::activatePreviousSubWindow);
    // X11 reports Shift+Tab as Backtab, which is the key the shortcut must match; the menu
    // shows the first sequence, the one the user presses.
    previousChild_->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                                  QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)});
    for (QAction* a : {closeChild_, nextChild_, previousChild_})
        a->setShortcutContext(Qt::WindowShortcut);
    connect(mdi_, &QMdiArea::subWindowActivated, this, &HostWindow::subWindowActivated);
    resize(1024, 700);
}

void HostWindow::OpenReturnFileScreen() {
    RunHandler([this] { loader_.entry("IniProc")(); });
}

void HostWindow::ShowForm(QWidget* form) {
    auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget());
    if (!sub) {
        sub = mdi_->addSubWindow(form, Qt::SubWindow | Qt::WindowTitleHint |
                                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                           Qt::WindowCloseButtonHint);
        // Closing the child window closes the screen, which destroys itself; the frame goes too.
        sub->setAttribute(Qt::WA_DeleteOnClose);
        // No icon of its own: the frame would show the toolkit's logo instead.
        QPixmap blank(16, 16);
        blank.fill(Qt::transparent);
        sub->setWindowIcon(QIcon(blank));
        // The frame's own close entry would share Ctrl+F4 with the window menu's, and a key
        // that two actions claim runs neither.
        if (QMenu* menu = sub->systemMenu())
            for (QAction* a : menu->actions()) {
                if (a->shortcuts().contains(closeChild_->shortcut())) a->setShortcuts({});
                // A screen of fixed size cannot be resized: no "Tamanho" that does nothing.
                if (isSizeEntry(a)) menu->removeAction(a);
            }
        sub->adjustSize();
        sub->setFixedSize(sub->size());
    }
    sub->showNormal();
    mdi_->setActiveSubWindow(sub);
}

void HostWindow::SaveActiveChildImage(const QString& path) const {
    QMdiSubWindow* sub = mdi_->activeSubWindow();
    QScreen* display = screen();
    if (!sub || !display)
        throw sdx::Error(QStringLiteral("Não há janela de tela aberta para gravar a imagem."));
    const QRect frame(sub->mapToGlobal(QPoint(0, 0)), sub->frameGeometry().size());
    const QPixmap image =
        display->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    if (image.isNull() || !image.save(path, "PNG"))
        throw sdx::Error(QStringLiteral("Não foi possível gravar a imagem \"%1\".").arg(path));
}

void HostWindow::CloseAllScreens() {
    mdi_->closeAllSubWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void HostWindow::closeEvent(QCloseEvent* e) {
    mdi_->closeAllSubWindows();
    // A child window that closed is hidden until it is deleted.
    const QList<QMdiSubWindow*> children = mdi_->subWindowList();
    if (std::none_of(children.begin(), children.end(),
                     [](const QMdiSubWindow* sub) { return sub->isVisible(); })) {
        QMainWindow::closeEvent(e);
        return;
    }
    // A screen waits for its run to end; the window closes once that screen has gone.
    e->ignore();
    if (closeWhenScreensClosed_) return;
    closeWhenScreensClosed_ = true;
    for (QMdiSubWindow* sub : children)
        if (auto* form = qobject_cast<TfrmRotiGeral*>(sub->widget()))
            connect(form, &TfrmRotiGeral::closedAfterRun, this, [this] {
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        closeWhenScreensClosed_ = false;
                        close();
                    },
                    Qt::QueuedConnection);
            });
}

void HostWindow::subWindowActivated(QMdiSubWindow* window) {
    if (!window || window == activeChild_) return;
    activeChild_ = window;
    if (auto* form = qobject_cast<TfrmRotiGeral*>(window->widget())) form->Activate();
}

} // namespace sdx::host
