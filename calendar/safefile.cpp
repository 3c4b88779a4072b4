// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::calendar
{

QString sizeInWords(qint64 bytes)
{
    // The largest unit that divides the size without a remainder is chosen, so nothing is rounded:
    // 4194304 gives "4 MB", while 1536 stays "1536 bytes" because 1536 % 1024 is 512.
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MB").arg(bytes / (1024 * 1024));
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 KB").arg(bytes / 1024);
    return QStringLiteral("%1 bytes").arg(bytes);
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxSize, QString* why)
{
    const auto fail = [why](const QString& text) {
        *why = text;
        return std::optional<QByteArray>();
    };
    const QByteArray name = QFile::encodeName(path);
    // Looked at first: opening a FIFO or a device may already do something.
    struct stat st {
    };
    if (::stat(name.constData(), &st) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(st.st_mode))
        return fail(QStringLiteral("it is not a regular file"));
    // O_NONBLOCK: a FIFO put there since does not hold the open.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // Each return after the open goes through here, so the descriptor is closed once. The argument
    // is evaluated before the call, so fail() reads errno before the close can change it.
    const auto closed = [fd](const std::optional<QByteArray>& r) {
        ::close(fd);
        return r;
    };
    // The path may name another file by now than the one stat saw, so the type is checked again on
    // the descriptor; the size below is the opened file's too.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return closed(fail(QStringLiteral("it is not a regular file")));
    if (st.st_size > maxSize)
        return closed(fail(QStringLiteral("it is larger than %1").arg(sizeInWords(maxSize))));
    QByteArray data;
    // The spare byte lets a file that did not grow end without a larger buffer: 100 bytes go into
    // 101, and the next read, of 1 byte, returns 0.
    data.resize(qsizetype(st.st_size) + 1);
    qsizetype done = 0;
    for (;;) {
        if (done == data.size()) {
            // Grown while read: read on up to the limit.
            if (done > maxSize)
                return closed(
                    fail(QStringLiteral("it is larger than %1").arg(sizeInWords(maxSize))));
            // The cap leaves one byte beyond the limit, and filling it proves the file too large.
            // As done is at most maxSize here, the buffer always grows, so the read is never asked
            // for 0 bytes, which would look like the end of the file. With a limit of 10000, 101
            // grows to 4298, then to 10001.
            data.resize(std::min<qsizetype>(data.size() * 2 + 4096, qsizetype(maxSize) + 1));
        }
        const ssize_t n = ::read(fd, data.data() + done, std::size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return closed(fail(QString::fromLocal8Bit(std::strerror(errno))));
        if (n == 0)
            break;
        done += n;
    }
    if (done > maxSize)
        return closed(fail(QStringLiteral("it is larger than %1").arg(sizeInWords(maxSize))));
    data.resize(done);
    return closed(data);
}

bool writePrivateFile(const QString& path, const QByteArray& bytes, QString* why)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".new-" + QByteArray::number(qint64(::getpid()));
    ::unlink(temp.constData());
    // The error comes in as a value, taken before the unlink here can overwrite errno.
    const auto failed = [&](int error) {
        ::unlink(temp.constData());
        *why = QString::fromLocal8Bit(std::strerror(error));
        return false;
    };
    const int fd =
        ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return failed(errno);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno; it is reported as a full disk instead of being tried
        // for ever.
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            return failed(error);
        }
        done += n;
    }
    // The bytes must reach the disk before the rename, or a crash could leave the new name on
    // incomplete content.
    if (::fdatasync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return failed(error);
    }
    if (::close(fd) != 0)
        return failed(errno);
    if (::rename(temp.constData(), target.constData()) != 0)
        return failed(errno);
    // The rename itself kept on the disk.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void removeLeftovers(const QString& folder, const QString& pattern)
{
    const QDir dir(folder);
    for (const QString& name :
         dir.entryList({pattern}, QDir::Files | QDir::Hidden | QDir::System)) {
        bool ok = false;
        // The text after the last ".new-" must be a number: "a.ics.new-4711" gives 4711,
        // "a.ics.new-old" is skipped. Zero and negative numbers are skipped too, since kill()
        // takes them as process groups.
        const qint64 pid = name.section(QStringLiteral(".new-"), -1).toLongLong(&ok);
        if (!ok || pid <= 0)
            continue;
        // A writer that still runs is left to end its work.
        if (pid != ::getpid() && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH))
            continue;
        // Reached for a process that is gone and for this process's own number, so call this only
        // while no write of this process is under way in the folder.
        QFile::remove(dir.filePath(name));
    }
}

} // namespace kiv::calendar
