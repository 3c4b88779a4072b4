// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// A clock for the end-to-end tests that is set the way the kernel sets one. libfaketime moves
// a program's wall clock by the offset in its file (FAKETIME_TIMESTAMP_FILE), but the kernel
// never learns of such a move: a CLOCK_REALTIME timerfd armed with TFD_TIMER_CANCEL_ON_SET
// stays armed for its old moment instead of reading ECANCELED. Preloaded before libfaketime,
// this library gives such a timer what the kernel gives it:
//
// - when the offset file is written or renamed into place (the clock set), and at a SIGCONT
//   (a stop and continue stands for a suspend and its resume), every such armed timer
//   becomes readable at once and its next read fails with ECANCELED; the timer stays armed
//   for its moment by the clock as it is now;
// - CLOCK_BOOTTIME counts the seconds in the file "<offset file>.slept" on top, so that a
//   clock moved while the program was stopped reads as a sleep (the boot-time clock ran on,
//   the monotonic one did not), as after a real suspend.
//
// Everything else passes through to the next library (libfaketime, then the C library).

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

namespace
{

constexpr int kMaxFds = 4096;

struct Timer {
    bool realtime = false;
    // Armed at an absolute moment with TFD_TIMER_CANCEL_ON_SET.
    bool cancelOnSet = false;
    // The clock was set since: made readable, its next read is ECANCELED.
    bool pending = false;
    int flags = 0;
    itimerspec spec{};
};

Timer timers[kMaxFds];
// Read without the lock by every read(): only a pending timer takes it.
std::atomic<bool> pendingFd[kMaxFds];
pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_once_t once = PTHREAD_ONCE_INIT;
int wakePipe[2] = {-1, -1};
char offsetFile[4096];
char sleptFile[4096];

using CreateFn = int (*)(int, int);
using SetFn = int (*)(int, int, const itimerspec*, itimerspec*);
using ReadFn = ssize_t (*)(int, void*, size_t);
using ReadChkFn = ssize_t (*)(int, void*, size_t, size_t);
using CloseFn = int (*)(int);
using GetTimeFn = int (*)(clockid_t, timespec*);

// A symbol's name as a template argument.
template <std::size_t N> struct Symbol {
    char name[N];
    constexpr Symbol(const char (&s)[N]) { std::copy_n(s, N, name); }
};

// The definition of NAME that comes after this library's (libfaketime's, or libc's), looked up
// once, as a function of type F.
template <Symbol Name, class F> F next()
{
    static const F f = reinterpret_cast<F>(dlsym(RTLD_NEXT, Name.name));
    return f;
}

struct Lock {
    Lock() { pthread_mutex_lock(&mutex); }
    ~Lock() { pthread_mutex_unlock(&mutex); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

// The clock was set: every armed timer that asked for it is made readable now (a relative
// nanosecond, straight to the kernel, past libfaketime).
void cancelAll()
{
    Lock lock;
    for (int fd = 0; fd < kMaxFds; ++fd) {
        if (!timers[fd].cancelOnSet)
            continue;
        timers[fd].pending = true;
        pendingFd[fd].store(true);
        itimerspec now{};
        now.it_value.tv_nsec = 1;
        syscall(SYS_timerfd_settime, fd, 0, &now, nullptr);
    }
}

void onContinue(int)
{
    const int saved = errno;
    const char c = 'c';
    [[maybe_unused]] const ssize_t n = syscall(SYS_write, wakePipe[1], &c, 1);
    errno = saved;
}

void* watch(void*)
{
    // The program's signals go to its own threads.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    const int in = inotify_init1(IN_CLOEXEC);
    char folder[sizeof offsetFile];
    std::strcpy(folder, offsetFile);
    char* slash = std::strrchr(folder, '/');
    const char* base = offsetFile;
    if (slash) {
        *slash = '\0';
        base = offsetFile + (slash - folder) + 1;
    } else {
        std::strcpy(folder, ".");
    }
    if (in >= 0)
        inotify_add_watch(in, folder, IN_CLOSE_WRITE | IN_MOVED_TO);
    for (;;) {
        pollfd fds[2] = {{in, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
        if (syscall(SYS_poll, fds, 2, -1) <= 0)
            continue;
        bool set = false;
        if (fds[0].revents & POLLIN) {
            alignas(inotify_event) char buffer[8192];
            const ssize_t n = syscall(SYS_read, in, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len && std::strcmp(event->name, base) == 0)
                    set = true;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        if (fds[1].revents & POLLIN) {
            char drain[64];
            syscall(SYS_read, wakePipe[0], drain, sizeof drain);
            set = true;
        }
        if (set)
            cancelAll();
    }
    return nullptr;
}

void start()
{
    const char* file = std::getenv("FAKETIME_TIMESTAMP_FILE");
    if (!file || !*file || std::strlen(file) + 8 >= sizeof offsetFile)
        return;
    std::strcpy(offsetFile, file);
    std::strcpy(sleptFile, file);
    std::strcat(sleptFile, ".slept");
    if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction before {
    };
    sigaction(SIGCONT, nullptr, &before);
    if (before.sa_handler == SIG_DFL) {
        struct sigaction cont {
        };
        cont.sa_handler = onContinue;
        cont.sa_flags = SA_RESTART;
        sigemptyset(&cont.sa_mask);
        sigaction(SIGCONT, &cont, nullptr);
    }
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_create(&thread, &attr, watch, nullptr);
    pthread_attr_destroy(&attr);
}

// A read of a timer the clock set cancelled: the forced expiry is taken away, the timer armed
// again for its moment by the clock as it is now, and the read fails as the kernel's does.
bool cancelledRead(int fd)
{
    if (fd < 0 || fd >= kMaxFds || !pendingFd[fd].load())
        return false;
    Lock lock;
    if (!timers[fd].pending)
        return false;
    timers[fd].pending = false;
    pendingFd[fd].store(false);
    std::uint64_t ticks = 0;
    syscall(SYS_read, fd, &ticks, sizeof ticks);
    // libfaketime reads its file when the time is asked for and converts the moment with
    // what it read last.
    timespec now{};
    next<"clock_gettime", GetTimeFn>()(CLOCK_REALTIME, &now);
    next<"timerfd_settime", SetFn>()(fd, timers[fd].flags, &timers[fd].spec, nullptr);
    return true;
}

// The seconds the computer "slept": what the file says, 0 without it.
long long sleptSeconds()
{
    if (!*sleptFile)
        return 0;
    const int fd = int(syscall(SYS_open, sleptFile, O_RDONLY | O_CLOEXEC));
    if (fd < 0)
        return 0;
    char text[32] = {};
    const ssize_t n = syscall(SYS_read, fd, text, sizeof text - 1);
    syscall(SYS_close, fd);
    return n > 0 ? std::atoll(text) : 0;
}

} // namespace

extern "C" {

int timerfd_create(int clockid, int flags)
{
    pthread_once(&once, start);
    const int fd = next<"timerfd_create", CreateFn>()(clockid, flags);
    if (fd >= 0 && fd < kMaxFds) {
        Lock lock;
        timers[fd] = Timer{};
        timers[fd].realtime = clockid == CLOCK_REALTIME;
        pendingFd[fd].store(false);
    }
    return fd;
}

int timerfd_settime(int fd, int flags, const itimerspec* value, itimerspec* old)
{
    if (fd < 0 || fd >= kMaxFds || !value)
        return next<"timerfd_settime", SetFn>()(fd, flags, value, old);
    Lock lock;
    const int rc = next<"timerfd_settime", SetFn>()(fd, flags, value, old);
    if (rc == 0 && timers[fd].realtime) {
        // Armed anew: a clock set before is no news to it any more, as in the kernel.
        const bool armed = value->it_value.tv_sec != 0 || value->it_value.tv_nsec != 0;
        timers[fd].cancelOnSet =
            armed && (flags & TFD_TIMER_ABSTIME) && (flags & TFD_TIMER_CANCEL_ON_SET);
        timers[fd].pending = false;
        pendingFd[fd].store(false);
        timers[fd].flags = flags;
        timers[fd].spec = *value;
    }
    return rc;
}

ssize_t read(int fd, void* buffer, size_t size)
{
    if (cancelledRead(fd)) {
        errno = ECANCELED;
        return -1;
    }
    return next<"read", ReadFn>()(fd, buffer, size);
}

ssize_t __read_chk(int fd, void* buffer, size_t size, size_t room)
{
    if (cancelledRead(fd)) {
        errno = ECANCELED;
        return -1;
    }
    return next<"__read_chk", ReadChkFn>()(fd, buffer, size, room);
}

int close(int fd)
{
    if (fd >= 0 && fd < kMaxFds) {
        Lock lock;
        timers[fd] = Timer{};
        pendingFd[fd].store(false);
    }
    return next<"close", CloseFn>()(fd);
}

int clock_gettime(clockid_t clock, timespec* ts)
{
    const int rc = next<"clock_gettime", GetTimeFn>()(clock, ts);
    if (rc == 0 && (clock == CLOCK_BOOTTIME || clock == CLOCK_BOOTTIME_ALARM))
        ts->tv_sec += time_t(sleptSeconds());
    return rc;
}

} // extern "C"
