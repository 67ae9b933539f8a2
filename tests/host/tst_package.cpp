// The module package as the host uses it: loaded with QLibrary, opened through its exported
// IniProc, shown in the host window's MDI area and activated there.

#include "ScreenPackets.h"
#include "db/Schema.h"
#include "framework/Errors.h"
#include "framework/HostContext.h"
#include "host/HostWindow.h"
#include "host/PackageLoader.h"
#include "support/JsonRpcResponder.h"
#include "support/RecordingDialogs.h"
#include "support/Waits.h"
#include "widgets/TBtnPesquisa.h"
#include "widgets/TButtonFlat.h"
#include "widgets/TDateEditPlus.h"
#include "widgets/TMaskEdit.h"
#include "widgets/TRadioGroup.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Event = sdx::RecordingDialogs::Event;
using sdx::host::HostWindow;
using sdx::host::PackageLoader;

// Drives the real package through a real host window against a JSON-RPC responder in the same
// process. The loader and the database live for the whole run, while server, dialogs and host
// context are renewed by init() and taken down by cleanup(). State inside the module survives from
// case to case, so a case depends on the previous screen having been closed.
class PackageTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // One load for the whole process, as in the host: the module keeps its state in it.
    PackageLoader loader{QStringLiteral(SDX_PACKAGE_FILE)};
    // Created in init(). The window exists only in cases that call openWindow(), which is why
    // cleanup() tests it for null.
    std::unique_ptr<sdxtest::JsonRpcResponder> server;
    std::unique_ptr<sdx::ScopedRecordingDialogs> dialogs;
    std::unique_ptr<HostWindow> window;

    // Finds screens that stand as windows of their own. A screen inside the MDI area is a child
    // widget and is not listed, so an empty result there means it was placed in the host window.
    static QList<QWidget*> topLevelScreens() {
        QList<QWidget*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("frmArqPadraoRetorno")) found << w;
        return found;
    }

    // Returns a port that was free a moment ago and has no listener, so a connection to it is
    // refused at once instead of timing out.
    static quint16 closedPort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return port;
    }

    // Looks the entry up on each call, then runs it. An sdx::Error thrown inside the package
    // passes through to the caller.
    void iniProc() { loader.entry("IniProc")(); }

    // The host window with its showForm, shown and active.
    HostWindow& openWindow(PackageLoader& packages) {
        window = std::make_unique<HostWindow>(packages);
        sdx::HostContext& host = sdx::CurrentHost();
        host.mainWindow = window.get();
        // The callback holds a bare pointer to the window, so it must not be called once the
        // window is gone; cleanup() replaces the context right after destroying it.
        host.showForm = [w = window.get()](QWidget* form) { w->ShowForm(form); };
        window->show();
        // Only a warning, because a case that does not look at focus can still pass without an
        // active window.
        if (!QTest::qWaitForWindowActive(window.get(), sdxtest::kCeilingMs))
            qWarning("host window not active");
        return *window;
    }

    // Searches the form at any depth. A wrong name or type ends the whole program, so callers can
    // use the result without a null check.
    template <typename T> static T* child(QWidget* form, const char* name) {
        auto* c = form->findChild<T*>(QLatin1String(name));
        if (!c) qFatal("no control %s", name);
        return c;
    }

