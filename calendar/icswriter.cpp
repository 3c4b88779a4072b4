// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/icswriter.h"

#include "calendar/columns.h"
#include "calendar/icsreader.h"
#include "calendar/icsshared.h"

#include <QTimeZone>
#include <optional>
#include <vector>

namespace kiv::calendar
{

namespace detail
{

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
