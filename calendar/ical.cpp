// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The task's types and what the parts of the iCalendar code share. The parts: zones.* (time
// zones), icswriter.* (a calendar of tasks), icsrewrite.cpp (a task written over a file of
// another client), icsreader.* (tasks of a file), columns.* (X-KIV-COLUMNS), icsvalidate.*
// (the file's lines checked and parsed).
#include "calendar/ical.h"

#include "calendar/icsshared.h"

#include <QCryptographicHash>

namespace kiv::calendar
{

namespace
{
// Compares and hashes tasks, makes and undoes default UIDs, and converts single values between
// task columns and iCalendar. Null and empty text count as different in comparing and hashing
// alike, so equality and fingerprint() agree on what a changed column is. The detail helpers hold
// no state and serve the other parts of the calendar code.
const char kDefaultUidSuffix[] = "@kiv";
} // namespace

bool Task::operator==(const Task& other) const
{
    using detail::sameColumn;
    return sameColumn(id, other.id) && sameColumn(desc, other.desc) &&
           sameColumn(grade, other.grade) && sameColumn(alarm, other.alarm) &&
           sameColumn(date, other.date) && sameColumn(time, other.time) &&
           sameColumn(snooze, other.snooze) && repeat == other.repeat;
}

bool Repeat::operator==(const Repeat& other) const
{
    // The acknowledgement is compared as a moment: 10:00 at +02:00 equals 08:00 UTC.
    return rule == other.rule && start == other.start && skipped == other.skipped &&
           acknowledged.toUTC() == other.acknowledged.toUTC() &&
           acknowledged.isValid() == other.acknowledged.isValid();
}

QString defaultUid(const QString& id)
{
    return id + QLatin1String(kDefaultUidSuffix);
}

QString idOfDefaultUid(const QString& uid)
{
    const QLatin1String suffix(kDefaultUidSuffix);
    // "42@kiv" gives "42"; the bare suffix gives empty, as there is no id before it.
    if (uid.size() <= suffix.size() || !uid.endsWith(suffix))
        return {};
    return uid.left(uid.size() - suffix.size());
}

QByteArray fingerprint(const Task& t)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto add = [&](const QString& column) {
        // Null and empty text differ; the length keeps the columns apart.
        const QByteArray bytes = column.toUtf8();
        // Null is hashed as "N:", empty text as "T0:" and "ab" as "T2ab:".
        hash.addData(column.isNull() ? QByteArray("N")
                                     : QByteArray("T" + QByteArray::number(bytes.size())));
        hash.addData(QByteArray(bytes + ':'));
    };
    if (!t.repeat) {
        // The order of the columns is part of the hash. X-KIV-READ keeps the start of a
        // fingerprint in files (see columns.cpp), so another order or encoding would make the
        // values already written stop matching.
        for (const QString* column : {&t.desc, &t.grade, &t.alarm, &t.date, &t.time, &t.snooze})
            add(*column);
        return hash.result().toHex();
    }
    for (const QString* column : {&t.desc, &t.grade, &t.alarm, &t.snooze})
        add(*column);
    add(QStringLiteral("repeat"));
    add(t.repeat->rule);
    add(t.repeat->start);
    add(t.repeat->skipped.join(u' '));
    // Taken in UTC so that the machine's time zone does not change the hash; an invalid time is
    // hashed as Null.
    add(t.repeat->acknowledged.isValid() ? t.repeat->acknowledged.toUTC().toString(Qt::ISODate)
                                         : QString());
    return hash.result().toHex();
}

namespace detail
{

QString text(const char* s)
{
    // A null pointer becomes Null, while "" stays text.
    return s ? QString::fromUtf8(s) : QString();
}

QString firstLine(const QString& desc)
{
    qsizetype end = 0;
    while (end < desc.size() && desc.at(end) != u'\n' && desc.at(end) != u'\r')
        ++end;
    return desc.left(end);
}

QString nonNull(const QString& s)
{
    // Keeps a decoded empty column from turning into Null, which X-KIV-COLUMNS writes as "-"
    // instead.
    return s.isNull() ? QStringLiteral("") : s;
}

bool sameColumn(const QString& a, const QString& b)
{
    return a.isNull() == b.isNull() && a == b;
}

QByteArray textValue(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        // "\r\n" and a lone "\r" both become one "\n", so "a\r\nb" gives "a\nb". Other control
        // characters except newline and tab are dropped. The result can therefore differ from the
        // column it was made from.
        if (c == u'\r') {
            out += u'\n';
            if (i + 1 < s.size() && s.at(i + 1) == u'\n')
                ++i;
        } else if (c == u'\n' || c == u'\t' || (c >= 0x20 && c != 0x7F)) {
            out += QChar(c);
        }
    }
    return out.toUtf8();
}

QString gradeOfPriority(int priority)
{
    // Each grade covers a range but is written back as one number: a priority of 3 reads as Hot,
    // and priorityOfGrade() turns Hot into 1. Outside 1 to 9 the result is Null, so a caller can
    // tell that no grade was given.
    if (priority >= 1 && priority <= 4)
        return QStringLiteral("Hot");
    if (priority == 5)
        return QStringLiteral("Important");
    if (priority >= 6 && priority <= 9)
        return QStringLiteral("Normal");
    return {};
}

int priorityOfGrade(const QString& grade)
{
    if (grade == QLatin1String("Hot"))
        return 1;
    if (grade == QLatin1String("Important"))
        return 5;
    if (grade == QLatin1String("Normal"))
        return 9;
    return 0;
}

// The alarm's local moment, when the row has a readable one.
std::optional<QDateTime> localAlarm(const Task& task)
{
    // The lengths are checked first so that only the full forms pass: "09:30" does, "9:30" does
    // not. A text of the right length that is no time of day, such as "24:00", is refused by the
    // validity check below.
    if (task.date.size() != 10 || task.time.size() != 5)
        return std::nullopt;
    const QDate day = QDate::fromString(task.date, Qt::ISODate);
    const QTime time = QTime::fromString(task.time, QStringLiteral("HH:mm"));
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(day, time);
}

Component newCalendar()
{
    Component calendar(icalcomponent_new_vcalendar());
    // The calendar takes ownership of the properties added to it, so they are not freed here.
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_prodid("-//kiv//kiv 1.1//EN"));
    return calendar;
}

QByteArray serialized(icalcomponent* component)
{
    // The _r form returns a buffer the caller owns. QByteArray copies it, so it must be freed
    // after the copy and with libical's own function.
    char* ics = icalcomponent_as_ical_string_r(component);
    QByteArray bytes(ics);
    icalmemory_free_buffer(ics);
    return bytes;
}

} // namespace detail

} // namespace kiv::calendar
