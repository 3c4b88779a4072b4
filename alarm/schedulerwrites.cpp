// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The rows written while the program runs (a window's save, another program) and the
// repeating tasks' rows still holding an occurrence of an earlier day.
#include "alarm/scheduler.h"

#include "store/connection.h"
#include "store/repeat.h"
#include "store/tasks.h"

namespace kiv::alarm
{

namespace
{
// A task's pending alarms as a day's load reads them, each with its key.
QList<AlarmRow> pendingOf(store::Connection& db, const QString& id)
{
    QList<AlarmRow> alarms;
    store::Recordset rows = store::tasks::pendingOfTask(db, id);
    while (!rows.Eof()) {
        const QString dateText = rows.Fields(QStringLiteral("t_date")).toString();
        AlarmRow alarm = AlarmRow::of(rows, store::tasks::parseDate(dateText));
        alarm.dayText = dateText.left(10);
        alarm.key = keys::alarmKey(keys::idKey(alarm.id, alarm.rowid), alarm.dayText, alarm.time);
        rows.MoveNext();
        alarms << alarm;
    }
    return alarms;
}
} // namespace

void Scheduler::tasksWritten(const QStringList& ids)
{
    if (!loadedOnce_)
        return;
    const QDateTime now = clock_.now();
    const QDate today = now.date();
    const int nowMinute = keys::minuteOfDay(now.time());
    for (const QString& id : ids) {
        for (AlarmRow& alarm : pendingOf(db_(), id)) {
            const QDate& day = alarm.day;
            // Saved again by the user (even unchanged): a new alarm for the report.
            if (report_.forget(alarm.key))
                stateDirty_ = true;
            std::optional<Reason> why;
            if (!day.isValid())
                why = Reason::NotADate;
            else if (day < today || (day == today && alarm.minute && *alarm.minute < nowMinute))
                why = Reason::AlreadyPassed;
            else if (!alarm.minute && day <= today)
                why = Reason::NotATime;
            if (!why)
                continue;
            // Set again by the user: told again, though an equal alarm was told before.
            day_.rang().remove(alarm.key);
            marks_.forget(alarm.key);
            markDone(alarm, *why);
        }
    }
    writeQueued();
    // The day's alarms as the window left them; the poll rings one of this minute at once.
    if (day_.day().isValid())
        loadDay(day_.day());
    poll();
}

void Scheduler::tellNotADates()
{
    store::Recordset rows = store::tasks::pendingNotADate(db_());
    while (!rows.Eof()) {
        const QString dateText = rows.Fields(QStringLiteral("t_date")).toString();
        AlarmRow alarm = AlarmRow::of(rows, QDate());
        alarm.dayText = dateText.left(10);
        alarm.key = keys::alarmKey(keys::idKey(alarm.id, alarm.rowid), alarm.dayText, alarm.time);
        alarm.description = QStringLiteral("\"%1\" %2").arg(dateText, alarm.description);
        rows.MoveNext();
        if (!marks_.isKept(alarm.key))
            markDone(alarm, Reason::NotADate);
    }
}

void Scheduler::dealWithEarlierOccurrences(const QDate& today)
{
    // No rule in the file: nothing to read, nothing loaded.
    const QStringList repeating = store::repeat::tasksWithRules(db_());
    for (const QString& id : repeating) {
        for (AlarmRow& alarm : pendingOf(db_(), id)) {
            const QDate& day = alarm.day;
            if (!day.isValid() || day >= today || !alarm.minute)
                continue;
            if (day_.rang().contains(alarm.key) || marks_.isKept(alarm.key))
                continue;
            markDone(alarm, gaps_.reason().value_or(Reason::NotRunning));
        }
    }
    writeQueued();
}

} // namespace kiv::alarm
