#include "host/HostWindow.h"

#include "framework/HostContext.h"
#include "host/PackageLoader.h"
#include "widgets/EventBinding.h"
#include "widgets/TfrmRotiGeral.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPixmap>

namespace sdx::host {

HostWindow::HostWindow(PackageLoader& loader, QWidget* parent)
    : QMainWindow(parent), loader_(loader), mdi_(new QMdiArea(this)) {
    setObjectName(QStringLiteral("HostWindow"));
    mdi_->setObjectName(QStringLiteral("mdiArea"));
    setCentralWidget(mdi_);
    QMenu* modules = menuBar()->addMenu(QStringLiteral("&Módulos"));
    returnFile_ = modules->addAction(QStringLiteral("Arquivo Padrão de Retorno"));
    returnFile_->setObjectName(QStringLiteral("actArquivoPadraoRetorno"));
    connect(returnFile_, &QAction::triggered, this, &HostWindow::OpenReturnFileScreen);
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
        sub->adjustSize();
        sub->setFixedSize(sub->size());
    }
    sub->showNormal();
    mdi_->setActiveSubWindow(sub);
}

void HostWindow::CloseAllScreens() {
    mdi_->closeAllSubWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void HostWindow::subWindowActivated(QMdiSubWindow* window) {
    if (!window) return;
    if (auto* form = qobject_cast<TfrmRotiGeral*>(window->widget())) form->Activate();
}

} // namespace sdx::host
