// The folder chooser's create-after-asking step and the wait layer over a window.

#include "Fixtures.h"

#include "framework/Errors.h"
#include "widgets/FolderChooser.h"
#include "widgets/QtDialogs.h"
#include "widgets/WaitOverlay.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace sdx;

// QtTest runs the private slots as tests in the order declared, except the _data slot, which
// supplies the rows for the test of the same name. The class has no fields, so each test makes the
// folders and windows it needs. The override cursor belongs to the whole application, which is why
// both wait tests check at their end that none is left.
class TestFolderWait : public QObject {
    Q_OBJECT
private slots:
    void ensureFolderAsksOnlyForMissing();
    void ensureFolderFailures();
    void pathsWithoutSeparator_data();
    void pathsWithoutSeparator();
    void chooserCreatesAfterAskingAndStaysOpenOnNo();
    void chooserShowsCreationFailureAndStaysOpen();
    void focusReturnsAfterTheNewFolderQuestion();
    void waitLayerBlocksTheWindow();
    void waitTextsAndProgress();
};

void TestFolderWait::ensureFolderAsksOnlyForMissing() {
    QTemporaryDir tmp;
    QStringList asked;
    // Builds a question callback that records the text and gives a fixed answer. yes is captured
    // by value because the callback outlives the call that made it; asked is shared by reference,
    // so it gathers the questions of all the callbacks.
    auto answer = [&asked](bool yes) {
        return [&asked, yes](const QString& q) {
            asked << q;
            return yes;
        };
    };
    // With "no" as the answer, success here can only mean that an existing folder needs no
    // question.
    QVERIFY(EnsureFolder(tmp.path(), answer(false)));
    QVERIFY(asked.isEmpty());

    const QString refused = tmp.filePath(QStringLiteral("recusada"));
    // A refusal is an ordinary false, not an exception, and must leave the disk untouched.
    QVERIFY(!EnsureFolder(refused, answer(false)));
    QVERIFY(!QFileInfo::exists(refused));
    QCOMPARE(asked, QStringList{
                        QStringLiteral("A pasta \"%1\" não existe. Deseja criá-la?").arg(refused)});

    const QString wanted = tmp.filePath(QStringLiteral("retorno/2024/março"));
    // None of the three levels exists yet, so the parents have to be made along with the last
    // folder.
    QVERIFY(EnsureFolder(wanted + QStringLiteral("/"), answer(true)));
    QVERIFY(QFileInfo(wanted).isDir());
    QVERIFY(asked.last().contains(QStringLiteral("\"%1\"").arg(wanted))); // asked without the "/"
}

void TestFolderWait::ensureFolderFailures() {
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("arquivo.txt"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    auto yes = [](const QString&) { return true; };
    // The path exists, but as a file. The callback agrees to everything, so a refusal cannot be
    // mistaken for the failure.
    QVERIFY_THROWS_EXCEPTION(Error, EnsureFolder(file, yes));
    // Below a file no folder can be made, whoever runs the test.
    try {
        // Caught by hand because the message is compared as well as the type.
        EnsureFolder(file + QStringLiteral("/sub"), yes);
        QFAIL("no error raised");
    } catch (const Error& e) {
        // The cause in Portuguese, the system's own text after it.
        QCOMPARE(e.message(), QStringLiteral("Não foi possível criar a pasta \"%1/sub\": uma "
                                             "parte do caminho não é uma pasta (Not a directory)")
                                  .arg(file));
    }
    // An empty path must raise an error even though the answer would be yes.
    QVERIFY_THROWS_EXCEPTION(Error, EnsureFolder(QString(), yes));
}

void TestFolderWait::pathsWithoutSeparator_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::newRow("trailing") << "/tmp/saida/"
                              << "/tmp/saida";
    // Repeated separators inside the path collapse too, not just those at the end.
    QTest::newRow("doubled") << "/tmp//saida//"
                             << "/tmp/saida";
    QTest::newRow("plain") << "/tmp/saida"
                           << "/tmp/saida";
    // The root is the exception: without its separator the path would be empty.
    QTest::newRow("root") << "/"
                          << "/";
}

