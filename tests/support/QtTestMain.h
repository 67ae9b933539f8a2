#pragma once
// main() for GoogleTest programs that need a Qt application object (event loop, sockets,
// widgets under the offscreen platform).

#include <QApplication>
#include <gtest/gtest.h>

#define SDX_GTEST_QT_MAIN                                                                          \
    int main(int argc, char** argv) {                                                              \
        qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty()                            \
                                       ? QByteArray("offscreen")                                   \
                                       : qgetenv("QT_QPA_PLATFORM"));                              \
        QApplication app(argc, argv);                                                              \
        ::testing::InitGoogleTest(&argc, argv);                                                    \
        return RUN_ALL_TESTS();                                                                    \
    }
