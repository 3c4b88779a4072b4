// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/ical.h"

#include "base/error.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QTimeZone>
#include <libical/ical.h>
#include <memory>
#include <optional>

namespace kiv::calendar
{

bool Task::operator==(const Task& other) const
{
    // Null and empty text are different values of a column.
    const auto same = [](const QString& a, const QString& b) {
        return a.isNull() == b.isNull() && a == b;
    };
    return same(id, other.id) && same(desc, other.desc) && same(grade, other.grade) &&
           same(alarm, other.alarm) && same(date, other.date) && same(time, other.time) &&
           same(snooze, other.snooze);
}

namespace
{

const char kDefaultUidSuffix[] = "@kiv";
const char kColumnsProperty[] = "X-KIV-COLUMNS";
const QString kYes = QStringLiteral("Yes");
const QString kNo = QStringLiteral("No");

struct ComponentFree {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

QString text(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

// The description's first line: up to its first line break of any kind.
QString firstLine(const QString& desc)
{
    qsizetype end = 0;
    while (end < desc.size() && desc.at(end) != u'\n' && desc.at(end) != u'\r')
        ++end;
    return desc.left(end);
}

QString nonNull(const QString& s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

// A text as an iCalendar TEXT value can hold it (RFC 5545 3.3.11): a line break of any kind
// (CR LF, CR, LF) becomes one newline, which libical writes as "\n"; the other control
// characters (U+0000 to U+001F but HTAB, and DEL), which TEXT has no way to write, are left
// out. The exact text travels in X-KIV-COLUMNS.
QByteArray textValue(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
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

// ---- Time zones ------------------------------------------------------------------------------

// The local time zone as libical knows it; none (times are written in UTC) when libical does
// not know it or it is UTC itself.
struct LocalZone {
    QByteArray tzid;
    icaltimezone* zone = nullptr;
};

LocalZone localZone()
{
    LocalZone local;
    QByteArray id = QTimeZone::systemTimeZoneId();
    if (id.startsWith(':'))
        id.remove(0, 1);
    if (id.isEmpty() || !QTimeZone(id).isValid())
        return local;
    icaltimezone* zone = icaltimezone_get_builtin_timezone(id.constData());
    if (!zone || !icaltimezone_get_component(zone))
        return local;
    local.tzid = id;
    local.zone = zone;
    return local;
}

// The zone's VTIMEZONE under the plain name the DUE values use.
icalcomponent* timezoneComponent(const LocalZone& local)
{
    icalcomponent* tz = icalcomponent_new_clone(icaltimezone_get_component(local.zone));
    icalproperty* tzid = icalcomponent_get_first_property(tz, ICAL_TZID_PROPERTY);
    if (tzid)
        icalproperty_set_tzid(tzid, local.tzid.constData());
    else
        icalcomponent_add_property(tz, icalproperty_new_tzid(local.tzid.constData()));
    return tz;
}

icaltimetype utcTime(const QDateTime& moment)
{
    return icaltime_from_timet_with_zone(moment.toSecsSinceEpoch(), 0,
                                         icaltimezone_get_utc_timezone());
}

// A wall-clock time of a zone as a moment. The hour that repeats when summer time ends is
// its first occurrence (RFC 5545 3.3.5); libical takes the second.
time_t firstOccurrence(const icaltimetype& tt, icaltimezone* zone)
{
    const time_t moment = icaltime_as_timet_with_zone(tt, zone);
    time_t first = moment;
    for (const int earlier : {1800, 3600, 7200}) {
        const icaltimetype back = icaltime_from_timet_with_zone(moment - earlier, 0, zone);
        if (back.year == tt.year && back.month == tt.month && back.day == tt.day &&
            back.hour == tt.hour && back.minute == tt.minute && back.second == tt.second)
            first = moment - earlier;
    }
    return first;
}

// ---- Writing ---------------------------------------------------------------------------------

QString gradeOfPriority(int priority)
{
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
    if (task.date.size() != 10 || task.time.size() != 5)
        return std::nullopt;
    const QDate day = QDate::fromString(task.date, Qt::ISODate);
    const QTime time = QTime::fromString(task.time, QStringLiteral("HH:mm"));
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(day, time);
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

    icalcomponent* alarm = icalcomponent_new_valarm();
    icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
    icaltriggertype trigger;
    trigger.time = icaltime_null_time();
    trigger.duration = icaldurationtype_null_duration();
    icalproperty* triggerProperty = icalproperty_new_trigger(trigger);
    icalproperty_add_parameter(triggerProperty, icalparameter_new_related(ICAL_RELATED_END));
    icalcomponent_add_property(alarm, triggerProperty);
    // A display alarm must say something.
    icalcomponent_add_property(
        alarm, icalproperty_new_description(summary.isEmpty() ? "Reminder" : summary.constData()));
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

Component newCalendar()
{
    Component calendar(icalcomponent_new_vcalendar());
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_prodid("-//kiv//kiv 1.1//EN"));
    return calendar;
}

QByteArray serialized(icalcomponent* component)
{
    char* ics = icalcomponent_as_ical_string_r(component);
    QByteArray bytes(ics);
    icalmemory_free_buffer(ics);
    return bytes;
}

// ---- X-KIV-COLUMNS: the exact columns beside the standard properties ------------------------

const QStringList& columnNames()
{
    static const QStringList names = {QStringLiteral("t_id"),    QStringLiteral("t_desc"),
                                      QStringLiteral("t_grade"), QStringLiteral("t_alarm"),
                                      QStringLiteral("t_date"),  QStringLiteral("t_time"),
                                      QStringLiteral("t_snooze")};
    return names;
}

QString* column(Task& task, qsizetype index)
{
    QString* columns[] = {&task.id,   &task.desc, &task.grade, &task.alarm,
                          &task.date, &task.time, &task.snooze};
    return columns[index];
}

// "t_desc=BASE64 t_time=-": each column that differs, base64 of its UTF-8 text, "-" for Null.
QByteArray columnsValue(const Task& exact, const Task& standard, bool withId)
{
    QByteArrayList tokens;
    Task a = exact;
    Task b = standard;
    for (qsizetype i = withId ? 0 : 1; i < columnNames().size(); ++i) {
        const QString& mine = *column(a, i);
        const QString& theirs = *column(b, i);
        if (mine.isNull() == theirs.isNull() && mine == theirs)
            continue;
        tokens << columnNames().at(i).toLatin1() + '=' +
                      (mine.isNull() ? QByteArray("-") : mine.toUtf8().toBase64());
    }
    return tokens.join(' ');
}

// Applies an X-KIV-COLUMNS value to task; false when it is not one.
bool applyColumns(const QByteArray& value, Task& task)
{
    for (const QByteArray& token : value.split(' ')) {
        if (token.isEmpty())
            continue;
        const qsizetype eq = token.indexOf('=');
        const qsizetype index = columnNames().indexOf(QString::fromLatin1(token.left(eq)));
        if (eq < 0 || index < 0)
            return false;
        const QByteArray data = token.mid(eq + 1);
        if (data == "-") {
            *column(task, index) = QString();
            continue;
        }
        const auto decoded =
            QByteArray::fromBase64Encoding(data, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return false;
        *column(task, index) = nonNull(QString::fromUtf8(*decoded));
    }
    return true;
}

// What the standard properties said when X-KIV-COLUMNS was written, kept as its parameter
// X-KIV-READ: the exact columns are taken while the standard properties still say that (a
// program that changed the task changed those alone).
const char kReadParameter[] = "X-KIV-READ";

QByteArray standardPrint(const Task& t)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString* column : {&t.desc, &t.grade, &t.alarm, &t.date, &t.time, &t.snooze}) {
        const QByteArray bytes = column->toUtf8();
        hash.addData(column->isNull() ? QByteArray("N")
                                      : QByteArray("T" + QByteArray::number(bytes.size())));
        hash.addData(QByteArray(bytes + ':'));
    }
    return hash.result().toHex().left(16);
}

icalproperty* columnsProperty(const QByteArray& value, const Task& standard)
{
    icalproperty* x = icalproperty_new_x(value.constData());
    icalproperty_set_x_name(x, kColumnsProperty);
    icalproperty_set_parameter_from_string(x, kReadParameter, standardPrint(standard).constData());
    return x;
}

// ---- Reading ---------------------------------------------------------------------------------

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
        const char* tzid = icalproperty_get_parameter_as_string(property, "TZID");
        if (!tzid)
            return nullptr;
        if (icaltimezone* zone = icalcomponent_get_timezone(root, tzid))
            return zone;
        if (icaltimezone* zone = icaltimezone_get_builtin_timezone_from_tzid(tzid))
            return zone;
        if (icaltimezone* zone = icaltimezone_get_builtin_timezone(tzid))
            return zone;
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
        // The excluded times by day, so that each occurrence looks at a few only.
        QHash<qint64, QList<icaltimetype>> excluded;
        const auto dayKey = [](const icaltimetype& t) {
            return qint64(t.year) * 10000 + t.month * 100 + t.day;
        };
        for (icalproperty* p = icalcomponent_get_first_property(item, ICAL_EXDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(item, ICAL_EXDATE_PROPERTY)) {
            const icaltimetype ex = icalproperty_get_exdate(p);
            excluded[dayKey(ex)] << ex;
        }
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
            bool skip = false;
            // A time in another zone may fall on the day before or after.
            for (qint64 day : {dayKey(occurrence) - 1, dayKey(occurrence), dayKey(occurrence) + 1})
                for (const icaltimetype& ex : excluded.value(day))
                    skip = skip || icaltime_compare(ex, occurrence) == 0 ||
                           (ex.is_date && icaltime_compare_date_only(ex, occurrence) == 0);
            if (skip)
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

QString xColumns(icalcomponent* item, QByteArray* read = nullptr)
{
    for (icalproperty* p = icalcomponent_get_first_property(item, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(item, ICAL_X_PROPERTY))
        if (qstrcmp(icalproperty_get_x_name(p), kColumnsProperty) == 0) {
            if (read)
                *read = icalproperty_get_parameter_as_string(p, kReadParameter);
            return text(icalproperty_get_x(p));
        }
    return {};
}

// ---- The file's lines ------------------------------------------------------------------------

struct Line {
    int number; // of its first physical line, from 1
    QByteArray text;
};

[[noreturn]] void refuse(const QString& fileName, int line, const QString& why,
                         const QByteArray& text = {})
{
    QString message =
        QStringLiteral("%1 is not an iCalendar file: line %2 %3").arg(fileName).arg(line).arg(why);
    if (!text.isEmpty())
        message += QStringLiteral(": \"%1\"").arg(QString::fromUtf8(text.left(80)));
    throw Error(message);
}

// What one file may hold: an unfolded content line, components nested in each other, and
// components in all. A file beyond any of them is refused whole, naming the bound.
constexpr qsizetype kMaxLine = 8 * 1024 * 1024;
constexpr qsizetype kMaxDepth = 10;
constexpr qsizetype kMaxComponents = 20000;

// The content lines, unfolded (RFC 5545 3.1), each with the line it starts on.
QList<Line> contentLines(const QByteArray& data, const QString& fileName)
{
    QList<Line> lines;
    int number = 0;
    for (QByteArray physical : data.split('\n')) {
        ++number;
        if (physical.endsWith('\r'))
            physical.chop(1);
        if (!physical.isEmpty() && (physical.at(0) == ' ' || physical.at(0) == '\t')) {
            if (lines.isEmpty())
                refuse(fileName, number, QStringLiteral("continues no line"), physical);
            lines.last().text += physical.mid(1);
            if (lines.last().text.size() > kMaxLine)
                refuse(fileName, lines.last().number,
                       QStringLiteral("is longer than %1 bytes").arg(kMaxLine));
            continue;
        }
        if (physical.size() > kMaxLine)
            refuse(fileName, number, QStringLiteral("is longer than %1 bytes").arg(kMaxLine));
        if (physical.isEmpty())
            continue;
        // A mark some Windows programs put first.
        if (lines.isEmpty() && physical.startsWith("\xEF\xBB\xBF"))
            physical.remove(0, 3);
        lines.append({number, physical});
    }
    // Checked unfolded: a fold may fall inside a character.
    for (const Line& line : lines) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        (void)QString(utf8.decode(line.text));
        if (utf8.hasError())
            refuse(fileName, line.number, QStringLiteral("is not UTF-8 text"));
    }
    return lines;
}

// The first parse error libical noted in a component, empty when none. Walked with a list of
// its own, not by recursion: the depth is the file's.
QString parseError(icalcomponent* component)
{
    std::vector<icalcomponent*> pending{component};
    while (!pending.empty()) {
        icalcomponent* c = pending.back();
        pending.pop_back();
        if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY))
            return text(icalproperty_get_xlicerror(p));
        std::vector<icalcomponent*> children;
        for (icalcomponent* child = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); child;
             child = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT))
            children.push_back(child);
        // The first child is looked at first, as the file has them.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return {};
}

// What libical says of one content line alone: its X-LIC-ERRORTYPE and words, empty when it
// takes the line.
struct LineError {
    QByteArray type;
    QString text;
};

LineError lineError(const QByteArray& line)
{
    const QByteArray probe = "BEGIN:VCALENDAR\r\n" + line + "\r\nEND:VCALENDAR\r\n";
    Component parsed(icalparser_parse_string(probe.constData()));
    if (!parsed)
        return {"UNKNOWN", QStringLiteral("cannot be read")};
    icalproperty* p = icalcomponent_get_first_property(parsed.get(), ICAL_XLICERROR_PROPERTY);
    if (!p)
        return {};
    icalparameter* type = icalproperty_get_first_parameter(p, ICAL_XLICERRORTYPE_PARAMETER);
    const bool property =
        type && icalparameter_get_xlicerrortype(type) == ICAL_XLICERRORTYPE_PROPERTYPARSEERROR;
    return {property ? "PROPERTY-PARSE-ERROR" : "OTHER", text(icalproperty_get_xlicerror(p))};
}

// The name of a content line whose name is a well-formed token (RFC 5545 3.1), else empty.
QByteArray tokenName(const QByteArray& line)
{
    qsizetype end = 0;
    while (end < line.size() && line.at(end) != ';' && line.at(end) != ':')
        ++end;
    if (end == 0 || end == line.size())
        return {};
    for (qsizetype i = 0; i < end; ++i) {
        const char c = line.at(i);
        if (!(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
              (c >= 'a' && c <= 'z')))
            return {};
    }
    return line.left(end);
}

// Whether a content line's value is empty or blanks alone ("SUMMARY:   ").
bool blankValue(const QByteArray& line)
{
    qsizetype end = line.size();
    while (end > 0 && (line.at(end - 1) == ' ' || line.at(end - 1) == '\t'))
        --end;
    return end > 0 && line.at(end - 1) == ':';
}

// The file's calendars, parsed by libical line by line; refuses it, naming the line, when a
// line is not iCalendar.
std::vector<Component> parseCalendars(const QByteArray& data, const QString& fileName,
                                      QStringList* notes)
{
    const QList<Line> lines = contentLines(data, fileName);
    if (lines.isEmpty())
        refuse(fileName, 1, QStringLiteral("should begin the calendar with BEGIN:VCALENDAR"));
    std::vector<Component> calendars;
    std::unique_ptr<icalparser, void (*)(icalparser*)> parser(icalparser_new(), icalparser_free);
    QList<QByteArray> open; // the components begun and not ended
    qsizetype components = 0;
    for (const Line& line : lines) {
        const QByteArray upper = line.text.toUpper();
        const bool begin = upper.startsWith("BEGIN:");
        const bool end = upper.startsWith("END:");
        if (open.isEmpty() && upper != "BEGIN:VCALENDAR")
            refuse(fileName, line.number,
                   QStringLiteral("should begin a calendar with BEGIN:VCALENDAR"), line.text);
        if (begin) {
            open << upper.mid(6).trimmed();
            if (open.size() > kMaxDepth)
                refuse(fileName, line.number,
                       QStringLiteral("nests components deeper than %1").arg(kMaxDepth));
            if (++components > kMaxComponents)
                refuse(fileName, line.number,
                       QStringLiteral("begins more than %1 components").arg(kMaxComponents));
        } else if (end) {
            if (upper.mid(4).trimmed() != open.last())
                refuse(fileName, line.number,
                       QStringLiteral("should end %1").arg(QString::fromUtf8(open.last())),
                       line.text);
            open.removeLast();
        } else if (blankValue(line.text) && !tokenName(line.text).isEmpty()) {
            // An empty value ("SUMMARY:", as KAlarm writes) says nothing; libical takes none,
            // nor one of blanks alone (a description of spaces, whose exact text travels in
            // X-KIV-COLUMNS).
            continue;
        } else {
            const LineError error = lineError(line.text);
            if (!error.type.isEmpty()) {
                // A property of a later standard, or of a program, libical does not know: the
                // line is well formed and the rest of the file can be taken.
                const QByteArray name = tokenName(line.text);
                if (error.type == "PROPERTY-PARSE-ERROR" && !name.isEmpty()) {
                    notes->append(QStringLiteral("line %1: the property %2 is not known here: "
                                                 "left out")
                                      .arg(line.number)
                                      .arg(QString::fromLatin1(name)));
                    continue;
                }
                refuse(fileName, line.number, QStringLiteral("is wrong (%1)").arg(error.text),
                       line.text);
            }
        }
        QByteArray copy = line.text;
        icalcomponent* done = icalparser_add_line(parser.get(), copy.data());
        if (done)
            calendars.emplace_back(done);
    }
    if (!open.isEmpty())
        refuse(
            fileName, lines.last().number,
            QStringLiteral("is the last, and %1 is not ended").arg(QString::fromUtf8(open.last())));
    for (const Component& calendar : calendars) {
        const QString error = parseError(calendar.get());
        if (!error.isEmpty())
            refuse(fileName, lines.last().number,
                   QStringLiteral("ends a calendar libical cannot read (%1)").arg(error));
    }
    return calendars;
}

QString labelOf(icalcomponent* item)
{
    icalproperty* s = icalcomponent_get_first_property(item, ICAL_SUMMARY_PROPERTY);
    const QString summary = s ? text(icalproperty_get_summary(s)) : QString();
    icalproperty* u = icalcomponent_get_first_property(item, ICAL_UID_PROPERTY);
    const QString uid = u ? text(icalproperty_get_uid(u)) : QString();
    return QStringLiteral("\"%1\" (UID %2)").arg(summary.left(60), uid);
}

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

} // namespace

QString defaultUid(const QString& id)
{
    return id + QLatin1String(kDefaultUidSuffix);
}

QString idOfDefaultUid(const QString& uid)
{
    const QLatin1String suffix(kDefaultUidSuffix);
    if (uid.size() <= suffix.size() || !uid.endsWith(suffix))
        return {};
    return uid.left(uid.size() - suffix.size());
}

QByteArray toIcs(const QList<Entry>& entries)
{
    const LocalZone local = localZone();
    Component calendar = newCalendar();
    if (local.zone)
        icalcomponent_add_component(calendar.get(), timezoneComponent(local));
    std::vector<icalcomponent*> todos;
    for (const Entry& entry : entries) {
        todos.push_back(vtodoOf(entry, local));
        icalcomponent_add_component(calendar.get(), todos.back());
    }
    // Where the standard properties do not give a column back exactly, it travels beside them.
    const QList<Task> standard = standardTasks(calendar.get(), QDateTime::currentDateTime());
    for (qsizetype i = 0; i < entries.size() && i < standard.size(); ++i) {
        const Task& task = entries.at(i).task;
        const bool idInUid =
            entries.at(i).uid.isEmpty() || idOfDefaultUid(entries.at(i).uid) == task.id;
        Task expected = standard.at(i);
        expected.id = idInUid ? task.id : QString();
        const QByteArray value = columnsValue(task, expected, !idInUid);
        if (value.isEmpty())
            continue;
        icalcomponent_add_property(todos[size_t(i)], columnsProperty(value, standard.at(i)));
    }
    return serialized(calendar.get());
}

Parsed fromIcs(const QByteArray& data, const QString& fileName, const QDateTime& now)
{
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
            const icalcomponent_kind kind = icalcomponent_isa(item);
            if (kind == ICAL_VTIMEZONE_COMPONENT)
                continue;
            reader.label = labelOf(item);
            if (kind != ICAL_VTODO_COMPONENT && kind != ICAL_VEVENT_COMPONENT) {
                reader.note(QStringLiteral("a %1 is no task or event: not taken")
                                .arg(text(icalcomponent_kind_to_string(kind))));
                continue;
            }
            icalproperty* uidProperty = icalcomponent_get_first_property(item, ICAL_UID_PROPERTY);
            const QString uid = uidProperty ? text(icalproperty_get_uid(uidProperty)) : QString();
            if (uid.isEmpty()) {
                reader.note(QStringLiteral("it has no UID: not taken"));
                continue;
            }
            if (icalcomponent_get_first_property(item, ICAL_RECURRENCEID_PROPERTY)) {
                reader.note(QStringLiteral("a changed occurrence of a repeating one is not taken "
                                           "(its series is)"));
                continue;
            }
            if (seen.contains(uid)) {
                reader.note(QStringLiteral("its UID is in the file twice: the first is taken"));
                continue;
            }
            seen.insert(uid);

            Entry entry;
            entry.uid = uid;
            entry.task = reader.task(item);
            entry.lastModified = utcOf(item, ICAL_LASTMODIFIED_PROPERTY);
            entry.dtstamp = utcOf(item, ICAL_DTSTAMP_PROPERTY);
            QByteArray read;
            const QString columns = xColumns(item, &read);
            if (!columns.isEmpty() && !read.isEmpty()) {
                Task exact = entry.task;
                if (applyColumns(columns.toLatin1(), exact) && standardPrint(entry.task) == read)
                    entry.task = exact;
            } else if (!columns.isEmpty()) {
                // Written before X-KIV-READ: the standard properties kiv would write for the
                // exact columns must give what the file says.
                Task exact = entry.task;
                if (applyColumns(columns.toLatin1(), exact)) {
                    // Taken only while it still agrees with the standard properties: another
                    // program that changed the task changed those alone.
                    Entry probe = entry;
                    probe.task = exact;
                    // Without the VTIMEZONE: its zone is found by name, and a file of many
                    // tasks is not written and read again whole for each.
                    Component check = newCalendar();
                    icalcomponent_add_component(check.get(), vtodoOf(probe, local));
                    const QList<Task> back = standardTasks(check.get(), now);
                    Task standard = entry.task;
                    standard.id = exact.id;
                    if (!back.isEmpty()) {
                        Task again = back.first();
                        again.id = exact.id;
                        if (again == standard)
                            entry.task = exact;
                    }
                }
            }
            entry.origin = entry.task.id.isEmpty() ? idOfDefaultUid(uid) : entry.task.id;
            entry.task.id.clear();
            parsed.entries << entry;
        }
    }
    return parsed;
}

