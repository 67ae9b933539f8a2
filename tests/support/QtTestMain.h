#pragma once
// main() for GoogleTest programs that need a Qt application object: QCoreApplication for an
// event loop and sockets, QApplication (the caller includes <QApplication>) for widgets under
// the offscreen platform.

#include <QCoreApplication>
#include <gtest/gtest.h>

#define SDX_GTEST_MAIN_WITH(ApplicationClass)                                                      \
    int main(int argc, char** argv) {                                                              \
        qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty()                            \
                                       ? QByteArray("offscreen")                                   \
                                       : qgetenv("QT_QPA_PLATFORM"));                              \
        ApplicationClass app(argc, argv);                                                          \
        ::testing::InitGoogleTest(&argc, argv);                                                    \
        return RUN_ALL_TESTS();                                                                    \
    }

#define SDX_GTEST_QT_MAIN SDX_GTEST_MAIN_WITH(QCoreApplication)
