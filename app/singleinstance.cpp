// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/singleinstance.h"

#include "store/folder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kiv
{

namespace
{

// Long enough for the running program to show its window before this one ends.
constexpr int kAnswerMs = 5000;
// A later start sends its request at once; a connection still silent after this is dropped.
constexpr int kRequestMs = 2000;
constexpr int kListenRetryMs = 1000;
// After an accept that found no free descriptor.
constexpr int kAcceptRetryMs = 100;
// The lock and the socket file are looked at this long after their folder changed: a folder
// cleaned away under the running program is made again.
constexpr int kGuardMs = 100;
constexpr int kBacklog = 16;
// Taken per wake-up, so that the clients' own requests are read in between.
constexpr int kAcceptBatch = 4;
const QByteArray kRequest = QByteArrayLiteral("show\n");
const QByteArray kAnswer = QByteArrayLiteral("ok\n");

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

bool toAddress(const QString& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.size() >= qsizetype(sizeof(address.sun_path)))
        return false;
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    return true;
}

// The user id of the process at the other end of a connected socket, or -1.
long long peerUser(int fd)
{
    ucred cred{};
    socklen_t size = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
        return -1;
    return cred.uid;
}

// Waits for events on fd until the deadline; false on time-out or failure.
bool waitFor(int fd, short events, qint64 deadline)
{
    for (;;) {
        const qint64 left = deadline - now();
        if (left <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, int(left));
        if (rc > 0)
            return true;
        if (rc < 0 && errno != EINTR)
            return false;
    }
}

// Whatever stands at path that is not the user's socket is taken away.
bool removeAny(const QString& path)
{
    QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path) || !QFileInfo::exists(path);
}

// Whether the file at path is the one open as fd (not one put in its place, nor gone).
bool isFileAt(int fd, const QString& path)
{
    struct stat held {
    };
    struct stat there {
    };
    return fd >= 0 && ::fstat(fd, &held) == 0 &&
           ::stat(QFile::encodeName(path).constData(), &there) == 0 &&
           held.st_ino == there.st_ino && held.st_dev == there.st_dev;
}

} // namespace

SingleInstance::SingleInstance(const QString& programFolder, const QString& runtimeDir,
                               const QString& tmpRoot)
    : programFolder_(programFolder), runtimeDir_(runtimeDir), tmpRoot_(tmpRoot),
      userId_(::getuid()), databasePath_(QDir(programFolder).filePath(QStringLiteral("kiv.mdb")))
{
    retryListen_.setSingleShot(true);
    retryListen_.setInterval(kListenRetryMs);
    QObject::connect(&retryListen_, &QTimer::timeout, [this] { listen(); });
    resumeAccept_.setSingleShot(true);
    resumeAccept_.setInterval(kAcceptRetryMs);
    QObject::connect(&resumeAccept_, &QTimer::timeout, [this] {
        if (acceptNotifier_)
            acceptNotifier_->setEnabled(true);
    });
    dropTimer_.setInterval(kRequestMs / 4);
    QObject::connect(&dropTimer_, &QTimer::timeout, [this] { dropSilent(); });
    // The kernel tells of a change in the folder: no look at it while nothing happens.
    guardTimer_.setSingleShot(true);
    guardTimer_.setInterval(kGuardMs);
    QObject::connect(&guardTimer_, &QTimer::timeout, [this] { checkGuard(); });
    QObject::connect(&guardWatch_, &QFileSystemWatcher::directoryChanged,
                     [this] { guardTimer_.start(); });
    QObject::connect(&guardWatch_, &QFileSystemWatcher::fileChanged,
                     [this] { guardTimer_.start(); });
    locate();
}

