// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/sync.h"

#include "base/error.h"
#include "calendar/safefile.h"
#include "calendar/syncparts.h"
#include "calendar/syncrun.h"
#include "calendar/uidmap.h"
#include "store/synctables.h"

#include <QDir>
#include <QFileInfo>
#include <utility>

// The folder sync's entry: the lock, the two sides read, one run in the transaction of the
// tasks (syncrun.h). Its parts: syncfolder.cpp reads, syncrun.cpp decides, syncwrite.cpp writes.
namespace kiv::calendar
{

using namespace detail;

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
