// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// toIcs(entry, existing): a task written over a file the folder holds already.
#include "calendar/ical.h"

#include "base/error.h"
#include "calendar/columns.h"
#include "calendar/icsshared.h"
#include "calendar/icswriter.h"
#include "calendar/zones.h"

#include <optional>

//
// A task that is in the folder already (made by another client, or by kiv and since changed
// elsewhere) is written by changing its component in place. What kiv owns of it is what its
// seven columns are written to, and only when that column's value differs from what the file
// says now (as kiv reads it, X-KIV-COLUMNS included):
//   t_desc   SUMMARY and DESCRIPTION (kept in the file's shape: a SUMMARY beside a DESCRIPTION
//            that does not repeat it stays so);
//   t_grade  PRIORITY, and CATEGORIES that are a kiv grade;
//   t_alarm, t_date, t_time  the VALARMs (added one, or all removed) and the task's times:
//            moving the alarm moves DTSTART, DUE (DTEND) and absolute TRIGGERs by the same
//            amount, so that relative TRIGGERs keep their offsets and zones stay as they were;
//   t_snooze ACKNOWLEDGED of the VALARMs (and a STATUS:COMPLETED undone);
//   the rule of a repeating task (kiv_repeat): RRULE and EXDATE. While the file's rule is the
//            task's (the same text, start and skipped occurrences) its times stay as they are
//            and only the VALARMs' ACKNOWLEDGED follows the occurrence the row holds (every one
//            before it dealt with, RFC 9074). A rule made, changed or removed in kiv replaces
//            DTSTART, DUE, DTEND, DURATION, RRULE, RDATE, EXDATE and the VALARMs with kiv's own;
//            a rule kiv could not keep is the other client's, and is left alone while the task
//            has none;
// and always UID, DTSTAMP, LAST-MODIFIED and X-KIV-COLUMNS. Everything else (other properties,
// X- properties, other components, the file's VTIMEZONEs, PRODID) stays as it was.
namespace kiv::calendar
{

using namespace detail;

namespace
{

// The task of uid as the calendar says it, read as any file is.
std::optional<Task> readBack(icalcomponent* root, const QString& uid, const QDateTime& now)
{
    try {
        for (const Entry& e : fromIcs(serialized(root), QStringLiteral("(rewritten)"), now).entries)
            if (e.uid == uid)
                return e.task;
    } catch (const Error&) {
    }
    return std::nullopt;
}

void removeAll(icalcomponent* c, icalproperty_kind kind)
{
    while (icalproperty* p = icalcomponent_get_first_property(c, kind)) {
        icalcomponent_remove_property(c, p);
        icalproperty_free(p);
    }
}

// A time property moved by seconds on its own clock: UTC stays UTC, a zone's time stays in
// that zone, a floating time floats; a date moved by whole days stays a date, else it becomes
// a time of the local zone.
void shiftTime(icalcomponent* root, icalproperty* p, qint64 seconds, const LocalZone& local)
{
    icalvalue* value = icalproperty_get_value(p);
    if (!value)
        return;
    icaltimetype tt = icalvalue_get_datetime(value);
    if (icaltime_is_null_time(tt))
        return;
    if (tt.is_date) {
        if (seconds % 86400 == 0) {
            icaltime_adjust(&tt, int(seconds / 86400), 0, 0, 0);
            icalproperty_set_value(p, icalvalue_new_date(tt));
            return;
        }
        const QDateTime at =
            QDateTime(QDate(tt.year, tt.month, tt.day), QTime(0, 0)).addSecs(seconds);
        icalproperty_remove_parameter_by_kind(p, ICAL_VALUE_PARAMETER);
        icalproperty_remove_parameter_by_kind(p, ICAL_TZID_PARAMETER);
        icalproperty* fresh = localTimeProperty(icalproperty_isa(p), at, root, local);
        icalproperty_set_value(p, icalvalue_new_clone(icalproperty_get_value(fresh)));
        if (local.zone)
            icalproperty_add_parameter(p, icalparameter_new_tzid(local.tzid.constData()));
        icalproperty_free(fresh);
        return;
    }
    if (icaltime_is_utc(tt)) {
        tt = icaltime_from_timet_with_zone(icaltime_as_timet(tt) + seconds, 0,
                                           icaltimezone_get_utc_timezone());
    } else if (icaltimezone* zone = zoneNamed(root, p)) {
        tt = icaltime_from_timet_with_zone(firstOccurrence(tt, zone) + seconds, 0, zone);
        tt.zone = zone;
    } else {
        const QDateTime at =
            QDateTime(QDate(tt.year, tt.month, tt.day), QTime(tt.hour, tt.minute, tt.second))
                .addSecs(seconds);
        tt = icaltime_null_time();
        tt.year = at.date().year();
        tt.month = at.date().month();
        tt.day = at.date().day();
        tt.hour = at.time().hour();
        tt.minute = at.time().minute();
        tt.second = at.time().second();
    }
    icalproperty_set_value(p, icalvalue_new_datetime(tt));
}

// Moves the task and its alarms by seconds (see above).
void shiftTask(icalcomponent* root, icalcomponent* item, qint64 seconds, const LocalZone& local)
{
    for (const icalproperty_kind kind :
         {ICAL_DTSTART_PROPERTY, ICAL_DUE_PROPERTY, ICAL_DTEND_PROPERTY})
        if (icalproperty* p = icalcomponent_get_first_property(item, kind))
            shiftTime(root, p, seconds, local);
    for (icalcomponent* alarm = icalcomponent_get_first_component(item, ICAL_VALARM_COMPONENT);
         alarm; alarm = icalcomponent_get_next_component(item, ICAL_VALARM_COMPONENT)) {
        icalproperty* p = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
        if (!p)
            continue;
        icaltriggertype trigger = icalproperty_get_trigger(p);
        if (icaltime_is_null_time(trigger.time))
            continue;
        trigger.time = icaltime_from_timet_with_zone(icaltime_as_timet(trigger.time) + seconds, 0,
                                                     icaltimezone_get_utc_timezone());
        icalproperty_set_trigger(p, trigger);
    }
}

void setDescription(icalcomponent* item, const QString& desc)
{
    icalproperty* oldSummary = icalcomponent_get_first_property(item, ICAL_SUMMARY_PROPERTY);
    icalproperty* oldDesc = icalcomponent_get_first_property(item, ICAL_DESCRIPTION_PROPERTY);
    const QString summaryText = oldSummary ? text(icalproperty_get_summary(oldSummary)) : QString();
    // Another client's shape: a title, and notes that do not begin with it; kept for a text
    // TEXT holds as it is (else the exact text travels in X-KIV-COLUMNS, beside kiv's shape).
    const bool split = oldDesc && !summaryText.isEmpty() &&
                       firstLine(text(icalproperty_get_description(oldDesc))) != summaryText &&
                       textValue(desc) == desc.toUtf8() &&
                       firstLine(desc) == firstLine(desc).trimmed();
    removeAll(item, ICAL_SUMMARY_PROPERTY);
    removeAll(item, ICAL_DESCRIPTION_PROPERTY);
    const QString first = firstLine(desc);
    QString notes = desc;
    if (split) {
        qsizetype skip = first.size();
        if (skip < desc.size() && desc.at(skip) == u'\r')
            ++skip;
        if (skip < desc.size() && desc.at(skip) == u'\n')
            ++skip;
        notes = skip == first.size() ? QString() : desc.mid(skip);
        // Notes that begin with the title again would read as kiv's own shape.
        if (!notes.isEmpty() && firstLine(notes) == first)
            notes = desc;
    }
    if (const QByteArray s = textValue(first); !s.isEmpty())
        icalcomponent_add_property(item, icalproperty_new_summary(s.constData()));
    if (const QByteArray d = textValue(notes); !d.isEmpty())
        icalcomponent_add_property(item, icalproperty_new_description(d.constData()));
}

void setGrade(icalcomponent* item, const QString& grade)
{
    bool hadGrade = false;
    for (icalproperty* p = icalcomponent_get_first_property(item, ICAL_CATEGORIES_PROPERTY); p;) {
        icalproperty* next = icalcomponent_get_next_property(item, ICAL_CATEGORIES_PROPERTY);
        if (priorityOfGrade(text(icalproperty_get_categories(p)))) {
            hadGrade = true;
            icalcomponent_remove_property(item, p);
            icalproperty_free(p);
        }
        p = next;
    }
    removeAll(item, ICAL_PRIORITY_PROPERTY);
    const int priority = priorityOfGrade(grade);
    if (priority)
        icalcomponent_add_property(item, icalproperty_new_priority(priority));
    const QByteArray value = textValue(grade);
    if ((hadGrade || !priority) && !value.isEmpty())
        icalcomponent_add_property(item, icalproperty_new_categories(value.constData()));
}

void removeAlarms(icalcomponent* item)
{
    while (icalcomponent* a = icalcomponent_get_first_component(item, ICAL_VALARM_COMPONENT)) {
        icalcomponent_remove_component(item, a);
        icalcomponent_free(a);
    }
}

// The alarm and its times as want says them.
void setWhen(icalcomponent* root, icalcomponent* item, const Entry& entry, const Task& was,
             const QDateTime& now, const LocalZone& local)
{
    const Task& want = entry.task;
    const bool todo = icalcomponent_isa(item) == ICAL_VTODO_COMPONENT;
    const std::optional<QDateTime> at = localAlarm(want);
    std::optional<Task> current = readBack(root, entry.uid, now);
    if (!current)
        return;
    const bool hasDue = icalcomponent_get_first_property(item, ICAL_DUE_PROPERTY);
    const bool hasEnd = hasDue || icalcomponent_get_first_property(item, ICAL_DTEND_PROPERTY);
    if (want.alarm == kYes && current->alarm != kYes && at) {
        if (!hasEnd && !icalcomponent_get_first_property(item, ICAL_DTSTART_PROPERTY))
            icalcomponent_add_property(
                item, localTimeProperty(todo ? ICAL_DUE_PROPERTY : ICAL_DTSTART_PROPERTY, *at, root,
                                        local));
        const bool toEnd = todo && icalcomponent_get_first_property(item, ICAL_DUE_PROPERTY);
        icalcomponent_add_component(item, kivAlarm(want.desc, toEnd));
    } else if (want.alarm != kYes && current->alarm == kYes) {
        removeAlarms(item);
    }
    // The alarm switched alone moves nothing.
    if (sameColumn(want.date, was.date) && sameColumn(want.time, was.time))
        return;
    current = readBack(root, entry.uid, now);
    if (!current)
        return;
    if (!at) {
        // No date: a task without an alarm has no due time either.
        if (todo && !icalcomponent_get_first_component(item, ICAL_VALARM_COMPONENT))
            removeAll(item, ICAL_DUE_PROPERTY);
        return;
    }
    const std::optional<QDateTime> shown = localAlarm(*current);
    if (!shown) {
        if (todo && !icalcomponent_get_first_property(item, ICAL_DUE_PROPERTY))
            icalcomponent_add_property(item,
                                       localTimeProperty(ICAL_DUE_PROPERTY, *at, root, local));
        return;
    }
    if (*shown != *at)
        shiftTask(root, item, shown->secsTo(*at), local);
}

void setSnooze(icalcomponent* root, icalcomponent* item, const Entry& entry, const QDateTime& now)
{
    const bool done = entry.task.snooze == QLatin1String("1");
    for (icalcomponent* alarm = icalcomponent_get_first_component(item, ICAL_VALARM_COMPONENT);
         alarm; alarm = icalcomponent_get_next_component(item, ICAL_VALARM_COMPONENT))
        removeAll(alarm, ICAL_ACKNOWLEDGED_PROPERTY);
    if (done) {
        // As toIcs says it: no earlier than the alarm, else when it was last changed.
        const std::optional<QDateTime> at = localAlarm(entry.task);
        QDateTime when = at ? at->toUTC() : now.toUTC();
        if (entry.lastModified.isValid() && entry.lastModified > when)
            when = entry.lastModified;
        for (icalcomponent* alarm = icalcomponent_get_first_component(item, ICAL_VALARM_COMPONENT);
             alarm; alarm = icalcomponent_get_next_component(item, ICAL_VALARM_COMPONENT))
            icalcomponent_add_property(alarm, icalproperty_new_acknowledged(utcTime(when)));
        return;
    }
    // Done there otherwise: the task itself was completed, and is open again.
    const std::optional<Task> current = readBack(root, entry.uid, now);
    if (current && current->snooze == QLatin1String("1")) {
        removeAll(item, ICAL_COMPLETED_PROPERTY);
        removeAll(item, ICAL_PERCENTCOMPLETE_PROPERTY);
        removeAll(item, ICAL_STATUS_PROPERTY);
        icalcomponent_add_property(item, icalproperty_new_status(ICAL_STATUS_NEEDSACTION));
    }
}

// A repeating task's times (see above).
void setSeries(icalcomponent* root, icalcomponent* item, const Entry& entry, const Task& was,
               const LocalZone& local)
{
    const Task& want = entry.task;
    const bool same = want.repeat && was.repeat && want.repeat->rule == was.repeat->rule &&
                      want.repeat->start == was.repeat->start &&
                      want.repeat->skipped == was.repeat->skipped &&
                      sameColumn(want.alarm, was.alarm);
    if (same)
        return;
    for (const icalproperty_kind kind :
         {ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY, ICAL_DTSTART_PROPERTY,
          ICAL_DUE_PROPERTY, ICAL_DTEND_PROPERTY, ICAL_DURATION_PROPERTY})
        removeAll(item, kind);
    removeAlarms(item);
    if (want.repeat && want.alarm == kYes) {
        if (local.zone)
            needLocalZone(root, local);
        addRepeat(item, *want.repeat, local);
        icalcomponent_add_component(item, kivAlarm(want.desc, false));
        return;
    }
    // The rule is gone: one alarm at the row's time, as kiv writes a task's.
    const std::optional<QDateTime> at = localAlarm(want);
    if (!at)
        return;
    if (local.zone)
        needLocalZone(root, local);
    const bool todo = icalcomponent_isa(item) == ICAL_VTODO_COMPONENT;
    const alarm::WallTime wall{at->date(), at->time()};
    icalcomponent_add_property(item,
                               wallProperty(todo ? icalproperty_new_due(icaltime_null_time())
                                                 : icalproperty_new_dtstart(icaltime_null_time()),
                                            wall, local));
    if (want.alarm == kYes)
        icalcomponent_add_component(item, kivAlarm(want.desc, todo));
}

// The occurrences a repeating task's row has moved past, acknowledged.
void setAcknowledged(icalcomponent* item, const Task& want)
{
    if (!want.repeat || want.snooze == QLatin1String("1"))
        return;
    for (icalcomponent* alarm = icalcomponent_get_first_component(item, ICAL_VALARM_COMPONENT);
         alarm; alarm = icalcomponent_get_next_component(item, ICAL_VALARM_COMPONENT)) {
        removeAll(alarm, ICAL_ACKNOWLEDGED_PROPERTY);
        if (want.repeat->acknowledged.isValid())
            icalcomponent_add_property(
                alarm, icalproperty_new_acknowledged(utcTime(want.repeat->acknowledged)));
    }
}

// Radicale gives times of kiv's UTC zone back with both the TZID and a "Z", which RFC 5545
// forbids: a UTC time loses the TZID.
void dropUtcZones(icalcomponent* c)
{
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY)) {
        if (!icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER))
            continue;
        icalvalue* value = icalproperty_get_value(p);
        const icalvalue_kind kind = value ? icalvalue_isa(value) : ICAL_NO_VALUE;
        if ((kind == ICAL_DATETIME_VALUE || kind == ICAL_DATETIMEDATE_VALUE) &&
            icaltime_is_utc(icalvalue_get_datetime(value)))
            icalproperty_remove_parameter_by_kind(p, ICAL_TZID_PARAMETER);
    }
    for (icalcomponent* child = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); child;
         child = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT))
        dropUtcZones(child);
}

} // namespace