// ---- Writing over a file the folder holds already ---------------------------------------------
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
// and always UID, DTSTAMP, LAST-MODIFIED and X-KIV-COLUMNS. Everything else (other properties,
// X- properties, other components, the file's VTIMEZONEs, PRODID) stays as it was.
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

bool sameColumn(const QString& a, const QString& b)
{
    return a.isNull() == b.isNull() && a == b;
}

void removeAll(icalcomponent* c, icalproperty_kind kind)
{
    while (icalproperty* p = icalcomponent_get_first_property(c, kind)) {
        icalcomponent_remove_property(c, p);
        icalproperty_free(p);
    }
}

void removeColumns(icalcomponent* item)
{
    for (icalproperty* p = icalcomponent_get_first_property(item, ICAL_X_PROPERTY); p;) {
        icalproperty* next = icalcomponent_get_next_property(item, ICAL_X_PROPERTY);
        if (qstrcmp(icalproperty_get_x_name(p), kColumnsProperty) == 0) {
            icalcomponent_remove_property(item, p);
            icalproperty_free(p);
        }
        p = next;
    }
}

// The calendar's VTIMEZONE of the local zone, added when it has none.
void needLocalZone(icalcomponent* root, const LocalZone& local)
{
    if (local.zone && !icalcomponent_get_timezone(root, local.tzid.constData()))
        icalcomponent_add_component(root, timezoneComponent(local));
}

