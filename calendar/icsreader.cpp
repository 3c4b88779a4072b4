// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/icsreader.h"

#include "calendar/columns.h"
#include "calendar/icsshared.h"
#include "calendar/icsvalidate.h"
#include "calendar/zones.h"

#include <QHash>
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

// The EXDATEs of an item by day, so that each occurrence looks at a few only.
class Excluded
{
public:
    explicit Excluded(icalcomponent* item)
    {
        for (icalproperty* p = icalcomponent_get_first_property(item, ICAL_EXDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(item, ICAL_EXDATE_PROPERTY)) {
            const icaltimetype ex = icalproperty_get_exdate(p);
            byDay_[dayKey(ex)] << ex;
        }
    }

    bool contains(const icaltimetype& occurrence) const
    {
        bool skip = false;
        // A time in another zone may fall on the day before or after.
        for (qint64 day : {dayKey(occurrence) - 1, dayKey(occurrence), dayKey(occurrence) + 1})
            for (const icaltimetype& ex : byDay_.value(day))
                skip = skip || icaltime_compare(ex, occurrence) == 0 ||
                       (ex.is_date && icaltime_compare_date_only(ex, occurrence) == 0);
        return skip;
    }

private:
    static qint64 dayKey(const icaltimetype& t)
    {
        return qint64(t.year) * 10000 + t.month * 100 + t.day;
    }
    QHash<qint64, QList<icaltimetype>> byDay_;
};

// What reading one file may cost: the occurrences of its repeating items counted, each with
// its alarms. A file that asks for more is read as far as this goes.
constexpr qint64 kMaxWorkPerFile = 2000000;

struct Reader {
    icalcomponent* root = nullptr;
    QDateTime now;
    QStringList* notes = nullptr;
    QString label; // the item being read, as the notes name it
    // Shared by every item of the file; nullptr: no bound (a file kiv wrote itself).
    qint64* work = nullptr;

    void note(const QString& why) const
    {
        // Once: a time is read again for each occurrence of a repeating event.
        const QString line = label + QStringLiteral(": ") + why;
        if (!notes->contains(line))
            notes->append(line);
    }

    icaltimezone* zoneOf(icalproperty* property) const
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
    static QDateTime moment(const icaltimetype& tt, icaltimezone* zone)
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

    // A time with the zone it is read in, so that whole days can be added on its own clock.
    struct When {
        icaltimetype tt = icaltime_null_time();
        icaltimezone* zone = nullptr;
        bool valid() const { return !icaltime_is_null_time(tt); }
        QDateTime moment() const { return Reader::moment(tt, zone); }
    };