private slots:
    void initTestCase() {
        // Without a connection name this becomes Qt's default connection, which the QSqlQuery
        // below uses without being told. The file lies in the temporary folder.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
        db.setDatabaseName(dir.filePath(QStringLiteral("host.db")));
        QVERIFY(db.open());
        sdx::db::createSchema(db);
        QSqlQuery q;
        // Two branches, so a case can change from the host's 0001 to 0002 and see the name follow.
        QVERIFY(q.exec("INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Filial Um'), "
                       "('0002', 'Filial Dois')"));
    }

    void init() {
        // The server comes first because its port goes into the context below. New recorders also
        // make call and message counts start at zero for each case.
        server = std::make_unique<sdxtest::JsonRpcResponder>();
        dialogs = std::make_unique<sdx::ScopedRecordingDialogs>();
        sdx::HostContext& host = sdx::CurrentHost();
        // host is a reference to the current context, so this resets it in place and drops what an
        // earlier case set, such as branchFixed.
        host = sdx::HostContext();
        host.branchCode = QStringLiteral("0001");
        host.branchName = QStringLiteral("Filial Um");
        host.serverPort = server->port();
    }

    // Closing the screen clears the module's variables, so the next case starts fresh.
    void cleanup() {
        if (window) window->CloseAllScreens();
        // Screens opened by iniProc() without a window are closed here; those in the MDI area were
        // closed with the window's own call.
        for (QWidget* w : topLevelScreens()) w->close();
        // Deferred deletions normally wait for an event loop, and none is running here. Sending
        // them by hand destroys the closed screens now, before the check and before the window
        // goes.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(topLevelScreens().isEmpty());
        window.reset();
        sdx::CurrentHost() = sdx::HostContext();
        dialogs.reset();
        server.reset();
    }

    void twoCallsMakeOneScreenOnOneConnection() {
        iniProc();
        // The second call finds the screen already open and must neither build another nor connect
        // again.
        iniProc();
        QCOMPARE(topLevelScreens().size(), 1);
        QCOMPARE(server->callsOf("open").size(), std::size_t(1));
        QCOMPARE(server->connections, 1);
    }

    void theHostWindowHoldsOneFixedChildWindow() {
        HostWindow& w = openWindow(loader);
        // The menu action and the direct call lead to the same screen, so using both must still
        // give one child window.
        w.returnFileAction()->trigger();
        w.OpenReturnFileScreen();
        QCOMPARE(w.mdiArea()->subWindowList().size(), 1);
        QMdiSubWindow* sub = w.mdiArea()->subWindowList().first();
        QCOMPARE(sub->widget()->objectName(), QString("frmArqPadraoRetorno"));
        QCOMPARE(sub->widget()->size(), QSize(532, 371));
        // Equal minimum and maximum sizes make the child window fixed. Its frame may add to the
        // form's 532 pixels, hence the lower bound on the next line.
        QCOMPARE(sub->minimumSize(), sub->maximumSize());
        QVERIFY(sub->minimumWidth() >= 532);
        QCOMPARE(server->connections, 1);
        QVERIFY(topLevelScreens().isEmpty());
        QVERIFY(dialogs->texts(Event::Error).isEmpty());
    }

    void activationFillsTheBranchOnceAndFocusesItEveryTime() {
        HostWindow& w = openWindow(loader);
        w.OpenReturnFileScreen();
        QMdiSubWindow* sub = w.mdiArea()->subWindowList().first();
        QWidget* form = sub->widget();
        auto* filial = child<sdx::TMaskEdit>(form, "medFilial");
        auto* nome = child<QLineEdit>(form, "edtFilial");
        QCOMPARE(filial->Text(), QString("0001"));
        QCOMPARE(nome->text(), QString("Filial Um"));
        // Focus may arrive with later events, so this waits for it up to a limit instead of
        // comparing once.
        SDX_TRY_COMPARE(QApplication::focusWidget(), filial);

        // The user types another branch and moves on, works in another window, comes back.
        filial->SetText(QStringLiteral("2"));
        child<QRadioButton>(form, "rbtTodosCliente")->setFocus(Qt::TabFocusReason);
        QCOMPARE(filial->Text(), QString("0002"));
        // The MDI area wraps the plain line edit in a child window of its own, which gives the
        // focus somewhere else to go.
        QMdiSubWindow* other = w.mdiArea()->addSubWindow(new QLineEdit);
        other->show();
        w.mdiArea()->setActiveSubWindow(other);
        SDX_TRY_COMPARE(QApplication::focusWidget(), other->widget());
        w.mdiArea()->setActiveSubWindow(sub);
        // The second activation must not fill in the host's branch again, or the user's 0002 would
        // go back to 0001. The name comes from the matching FILIAL row.
        QCOMPARE(filial->Text(), QString("0002"));
        QCOMPARE(nome->text(), QString("Filial Dois"));
        SDX_TRY_COMPARE(QApplication::focusWidget(), filial);
        QVERIFY(dialogs->texts(Event::Error).isEmpty());

        // Closing the child window destroys the screen; the next opening is a fresh one.
        QPointer<QWidget> closed = form;
        sub->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(closed.isNull());
        // The remaining child window is the line edit's.
        QCOMPARE(w.mdiArea()->subWindowList().size(), 1);
        w.OpenReturnFileScreen();
        QWidget* again = w.mdiArea()->activeSubWindow()->widget();
        QCOMPARE(child<sdx::TMaskEdit>(again, "medFilial")->Text(), QString("0001"));
        // The new screen opened the remote module again, so there is one call for each of the two
        // screens.
        QCOMPARE(server->callsOf("open").size(), std::size_t(2));
    }

    // Coming back to the program from another one leaves the focus where the user left it: the
    // screen's activation runs when it becomes the active child window, not when the program
    // regains the focus.
    void regainingTheProgramKeepsTheFocus() {
        HostWindow& w = openWindow(loader);
        w.OpenReturnFileScreen();
        QMdiSubWindow* sub = w.mdiArea()->activeSubWindow();
        QWidget* all = child<QRadioButton>(sub->widget(), "rbtTodosCliente");
        all->setFocus(Qt::TabFocusReason);
        // Under a window manager the MDI area reports its active child again when the program
        // gets the focus back (offscreen it does not, so the test says it as the area does).
        QEvent away(QEvent::ApplicationDeactivate), back(QEvent::ApplicationActivate);
        QApplication::sendEvent(qApp, &away);
        QApplication::sendEvent(qApp, &back);
        // The signal repeats the child window that is already active. The screen must see that
        // nothing changed; otherwise its activation would pull the focus back to the branch field.
        emit w.mdiArea()->subWindowActivated(sub);
        QApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), all);
    }

    // Closing the program while a run writes: the run is cancelled as Esc would, no file is
    // left, and the window closes once the run has ended.
    void closingTheProgramDuringARunCancelsItThenCloses_data() {
        // The number is the item index in the file type group, so the case runs once for each
        // output format.
        QTest::addColumn<int>("fileType");
        QTest::newRow("texto") << 0;
        QTest::newRow("excel") << 1;
    }
    void closingTheProgramDuringARunCancelsItThenCloses() {
        QFETCH(int, fileType);
        HostWindow& w = openWindow(loader);
        w.OpenReturnFileScreen();
        // The form is destroyed during this case, so a QPointer is needed to check it afterwards.
        QPointer<QWidget> form = w.mdiArea()->activeSubWindow()->widget();
        // Each row writes to its own folder, fechar0 or fechar1, so files from one row cannot
        // affect the other's final check.
        const QString out = dir.filePath(QStringLiteral("fechar%1").arg(fileType));
        QVERIFY(QDir().mkpath(out));
        child<QLineEdit>(form, "edtDiretorio")->setText(out + "/");
        for (auto [name, date] :
             {std::pair{"depDataIni", "01/03/2024"}, {"depDataFin", "31/03/2024"}})
            child<sdx::TDateEditPlus>(form, name)->SetText(QString::fromLatin1(date));
        child<sdx::TRadioGroup>(form, "rdgTipoArquivo")->SetItemIndex(fileType);
        // The reply is a JSON array with the analytic packet first and the summary packet second.
        server->answer("getArquivo",
                       "[" + sdxtest::analyticPacket(3) + "," + sdxtest::summaryPacket(2) + "]");
        bool closed = false;
        // Closes the window from inside the run, while click() is still on the call stack. The
        // flag makes later progress reports do nothing, so close() is called once.
        dialogs->onProgress = [&](qint64, qint64) {
            if (closed) return;
            closed = true;
            w.close();
        };
        child<sdx::TButtonFlat>(form, "sbtConfirma")->click();
        // The callback refers to local variables, so it is removed before they go out of scope.
        dialogs->onProgress = {};
        QVERIFY(closed);
        // The cancelled run must end without a message to the user.
        QVERIFY(dialogs->messages().isEmpty());
        // The close request came during the run, so the window may disappear a little later and
        // the check has to wait.
        SDX_TRY_VERIFY(!w.isVisible());
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(form.isNull());
        // Hidden files are listed too, so a leftover with a leading dot would also fail the check.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{});
    }

    void aFixedBranchCannotBeChanged() {
        // Set before the screen opens, so that the screen finds the branch already fixed when it
        // is first activated.
        sdx::CurrentHost().branchFixed = true;
        HostWindow& w = openWindow(loader);
        w.OpenReturnFileScreen();
        QWidget* form = w.mdiArea()->activeSubWindow()->widget();
        QCOMPARE(child<sdx::TMaskEdit>(form, "medFilial")->Text(), QString("0001"));
        QVERIFY(!child<sdx::TMaskEdit>(form, "medFilial")->isEnabled());
        QVERIFY(!child<sdx::TBtnPesquisa>(form, "btnFilial")->isEnabled());
        QVERIFY(!child<QLabel>(form, "lblFilial")->isEnabled());
        // A disabled field cannot take the focus, so activation has to choose the radio button
        // instead.
        SDX_TRY_COMPARE(QApplication::focusWidget(), child<QRadioButton>(form, "rbtTodosCliente"));
    }

    void aFailedConnectionLeavesNoScreenAndTheNextTryReadsThePortAgain() {
        sdx::CurrentHost().serverPort = closedPort();
        // Loading early separates loading from connecting: the later success proves that the port
        // is read on each call and not kept from the time of loading.
        loader.entry("IniProc"); // the package is loaded before the port is right
        try {
            iniProc();
            // Reached only if the call did not throw, which would mean a screen without a
            // connection.
            QFAIL("the screen opened without its server");
        } catch (const sdx::Error& e) {
            // In Portuguese, with the system's own text after it.
            QVERIFY2(e.message().endsWith(": conexão recusada (Connection refused)"),
                     qPrintable(e.message()));
        }
        QVERIFY(topLevelScreens().isEmpty());
        QCOMPARE(server->connections, 0);
        // The wait indicator of the connection closed with it.
        QVERIFY(!dialogs->WaitShown());
        // Equal counts show that the indicator shown for the attempt was hidden again although the
        // connection failed.
        QCOMPARE(dialogs->texts(Event::ShowWait).size(), dialogs->texts(Event::HideWait).size());
        QCOMPARE(dialogs->texts(Event::ShowWait).size(), 1);

        // The same loaded module is used again, so this also shows that the failed attempt left
        // nothing behind that blocks a new screen.
        sdx::CurrentHost().serverPort = server->port();
        iniProc();
        QCOMPARE(topLevelScreens().size(), 1);
        QCOMPARE(server->callsOf("open").size(), std::size_t(1));
    }

    void childWindowsByKeyboard() {
        HostWindow& w = openWindow(loader);
        w.returnFileAction()->trigger();
        QMdiSubWindow* screen = w.mdiArea()->activeSubWindow();
        QVERIFY(screen);
        QMdiSubWindow* other = w.mdiArea()->addSubWindow(new QLineEdit);
        other->show();
        // Adding and showing the second window may activate it, so the screen is made active again
        // to give the key presses a known start.
        w.mdiArea()->setActiveSubWindow(screen);
        QCOMPARE(w.closeChildAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F4));
        // The menu shows the keys the user presses; the screen's fixed frame offers no size.
        QCOMPARE(w.previousChildAction()->shortcut().toString(QKeySequence::NativeText),
                 QString("Ctrl+Shift+Tab"));
        // The "&" that marks the menu's shortcut letter is removed before the comparison, or
        // "&Size" would slip through.
        for (const QAction* a : screen->systemMenu()->actions())
            QVERIFY2(QString(a->text()).remove('&') != "Size", qPrintable(a->text()));

        // Inside the child window, Tab from the last stop ("Texto") comes round to the branch.
        QWidget* last = nullptr;
        // This button is found by its visible text, and last stays null if no button matches.
        for (QRadioButton* r : screen->widget()->findChildren<QRadioButton*>())
            if (r->text() == QLatin1String("Texto")) last = r;
        QVERIFY(last);
        last->setFocus();
        QTest::keyClick(last, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(),
                 static_cast<QWidget*>(child<sdx::TMaskEdit>(screen->widget(), "medFilial")));

        // Ctrl+Tab is sent to the focused widget, as a real key would be, and must reach the host
        // window instead of moving the focus inside the form.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(w.mdiArea()->activeSubWindow(), other);
        // Qt reports Tab with Shift as Key_Backtab, so the way back uses that key together with
        // both modifiers.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab,
                        Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(w.mdiArea()->activeSubWindow(), screen);

        // Ctrl+F4 closes the screen's child window, which destroys the screen.
        QPointer<QWidget> form = screen->widget();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4, Qt::ControlModifier);
        // The form may be deleted some time after the key press, so this waits until the QPointer
        // is null.
        SDX_TRY_VERIFY(!form);
        QCOMPARE(w.mdiArea()->subWindowList(), QList<QMdiSubWindow*>{other});
        QVERIFY(dialogs->texts(Event::Error).isEmpty());
    }

    void theMenuShowsAFailureWithItsOwnText() {
        // The refusal is set before the screen is opened, so the first open call already receives
        // it.
        server->refuseOpen(QStringLiteral("Módulo remoto indisponível."));
        HostWindow& w = openWindow(loader);
        w.returnFileAction()->trigger();
        // The server's text reaches the user unchanged, with no prefix, and exactly once.
        QCOMPARE(dialogs->texts(Event::Error), QStringList{"Módulo remoto indisponível."});
        QVERIFY(w.mdiArea()->subWindowList().isEmpty());
    }

    void aPackageThatCannotBeLoadedIsReported() {
        // Nothing creates this lib folder in the temporary directory, so the load is bound to
        // fail.
        const QString missing = dir.filePath(QStringLiteral("lib/libPkg_Sdx16150.so"));
        PackageLoader absent(missing);
        HostWindow& w = openWindow(absent);
        // Nothing is thrown to the caller here: the window catches the failure and shows it as one
        // error containing the path.
        w.OpenReturnFileScreen();
        const QStringList errors = dialogs->texts(Event::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].startsWith("Não foi possível carregar o módulo: ") &&
                     errors[0].contains(missing),
                 qPrintable(errors[0]));

        // This library does load but does not export IniProc, so the failure comes from the lookup
        // and has a different text.
        PackageLoader noEntry(QStringLiteral(SDX_FRAMEWORK_FILE));
        // This line makes sure that something is thrown; the block below reads the message and
        // would pass silently without an exception.
        QVERIFY_THROWS_EXCEPTION(sdx::Error, noEntry.entry("IniProc"));
        try {
            noEntry.entry("IniProc");
        } catch (const sdx::Error& e) {
            QVERIFY2(e.message().startsWith("O módulo não tem a entrada IniProc: "),
                     qPrintable(e.message()));
        }
    }
};

// Makes a main() that creates the QApplication and runs the slots in order. The moc include after
// it is needed because a class with Q_OBJECT is defined in this .cpp.
QTEST_MAIN(PackageTest)
#include "tst_package.moc"
