// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace kiv::calendar
{

// Keeps the tasks of a program folder and a folder of .ics files (one VCALENDAR per task, as
// vdirsyncer's filesystem storage keeps them) equal both ways. A side changed alone wins; both
// changed, the later LAST-MODIFIED wins and the other version becomes a new task whose
// description starts with conflictMark(); a deletion deletes on the other side only when that
// side did not change since the last sync. What the last sync saw of both sides (a fingerprint
// per task and per file) is kept in the side file "kiv.sync" of the program folder.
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
    // all. Throws kiv::Error saying why when the folder is not there or the database cannot be
    // read or written; nothing is changed then.
    Result run(const QDateTime& now = QDateTime::currentDateTime());

    static QString memoryPathIn(const QString& programFolder);
    static QString conflictMark();

private:
    QString programFolder_;
    QString icsFolder_;
};

} // namespace kiv::calendar
