/*
 * Replaces C library calls with hooks that decide whether a call counts, number it through
 * failsNow(), and either return an error or pass it on to the real function. Calls that take a
 * path are matched by underFolder(); a successful open marks its descriptor or stream, and later
 * writes and syncs are matched by that mark until it is closed. arm() resets the shared state
 * before it lets the hooks count, and disarm() stops them but leaves the outcome to be read.
 */
#include "SyscallFaults.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<bool> g_armed{false};
// Fixed buffers, so the hooks compare paths without touching Qt objects or allocating memory.
char g_folder[4096];
std::size_t g_folderLength = 0;
std::atomic<long> g_calls{0};
long g_failAt = 0;
std::atomic<bool> g_injected{false};
int g_forcedError = 0;
// g_armed for mkdir, read with a builtin (see mkdir).
int g_mkdirArmed = 0;
char g_nameFilter[256];
char g_what[512];
int g_error = 0;

// A descriptor numbered 4096 or higher still has its open counted, but its writes and syncs are
// not.
constexpr int kMaxFds = 4096;
std::array<std::atomic<bool>, kMaxFds> g_fds{};
std::array<std::atomic<FILE*>, 64> g_streams{};

// Finds the definition that comes after this one in the library search order; a plain call by name
// would land in the hook again. The pointer's bytes are copied because dlsym returns an object
// pointer, not a function pointer.
template <typename F> F real(const char* name) {
    static_assert(sizeof(F) == sizeof(void*));
    void* p = dlsym(RTLD_NEXT, name);
    F f;
    std::memcpy(&f, &p, sizeof f);
    return f;
}

// The character after the prefix must end the path or start a new part: with /tmp/a armed,
// /tmp/a/x matches and /tmp/ab does not. The name filter is searched only after the prefix, so the
// folder's own name cannot satisfy it. Paths are compared as text, so a name relative to a
// directory descriptor does not match an absolute folder.
bool underFolder(const char* path) {
    return g_armed.load() && path && std::strncmp(path, g_folder, g_folderLength) == 0 &&
           (path[g_folderLength] == '\0' || path[g_folderLength] == '/') &&
           (!g_nameFilter[0] || std::strstr(path + g_folderLength, g_nameFilter));
}
bool trackedFd(int fd) { return g_armed.load() && fd >= 0 && fd < kMaxFds && g_fds[fd].load(); }
void trackFd(int fd, bool on) {
    if (fd >= 0 && fd < kMaxFds) g_fds[fd].store(on);
}
bool trackedStream(FILE* f) {
    if (!g_armed.load() || !f) return false;
    for (auto& s : g_streams)
        if (s.load() == f) return true;
    return false;
}
// Marking claims the first empty slot and unmarking empties the slot that holds f. The
// compare-and-exchange keeps two threads from claiming the same slot. With all 64 slots taken, the
// stream stays unmarked.
void trackStream(FILE* f, bool on) {
    for (auto& s : g_streams) {
        FILE* expected = on ? nullptr : f;
        if (s.compare_exchange_strong(expected, on ? f : nullptr)) return;
    }
}

// Counts one call; true when it is the one to fail (errno is then set).
bool failsNow(const char* call, const char* what, int error) {
    // The atomic increment gives each call its own number, so at most one matches. With g_failAt
    // at 2, an open takes number 1 and passes, and the write after it fails. Numbers start at 1,
    // so 0 never matches.
    if (g_calls.fetch_add(1) + 1 != g_failAt) return false;
    if (g_forcedError) error = g_forcedError;
    std::snprintf(g_what, sizeof g_what, "%s %s", call, what ? what : "");
    g_error = error;
    // Set after the text and the error, so a thread that sees true can read both.
    g_injected.store(true);
    // Last, because the formatting above may itself change errno.
    errno = error;
    return true;
}

bool mkdirFails(const char* path) { return underFolder(path) && failsNow("mkdir", path, EIO); }

char g_fdText[32];
const char* fdText(int fd) {
    std::snprintf(g_fdText, sizeof g_fdText, "fd %d", fd);
    return g_fdText;
}

// The mode argument that the open calls take only when they may create the file.
mode_t modeArgument(int flags, va_list ap) {
    return (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(ap, int)) : 0;
}

