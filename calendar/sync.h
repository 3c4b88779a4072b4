// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

namespace kiv::store
{
class Connection;
}

namespace kiv::calendar
{

// Keeps the tasks of a program folder and a folder of .ics files (one VCALENDAR per task, as
// vdirsyncer's filesystem storage keeps them) equal both ways. A side changed alone wins; both
// changed, the later LAST-MODIFIED wins and the other version becomes a new task whose
// description starts with conflictMark(); a deletion deletes on the other side only when that
// side did not change since the last sync. What the last sync saw of both sides (a fingerprint
// per task and per file) and the UIDs of the tasks are kept in kiv.mdb, in tables of their own
// (store/synctables.h), written in the transaction of the tasks; the files of the folder are
// written before its commit, so that a run killed at any point leaves nothing doubled or lost.
// The files of the folder are read only when they are regular files within bounds (size, line
// length, nesting, components, repetitions): any other is named in the notes, the rest synced.
class FolderSync
{
public:
    struct Result {
        int toFolder = 0;   // files written
        int fromFolder = 0; // tasks added or changed from files
        int deletedTasks = 0;
        int deletedFiles = 0;
        int conflicts = 0;
        // Files that could not be taken (unreadable, not iCalendar) and what else was noticed;
        // a line each. Such a file and its task are left as they were.
        QStringList notes;
    };

    FolderSync(QString programFolder, QString icsFolder);

    // One sync. The database side is one transaction; each file is written whole or not at
    // all. One sync per program folder runs at a time: a second waits up to lockWaitMs for the
    // first, then throws kiv::Error of kind Locked. Throws kiv::Error saying why when the folder
    // is not there or the database cannot be read or written; nothing is changed then.
    Result run(const QDateTime& now = QDateTime::currentDateTime());

    // The side file where an earlier version kept the sync's memory.
    static QString memoryPathIn(const QString& programFolder);
    static QString conflictMark();
    // Within a transaction: when the tables are not there yet, makes them and reads the
    // folder's side files (kiv.calendar, kiv.sync) into them, once.
    static void takeSideFiles(store::Connection& db, const QString& programFolder);

    int lockWaitMs = 10000;
    // Called at each step of a run ("folder read", "tasks written", "file written" after each
    // file, "file deleted", "before commit", "committed"): the kill tests end the process there.
    std::function<void(const QString& step)> killPoint;

private:
    void step(const char* name) const;
    QString programFolder_;
    QString icsFolder_;
};

} // namespace kiv::calendar