void TestFolderWait::pathsWithoutSeparator() {
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QCOMPARE(FolderWithoutSeparator(path), folder);
}

void TestFolderWait::chooserCreatesAfterAskingAndStaysOpenOnNo() {
    QTemporaryDir tmp;
    {
        // Without a start folder the chooser opens in the user's home.
        FolderChooser chooser;
        QCOMPARE(QDir(chooser.directory()), QDir::home());
    }
    const QString missing = tmp.filePath(QStringLiteral("nova"));
    int asked = 0;
    bool yes = false;
    FolderChooser chooser(nullptr, tmp.path());
    // Captures by reference, so setting yes further down changes the answer of this same chooser.
    chooser.ask = [&](const QString&) {
        ++asked;
        return yes;
    };
    chooser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chooser, sdxtest::kCeilingMs));
    QSignalSpy accepted(&chooser, &QDialog::accepted);
    // The user types the new folder's path in the name box and confirms with Enter.
    auto* name = chooser.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    QTest::keyClicks(name, missing);
    QTest::keyClick(name, Qt::Key_Return);
    QCOMPARE(asked, 1);
    QVERIFY(chooser.isVisible());
    QCOMPARE(accepted.count(), 0);
    QVERIFY(!QFileInfo::exists(missing));

    yes = true;
    // The refused path is still in the name box, so Enter alone repeats the attempt: asked goes
    // from 1 to 2 and accepted from 0 to 1.
    QTest::keyClick(name, Qt::Key_Return);
    QCOMPARE(asked, 2);
    QCOMPARE(accepted.count(), 1);
    QVERIFY(QFileInfo(missing).isDir());
    QCOMPARE(chooser.chosenFolder(), missing);
}

void TestFolderWait::chooserShowsCreationFailureAndStaysOpen() {
    QTemporaryDir tmp;
    QFile file(tmp.filePath(QStringLiteral("arquivo")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    FolderChooser chooser(nullptr, tmp.path());
    chooser.ask = [](const QString&) { return true; };
    chooser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chooser, sdxtest::kCeilingMs));
    auto* name = chooser.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    QTest::keyClicks(name, file.fileName() + QStringLiteral("/sub"));
    QString shown;
    // Must be armed before the Enter below: the message box runs its own event loop inside that
    // key press, and only this timer can close it. By the time keyClick returns, shown holds the
    // text.
    sdxtest::whenModal([&shown](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        shown = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    QTest::keyClick(name, Qt::Key_Return);
    QVERIFY2(shown.startsWith(QStringLiteral("Não foi possível criar a pasta \"")) &&
                 shown.contains(file.fileName() + QStringLiteral("/sub\": uma parte do caminho")),
             qPrintable(shown));
    QVERIFY(chooser.isVisible());
    // 0 is QDialog::Rejected, which is also the value before the dialog is finished, so this shows
    // that it was not accepted; the visibility check shows that it is still open.
    QCOMPARE(chooser.result(), 0);
}

// F4 on the folder field, a folder that does not exist, "Sim": the folder is made, and the
// keys go to the field again, whichever window the window manager left active.
void TestFolderWait::focusReturnsAfterTheNewFolderQuestion() {
    QTemporaryDir tmp;
    const QString missing = tmp.filePath(QStringLiteral("nova"));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    // A second field ahead of the tested one, so that focus falling on the window's first field
    // would not pass for focus restored.
    layout->addWidget(new QLineEdit(&window));
    layout->addWidget(field);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window, sdxtest::kCeilingMs));
    field->setFocus();
    QWidget elsewhere; // another window, which the window manager activates once the dialogs go
    QtDialogs dialogs;
    dialogs.SetMainWindow(&window);
    // The handlers are nested as the dialogs are. This one is armed before ChooseFolder() blocks,
    // and the inner one before the Enter that opens the question, since that key press does not
    // return until the question is answered.
    sdxtest::whenModal([&](QWidget* chooser) {
        auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(missing);
        sdxtest::whenModal([&](QWidget* question) {
            auto* box = qobject_cast<QMessageBox*>(question);
            QVERIFY(box);
            QTest::keyClick(box->button(QMessageBox::Yes), Qt::Key_Space);
            // Activated while the dialogs are closing, so the main window does not get the
            // activation back by itself.
            elsewhere.show();
            elsewhere.activateWindow();
        });
        QTest::keyClick(name, Qt::Key_Return);
    });
    const std::optional<QString> chosen = dialogs.ChooseFolder();
    QCOMPARE(chosen, std::optional<QString>(missing));
    QVERIFY(QFileInfo(missing).isDir());
    // Activation is granted by the window system some time later, hence the retry. The focus is
    // compared only afterwards, because focusWidget() is null while no window of the application
    // has the focus.
    SDX_TRY_VERIFY(window.isActiveWindow());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(field));
}

