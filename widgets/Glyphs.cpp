/*
 * Paints the button pictures as vector shapes on transparent pixmaps. The draw functions share one
 * grid of 16 by 16 logical units, and the pixmap's device pixel ratio scales it, so none of them
 * needs to know the real size. GlyphPixmap chooses the palette for the enabled or disabled state
 * and passes it with the painter to the glyph's draw function; GlyphIcon gathers both states at
 * two scales.
 */
#include "widgets/Glyphs.h"

#include <QPainter>
#include <QPainterPath>

namespace sdx {

namespace {

struct Colours {
    QColor line;   // outlines
    QColor fill;   // main surface
    QColor accent; // highlight (lens glass, calendar header)
    QColor mark;   // the check mark
};

Colours coloursFor(bool enabled) {
    if (enabled)
        return {QColor(0x33, 0x33, 0x33), QColor(0xF2, 0xC1, 0x4E), QColor(0x2A, 0x6F, 0xDB),
                QColor(0x1E, 0x8E, 0x3E)};
    return {QColor(0x9A, 0x9A, 0x9A), QColor(0xD8, 0xD8, 0xD8), QColor(0xB4, 0xB4, 0xB4),
            QColor(0xA8, 0xA8, 0xA8)};
}

void drawSearch(QPainter& p, const Colours& c) {
    p.setPen(QPen(c.line, 1.6));
    p.setBrush(QColor(c.accent.red(), c.accent.green(), c.accent.blue(), 60));
    p.drawEllipse(QPointF(6.5, 6.5), 4.5, 4.5);
    // The lens rim crosses the diagonal at about 9.7 (6.5 + 4.5 x 0.707), so a handle starting at
    // 10 joins it without a gap.
    p.setPen(QPen(c.line, 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10.0, 10.0), QPointF(14.2, 14.2));
}

void drawCalendar(QPainter& p, const Colours& c) {
    p.setPen(QPen(c.line, 1.0));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 2.5, 13, 12));
    p.setBrush(c.accent);
    p.drawRect(QRectF(1.5, 2.5, 13, 3));
    p.setPen(Qt::NoPen);
    p.setBrush(c.line);
    // Day cells start at x 3, 6, 9 and 12 and at y 7, 9.5 and 12; the last ends at 13.6 by 13.5,
    // inside the frame's edge at 14.5.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col) p.drawRect(QRectF(3 + col * 3, 7 + row * 2.5, 1.6, 1.5));
    p.setPen(QPen(c.line, 1.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4.5, 1), QPointF(4.5, 3.5));
    p.drawLine(QPointF(11.5, 1), QPointF(11.5, 3.5));
}

void drawFolder(QPainter& p, const Colours& c) {
    p.setPen(QPen(c.line, 1.0));
    p.setBrush(c.fill.darker(115));
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(6.0, 3.5);
    back.lineTo(7.5, 5.0);
    back.lineTo(14.5, 5.0);
    back.lineTo(14.5, 13.5);
    back.lineTo(1.5, 13.5);
    back.closeSubpath();
    p.drawPath(back);
    // Painted after the darker back, so the flap covers it and leaves its top edge showing.
    p.setBrush(c.fill);
    QPainterPath front;
    front.moveTo(1.5, 13.5);
    front.lineTo(3.5, 7.0);
    front.lineTo(15.5, 7.0);
    front.lineTo(14.5, 13.5);
    front.closeSubpath();
    p.drawPath(front);
}

void drawConfirm(QPainter& p, const Colours& c) {
    p.setPen(QPen(c.mark, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(2.5, 8.5);
    path.lineTo(6.5, 12.5);
    path.lineTo(13.5, 3.5);
    p.drawPath(path);
}

} // namespace

QPixmap GlyphPixmap(Glyph glyph, bool enabled, qreal devicePixelRatio) {
    const int side = qRound(16 * devicePixelRatio);
    QPixmap pm(side, side);
    // Set before the painter opens, so that it maps logical units to real pixels: at a ratio of 2,
    // x = 16 falls at 32.
    pm.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap holds undefined content until filled.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    Colours c = coloursFor(enabled);
    switch (glyph) {
    case Glyph::Search: drawSearch(p, c); break;
    case Glyph::Calendar: drawCalendar(p, c); break;
    case Glyph::Folder: drawFolder(p, c); break;
    case Glyph::Confirm: drawConfirm(p, c); break;
    }
    return pm;
}

QIcon GlyphIcon(Glyph glyph) {
    QIcon icon;
    for (qreal dpr : {1.0, 2.0}) {
        icon.addPixmap(GlyphPixmap(glyph, true, dpr), QIcon::Normal);
        icon.addPixmap(GlyphPixmap(glyph, false, dpr), QIcon::Disabled);
    }
    return icon;
}

} // namespace sdx
