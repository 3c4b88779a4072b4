// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/instanceio.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace kiv::instance
{

// Thin wrappers over system calls that hold no state and report failure as false or -1. Deadlines
// given to waitFor must be built from now(), the clock it compares them with.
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
    // The zeroed address supplies the terminating null, so a path that fills sun_path exactly is
    // refused too.
    if (bytes.size() >= qsizetype(sizeof(address.sun_path)))
        return false;
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    return true;
}

long long peerUser(int fd)
{
    ucred cred{};
    socklen_t size = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
        return -1;
    return cred.uid;
}

bool waitFor(int fd, short events, qint64 deadline)
{
    for (;;) {
        const qint64 left = deadline - now();
        if (left <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, int(left));
        // An error or hang-up also counts as ready; the caller's next send or recv finds it.
        if (rc > 0)
            return true;
        if (rc < 0 && errno != EINTR)
            return false;
    }
}

bool removeAny(const QString& path)
{
    QFileInfo info(path);
    // A link to a folder is removed itself, its target's contents left alone.
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path) || !QFileInfo::exists(path);
}

bool isFileAt(int fd, const QString& path)
{
    struct stat held {
    };
    struct stat there {
    };
    // Inode numbers are unique only within one device, so both must match.
    return fd >= 0 && ::fstat(fd, &held) == 0 &&
           ::stat(QFile::encodeName(path).constData(), &there) == 0 &&
           held.st_ino == there.st_ino && held.st_dev == there.st_dev;
}

} // namespace kiv::instance