    When when(icalcomponent* item, icalproperty_kind kind) const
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
    static QDateTime plus(const When& base, const icaldurationtype& d)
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
    When end(icalcomponent* item, const When& start) const
    {
        const bool event = icalcomponent_isa(item) == ICAL_VEVENT_COMPONENT;
        When w = when(item, event ? ICAL_DTEND_PROPERTY : ICAL_DUE_PROPERTY);
        if (w.valid() || !start.valid())
            return w;
        if (icalproperty* duration =
                icalcomponent_get_first_property(item, ICAL_DURATION_PROPERTY)) {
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
    std::optional<QDateTime> alarmMoment(icalcomponent* alarm, const When& start, const When& end,
                                         QString* why) const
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
    std::optional<QDateTime> earliestAlarm(icalcomponent* item, const When& start,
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

    // The grade: a kiv grade among the categories, else the priority's, else the first
    // category, else Normal.
    static QString grade(icalcomponent* item)
    {
        QStringList categories;
        for (icalproperty* p = icalcomponent_get_first_property(item, ICAL_CATEGORIES_PROPERTY); p;
             p = icalcomponent_get_next_property(item, ICAL_CATEGORIES_PROPERTY))
            categories << text(icalproperty_get_categories(p));
        for (const QString& category : categories)
            if (priorityOfGrade(category))
                return category;
        if (icalproperty* p = icalcomponent_get_first_property(item, ICAL_PRIORITY_PROPERTY)) {
            const QString byPriority = gradeOfPriority(icalproperty_get_priority(p));
            if (!byPriority.isEmpty())
                return byPriority;
        }
        for (const QString& category : categories)
            if (!category.isEmpty())
                return category;
        return QStringLiteral("Normal");
    }

    static QString description(icalcomponent* item)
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
        return summary + u'\n' + desc;
    }

    // The task the standard properties of a VTODO or VEVENT say.
    Task task(icalcomponent* item) const
    {
        Task task;
        task.desc = description(item);
        task.grade = grade(item);
        task.alarm = kNo;
        task.snooze = QStringLiteral("0");

        When start = when(item, ICAL_DTSTART_PROPERTY);
        When finish = end(item, start);
        if (icalcomponent_get_first_property(item, ICAL_RRULE_PROPERTY))
            nextOccurrence(item, &start, &finish);

        icalcomponent* chosen = nullptr;
        QStringList whys;
        const std::optional<QDateTime> at = earliestAlarm(item, start, finish, &chosen, &whys);
        for (const QString& why : whys)
            note(why);
        if (!at) {
            // A task's due time is its date without an alarm too.
            if (icalcomponent_isa(item) == ICAL_VTODO_COMPONENT && finish.valid()) {
                const QDateTime due = finish.moment().toLocalTime();
                task.date = due.date().toString(Qt::ISODate);
                task.time = due.time().toString(QStringLiteral("HH:mm"));
            }
            return task;
        }
        // KAlarm keeps the message in the alarm alone.
        if (task.desc.isEmpty())
            if (icalproperty* d =
                    icalcomponent_get_first_property(chosen, ICAL_DESCRIPTION_PROPERTY))
                task.desc = nonNull(text(icalproperty_get_description(d)));
        const int alarms = icalcomponent_count_components(item, ICAL_VALARM_COMPONENT);
        if (alarms > 1)
            note(QStringLiteral("it has %1 alarms: the earliest is taken").arg(alarms));
        const QDateTime local = at->toLocalTime();
        task.alarm = kYes;
        task.date = local.date().toString(Qt::ISODate);
        task.time = local.time().toString(QStringLiteral("HH:mm"));
        const icalproperty_status status = icalcomponent_get_status(item);
        // An alarm acknowledged at or after its time is done (RFC 9074); one acknowledged
        // before was an earlier alarm, since moved.
        icalproperty* acknowledged =
            icalcomponent_get_first_property(chosen, ICAL_ACKNOWLEDGED_PROPERTY);
        if ((acknowledged && moment(icalproperty_get_acknowledged(acknowledged), nullptr) >= *at) ||
            status == ICAL_STATUS_COMPLETED || status == ICAL_STATUS_CANCELLED ||
            icalcomponent_get_first_property(item, ICAL_COMPLETED_PROPERTY))
            task.snooze = QStringLiteral("1");
        return task;
    }

    // Moves start and end to the first occurrence whose alarm (or start, when it has none) is
    // not past; the last one when all are.
    void nextOccurrence(icalcomponent* item, When* start, When* finish) const
    {
        const When anchor = start->valid() ? *start : *finish;
        if (!anchor.valid())
            return;
        const icaldurationtype length = start->valid() && finish->valid()
                                            ? icaltime_subtract(finish->tt, start->tt)
                                            : icaldurationtype_null_duration();
        const Excluded excluded(item);
        const int alarms = icalcomponent_count_components(item, ICAL_VALARM_COMPONENT);
        const icalrecurrencetype rule =
            icalproperty_get_rrule(icalcomponent_get_first_property(item, ICAL_RRULE_PROPERTY));
        icalrecur_iterator* it = icalrecur_iterator_new(rule, anchor.tt);
        if (!it) {
            note(QStringLiteral("its repeat rule is not understood: its first time is taken"));
            return;
        }
        const auto at = [&](const icaltimetype& occurrence, When* s, When* f) {
            *s = anchor;
            s->tt = occurrence;
            *f = *s;
            f->tt = icaltime_add(occurrence, length);
            if (!start->valid())
                std::swap(*s, *f);
        };
        std::optional<icaltimetype> last;
        bool found = false;
        // A cap for rules that repeat every second or minute over years.
        constexpr int kMaxOccurrences = 500000;
        int counted = 0;
        bool spent = false;
        for (; counted < kMaxOccurrences; ++counted) {
            if (work) {
                *work -= 1 + alarms;
                if (*work < 0) {
                    spent = true;
                    break;
                }
            }
            const icaltimetype occurrence = icalrecur_iterator_next(it);
            if (icaltime_is_null_time(occurrence))
                break;
            if (excluded.contains(occurrence))
                continue;
            last = occurrence;
            When s, f;
            at(occurrence, &s, &f);
            icalcomponent* chosen = nullptr;
            QStringList whys;
            const std::optional<QDateTime> alarm = earliestAlarm(item, s, f, &chosen, &whys);
            const QDateTime when = alarm ? *alarm : (s.valid() ? s.moment() : f.moment());
            if (when >= now) {
                found = true;
                break;
            }
        }
        icalrecur_iterator_free(it);
        if (!last)
            return;
        at(*last, start, finish);
        const QDateTime shown = (start->valid() ? *start : *finish).moment().toLocalTime();
        const QString day = shown.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        if (found)
            note(QStringLiteral("it repeats: its next occurrence, %1, is taken").arg(day));
        else if (counted == kMaxOccurrences || spent)
            note(QStringLiteral("it repeats too often to count up to now: the last occurrence "
                                "counted, %1, is taken")
                     .arg(day));
        else
            note(QStringLiteral("it repeats, and no occurrence is to come: its last one, %1, is "
                                "taken")
                     .arg(day));
    }
};

QDateTime utcOf(icalcomponent* item, icalproperty_kind kind)
{
    icalproperty* p = icalcomponent_get_first_property(item, kind);
    if (!p)
        return {};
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
    const QByteArray bytes = serialized(calendar);
    Component parsed(icalparser_parse_string(bytes.constData()));
    QList<Task> tasks;
    QStringList ignored;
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
    QSet<QString> seen;
    qint64 work = kMaxWorkPerFile;
    for (const Component& calendar : calendars) {
        Reader reader{calendar.get(), now, &parsed.notes, {}, &work};
        for (icalcomponent* item =
                 icalcomponent_get_first_component(calendar.get(), ICAL_ANY_COMPONENT);
             item; item = icalcomponent_get_next_component(calendar.get(), ICAL_ANY_COMPONENT)) {
            if (icalcomponent_isa(item) == ICAL_VTIMEZONE_COMPONENT)
                continue;
            reader.label = labelOf(item);
            QString why;
            const QString uid = uidToTake(item, seen, &why);
            if (uid.isEmpty()) {
                reader.note(why);
                continue;
            }
            seen.insert(uid);

            Entry entry;
            entry.uid = uid;
            entry.task = reader.task(item);
            entry.lastModified = utcOf(item, ICAL_LASTMODIFIED_PROPERTY);
            entry.dtstamp = utcOf(item, ICAL_DTSTAMP_PROPERTY);
            entry.task = takeColumns(item, entry, local, now);
            entry.origin = entry.task.id.isEmpty() ? idOfDefaultUid(uid) : entry.task.id;
            entry.task.id.clear();
            parsed.entries << entry;
        }
    }
    return parsed;
}

} // namespace kiv::calendar
