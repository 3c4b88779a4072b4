// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/syncrun.h"

#include "calendar/conflict.h"
#include "calendar/transfer.h"
#include "store/synctables.h"

#include <QCryptographicHash>

// The steps of one run: the two sides read, each pair decided, the new ones paired or added,
// a conflict resolved.
namespace kiv::calendar::detail
{

namespace
{

bool sameContent(const Task& a, const Task& b)
{
    return fingerprint(a) == fingerprint(b);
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

SyncRun::SyncRun(store::Connection& db, const QDir& dir, QString folderKey,
                 const QMap<QString, FileItem>& files, const QDateTime& now,
                 const QDateTime& dbModified, FolderSync::Result counted,
                 std::function<void(const char*)> step)
    : db_(db), dir_(dir), files_(files), now_(now), dbModified_(dbModified),
      folderKey_(std::move(folderKey)), counted_(std::move(counted)), step_(std::move(step))
{
}

FolderSync::Result SyncRun::run(const QString& programFolder)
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

// What the last sync recorded.
void SyncRun::readTables(const QString& programFolder)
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
void SyncRun::readTasks()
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
void SyncRun::decide(const Pair& p)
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
void SyncRun::pairNew()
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
void SyncRun::addNew()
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
        const QString origin = entry.origin.isEmpty() ? idOfDefaultUid(entry.uid) : entry.origin;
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
void SyncRun::resolve(const QString& id, const QString& name, const Entry& dbSide,
                      const FileItem& fileSide)
{
    if (sameContent(dbSide.task, fileSide.entry.task)) {
        newMap_.set(id, {fileSide.entry.uid, fileSide.entry.lastModified, fileSide.entry.dtstamp});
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
void SyncRun::keepCopy(Entry copy)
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

} // namespace kiv::calendar::detail
