// Masked edits and the date field, driven by typing.

#include "framework/Errors.h"
#include "framework/Helpers.h"
#include "support/RecordingDialogs.h"
#include "support/Waits.h"
#include "widgets/EventBinding.h"
#include "widgets/TDateEditPlus.h"
#include "widgets/TMaskEdit.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace sdx;

// Types into the edits key by key, so that the input mask, the change events and the colouring all
// take part as they do for a user. The slots ending in _data fill the rows for the slot of the
// same name, which then runs once for each row with a new edit.
class TestEdits : public QObject {
    Q_OBJECT
private slots:
    void translatesDelphiMasks_data();
    void translatesDelphiMasks();
    void maskEditTakesUpToFourUpperCased();
    void maskEditShortValueAndCodeValue();
    void maskEditReportsEveryChange();
    void dateEditTyping_data();
    void dateEditTyping();
    void dateEditSetDate();
    void dateEditCalendarIsNoExit();
    void dateEditWeekDayNames();
};

// A Delphi mask has up to three parts: the mask, whether literals are saved, and the blank
// character. The Qt mask keeps the first and the last; the middle one becomes saveLiterals.
void TestEdits::translatesDelphiMasks_data() {
    QTest::addColumn<QString>("delphi");
    QTest::addColumn<QString>("qt");
    QTest::addColumn<bool>("saveLiterals");
    QTest::newRow("branch code") << ">aaaa;0; "
                                 << ">nnnn; " << false;
    // The leading "!" has no place in the result, where it would switch case conversion off. The
    // optional digit is 9 in Delphi and 0 in Qt.
    QTest::newRow("date") << "!99/99/9999;1; "
                          << "00/00/0000; " << true;
    // Required kinds: L becomes A, A becomes N, C becomes X, and the required digit 0 becomes 9.
    // Copying the letters unchanged would give a valid mask with another meaning.
    QTest::newRow("required kinds") << "LAC0#;0;_"
                                    << "ANX9#;_" << false;
    // With the second and third parts left out, literals are saved and the blank is "_".
    QTest::newRow("optional kinds") << "lac9"
                                    << "anx0;_" << true;
    // "<>" ends case conversion in Delphi, which Qt writes as "!".
    QTest::newRow("case off") << "<>cc;1;*"
                              << "!xx;*" << true;
    QTest::newRow("lower") << "<ll;0;_"
                           << "<aa;_" << false;
    // Literals that mean something to Qt are escaped; "_" is a blank literal.
    QTest::newRow("qt letters as literals") << "NX-h_00;1;_"
                                            << "\\N\\X-\\h 99;_" << true;
    // The backslash makes A a literal, and it must stay in the result because A is a mask
    // character in Qt too.
    QTest::newRow("escaped mask char") << "\\A00;0;_"
                                       << "\\A99;_" << false;
    QTest::newRow("cnpj") << "99.999.999/9999-99;0;_"
                          << "00.000.000/0000-00;_" << false;
}

void TestEdits::translatesDelphiMasks() {
    QFETCH(QString, delphi);
    QFETCH(QString, qt);
    QFETCH(bool, saveLiterals);
    EditMaskLayout layout = TranslateEditMask(delphi);
    QCOMPARE(layout.inputMask, qt);
    QCOMPARE(layout.saveLiterals, saveLiterals);
    // No mask has to give an empty input mask, which for a Qt line edit means free typing.
    QVERIFY(TranslateEditMask(QString()).inputMask.isEmpty());
}

void TestEdits::maskEditTakesUpToFourUpperCased() {
    TMaskEdit edit(QStringLiteral(">aaaa;0; "));
    QTest::keyClicks(&edit, "ab12");
    QCOMPARE(edit.displayText(), QStringLiteral("AB12"));
    QCOMPARE(edit.Text(), QStringLiteral("AB12"));
    // All four places are taken, so a fifth character changes nothing.
    QTest::keyClicks(&edit, "x");
    QCOMPARE(edit.Text(), QStringLiteral("AB12"));
    // A punctuation mark is no letter or digit.
    edit.clear();
    QTest::keyClicks(&edit, "a-b");
    QCOMPARE(edit.Text(), QStringLiteral("AB"));
}

