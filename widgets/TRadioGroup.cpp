#include "widgets/TRadioGroup.h"

#include <QRadioButton>

namespace sdx {

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent) {}

void TRadioGroup::SetItems(const QStringList& items) {
    qDeleteAll(buttons_);
    buttons_.clear();
    for (const QString& text : items) {
        auto* b = new QRadioButton(text, this);
        QFont f = b->font();
        f.setBold(false);
        b->setFont(f);
        buttons_ << b;
    }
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

void TRadioGroup::place() {
    // Items stacked evenly below the caption, as a radio group lays them out.
    if (buttons_.isEmpty()) return;
    const int top = 15, bottom = 4, left = 8;
    int step = (height() - top - bottom) / int(buttons_.size());
    for (int i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setGeometry(left, top + i * step, width() - left - 4, std::max(step, 17));
}

} // namespace sdx
