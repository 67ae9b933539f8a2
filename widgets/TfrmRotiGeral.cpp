/*
 * Builds the shared skeleton of a screen and passes its life-cycle events on to the deriving
 * class. The constructor creates and styles the parts but gives them no position; SetClientArea
 * does that. Activation goes through Activate to the virtual FormActivate, whether it comes from
 * outside or from the form's own event handler.
 */
#include "widgets/TfrmRotiGeral.h"

#include "widgets/EventBinding.h"
#include "widgets/Glyphs.h"
#include "widgets/TButtonFlat.h"

#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QShortcut>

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

bool TfrmRotiGeral::event(QEvent* e) {
    // Inside the host's MDI area the host reports activation; a top-level form (tests,
    // unattended runs) reports its own.
    if (e->type() == QEvent::WindowActivate && isWindow()) Activate();
    return QWidget::event(e);
}

} // namespace sdx
