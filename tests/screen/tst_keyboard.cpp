// The screen by keyboard: the Tab ring, the shortcuts of the confirm and search buttons, and
// the exit checks that fire only for focus moves inside the screen.

#include "ScreenFixture.h"

#include "widgets/TBtnPesquisa.h"
#include "widgets/TButtonFlat.h"
#include "widgets/TDateEditPlus.h"
#include "widgets/TMaskEdit.h"
#include "widgets/TRadioGroup.h"

#include <QCalendarWidget>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QRadioButton>
#include <QTest>

using Event = sdx::RecordingDialogs::Event;

using sdxtest::focusTarget;
using sdxtest::typeInto;

// The tests drive a newly opened screen with synthetic key presses and clicks, then read back the
// focused widget or what the recording dialogs stored. Qt Test calls init and cleanup around each
// test function and each data row, so a test may disable fields, reparent the screen or destroy it
// without affecting the next one. Recorded events pile up within a test, so a test with several
// phases clears them before the step it wants to judge.
class KeyboardTest : public QObject {
    Q_OBJECT

    std::unique_ptr<sdxtest::ScreenFixture> fx;
    // Borrowed from the fixture. It dangles once a test has destroyed the screen, so cleanup just
    // clears it and does not use it.
    TfrmArqPadraoRetorno* f = nullptr;

    // The stops Tab (or Shift+Tab) visits from the focus, `count` presses.
    static QList<QWidget*> press(Qt::Key key, int count) {
        QList<QWidget*> seen;
        for (int i = 0; i < count; ++i) {
            // The focus widget is looked up again for each press, so a key goes to the stop the
            // previous one reached. The widget focused at the start is not recorded.
            QTest::keyClick(QApplication::focusWidget(), key);
            seen << QApplication::focusWidget();
        }
        return seen;
    }

private slots:
    void init() {
        fx = std::make_unique<sdxtest::ScreenFixture>();
        f = &fx->open();
    }
    void cleanup() {
        f = nullptr;
        fx.reset();
    }

    void tabGoesRoundEveryStopBothWays() {
        QRadioButton* texto = f->rdgTipoArquivo->Button(0);
        // Tab order starting at the branch field. A radio pair counts as one stop, its selected
        // button, and a date field is represented by the inner widget that takes the focus.
        const QList<QWidget*> ring{f->medFilial,
                                   f->rbtTodosCliente,
                                   focusTarget(f->depDataIni),
                                   focusTarget(f->depDataFin),
                                   f->rbtTodosCCusClie,
                                   f->rbtTodosCons,
                                   f->rbtTodasVerba,
                                   f->rbtTodosLocal,
                                   f->rbtTodosProd,
                                   f->edtDiretorio,
                                   texto};
        f->medFilial->setFocus();
        // From stop 0, eleven Tabs visit stops 1 to 10 and then 0 again, hence the rotated list.
        // This also leaves the focus on stop 0, where the backward pass has to start.
        QCOMPARE(press(Qt::Key_Tab, 11), ring.mid(1) + ring.mid(0, 1));
        // Going back from stop 0 visits 10, 9, down to 0, which is the plain reversal without a
        // rotation.
        QList<QWidget*> backwards(ring.rbegin(), ring.rend());
        QCOMPARE(press(Qt::Key_Backtab, 11), backwards);

        // A group on "Lista" and the workbook type are entered at the selected button; a
        // branch fixed by the host drops out of the ring.
        QTest::mouseClick(f->rbtListaCCusClie, Qt::LeftButton);
        f->rdgTipoArquivo->SetItemIndex(1);
        f->medFilial->setEnabled(false);
        f->edtDiretorio->setFocus();
        // The second Tab wraps round past the disabled branch field, so it lands on the client
        // group.
        QCOMPARE(press(Qt::Key_Tab, 2),
                 (QList<QWidget*>{f->rdgTipoArquivo->Button(1), f->rbtTodosCliente}));
        f->rbtTodosCliente->setFocus();
        QCOMPARE(press(Qt::Key_Tab, 3),
                 (QList<QWidget*>{focusTarget(f->depDataIni), focusTarget(f->depDataFin),
                                  f->rbtListaCCusClie}));
    }

