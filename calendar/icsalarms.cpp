// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/icsitem.h"

#include "calendar/icsshared.h"
#include "calendar/zones.h"

#include <QTimeZone>

// The times of an item as moments: its start, its end or due time, a duration added, and the
// moment of each of its alarms.
namespace kiv::calendar::detail
{

void Reader::note(const QString& why) const
{
    // Once: a time is read again for each occurrence of a repeating event.
    const QString line = label + QStringLiteral(": ") + why;
    if (!notes->contains(line))
        notes->append(line);
}

icaltimezone* Reader::zoneOf(icalproperty* property) const
{
    if (icaltimezone* zone = zoneNamed(root, property))
        return zone;
    const char* tzid = icalproperty_get_parameter_as_string(property, "TZID");
    if (!tzid)
        return nullptr;
    note(QStringLiteral("its time zone \"%1\" is neither in the file nor known here: its "
                        "times are taken as local times")
             .arg(text(tzid)));
    return nullptr;
}

// A time of the file as a moment: UTC, in a zone, or floating (the local wall clock).
QDateTime Reader::moment(const icaltimetype& tt, icaltimezone* zone)
{
    const QDate day(tt.year, tt.month, tt.day);
    if (tt.is_date)
        return QDateTime(day, QTime(0, 0));
    if (icaltime_is_utc(tt))
        return QDateTime(day, QTime(tt.hour, tt.minute, tt.second), QTimeZone::utc());
    if (zone)
        return QDateTime::fromSecsSinceEpoch(firstOccurrence(tt, zone), QTimeZone::utc());
    return QDateTime(day, QTime(tt.hour, tt.minute, tt.second));
}

Reader::When Reader::when(icalcomponent* item, icalproperty_kind kind) const
{
    icalproperty* property = icalcomponent_get_first_property(item, kind);
    if (!property)
        return {};
    When w;
    switch (kind) {
    case ICAL_DTSTART_PROPERTY:
        w.tt = icalproperty_get_dtstart(property);
        break;
    case ICAL_DTEND_PROPERTY:
        w.tt = icalproperty_get_dtend(property);
        break;
    case ICAL_DUE_PROPERTY:
        w.tt = icalproperty_get_due(property);
        break;
    default:
        return {};
    }
    if (!icaltime_is_utc(w.tt))
        w.zone = zoneOf(property);
    return w;
}

// A duration added as RFC 5545 asks: weeks and days on the clock of the time, hours,
// minutes and seconds exactly.
QDateTime Reader::plus(const When& base, const icaldurationtype& d)
{
    const int sign = d.is_neg ? -1 : 1;
    icaltimetype tt = base.tt;
    const int days = sign * int(d.weeks * 7 + d.days);
    if (days != 0) {
        // icaltime_adjust works on the fields; a date stays a date.
        icaltime_adjust(&tt, days, 0, 0, 0);
    }
    const qint64 seconds = sign * (qint64(d.hours) * 3600 + d.minutes * 60 + d.seconds);
    return moment(tt, base.zone).addSecs(seconds);
}

// The end of an event or the due time of a task, as a relative trigger with RELATED=END
// means it.
Reader::When Reader::end(icalcomponent* item, const When& start) const
{
    const bool event = icalcomponent_isa(item) == ICAL_VEVENT_COMPONENT;
    When w = when(item, event ? ICAL_DTEND_PROPERTY : ICAL_DUE_PROPERTY);
    if (w.valid() || !start.valid())
        return w;
    if (icalproperty* duration = icalcomponent_get_first_property(item, ICAL_DURATION_PROPERTY)) {
        w = start;
        w.tt = icaltime_add(start.tt, icalproperty_get_duration(duration));
        return w;
    }
    if (event) {
        // An event without an end lasts its day (a date) or no time at all.
        w = start;
        if (start.tt.is_date)
            icaltime_adjust(&w.tt, 1, 0, 0, 0);
    }
    return w;
}

// The alarm's moment for one occurrence (start and end), or why there is none.
std::optional<QDateTime> Reader::alarmMoment(icalcomponent* alarm, const When& start,
                                             const When& end, QString* why) const
{
    icalproperty* property = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
    if (!property) {
        *why = QStringLiteral("an alarm without a TRIGGER is not taken");
        return std::nullopt;
    }
    const icaltriggertype trigger = icalproperty_get_trigger(property);
    if (!icaltime_is_null_time(trigger.time)) {
        icaltimezone* zone = icaltime_is_utc(trigger.time) ? nullptr : zoneOf(property);
        return moment(trigger.time, zone);
    }
    icalparameter* related = icalproperty_get_first_parameter(property, ICAL_RELATED_PARAMETER);
    const bool toEnd = related && icalparameter_get_related(related) == ICAL_RELATED_END;
    // A task's alarm may be set relative to the one of its times it has.
    const When& base = toEnd ? (end.valid() ? end : start) : (start.valid() ? start : end);
    if (!base.valid()) {
        *why = QStringLiteral("its alarm is relative to a time it does not have");
        return std::nullopt;
    }
    return plus(base, trigger.duration);
}

// The earliest alarm of an occurrence.
std::optional<QDateTime> Reader::earliestAlarm(icalcomponent* item, const When& start,
                                               const When& finish, icalcomponent** chosen,
                                               QStringList* whys) const
{
    std::optional<QDateTime> best;
    for (icalcomponent* alarm = icalcomponent_get_first_component(item, ICAL_VALARM_COMPONENT);
         alarm; alarm = icalcomponent_get_next_component(item, ICAL_VALARM_COMPONENT)) {
        QString why;
        const std::optional<QDateTime> at = alarmMoment(alarm, start, finish, &why);
        if (!at) {
            whys->append(why);
            continue;
        }
        if (!best || *at < *best) {
            best = at;
            *chosen = alarm;
        }
    }
    return best;
}

} // namespace kiv::calendar::detail
