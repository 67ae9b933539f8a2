/*
 * A form with a data group box on the left and a menu strip on the right, holding a confirm button
 * and a label. The constructor creates the widgets without placing them, so SetClientArea must run
 * before the layout is usable. Activation comes through Activate, called from outside or from the
 * form's own window event, and runs FormActivate inside RunHandler.
 */
#include "TfrmRotiGeral.h"

#include "EventBinding.h"
#include "Glyphs.h"
#include "TButtonFlat.h"

#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>

namespace sdx {

TfrmRotiGeral::TfrmRotiGeral(QWidget* parent) : QWidget(parent) {
    // close() deletes the form, so it must live on the heap.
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
    sbtConfirma = new TButtonFlat(QStringLiteral("Confirmar"), GlyphIcon(Glyph::Confirm), panBotoes);
    sbtConfirma->setObjectName(QStringLiteral("sbtConfirma"));
    sbtConfirma->setToolTip(QStringLiteral("Confirmar"));
    lblCodTela = new QLabel(panMenu);
    lblCodTela->setObjectName(QStringLiteral("lblCodTela"));
    lblCodTela->setAlignment(Qt::AlignCenter);
}

TfrmRotiGeral::~TfrmRotiGeral() {
    // Derived parts are already destroyed here, so the callback must not reach into them.
    if (OnDestroyForm) OnDestroyForm();
}

void TfrmRotiGeral::FormCreate() {}

void TfrmRotiGeral::Activate() {
    RunHandler([this] { FormActivate(); });
}

void TfrmRotiGeral::SetClientArea(int width, int height, int dataWidth) {
    setFixedSize(width, height);
    grbDadosRel->setGeometry(0, 0, dataWidth, height);
    // With width 800 and dataWidth 700 the strip gets 100, panBotoes 96 and the button 92.
    int menuWidth = width - dataWidth;
    panMenu->setGeometry(dataWidth, 0, menuWidth, height);
    panBotoes->setGeometry(2, 2, menuWidth - 4, 52);
    sbtConfirma->setGeometry(2, 2, menuWidth - 8, 48);
    lblCodTela->setGeometry(1, height - 18, 52, 14);
}

bool TfrmRotiGeral::event(QEvent* e) {
    // Inside the host's MDI area the host reports activation; a top-level form (tests,
    // unattended runs) reports its own.
    if (e->type() == QEvent::WindowActivate && isWindow()) Activate();
    return QWidget::event(e);
}

} // namespace sdx
