// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calendar/sync.h"
#include "calendar/syncparts.h"
#include "calendar/uidmap.h"

#include <QDateTime>
#include <QDir>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <functional>
#include <utility>

namespace kiv::calendar::detail
{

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
            FolderSync::Result counted, std::function<void(const char*)> step);

    FolderSync::Result run(const QString& programFolder);

private:
    // The steps of a run (syncrun.cpp): what the last sync recorded, the two sides as they
    // are, what the rules decide for each pair, the new ones on either side, a conflict.
    void readTables(const QString& programFolder);
    void readTasks();
    void decide(const Pair& p);
    void pairNew();
    void addNew();
    void resolve(const QString& id, const QString& name, const Entry& dbSide,
                 const FileItem& fileSide);
    void keepCopy(Entry copy);
    // The writes (syncwrite.cpp): a file, a task, the files before the commit, and what the
    // next run is to find.
    void writeFile(const QString& name, Entry entry);
    void updateTask(const QString& id, const Entry& from);
    QString insertTask(QString id, const Entry& from);
    void deleteTask(const QString& id);
    QSet<QString> writeFiles();
    void remember(const QMap<QString, QByteArray>& dbPrints, const QSet<QString>& failed);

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

} // namespace kiv::calendar::detail
