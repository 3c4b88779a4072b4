// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/sync.h"

#include "base/error.h"
#include "calendar/conflict.h"
#include "calendar/ical.h"
#include "calendar/transfer.h"
#include "calendar/uidmap.h"
#include "store/folder.h"
#include "store/tasks.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSaveFile>
#include <QSet>
#include <optional>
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

QByteArray fingerprint(const Task& t)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString* column : {&t.desc, &t.grade, &t.alarm, &t.date, &t.time, &t.snooze}) {
        // Null and empty text differ; the length keeps the columns apart.
        const QByteArray bytes = column->toUtf8();
        hash.addData(column->isNull() ? QByteArray("N")
                                      : QByteArray("T" + QByteArray::number(bytes.size())));
        hash.addData(QByteArray(bytes + ':'));
    }
    return hash.result().toHex();
}

bool sameContent(const Task& a, const Task& b)
{
    return fingerprint(a) == fingerprint(b);
}

Memory loadMemory(const QString& path)
{
    Memory memory;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return memory;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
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

bool saveMemory(const QString& path, const Memory& memory)
{
    QJsonArray pairs;
    for (const Pair& p : memory.pairs)
        pairs.append(QJsonObject{{QStringLiteral("id"), p.id},
                                 {QStringLiteral("file"), p.file},
                                 {QStringLiteral("task"), QString::fromLatin1(p.dbPrint)},
                                 {QStringLiteral("ics"), QString::fromLatin1(p.filePrint)}});
    const QJsonObject root{{QStringLiteral("folder"), memory.folder},
                           {QStringLiteral("pairs"), pairs}};
    return store::replacePrivateFile(path, QJsonDocument(root).toJson(QJsonDocument::Indented));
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

QVariant bound(const QString& s)
{
    return s.isNull() ? QVariant() : QVariant(s);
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

FolderSync::Result FolderSync::run(const QDateTime& now)
{
    const QDir dir(icsFolder_);
    if (icsFolder_.isEmpty() || !QFileInfo(icsFolder_).isDir())
        throw Error(QStringLiteral("The sync folder %1 is not there").arg(icsFolder_));
    const QString folderKey = QFileInfo(icsFolder_).absoluteFilePath();
    const QString memoryPath = memoryPathIn(programFolder_);
    const QString mapPath = UidMap::pathIn(programFolder_);
    Memory memory = loadMemory(memoryPath);
    // Memory of another folder says nothing about this one.
    if (memory.folder != folderKey)
        memory = {folderKey, {}};
    UidMap map = UidMap::load(mapPath);
    Result result;

    // The folder as it is now.
    QMap<QString, FileItem> files;
    for (const QString& name : dir.entryList({QStringLiteral("*.ics")}, QDir::Files)) {
        FileItem item;
        QFile in(dir.filePath(name));
        const bool opened = in.open(QIODevice::ReadOnly);
        const QByteArray data = opened ? in.readAll() : QByteArray();
        if (!opened || in.error() != QFile::NoError) {
            result.notes << QStringLiteral("%1 cannot be read: %2").arg(name, in.errorString());
            files.insert(name, item);
            continue;
        }
        try {
            const Parsed parsed = fromIcs(data, name, now);
            if (parsed.entries.isEmpty()) {
                result.notes << QStringLiteral("%1 holds no task").arg(name);
            } else {
                item.good = true;
                item.data = data;
                item.entry = parsed.entries.first();
                item.print = fingerprint(item.entry.task);
                item.modified = item.entry.lastModified.isValid() ? item.entry.lastModified
                                                                  : QFileInfo(in).lastModified();
                if (parsed.entries.size() > 1)
                    result.notes << QStringLiteral("%1: only its first task is taken").arg(name);
            }
        } catch (const Error& error) {
            result.notes << error.message();
        }
        files.insert(name, item);
    }

    const QString dbPath = QDir(programFolder_).filePath(QStringLiteral("kiv.mdb"));
    const auto db = store::Connection::Open(dbPath);
    // A task changed in the program carries no time of its own: the database file's last
    // write is when it was changed at the latest.
    const QDateTime dbModified = QFileInfo(dbPath).lastModified();

    // Work of this run, done after the transaction: files to write and to delete.
    QMap<QString, QByteArray> writes;
    QSet<QString> deletes;
    UidMap newMap;
    Memory newMemory;
    Result counted;
    db->transaction([&] {
        db->requireUndamaged();
        writes.clear();
        deletes.clear();
        newMap = map;
        newMemory = {folderKey, {}};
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
        // Pairs to record once the database is as it will be: id and file name.
        QList<std::pair<QString, QString>> paired;

        const auto writeFile = [&](const QString& name, Entry entry) {
            entry.dtstamp = now.toUTC();
            const FileItem& there = files.value(name);
            writes.insert(name, there.good ? toIcs(entry, there.data, now) : toIcs({entry}));
            names.insert(name);
            newMap.set(entry.task.id, {entry.uid, entry.lastModified, entry.dtstamp});
            ++counted.toFolder;
        };
        const auto updateTask = [&](const QString& id, const Entry& from) {
            const Task& t = from.task;
            db->Execute(QStringLiteral("update kiv_master set t_desc = ?, t_grade = ?,"
                                       " t_alarm = ?, t_date = ?, t_time = ?, t_snooze = ?"
                                       " where t_id = ?"),
                        {bound(t.desc), bound(t.grade), bound(t.alarm), bound(t.date),
                         bound(t.time), bound(t.snooze), id});
            newMap.set(id, {from.uid, from.lastModified, from.dtstamp});
            ++counted.fromFolder;
        };
        const auto insertTask = [&](QString id, const Entry& from) {
            if (id.isEmpty() || ids.contains(id) || id.size() != 14)
                id = freshId(now, [&](const QString& c) { return ids.contains(c); });
            const Task& t = from.task;
            db->Execute(QStringLiteral("insert into kiv_master (t_id, t_desc, t_grade, t_alarm,"
                                       " t_date, t_time, t_snooze) values (?, ?, ?, ?, ?, ?, ?)"),
                        {id, bound(t.desc), bound(t.grade), bound(t.alarm), bound(t.date),
                         bound(t.time), bound(t.snooze)});
            ids.insert(id);
            newMap.set(id, {from.uid, from.lastModified, from.dtstamp});
            ++counted.fromFolder;
            return id;
        };
        const auto deleteTask = [&](const QString& id) {
            db->Execute(QStringLiteral("delete from kiv_master where t_id = ?"), {id});
            ids.remove(id);
            newMap.remove(id);
            ++counted.deletedTasks;
        };
        // The loser of a conflict, kept as a task of its own with a file of its own.
        const auto keepCopy = [&](Entry copy) {
            copy.task = conflictingCopy(copy.task);
            const QString id = insertTask({}, copy);
            --counted.fromFolder;
            copy.task.id = id;
            copy.uid = defaultUid(id);
            copy.lastModified = now.toUTC();
            const QString name = fileNameFor(copy.uid, names);
            writeFile(name, copy);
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
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            if (doneFiles.contains(it.key()) || !it.value().good)
                continue;
            doneFiles.insert(it.key());
            const Entry& entry = it.value().entry;
            const QString id = unpairedByUid.take(entry.uid);
            if (!id.isEmpty()) {
                doneIds.insert(id);
                resolve(id, it.key(), tasks.value(id), it.value());
                continue;
            }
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
            paired.append({it.key(), name});
        }

        // The fingerprints of both sides as this run leaves them.
        QMap<QString, QByteArray> dbPrints;
        for (const Entry& e : entriesOf(*db, newMap))
            if (!dbPrints.contains(e.task.id))
                dbPrints.insert(e.task.id, fingerprint(e.task));
        for (const auto& [id, name] : std::as_const(paired)) {
            if (!dbPrints.contains(id))
                continue;
            QByteArray filePrint = files.value(name).print;
            if (writes.contains(name)) {
                const Parsed back = fromIcs(writes.value(name), name, now);
                filePrint =
                    back.entries.isEmpty() ? QByteArray() : fingerprint(back.entries.first().task);
            }
            newMemory.pairs << Pair{id, name, dbPrints.value(id), filePrint};
        }
    });
    result = counted;
    map = newMap;

    // The files, each whole or not at all; what fails is written again by the next run.
    for (auto it = writes.cbegin(); it != writes.cend(); ++it) {
        QSaveFile out(dir.filePath(it.key()));
        if (!out.open(QIODevice::WriteOnly) || out.write(it.value()) != it.value().size() ||
            !out.commit()) {
            result.notes
                << QStringLiteral("%1 cannot be written: %2").arg(it.key(), out.errorString());
            newMemory.pairs.removeIf([&](const Pair& p) { return p.file == it.key(); });
        }
    }
    for (const QString& name : std::as_const(deletes))
        if (!QFile::remove(dir.filePath(name)))
            result.notes << QStringLiteral("%1 cannot be deleted").arg(name);
    if (!map.save(mapPath))
        result.notes << QStringLiteral("%1 cannot be written").arg(fileInFolder(mapPath));
    if (!saveMemory(memoryPath, newMemory))
        result.notes << QStringLiteral("%1 cannot be written").arg(fileInFolder(memoryPath));
    return result;
}

} // namespace kiv::calendar
