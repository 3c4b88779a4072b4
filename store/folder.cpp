// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/folder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kiv::store
{

namespace
{

QString octal(mode_t mode)
{
    return QStringLiteral("0%1").arg(unsigned(mode & 07777), 3, 8, QLatin1Char('0'));
}

// Why path is not a folder of the user's own with mode 0700 (lstat: a link is refused too),
// or empty when it is one. missing tells that nothing is there.
QString unfitFolder(const QByteArray& path, unsigned userId, bool follow, bool* missing = nullptr,
                    bool* foreign = nullptr)
{
    struct stat st {
    };
    const int rc = follow ? ::stat(path.constData(), &st) : ::lstat(path.constData(), &st);
    if (missing)
        *missing = rc != 0 && errno == ENOENT;
    if (foreign)
        *foreign = rc == 0 && st.st_uid != userId;
    if (rc != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("it is not a folder");
    if (st.st_uid != userId)
        return QStringLiteral("it belongs to user id %1").arg(st.st_uid);
    if (st.st_mode & 077)
        return QStringLiteral("its mode is %1, not 0700").arg(octal(st.st_mode));
    return {};
}

// Room for the socket's name ("/kiv-" and 32 letters and digits) in a socket address.
bool socketFits(const QString& folder)
{
    return QFile::encodeName(folder).size() + 38 < qsizetype(sizeof(sockaddr_un::sun_path));
}

// The user's "kiv-UID.XXXXXX" folders in tmpRoot, the first by name; empty when none.
QString ownSpareFolder(const QString& tmpRoot, unsigned userId)
{
    const QByteArray prefix = "kiv-" + QByteArray::number(userId) + '.';
    // The names are read one by one and only those of the prefix kept: a listing through QDir
    // made a QFileInfo of every name in the folder (about 1 MB for a /tmp of 1,500 names, at
    // every start without XDG_RUNTIME_DIR), and a name filter ("kiv-UID.*") compiled a regular
    // expression. The prefix is compared without regard to case, as QDir matched it.
    QStringList names;
    if (DIR* dir = ::opendir(QFile::encodeName(tmpRoot).constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::size_t length = std::strlen(entry->d_name);
            if (length == std::size_t(prefix.size()) + 6 &&
                ::strncasecmp(entry->d_name, prefix.constData(), std::size_t(prefix.size())) == 0)
                names << QFile::decodeName(entry->d_name);
        }
        ::closedir(dir);
    }
    names.sort(Qt::CaseSensitive);
    for (const QString& name : std::as_const(names)) {
        const QString path = QDir(tmpRoot).filePath(name);
        if (unfitFolder(QFile::encodeName(path), userId, false).isEmpty())
            return path;
    }
    return {};
}

} // namespace

void makePrivate(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {
    };
    if (::stat(name.constData(), &st) != 0 || st.st_uid != ::getuid() || !(st.st_mode & 077))
        return;
    // Only taken away: a file made read-only stays read-only.
    ::chmod(name.constData(), st.st_mode & 0700);
}

bool replacePrivateFile(const QString& path, const QByteArray& bytes)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".new-" + QByteArray::number(qint64(::getpid()));
    ::unlink(temp.constData());
    const int fd =
        ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = true;
    qsizetype done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += n;
    }
    ok = ok && ::fdatasync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.constData(), target.constData()) == 0;
    if (!ok)
        ::unlink(temp.constData());
    return ok;
}

QString instanceFolder(const QString& runtimeDir, unsigned userId, QStringList* problems,
                       const QString& tmpRoot)
{
    const auto problem = [problems](const QString& line) {
        if (problems)
            problems->append(line);
    };
    if (!runtimeDir.isEmpty()) {
        const QString why = unfitFolder(QFile::encodeName(runtimeDir), userId, true);
        if (why.isEmpty() && socketFits(runtimeDir))
            return QDir::cleanPath(runtimeDir);
        problem(QStringLiteral("XDG_RUNTIME_DIR %1 is not used for the single-instance socket: %2")
                    .arg(runtimeDir, why.isEmpty() ? QStringLiteral("its name is too long") : why));
    }
    // A folder of the user's own made beside a name another user held stays in use, so that a
    // later start finds the running program there also when that name is free again.
    if (QString spare = ownSpareFolder(tmpRoot, userId); !spare.isEmpty())
        return spare;
    const QString folder = QDir(tmpRoot).filePath(QStringLiteral("kiv-%1").arg(userId));
    const QByteArray path = QFile::encodeName(folder);
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            break;
        bool missing = false;
        bool foreign = false;
        const QString why = unfitFolder(path, userId, false, &missing, &foreign);
        if (why.isEmpty())
            return folder;
        if (missing)
            continue;
        problem(
            QStringLiteral("%1 is not used for the single-instance socket: %2").arg(folder, why));
        if (foreign)
            break;
        // The user's own: a folder with a wider mode is narrowed, anything else replaced.
        struct stat st {
        };
        if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            if (::chmod(path.constData(), 0700) != 0)
                break;
        } else if (!QFile::remove(folder)) {
            break;
        }
    }
    // Another user holds the name: a folder of this user's own beside it. Of two made at once
    // both starts take the first by name.
    QByteArray pattern = path + ".XXXXXX";
    QString spare;
    if (::mkdtemp(pattern.data()))
        spare = ownSpareFolder(tmpRoot, userId);
    if (spare.isEmpty())
        problem(QStringLiteral("no folder of this user's own could be made in %1").arg(tmpRoot));
    return spare;
}

QString instanceSocketName(const QString& instanceFolder, const QString& programFolder,
                           unsigned userId)
{
    const QDir dir(programFolder);
    QString path = dir.canonicalPath();
    if (path.isEmpty())
        path = dir.absolutePath();
    const QByteArray key = QByteArray::number(userId) + '\n' + path.toUtf8();
    const QByteArray hash =
        QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
    return QDir(instanceFolder).filePath(QStringLiteral("kiv-%1").arg(QString::fromLatin1(hash)));
}

std::optional<FileIdentity> fileIdentity(const QString& path)
{
    struct stat st {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileIdentity{quint64(st.st_dev), quint64(st.st_ino)};
}

QString databaseLockName(const QString& guardFolder, const FileIdentity& database, unsigned userId)
{
    const QByteArray key = QByteArray::number(userId) + "\ndatabase " +
                           QByteArray::number(database.device) + ':' +
                           QByteArray::number(database.inode);
    const QByteArray hash =
        QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
    return QDir(guardFolder)
        .filePath(QStringLiteral("kiv-db-%1.lock").arg(QString::fromLatin1(hash)));
}

} // namespace kiv::store
