#pragma once
// The framework's small button pictures, drawn in code so no image file has to ship.

#include <QIcon>
#include <QPixmap>

namespace sdx {

enum class Glyph { Search, Calendar, Folder, Confirm };

// The glyph at 16 x 16 logical pixels (`devicePixelRatio` times as many real ones), in its
// normal colours or greyed for a disabled control.
QPixmap GlyphPixmap(Glyph glyph, bool enabled = true, qreal devicePixelRatio = 1.0);

// An icon holding the normal and the disabled look, at 1x and 2x.
QIcon GlyphIcon(Glyph glyph);

} // namespace sdx
