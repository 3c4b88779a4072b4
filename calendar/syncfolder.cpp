// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/syncparts.h"

#include "base/error.h"
#include "calendar/safefile.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

// Reading the two sides: the memory of an earlier version, the lock, the folder and the
// database's last change.
namespace kiv::calendar::detail
{

// Larger side files are not this program's.
constexpr qint64 kMaxSideFile = 256 * 1024 * 1024;

// The memory an earlier version kept in the side file kiv.sync.
Memory loadMemory(const QString& path)
{
    Memory memory;
    QString why;
    // A file that is missing, too large or not regular gives an empty memory, and the reason is
    // dropped. FolderSync::takeSideFiles then sees an empty folder and writes no pairs.
    const std::optional<QByteArray> data = readRegularFile(path, kMaxSideFile, &why);
    if (!data)
        return memory;
    // Text that is not a JSON object becomes an empty object here, so it too ends as an empty
    // memory.
    const QJsonObject root = QJsonDocument::fromJson(*data).object();
    memory.folder = root.value(QStringLiteral("folder")).toString();
    for (const QJsonValue& value : root.value(QStringLiteral("pairs")).toArray()) {
        const QJsonObject o = value.toObject();
        Pair p{o.value(QStringLiteral("id")).toString(), o.value(QStringLiteral("file")).toString(),
               o.value(QStringLiteral("task")).toString().toLatin1(),
               o.value(QStringLiteral("ics")).toString().toLatin1()};
        // A record that makes no sense counts as not there.
        if (!p.id.isEmpty() && !p.file.isEmpty() && !p.file.contains(QLatin1Char('/')))
            memory.pairs << p;
    }
    return memory;
}

QList<store::calendar::Pair> rowsOf(const QList<Pair>& pairs)
{
    QList<store::calendar::Pair> rows;
    // Latin-1 maps each byte to one character, so pairsOf gets the same fingerprint bytes back.
    for (const Pair& p : pairs)
        rows << store::calendar::Pair{p.id, p.file, QString::fromLatin1(p.dbPrint),
                                      QString::fromLatin1(p.filePrint)};
    return rows;
}

QList<Pair> pairsOf(const QList<store::calendar::Pair>& rows)
{
    QList<Pair> pairs;
    // The rule of loadMemory again: readFolder's keys are plain names within the folder, so a name
    // with a slash could match none of them.
    for (const store::calendar::Pair& r : rows)
        if (!r.id.isEmpty() && !r.file.isEmpty() && !r.file.contains(QLatin1Char('/')))
            pairs << Pair{r.id, r.file, r.taskPrint.toLatin1(), r.filePrint.toLatin1()};
    return pairs;
}

FolderLock::FolderLock(const QString& folder, int waitMs)
{
    // Close-on-exec matters for the lock: a program started meanwhile would otherwise inherit the
    // descriptor and could hold the lock after this process let go.
    fd_ = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
        throw Error(QStringLiteral("The program folder %1 cannot be opened: %2")
                        .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    QElapsedTimer waited;
    waited.start();
    // Polled every 50 ms rather than blocking, so that the wait can end. The lock is tried before
    // the time is looked at, so a waitMs of 0 still makes one attempt.
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            ::close(fd_);
            throw Error(QStringLiteral("The program folder %1 cannot be locked: %2")
                            .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
        }
        // A destructor does not run for an object whose constructor throws, so the descriptor is
        // closed before the throw. The kind Locked lets a caller tell a busy folder from a
        // failure.
        if (waited.elapsed() >= waitMs) {
            ::close(fd_);
            throw Error(QStringLiteral("Another sync of the program folder %1 is running: "
                                       "this one is left for later")
                            .arg(folder),
                        Error::Kind::Locked);
        }
        ::usleep(50 * 1000);
    }
}

FolderLock::~FolderLock()
{
    ::close(fd_);
}

QDateTime databaseModified(const QString& dbPath)
{
    QDateTime modified = QFileInfo(dbPath).lastModified();
    // In WAL mode a commit goes to the log first and kiv.mdb may keep its old time until a
    // checkpoint, so the later of the two times counts. An empty log holds no change and is passed
    // over.
    const QFileInfo wal(dbPath + QStringLiteral("-wal"));
    if (wal.exists() && wal.size() > 0 && wal.lastModified() > modified)
        modified = wal.lastModified();
    return modified;
}

QMap<QString, FileItem> readFolder(const QDir& dir, const QDateTime& now, QStringList* notes)
{
    QMap<QString, FileItem> files;
    for (const QString& name :
         dir.entryList({QStringLiteral("*.ics")}, QDir::Files | QDir::System, QDir::Name)) {
        FileItem item;
        QString why;
        const std::optional<QByteArray> data = readRegularFile(dir.filePath(name), kMaxFile, &why);
        if (!data) {
            *notes << QStringLiteral("%1 cannot be read: %2").arg(name, why);
            // The name is entered although the file is not good. Were it left out, SyncRun::decide
            // would take the file for deleted and delete its unchanged task.
            files.insert(name, item);
            continue;
        }
        try {
            // An Error thrown here becomes a note, and the item is still inserted below as not
            // good; one bad file does not stop the others.
            const Parsed parsed = fromIcs(*data, name, now);
            if (parsed.entries.isEmpty()) {
                *notes << QStringLiteral("%1 holds no task").arg(name);
            } else {
                item.good = true;
                item.data = *data;
                item.entry = parsed.entries.first();
                // Taken from the parsed task, not from the bytes: a file rewritten with other
                // formatting but the same task does not count as changed.
                item.print = fingerprint(item.entry.task);
                // SyncRun::resolve compares this time with the database's. A file without
                // LAST-MODIFIED, written at 10:05, wins over a database changed at 10:00; at equal
                // times the database wins.
                item.modified = item.entry.lastModified.isValid()
                                    ? item.entry.lastModified
                                    : QFileInfo(dir.filePath(name)).lastModified();
                if (parsed.entries.size() > 1)
                    *notes << QStringLiteral("%1: only its first task is taken").arg(name);
            }
        } catch (const Error& error) {
            *notes << error.message();
        }
        files.insert(name, item);
    }
    return files;
}

QString fileNameFor(const QString& uid, const QSet<QString>& taken)
{
    static const QString safe =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.-+");
    // A leading dot would make a hidden file, which readFolder does not list. The 200 characters
    // leave room for the number, ".ics" and the ".new-PID" of writePrivateFile within the usual
    // limit of 255 bytes.
    bool ok = !uid.isEmpty() && !uid.startsWith(QLatin1Char('.')) && uid.size() <= 200;
    for (const QChar c : uid)
        ok = ok && safe.contains(c);
    const QString stem =
        ok ? uid
           : QString::fromLatin1(
                 QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha1).toHex());
    QString name = stem + QStringLiteral(".ics");
    // With "a.ics" and "a-2.ics" taken, the result is "a-3.ics". The set is only read here, so a
    // caller that needs several names must add each one before asking for the next.
    for (int n = 2; taken.contains(name); ++n)
        name = QStringLiteral("%1-%2.ics").arg(stem).arg(n);
    return name;
}

} // namespace kiv::calendar::detail