// A local moment as a DUE or DTSTART value: in the local zone, or UTC when it has none.
icalproperty* localTimeProperty(icalproperty_kind kind, const QDateTime& at, icalcomponent* root,
                                const LocalZone& local)
{
    icaltimetype tt = utcTime(at);
    if (local.zone) {
        tt = icaltime_from_timet_with_zone(at.toSecsSinceEpoch(), 0, local.zone);
        needLocalZone(root, local);
    }
    icalproperty* p =
        kind == ICAL_DUE_PROPERTY ? icalproperty_new_due(tt) : icalproperty_new_dtstart(tt);
    if (local.zone)
        icalproperty_add_parameter(p, icalparameter_new_tzid(local.tzid.constData()));
    return p;
}

icaltimezone* zoneNamed(icalcomponent* root, icalproperty* p)
{
    const char* tzid = icalproperty_get_parameter_as_string(p, "TZID");
    if (!tzid)
        return nullptr;
    if (icaltimezone* zone = icalcomponent_get_timezone(root, tzid))
        return zone;
    if (icaltimezone* zone = icaltimezone_get_builtin_timezone_from_tzid(tzid))
        return zone;
    return icaltimezone_get_builtin_timezone(tzid);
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
    const QByteArray summary = textValue(firstLine(desc));
    icalcomponent_add_property(
        alarm, icalproperty_new_description(summary.isEmpty() ? "Reminder" : summary.constData()));
    return alarm;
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
    if (!sameColumn(want.alarm, was.alarm) || !sameColumn(want.date, was.date) ||
        !sameColumn(want.time, was.time))
        setWhen(root.get(), item, written, was, now, local);
    const std::optional<Task> afterWhen = readBack(root.get(), written.uid, now);
    if (afterWhen && !sameColumn(want.snooze, afterWhen->snooze))
        setSnooze(root.get(), item, written, now);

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
    if (const std::optional<Task> back = readBack(root.get(), written.uid, now)) {
        const bool idInUid = idOfDefaultUid(written.uid) == want.id;
        Task expected = *back;
        expected.id = idInUid ? want.id : QString();
        const QByteArray value = columnsValue(want, expected, !idInUid);
        if (!value.isEmpty())
            icalcomponent_add_property(item, columnsProperty(value, *back));
    }
    return serialized(root.get());
}

} // namespace kiv::calendar
