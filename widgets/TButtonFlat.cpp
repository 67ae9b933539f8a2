/*
 * Sends each click to OnClick through RunHandler; the handler is looked up at click time, so it
 * can be assigned after construction, and a click without one does nothing.
 */
#include "widgets/TButtonFlat.h"

#include "widgets/EventBinding.h"

namespace sdx {

TButtonFlat::TButtonFlat(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(16, 16));
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QToolButton::clicked, this, [this] {
        if (OnClick) RunHandler([this] { OnClick(*this); });
    });
}

TButtonFlat::TButtonFlat(const QString& caption, const QIcon& glyph, QWidget* parent)
    : TButtonFlat(parent) {
    setText(caption);
    setIcon(glyph);
}

} // namespace sdx
