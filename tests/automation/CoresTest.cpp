// The conversion's default worker count follows the CPUs the process may use, not the
// machine's: a child started under taskset on two CPUs converts with two workers.

#include "framework/UsableCores.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <gtest/gtest.h>
#include <sched.h>

namespace {

// The first `count` CPUs this process may run on, as taskset's list.
QStringList firstAllowedCpus(int count) {
    cpu_set_t set;
    CPU_ZERO(&set);
    QStringList cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < count; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus << QString::number(cpu);
    return cpus;
}

} // namespace

TEST(ConversionCores, DefaultWorkersAreTheCpusOfTheAffinity) {
    const QString taskset = QStandardPaths::findExecutable(QStringLiteral("taskset"));
    ASSERT_FALSE(taskset.isEmpty()) << "taskset (util-linux) is needed";
    const QStringList cpus = firstAllowedCpus(2);
    ASSERT_FALSE(cpus.isEmpty());
    QProcess probe;
    probe.start(taskset, {QStringLiteral("-c"), cpus.join(u','), QStringLiteral(SDX_CORES_PROBE)});
    ASSERT_TRUE(probe.waitForFinished(120000)) << probe.errorString().toStdString();
    ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    // Two CPUs, or fewer where a cgroup quota allows fewer to this test too.
    const int expected = std::min<int>(int(cpus.size()), sdx::usableCores());
    EXPECT_EQ(probe.readAllStandardOutput().trimmed().toInt(), expected);
}
