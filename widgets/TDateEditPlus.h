#pragma once
// Date field: a masked "99/99/9999" edit in which any digits can be typed (so 31/02/2024
// can be entered and then reported invalid), and a calendar button that opens a popup.
// The edit is the focus proxy: exit events watch it, and the popup does not count as an exit.

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QWidget>

class QCalendarWidget;
class QFrame;
class QLabel;
class QToolButton;

namespace sdx {

class TMaskEdit;

class TDateEditPlus : public QWidget {
    Q_OBJECT
public:
    explicit TDateEditPlus(QWidget* parent = nullptr);

    // The edit text as shown, separators included: "31/02/2024", "  /  /    " when empty.
    QString Text() const;
    // Writes the text from code, e.g. "01/02/2024" or "01022024".
    void SetText(const QString& text);
    void Clear();

    bool IsDateValid() const;
    // The date (no time); an invalid QDate when the field is empty or not a valid date.
    QDate GetDate() const;
    // The date with the current time when SaveTime is on, else at midnight; invalid like
    // GetDate.
    QDateTime GetDateTime() const;
    // Shows the date; an invalid QDate empties the field.
    void SetDate(const QDate& date);

    // Colour of the text while it holds a valid date.
    QColor ValidDateColor() const { return validColor_; }
    void SetValidDateColor(const QColor& colour);
    // Headings of the calendar's columns, Sunday first (seven names).
    QStringList WeekDayNames() const { return weekDayNames_; }
    void SetWeekDayNames(const QStringList& names);
    bool SaveTime = false;

    TMaskEdit* edit() const { return edit_; }
    QToolButton* calendarButton() const { return button_; }
    // Opens the calendar popup (the button's click, or F4 or Alt+Down in the edit); the popup
    // picks the date (click, or Enter on the selected day; Esc closes it).
    void ShowCalendar();
    void HideCalendar();
    QCalendarWidget* calendar() const { return calendar_; }
    bool CalendarShown() const;

signals:
    // Emitted on every change of the text, by typing or by code.
    void changed(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildPopup();
    void applyWeekDayNames();
    void updateColour();
    void pick(const QDate& date);

    TMaskEdit* edit_;
    QToolButton* button_;
    QFrame* popup_ = nullptr;
    QCalendarWidget* calendar_ = nullptr;
    QWidget* headings_ = nullptr;
    QList<QLabel*> dayHeadings_;
    QColor validColor_ = Qt::blue;
    QStringList weekDayNames_;
};

} // namespace sdx
