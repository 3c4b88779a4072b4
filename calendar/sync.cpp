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

namespace
{

// The folder as it is now: regular files only, each within its bounds; the others are named
// in the notes and kept as not good, so that they and their tasks are left as they are.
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
            files.insert(name, item);
            continue;
        }
        try {
            const Parsed parsed = fromIcs(*data, name, now);
            if (parsed.entries.isEmpty()) {
                *notes << QStringLiteral("%1 holds no task").arg(name);
            } else {
                item.good = true;
                item.data = *data;
                item.entry = parsed.entries.first();
                item.print = fingerprint(item.entry.task);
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

// One run within the transaction of the tasks: the tasks and the files as they are, what the
// rules decide for each pair, the files written and deleted, and what the next run is to
// remember. Each file is written before the commit of the tasks it goes with: killed in
// between, the next run finds it there and takes it as the same task (by its UID).
class SyncRun
{
public:
    // dir is the sync folder, folderKey its absolute path (as the pairs are kept under).
    SyncRun(store::Connection& db, const QDir& dir, QString folderKey,
            const QMap<QString, FileItem>& files, const QDateTime& now, const QDateTime& dbModified,
            FolderSync::Result counted, std::function<void(const char*)> step)
        : db_(db), dir_(dir), files_(files), now_(now), dbModified_(dbModified),
          folderKey_(std::move(folderKey)), counted_(std::move(counted)), step_(std::move(step))
    {
    }

    FolderSync::Result run(const QString& programFolder)
    {
        readTables(programFolder);
        readTasks();
        for (const Pair& p : std::as_const(memory_.pairs))
            decide(p);
        pairNew();
        addNew();
        // The fingerprints of both sides as this run leaves them.
        QMap<QString, QByteArray> dbPrints;
        for (const Entry& e : entriesOf(db_, newMap_))
            if (!dbPrints.contains(e.task.id))
                dbPrints.insert(e.task.id, fingerprint(e.task));
        step_("tasks written");
        const QSet<QString> failed = writeFiles();
        remember(dbPrints, failed);
        store::calendar::writeLinks(db_, linksBefore_, newMap_.links());
        store::calendar::writePairs(db_, folderKey_, pairsBefore_, rowsOf(newMemory_.pairs));
        step_("before commit");
        return counted_;
    }

private:
    // What the last sync recorded.
    void readTables(const QString& programFolder)
    {
        db_.requireUndamaged();
        FolderSync::takeSideFiles(db_, programFolder);
        linksBefore_ = store::calendar::links(db_);
        pairsBefore_ = store::calendar::pairs(db_, folderKey_);
        newMap_ = UidMap::fromLinks(linksBefore_);
        memory_ = Memory{folderKey_, pairsOf(pairsBefore_)};
        newMemory_ = Memory{folderKey_, {}};
    }

    // The tasks of the database by id, and the good files by UID (a conflicting copy written
    // by a killed run is found again).
    void readTasks()
    {
        for (const Entry& e : entriesOf(db_, newMap_)) {
            if (e.task.id.isEmpty())
                continue;
            if (tasks_.contains(e.task.id))
                counted_.notes << QStringLiteral("Task %1 is there more than once: only its "
                                                 "first row is synced")
                                      .arg(e.task.id);
            else
                tasks_.insert(e.task.id, e);
        }
        for (auto it = tasks_.cbegin(); it != tasks_.cend(); ++it)
            ids_.insert(it.key());
        names_ = QSet<QString>(files_.keyBegin(), files_.keyEnd());
        for (auto it = files_.cbegin(); it != files_.cend(); ++it)
            if (it->good && !fileOfUid_.contains(it->entry.uid))
                fileOfUid_.insert(it->entry.uid, it.key());
    }

    // A pair the last sync saw: each side kept, changed, deleted, or both changed.
    void decide(const Pair& p)
    {
        if (doneIds_.contains(p.id) || doneFiles_.contains(p.file))
            return;
        doneIds_.insert(p.id);
        doneFiles_.insert(p.file);
        const bool hasTask = tasks_.contains(p.id);
        const bool hasFile = files_.contains(p.file);
        if (hasFile && !files_.value(p.file).good) {
            // Left as it was until the file can be read again.
            newMemory_.pairs << p;
            return;
        }
        const Entry task = tasks_.value(p.id);
        const FileItem file = files_.value(p.file);
        const bool taskChanged = !hasTask || fingerprint(task.task) != p.dbPrint;
        const bool fileChanged = !hasFile || file.print != p.filePrint;
        if (!hasTask && !hasFile)
            return;
        if (!hasTask) {
            if (fileChanged) {
                paired_.append({insertTask(p.id, file.entry), p.file});
            } else {
                deletes_.insert(p.file);
                ++counted_.deletedFiles;
            }
        } else if (!hasFile) {
            if (taskChanged) {
                Entry e = task;
                e.lastModified = dbModified_.toUTC();
                writeFile(p.file, e);
                paired_.append({p.id, p.file});
            } else {
                deleteTask(p.id);
            }
        } else if (taskChanged && fileChanged) {
            resolve(p.id, p.file, task, file);
        } else if (taskChanged) {
            Entry e = task;
            e.uid = file.entry.uid;
            e.lastModified = dbModified_.toUTC();
            writeFile(p.file, e);
            paired_.append({p.id, p.file});
        } else {
            if (fileChanged)
                updateTask(p.id, file.entry);
            paired_.append({p.id, p.file});
        }
    }

    // New on either side: a file and a task of one UID are one. First the files of tasks that
    // are there: a conflicting copy a resolution writes is then found among the rest (its file
    // may be there already).
    void pairNew()
    {
        for (auto it = tasks_.cbegin(); it != tasks_.cend(); ++it)
            if (!doneIds_.contains(it.key()))
                unpairedByUid_.insert(it.value().uid, it.key());
        for (auto it = files_.cbegin(); it != files_.cend(); ++it) {
            if (doneFiles_.contains(it.key()) || !it.value().good)
                continue;
            const QString id = unpairedByUid_.take(it.value().entry.uid);
            if (id.isEmpty())
                continue;
            doneFiles_.insert(it.key());
            doneIds_.insert(id);
            resolve(id, it.key(), tasks_.value(id), it.value());
        }
    }

    // The rest, new on one side, are added to the other.
    void addNew()
    {
        for (auto it = files_.cbegin(); it != files_.cend(); ++it) {
            if (doneFiles_.contains(it.key()) || !it.value().good)
                continue;
            doneFiles_.insert(it.key());
            const Entry& entry = it.value().entry;
            if (!newMap_.idOf(entry.uid).isEmpty() && ids_.contains(newMap_.idOf(entry.uid))) {
                // A second file of a UID that is taken: its task would be the other file's.
                counted_.notes << QStringLiteral("%1: its UID %2 is another file's as well")
                                      .arg(it.key(), entry.uid);
                continue;
            }
            const QString origin =
                entry.origin.isEmpty() ? idOfDefaultUid(entry.uid) : entry.origin;
            paired_.append({insertTask(origin, entry), it.key()});
        }
        for (auto it = tasks_.cbegin(); it != tasks_.cend(); ++it) {
            if (doneIds_.contains(it.key()))
                continue;
            Entry e = it.value();
            e.lastModified = dbModified_.toUTC();
            const QString name = fileNameFor(e.uid, names_);
            writeFile(name, e);
            if (!leftOut_.contains(it.key()))
                paired_.append({it.key(), name});
        }
    }

    // Both sides changed (or both new): the later change wins, the other is kept.
    void resolve(const QString& id, const QString& name, const Entry& dbSide,
                 const FileItem& fileSide)
    {
        if (sameContent(dbSide.task, fileSide.entry.task)) {
            newMap_.set(id,
                        {fileSide.entry.uid, fileSide.entry.lastModified, fileSide.entry.dtstamp});
        } else if (fileSide.modified > dbModified_) {
            updateTask(id, fileSide.entry);
            keepCopy(dbSide);
        } else {
            Entry winner = dbSide;
            winner.uid = fileSide.entry.uid;
            winner.lastModified = dbModified_.toUTC();
            writeFile(name, winner);
            keepCopy(fileSide.entry);
        }
        paired_.append({id, name});
    }

    // The loser of a conflict, kept as a task of its own with a file of its own.
    void keepCopy(Entry copy)
    {
        // A copy of the same version kept before has that UID already: the next one free.
        const QString base = copyUid(copy);
        QString uid = base;
        for (int n = 2; fileOfUid_.contains(uid) && doneFiles_.contains(fileOfUid_.value(uid)); ++n)
            uid = QStringLiteral("%1-%2").arg(base).arg(n);
        copy.task = conflictingCopy(copy.task);
        const QString there = fileOfUid_.value(uid);
        if (!there.isEmpty() && !doneFiles_.contains(there)) {
            // Written by a run that was killed before its commit: taken as it is.
            doneFiles_.insert(there);
            const FileItem& item = files_[there];
            const QString id = insertTask(item.entry.origin, item.entry);
            paired_.append({id, there});
            ++counted_.conflicts;
            return;
        }
        const QString id = insertTask({}, copy);
        --counted_.fromFolder;
        copy.task.id = id;
        copy.uid = uid;
        copy.lastModified = now_.toUTC();
        const QString name = fileNameFor(copy.uid, names_);
        writeFile(name, copy);
        doneFiles_.insert(name);
        fileOfUid_.insert(uid, name);
        paired_.append({id, name});
        ++counted_.conflicts;
    }

    // A file to write before the commit, when it reads back as the same task.
    void writeFile(const QString& name, Entry entry)
    {
        entry.dtstamp = now_.toUTC();
        const FileItem& there = files_.value(name);
        QByteArray bytes = there.good ? toIcs(entry, there.data, now_) : toIcs({entry});
        // What is written must read back as the same task, or it is not written.
        try {
            const Parsed back = fromIcs(bytes, name, now_);
            if (back.entries.isEmpty())
                throw Error(QStringLiteral("%1 holds no task").arg(name));
        } catch (const Error& error) {
            counted_.notes << QStringLiteral("Task %1 is left out: its file would not read "
                                             "back (%2)")
                                  .arg(entry.task.id, error.message());
            leftOut_.insert(entry.task.id);
            return;
        }
        writes_.insert(name, bytes);
        names_.insert(name);
        newMap_.set(entry.task.id, {entry.uid, entry.lastModified, entry.dtstamp});
        ++counted_.toFolder;
    }

    void updateTask(const QString& id, const Entry& from)
    {
        store::calendar::updateTask(db_, id, columnsOf(from.task));
        newMap_.set(id, {from.uid, from.lastModified, from.dtstamp});
        ++counted_.fromFolder;
    }

    QString insertTask(QString id, const Entry& from)
    {
        if (id.isEmpty() || ids_.contains(id) || id.size() != 14)
            id = freshId(now_, [&](const QString& c) { return ids_.contains(c); });
        store::calendar::insertTask(db_, id, columnsOf(from.task));
        ids_.insert(id);
        newMap_.set(id, {from.uid, from.lastModified, from.dtstamp});
        ++counted_.fromFolder;
        return id;
    }

    void deleteTask(const QString& id)
    {
        store::tasks::remove(db_, id);
        ids_.remove(id);
        newMap_.remove(id);
        ++counted_.deletedTasks;
    }

    // The files, each whole or not at all, before the commit; the names that failed.
    QSet<QString> writeFiles()
    {
        QSet<QString> failed;
        for (auto it = writes_.cbegin(); it != writes_.cend(); ++it) {
            QString why;
            if (!writePrivateFile(dir_.filePath(it.key()), it.value(), &why)) {
                counted_.notes << QStringLiteral("%1 cannot be written: %2").arg(it.key(), why);
                failed.insert(it.key());
                --counted_.toFolder;
            }
            step_("file written");
        }
        for (const QString& name : std::as_const(deletes_)) {
            if (!QFile::remove(dir_.filePath(name))) {
                counted_.notes << QStringLiteral("%1 cannot be deleted").arg(name);
                failed.insert(name);
            }
            step_("file deleted");
        }
        return failed;
    }

    // The pairs as the next run is to find them: what this one left, or what the last good
    // run saw where a file failed (the next run writes it again).
    void remember(const QMap<QString, QByteArray>& dbPrints, const QSet<QString>& failed)
    {
        QMap<QString, Pair> before;
        for (const Pair& p : std::as_const(memory_.pairs))
            before.insert(p.file, p);
        for (const auto& [id, name] : std::as_const(paired_)) {
            if (!dbPrints.contains(id))
                continue;
            if (failed.contains(name) || leftOut_.contains(id)) {
                if (before.contains(name))
                    newMemory_.pairs << before.value(name);
                continue;
            }
            QByteArray filePrint = files_.value(name).print;
            if (writes_.contains(name)) {
                const Parsed back = fromIcs(writes_.value(name), name, now_);
                filePrint =
                    back.entries.isEmpty() ? QByteArray() : fingerprint(back.entries.first().task);
            }
            newMemory_.pairs << Pair{id, name, dbPrints.value(id), filePrint};
        }
        for (const QString& name : std::as_const(failed))
            if (deletes_.contains(name) && before.contains(name))
                newMemory_.pairs << before.value(name);
    }

    store::Connection& db_;
    const QDir& dir_;
    QMap<QString, FileItem> files_;
    const QDateTime now_;
    const QDateTime dbModified_;
    const QString folderKey_;
    FolderSync::Result counted_;
    std::function<void(const char*)> step_;

    QList<store::calendar::Link> linksBefore_;
    QList<store::calendar::Pair> pairsBefore_;
    Memory memory_;
    UidMap newMap_;
    Memory newMemory_;
    QMap<QString, Entry> tasks_;
    QSet<QString> ids_; // ids in use, new ones included
    QSet<QString> names_;
    QSet<QString> doneIds_, doneFiles_;
    QMap<QString, QString> fileOfUid_;
    QMap<QString, QString> unpairedByUid_;
    QMap<QString, QByteArray> writes_;
    QSet<QString> deletes_;
    // Pairs to record once the database is as it will be: id and file name.
    QList<std::pair<QString, QString>> paired_;
    // Tasks whose file could not be made: left out of this run, with the reason.
    QSet<QString> leftOut_;
};

} // namespace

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
    const QMap<QString, FileItem> files = readFolder(dir, now, &result.notes);
    step("folder read");

    const QString dbPath = QDir(programFolder_).filePath(QStringLiteral("kiv.mdb"));
    const auto db = store::Connection::Open(dbPath);
    // A task changed in the program carries no time of its own: the database file's last
    // write is when it was changed at the latest.
    const QDateTime dbModified = databaseModified(dbPath);

    Result counted;
    db->transaction([&] {
        SyncRun one(*db, dir, folderKey, files, now, dbModified, result,
                    [this](const char* name) { step(name); });
        counted = one.run(programFolder_);
    });
    step("committed");
    return counted;
}

} // namespace kiv::calendar
