// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/syncrun.h"

#include "base/error.h"
#include "calendar/safefile.h"
#include "calendar/transfer.h"
#include "store/synctables.h"
#include "store/tasks.h"

#include <QFile>

// The writes of one run: the files (each read back before it is taken), the tasks, and the
// pairs the next run is to find.
namespace kiv::calendar::detail
{

namespace
{

store::calendar::Columns columnsOf(const Task& t)
{
    return {t.desc, t.grade, t.alarm, t.date, t.time, t.snooze};
}

} // namespace

// A file to write before the commit, when it reads back as the same task.
void SyncRun::writeFile(const QString& name, Entry entry)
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

void SyncRun::updateTask(const QString& id, const Entry& from)
{
    store::calendar::updateTask(db_, id, columnsOf(from.task));
    storeRepeat(db_, id, from.task.repeat);
    newMap_.set(id, {from.uid, from.lastModified, from.dtstamp});
    ++counted_.fromFolder;
}

QString SyncRun::insertTask(QString id, const Entry& from)
{
    if (id.isEmpty() || ids_.contains(id) || id.size() != 14)
        id = freshId(now_, [&](const QString& c) { return ids_.contains(c); });
    store::calendar::insertTask(db_, id, columnsOf(from.task));
    storeRepeat(db_, id, from.task.repeat);
    ids_.insert(id);
    newMap_.set(id, {from.uid, from.lastModified, from.dtstamp});
    ++counted_.fromFolder;
    return id;
}

void SyncRun::deleteTask(const QString& id)
{
    store::tasks::remove(db_, id);
    ids_.remove(id);
    newMap_.remove(id);
    ++counted_.deletedTasks;
}

// The files, each whole or not at all, before the commit; the names that failed.
QSet<QString> SyncRun::writeFiles()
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
void SyncRun::remember(const QMap<QString, QByteArray>& dbPrints, const QSet<QString>& failed)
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

} // namespace kiv::calendar::detail