QByteArray toIcs(const Entry& entry, const QByteArray& existing, const QDateTime& now)
{
    Parsed before;
    try {
        before = fromIcs(existing, QStringLiteral("(existing)"), now);
    } catch (const Error&) {
        return toIcs({entry});
    }
    if (before.entries.isEmpty())
        return toIcs({entry});
    // The task the file gives (its first, as the sync takes it).
    const Entry old = before.entries.first();
    Component root(icalparser_parse_string(existing.constData()));
    if (!root || icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT)
        return toIcs({entry});
    icalcomponent* item = nullptr;
    for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_ANY_COMPONENT);
         c && !item; c = icalcomponent_get_next_component(root.get(), ICAL_ANY_COMPONENT)) {
        const icalcomponent_kind kind = icalcomponent_isa(c);
        icalproperty* uid = icalcomponent_get_first_property(c, ICAL_UID_PROPERTY);
        if ((kind == ICAL_VTODO_COMPONENT || kind == ICAL_VEVENT_COMPONENT) && uid &&
            text(icalproperty_get_uid(uid)) == old.uid &&
            !icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY))
            item = c;
    }
    if (!item)
        return toIcs({entry});
    const LocalZone local = localZone();
    const Task& want = entry.task;
    const Task& was = old.task;
    dropUtcZones(root.get());
    removeColumns(item);
    Entry written = entry;
    if (written.uid.isEmpty())
        written.uid = defaultUid(want.id);
    if (written.uid != old.uid) {
        removeAll(item, ICAL_UID_PROPERTY);
        icalcomponent_add_property(item, icalproperty_new_uid(written.uid.toUtf8().constData()));
    }
    if (!sameColumn(want.desc, was.desc))
        setDescription(item, want.desc);
    if (!sameColumn(want.grade, was.grade))
        setGrade(item, want.grade);
    // A repeating task marked done is written as one done alarm.
    if (want.repeat && want.snooze == QLatin1String("1"))
        written.task.repeat.reset();
    if (written.task.repeat || was.repeat)
        setSeries(root.get(), item, written, was, local);
    else if (!sameColumn(want.alarm, was.alarm) || !sameColumn(want.date, was.date) ||
             !sameColumn(want.time, was.time))
        setWhen(root.get(), item, written, was, now, local);
    const std::optional<Task> afterWhen = readBack(root.get(), written.uid, now);
    if (afterWhen && !sameColumn(want.snooze, afterWhen->snooze))
        setSnooze(root.get(), item, written, now);
    setAcknowledged(item, written.task);

    removeAll(item, ICAL_DTSTAMP_PROPERTY);
    icalcomponent_add_property(
        item, icalproperty_new_dtstamp(utcTime(entry.dtstamp.isValid() ? entry.dtstamp : now)));
    if (entry.lastModified.isValid()) {
        removeAll(item, ICAL_LASTMODIFIED_PROPERTY);
        icalcomponent_add_property(item,
                                   icalproperty_new_lastmodified(utcTime(entry.lastModified)));
    }
    // What the standard properties do not give back exactly travels beside them, as toIcs
    // does it.
    if (const std::optional<Task> back = readBack(root.get(), written.uid, now))
        addColumns(item, written.task, *back, idOfDefaultUid(written.uid) == want.id);
    return serialized(root.get());
}

} // namespace kiv::calendar
