// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/connection.h"

#include <QList>
#include <QString>

// What the calendar side keeps beside the tasks, in tables of its own in kiv.mdb: a reader that
// knows only kiv_master and kiv_grade sees nothing of them. kiv_calendar_link links a t_id to
// its iCalendar UID and times; kiv_calendar_pair holds what the last folder sync saw of each
// task and its file (per sync folder). Written in the transaction that writes the tasks, so a
// killed run leaves both as they were. Every value is bound.
namespace kiv::store::calendar
{

struct Link {
    QString id;
    QString uid;
    QString lastModified; // ISO text in UTC, empty when none
    QString dtstamp;
};

struct Pair {
    QString id;
    QString file;
    QString taskPrint;
    QString filePrint;
};

// Whether the tables are there (the folder's side files have been read into them).
bool hasTables(Connection& db);
// Makes both tables unless they are there.
void createTables(Connection& db);

// Every link, empty when the tables are not there.
QList<Link> links(Connection& db);
// Writes the links that differ from before: changed and new ones, and removes those gone.
// Writes nothing when both are the same.
void writeLinks(Connection& db, const QList<Link>& before, const QList<Link>& after);

// What the last sync of folder saw, empty when none or the tables are not there.
QList<Pair> pairs(Connection& db, const QString& folder);
// Replaces the pairs of folder (and drops those of every other folder) unless they are as before.
void writePairs(Connection& db, const QString& folder, const QList<Pair>& before,
                const QList<Pair>& after);

// A task's columns, Null where a string is null.
struct Columns {
    QString desc, grade, alarm, date, time, snooze;
};
void updateTask(Connection& db, const QString& id, const Columns& c);
void insertTask(Connection& db, const QString& id, const Columns& c);

} // namespace kiv::store::calendar
