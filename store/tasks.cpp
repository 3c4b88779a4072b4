#include "store/tasks.h"

namespace kiv::store::tasks
{

namespace
{
// Dates are ISO text; a day is the half-open text range [day, next day), so a stored
// value with a time part still counts as its day and the (t_date, t_time) index serves.
constexpr auto kDayCondition = "t_date >= ? and t_date < ?";

QVariantList dayRange(const QDate& day)
{
    return {dateText(day), dateText(day.addDays(1))};
}
} // namespace

Recordset countAll(Connection& db)
{
    return db.Execute(QStringLiteral("select count(t_id) as TotalRecord from kiv_master"));
}

Recordset selectAll(Connection& db)
{
    return db.Execute(QStringLiteral("select * from kiv_master"));
}

Recordset earliestPendingTime(Connection& db, const QDate& day)
{
    return db.Execute(QStringLiteral("select min(t_time) as tt from kiv_master where %1"
                                     " and t_alarm = 'Yes' and t_snooze = '0'")
                          .arg(QLatin1String(kDayCondition)),
                      dayRange(day));
}

Recordset taskAtTime(Connection& db, const QDate& day, const QString& time)
{
    QVariantList values = dayRange(day);
    values << time;
    return db.Execute(
        QStringLiteral("select t_id from kiv_master where %1 and t_time = ? and t_snooze = '0'")
            .arg(QLatin1String(kDayCondition)),
        values);
}

void markDone(Connection& db, const QString& id)
{
    setSnooze(db, id, QStringLiteral("1"));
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
    }
    return {};
}

Recordset readColumn(Connection& db, Column column, const QString& id)
{
    return db.Execute(
        QStringLiteral("select %1 from kiv_master where t_id = ?").arg(columnName(column)), {id});
}

Recordset grades(Connection& db)
{
    return db.Execute(QStringLiteral("select t_grade from kiv_grade"));
}

bool idExists(Connection& db, const QString& id)
{
    return !db.Execute(QStringLiteral("select 1 as found from kiv_master where t_id = ?"), {id})
                .isEOF();
}

void insertWithAlarm(Connection& db, const QString& id, const QString& desc, const QString& grade,
                     const QString& alarm, const QDate& date, const QString& time)
{
    db.Execute(QStringLiteral("insert into kiv_master (t_id, t_desc, t_grade, t_alarm, t_date,"
                              " t_time, t_snooze) values (?, ?, ?, ?, ?, ?, ?)"),
               {id, desc, grade, alarm, dateText(date), time, QStringLiteral("0")});
}

void insertWithoutAlarm(Connection& db, const QString& id, const QString& desc,
                        const QString& grade, const QString& alarm)
{
    db.Execute(QStringLiteral("insert into kiv_master (t_id, t_desc, t_grade, t_alarm, t_snooze)"
                              " values (?, ?, ?, ?, ?)"),
               {id, desc, grade, alarm, QStringLiteral("0")});
}

void updateColumn(Connection& db, Column column, const QString& id, const QVariant& value)
{
    db.Execute(
        QStringLiteral("update kiv_master set %1 = ? where t_id = ?").arg(columnName(column)),
        {value, id});
}

void setSnooze(Connection& db, const QString& id, const QString& value)
{
    db.Execute(QStringLiteral("update kiv_master set t_snooze = ? where t_id = ?"), {value, id});
}

void remove(Connection& db, const QString& id)
{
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
