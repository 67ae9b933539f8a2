#include "widgets/EventBinding.h"
#include "framework/Errors.h"
#include "support/QtTestMain.h"
#include "support/RecordingDialogs.h"
#include "support/Waits.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

using namespace sdx;

TEST(EventBinding, AbortEndsQuietlyOtherErrorsShowTheirText) {
    ScopedRecordingDialogs dialogs;
    RunHandler([] { MensErro("Filial deve ser informada.", true); });
    RunHandler([] { throw Error("Falha do servidor."); });
    RunHandler([] { throw std::runtime_error("disk"); });
    EXPECT_EQ(dialogs.texts(RecordingDialogs::Event::Error),
              (QStringList{"Filial deve ser informada.", "Falha do servidor.", "disk"}));
}

TEST(EventBinding, ExitFiresOnFocusMovesInsideTheWindowOnly) {
    ScopedRecordingDialogs dialogs;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* a = new QLineEdit;
    auto* b = new QLineEdit;
    layout->addWidget(a);
    layout->addWidget(b);
    int exits = 0;
    OnExit(a, [&] { ++exits; });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, sdxtest::kCeilingMs));
    a->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(a, Qt::Key_Tab);
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(b->hasFocus());

    // A focus-out while the window loses the focus is no exit.
    a->setFocus(Qt::OtherFocusReason);
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(a, &out);
    EXPECT_EQ(exits, 1);

    // An exit handler that sends the focus back keeps it there and fires once; the control
    // the focus was bound for never got it, so that one has no exit of its own.
    int backs = 0;
    OnExit(b, [&] {
        ++backs;
        b->setFocus(Qt::OtherFocusReason);
    });
    QTest::keyClick(a, Qt::Key_Tab); // exit 2
    EXPECT_EQ(exits, 2);
    ASSERT_TRUE(b->hasFocus());
    a->setFocus(Qt::OtherFocusReason); // b's exit
    EXPECT_EQ(backs, 1);
    EXPECT_TRUE(b->hasFocus());
    EXPECT_EQ(QApplication::focusWidget(), b);
    EXPECT_EQ(exits, 2);
    // Still entered: the next move out of b is an exit again.
    QTest::keyClick(b, Qt::Key_Backtab);
    EXPECT_EQ(backs, 2);
    EXPECT_TRUE(b->hasFocus());
}

SDX_GTEST_MAIN_WITH(QApplication)
