#pragma once
// The cores this process may use: the CPUs its affinity mask allows, capped by the CPU quota
// of its control group (a container or a systemd unit with CPUQuota=), at least one. Every
// default that sizes a set of threads by the machine asks here, so that `taskset -c 0,1` or
// a quota of two cores gives two threads, not one per core of the machine.

#include <optional>
#include <string_view>

namespace sdx {

// Read once (the first call) and kept: affinity and quota are set when a process starts.
int usableCores();

// The same, read now.
int readUsableCores();

// The cores a cgroup v2 `cpu.max` text allows ("200000 100000" is 2, "150000 100000" is 2,
// "max 100000" none), rounded up, at least 1; nothing for no quota or a text it cannot read.
std::optional<int> coresOfCpuMax(std::string_view cpuMax);

// The same from cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us (a quota of -1: none).
std::optional<int> coresOfCfsQuota(std::string_view quotaUs, std::string_view periodUs);

// Threads that are runnable on the machine now, this one included (the fourth field of
// /proc/loadavg); nothing when it cannot be read. A momentary figure, for deciding whether
// extra threads would find idle cores.
std::optional<int> runnableThreadsNow();

} // namespace sdx
