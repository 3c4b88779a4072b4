// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/sync.h"

#include "base/error.h"
#include "calendar/conflict.h"
#include "calendar/ical.h"
#include "calendar/safefile.h"
#include "calendar/transfer.h"
#include "calendar/uidmap.h"
#include "store/synctables.h"
#include "store/tasks.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace kiv::calendar
{

namespace
{

// What the last sync saw of one task and its file.
struct Pair {
    QString id;
    QString file;
    QByteArray dbPrint;
    QByteArray filePrint;
};

struct Memory {
    QString folder;
    QList<Pair> pairs;
};

// Larger side files are not this program's.
constexpr qint64 kMaxSideFile = 256 * 1024 * 1024;
// One file of the sync folder holds one task: larger ones are refused by name.
constexpr qint64 kMaxFile = 16 * 1024 * 1024;

bool sameContent(const Task& a, const Task& b)
{
    return fingerprint(a) == fingerprint(b);
}

// The memory an earlier version kept in the side file kiv.sync.
Memory loadMemory(const QString& path)
{
    Memory memory;
    QString why;
    const std::optional<QByteArray> data = readRegularFile(path, kMaxSideFile, &why);
    if (!data)
        return memory;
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
    for (const Pair& p : pairs)
        rows << store::calendar::Pair{p.id, p.file, QString::fromLatin1(p.dbPrint),
                                      QString::fromLatin1(p.filePrint)};
    return rows;
}

QList<Pair> pairsOf(const QList<store::calendar::Pair>& rows)
{
    QList<Pair> pairs;
    for (const store::calendar::Pair& r : rows)
        if (!r.id.isEmpty() && !r.file.isEmpty() && !r.file.contains(QLatin1Char('/')))
            pairs << Pair{r.id, r.file, r.taskPrint.toLatin1(), r.filePrint.toLatin1()};
    return pairs;
}

// One sync per program folder at a time: a lock on the folder itself (flock, let go by the
// system when the process ends, however it ends), taken before anything is read.
class FolderLock
{
public:
    FolderLock(const QString& folder, int waitMs)
    {
        fd_ = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0)
            throw Error(QStringLiteral("The program folder %1 cannot be opened: %2")
                            .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
        QElapsedTimer waited;
        waited.start();
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                ::close(fd_);
                throw Error(QStringLiteral("The program folder %1 cannot be locked: %2")
                                .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
            }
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
    ~FolderLock() { ::close(fd_); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

// When the program's side last changed: kiv.mdb, or its write-ahead log in WAL mode.
QDateTime databaseModified(const QString& dbPath)
{
    QDateTime modified = QFileInfo(dbPath).lastModified();
    const QFileInfo wal(dbPath + QStringLiteral("-wal"));
    if (wal.exists() && wal.size() > 0 && wal.lastModified() > modified)
        modified = wal.lastModified();
    return modified;
}

// A file as the folder has it now.
struct FileItem {
    bool good = false;
    Entry entry;
    QByteArray print;
    QDateTime modified;
    QByteArray data; // as read: a task written back to it changes only what kiv owns of it
};

// A name as vdirsyncer's filesystem storage makes them: the UID when its characters are safe in
// any file name, else one made from it.
QString fileNameFor(const QString& uid, const QSet<QString>& taken)
{
    static const QString safe =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.-+");
    bool ok = !uid.isEmpty() && !uid.startsWith(QLatin1Char('.')) && uid.size() <= 200;
    for (const QChar c : uid)
        ok = ok && safe.contains(c);
    const QString stem =
        ok ? uid
           : QString::fromLatin1(
                 QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha1).toHex());
    QString name = stem + QStringLiteral(".ics");
    for (int n = 2; taken.contains(name); ++n)
        name = QStringLiteral("%1-%2.ics").arg(stem).arg(n);
    return name;
}

store::calendar::Columns columnsOf(const Task& t)
{
    return {t.desc, t.grade, t.alarm, t.date, t.time, t.snooze};
}

// A conflicting copy's UID: made from the version it keeps, so that a run killed after writing
// its file and before its commit finds that file again instead of making a second copy.
QString copyUid(const Entry& loser)
{
    const QByteArray key = loser.uid.toUtf8() + '\n' + fingerprint(loser.task);
    return QStringLiteral("copy-%1@kiv")
        .arg(QString::fromLatin1(
            QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32)));
}

} // namespace

FolderSync::FolderSync(QString programFolder, QString icsFolder)
    : programFolder_(std::move(programFolder)), icsFolder_(std::move(icsFolder))
{
}

QString FolderSync::memoryPathIn(const QString& programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("kiv.sync"));
}

QString FolderSync::conflictMark()
{
    return QStringLiteral("[Conflicting copy] ");
}

void FolderSync::takeSideFiles(store::Connection& db, const QString& programFolder)
{
    if (store::calendar::hasTables(db))
        return;
    const UidMap map = UidMap::load(UidMap::pathIn(programFolder));
    const Memory memory = loadMemory(memoryPathIn(programFolder));
    store::calendar::createTables(db);
    store::calendar::writeLinks(db, {}, map.links());
    if (!memory.folder.isEmpty())
        store::calendar::writePairs(db, memory.folder, {}, rowsOf(memory.pairs));
}

void FolderSync::step(const char* name) const
{
    if (killPoint)
        killPoint(QString::fromLatin1(name));
}

FolderSync::Result FolderSync::run(const QDateTime& now)
{
    const QDir dir(icsFolder_);
    if (icsFolder_.isEmpty() || !QFileInfo(icsFolder_).isDir())
        throw Error(QStringLiteral("The sync folder %1 is not there").arg(icsFolder_));
    const QString folderKey = QFileInfo(icsFolder_).absoluteFilePath();
    // Before anything is read: a second sync of this program folder waits for the first.
    const FolderLock lock(programFolder_, lockWaitMs);
    // What a killed run of this folder left behind.
    removeLeftovers(icsFolder_, QStringLiteral("*.ics.new-*"));
    Result result;

    // The folder as it is now: regular files only, each within its bounds; the others are
    // named in the notes and left as they are.
    QMap<QString, FileItem> files;
    for (const QString& name :
         dir.entryList({QStringLiteral("*.ics")}, QDir::Files | QDir::System, QDir::Name)) {
        FileItem item;
        QString why;
        const std::optional<QByteArray> data = readRegularFile(dir.filePath(name), kMaxFile, &why);
        if (!data) {
            result.notes << QStringLiteral("%1 cannot be read: %2").arg(name, why);
            files.insert(name, item);
            continue;
        }
        try {
            const Parsed parsed = fromIcs(*data, name, now);
            if (parsed.entries.isEmpty()) {
                result.notes << QStringLiteral("%1 holds no task").arg(name);
            } else {
                item.good = true;
                item.data = *data;
                item.entry = parsed.entries.first();
                item.print = fingerprint(item.entry.task);
                item.modified = item.entry.lastModified.isValid()
                                    ? item.entry.lastModified
                                    : QFileInfo(dir.filePath(name)).lastModified();
                if (parsed.entries.size() > 1)
                    result.notes << QStringLiteral("%1: only its first task is taken").arg(name);
            }
        } catch (const Error& error) {
            result.notes << error.message();
        }
        files.insert(name, item);
    }
    step("folder read");

    const QString dbPath = QDir(programFolder_).filePath(QStringLiteral("kiv.mdb"));
    const auto db = store::Connection::Open(dbPath);
    // A task changed in the program carries no time of its own: the database file's last
    // write is when it was changed at the latest.
    const QDateTime dbModified = databaseModified(dbPath);

    Result counted;
    // Each file of the folder is written before the commit of the tasks it goes with: killed
    // in between, the next run finds it there and takes it as the same task (by its UID).
    db->transaction([&] {
        db->requireUndamaged();
        takeSideFiles(*db, programFolder_);
        const QList<store::calendar::Link> linksBefore = store::calendar::links(*db);
        const QList<store::calendar::Pair> pairsBefore = store::calendar::pairs(*db, folderKey);
        const UidMap map = UidMap::fromLinks(linksBefore);
        const Memory memory{folderKey, pairsOf(pairsBefore)};

        QMap<QString, QByteArray> writes;
        QSet<QString> deletes;
        UidMap newMap = map;
        Memory newMemory{folderKey, {}};
        counted = result;

        QMap<QString, Entry> tasks;
        for (const Entry& e : entriesOf(*db, newMap)) {
            if (e.task.id.isEmpty())
                continue;
            if (tasks.contains(e.task.id))
                counted.notes << QStringLiteral("Task %1 is there more than once: only its first "
                                                "row is synced")
                                     .arg(e.task.id);
            else
                tasks.insert(e.task.id, e);
        }
        QSet<QString> ids; // ids in use, new ones included
        for (auto it = tasks.cbegin(); it != tasks.cend(); ++it)
            ids.insert(it.key());
        QSet<QString> names(files.keyBegin(), files.keyEnd());
        QSet<QString> doneIds, doneFiles;
        // The good files by UID: a conflicting copy written by a killed run is found again.
        QMap<QString, QString> fileOfUid;
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            if (it->good && !fileOfUid.contains(it->entry.uid))
                fileOfUid.insert(it->entry.uid, it.key());
        // Pairs to record once the database is as it will be: id and file name.
        QList<std::pair<QString, QString>> paired;
        // Tasks whose file could not be made: left out of this run, with the reason.
        QSet<QString> leftOut;

        const auto writeFile = [&](const QString& name, Entry entry) {
            entry.dtstamp = now.toUTC();
            const FileItem& there = files.value(name);
            QByteArray bytes = there.good ? toIcs(entry, there.data, now) : toIcs({entry});
            // What is written must read back as the same task, or it is not written.
            try {
                const Parsed back = fromIcs(bytes, name, now);
                if (back.entries.isEmpty())
                    throw Error(QStringLiteral("%1 holds no task").arg(name));
            } catch (const Error& error) {
                counted.notes << QStringLiteral("Task %1 is left out: its file would not read "
                                                "back (%2)")
                                     .arg(entry.task.id, error.message());
                leftOut.insert(entry.task.id);
                return;
            }
            writes.insert(name, bytes);
            names.insert(name);
            newMap.set(entry.task.id, {entry.uid, entry.lastModified, entry.dtstamp});
            ++counted.toFolder;
        };
        const auto updateTask = [&](const QString& id, const Entry& from) {
            store::calendar::updateTask(*db, id, columnsOf(from.task));
            newMap.set(id, {from.uid, from.lastModified, from.dtstamp});
            ++counted.fromFolder;
        };
        const auto insertTask = [&](QString id, const Entry& from) {
            if (id.isEmpty() || ids.contains(id) || id.size() != 14)
                id = freshId(now, [&](const QString& c) { return ids.contains(c); });
            store::calendar::insertTask(*db, id, columnsOf(from.task));
            ids.insert(id);
            newMap.set(id, {from.uid, from.lastModified, from.dtstamp});
            ++counted.fromFolder;
            return id;
        };
        const auto deleteTask = [&](const QString& id) {
            store::tasks::remove(*db, id);
            ids.remove(id);
            newMap.remove(id);
            ++counted.deletedTasks;
        };
        // The loser of a conflict, kept as a task of its own with a file of its own.
        const auto keepCopy = [&](Entry copy) {
            // A copy of the same version kept before has that UID already: the next one free.
            const QString base = copyUid(copy);
            QString uid = base;
            for (int n = 2; fileOfUid.contains(uid) && doneFiles.contains(fileOfUid.value(uid));
                 ++n)
                uid = QStringLiteral("%1-%2").arg(base).arg(n);
            copy.task = conflictingCopy(copy.task);
            const QString there = fileOfUid.value(uid);
            if (!there.isEmpty() && !doneFiles.contains(there)) {
                // Written by a run that was killed before its commit: taken as it is.
                doneFiles.insert(there);
                const FileItem& item = files[there];
                const QString id = insertTask(item.entry.origin, item.entry);
                paired.append({id, there});
                ++counted.conflicts;
                return;
            }
            const QString id = insertTask({}, copy);
            --counted.fromFolder;
            copy.task.id = id;
            copy.uid = uid;
            copy.lastModified = now.toUTC();
            const QString name = fileNameFor(copy.uid, names);
            writeFile(name, copy);
            doneFiles.insert(name);
            fileOfUid.insert(uid, name);
            paired.append({id, name});
            ++counted.conflicts;
        };
        // Both sides changed (or both new): the later change wins, the other is kept.
        const auto resolve = [&](const QString& id, const QString& name, const Entry& dbSide,
                                 const FileItem& fileSide) {
            if (sameContent(dbSide.task, fileSide.entry.task)) {
                newMap.set(
                    id, {fileSide.entry.uid, fileSide.entry.lastModified, fileSide.entry.dtstamp});
            } else if (fileSide.modified > dbModified) {
                updateTask(id, fileSide.entry);
                keepCopy(dbSide);
            } else {
                Entry winner = dbSide;
                winner.uid = fileSide.entry.uid;
                winner.lastModified = dbModified.toUTC();
                writeFile(name, winner);
                keepCopy(fileSide.entry);
            }
            paired.append({id, name});
        };

        for (const Pair& p : std::as_const(memory.pairs)) {
            if (doneIds.contains(p.id) || doneFiles.contains(p.file))
                continue;
            doneIds.insert(p.id);
            doneFiles.insert(p.file);
            const bool hasTask = tasks.contains(p.id);
            const bool hasFile = files.contains(p.file);
            if (hasFile && !files.value(p.file).good) {
                // Left as it was until the file can be read again.
                newMemory.pairs << p;
                continue;
            }
            const Entry task = tasks.value(p.id);
            const FileItem file = files.value(p.file);
            const bool taskChanged = !hasTask || fingerprint(task.task) != p.dbPrint;
            const bool fileChanged = !hasFile || file.print != p.filePrint;
            if (!hasTask && !hasFile)
                continue;
            if (!hasTask) {
                if (fileChanged) {
                    paired.append({insertTask(p.id, file.entry), p.file});
                } else {
                    deletes.insert(p.file);
                    ++counted.deletedFiles;
                }
            } else if (!hasFile) {
                if (taskChanged) {
                    Entry e = task;
                    e.lastModified = dbModified.toUTC();
                    writeFile(p.file, e);
                    paired.append({p.id, p.file});
                } else {
                    deleteTask(p.id);
                }
            } else if (taskChanged && fileChanged) {
                resolve(p.id, p.file, task, file);
            } else if (taskChanged) {
                Entry e = task;
                e.uid = file.entry.uid;
                e.lastModified = dbModified.toUTC();
                writeFile(p.file, e);
                paired.append({p.id, p.file});
            } else if (fileChanged) {
                updateTask(p.id, file.entry);
                paired.append({p.id, p.file});
            } else {
                paired.append({p.id, p.file});
            }
        }

        // New on either side: a file and a task of one UID are one, the rest are added.
        QMap<QString, QString> unpairedByUid;
        for (auto it = tasks.cbegin(); it != tasks.cend(); ++it)
            if (!doneIds.contains(it.key()))
                unpairedByUid.insert(it.value().uid, it.key());
        // First the files of tasks that are there: a conflicting copy a resolution writes is
        // then found among the rest (its file may be there already).
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            if (doneFiles.contains(it.key()) || !it.value().good)
                continue;
            const QString id = unpairedByUid.take(it.value().entry.uid);
            if (id.isEmpty())
                continue;
            doneFiles.insert(it.key());
            doneIds.insert(id);
            resolve(id, it.key(), tasks.value(id), it.value());
        }
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            if (doneFiles.contains(it.key()) || !it.value().good)
                continue;
            doneFiles.insert(it.key());
            const Entry& entry = it.value().entry;
            if (!newMap.idOf(entry.uid).isEmpty() && ids.contains(newMap.idOf(entry.uid))) {
                // A second file of a UID that is taken: its task would be the other file's.
                counted.notes << QStringLiteral("%1: its UID %2 is another file's as well")
                                     .arg(it.key(), entry.uid);
                continue;
            }
            const QString origin =
                entry.origin.isEmpty() ? idOfDefaultUid(entry.uid) : entry.origin;
            paired.append({insertTask(origin, entry), it.key()});
        }
        for (auto it = tasks.cbegin(); it != tasks.cend(); ++it) {
            if (doneIds.contains(it.key()))
                continue;
            Entry e = it.value();
            e.lastModified = dbModified.toUTC();
            const QString name = fileNameFor(e.uid, names);
            writeFile(name, e);
            if (!leftOut.contains(it.key()))
                paired.append({it.key(), name});
        }

        // The fingerprints of both sides as this run leaves them.
        QMap<QString, QByteArray> dbPrints;
        for (const Entry& e : entriesOf(*db, newMap))
            if (!dbPrints.contains(e.task.id))
                dbPrints.insert(e.task.id, fingerprint(e.task));
        QMap<QString, Pair> before;
        for (const Pair& p : std::as_const(memory.pairs))
            before.insert(p.file, p);
        step("tasks written");

        // The files, each whole or not at all, before the commit.
        QSet<QString> failed;
        for (auto it = writes.cbegin(); it != writes.cend(); ++it) {
            QString why;
            if (!writePrivateFile(dir.filePath(it.key()), it.value(), &why)) {
                counted.notes << QStringLiteral("%1 cannot be written: %2").arg(it.key(), why);
                failed.insert(it.key());
                --counted.toFolder;
            }
            step("file written");
        }
        for (const QString& name : std::as_const(deletes)) {
            if (!QFile::remove(dir.filePath(name))) {
                counted.notes << QStringLiteral("%1 cannot be deleted").arg(name);
                failed.insert(name);
            }
            step("file deleted");
        }
        for (const auto& [id, name] : std::as_const(paired)) {
            if (!dbPrints.contains(id))
                continue;
            if (failed.contains(name) || leftOut.contains(id)) {
                // What the last good run saw stays: the next run writes it again.
                if (before.contains(name))
                    newMemory.pairs << before.value(name);
                continue;
            }
            QByteArray filePrint = files.value(name).print;
            if (writes.contains(name)) {
                const Parsed back = fromIcs(writes.value(name), name, now);
                filePrint =
                    back.entries.isEmpty() ? QByteArray() : fingerprint(back.entries.first().task);
            }
            newMemory.pairs << Pair{id, name, dbPrints.value(id), filePrint};
        }
        for (const QString& name : std::as_const(failed))
            if (deletes.contains(name) && before.contains(name))
                newMemory.pairs << before.value(name);
        store::calendar::writeLinks(*db, linksBefore, newMap.links());
        store::calendar::writePairs(*db, folderKey, pairsBefore, rowsOf(newMemory.pairs));
        step("before commit");
    });
    step("committed");
    return counted;
}

} // namespace kiv::calendar
