#include "widgets/EventBinding.h"

#include "framework/Dialogs.h"
#include "framework/Errors.h"
#include "widgets/TfrmRotiGeral.h"

#include <QApplication>
#include <QFocusEvent>
#include <QWidget>

namespace sdx {

void HandleHostError(const QString& text) { CurrentDialogs().Error(text); }

void RunHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const EAbort&) {
        // The user has been told already.
    } catch (const std::exception& e) {
        HandleHostError(errorText(e));
    } catch (...) {
        HandleHostError(QStringLiteral("Erro inesperado."));
    }
}

namespace {

// The screen a control belongs to: its base form, or for a control outside any form its
// window. Every child window of an MDI host shares the host's window, so the window alone
// cannot tell two screens apart.
QWidget* screenOf(QWidget* w) {
    for (QWidget* p = w; p; p = p->parentWidget())
        if (qobject_cast<TfrmRotiGeral*>(p)) return p;
    return w->window();
}

// Watches one control's focus. A control counts as entered once it received the focus; a
// focus-out that goes elsewhere in the window is its exit. A control that never got its
// focus-in (the focus was sent back before it arrived) has no exit.
class ExitFilter : public QObject {
public:
    ExitFilter(QWidget* control, std::function<void()> handler)
        : QObject(control), control_(control), handler_(std::move(handler)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != control_) return false;
        if (event->type() == QEvent::FocusIn) {
            entered_ = true;
        } else if (event->type() == QEvent::FocusOut && entered_) {
            auto reason = static_cast<QFocusEvent*>(event)->reason();
            bool moved = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                         reason == Qt::MouseFocusReason || reason == Qt::OtherFocusReason ||
                         reason == Qt::ShortcutFocusReason;
            QWidget* next = QApplication::focusWidget();
            // Only a move to another visible control of the same screen is an exit: not the
            // focus going to another child window, nor the screen closing (its hidden
            // controls hand the focus on while they go).
            QWidget* screen = screenOf(control_);
            if (moved && next && next != control_ && screen->isVisible() &&
                control_->isVisibleTo(screen) && screen->isAncestorOf(next) &&
                next->isVisibleTo(screen)) {
                entered_ = false;
                RunHandler(handler_);
            }
        }
        return false;
    }

private:
    QWidget* control_;
    std::function<void()> handler_;
    bool entered_ = false;
};

} // namespace

void OnExit(QWidget* control, std::function<void()> handler) {
    // A composite control (a date edit with its button) reports focus on its focus proxy.
    QWidget* target = control->focusProxy() ? control->focusProxy() : control;
    auto* filter = new ExitFilter(target, std::move(handler));
    target->installEventFilter(filter);
}

} // namespace sdx
