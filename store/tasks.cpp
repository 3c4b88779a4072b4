// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/tasks.h"

namespace kiv::store::tasks
{

namespace
{
// Dates are ISO text; a day is the half-open text range [day, next day), so a stored value
// with a time part still counts as its day. The range is asked as "equal to the day" or
// "strictly inside it": the equality lets the (t_date, t_snooze, t_time) index find the
// earliest pending time and the task at a time directly, where a range scanned every alarm
// of the day on each call, and the load's scan makes one call per past alarm.
QString nextDay(const QDate& day)
{
    return dateText(day.addDays(1));
}

// The list's statement, read whole by selectAll and row by row by eachTask.
const QString kAllTasks = QStringLiteral("select * from kiv_master");
} // namespace

Recordset countAll(Connection& db)
{
    return db.Execute(QStringLiteral("select count(t_id) as TotalRecord from kiv_master"));
}

Recordset selectAll(Connection& db)
{
    return db.Execute(kAllTasks);
}

void eachTask(Connection& db, const QStringList& columns, const RowSink& row)
{
    db.forEachRow(kAllTasks, columns, row);
}

Recordset earliestPendingTime(Connection& db, const QDate& day)
{
    return db.Execute(
        QStringLiteral("select min(tt) as tt from ("
                       "select min(t_time) as tt from kiv_master where t_date = ?"
                       " and t_snooze = '0' and t_alarm = 'Yes'"
                       " union all select min(t_time) from kiv_master where t_date > ?"
                       " and t_date < ? and t_snooze = '0' and t_alarm = 'Yes')"),
        {dateText(day), dateText(day), nextDay(day)});
}

Recordset taskAtTime(Connection& db, const QDate& day, const QString& time)
{
    return db.Execute(
        QStringLiteral("select t_id from kiv_master where t_date = ? and t_snooze = '0'"
                       " and t_time = ?"
                       " union all select t_id from kiv_master where t_date > ? and t_date < ?"
                       " and t_snooze = '0' and t_time = ?"),
        {dateText(day), time, dateText(day), nextDay(day), time});
}

void markDone(Connection& db, const QString& id)
{
    setSnooze(db, id, QStringLiteral("1"));
}

void remindAgain(Connection& db, const QString& id, const QDate& date, const QString& time)
{
    db.requireUndamaged();
    db.Execute(QStringLiteral("update kiv_master set t_date = ?, t_time = ?, t_snooze = '0'"
                              " where t_id = ?"),
               {dateText(date), time, id});
}

Recordset pendingAlarms(Connection& db, const QDate& day)
{
    const QString columns =
        QStringLiteral("select rowid as rid, t_id, t_time, substr(t_desc, 1, 200) as t_desc"
                       " from kiv_master where t_alarm = 'Yes' and t_snooze = '0' and ");
    // The range holds values with a time part; "2026-02-30" sorts inside it and is no day.
    return db.Execute(columns + QStringLiteral("t_date = ? union all ") + columns +
                          QStringLiteral("t_date > ? and t_date < ? and substr(t_date, 1, 10) = ?"
                                         " order by t_time, t_id, rid"),
                      {dateText(day), dateText(day), nextDay(day), dateText(day)});
}

namespace
{
const QString kPendingColumns =
    QStringLiteral("select rowid as rid, t_id, t_date, t_time, substr(t_desc, 1, 200) as t_desc"
                   " from kiv_master where t_alarm = 'Yes' and t_snooze = '0'");
} // namespace

Recordset pendingNotADate(Connection& db)
{
    // A day moved by no days comes back unchanged only when it is a real one ("2026-02-30"
    // becomes "2026-03-02", "9999-99-99" Null). The days are checked in the day index alone,
    // which holds the snooze flag too: only the rows found are read from the table.
    return db.Execute(
        kPendingColumns +
        QStringLiteral(" and rowid in (select rowid from kiv_master where t_date is not null"
                       " and t_snooze = '0' and date(substr(t_date, 1, 10), '+0 days')"
                       " is not substr(t_date, 1, 10)) order by rid"));
}

Recordset pendingOfTask(Connection& db, const QString& id)
{
    return db.Execute(kPendingColumns + QStringLiteral(" and t_id = ? order by rid"), {id});
}

void markDoneRows(Connection& db, const QList<Row>& rows)
{
    if (rows.isEmpty())
        return;
    // Only the alarm that rang or was found past: the same row, id, day and time, pending.
    db.transaction([&] {
        for (const Row& row : rows)
            db.Execute(QStringLiteral("update kiv_master set t_snooze = '1'"
                                      " where rowid = ? and (? or t_id is ?)"
                                      " and substr(t_date, 1, 10) = ?"
                                      " and coalesce(t_time, '') = ? and t_snooze = '0'"),
                       {row.rowid, row.anyId ? 1 : 0, row.id, row.dayText, row.time});
    });
}

Recordset pendingDays(Connection& db, const QDate& from, const QDate& before)
{
    return db.Execute(
        QStringLiteral("select substr(t_date, 1, 10) as d, count(*) as n from kiv_master"
                       " where t_alarm = 'Yes' and t_snooze = '0' and t_date >= ? and t_date < ?"
                       " and date(d, '+0 days') is d group by d order by d"),
        {from.isValid() ? dateText(from) : QStringLiteral(""), dateText(before)});
}

QString columnName(Column column)
{
    switch (column) {
    case Column::Desc:
        return QStringLiteral("t_desc");
    case Column::Time:
        return QStringLiteral("t_time");
    case Column::Date:
        return QStringLiteral("t_date");
    case Column::Alarm:
        return QStringLiteral("t_alarm");
    case Column::Grade:
        return QStringLiteral("t_grade");
    case Column::Snooze:
        return QStringLiteral("t_snooze");
    }
    return {};
}

Recordset readColumn(Connection& db, Column column, const QString& id)
{
    return db.Execute(
        QStringLiteral("select %1 from kiv_master where t_id = ?").arg(columnName(column)), {id});
}

QStringList damage(Connection& db)
{
    QStringList found;
    // SQLite may give all its complaints in one value, a line each.
    for (const QString& value : columnTexts(db.Execute(QStringLiteral("pragma quick_check")),
                                            QStringLiteral("quick_check")))
        if (value != QLatin1String("ok"))
            found << value.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return found;
}

Recordset grades(Connection& db)
{
    return db.Execute(QStringLiteral("select t_grade from kiv_grade"));
}

bool idExists(Connection& db, const QString& id)
{
    return !db.Execute(QStringLiteral("select 1 as found from kiv_master where t_id = ?"), {id})
                .Eof();
}

void insertWithAlarm(Connection& db, const QString& id, const QString& desc, const QString& grade,
                     const QString& alarm, const QDate& date, const QString& time)
{
    insertTask(db, id, {desc, grade, alarm, dateText(date), time, QStringLiteral("0")});
}

void insertTask(Connection& db, const QString& id, const Values& values)
{
    db.requireUndamaged();
    db.Execute(
        QStringLiteral("insert into kiv_master (t_id, t_desc, t_grade, t_alarm, t_date,"
                       " t_time, t_snooze) values (?, ?, ?, ?, ?, ?, ?)"),
        {id, values.desc, values.grade, values.alarm, values.date, values.time, values.snooze});
}

void insertWithoutAlarm(Connection& db, const QString& id, const QString& desc,
                        const QString& grade, const QString& alarm)
{
    db.requireUndamaged();
    db.Execute(QStringLiteral("insert into kiv_master (t_id, t_desc, t_grade, t_alarm, t_snooze)"
                              " values (?, ?, ?, ?, ?)"),
               {id, desc, grade, alarm, QStringLiteral("0")});
}

void updateColumn(Connection& db, Column column, const QString& id, const QVariant& value)
{
    db.requireUndamaged();
    db.Execute(
        QStringLiteral("update kiv_master set %1 = ? where t_id = ?").arg(columnName(column)),
        {value, id});
}

void setSnooze(Connection& db, const QString& id, const QString& value)
{
    db.requireUndamaged();
    db.Execute(QStringLiteral("update kiv_master set t_snooze = ? where t_id = ?"), {value, id});
}

void remove(Connection& db, const QString& id)
{
    db.requireUndamaged();
    db.Execute(QStringLiteral("delete from kiv_master where t_id = ?"), {id});
}

QString dateText(const QDate& date)
{
    return date.toString(Qt::ISODate);
}

QDate parseDate(const QString& text)
{
    return QDate::fromString(text.left(10), Qt::ISODate);
}

} // namespace kiv::store::tasks
