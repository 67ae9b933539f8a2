#include "widgets/TfrmRotiGeral.h"

#include "widgets/EventBinding.h"
#include "widgets/Glyphs.h"
#include "widgets/TButtonFlat.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMdiSubWindow>
#include <QShortcut>
#include <QTimer>

namespace sdx {

TfrmRotiGeral::TfrmRotiGeral(QWidget* parent) : QWidget(parent) {
    // Closing deletes the form, so it must live on the heap, and a plain pointer to it dangles
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);

    grbDadosRel = new QGroupBox(this);
    grbDadosRel->setObjectName(QStringLiteral("grbDadosRel"));
    panMenu = new QFrame(this);
    panMenu->setObjectName(QStringLiteral("panMenu"));
    panMenu->setFrameShape(QFrame::StyledPanel);
    panBotoes = new QFrame(panMenu);
    panBotoes->setObjectName(QStringLiteral("panBotoes"));
    sbtConfirma =
        new TButtonFlat(QStringLiteral("Confirmar"), GlyphIcon(Glyph::Confirm), panBotoes);
    sbtConfirma->setObjectName(QStringLiteral("sbtConfirma"));
    // The confirm button takes no focus; Ctrl+Enter (either Enter key) presses it from any
    // control of the screen.
    sbtConfirma->setToolTip(QStringLiteral("Confirmar (Ctrl+Enter)"));
    // The shortcuts belong to the form, not to the button, so they fire even while the button is
    // hidden; the visibility test keeps such a press from clicking it.
    for (QKeySequence keys : ConfirmShortcuts()) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, sbtConfirma, [this] {
            if (sbtConfirma->isEnabled() && sbtConfirma->isVisible()) sbtConfirma->click();
        });
    }
    sbtConfirma->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    lblCodTela = new QLabel(panMenu);
    lblCodTela->setObjectName(QStringLiteral("lblCodTela"));
    lblCodTela->setAlignment(Qt::AlignCenter);
    QFont small = font;
    small.setPixelSize(9);
    lblCodTela->setFont(small);
    QFont caption = font;
    caption.setPixelSize(9);
    sbtConfirma->setFont(caption);
}

QList<QKeySequence> TfrmRotiGeral::ConfirmShortcuts() {
    return {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)};
}

// The deriving class's part is already gone when the callback runs, so the callback must not rely
// on it. The base members and child widgets still exist.
TfrmRotiGeral::~TfrmRotiGeral() {
    if (OnDestroyForm) OnDestroyForm();
}

void TfrmRotiGeral::FormCreate() {}

void TfrmRotiGeral::Activate() {
    RunHandler([this] { FormActivate(); });
}

void TfrmRotiGeral::SetClientArea(int width, int height, int dataWidth) {
    setFixedSize(width, height);
    grbDadosRel->setGeometry(0, 0, dataWidth, height);
    // With width 800 and dataWidth 740 the menu column is 60 wide and the button 58.
    int menuWidth = width - dataWidth;
    panMenu->setGeometry(dataWidth, 0, menuWidth, height);
    panBotoes->setGeometry(1, 2, menuWidth - 2, 52);
    sbtConfirma->setGeometry(0, 1, menuWidth - 2, 50);
    lblCodTela->setGeometry(1, height - 18, 52, 14);
}

TfrmRotiGeral::RunScope::RunScope(TfrmRotiGeral& form, std::function<void()> cancel) : form_(form) {
    form_.runCancel_ = std::move(cancel);
    form_.closeAfterRun_ = false;
}

TfrmRotiGeral::RunScope::~RunScope() {
    form_.runCancel_ = {};
    if (!form_.closeAfterRun_) return;
    // After the handler that ran the run has returned: the screen is not destroyed under it.
    QTimer::singleShot(0, &form_, [form = &form_] {
        form->closeAfterRun_ = false;
        emit form->closedAfterRun();
        // Inside the host's MDI area the child window goes with the screen.
        if (auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget())) sub->close();
        else form->close();
    });
}

void TfrmRotiGeral::closeEvent(QCloseEvent* e) {
    if (!runCancel_) {
        QWidget::closeEvent(e);
        return;
    }
    e->ignore();
    if (closeAfterRun_) return;
    closeAfterRun_ = true;
    // A copy: the cancel may end the run, and the scope with it, while it runs.
    const std::function<void()> cancel = runCancel_;
    cancel();
}

bool TfrmRotiGeral::event(QEvent* e) {
    // Inside the host's MDI area the host reports activation; a top-level form (tests,
    // unattended runs) reports its own.
    if (e->type() == QEvent::WindowActivate && isWindow()) Activate();
    return QWidget::event(e);
}

} // namespace sdx
