#include "widgets/TRadioGroup.h"

#include <QEvent>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>

#include <algorithm>

namespace sdx {

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent) {}

void TRadioGroup::SetItems(const QStringList& items) {
    qDeleteAll(buttons_);
    buttons_.clear();
    // The items take the group's font, as the items of a radio group do.
    for (const QString& text : items) buttons_ << new QRadioButton(text, this);
    place();
}

QStringList TRadioGroup::Items() const {
    QStringList out;
    for (auto* b : buttons_) out << b->text();
    return out;
}

int TRadioGroup::ItemIndex() const {
    for (int i = 0; i < buttons_.size(); ++i)
        if (buttons_[i]->isChecked()) return i;
    return -1;
}

void TRadioGroup::SetItemIndex(int index) {
    if (index >= 0 && index < buttons_.size()) buttons_[index]->setChecked(true);
}

QRadioButton* TRadioGroup::Button(int index) const { return buttons_.value(index); }

void TRadioGroup::resizeEvent(QResizeEvent* e) {
    QGroupBox::resizeEvent(e);
    place();
}

QRect TRadioGroup::ItemArea() const {
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QRect contents =
        style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, this);
    // Clear of the frame on every side, whatever the style draws it with.
    return contents.adjusted(6, 1, -3, -2);
}

void TRadioGroup::changeEvent(QEvent* e) {
    QGroupBox::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) place();
}

void TRadioGroup::place() {
    // Items stacked evenly inside the frame, below the caption, as a radio group lays them out.
    if (buttons_.isEmpty()) return;
    const QRect area = ItemArea();
    const int n = int(buttons_.size());
    const int step = std::max(area.height() / n, 1);
    const int rowHeight = std::min(buttons_.first()->sizeHint().height(), step);
    for (int i = 0; i < n; ++i) {
        const int top = area.top() + i * step + std::max(0, (step - rowHeight) / 2);
        buttons_[i]->setGeometry(area.left(), top, area.width(), rowHeight);
    }
}

} // namespace sdx
