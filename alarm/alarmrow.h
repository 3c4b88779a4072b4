// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDate>
#include <QString>
#include <QVariant>
#include <optional>

namespace kiv::store
{
class Recordset;
} // namespace kiv::store

namespace kiv::alarm
{

// One alarm as the scheduler keeps it: a task row pending for a day at a time, named by a key
// (task, day and time as stored) in the memory and the state file.
struct AlarmRow {
    qint64 rowid = 0;
    QVariant id; // t_id as stored (may be Null or not text in a foreign database)
    QDate day;
    QString dayText; // the first ten characters of t_date as stored
    QString time;
    QString description;
    std::optional<int> minute; // minute of the day; none when the time does not read
    QString key;               // identifies this alarm (task, day, time) in the memory
    bool done = false;         // marked (or its mark waits to be written)

    // A row of pendingAlarms (or pendingOfTask) read as of that day.
    static AlarmRow of(const store::Recordset& rows, const QDate& day);
    // The alarm a state file's key names (its description is not kept there).
    static AlarmRow stored(const QString& key, qint64 rowid);
};

// An alarm that rang and is not marked done yet.
struct Rung {
    qint64 minute = 0; // UTC minute of the first ring
    AlarmRow alarm;
    bool thisRun = false; // rang in this run (else known from the state file)
};

namespace keys
{
std::optional<int> minuteOfDay(const QString& time);
int minuteOfDay(const QTime& time);
// The task id as the windows name it (empty for a Null t_id).
QString idText(const QVariant& id);
// A task id names the alarm in the memory; an id that is Null or not text (a database made
// elsewhere) is named by its row.
QString idKey(const QVariant& id, qint64 rowid);
QString alarmKey(const QString& idKey, const QString& dayText, const QString& time);
// Day and time of an alarm: two alarms of one minute share it.
QString minuteKey(const QDate& day, const QString& time);
QDate keyDay(const QString& key);
QString percent(const QString& text);
QString unpercent(const QString& text);
inline qint64 utcMinute(qint64 utcMs)
{
    return utcMs / 60000;
}
} // namespace keys

} // namespace kiv::alarm
