// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/connection.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>

// The statements the program runs against kiv_master and kiv_grade. Every value is bound.
namespace kiv::store::tasks
{

// "select count(t_id) as TotalRecord from kiv_master"
Recordset countAll(Connection& db);
// "select * from kiv_master", every row kept (what the sync and kivdb read).
Recordset selectAll(Connection& db);

// A statement of many rows read one row at a time: each row's values of the named columns, as
// text (Null as empty text), go to row, and no row is kept.
using RowSink = std::function<void(const QStringList& texts)>;
using Listing = void (*)(Connection& db, const QStringList& columns, const RowSink& row);
// "select * from kiv_master" as a Listing (what the main window's list shows).
void eachTask(Connection& db, const QStringList& columns, const RowSink& row);

// Earliest pending alarm time of a day, column tt (Null when none).
Recordset earliestPendingTime(Connection& db, const QDate& day);
// t_id of the day's rows at a time that are not snoozed, column t_id.
Recordset taskAtTime(Connection& db, const QDate& day, const QString& time);
// t_snooze = "1" for one task.
void markDone(Connection& db, const QString& id);
// "Remind me again": the task's alarm moved to that day and time ("HH:MM") and pending again
// (t_snooze "0"), in one statement; any reader of the table sees a pending alarm. A rule of a
// repeating task is left as it is.
void remindAgain(Connection& db, const QString& id, const QDate& date, const QString& time);

// The day's pending alarms in the order they ring (time, then id): columns rid (the row's
// rowid), t_id, t_time and t_desc (its first 200 characters).
Recordset pendingAlarms(Connection& db, const QDate& day);
// A row to mark, as it was read: by rowid, its t_id (anyId: an id that is not text), the
// first ten characters of t_date and t_time (Null as empty text).
struct Row {
    qint64 rowid = 0;
    QVariant id;
    bool anyId = false;
    QString dayText;
    QString time;
};
// t_snooze = "1" for rows, all in one transaction; a row changed since it was read (moved,
// disarmed, re-armed, deleted and its rowid reused) is left alone.
void markDoneRows(Connection& db, const QList<Row>& rows);
// Pending alarms whose t_date is no date ("9999-99-99", "2026-02-30"): columns as
// pendingAlarms, and t_date.
Recordset pendingNotADate(Connection& db);
// One task's pending alarms (several rows where ids repeat): columns as pendingAlarms, and
// t_date.
Recordset pendingOfTask(Connection& db, const QString& id);
// Pending alarms of the days from `from` (none: from the first) up to before `before`, one
// row per day: columns d (the day, ISO) and n (how many), in day order.
Recordset pendingDays(Connection& db, const QDate& from, const QDate& before);

// One column of one task, selected by t_id. column is one of the fixed names below.
enum class Column { Desc, Time, Date, Alarm, Grade, Snooze };
QString columnName(Column column);
Recordset readColumn(Connection& db, Column column, const QString& id);

// What SQLite's quick check finds wrong with the database file; empty when it is sound.
QStringList damage(Connection& db);

// "select t_grade from kiv_grade"
Recordset grades(Connection& db);

bool idExists(Connection& db, const QString& id);
// A task with all seven columns: a null value writes Null, a null string empty text. The one
// insert of a whole row, for a new task with its alarm and for a task the sync or kivdb adds.
struct Values {
    QVariant desc, grade, alarm, date, time, snooze;
};
void insertTask(Connection& db, const QString& id, const Values& values);
void insertWithAlarm(Connection& db, const QString& id, const QString& desc, const QString& grade,
                     const QString& alarm, const QDate& date, const QString& time);
void insertWithoutAlarm(Connection& db, const QString& id, const QString& desc,
                        const QString& grade, const QString& alarm);

// Sets one column of one task; a null value writes Null.
void updateColumn(Connection& db, Column column, const QString& id, const QVariant& value);
void setSnooze(Connection& db, const QString& id, const QString& value);
void remove(Connection& db, const QString& id);

// The stored form of a date: ISO text.
QString dateText(const QDate& date);
// A stored date read back; a time part after the day is ignored. Invalid when unreadable.
QDate parseDate(const QString& text);

} // namespace kiv::store::tasks
