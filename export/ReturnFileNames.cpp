/*
 * Looks for a return file name not yet in use: reads the clock, tests the name and moves to a
 * later second while a file has it.
 */
#include "export/ReturnFileNames.h"

#include "framework/Errors.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

namespace sdx {

namespace {
constexpr qint64 kStillClockMs = 5000;
constexpr int kPollMs = 10;
} // namespace

QDateTime nextSecond(const QDateTime& after, const ReturnClock& clock) {
    const qint64 taken = after.toSecsSinceEpoch();
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // `after` stays fixed, so each sleep is the same: 5 ms for a reading at .995, 10 ms for
        // one at .200.
        QThread::msleep(std::clamp(1000 - after.time().msec(), 1, kPollMs));
        const QDateTime now = clock();
        // A clock set back keeps the loop going until it passes `taken` or the limit ends.
        if (now.toSecsSinceEpoch() > taken) return now;
        if (waited.elapsed() > kStillClockMs)
            throw sdx::Error(QStringLiteral("O relógio do sistema não avança; não há um nome livre "
                                            "para o arquivo de retorno."));
    }
}

QString unusedReturnFileName(const QString& folder, const QString& prefix, const QString& extension,
                             const ReturnClock& clock) {
    QDateTime when = clock();
    QString name = returnFileName(folder, prefix, when, extension);
    while (QFileInfo::exists(name)) {
        when = nextSecond(when, clock);
        name = returnFileName(folder, prefix, when, extension);
    }
    return name;
}

} // namespace sdx