SingleInstance::~SingleInstance()
{
    release();
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

QString SingleInstance::serverName(const QString& instanceFolder, const QString& programFolder,
                                   unsigned userId)
{
    return store::instanceSocketName(instanceFolder, programFolder, userId);
}

void SingleInstance::problem(const QString& line)
{
    // Each once: the guard's checks repeat.
    if (told_.contains(line))
        return;
    told_.append(line);
    std::fprintf(stderr, "kiv: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

void SingleInstance::locate()
{
    QStringList problems;
    folder_ = store::instanceFolder(runtimeDir_, userId_, &problems, tmpRoot_);
    for (const QString& line : problems)
        problem(line);
    name_ = folder_.isEmpty() ? QString() : serverName(folder_, programFolder_, userId_);
    // Not the session's folder: a start without XDG_RUNTIME_DIR, or with another one, must
    // meet the lock all the same.
    guardFolder_ = runtimeDir_.isEmpty()
                       ? folder_
                       : store::instanceFolder(QString(), userId_, &problems, tmpRoot_);
    for (const QString& line : problems)
        problem(line);
    database_ = store::fileIdentity(databasePath_);
}

QString SingleInstance::lockName() const
{
    if (guardFolder_.isEmpty())
        return {};
    if (database_)
        return store::databaseLockName(guardFolder_, *database_, userId_);
    // Without kiv.mdb (the start says that it is missing and ends): the folder's own lock.
    const QString folderKey = serverName(guardFolder_, programFolder_, userId_);
    return folderKey + QStringLiteral(".lock");
}

void SingleInstance::writeOwner()
{
    if (lockFd_ < 0)
        return;
    const QByteArray line = QFile::encodeName(name_) + '\n';
    if (::ftruncate(lockFd_, 0) == 0 &&
        ::pwrite(lockFd_, line.constData(), size_t(line.size()), 0) == ssize_t(line.size()))
        return;
    problem(QStringLiteral("cannot write %1: %2").arg(lockName(), errorText(errno)));
}

QString SingleInstance::runningName() const
{
    // In a folder of this user's own: what it says was written by this user's program.
    const QByteArray path = QFile::encodeName(lockName());
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return name_;
    char buffer[sizeof(sockaddr_un::sun_path) + 1];
    struct stat st {
    };
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == userId_)
        n = ::pread(fd, buffer, sizeof(buffer), 0);
    ::close(fd);
    const QByteArray text(buffer, std::max<ssize_t>(n, 0));
    const qsizetype end = text.indexOf('\n');
    if (end <= 0 || text.at(0) != '/')
        return name_;
    return QFile::decodeName(text.left(end));
}

bool SingleInstance::takeLock()
{
    if (lockName().isEmpty())
        return false;
    const QString path = lockName();
    const QByteArray bytes = QFile::encodeName(path);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(bytes.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        struct stat st {
        };
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == userId_) {
            lockFd_ = fd;
            return true;
        }
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        problem(
            QStringLiteral("%1 is not a lock file of this user's (%2); replaced")
                .arg(path, fd >= 0 ? QStringLiteral("another kind of file") : errorText(error)));
        removeAny(path);
    }
    return false;
}

bool SingleInstance::claim()
{
    // A folder chosen anew while the lock was taken (two first starts, another user's folder
    // in the way) is looked at again, so that both end in the same one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!takeLock()) {
            problem(QStringLiteral("no lock file can be kept in %1; only the socket tells that "
                                   "kiv runs")
                        .arg(folder_.isEmpty() ? tmpRoot_ : folder_));
            listen();
            return true;
        }
        if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(lockFd_);
            lockFd_ = -1;
            askRunning();
            return false;
        }
        // The lock of the folder and the database as they are once it is held: kiv.mdb
        // replaced meanwhile (the running program moves to the new file's lock), and a lock
        // file that an ending program removed meanwhile, are looked at again.
        const QString before = lockName();
        const QString socketBefore = name_;
        locate();
        if (lockName() == before && name_ == socketBefore && isFileAt(lockFd_, before))
            break;
        ::close(lockFd_);
        lockFd_ = -1;
    }
    writeOwner();
    listen();
    watchGuard();
    return true;
}

void SingleInstance::watchGuard()
{
    if (!guardWatch_.directories().isEmpty())
        guardWatch_.removePaths(guardWatch_.directories());
    if (!guardWatch_.files().isEmpty())
        guardWatch_.removePaths(guardWatch_.files());
    if (!folder_.isEmpty() && QFileInfo::exists(folder_))
        guardWatch_.addPath(folder_);
    // The lock folder holds the locks of every program of the user: its own file is watched
    // (gone with a tidy-up of the folder), so that other programs' starts wake nothing here.
    if (lockFd_ >= 0 && QFileInfo::exists(lockName()))
        guardWatch_.addPath(lockName());
}