void TestEdits::maskEditShortValueAndCodeValue() {
    TMaskEdit edit(QStringLiteral(">aaaa;0; "));
    QTest::keyClicks(&edit, "12");
    // The line edit fills the open places with the mask's blank, while Text() leaves them out:
    // "12" and two blanks shown, "12" as the value.
    QCOMPARE(edit.displayText(), QStringLiteral("12  "));
    QCOMPARE(edit.Text(), QStringLiteral("12"));
    QVERIFY(!EmptyString(edit.Text()));
    edit.SetText(QStringLiteral("0001"));
    QCOMPARE(edit.Text(), QStringLiteral("0001"));
    edit.clear();
    QCOMPARE(edit.Text(), QString());
    QVERIFY(EmptyString(edit.Text()));

    // Literals are dropped from the value, and a value from code may leave them out.
    TMaskEdit cnpj(QStringLiteral("99.999.999/9999-99;0;_"));
    // The 14 digits fall into the places between the literals, and Text() gives the same 14 back.
    cnpj.SetText(QStringLiteral("12345678000199"));
    QCOMPARE(cnpj.displayText(), QStringLiteral("12.345.678/0001-99"));
    QCOMPARE(cnpj.Text(), QStringLiteral("12345678000199"));
}

void TestEdits::maskEditReportsEveryChange() {
    ScopedRecordingDialogs dialogs;
    TMaskEdit edit(QStringLiteral(">aaaa;0; "));
    QStringList seen;
    edit.OnChange = [&seen](TMaskEdit& sender) {
        // Noted before the throw, so the failing change is in the list as well.
        seen << sender.Text();
        if (sender.Text() == QLatin1String("X")) throw Error(QStringLiteral("Código inválido."));
    };
    QSignalSpy spy(&edit, &TMaskEdit::changed);
    // Four changes by four ways: set from code, one key deleted, cleared, typed. Setting "0001"
    // counts once and not once per character.
    edit.SetText(QStringLiteral("0001"));
    QTest::keyClick(&edit, Qt::Key_Backspace);
    edit.clear();
    QTest::keyClicks(&edit, "x");
    QCOMPARE(seen, (QStringList{"0001", "000", "", "X"}));
    // The signal comes for the fourth change too, although its handler threw.
    QCOMPARE(spy.count(), 4);
    QCOMPARE(spy.last().at(0).toString(), QStringLiteral("X"));
    // The handler's failure reached the error dialog, not the event loop.
    QCOMPARE(dialogs.texts(RecordingDialogs::Event::Error), QStringList{"Código inválido."});
}

// Only digits are typed; the slashes come from the mask. What was typed stays in the text even
// when it is no date, so text, date and emptiness are checked apart.
void TestEdits::dateEditTyping_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<bool>("empty");
    QTest::newRow("impossible day") << "31022024"
                                    << "31/02/2024" << QDate() << false;
    QTest::newRow("leap day") << "29022024"
                              << "29/02/2024" << QDate(2024, 2, 29) << false;
    QTest::newRow("no leap day") << "29022023"
                                 << "29/02/2023" << QDate() << false;
    // Day 1 of month 13: it must not be turned round into 13 January.
    QTest::newRow("month 13") << "01132024"
                              << "01/13/2024" << QDate() << false;
    // Four digits fill day and month and leave the year blank, which is no date but not empty
    // either. Separators alone, as in the last two rows, count as empty.
    QTest::newRow("incomplete") << "0103"
                                << "01/03/    " << QDate() << false;
    QTest::newRow("letters refused") << "ab"
                                     << "  /  /    " << QDate() << true;
    QTest::newRow("nothing") << ""
                             << "  /  /    " << QDate() << true;
}

void TestEdits::dateEditTyping() {
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QFETCH(QDate, date);
    QFETCH(bool, empty);
    TDateEditPlus edit;
    QTest::keyClicks(edit.edit(), typed);
    QCOMPARE(edit.Text(), text);
    QCOMPARE(edit.IsDateValid(), date.isValid());
    QCOMPARE(edit.GetDate(), date);
    QCOMPARE(EmptyString(edit.Text()), empty);
    QColor shown = edit.edit()->palette().color(QPalette::Text);
    // Checked in both directions: blue for a valid date, and some other colour for everything
    // else.
    QCOMPARE(shown == QColor(Qt::blue), date.isValid());
}

