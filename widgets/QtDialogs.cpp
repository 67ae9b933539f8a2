#include "widgets/QtDialogs.h"

#include "framework/DataSet.h"
#include "framework/Errors.h"
#include "widgets/FolderChooser.h"
#include "widgets/PickListDialog.h"
#include "widgets/WaitOverlay.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

namespace sdx {

namespace {
// A dialog opened while the wait layer shows gets the normal pointer for its lifetime.
class NormalCursor {
public:
    // The flag is taken once, so the destructor restores the cursor exactly when the constructor
    // pushed one, even if the wait layer goes away while the dialog is open.
    explicit NormalCursor(bool waiting) : active_(waiting) {
        if (active_) QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~NormalCursor() {
        if (active_) QApplication::restoreOverrideCursor();
    }
    // A copy would pop the override cursor a second time for one push.
    NormalCursor(const NormalCursor&) = delete;
    NormalCursor& operator=(const NormalCursor&) = delete;

private:
    bool active_;
};

// A modal dialog's lifetime: afterwards the window that was active gets the focus back, with
// the control that had it. Some window managers leave no window active once a dialog (or a
// dialog opened from a dialog) closes, and the keys would then go nowhere.
class ReturnFocus {
public:
    explicit ReturnFocus(QWidget* fallback)
        : window_(QApplication::activeWindow() ? QApplication::activeWindow() : fallback),
          focus_(QApplication::focusWidget()) {}
    ~ReturnFocus() {
        if (!window_) return;
        window_->activateWindow();
        if (focus_ && focus_->window() == window_ && focus_->isEnabled())
            focus_->setFocus(Qt::ActiveWindowFocusReason);
    }
    ReturnFocus(const ReturnFocus&) = delete;
    ReturnFocus& operator=(const ReturnFocus&) = delete;

private:
    QPointer<QWidget> window_;
    QPointer<QWidget> focus_;
};

// What every dialog of the seam shows under.
class DialogScope {
public:
    DialogScope(bool waiting, QWidget* window) : cursor_(waiting), focus_(window) {}

private:
    NormalCursor cursor_;
    ReturnFocus focus_;
};
} // namespace

QtDialogs::~QtDialogs() {
    // The layer is a child of the window it covers; if that window has already destroyed it, the
    // QPointer reads null and there is nothing left to delete.
    if (wait_) {
        wait_->HideWait();
        delete wait_;
    }
}

void QtDialogs::SetMainWindow(QWidget* window) { main_ = window; }

QWidget* QtDialogs::MainWindow() const {
    if (main_) return main_;
    return QApplication::activeWindow();
}

void QtDialogs::Error(const QString& text) {
    DialogScope scope(WaitShown(), MainWindow());
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Erro"), text, QMessageBox::Ok,
                    MainWindow());
    box.exec();
}

void QtDialogs::Information(const QString& text) {
    DialogScope scope(WaitShown(), MainWindow());
    QMessageBox box(QMessageBox::Information, QStringLiteral("Informação"), text, QMessageBox::Ok,
                    MainWindow());
    box.exec();
}

bool QtDialogs::emptyList(const PickRequest& request) {
    if (!request.dataSet)
        throw sdx::Error(QStringLiteral("A lista \"%1\" não tem dados.").arg(request.title));
    if (request.dataSet->RecordCount() > 0) return false;
    Information(request.emptyMessage.isEmpty() ? QStringLiteral("Nenhum registro encontrado.")
                                               : request.emptyMessage);
    return true;
}

std::optional<std::size_t> QtDialogs::PickOne(const PickRequest& request) {
    if (emptyList(request)) return std::nullopt;
    DialogScope scope(WaitShown(), MainWindow());
    PickListDialog dialog(request, PickListDialog::Mode::Single, MainWindow());
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.pickedPosition();
}

std::optional<QStringList> QtDialogs::PickMany(const PickRequest& request) {
    if (emptyList(request)) return std::nullopt;
    DialogScope scope(WaitShown(), MainWindow());
    PickListDialog dialog(request, PickListDialog::Mode::Multi, MainWindow());
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.markedKeys();
}

std::optional<QString> QtDialogs::ChooseFolder() {
    DialogScope scope(WaitShown(), MainWindow());
    return FolderChooser::choose(MainWindow());
}

void QtDialogs::ShowWait(const QString& text) {
    QWidget* window = MainWindow();
    if (wait_ && wait_->parentWidget() != window) {
        // The main window changed since the last wait: a layer over the new one.
        wait_->HideWait();
        // Deleting clears the QPointer, which is what makes the test below build a layer for the
        // new window.
        delete wait_;
    }
    if (!window) return; // no window to cover (nothing is shown yet)
    if (!wait_) wait_ = new WaitOverlay(window);
    // HideWait emptied the layer's callback, so the stored one is given again at the start of each
    // wait.
    wait_->SetCancel(cancel_);
    wait_->ShowWait(text);
}

void QtDialogs::WaitProgress(qint64 done, qint64 total) {
    if (wait_) wait_->Progress(done, total);
}

void QtDialogs::HideWait() {
    if (wait_) {
        // Only the layer's copy is dropped; cancel_ keeps its value until SetWaitCancel replaces
        // it.
        wait_->SetCancel({});
        wait_->HideWait();
    }
}

void QtDialogs::SetWaitCancel(std::function<void()> cancel) {
    cancel_ = std::move(cancel);
    if (wait_) wait_->SetCancel(cancel_);
}

WaitOverlay* QtDialogs::waitLayer() const { return wait_; }

// WaitShown() comes first because it is false for a null wait_, which the second call would
// dereference.
bool QtDialogs::WaitTakesInput() const { return WaitShown() && wait_->CancelOffered(); }

bool QtDialogs::WaitShown() const { return wait_ && wait_->Shown(); }

} // namespace sdx
