// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/icsreader.h"

#include "calendar/columns.h"
#include "calendar/icsitem.h"
#include "calendar/icsshared.h"
#include "calendar/icsvalidate.h"
#include "calendar/zones.h"

#include <QSet>
#include <QStringList>
#include <QTimeZone>
#include <optional>

namespace kiv::calendar
{

namespace detail
{

namespace
{

// What reading one file may cost: the occurrences of its repeating items counted, each with
// its alarms. A file that asks for more is read as far as this goes.
constexpr qint64 kMaxWorkPerFile = 2000000;

} // namespace

// The grade: a kiv grade among the categories, else the priority's, else the first
// category, else Normal.
QString Reader::grade(icalcomponent* item)
{
    // Gathered once because the list is searched twice: first for a kiv grade, then, when PRIORITY
    // has given nothing, for the first text that is not empty. With "Work" listed before a kiv
    // grade, the grade still wins.
    QStringList categories;
    for (icalproperty* p = icalcomponent_get_first_property(item, ICAL_CATEGORIES_PROPERTY); p;
         p = icalcomponent_get_next_property(item, ICAL_CATEGORIES_PROPERTY))
        categories << text(icalproperty_get_categories(p));
    for (const QString& category : categories)
        if (priorityOfGrade(category))
            return category;
    if (icalproperty* p = icalcomponent_get_first_property(item, ICAL_PRIORITY_PROPERTY)) {
        const QString byPriority = gradeOfPriority(icalproperty_get_priority(p));
        // An empty answer means the priority maps to no grade, and the plain categories get their
        // turn below.
        if (!byPriority.isEmpty())
            return byPriority;
    }
    for (const QString& category : categories)
        if (!category.isEmpty())
            return category;
    return QStringLiteral("Normal");
}

QString Reader::description(icalcomponent* item)
{
    icalproperty* s = icalcomponent_get_first_property(item, ICAL_SUMMARY_PROPERTY);
    icalproperty* d = icalcomponent_get_first_property(item, ICAL_DESCRIPTION_PROPERTY);
    const QString summary = s ? text(icalproperty_get_summary(s)) : QString();
    const QString desc = d ? text(icalproperty_get_description(d)) : QString();
    if (!d)
        return nonNull(summary);
    // kiv's own shape: the summary is the description's first line.
    if (summary.isEmpty() || firstLine(desc) == summary)
        return nonNull(desc);
    // A title that the notes do not repeat is put in front of them: SUMMARY "Call" with
    // DESCRIPTION "Ask about the rent" gives "Call", a line break and "Ask about the rent".
    return summary + u'\n' + desc;
}

// The task the standard properties of a VTODO or VEVENT say.
Task Reader::task(icalcomponent* item) const
{
    Task task;
    task.desc = description(item);
    task.grade = grade(item);
    // These two defaults are what the return without an alarm hands back; the later branches
    // change them once an alarm time is known.
    task.alarm = kNo;
    task.snooze = QStringLiteral("0");

    // The repeat handling has to come between reading these times and looking for the alarm,
    // because nextOccurrence moves both of them to another occurrence and the alarm is worked out
    // from the moved pair.
    When start = when(item, ICAL_DTSTART_PROPERTY);
    When finish = end(item, start);
    std::optional<Kept> kept;
    if (icalcomponent_get_first_property(item, ICAL_RRULE_PROPERTY)) {
        if (const QString why = unexpandable(item); !why.isEmpty()) {
            note(QStringLiteral("its repeat rule is not expanded (%1): its first time is taken")
                     .arg(why));
        } else {
            // Keeping the rule is tried first. When it succeeds, start and finish stay at the
            // first occurrence and the date and time come from kept further down; when it does
            // not, the task becomes a single alarm at one occurrence.
            kept = keepRule(item, start, finish);
            if (!kept)
                nextOccurrence(item, &start, &finish);
        }
    }

    icalcomponent* chosen = nullptr;
    QStringList whys;
    // chosen is set to the VALARM the time came from; its DESCRIPTION and ACKNOWLEDGED are read
    // below, not those of its siblings.
    const std::optional<QDateTime> at = earliestAlarm(item, start, finish, &chosen, &whys);
    for (const QString& why : whys)
        note(why);
    if (!at) {
        // A task's due time is its date without an alarm too.
        if (icalcomponent_isa(item) == ICAL_VTODO_COMPONENT && finish.valid()) {
            // The columns hold this computer's wall clock: a DUE of 16:00 UTC is written as 18:00
            // where the offset is +02:00.
            const QDateTime due = finish.moment().toLocalTime();
            task.date = due.date().toString(Qt::ISODate);
            task.time = due.time().toString(QStringLiteral("HH:mm"));
        }
        // No kept rule is lost here: keepRule makes the same earliestAlarm call with the same
        // times and keeps nothing without an alarm.
        return task;
    }
    // KAlarm keeps the message in the alarm alone.
    if (task.desc.isEmpty())
        if (icalproperty* d = icalcomponent_get_first_property(chosen, ICAL_DESCRIPTION_PROPERTY))
            task.desc = nonNull(text(icalproperty_get_description(d)));
    const int alarms = icalcomponent_count_components(item, ICAL_VALARM_COMPONENT);
    if (alarms > 1)
        note(QStringLiteral("it has %1 alarms: the earliest is taken").arg(alarms));
    const QDateTime local = at->toLocalTime();
    task.alarm = kYes;
    task.date = local.date().toString(Qt::ISODate);
    task.time = local.time().toString(QStringLiteral("HH:mm"));
    const icalproperty_status status = icalcomponent_get_status(item);
    // The date and time set above belong to the first occurrence of the series, so they are
    // replaced by those of the occurrence to come.
    if (kept) {
        // Its ACKNOWLEDGED chose the occurrence to come (RFC 9074: every occurrence up to it).
        task.date = kept->date.toString(Qt::ISODate);
        task.time = kept->time;
        task.repeat = kept->repeat;
        // For a kept series ACKNOWLEDGED does not mean done, since it covers past occurrences
        // only; the state of the whole item decides.
        if (status == ICAL_STATUS_COMPLETED || status == ICAL_STATUS_CANCELLED ||
            icalcomponent_get_first_property(item, ICAL_COMPLETED_PROPERTY))
            task.snooze = QStringLiteral("1");
        return task;
    }
    // An alarm acknowledged at or after its time is done (RFC 9074); one acknowledged
    // before was an earlier alarm, since moved.
    icalproperty* acknowledged =
        icalcomponent_get_first_property(chosen, ICAL_ACKNOWLEDGED_PROPERTY);
    // For an alarm at 09:00, an acknowledgement at 09:00 or 09:05 sets snooze to "1", while one at
    // 08:30 leaves it at "0".
    if ((acknowledged && moment(icalproperty_get_acknowledged(acknowledged), nullptr) >= *at) ||
        status == ICAL_STATUS_COMPLETED || status == ICAL_STATUS_CANCELLED ||
        icalcomponent_get_first_property(item, ICAL_COMPLETED_PROPERTY))
        task.snooze = QStringLiteral("1");
    return task;
}

namespace
{

QDateTime utcOf(icalcomponent* item, icalproperty_kind kind)
{
    icalproperty* p = icalcomponent_get_first_property(item, kind);
    if (!p)
        return {};
    // Read through the generic value, so that one function serves both DTSTAMP and LAST-MODIFIED.
    // A missing or null time comes back as an invalid QDateTime.
    const icaltimetype tt = icalproperty_get_value(p)
                                ? icalvalue_get_datetime(icalproperty_get_value(p))
                                : icaltime_null_time();
    if (icaltime_is_null_time(tt))
        return {};
    return Reader::moment(tt, nullptr).toUTC();
}

QString labelOf(icalcomponent* item)
{
    icalproperty* s = icalcomponent_get_first_property(item, ICAL_SUMMARY_PROPERTY);
    const QString summary = s ? text(icalproperty_get_summary(s)) : QString();
    icalproperty* u = icalcomponent_get_first_property(item, ICAL_UID_PROPERTY);
    const QString uid = u ? text(icalproperty_get_uid(u)) : QString();
    return QStringLiteral("\"%1\" (UID %2)").arg(summary.left(60), uid);
}

} // namespace

// What the standard properties of the entries give back once written out and read again.
QList<Task> standardTasks(icalcomponent* calendar, const QDateTime& now)
{
    // The tree is turned into text and parsed again, so the tasks show what a reader of the file
    // would get and not what the tree in memory holds.
    const QByteArray bytes = serialized(calendar);
    Component parsed(icalparser_parse_string(bytes.constData()));
    QList<Task> tasks;
    QStringList ignored;
    // The notes go to a list that is dropped on return, and no work counter is passed.
    Reader reader{parsed.get(), now, &ignored, {}};
    for (icalcomponent* todo =
             icalcomponent_get_first_component(parsed.get(), ICAL_VTODO_COMPONENT);
         todo; todo = icalcomponent_get_next_component(parsed.get(), ICAL_VTODO_COMPONENT))
        tasks << reader.task(todo);
    return tasks;
}

namespace
{

// The UID of an item the file's entries take, or why it is not taken (with an empty UID).
QString uidToTake(icalcomponent* item, const QSet<QString>& seen, QString* why)
{
    const icalcomponent_kind kind = icalcomponent_isa(item);
    if (kind != ICAL_VTODO_COMPONENT && kind != ICAL_VEVENT_COMPONENT) {
        *why = QStringLiteral("a %1 is no task or event: not taken")
                   .arg(text(icalcomponent_kind_to_string(kind)));
        return {};
    }
    icalproperty* uidProperty = icalcomponent_get_first_property(item, ICAL_UID_PROPERTY);
    const QString uid = uidProperty ? text(icalproperty_get_uid(uidProperty)) : QString();
    // The order matters: a changed occurrence shares the UID of its series, so it is tested before
    // the duplicates and gets its own reason.
    if (uid.isEmpty())
        *why = QStringLiteral("it has no UID: not taken");
    else if (icalcomponent_get_first_property(item, ICAL_RECURRENCEID_PROPERTY))
        *why = QStringLiteral("a changed occurrence of a repeating one is not taken "
                              "(its series is)");
    else if (seen.contains(uid))
        *why = QStringLiteral("its UID is in the file twice: the first is taken");
    else
        return uid;
    return {};
}

} // namespace

} // namespace detail

Parsed fromIcs(const QByteArray& data, const QString& fileName, const QDateTime& now)
{
    using namespace detail;
    Parsed parsed;
    std::vector<Component> calendars = parseCalendars(data, fileName, &parsed.notes);
    const LocalZone local = localZone();
    // Both seen and work outlive the loop, so a UID is taken once and the work is bounded over all
    // calendars in the data together.
    QSet<QString> seen;
    qint64 work = kMaxWorkPerFile;
    for (const Component& calendar : calendars) {
        Reader reader{calendar.get(), now, &parsed.notes, {}, &work};
        // libical keeps the position of this walk in the calendar itself, so the body must not
        // start another component walk on the same calendar.
        for (icalcomponent* item =
                 icalcomponent_get_first_component(calendar.get(), ICAL_ANY_COMPONENT);
             item; item = icalcomponent_get_next_component(calendar.get(), ICAL_ANY_COMPONENT)) {
            // Zones are passed over before uidToTake, which would otherwise note each one as not
            // taken.
            if (icalcomponent_isa(item) == ICAL_VTIMEZONE_COMPONENT)
                continue;
            // Set before anything is noted, so that the notes name this item and not the one
            // before.
            reader.label = labelOf(item);
            QString why;
            const QString uid = uidToTake(item, seen, &why);
            if (uid.isEmpty()) {
                reader.note(why);
                continue;
            }
            // Entered before the item is read: the first item with a UID claims it.
            seen.insert(uid);

            Entry entry;
            entry.uid = uid;
            entry.task = reader.task(item);
            entry.lastModified = utcOf(item, ICAL_LASTMODIFIED_PROPERTY);
            entry.dtstamp = utcOf(item, ICAL_DTSTAMP_PROPERTY);
            // takeColumns is given the entry, so the UID, the standard task and both time stamps
            // have to be filled in by now.
            entry.task = takeColumns(item, entry, local, now);
            // The id from the columns goes before the one derived from the UID. It is read before
            // the next line clears it, and from then on only origin carries it.
            entry.origin = entry.task.id.isEmpty() ? idOfDefaultUid(uid) : entry.task.id;
            entry.task.id.clear();
            parsed.entries << entry;
        }
    }
    return parsed;
}

} // namespace kiv::calendar