void TestEdits::dateEditSetDate() {
    TDateEditPlus edit;
    // The palette is set on the outer widget and must reach the inner edit, where the date's
    // colour is then put on top. That colour may replace the text colour only; the background has
    // to keep following the outer palette.
    QPalette screen = edit.palette(); // the screen paints its fields' background
    screen.setColor(QPalette::Base, Qt::yellow);
    edit.setPalette(screen);
    edit.SetValidDateColor(Qt::darkGreen);
    edit.SetDate(QDate(2024, 3, 5));
    QCOMPARE(edit.edit()->palette().color(QPalette::Base), QColor(Qt::yellow));
    QCOMPARE(edit.Text(), QStringLiteral("05/03/2024"));
    QCOMPARE(edit.GetDate(), QDate(2024, 3, 5));
    QCOMPARE(edit.edit()->palette().color(QPalette::Text), QColor(Qt::darkGreen));
    // Without SaveTime the time is midnight.
    QCOMPARE(edit.GetDateTime(), QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
    edit.SaveTime = true;
    QCOMPARE(edit.GetDateTime().date(), QDate(2024, 3, 5));
    // The time of the call itself, whatever the machine's speed.
    const QTime before = QTime::currentTime();
    const QTime saved = edit.GetDateTime().time();
    const QTime after = QTime::currentTime();
    QVERIFY2(before <= saved && saved <= after, qPrintable(saved.toString(Qt::ISODateWithMs)));
    // An invalid date clears the field and gives the text its ordinary colour back.
    edit.SetDate(QDate());
    QCOMPARE(edit.Text(), QStringLiteral("  /  /    "));
    QCOMPARE(edit.edit()->palette().color(QPalette::Text), edit.palette().color(QPalette::Text));
    screen.setColor(QPalette::Base, Qt::cyan); // a later change still reaches the edit
    edit.setPalette(screen);
    QCOMPARE(edit.edit()->palette().color(QPalette::Base), QColor(Qt::cyan));
    // SaveTime is still on here: with no date there is no date and time, not today's or a bare
    // time.
    QVERIFY(!edit.GetDateTime().isValid());
}

void TestEdits::dateEditCalendarIsNoExit() {
    ScopedRecordingDialogs dialogs;
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* date = new TDateEditPlus(&form);
    auto* next = new QLineEdit(&form);
    layout->addWidget(date);
    layout->addWidget(next);
    int exits = 0;
    OnExit(date, [&exits] { ++exits; });
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form, sdxtest::kCeilingMs));
    // The outer widget hands its focus to the inner edit, so an exit bound to the outer one has to
    // watch the edit. The button takes no focus, or a click on it would already be an exit.
    QCOMPARE(date->focusProxy(), static_cast<QWidget*>(date->edit()));
    QCOMPARE(date->calendarButton()->focusPolicy(), Qt::NoFocus);

    date->setFocus(Qt::TabFocusReason);
    QVERIFY(date->edit()->hasFocus());
    QTest::mouseClick(date->calendarButton(), Qt::LeftButton);
    QVERIFY(date->CalendarShown());
    // The focus reaches the calendar through the event loop, so this waits. Only then does the
    // count of 0 show that moving into the calendar is no exit.
    SDX_TRY_VERIFY(date->calendar()->isAncestorOf(QApplication::focusWidget()));
    QCOMPARE(exits, 0);
    date->calendar()->setSelectedDate(QDate(2024, 7, 14));
    // Selecting a date from code does not send clicked, so the signal is sent by hand to act as
    // the user's click.
    emit date->calendar()->clicked(QDate(2024, 7, 14));
    QVERIFY(!date->CalendarShown());
    QCOMPARE(date->Text(), QStringLiteral("14/07/2024"));
    QCOMPARE(exits, 0);
    SDX_TRY_VERIFY(date->edit()->hasFocus());

    // Leaving by Tab is the first real exit, so the total is 1 after the whole trip through the
    // calendar.
    QTest::keyClick(date->edit(), Qt::Key_Tab);
    QVERIFY(next->hasFocus());
    QCOMPARE(exits, 1);
}

void TestEdits::dateEditWeekDayNames() {
    TDateEditPlus edit;
    auto headings = [&edit] {
        QStringList shown;
        // Collects all labels in the calendar's window, so the comparisons also fail if a label
        // other than the seven headings appears there.
        for (QLabel* l : edit.calendar()->window()->findChildren<QLabel*>()) shown << l->text();
        return shown;
    };
    edit.ShowCalendar();
    QCOMPARE(edit.calendar()->firstDayOfWeek(), Qt::Sunday);
    QCOMPARE(headings(), (QStringList{"Dom", "Seg", "Ter", "Qua", "Qui", "Sex", "Sáb"}));
    // The names run from Sunday and may repeat, so a day is known by its position and not by its
    // text.
    const QStringList names{"D", "S", "T", "Q", "Q", "S", "S"};
    edit.SetWeekDayNames(names);
    QCOMPARE(headings(), names);
    QCOMPARE(edit.WeekDayNames(), names);
    edit.HideCalendar();
}

QTEST_MAIN(TestEdits)
#include "tst_edits.moc"
