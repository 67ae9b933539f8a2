/*
 * Sizes thread sets by the smaller of two limits: the CPUs in the scheduler's affinity mask and
 * the tightest CPU quota on the process's control groups. The quota comes from walking
 * /proc/self/cgroup, reading the quota files from the process's group up to the root and handing
 * their text to the public parsers. A file that cannot be opened or a number that does not parse
 * becomes an empty optional, which reads as "no limit" and never as zero. usableCores keeps its
 * first answer, while readUsableCores and runnableThreadsNow look at the system again on every
 * call.
 */
#include "framework/UsableCores.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace sdx {

namespace {

std::string_view trimmed(std::string_view text) {
    const auto notBlank = text.find_first_not_of(" \t\r\n");
    if (notBlank == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(notBlank, last - notBlank + 1);
}

// The whole text must be one number: from_chars stops at the first character it cannot use, so
// "12x" fails the end check, and an empty or overflowing text gives an error code. It skips no
// blanks itself, hence the trim, which also drops a file's final newline.
std::optional<long long> integer(std::string_view text) {
    text = trimmed(text);
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A quota or period of zero or less means no limit, which covers the -1 of cgroup v1. Otherwise
// 150000 over 100000 gives 249999 / 100000 = 2, and 50000 over 100000 gives 1.
std::optional<int> coresOf(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return std::nullopt;
    // A quota of 1.5 cores keeps two threads busy three quarters of the time: rounded up.
    return int(std::max(1LL, (quota + period - 1) / period));
}

std::optional<std::string> fileText(const std::string& path) {
    std::ifstream file(path);
    if (!file) return std::nullopt;
    // Read through the stream buffer to the end, since files under /proc report a size of 0.
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

int affinityCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Process 0 is the caller. The call fails when the kernel's mask is larger than cpu_set_t; the
    // machine's thread count then stands in, and as that may be 0 when unknown, 1 is the floor.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

// The folders of a cgroup path from the process's own up to the root: a quota set on any of
// them limits the process.
std::vector<std::string> pathAndParents(std::string path) {
    std::vector<std::string> paths;
    while (!path.empty() && path != "/") {
        paths.push_back(path);
        // "/a/b" becomes "/a", then "/": when the last slash is the first character it is kept,
        // which ends the loop.
        path.erase(path.find_last_of('/') == 0 ? 1 : path.find_last_of('/'));
    }
    paths.push_back("/");
    return paths;
}

std::optional<int> smaller(std::optional<int> a, std::optional<int> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

std::optional<int> cgroupQuotaCores() {
    const std::optional<std::string> cgroups = fileText("/proc/self/cgroup");
    if (!cgroups) return std::nullopt;
    std::optional<int> cores;
    std::istringstream lines(*cgroups);
    std::string line;
    // Lines of "ID:CONTROLLERS:PATH"; "0::PATH" is the unified (v2) hierarchy.
    while (std::getline(lines, line)) {
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        // The v2 line has ID 0 and no controller names; both are tested.
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            for (const std::string& folder : pathAndParents(path))
                if (const auto text = fileText("/sys/fs/cgroup" + folder + "/cpu.max"))
                    cores = smaller(cores, coresOfCpuMax(*text));
            continue;
        }
        std::istringstream names(controllers);
        std::string name;
        bool cpu = false;
        while (std::getline(names, name, ','))
            if (name == "cpu") cpu = true;
        if (!cpu) continue;
        // The v1 controller may be mounted under its full list, such as "cpu,cpuacct", or under
        // "cpu" alone. Reading one quota through both does no harm, since the minimum stays the
        // same.
        for (const std::string& mount :
             {"/sys/fs/cgroup/" + controllers, std::string("/sys/fs/cgroup/cpu")})
            for (const std::string& folder : pathAndParents(path)) {
                const auto quota = fileText(mount + folder + "/cpu.cfs_quota_us");
                const auto period = fileText(mount + folder + "/cpu.cfs_period_us");
                if (quota && period) cores = smaller(cores, coresOfCfsQuota(*quota, *period));
            }
    }
    return cores;
}

} // namespace

std::optional<int> coresOfCpuMax(std::string_view cpuMax) {
    cpuMax = trimmed(cpuMax);
    const auto blank = cpuMax.find(' ');
    const std::string_view quota = cpuMax.substr(0, blank);
    // Tested before parsing, because "max" is a valid value and not a number.
    if (quota == "max") return std::nullopt;
    const std::optional<long long> q = integer(quota);
    // The period is optional and 100 ms when left out.
    const std::optional<long long> p =
        blank == std::string_view::npos ? 100000 : integer(cpuMax.substr(blank + 1));
    if (!q || !p) return std::nullopt;
    return coresOf(*q, *p);
}

std::optional<int> coresOfCfsQuota(std::string_view quotaUs, std::string_view periodUs) {
    const std::optional<long long> q = integer(quotaUs);
    const std::optional<long long> p = integer(periodUs);
    if (!q || !p) return std::nullopt;
    return coresOf(*q, *p);
}

int readUsableCores() {
    const int affinity = affinityCores();
    const std::optional<int> quota = cgroupQuotaCores();
    return std::max(1, quota ? std::min(affinity, *quota) : affinity);
}

int usableCores() {
    // A local static is initialised once even when several threads make the first call together.
    static const int cores = readUsableCores();
    return cores;
}

std::optional<int> runnableThreadsNow() {
    const std::optional<std::string> text = fileText("/proc/loadavg");
    if (!text) return std::nullopt;
    // "0.52 0.58 0.59 3/1061 12345": runnable/total in the fourth field.
    std::istringstream fields(*text);
    std::string field;
    // After four reads `field` holds the fourth one, "3/1061" in the example, and the part before
    // the slash gives 3.
    for (int i = 0; i < 4; ++i)
        if (!(fields >> field)) return std::nullopt;
    const auto slash = field.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::optional<long long> runnable = integer(std::string_view(field).substr(0, slash));
    if (!runnable || *runnable < 0) return std::nullopt;
    return int(*runnable);
}

} // namespace sdx
