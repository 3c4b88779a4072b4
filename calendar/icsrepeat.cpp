// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/icsitem.h"

#include <QHash>
#include <QList>
#include <utility>

// A repeating item: its occurrences counted up to the first one to come, its EXDATEs left out.
namespace kiv::calendar::detail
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

} // namespace

// Moves start and end to the first occurrence whose alarm (or start, when it has none) is
// not past; the last one when all are.
void Reader::nextOccurrence(icalcomponent* item, When* start, When* finish) const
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

} // namespace kiv::calendar::detail