    void hintsNameTheShortcuts() {
        // Hint stays the bare text while the tooltip carries the shortcut as well, so both are
        // pinned.
        QCOMPARE(f->btnFilial->Hint(), QString("Pesquisar"));
        QCOMPARE(f->btnFilial->toolTip(), QString("Pesquisar (F4)"));
        QCOMPARE(f->btnDiretorio->Hint(), QString("Abrir"));
        QCOMPARE(f->btnDiretorio->toolTip(), QString("Abrir (F4)"));
        QCOMPARE(f->depDataIni->calendarButton()->toolTip(), QString("Calendário (F4)"));
        QCOMPARE(f->sbtConfirma->text(), QString("Confirmar"));
        QCOMPARE(f->sbtConfirma->toolTip(), QString("Confirmar (Ctrl+Enter)"));
    }

    void searchKeysOpenTheSearchOfTheFocusedControl_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("event");
        QTest::addColumn<QString>("title");
        // A data row must stream exactly the type its column declares, so the enum values become
        // int here and are cast back in the test.
        const int f4 = Qt::Key_F4, down = Qt::Key_Down, none = Qt::NoModifier,
                  alt = Qt::AltModifier;
        QTest::newRow("branch F4") << "medFilial" << f4 << none << int(Event::PickOne) << "Filial";
        QTest::newRow("branch Alt+Down")
            << "medFilial" << down << alt << int(Event::PickOne) << "Filial";
        QTest::newRow("clients") << "rbtListaCliente" << f4 << none << int(Event::PickMany)
                                 << "Cliente";
        QTest::newRow("products") << "rbtListaProd" << f4 << none << int(Event::PickMany)
                                  << "Produto";
        QTest::newRow("folder") << "edtDiretorio" << f4 << none << int(Event::ChooseFolder) << "";
    }
    void searchKeysOpenTheSearchOfTheFocusedControl() {
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, event);
        QFETCH(QString, title);
        auto* w = f->findChild<QWidget*>(control);
        QVERIFY(w);
        // Selecting the "Lista" button enables the search button that F4 depends on. The events
        // are cleared after this click, so what is compared below comes from the key alone.
        if (auto* r = qobject_cast<QRadioButton*>(w)) QTest::mouseClick(r, Qt::LeftButton);
        w->setFocus();
        fx->dialogs.clear();
        QTest::keyClick(w, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(fx->dialogs.texts(Event::Kind(event)), QStringList{title});
    }

    void searchKeysDoNothingWhileTheButtonIsDisabled() {
        // "Todos" selected: F4 on either radio button, the list's own control among them,
        // opens nothing.
        for (QRadioButton* r : {f->rbtTodosCliente, f->rbtListaCliente}) {
            r->setFocus();
            fx->dialogs.clear();
            QTest::keyClick(r, Qt::Key_F4);
            // Checks the whole event list, so a dialog or message of another kind fails too.
            QVERIFY2(fx->dialogs.events.empty(), qPrintable(r->objectName()));
        }
        // The same key on the same control once "Lista" has enabled the button opens the list.
        QTest::mouseClick(f->rbtListaCliente, Qt::LeftButton);
        QVERIFY(f->btnCliente->isEnabled());
        f->rbtListaCliente->setFocus();
        fx->dialogs.clear();
        QTest::keyClick(f->rbtListaCliente, Qt::Key_F4);
        QCOMPARE(fx->dialogs.texts(Event::PickMany), QStringList{"Cliente"});
    }

    void searchKeysOpenTheCalendarInADateField() {
        f->depDataIni->edit()->setFocus();
        QTest::keyClick(f->depDataIni->edit(), Qt::Key_F4);
        QVERIFY(f->depDataIni->CalendarShown());
        f->depDataIni->calendar()->setSelectedDate(QDate(2024, 3, 15));
        // Sent to whichever widget has the focus while the calendar is open. The key must close
        // the calendar, write the chosen day as 15/03/2024 and give the focus back to the edit.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(!f->depDataIni->CalendarShown());
        QCOMPARE(f->depDataIni->Text(), QString("15/03/2024"));
        QCOMPARE(QApplication::focusWidget(), f->depDataIni->edit());
    }

    void ctrlEnterConfirmsFromAnyControl_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    }
    void ctrlEnterConfirmsFromAnyControl() {
        QFETCH(int, key);
        f->rbtTodosCons->setFocus();
        // Qt reports the keypad's Enter with KeypadModifier added, so the shortcut has to match
        // with that extra flag present.
        const Qt::KeyboardModifiers mods =
            key == Qt::Key_Enter ? Qt::ControlModifier | Qt::KeypadModifier : Qt::ControlModifier;
        QTest::keyClick(f->rbtTodosCons, Qt::Key(key), mods);
        // The run's first failing check: the branch is the host's, the dates are empty.
        QCOMPARE(fx->dialogs.messages(), QStringList{"Data inicial deve ser informada."});
        // The key was pressed on another control, so this shows that the failed check moved the
        // focus to the field it names.
        QCOMPARE(QApplication::focusWidget(), focusTarget(f->depDataIni));
    }

    void exitChecksIgnoreTheScreenClosing_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("inHost");
        // Two fields in two window setups give four rows. The typed "3102" fills day and month but
        // no year.
        for (bool inHost : {false, true}) {
            const char* where = inHost ? ", child window" : ", own window";
            QTest::addRow("unknown branch%s", where) << "medFilial"
                                                     << "9" << inHost;
            QTest::addRow("partial date%s", where) << "depDataIni"
                                                   << "3102" << inHost;
        }
    }
    void exitChecksIgnoreTheScreenClosing() {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(bool, inHost);
        QMdiArea area;
        if (inHost) {
            // As in the host: the screen in a child window beside another one, closed by
            // its frame, which deletes the screen.
            area.resize(1000, 700);
            area.addSubWindow(new QLineEdit)->show();
            // release hands the screen over to the child window. If the fixture kept it, the
            // screen would be deleted twice.
            QMdiSubWindow* screen = area.addSubWindow(fx->form.release());
            screen->setAttribute(Qt::WA_DeleteOnClose);
            f->setAttribute(Qt::WA_DeleteOnClose);
            area.show();
            // Focus and key handling depend on an active window, so the test waits for it before
            // going on.
            QVERIFY(QTest::qWaitForWindowActive(&area, sdxtest::kCeilingMs));
            screen->show();
            area.setActiveSubWindow(screen);
        }
        QWidget* control = f->findChild<QWidget*>(field);
        // The same typing checked by a Tab inside the screen: one message, the focus kept.
        typeInto(control, typed);
        QTest::keyClick(focusTarget(control), Qt::Key_Tab);
        QCOMPARE(fx->dialogs.messages().size(), 1);
        QCOMPARE(QApplication::focusWidget(), focusTarget(control));
        fx->dialogs.clear();
        // The first phase proved that this input raises a message, so silence on closing means
        // something. Typing it again leaves unchecked input in the field.
        typeInto(control, typed);
        if (inHost) {
            QPointer<QWidget> screen = f;
            area.activeSubWindow()->close();
            // Deletion on close is deferred to the event loop, so the test waits until the
            // QPointer turns null.
            SDX_TRY_VERIFY(!screen);
        } else {
            f->close();
            // Here the fixture still owns the screen. Destroying it before the final check also
            // covers messages raised during destruction.
            fx->form.reset();
        }
        QVERIFY(fx->dialogs.messages().isEmpty());
    }

    void exitChecksIgnoreAnotherChildWindowButFireOnReturn() {
        QMdiArea area;
        area.resize(1000, 700);
        // Unlike the closing test, the fixture keeps ownership here, so the screen must be
        // detached before the local area destroys its children.
        QMdiSubWindow* screen = area.addSubWindow(f);
        auto* other = new QLineEdit;
        other->setObjectName("otherScreenField");
        QMdiSubWindow* otherWindow = area.addSubWindow(other);
        area.show();
        QVERIFY(QTest::qWaitForWindowActive(&area, sdxtest::kCeilingMs));
        screen->show();
        otherWindow->show();
        area.setActiveSubWindow(screen);
        typeInto(f->medFilial, "9");

        QTest::mouseClick(other, Qt::LeftButton);
        // Waits until the focus has really moved, since an empty message list would prove nothing
        // before that.
        SDX_TRY_COMPARE(QApplication::focusWidget(), other);
        QVERIFY(fx->dialogs.messages().isEmpty());

        // Back in the screen, a move inside it runs the pending check.
        area.setActiveSubWindow(screen);
        f->medFilial->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(f->medFilial, Qt::Key_Tab);
        // Exactly one message: leaving for the other window queued none, and the Tab raised this
        // one.
        QCOMPARE(fx->dialogs.messages(), QStringList{"Filial não cadastrada."});
        QCOMPARE(QApplication::focusWidget(), f->medFilial);

        // The screen goes back to the fixture, which destroys it.
        f->setParent(nullptr);
    }
};

// Supplies a main with the QApplication that widgets need. The moc include below is required
// because a Q_OBJECT class is defined in a source file.
QTEST_MAIN(KeyboardTest)
#include "tst_keyboard.moc"