// One open of `path` through `realOpen`, counted and perhaps failed when under the folder.
template <typename Open> int openCounted(const char* path, Open&& realOpen) {
    // Decided once, before the open, so that the count and the mark agree. A failure returns
    // before realOpen runs, so no file is made or truncated.
    const bool counted = underFolder(path);
    if (counted && failsNow("open", path, EIO)) return -1;
    const int fd = realOpen();
    // Also stores false, which clears a mark left on a descriptor number that is now reused for a
    // file outside the folder.
    if (fd >= 0) trackFd(fd, counted);
    return fd;
}

} // namespace

namespace sdxtest::faults {

void arm(const QByteArray& folder, long failAt, int error, const QByteArray& nameContains) {
    std::snprintf(g_folder, sizeof g_folder, "%s", folder.constData());
    std::snprintf(g_nameFilter, sizeof g_nameFilter, "%s", nameContains.constData());
    g_forcedError = error;
    g_folderLength = std::strlen(g_folder);
    g_calls.store(0);
    g_failAt = failAt;
    g_injected.store(false);
    g_what[0] = '\0';
    for (auto& fd : g_fds) fd.store(false);
    for (auto& s : g_streams) s.store(nullptr);
    // Armed only after the plain variables are filled in, because the hooks read those without a
    // lock once they see this flag.
    g_armed.store(true);
    __atomic_store_n(&g_mkdirArmed, 1, __ATOMIC_SEQ_CST);
}

// The count, the call's text and its error are kept until the next arm(), so a test can disarm
// first and check them afterwards.
long disarm() {
    __atomic_store_n(&g_mkdirArmed, 0, __ATOMIC_SEQ_CST);
    g_armed.store(false);
    return g_calls.load();
}

bool injected() { return g_injected.load(); }
QString injectedCall() { return QString::fromUtf8(g_what); }
QString injectedErrorText() { return QString::fromUtf8(std::strerror(g_error)); }

} // namespace sdxtest::faults

