// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/icsitem.h"

#include "alarm/expanderlibrary.h"
#include "alarm/occurrences.h"
#include "alarm/repeatrule.h"
#include "base/error.h"
#include "calendar/icsshared.h"
#include "calendar/icswriter.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QTimeZone>
#include <algorithm>
#include <utility>

namespace kiv::calendar
{

namespace
{
ExpanderLoader& loaderSlot()
{
    // Built on the first call and returned by reference, so setExpanderLoader can replace it in
    // place. The library is not loaded here but when keepRule calls the loader.
    static ExpanderLoader loader = []() -> const alarm::Expander& {
        return alarm::ExpanderLibrary::loadBesideProgram();
    };
    return loader;
}
} // namespace

void setExpanderLoader(ExpanderLoader loader)
{
    loaderSlot() = std::move(loader);
}

} // namespace kiv::calendar

// A repeating item: its rule kept where the expander takes it, else its occurrences counted up
// to the first one to come, its EXDATEs left out.
namespace kiv::calendar::detail
{

namespace
{

// The occurrences one rule kept may cost the reader's bound of a file: the expander's own
// bound of steps (recur/icalexpander.cpp) for a rule that counts, a batch for one that does not.
constexpr qint64 kMaxSteps = 2'000'000;
constexpr qint64 kBatchCost = 64;
// EXDATEs kept for one rule.
constexpr int kMaxSkipped = 1000;

QMap<QString, QString> partsOf(const QString& rule, QStringList* order)
{
    // A key that occurs twice keeps its first place in order but takes the last value. Keys are
    // upper-cased, so lookups can use the standard spelling.
    QMap<QString, QString> parts;
    for (const QString& part : rule.split(u';', Qt::SkipEmptyParts)) {
        // Without "=" the position is -1: left(-1) then gives the whole part as the key, and its
        // value is a null string.
        const qsizetype eq = part.indexOf(u'=');
        const QString key = part.left(eq).toUpper();
        if (!parts.contains(key))
            *order << key;
        parts.insert(key, eq < 0 ? QString() : part.mid(eq + 1));
    }
    return parts;
}

// The zone a time is read in: empty for a floating time (the wall clock itself).
QString zoneName(const Reader::When& w)
{
    // UTC is asked first, so a UTC time is named "UTC" whatever its zone pointer says.
    if (icaltime_is_utc(w.tt))
        return QStringLiteral("UTC");
    return w.zone ? text(icaltimezone_get_tzid(w.zone)) : QString();
}

bool isLocalZone(const QString& name)
{
    const QString local = QString::fromUtf8(localZone().tzid);
    const QString systemId = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    // Some clients put a prefix before the zone's name, so "/vendor/Europe/Berlin" matches
    // "Europe/Berlin". The slash demanded before the name keeps a mere ending in the same letters
    // from matching.
    const auto same = [&](const QString& id) {
        return !id.isEmpty() && (name == id || name.endsWith(u'/' + id));
    };
    if (same(local) || same(systemId))
        return true;
    // UTC itself, where this computer keeps UTC.
    const QTimeZone system = QTimeZone::systemTimeZone();
    // A zero offset today is not enough: London has it in winter but keeps daylight-saving time,
    // so it does not count as UTC.
    return name == QLatin1String("UTC") && !system.hasDaylightTime() &&
           system.offsetFromUtc(QDateTime::currentDateTimeUtc()) == 0;
}

} // namespace

QString keptRuleText(const QString& libicalText)
{
    // libical leaves out WKST=MO (the standard's default) and orders the parts its own way;
    // kiv's rules say it and keep their order. A UTC UNTIL is read on this computer's wall
    // clock, as the expander reads it.
    QStringList order;
    QMap<QString, QString> parts = partsOf(libicalText, &order);
    if (!parts.contains(QStringLiteral("WKST"))) {
        parts.insert(QStringLiteral("WKST"), QStringLiteral("MO"));
        order << QStringLiteral("WKST");
    }
    QString until = parts.value(QStringLiteral("UNTIL"));
    if (until.endsWith(u'Z')) {
        // The "Z" is cut off because the format has no zone. Setting the zone afterwards keeps the
        // digits and declares them UTC, so at +02:00 20260701T100000Z becomes 20260701T120000. A
        // text that does not parse leaves UNTIL as it was.
        QDateTime utc =
            QDateTime::fromString(until.left(until.size() - 1), QStringLiteral("yyyyMMddTHHmmss"));
        utc.setTimeZone(QTimeZone::utc());
        if (utc.isValid())
            parts.insert(QStringLiteral("UNTIL"),
                         utc.toLocalTime().toString(QStringLiteral("yyyyMMddTHHmmss")));
    }
    // Known parts come first in this order and the others follow in libical's, so none is dropped:
    // "FREQ=WEEKLY;COUNT=5;BYDAY=MO" becomes "FREQ=WEEKLY;BYDAY=MO;WKST=MO;COUNT=5".
    QStringList kivOrder = {
        QStringLiteral("FREQ"),    QStringLiteral("INTERVAL"),   QStringLiteral("BYDAY"),
        QStringLiteral("BYMONTH"), QStringLiteral("BYMONTHDAY"), QStringLiteral("BYSETPOS"),
        QStringLiteral("WKST"),    QStringLiteral("COUNT"),      QStringLiteral("UNTIL")};
    QStringList texts;
    for (const QString& key : std::as_const(kivOrder))
        if (parts.contains(key))
            texts << key + u'=' + parts.value(key);
    for (const QString& key : std::as_const(order))
        if (!kivOrder.contains(key))
            texts << key + u'=' + parts.value(key);
    const QString candidate = texts.join(u';');
    // The rearranged text is used only when RepeatRule can read it as choices; otherwise the rule
    // goes back exactly as given, without the added WKST or the converted UNTIL.
    if (alarm::RepeatRule::fromText(candidate).choices())
        return candidate;
    return libicalText;
}

QString Reader::unexpandable(icalcomponent* item)
{
    // An empty result means there is no objection, which includes an item without a rule.
    icalproperty* rrule = icalcomponent_get_first_property(item, ICAL_RRULE_PROPERTY);
    return rrule ? alarm::RepeatRule::unexpandable(text(icalproperty_get_value_as_string(rrule)))
                 : QString();
}

QString Reader::shapeRefusal(icalcomponent* item, icalcomponent* alarm)
{
    // keepRule reads the first RRULE alone, so a second one would be lost silently if it were not
    // refused here.
    if (icalcomponent_count_properties(item, ICAL_RRULE_PROPERTY) > 1)
        return QStringLiteral("it has more than one RRULE");
    if (icalcomponent_get_first_property(item, ICAL_RDATE_PROPERTY))
        return QStringLiteral("RDATE is not kept");
    if (icalcomponent_count_components(item, ICAL_VALARM_COMPONENT) > 1)
        return QStringLiteral("it has more than one VALARM");
    // The alarm must have a TRIGGER; the caller passes the one earliestAlarm chose. A null time in
    // it means the trigger is a duration, which can move along with each occurrence; a fixed time
    // cannot.
    icalproperty* trigger = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
    if (!icaltime_is_null_time(icalproperty_get_trigger(trigger).time))
        return QStringLiteral("its VALARM's TRIGGER is a fixed time");
    return {};
}

std::optional<QList<alarm::WallTime>>
Reader::skippedOf(icalcomponent* item, const alarm::Expander& expander, const QString& rule,
                  const alarm::WallTime& first, qint64 offset, QString* why) const
{
    QList<alarm::WallTime> skipped;
    for (icalproperty* p = icalcomponent_get_first_property(item, ICAL_EXDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(item, ICAL_EXDATE_PROPERTY)) {
        const icaltimetype ex = icalproperty_get_exdate(p);
        alarm::WallTime wall;
        // An EXDATE that is a bare date takes the clock time of the first alarm: with first at
        // 08:45, 20260310 becomes 2026-03-10 08:45.
        if (ex.is_date) {
            wall = {QDate(ex.year, ex.month, ex.day), first.time};
        } else {
            // EXDATE names the time of the item, while the kept rule counts alarm times, so the
            // same offset is added. With a start at 09:00 and an offset of -900 seconds, an EXDATE
            // of 09:00 becomes 08:45.
            const QDateTime at =
                moment(ex, icaltime_is_utc(ex) ? nullptr : zoneOf(p)).toLocalTime().addSecs(offset);
            // Seconds are dropped as keepRule drops them from first; otherwise the comparison with
            // an expanded time could fail.
            wall = {at.date(), QTime(at.time().hour(), at.time().minute())};
        }
        const alarm::Expander::Result found =
            wall.isValid() ? expander.expand(rule, first, wall, 1) : alarm::Expander::Result{};
        // The expander is asked for one occurrence from wall on, and it has to be wall itself. One
        // EXDATE that misses refuses the whole rule, so no exclusion is dropped unnoticed.
        if (!found.error.isEmpty() || found.times.isEmpty() || !(found.times.first() == wall)) {
            *why = QStringLiteral("its EXDATE %1 is no occurrence of it")
                       .arg(text(icalproperty_get_value_as_string(p)));
            return std::nullopt;
        }
        skipped << wall;
    }
    // Sorting has to come before std::unique, which removes only equal neighbours.
    std::sort(skipped.begin(), skipped.end(),
              [](const auto& a, const auto& b) { return a.seconds() < b.seconds(); });
    skipped.erase(std::unique(skipped.begin(), skipped.end()), skipped.end());
    return skipped;
}

std::optional<Reader::Kept> Reader::keptAt(icalcomponent* alarm, const alarm::Expander& expander,
                                           const QString& rule, const alarm::WallTime& first,
                                           const QList<alarm::WallTime>& skipped) const
{
    QDateTime acknowledged;
    if (icalproperty* ack = icalcomponent_get_first_property(alarm, ICAL_ACKNOWLEDGED_PROPERTY))
        acknowledged = moment(icalproperty_get_acknowledged(ack), nullptr).toUTC();
    alarm::Occurrences occurrences(expander);
    // The skipped times must be known before nextAfter is asked, or it could return an excluded
    // occurrence.
    occurrences.skip(skipped);
    // An occurrence still in its minute is the one to come; one acknowledged is not.
    qint64 after = now.toMSecsSinceEpoch() - 60'000;
    // The later of the two limits wins. At 10:00:30 the limit is 09:59:30, so the 10:00 occurrence
    // still counts; an acknowledgement at 10:00:10 raises the limit past it.
    if (acknowledged.isValid())
        after = std::max(after, acknowledged.toMSecsSinceEpoch());
    // Throws, naming the rule, when it cannot be expanded.
    const std::optional<alarm::Occurrence> next = occurrences.nextAfter(rule, first, after);
    // Every occurrence has passed: the last one is taken, as before.
    if (!next)
        return std::nullopt;
    Kept kept;
    kept.repeat.rule = rule;
    // The start kept is the first alarm's time and not DTSTART, because the rule is expanded from
    // there.
    kept.repeat.start = alarm::wallText(first);
    for (const alarm::WallTime& wall : std::as_const(skipped))
        kept.repeat.skipped << alarm::wallText(wall);
    kept.repeat.acknowledged = acknowledged;
    kept.date = next->date;
    kept.time = next->time;
    return kept;
}

std::optional<Reader::Kept> Reader::keepRule(icalcomponent* item, const When& start,
                                             const When& finish) const
{
    // Refusing leaves a note and returns nothing, after which task() falls back to nextOccurrence.
    // The plain returns of nothing in this method lead there too, but without a note.
    const auto refuse = [&](const QString& why) -> std::optional<Kept> {
        note(QStringLiteral("its repeat rule cannot be kept (%1): it is taken as one alarm")
                 .arg(why));
        return std::nullopt;
    };
    icalproperty* rrule = icalcomponent_get_first_property(item, ICAL_RRULE_PROPERTY);
    if (!rrule)
        return std::nullopt;
    icalcomponent* chosen = nullptr;
    QStringList whys;
    const std::optional<QDateTime> alarmAt = earliestAlarm(item, start, finish, &chosen, &whys);
    // Without an alarm there is nothing to ring again: the next occurrence is taken as before.
    if (!alarmAt)
        return std::nullopt;
    // The shape is checked before the offset is computed, because one offset can describe the
    // series only when there is a single alarm with a relative trigger.
    if (const QString why = shapeRefusal(item, chosen); !why.isEmpty())
        return refuse(why);
    // An item without a valid start, such as a VTODO with just a DUE, is measured from its end.
    const When& anchor = start.valid() ? start : finish;
    const QDateTime anchorLocal = anchor.moment().toLocalTime();
    const QDateTime alarmLocal = alarmAt->toLocalTime();
    // Signed: a start at 09:00 with its alarm at 08:45 gives -900.
    const qint64 offset = anchorLocal.secsTo(alarmLocal);
    // The rule will run on alarm times, so its day parts must still fit. For a start on Monday at
    // 00:10 and an alarm 20 minutes earlier, BYDAY=MO would be applied to a Sunday.
    if (alarmLocal.date() != anchorLocal.date())
        return refuse(QStringLiteral("its VALARM's TRIGGER falls on another day than DTSTART"));
    const QString given = text(icalproperty_get_value_as_string(rrule));
    QStringList order;
    const QMap<QString, QString> parts = partsOf(given, &order);
    if (offset != 0 &&
        (parts.contains(QStringLiteral("BYHOUR")) || parts.contains(QStringLiteral("BYMINUTE"))))
        return refuse(QStringLiteral("its VALARM's TRIGGER moves times that BYHOUR or BYMINUTE "
                                     "name"));
    // The rule repeats on this computer's wall clock: times of another zone would drift across
    // a daylight-saving change that zone does not share.
    if (const QString zone = zoneName(anchor); !zone.isEmpty() && !isLocalZone(zone))
        return refuse(
            QStringLiteral("its DTSTART is in the zone \"%1\", not this computer's").arg(zone));
    const QString rule = keptRuleText(given);
    const int exdates = icalcomponent_count_properties(item, ICAL_EXDATE_PROPERTY);
    if (exdates > kMaxSkipped)
        return refuse(QStringLiteral("it has more than %1 EXDATEs").arg(kMaxSkipped));
    if (work) {
        const qint64 count = parts.value(QStringLiteral("COUNT")).toLongLong();
        // A missing COUNT reads as 0 and costs the batch. With 3 EXDATEs, COUNT=10 costs 10 * 5 =
        // 50 and a rule without COUNT 64 * 5 = 320. The minimum keeps a huge COUNT from
        // overflowing the product.
        const qint64 cost = (count > 0 ? std::min(count, kMaxSteps) : kBatchCost) * (2 + exdates);
        *work -= cost;
        // The cost is not given back, so once the counter is below zero the later rules of the
        // file are refused as well.
        if (*work < 0)
            return refuse(QStringLiteral("the file repeats too much to expand more rules"));
    }
    const alarm::Expander* expander = nullptr;
    try {
        // Asked for only after the cheaper refusals. A library that fails to load costs this item
        // its rule, but the file is still read.
        expander = &loaderSlot()();
    } catch (const Error& error) {
        return refuse(error.message());
    }
    const alarm::WallTime first{alarmLocal.date(),
                                QTime(alarmLocal.time().hour(), alarmLocal.time().minute())};
    // A trial for one occurrence, so that a rule the expander rejects, or one that yields nothing,
    // is reported as such and not blamed on an EXDATE.
    const alarm::Expander::Result check = expander->expand(rule, first, first, 1);
    if (!check.error.isEmpty())
        return refuse(check.error);
    if (check.times.isEmpty())
        return refuse(QStringLiteral("it has no occurrence"));
    QString why;
    const std::optional<QList<alarm::WallTime>> skipped =
        skippedOf(item, *expander, rule, first, offset, &why);
    if (!skipped)
        return refuse(why);
    try {
        // An empty result here is no refusal: all occurrences have passed, and nextOccurrence will
        // take the last one and say so.
        return keptAt(chosen, *expander, rule, first, *skipped);
    } catch (const Error& error) {
        return refuse(error.message());
    }
}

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
        // An EXDATE with a time must be the same instant as the occurrence; a bare date matches by
        // date, whatever the clock time.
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

} // namespace

// Moves start and end to the first occurrence whose alarm (or start, when it has none) is
// not past; the last one when all are.
void Reader::nextOccurrence(icalcomponent* item, When* start, When* finish) const
{
    // A copy, because start and finish are overwritten at the end while the anchor's zone is still
    // needed for each occurrence.
    const When anchor = start->valid() ? *start : *finish;
    if (!anchor.valid())
        return;
    // The distance between start and end is carried to each occurrence: 09:00 to 10:30 gives 90
    // minutes. It is zero when either end is missing.
    const icaldurationtype length = start->valid() && finish->valid()
                                        ? icaltime_subtract(finish->tt, start->tt)
                                        : icaldurationtype_null_duration();
    const Excluded excluded(item);
    const int alarms = icalcomponent_count_components(item, ICAL_VALARM_COMPONENT);
    // The item must have an RRULE, as task() makes sure before calling.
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
    // Stays empty when no occurrence was accepted, for instance because all are excluded or the
    // work had run out before; start and finish are then left as they were.
    std::optional<icaltimetype> last;
    bool found = false;
    // A cap for rules that repeat every second or minute over years.
    constexpr int kMaxOccurrences = 500000;
    int counted = 0;
    bool spent = false;
    for (; counted < kMaxOccurrences; ++counted) {
        // Charged before the exclusion test, so excluded occurrences cost the same. An item with
        // one alarm pays 2 each, so reaching the cap of 500000 uses 1000000 of the file's work.
        if (work) {
            *work -= 1 + alarms;
            if (*work < 0) {
                spent = true;
                break;
            }
        }
        const icaltimetype occurrence = icalrecur_iterator_next(it);
        // A null time is how libical ends a rule bounded by COUNT or UNTIL.
        if (icaltime_is_null_time(occurrence))
            break;
        if (excluded.contains(occurrence))
            continue;
        last = occurrence;
        When s, f;
        at(occurrence, &s, &f);
        icalcomponent* chosen = nullptr;
        QStringList whys;
        // The reasons gathered here are dropped on purpose of the loop: task() calls earliestAlarm
        // again for the occurrence taken and notes them once.
        const std::optional<QDateTime> alarm = earliestAlarm(item, s, f, &chosen, &whys);
        // The alarm decides, not the start. At 08:50 an occurrence at 09:00 with its alarm at
        // 08:45 is past, and the search goes on.
        const QDateTime when = alarm ? *alarm : (s.valid() ? s.moment() : f.moment());
        if (when >= now) {
            found = true;
            break;
        }
    }
    // The loop is left by break or by its own condition, so the iterator is freed on each of these
    // ways out.
    icalrecur_iterator_free(it);
    if (!last)
        return;
    at(*last, start, finish);
    // The note gives the occurrence's own time, which may differ from the alarm time in the task.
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

} // namespace kiv::calendar::detail
