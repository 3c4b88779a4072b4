// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/icswriter.h"

#include "alarm/occurrences.h"

#include "calendar/columns.h"
#include "calendar/icsreader.h"
#include "calendar/icsshared.h"

#include <QTimeZone>
#include <cstdlib>
#include <optional>
#include <vector>

namespace kiv::calendar
{

namespace detail
{

// A wall-clock time of the local zone as a time property's value: in the zone (its TZID
// added), or floating without one (a rule repeats on the wall clock).
icalproperty* wallProperty(icalproperty* p, const alarm::WallTime& wall, const LocalZone& local)
{
    icaltimetype tt = icaltime_null_time();
    tt.year = wall.date.year();
    tt.month = wall.date.month();
    tt.day = wall.date.day();
    tt.hour = wall.time.hour();
    tt.minute = wall.time.minute();
    tt.zone = local.zone;
    icalproperty_set_value(p, icalvalue_new_datetime(tt));
    if (local.zone)
        icalproperty_add_parameter(p, icalparameter_new_tzid(local.tzid.constData()));
    return p;
}

icalproperty* rruleProperty(const QString& rule, const LocalZone& local)
{
    const QByteArray utf8 = rule.toUtf8();
    icalrecurrencetype r = icalrecurrencetype_from_string(utf8.constData());
    icalerror_clear_errno();
    if (r.freq == ICAL_NO_RECURRENCE)
        return nullptr;
    // Beside a DTSTART in a zone the standard wants UNTIL in UTC: kiv's end of a day on the
    // wall clock, as UTC.
    if (local.zone && !icaltime_is_null_time(r.until) && !r.until.is_date &&
        !icaltime_is_utc(r.until))
        r.until = utcTime(QDateTime(QDate(r.until.year, r.until.month, r.until.day),
                                    QTime(r.until.hour, r.until.minute, r.until.second)));
    icalproperty* p = icalproperty_new_rrule(r);
    if (r.rscale)
        free(r.rscale);
    return p;
}

void addRepeat(icalcomponent* item, const Repeat& repeat, const LocalZone& local)
{
    const QList<alarm::WallTime> start = alarm::wallTimes({repeat.start});
    if (start.isEmpty())
        return;
    icalcomponent_add_property(
        item, wallProperty(icalproperty_new_dtstart(icaltime_null_time()), start.first(), local));
    if (icalproperty* rrule = rruleProperty(repeat.rule, local))
        icalcomponent_add_property(item, rrule);
    for (const alarm::WallTime& wall : alarm::wallTimes(repeat.skipped))
        icalcomponent_add_property(
            item, wallProperty(icalproperty_new_exdate(icaltime_null_time()), wall, local));
}

icalcomponent* vtodoOf(const Entry& entry, const LocalZone& local)
{
    const Task& task = entry.task;
    icalcomponent* todo = icalcomponent_new_vtodo();
    const QString uid = entry.uid.isEmpty() ? defaultUid(task.id) : entry.uid;
    icalcomponent_add_property(todo, icalproperty_new_uid(uid.toUtf8().constData()));
    const QDateTime stamp =
        entry.dtstamp.isValid() ? entry.dtstamp : QDateTime::currentDateTimeUtc();
    icalcomponent_add_property(todo, icalproperty_new_dtstamp(utcTime(stamp)));
    if (entry.lastModified.isValid())
        icalcomponent_add_property(todo,
                                   icalproperty_new_lastmodified(utcTime(entry.lastModified)));
    // libical writes no empty text; none is the same.
    const QByteArray summary = textValue(firstLine(task.desc));
    if (!summary.isEmpty())
        icalcomponent_add_property(todo, icalproperty_new_summary(summary.constData()));
    if (const QByteArray desc = textValue(task.desc); !desc.isEmpty())
        icalcomponent_add_property(todo, icalproperty_new_description(desc.constData()));
    if (const QByteArray grade = textValue(task.grade); !grade.isEmpty())
        icalcomponent_add_property(todo, icalproperty_new_categories(grade.constData()));
    if (const int priority = priorityOfGrade(task.grade))
        icalcomponent_add_property(todo, icalproperty_new_priority(priority));

    const std::optional<QDateTime> due = localAlarm(task);
    if (!due)
        return todo;
    if (task.repeat && task.alarm == kYes && task.snooze != QLatin1String("1")) {
        // A rule: its first occurrence is DTSTART, the alarm rings at each occurrence, and the
        // occurrences the row has moved past are acknowledged (RFC 9074).
        addRepeat(todo, *task.repeat, local);
        icalcomponent* alarm = kivAlarm(task.desc, false);
        const QDateTime ack = task.repeat->acknowledged;
        if (ack.isValid())
            icalcomponent_add_property(alarm, icalproperty_new_acknowledged(utcTime(ack)));
        icalcomponent_add_component(todo, alarm);
        return todo;
    }
    icalproperty* dueProperty = nullptr;
    if (local.zone) {
        icaltimetype tt = icaltime_null_time();
        tt.year = due->date().year();
        tt.month = due->date().month();
        tt.day = due->date().day();
        tt.hour = due->time().hour();
        tt.minute = due->time().minute();
        tt.zone = local.zone;
        dueProperty = icalproperty_new_due(tt);
        icalproperty_add_parameter(dueProperty, icalparameter_new_tzid(local.tzid.constData()));
    } else {
        dueProperty = icalproperty_new_due(utcTime(*due));
    }
    icalcomponent_add_property(todo, dueProperty);
    if (task.alarm != kYes)
        return todo;

    icalcomponent* alarm = kivAlarm(task.desc, true);
    if (task.snooze == QLatin1String("1")) {
        // When it was dealt with is not kept: its last change, and no earlier than the alarm,
        // since an acknowledgement before the alarm's time is one of an earlier alarm.
        QDateTime when = local.zone
                             ? QDateTime::fromSecsSinceEpoch(
                                   firstOccurrence(icalproperty_get_due(dueProperty), local.zone),
                                   QTimeZone::utc())
                             : due->toUTC();
        if (entry.lastModified.isValid() && entry.lastModified > when)
            when = entry.lastModified;
        icalcomponent_add_property(alarm, icalproperty_new_acknowledged(utcTime(when)));
    }
    icalcomponent_add_component(todo, alarm);
    return todo;
}

icalcomponent* kivAlarm(const QString& desc, bool relatedToEnd)
{
    icalcomponent* alarm = icalcomponent_new_valarm();
    icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
    icaltriggertype trigger;
    trigger.time = icaltime_null_time();
    trigger.duration = icaldurationtype_null_duration();
    icalproperty* p = icalproperty_new_trigger(trigger);
    if (relatedToEnd)
        icalproperty_add_parameter(p, icalparameter_new_related(ICAL_RELATED_END));
    icalcomponent_add_property(alarm, p);
    // A display alarm must say something.
    const QByteArray summary = textValue(firstLine(desc));
    icalcomponent_add_property(
        alarm, icalproperty_new_description(summary.isEmpty() ? "Reminder" : summary.constData()));
    return alarm;
}

} // namespace detail

QByteArray toIcs(const QList<Entry>& entries)
{
    const detail::LocalZone local = detail::localZone();
    detail::Component calendar = detail::newCalendar();
    if (local.zone)
        icalcomponent_add_component(calendar.get(), detail::timezoneComponent(local));
    std::vector<icalcomponent*> todos;
    for (const Entry& entry : entries) {
        todos.push_back(detail::vtodoOf(entry, local));
        icalcomponent_add_component(calendar.get(), todos.back());
    }
    // Where the standard properties do not give a column back exactly, it travels beside them.
    const QList<Task> standard =
        detail::standardTasks(calendar.get(), QDateTime::currentDateTime());
    for (qsizetype i = 0; i < entries.size() && i < standard.size(); ++i) {
        const Task& task = entries.at(i).task;
        const bool idInUid =
            entries.at(i).uid.isEmpty() || idOfDefaultUid(entries.at(i).uid) == task.id;
        detail::addColumns(todos[size_t(i)], task, standard.at(i), idInUid);
    }
    return detail::serialized(calendar.get());
}

} // namespace kiv::calendar
