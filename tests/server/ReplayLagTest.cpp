#include "server/ReplayLag.h"
#include "server/HealthProbe.h"
#include "server/Protocol.h"

#include <gtest/gtest.h>

using namespace sdx::server;
using namespace std::chrono_literals;

TEST(ReplayLag, IsTheReplayAgeOnlyWhileWalWaits) {
    const auto t0 = std::chrono::steady_clock::now();
    ReplayLag lag;
    // A standby that restarted behind an idle primary: nothing pending, however old the
    // last replayed transaction is.
    EXPECT_EQ(lag.seconds({false, 3600}, t0), 0);
    // The first new transaction after the quiet spell is pending beside the old replay
    // time: the lag is the time it has been seen pending, not the hour.
    EXPECT_EQ(lag.seconds({true, 3600}, t0 + 1s), 0);
    EXPECT_DOUBLE_EQ(lag.seconds({true, 3605}, t0 + 6s), 5);
    // Replay streaming under load: the age of the last replayed transaction bounds it.
    EXPECT_DOUBLE_EQ(lag.seconds({true, 2}, t0 + 30s), 2);
    EXPECT_EQ(lag.seconds({false, 3}, t0 + 31s), 0);
}

TEST(ReplayLag, AFreshConnectionTakesTheAgeAsItIs) {
    // A server started beside a standby whose replay is paused sees the lag at once.
    ReplayLag lag;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_NEAR(lag.seconds({true, 89}, t0), 89, 1e-6);
    EXPECT_NEAR(lag.seconds({true, 90}, t0 + 1s), 90, 1e-6);
}

TEST(ReplayLag, RefusesOnlyThePeriodNotYetReplayed) {
    const QDateTime noon(QDate(2024, 3, 15), QTime(12, 0));
    const QDateTime justAfterMidnight(QDate(2024, 3, 15), QTime(0, 0, 20));
    const struct {
        const char* name;
        double lag;
        QDate end;
        QDateTime now;
        bool refused;
    } cases[] = {
        {"under the bound, today", 30, QDate(2024, 3, 15), noon, false},
        {"over the bound, today", 31, QDate(2024, 3, 15), noon, true},
        {"over the bound, a period ending later", 31, QDate(2024, 3, 31), noon, true},
        {"over the bound, yesterday at noon", 600, QDate(2024, 3, 14), noon, false},
        {"over the bound, yesterday's last seconds", 40, QDate(2024, 3, 14), justAfterMidnight,
         true},
        {"a closed month", 86400 * 3, QDate(2024, 2, 29), noon, false},
    };
    for (const auto& c : cases) {
        ReplicaLagGauge gauge(30);
        gauge.set(c.lag);
        try {
            refuseUnreplayedPeriod(gauge, c.end, c.now);
            EXPECT_FALSE(c.refused) << c.name;
        } catch (const RpcError& e) {
            EXPECT_TRUE(c.refused) << c.name;
            EXPECT_EQ(e.code(), ErrorCode::Busy) << c.name;
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Servidor ocupado")))
                << e.message().toStdString();
        }
    }
}

TEST(HealthProbe, AgentLinesAreOneLineHAProxyReads) {
    EXPECT_EQ(HealthProbe::agentLine({HealthState::Up, {}}), "up ready\n");
    EXPECT_EQ(HealthProbe::agentLine({HealthState::Drain, QStringLiteral("desligando")}),
              "up drain #desligando\n");
    // A driver's text over several lines, with a '#' of its own, stays one line.
    EXPECT_EQ(HealthProbe::agentLine({HealthState::Down, QStringLiteral("sem banco\n#2\tfim")}),
              "down #sem banco  2 fim\n");
}
