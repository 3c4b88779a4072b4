// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/repeatingalarms.h"

#include "base/error.h"

#include <QDateTime>
#include <algorithm>

namespace kiv::alarm
{

namespace
{
// Moves a repeating alarm's row on to its next ring once the current one has been dealt with. The
// stored rule is expanded from its first occurrence, less the skipped ones, to find the rings
// missed up to now and the one to come. The row is written last, so an error on the way leaves it
// as it was. Rule starts go into the store as wall-time text, precise to the minute.
const QString kStartFormat = QStringLiteral("yyyy-MM-ddTHH:mm");
constexpr qint64 kMinuteMs = 60 * 1000;
} // namespace

RepeatingAlarms::RepeatingAlarms(Loader loader, const QTimeZone* zone)
    : loader_(std::move(loader)), zone_(zone)
{
}

const Expander& RepeatingAlarms::expander()
{
    // Should the loader throw, the pointer stays null and the next call tries again. What it
    // returns must outlive this object.
    if (!expander_)
        expander_ = &loader_();
    return *expander_;
}

RepeatingAlarms::Outcome RepeatingAlarms::dealtWith(store::Connection& db, const QString& id,
                                                    const QDate& ringDay, const QString& ringTime,
                                                    qint64 nowUtcMs, int maxMissed)
{
    Outcome outcome;
    const std::optional<store::repeat::Rule> rule = store::repeat::rule(db, id);
    if (!rule)
        return outcome;
    outcome.repeats = true;
    const WallTime start = startOf(*rule);
    const QTime held = QTime::fromString(ringTime, QStringLiteral("HH:mm"));
    if (!start.isValid() || !ringDay.isValid() || !held.isValid())
        throw Error(QStringLiteral("The repeating alarm of task %1 cannot be moved on: its first"
                                   " occurrence \"%2\" or its alarm \"%3 %4\" is no time")
                        .arg(id, rule->start, ringDay.toString(Qt::ISODate), ringTime));
    Occurrences occurrences(expander(), zone_);
    occurrences.skip(wallTimes(store::repeat::skipped(db, id)));
    // Where the row's occurrence rang (a time the clock skipped is stored as the gap's end,
    // where its occurrence rings too).
    const qint64 rang = ringInstant({ringDay, held}, zone_);
    // The occurrences whose minute has passed by now were missed; the next is the first whose
    // minute has not.
    const qint64 passed = std::max(rang, nowUtcMs - kMinuteMs);
    // The ring of 09:00 dealt with at 09:00:30 leaves passed at 09:00: nothing was missed. With an
    // hourly rule and 11:00:30, passed is 10:59:30: 10:00 was missed and 11:00 is next.
    if (passed > rang)
        outcome.missed = occurrences.between(rule->text, start, rang, passed, maxMissed);
    // Searched from passed, not from the last missed one, so a list cut off at maxMissed does not
    // hold the next ring back.
    outcome.next = occurrences.nextAfter(rule->text, start, passed);
    const std::optional<store::repeat::Next> next =
        outcome.next ? std::optional<store::repeat::Next>({outcome.next->date, outcome.next->time})
                     : std::nullopt;
    outcome.written = store::repeat::advance(db, id, ringDay, ringTime, next);
    return outcome;
}

store::repeat::Rule RepeatingAlarms::stored(const RepeatRule& rule, const WallTime& first)
{
    // UTC has no daylight-saving gap, so the wall time enters the text unshifted.
    return {rule.text(), QDateTime(first.date, first.time, Qt::UTC).toString(kStartFormat)};
}

WallTime RepeatingAlarms::startOf(const store::repeat::Rule& rule)
{
    const QDateTime t = QDateTime::fromString(rule.start, kStartFormat);
    return t.isValid() ? WallTime{t.date(), t.time()} : WallTime{};
}

} // namespace kiv::alarm