void TestFolderWait::waitLayerBlocksTheWindow() {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(&window);
    layout->addWidget(edit);
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window, sdxtest::kCeilingMs));
    edit->setFocus();

    QtDialogs dialogs;
    dialogs.SetMainWindow(&window);
    QVERIFY(!dialogs.WaitShown());
    dialogs.ShowWait(QStringLiteral("Gerando arquivo..."));
    QVERIFY(dialogs.WaitShown());
    auto* layer = window.findChild<WaitOverlay*>();
    QVERIFY(layer && layer->isVisible());
    // A child's geometry is relative to its parent, so equality with rect() means that the whole
    // window is covered.
    QCOMPARE(layer->geometry(), window.rect());
    // childAt() gives the topmost child at a point, which proves that the layer lies above the
    // field and takes its mouse clicks.
    QCOMPARE(window.childAt(edit->geometry().center()), static_cast<QWidget*>(layer));
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

    // These keys are sent straight to the field, so covering it would not stop them; the wait has
    // to block the keyboard separately.
    QTest::keyClicks(edit, "abc");
    QCOMPARE(edit->text(), QString());
    window.resize(500, 350);
    SDX_TRY_COMPARE(layer->geometry(), window.rect());

    // An inner wait replaces the text; one hide ends it.
    dialogs.ShowWait(QStringLiteral("Lendo dados"));
    QCOMPARE(layer->text(), QStringLiteral("Lendo dados"));
    dialogs.HideWait();
    QVERIFY(!dialogs.WaitShown());
    QVERIFY(!layer->isVisible());
    // Qt keeps override cursors on a stack. Had the second ShowWait pushed another one, a single
    // HideWait would leave it behind and this check would fail.
    QVERIFY(!QApplication::overrideCursor());
    // The same keys now arrive, so it was the wait that held them back before.
    QTest::keyClicks(edit, "abc");
    QCOMPARE(edit->text(), QStringLiteral("abc"));
    dialogs.HideWait(); // a second hide does nothing
    QVERIFY(!QApplication::overrideCursor());
}

void TestFolderWait::waitTextsAndProgress() {
    QWidget window;
    window.resize(300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, sdxtest::kCeilingMs));
    WaitOverlay layer(&window);
    // An empty text falls back to the default one, and no progress is shown until Progress() is
    // called.
    layer.ShowWait(QString());
    QCOMPARE(layer.text(), QStringLiteral("Aguarde..."));
    QCOMPARE(layer.progressText(), QString());
    layer.Progress(1000000, 2500000);
    QCOMPARE(layer.progressText(), QStringLiteral("1.000.000 de 2.500.000 linhas"));
    // 999 stays below the first thousands separator and 1000 just reaches it.
    QCOMPARE(WaitOverlay::ProgressText(999, 1000), QStringLiteral("999 de 1.000 linhas"));
    QImage shot = window.grab().toImage();
    QVERIFY(shot.pixelColor(2, 2) != shot.pixelColor(150, 100)); // dimmed edge, box in the middle
    layer.HideWait();
    QVERIFY(!QApplication::overrideCursor());
}

// The class is declared in a .cpp file, so the moc output for its Q_OBJECT has to be included here
// as well.
QTEST_MAIN(TestFolderWait)
#include "tst_folder_wait.moc"