void SingleInstance::follow()
{
    const std::optional<store::FileIdentity> now = store::fileIdentity(databasePath_);
    if (!now || now == database_)
        return;
    const std::optional<store::FileIdentity> before = database_;
    const QString oldLock = lockName();
    const int oldFd = lockFd_;
    database_ = now;
    lockFd_ = -1;
    if (takeLock() && ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
        writeOwner();
        if (oldFd >= 0) {
            // Only the file held: a start that opened it meanwhile looks again once it has it.
            if (isFileAt(oldFd, oldLock))
                ::unlink(QFile::encodeName(oldLock).constData());
            ::close(oldFd);
        }
        watchGuard();
        return;
    }
    if (lockFd_ >= 0)
        ::close(lockFd_);
    lockFd_ = oldFd;
    database_ = before;
    problem(QStringLiteral("%1 was replaced, and another kiv already runs on the new file")
                .arg(databasePath_));
}

void SingleInstance::askRunning()
{
    // The lock says that a kiv of this folder runs: this start ends whatever the socket does.
    // While that program's socket is down (it listens again soon) the request waits.
    const qint64 deadline = now() + kAnswerMs;
    while (now() < deadline) {
        // The running program may be of another session, its socket in another folder; until
        // it has written where, its lock names none.
        const QString running = runningName();
        sockaddr_un address{};
        if (!toAddress(running, address))
            return;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return;
        const auto done = [fd] { ::close(fd); };
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            done();
            ::usleep(50 * 1000);
            continue;
        }
        const long long peer = peerUser(fd);
        if (peer != userId_) {
            problem(QStringLiteral("%1 answers for user id %2, not this user; not asked")
                        .arg(running)
                        .arg(peer));
            done();
            return;
        }
        qsizetype sent = 0;
        while (sent < kRequest.size() && waitFor(fd, POLLOUT, deadline)) {
            const ssize_t n = ::send(fd, kRequest.constData() + sent,
                                     size_t(kRequest.size() - sent), MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;
            sent += std::max<ssize_t>(n, 0);
        }
        // The answer comes once the window is back; a program that never answers still
        // holds the lock, so this start ends all the same.
        char answer[8];
        while (sent == kRequest.size() && waitFor(fd, POLLIN, deadline)) {
            const ssize_t n = ::recv(fd, answer, sizeof(answer), 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                break;
            if (n > 0 && std::memchr(answer, '\n', size_t(n)))
                break;
        }
        done();
        return;
    }
}

void SingleInstance::listen()
{
    if (listenFd_ >= 0 || name_.isEmpty())
        return;
    sockaddr_un address{};
    if (!toAddress(name_, address))
        return;
    const QByteArray path = QFile::encodeName(name_);
    // With the lock held nobody of this user's listens there: a socket left is a killed
    // program's; anything else is in the way and goes.
    struct stat st {
    };
    if (::lstat(path.constData(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            problem(QStringLiteral("%1 is not a socket; replaced").arg(name_));
        removeAny(name_);
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int error = errno;
    bool listening = false;
    if (fd >= 0) {
        listening = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                    ::chmod(path.constData(), 0600) == 0 && ::listen(fd, kBacklog) == 0 &&
                    ::lstat(path.constData(), &st) == 0;
        error = errno;
    }
    if (!listening) {
        if (fd >= 0)
            ::close(fd);
        problem(
            QStringLiteral("cannot listen on %1: %2; trying again").arg(name_, errorText(error)));
        retryListen_.start();
        return;
    }
    listenFd_ = fd;
    socketInode_ = st.st_ino;
    acceptNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(acceptNotifier_.get(), &QSocketNotifier::activated,
                     [this] { acceptClients(); });
}

void SingleInstance::stopListening()
{
    acceptNotifier_.reset();
    resumeAccept_.stop();
    if (listenFd_ < 0)
        return;
    ::close(listenFd_);
    listenFd_ = -1;
    // Only the file this program bound: not one a later program put there.
    struct stat st {
    };
    const QByteArray path = QFile::encodeName(name_);
    if (::lstat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == socketInode_)
        ::unlink(path.constData());
}

void SingleInstance::release()
{
    retryListen_.stop();
    guardTimer_.stop();
    if (!guardWatch_.directories().isEmpty())
        guardWatch_.removePaths(guardWatch_.directories());
    if (!guardWatch_.files().isEmpty())
        guardWatch_.removePaths(guardWatch_.files());
    dropTimer_.stop();
    while (!clients_.empty())
        dropClient(clients_.front().fd);
    stopListening();
    // The lock file goes too (held until the process ends): a start that opened it meanwhile
    // finds it gone once it holds it, and takes a new one.
    if (isFileAt(lockFd_, lockName()))
        ::unlink(QFile::encodeName(lockName()).constData());
}

void SingleInstance::acceptClients()
{
    for (int i = 0; i < kAcceptBatch && listenFd_ >= 0; ++i) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            // No descriptor free (EMFILE, ENFILE) or another passing failure: the socket
            // stays, the connection waits in the queue, and accepting starts again shortly.
            acceptNotifier_->setEnabled(false);
            resumeAccept_.start();
            return;
        }
        if (peerUser(fd) != userId_) {
            ::close(fd);
            continue;
        }
        // A flood holds no more than a few descriptors: the oldest connection goes, after its
        // request, if it sent one, is served.
        if (int(clients_.size()) >= kMaxClients) {
            const int oldest = clients_.front().fd;
            readClient(oldest);
            dropClient(oldest);
        }
        Client client;
        client.fd = fd;
        client.deadline = now() + kRequestMs;
        client.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(client.notifier.get(), &QSocketNotifier::activated,
                         [this, fd] { readClient(fd); });
        clients_.push_back(std::move(client));
        if (!dropTimer_.isActive())
            dropTimer_.start();
        // A later start has usually sent its request already.
        readClient(fd);
    }
}

void SingleInstance::readClient(int fd)
{
    const auto it = std::find_if(clients_.begin(), clients_.end(),
                                 [fd](const Client& c) { return c.fd == fd; });
    if (it == clients_.end())
        return;
    char buffer[64];
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        dropClient(fd);
        return;
    }
    it->received.append(buffer, n);
    // Anything but a prompt, short request is dropped unanswered.
    const qsizetype end = it->received.indexOf('\n');
    if (end < 0) {
        if (it->received.size() >= kRequest.size())
            dropClient(fd);
        return;
    }
    const bool asked = it->received == kRequest;
    if (asked)
        ::send(fd, kAnswer.constData(), size_t(kAnswer.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    // Dropped before the request runs: what it opens may spin the event loop.
    dropClient(fd);
    if (asked && onRequest)
        onRequest();
}

void SingleInstance::dropClient(int fd)
{
    const auto it = std::find_if(clients_.begin(), clients_.end(),
                                 [fd](const Client& c) { return c.fd == fd; });
    if (it == clients_.end())
        return;
    it->notifier.reset();
    ::close(fd);
    clients_.erase(it);
    if (clients_.empty())
        dropTimer_.stop();
}

void SingleInstance::dropSilent()
{
    const qint64 t = now();
    std::vector<int> late;
    for (const Client& client : clients_)
        if (client.deadline <= t)
            late.push_back(client.fd);
    for (int fd : late)
        dropClient(fd);
}

void SingleInstance::checkGuard()
{
    // The folder may be cleaned away under a long-running program (a tidy-up of /tmp): the
    // lock and the socket are made again, so that a later start still finds this one.
    if (!isFileAt(lockFd_, lockName())) {
        const int old = lockFd_;
        lockFd_ = -1;
        locate();
        if (takeLock() && ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
            if (old >= 0)
                ::close(old);
            writeOwner();
            stopListening();
        } else {
            if (lockFd_ >= 0)
                ::close(lockFd_);
            lockFd_ = old;
            problem(
                QStringLiteral("the lock %1 went away and cannot be taken again").arg(lockName()));
        }
    }
    struct stat st {
    };
    const QByteArray path = QFile::encodeName(name_);
    if (listenFd_ >= 0 && (::lstat(path.constData(), &st) != 0 || !S_ISSOCK(st.st_mode) ||
                           st.st_ino != socketInode_)) {
        problem(QStringLiteral("the socket %1 went away; listening again").arg(name_));
        stopListening();
    }
    listen();
    watchGuard();
}

} // namespace kiv
