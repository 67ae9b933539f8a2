#include "widgets/WaitOverlay.h"

#include <QApplication>
#include <QEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace sdx {

WaitOverlay::WaitOverlay(QWidget* window) : QWidget(window), window_(window) {
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    window->installEventFilter(this);
}

WaitOverlay::~WaitOverlay() {
    if (shown_) HideWait();
}

QString WaitOverlay::ProgressText(qint64 done, qint64 total) {
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    return QStringLiteral("%1 de %2 linhas").arg(br.toString(done), br.toString(total));
}

void WaitOverlay::ShowWait(const QString& text) {
    text_ = text.isEmpty() ? QStringLiteral("Aguarde...") : text;
    progress_.clear();
    if (!shown_) {
        shown_ = true;
        // Keyboard input anywhere in the window is dropped while the layer shows.
        qApp->installEventFilter(this);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    if (window_) setGeometry(window_->rect());
    show();
    raise();
    paintNow();
}

void WaitOverlay::Progress(qint64 done, qint64 total) {
    if (!shown_) return;
    progress_ = ProgressText(done, total);
    paintNow();
}

void WaitOverlay::HideWait() {
    if (!shown_) return;
    shown_ = false;
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
    hide();
    progress_.clear();
}

void WaitOverlay::paintNow() {
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void WaitOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 70));

    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 1.2);
    f.setBold(true);
    QFontMetrics big(f), small(font());
    const int pad = 18;
    int w = std::max(big.horizontalAdvance(text_), small.horizontalAdvance(progress_)) + 2 * pad;
    w = std::clamp(w, 220, std::max(220, width() - 40));
    int h = big.height() + 2 * pad + (progress_.isEmpty() ? 0 : small.height() + 6);
    QRect box((width() - w) / 2, (height() - h) / 2, w, h);

    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.setBrush(palette().color(QPalette::Window));
    p.drawRoundedRect(box, 6, 6);
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(f);
    QRect textRect(box.left() + pad, box.top() + pad, box.width() - 2 * pad, big.height());
    p.drawText(textRect, Qt::AlignCenter, big.elidedText(text_, Qt::ElideRight, textRect.width()));
    if (!progress_.isEmpty()) {
        p.setFont(font());
        p.drawText(QRect(textRect.left(), textRect.bottom() + 6, textRect.width(), small.height()),
                   Qt::AlignCenter, progress_);
    }
}

bool WaitOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Resize) {
        setGeometry(window_->rect());
        return false;
    }
    if (!shown_ || !window_) return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || w->window() != window_->window()) return false;
        // An accepted override keeps menu and action shortcuts from firing; the key press
        // that follows is dropped here too.
        event->accept();
        return true;
    }
    default: return false;
    }
}

// The layer covers the window: whatever the mouse does there ends here.
void WaitOverlay::mousePressEvent(QMouseEvent* event) { event->accept(); }
void WaitOverlay::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void WaitOverlay::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void WaitOverlay::wheelEvent(QWheelEvent* event) { event->accept(); }

} // namespace sdx
