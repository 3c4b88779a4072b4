// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The single instance's lock: where it lives, taking it, following kiv.mdb and letting it go.
#include "app/singleinstance.h"

#include "app/instanceio.h"
#include "store/folder.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv
{

using namespace instance;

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

} // namespace kiv
