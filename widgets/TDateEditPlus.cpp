/*
 * Joins a masked edit, a button and a calendar popup into one date field whose only stored value
 * is the edit's text. GetDate parses that text on demand, and validity, text colour and the
 * calendar's starting day all derive from it. A picked day travels back the same way, through
 * SetDate into the edit, whose change signal recolours the text and is passed on. The popup is
 * built at the first ShowCalendar, so code that touches its parts must allow for their being null
 * until then.
 */
#include "widgets/TDateEditPlus.h"

#include "widgets/Glyphs.h"
#include "widgets/TBtnPesquisa.h"
#include "widgets/TMaskEdit.h"

#include <QBoxLayout>
#include <QCalendarWidget>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QToolButton>

#include <algorithm>

namespace sdx {

// This mask keeps its separators and shows empty positions as spaces, so Text() is ten characters
// long whatever has been typed. GetDate relies on those fixed positions.
TDateEditPlus::TDateEditPlus(QWidget* parent)
    : QWidget(parent), edit_(new TMaskEdit(QStringLiteral("!99/99/9999;1; "), this)),
      button_(new QToolButton(this)),
      weekDayNames_({QStringLiteral("Dom"), QStringLiteral("Seg"), QStringLiteral("Ter"),
                     QStringLiteral("Qua"), QStringLiteral("Qui"), QStringLiteral("Sex"),
                     QStringLiteral("Sáb")}) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(edit_, 1);
    layout->addWidget(button_);