extern "C" {

int open(const char* path, int flags, ...) {
    static auto realOpen = real<int (*)(const char*, int, ...)>("open");
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeArgument(flags, ap);
    va_end(ap);
    return openCounted(path, [&] { return realOpen(path, flags, mode); });
}

// Callers built for large files bind to the 64-bit names, so those need hooks of their own.
int open64(const char* path, int flags, ...) {
    static auto realOpen = real<int (*)(const char*, int, ...)>("open64");
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeArgument(flags, ap);
    va_end(ap);
    return openCounted(path, [&] { return realOpen(path, flags, mode); });
}

int openat(int dirfd, const char* path, int flags, ...) {
    static auto realOpenat = real<int (*)(int, const char*, int, ...)>("openat");
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeArgument(flags, ap);
    va_end(ap);
    return openCounted(path, [&] { return realOpenat(dirfd, path, flags, mode); });
}

int openat64(int dirfd, const char* path, int flags, ...) {
    static auto realOpenat = real<int (*)(int, const char*, int, ...)>("openat64");
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeArgument(flags, ap);
    va_end(ap);
    return openCounted(path, [&] { return realOpenat(dirfd, path, flags, mode); });
}

// The sanitizers' runtime makes its report folder before it has set itself up: until a test
// arms the faults these two run no instrumented code (a plain flag, the system call itself).
__attribute__((no_sanitize("address", "undefined"))) int mkdir(const char* path, mode_t mode) {
    if (__atomic_load_n(&g_mkdirArmed, __ATOMIC_SEQ_CST) && mkdirFails(path)) return -1;
    // AT_FDCWD makes mkdirat resolve a relative path as mkdir does.
    return int(::syscall(SYS_mkdirat, AT_FDCWD, path, mode));
}

__attribute__((no_sanitize("address", "undefined"))) int mkdirat(int dirfd, const char* path,
                                                                 mode_t mode) {
    if (__atomic_load_n(&g_mkdirArmed, __ATOMIC_SEQ_CST) && mkdirFails(path)) return -1;
    return int(::syscall(SYS_mkdirat, dirfd, path, mode));
}

int close(int fd) {
    static auto realClose = real<int (*)(int)>("close");
    // Unmarked before the real close: once that returns, another thread may be given the same
    // number, and clearing it later would erase the new mark.
    trackFd(fd, false);
    return realClose(fd);
}

ssize_t write(int fd, const void* data, size_t size) {
    static auto realWrite = real<ssize_t (*)(int, const void*, size_t)>("write");
    if (trackedFd(fd) && failsNow("write", fdText(fd), ENOSPC)) return -1;
    return realWrite(fd, data, size);
}

int fsync(int fd) {
    static auto realFsync = real<int (*)(int)>("fsync");
    if (trackedFd(fd) && failsNow("fsync", fdText(fd), EIO)) return -1;
    return realFsync(fd);
}

int fdatasync(int fd) {
    static auto realFdatasync = real<int (*)(int)>("fdatasync");
    // Recorded under the name fsync, so a test sees one name for both calls.
    if (trackedFd(fd) && failsNow("fsync", fdText(fd), EIO)) return -1;
    return realFdatasync(fd);
}

int rename(const char* from, const char* to) {
    static auto realRename = real<int (*)(const char*, const char*)>("rename");
    // Either end under the folder is enough, and one rename counts once even when both are. With a
    // filter of .xlsx, renaming a temporary file to its final name still counts through the
    // target.
    if ((underFolder(from) || underFolder(to)) && failsNow("rename", to, EIO)) return -1;
    return realRename(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    static auto realRenameat = real<int (*)(int, const char*, int, const char*)>("renameat");
    if ((underFolder(from) || underFolder(to)) && failsNow("rename", to, EIO)) return -1;
    return realRenameat(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    static auto realRenameat2 =
        real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    if ((underFolder(from) || underFolder(to)) && failsNow("rename", to, EIO)) return -1;
    return realRenameat2(fromDir, from, toDir, to, flags);
}

int unlink(const char* path) {
    static auto realUnlink = real<int (*)(const char*)>("unlink");
    if (underFolder(path) && failsNow("unlink", path, EIO)) return -1;
    return realUnlink(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
    static auto realUnlinkat = real<int (*)(int, const char*, int)>("unlinkat");
    if (underFolder(path) && failsNow("unlink", path, EIO)) return -1;
    return realUnlinkat(dirfd, path, flags);
}

int remove(const char* path) {
    static auto realRemove = real<int (*)(const char*)>("remove");
    // Counted and reported as unlink, like the other two ways to delete.
    if (underFolder(path) && failsNow("unlink", path, EIO)) return -1;
    return realRemove(path);
}

FILE* fopen(const char* path, const char* mode) {
    static auto realFopen = real<FILE* (*)(const char*, const char*)>("fopen");
    const bool counted = underFolder(path);
    if (counted && failsNow("open", path, EIO)) return nullptr;
    FILE* f = realFopen(path, mode);
    if (f && counted) {
        // Both are marked: fwrite is matched by the stream, while an fsync on its descriptor is
        // matched by number.
        trackStream(f, true);
        trackFd(fileno(f), true);
    }
    return f;
}

FILE* fopen64(const char* path, const char* mode) {
    static auto realFopen = real<FILE* (*)(const char*, const char*)>("fopen64");
    const bool counted = underFolder(path);
    if (counted && failsNow("open", path, EIO)) return nullptr;
    FILE* f = realFopen(path, mode);
    if (f && counted) {
        trackStream(f, true);
        trackFd(fileno(f), true);
    }
    return f;
}

FILE* fdopen(int fd, const char* mode) {
    static auto realFdopen = real<FILE* (*)(int, const char*)>("fdopen");
    FILE* f = realFdopen(fd, mode);
    // Not counted itself; the stream takes over the mark its descriptor got when it was opened.
    if (f && trackedFd(fd)) trackStream(f, true);
    return f;
}

// A failing write of a stream is a full disk from here on: its descriptor is pointed at
// /dev/full, so the stream's buffered bytes fail when they reach the system, as they would.
size_t fwrite(const void* data, size_t size, size_t count, FILE* f) {
    static auto realFwrite = real<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
    if (trackedStream(f) && failsNow("write", "stream", ENOSPC)) {
        // The real open and close are used here so that this helper descriptor is neither counted
        // nor marked.
        static auto realOpen = real<int (*)(const char*, int, ...)>("open");
        const int full = realOpen("/dev/full", O_WRONLY | O_CLOEXEC);
        if (full >= 0) {
            ::dup2(full, fileno(f));
            static auto realClose = real<int (*)(int)>("close");
            realClose(full);
        }
    }
    // Runs after an injected failure too. It may still report success while the data fits the
    // buffer; the error then appears at a later flush or at fclose.
    return realFwrite(data, size, count, f);
}

int fclose(FILE* f) {
    static auto realFclose = real<int (*)(FILE*)>("fclose");
    if (f) {
        // Both marks go before the real close, as fileno needs a stream that is still open and the
        // stream's address may be reused afterwards.
        trackStream(f, false);
        trackFd(fileno(f), false);
    }
    return realFclose(f);
}

} // extern "C"
