#pragma once
// A captioned group of mutually exclusive radio buttons with an item index. The items use
// the group's font.

#include <QGroupBox>
#include <QStringList>

class QRadioButton;

namespace sdx {

class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TRadioGroup(QWidget* parent = nullptr);

    void SetItems(const QStringList& items);
    QStringList Items() const;
    int ItemIndex() const; // -1 when none is selected
    void SetItemIndex(int index);
    QRadioButton* Button(int index) const;
    // Where the items are laid out: the frame's inside below the caption, with a margin.
    QRect ItemArea() const;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void place();
    QList<QRadioButton*> buttons_;
};

} // namespace sdx
