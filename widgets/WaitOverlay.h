#pragma once
// Wait indicator: a semi-transparent layer over a window with a text and, when reported,
// "N de M linhas", and, when offered, a cancel. While it shows, it takes the window's mouse input,
// keyboard input to the window is dropped and the wait cursor is on. It paints at once, so it stays
// visible while the UI thread works.

#include <QPointer>
#include <QWidget>

#include <functional>

class QPushButton;

namespace sdx {

class WaitOverlay : public QWidget {
    Q_OBJECT
public:
    explicit WaitOverlay(QWidget* window);
    ~WaitOverlay() override;

    // Shows the layer with `text` ("Aguarde..." when empty). Called again while shown, the
    // text replaces the previous one.
    void ShowWait(const QString& text);
    void Progress(qint64 done, qint64 total);
    void HideWait();
    bool Shown() const { return shown_; }
    // Offers a cancel while the layer shows: a small "Cancelar" button under the text, and
    // Esc anywhere in the window; either calls `cancel`. Empty takes the offer away.
    void SetCancel(std::function<void()> cancel);
    bool CancelOffered() const { return bool(cancel_); }
    QPushButton* cancelButton() const { return cancelButton_; }

    QString text() const { return text_; }
    QString progressText() const { return progress_; }

    // "1.000.000 de 2.500.000 linhas".
    static QString ProgressText(qint64 done, qint64 total);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void paintNow();
    QRect boxRect() const;
    void placeCancelButton();
    void cancel();

    QPointer<QWidget> window_;
    QString text_;
    QString progress_;
    bool shown_ = false;
    std::function<void()> cancel_;
    QPushButton* cancelButton_;
};

} // namespace sdx
