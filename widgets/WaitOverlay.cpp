/*
 * Dims a window and shows a centred message box over it while long work runs. ShowWait installs an
 * application-wide event filter and pushes the wait cursor, and HideWait undoes both, with shown_
 * keeping the two in pairs. Painting and button placement both take their geometry from boxRect,
 * which depends on text_, progress_ and cancel_, so these are set before either happens.
 */
#include "widgets/WaitOverlay.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace sdx {

WaitOverlay::WaitOverlay(QWidget* window)
    : QWidget(window), window_(window),
      cancelButton_(new QPushButton(QStringLiteral("Cancelar"), this)) {
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    cancelButton_->setFocusPolicy(Qt::NoFocus);
    cancelButton_->setCursor(Qt::ArrowCursor);
    cancelButton_->hide();
    connect(cancelButton_, &QPushButton::clicked, this, &WaitOverlay::cancel);
    hide();
    // This filter follows the window's resizes and stays on while the layer is hidden, apart from
    // the application filter that ShowWait adds.
    window->installEventFilter(this);
}

WaitOverlay::~WaitOverlay() {
    // Without this the override cursor would outlive the layer, since it belongs to the
    // application.
    if (shown_) HideWait();
}

QString WaitOverlay::ProgressText(qint64 done, qint64 total) {
    // The locale is fixed so that the digit grouping matches the Portuguese text whatever the
    // system's settings are.
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    return QStringLiteral("%1 de %2 linhas").arg(br.toString(done), br.toString(total));
}

void WaitOverlay::ShowWait(const QString& text) {
    text_ = text.isEmpty() ? QStringLiteral("Aguarde...") : text;
    progress_.clear();
    // Override cursors stack: a second push on a repeated call would need a second restore, and
    // HideWait does just one.
    if (!shown_) {
        shown_ = true;
        // Keyboard input anywhere in the window is dropped while the layer shows.
        qApp->installEventFilter(this);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    if (window_) setGeometry(window_->rect());
    placeCancelButton();
    show();
    raise();
    paintNow();
}

void WaitOverlay::Progress(qint64 done, qint64 total) {
    if (!shown_) return;
    progress_ = ProgressText(done, total);
    // The first progress text makes the box taller, which moves the button.
    placeCancelButton();
    paintNow();
}

void WaitOverlay::SetCancel(std::function<void()> cancel) {
    cancel_ = std::move(cancel);
    cancelButton_->setVisible(bool(cancel_));
    placeCancelButton();
    if (shown_) paintNow();
}

void WaitOverlay::cancel() {
    if (!cancel_) return;
    // A copy: the cancel may take the offer away while it runs.
    const std::function<void()> run = cancel_;
    run();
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
    // Delivers pending events other than user input, so timers and queued calls may run inside
    // ShowWait, Progress or SetCancel. Mouse and key events stay queued until a later event loop
    // takes them.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

namespace {
constexpr int kPad = 18;

// Enlarges by a fifth in the font's own unit: 10 points become 12, and 11 pixels become 13 after
// truncation.
QFont bigFont(const QFont& base) {
    QFont f = base;
    // A font given in pixels has no point size.
    if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * 1.2);
    else f.setPixelSize(int(f.pixelSize() * 1.2));
    f.setBold(true);
    return f;
}
} // namespace

QRect WaitOverlay::boxRect() const {
    const QFontMetrics big(bigFont(font())), small(font());
    int w = std::max(big.horizontalAdvance(text_), small.horizontalAdvance(progress_)) + 2 * kPad;
    // The inner max keeps the upper bound from falling below 220, as std::clamp requires. A window
    // 800 wide allows a box up to 760; one 200 wide still gets 220, centred with its left edge at
    // -10.
    w = std::clamp(w, 220, std::max(220, width() - 40));
    int h = big.height() + 2 * kPad + (progress_.isEmpty() ? 0 : small.height() + 6);
    if (cancel_) h += cancelButton_->sizeHint().height() + 10;
    return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

void WaitOverlay::placeCancelButton() {
    if (!cancel_) return;
    const QRect box = boxRect();
    const QSize size = cancelButton_->sizeHint();
    // QRect::bottom() is top + height - 1, hence the + 1. A box with top 100 and height 120 has
    // bottom 219, so a button 24 high starts at 178 and leaves kPad pixels below it.
    cancelButton_->setGeometry(box.left() + (box.width() - size.width()) / 2,
                               box.bottom() - kPad - size.height() + 1, size.width(),
                               size.height());
}

void WaitOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 70));

    const QFont f = bigFont(font());
    const QFontMetrics big(f), small(font());
    const QRect box = boxRect();

    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.setBrush(palette().color(QPalette::Window));
    p.drawRoundedRect(box, 6, 6);
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(f);
    QRect textRect(box.left() + kPad, box.top() + kPad, box.width() - 2 * kPad, big.height());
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
        placeCancelButton();
        // Returning false lets the window handle its own resize as well.
        return false;
    }
    if (!shown_ || !window_) return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* w = qobject_cast<QWidget*>(watched);
        // Keys for another top-level window, such as a separate dialog, pass through, as do events
        // sent to objects that are not widgets.
        if (!w || w->window() != window_->window()) return false;
        // One Esc stroke can arrive as an override, a press and a release; acting on the press
        // alone avoids cancelling more than once for it.
        if (event->type() == QEvent::KeyPress && cancel_ &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            cancel();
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
