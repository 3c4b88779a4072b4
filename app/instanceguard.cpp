// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The single instance's guard: the lock and the socket made again when their folder is
// cleaned away under the running program.
#include "app/singleinstance.h"

#include "app/instanceio.h"

#include <QFile>
#include <QFileInfo>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv
{

using namespace instance;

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
