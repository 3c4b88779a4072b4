// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/alarmrow.h"

#include "alarm/schedule.h"
#include "store/connection.h"
#include "store/tasks.h"

#include <QUrl>

namespace kiv::alarm
{

namespace keys
{

// Gives 0 to 1439: a time read as 07:30 becomes 7 * 60 + 30 = 450. Text that cannot be read gives
// none, not 0, since 0 is midnight.
std::optional<int> minuteOfDay(const QString& time)
{
    const std::optional<QTime> t = schedule::timeOfDay(time);
    if (!t)
        return std::nullopt;
    return t->hour() * 60 + t->minute();
}

int minuteOfDay(const QTime& time)
{
    return time.hour() * 60 + time.minute();
}

QString idText(const QVariant& id)
{
    return id.isNull() ? QString() : id.toString();
}

QString idKey(const QVariant& id, qint64 rowid)
{
    // Percent-encoding turns a # in a text id into %23, so a leading # can only mean the row form:
    // row 12 gives #12, the text id "#12" gives %2312. stored() and the mark queue tell them apart
    // by it.
    if (id.isNull() || id.typeId() != QMetaType::QString)
        return QStringLiteral("#%1").arg(rowid);
    return QString::fromLatin1(QUrl::toPercentEncoding(id.toString()));
}

QString percent(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString unpercent(const QString& text)
{
    return QUrl::fromPercentEncoding(text.toLatin1());
}

// Expects idKey already encoded; encoding it again would turn its % into %25. A tab inside the
// other two parts becomes %09, so section() can split the key at the tabs added here.
QString alarmKey(const QString& idKey, const QString& dayText, const QString& time)
{
    return idKey + QLatin1Char('\t') + percent(dayText) + QLatin1Char('\t') + percent(time);
}

QString minuteKey(const QDate& day, const QString& time)
{
    return day.toString(Qt::ISODate) + QLatin1Char(' ') + time;
}

QDate keyDay(const QString& key)
{
    // Not decoded first: an ISO date is digits and hyphens, which percent-encoding leaves alone.
    // Other text gives an invalid date.
    return QDate::fromString(key.section(QLatin1Char('\t'), 1, 1), Qt::ISODate);
}

} // namespace keys

AlarmRow AlarmRow::of(const store::Recordset& rows, const QDate& day)
{
    AlarmRow alarm;
    alarm.rowid = rows.Fields(QStringLiteral("rid")).toLongLong();
    alarm.id = rows.Fields(QStringLiteral("t_id"));
    alarm.day = day;
    alarm.dayText = store::tasks::dateText(day);
    const QVariant time = rows.Fields(QStringLiteral("t_time"));
    alarm.time = time.isNull() ? QString() : time.toString();
    alarm.description = rows.Fields(QStringLiteral("t_desc")).toString();
    alarm.minute = keys::minuteOfDay(alarm.time);
    alarm.key = keys::alarmKey(keys::idKey(alarm.id, alarm.rowid), alarm.dayText, alarm.time);
    return alarm;
}

AlarmRow AlarmRow::stored(const QString& key, qint64 rowid)
{
    AlarmRow alarm;
    alarm.key = key;
    alarm.rowid = rowid;
    alarm.done = true;
    const QString id = key.section(QLatin1Char('\t'), 0, 0);
    // A # key carries no task id, so id stays Null and only the rowid passed in names the row.
    if (!id.startsWith(QLatin1Char('#')))
        alarm.id = keys::unpercent(id);
    alarm.dayText = keys::unpercent(key.section(QLatin1Char('\t'), 1, 1));
    alarm.day = QDate::fromString(alarm.dayText, Qt::ISODate);
    alarm.time = keys::unpercent(key.section(QLatin1Char('\t'), 2, 2));
    alarm.minute = keys::minuteOfDay(alarm.time);
    return alarm;
}

} // namespace kiv::alarm
