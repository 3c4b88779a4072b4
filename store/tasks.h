#pragma once

#include "store/connection.h"

#include <QDate>
#include <QString>

// The statements the program runs against kiv_master and kiv_grade. Every value is bound.
namespace kiv::store::tasks
{

// "select count(t_id) as TotalRecord from kiv_master"
Recordset countAll(Connection& db);
// "select * from kiv_master"
Recordset selectAll(Connection& db);

// Earliest pending alarm time of a day, column tt (Null when none).
Recordset earliestPendingTime(Connection& db, const QDate& day);
// t_id of the day's rows at a time that are not snoozed, column t_id.
Recordset taskAtTime(Connection& db, const QDate& day, const QString& time);
// t_snooze = "1" for one task.
void markDone(Connection& db, const QString& id);

// One column of one task, selected by t_id. column is one of the fixed names below.
enum class Column { Desc, Time, Date, Alarm, Grade };
QString columnName(Column column);
Recordset readColumn(Connection& db, Column column, const QString& id);

// What SQLite's quick check finds wrong with the database file; empty when it is sound.
QStringList damage(Connection& db);

// "select t_grade from kiv_grade"
Recordset grades(Connection& db);

bool idExists(Connection& db, const QString& id);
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
