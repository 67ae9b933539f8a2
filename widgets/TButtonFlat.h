#pragma once
// Flat button with a caption and a glyph; takes no part in the tab sequence.

#include <QToolButton>

#include <functional>

namespace sdx {

class TButtonFlat : public QToolButton {
    Q_OBJECT
public:
    explicit TButtonFlat(QWidget* parent = nullptr);
    TButtonFlat(const QString& caption, const QIcon& glyph, QWidget* parent = nullptr);

    // Runs through RunHandler on every click.
    std::function<void(TButtonFlat& sender)> OnClick;
};

} // namespace sdx