    QFontMetrics fm(edit_->font());
    // Room for one digit more than a full date, plus 12 pixels for the frame and cursor.
    edit_->setMinimumWidth(fm.horizontalAdvance(QStringLiteral("00/00/00000")) + 12);
    button_->setIcon(GlyphIcon(Glyph::Calendar));
    button_->setFixedSize(21, 21);
    button_->setFocusPolicy(Qt::NoFocus);
    button_->setToolTip(HintWithShortcut(QStringLiteral("Calendário"), TBtnPesquisa::Shortcut()));

    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(edit_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // The colour is brought up to date before the signal goes out, so listeners see the field in
    // its final state.
    connect(edit_, &TMaskEdit::changed, this, [this](const QString& text) {
        updateColour();
        emit changed(text);
    });
    connect(button_, &QToolButton::clicked, this, &TDateEditPlus::ShowCalendar);
    // The calendar opens from the keyboard with the keys of the search buttons.
    edit_->installEventFilter(this);
}

QString TDateEditPlus::Text() const { return edit_->Text(); }

void TDateEditPlus::SetText(const QString& text) { edit_->setText(text); }

void TDateEditPlus::Clear() { edit_->clear(); }

QDate TDateEditPlus::GetDate() const {
    const QString t = Text();
    if (t.size() != 10) return {};
    // Positions 2 and 5 are the separators. A blank is not a digit, so a partly filled "
    // 1/02/2024" is rejected here instead of being read as day 1.
    for (int i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (!t.at(i).isDigit()) return {};
    const int d = t.mid(0, 2).toInt(), m = t.mid(3, 2).toInt(), y = t.mid(6, 4).toInt();
    // Digits alone do not make a date: 31/02/2024 gets this far and comes back as an invalid
    // QDate.
    if (!QDate::isValid(y, m, d)) return {};
    return QDate(y, m, d);
}

bool TDateEditPlus::IsDateValid() const { return GetDate().isValid(); }

QDateTime TDateEditPlus::GetDateTime() const {
    QDate d = GetDate();
    if (!d.isValid()) return {};
    return QDateTime(d, SaveTime ? QTime::currentTime() : QTime(0, 0));
}

void TDateEditPlus::SetDate(const QDate& date) {
    if (!date.isValid()) {
        edit_->clear();
        return;
    }
    edit_->setText(date.toString(QStringLiteral("dd/MM/yyyy")));
}

void TDateEditPlus::SetValidDateColor(const QColor& colour) {
    validColor_ = colour;
    updateColour();
}

void TDateEditPlus::SetWeekDayNames(const QStringList& names) {
    weekDayNames_ = names;
    applyWeekDayNames();
}

void TDateEditPlus::updateColour() {
    // Only the text colour is the edit's own; everything else (the screen's background
    // colour, for one) comes from this widget's palette.
    QPalette own;
    // The palette starts with no colours set, so for an invalid date, assigning it drops the
    // earlier valid-date colour and the inherited one shows again.
    if (IsDateValid()) own.setColor(QPalette::Text, validColor_);
    edit_->setPalette(own);
}

void TDateEditPlus::buildPopup() {
    popup_ = new QFrame(this, Qt::Popup);
    popup_->setFrameShape(QFrame::Box);
    auto* box = new QVBoxLayout(popup_);
    box->setContentsMargins(1, 1, 1, 1);

    calendar_ = new QCalendarWidget(popup_);
    calendar_->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    calendar_->setFirstDayOfWeek(Qt::Sunday);
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar_->setGridVisible(false);
    box->addWidget(calendar_);

    // The calendar takes its column headings from the locale; ours come from
    // WeekDayNames, in a row of their own between the navigation bar and the days.
    calendar_->setHorizontalHeaderFormat(QCalendarWidget::NoHorizontalHeader);
    headings_ = new QWidget(popup_);
    QWidget* headings = headings_;
    auto* row = new QHBoxLayout(headings);
    row->setContentsMargins(1, 2, 1, 2);
    row->setSpacing(0);
    for (int i = 0; i < 7; ++i) {
        auto* l = new QLabel(headings);
        l->setAlignment(Qt::AlignCenter);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        row->addWidget(l, 1);
        dayHeadings_ << l;
    }
    // This relies on the calendar's own layout holding the navigation bar first and the day grid
    // second. With any other layout the headings go above the whole calendar.
    if (auto* inner = qobject_cast<QBoxLayout*>(calendar_->layout()); inner && inner->count() >= 2)
        inner->insertWidget(1, headings);
    else box->insertWidget(0, headings);
    // Needs the calendar, the heading row and its seven labels, so it comes after all of them are
    // made.
    applyWeekDayNames();

    connect(calendar_, &QCalendarWidget::clicked, this, &TDateEditPlus::pick);
    // Covers Enter on the selected day, which gives no click.
    connect(calendar_, &QCalendarWidget::activated, this, &TDateEditPlus::pick);
    popup_->installEventFilter(this);
}

void TDateEditPlus::applyWeekDayNames() {
    // Before the first opening there are no labels to fill; the stored names are applied when the
    // popup is built.
    if (!calendar_) return;
    int widest = 0;
    for (int i = 0; i < dayHeadings_.size(); ++i) {
        // Missing names leave their columns blank, and names past the seventh are ignored.
        dayHeadings_[i]->setText(i < weekDayNames_.size() ? weekDayNames_.at(i) : QString());
        widest = std::max(widest, dayHeadings_[i]->sizeHint().width());
    }
    // The calendar sizes itself without our heading row: room for it, and for long names.
    QSize base = calendar_->sizeHint();
    // Seven equal columns as wide as the widest name, with 4 pixels to spare in each, plus 2 for
    // the row's side margins: a widest name of 30 needs 7 * 34 + 2 = 240. The calendar's own width
    // wins when it is larger.
    calendar_->setMinimumSize(std::max(base.width(), 7 * (widest + 4) + 2),
                              base.height() + headings_->sizeHint().height());
}

void TDateEditPlus::ShowCalendar() {
    if (!popup_) buildPopup();
    QDate d = GetDate();
    // An empty or invalid field opens on today, but its text stays as it is until a day is picked.
    calendar_->setSelectedDate(d.isValid() ? d : QDate::currentDate());
    popup_->adjustSize();

    // Below the field, kept on the screen.
    QPoint at = mapToGlobal(QPoint(0, height()));
    if (QScreen* s = screen()) {
        QRect avail = s->availableGeometry();
        QSize size = popup_->sizeHint();
        // When the popup would pass the bottom edge it goes above the field instead. With the
        // screen ending at 1039, a field from 879 to 900 and a popup 200 high, 900 + 200 is too
        // low, so its top becomes 879 - 200 = 679.
        if (at.y() + size.height() > avail.bottom())
            at.setY(mapToGlobal(QPoint(0, 0)).y() - size.height());
        // The inner max keeps the upper bound from falling below the lower one when the popup is
        // wider than the screen, which std::clamp does not allow; the left edges are then aligned.
        at.setX(
            std::clamp(at.x(), avail.left(), std::max(avail.left(), avail.right() - size.width())));
    }
    popup_->move(at);
    popup_->show();
    calendar_->setFocus(Qt::PopupFocusReason);
}

void TDateEditPlus::HideCalendar() {
    if (popup_) popup_->hide();
}

bool TDateEditPlus::CalendarShown() const { return popup_ && popup_->isVisible(); }

void TDateEditPlus::pick(const QDate& date) {
    // The text changes first, so changed is emitted while the popup is still open.
    SetDate(date);
    HideCalendar();
    edit_->setFocus(Qt::PopupFocusReason);
}

bool TDateEditPlus::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::KeyPress &&
        TBtnPesquisa::IsShortcut(*static_cast<QKeyEvent*>(event))) {
        // Consumed here so that the edit does not handle the key as well.
        ShowCalendar();
        return true;
    }
    // Esc reaches the frame once the calendar itself had no use for it.
    if (watched == popup_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        HideCalendar();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace sdx
