/*
 * Turns a click, or a shortcut key caught on the associated control, into one call of Press. Press
 * either runs OnClick alone or goes through OnBeforePesq, the modal pick list, the move of the
 * data set and OnAfterPesq, then gives the focus back to the control. The whole sequence is one
 * handler under RunHandler, so the error for a missing data source is raised inside it.
 */
#include "widgets/TBtnPesquisa.h"

#include "framework/DataSet.h"
#include "framework/Dialogs.h"
#include "framework/Errors.h"
#include "widgets/EventBinding.h"
#include "widgets/Glyphs.h"

#include <QKeyEvent>

namespace sdx {

QString HintWithShortcut(const QString& hint, const QKeySequence& shortcut) {
    if (shortcut.isEmpty()) return hint;
    return QStringLiteral("%1 (%2)").arg(hint, shortcut.toString(QKeySequence::NativeText));
}

TBtnPesquisa::TBtnPesquisa(QWidget* parent) : QToolButton(parent) {
    setFixedSize(21, 21);
    setIcon(GlyphIcon(Glyph::Search));
    setIconSize(QSize(16, 16));
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QToolButton::clicked, this, &TBtnPesquisa::Press);
}

bool TBtnPesquisa::IsShortcut(const QKeyEvent& key) {
    // Arrow keys can carry KeypadModifier on some platforms, so it is dropped before the exact
    // comparison: Alt+Down passes, Ctrl+Alt+Down does not.
    const auto mods = key.modifiers() & ~Qt::KeypadModifier;
    return (key.key() == Qt::Key_F4 && mods == Qt::NoModifier) ||
           (key.key() == Qt::Key_Down && mods == Qt::AltModifier);
}

void TBtnPesquisa::SetAssociate(QWidget* control) {
    // Without this the previous control's keys would go on pressing the button; a null control
    // just ends the watching.
    if (watched_) watched_->removeEventFilter(this);
    associate_ = control;
    watched_ = control && control->focusProxy() ? control->focusProxy() : control;
    if (watched_) watched_->installEventFilter(this);
}

void TBtnPesquisa::SetHint(const QString& hint) {
    hint_ = hint;
    setToolTip(HintWithShortcut(hint, Shortcut()));
}

bool TBtnPesquisa::eventFilter(QObject* watched, QEvent* event) {
    // While the button is disabled the key is not consumed and goes on to the control.
    if (watched == watched_ && event->type() == QEvent::KeyPress &&
        IsShortcut(*static_cast<QKeyEvent*>(event)) && isEnabled()) {
        Press();
        return true;
    }
    return false;
}

void TBtnPesquisa::Press() {
    RunHandler([this] {
        if (OnClick) {
            OnClick(*this);
            return;
        }
        bool flag = true;
        if (OnBeforePesq) OnBeforePesq(*this, flag);
        if (!flag) return;
        if (!DataSource || !DataSource->DataSet)
            throw sdx::Error(QStringLiteral("O botão de pesquisa \"%1\" não tem fonte de dados.")
                                 .arg(Title.isEmpty() ? objectName() : Title));
        TDataSet& ds = *DataSource->DataSet;
        PickRequest request;
        request.title = Title;
        request.dataSet = &ds;
        request.emptyMessage = EmptyError;
        std::optional<std::size_t> picked = CurrentDialogs().PickOne(request);
        if (!picked) return;
        // The move comes before OnAfterPesq so that the handler reads the picked row.
        ds.SetRecNo(*picked);
        if (OnAfterPesq) OnAfterPesq(*this);
        // Tested after the handler, which may have hidden, disabled or destroyed the control; a
        // destroyed one reads as null.
        if (associate_ && associate_->isVisible() && associate_->isEnabled())
            associate_->setFocus(Qt::OtherFocusReason);
    });
}

} // namespace sdx
