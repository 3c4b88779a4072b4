// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/dayalarms.h"

#include "store/connection.h"
#include "store/tasks.h"

#include <QTimeZone>
#include <limits>

namespace kiv::alarm
{

namespace
{

// The first moment (UTC ms) at which the wall clock shows that minute of the day and the minute
// is not over at fromMs (a repeated hour shows it twice); the gap's end for a skipped minute.
qint64 minuteStart(const QDate& day, int minute, const QTimeZone& zone, qint64 fromMs)
{
    const qint64 naive =
        QDateTime(day, QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch() + qint64(minute) * 60000;
    std::optional<qint64> best;
    qint64 earliest = std::numeric_limits<qint64>::max();
    qint64 latest = std::numeric_limits<qint64>::min();
    // Each offset the zone has around that day.
    for (const qint64 probe : {naive - 86400000, naive, naive + 86400000}) {
        const auto offsetAt = [&zone](qint64 ms) {
            return zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()));
        };
        const int offset = offsetAt(probe);
        const qint64 utc = naive - qint64(offset) * 1000;
        earliest = std::min(earliest, utc);
        latest = std::max(latest, utc);
        if (offsetAt(utc) == offset && utc + 60000 > fromMs && (!best || utc < *best))
            best = utc;
    }
    if (best)
        return *best;
    if (earliest < latest) {
        // Skipped: the wall clock leaps over it at the change.
        const QTimeZone::OffsetData change =
            zone.nextTransition(QDateTime::fromMSecsSinceEpoch(earliest, QTimeZone::utc()));
        if (change.atUtc.isValid())
            return std::max(change.atUtc.toMSecsSinceEpoch(), fromMs);
    }
    return latest;
}

// The first moment (UTC ms) after a day: the start of the next day that exists (a day can be
// skipped whole, as Apia skipped 30 December 2011).
qint64 dayEndMs(const QDate& day, const QTimeZone& zone)
{
    const QDateTime last = day.endOfDay(zone);
    if (last.isValid())
        return last.toMSecsSinceEpoch() + 1;
    for (QDate next = day.addDays(1); next <= day.addDays(3); next = next.addDays(1)) {
        const QDateTime first = next.startOfDay(zone);
        if (first.isValid())
            return first.toMSecsSinceEpoch();
    }
    // No such zone: a day of 24 hours.
    return QDateTime(day.addDays(1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch() -
           qint64(zone.offsetFromUtc(QDateTime(day, QTime(12, 0), zone))) * 1000;
}

} // namespace

void DayAlarms::load(store::Connection& db, const QDate& day,
                     const std::function<bool(const QString& key)>& kept)
{
    day_ = day;
    alarms_.clear();
    loaded_ = -1;
    store::Recordset rows = store::tasks::pendingAlarms(db, day);
    while (!rows.Eof()) {
        AlarmRow alarm = AlarmRow::of(rows, day);
        alarm.done = kept(alarm.key);
        alarms_.push_back(std::move(alarm));
        rows.MoveNext();
    }
}

const AlarmRow* DayAlarms::loaded() const
{
    return loaded_ >= 0 && loaded_ < alarms_.size() ? &alarms_[loaded_] : nullptr;
}

AlarmRow* DayAlarms::loaded()
{
    return loaded_ >= 0 && loaded_ < alarms_.size() ? &alarms_[loaded_] : nullptr;
}

AlarmRow* DayAlarms::firstPending()
{
    // Marks only ever move forward through the day's list, so the search goes on from the
    // last alarm loaded.
    qsizetype i = std::max<qsizetype>(loaded_, 0);
    while (i < alarms_.size() && alarms_[i].done)
        ++i;
    loaded_ = i;
    return loaded();
}

const AlarmRow* DayAlarms::nextPending() const
{
    qsizetype i = std::max<qsizetype>(loaded_, 0);
    while (i < alarms_.size() && alarms_[i].done)
        ++i;
    return i < alarms_.size() ? &alarms_[i] : nullptr;
}

bool DayAlarms::isOver(const AlarmRow& alarm, const QDateTime& now) const
{
    const auto ring = rang_.constFind(alarm.key);
    if (ring != rang_.cend())
        return ring->minute != keys::utcMinute(now.toMSecsSinceEpoch());
    if (!alarm.minute)
        return true;
    if (day_ != now.date())
        return day_ < now.date();
    return *alarm.minute < keys::minuteOfDay(now.time());
}

std::optional<DayAlarms::Ring> DayAlarms::ring(const QDateTime& now, bool& recorded)
{
    const AlarmRow* alarm = loaded();
    if (!alarm || !alarm->minute || day_ != now.date() ||
        *alarm->minute != keys::minuteOfDay(now.time()))
        return std::nullopt;
    const qint64 minute = keys::utcMinute(now.toMSecsSinceEpoch());
    const bool first = !rang_.contains(alarm->key);
    if (first) {
        rang_.insert(alarm->key, {minute, *alarm, true});
        rungMinutes_.insert(keys::minuteKey(day_, alarm->time));
        recorded = true;
    }
    if (rang_.value(alarm->key).minute != minute)
        return std::nullopt;
    ringing_ = *alarm;
    return Ring{*alarm, first};
}

std::optional<NextMoment> DayAlarms::nextMoment(const QDateTime& now) const
{
    using Kind = NextMoment::Kind;
    const qint64 nowMs = now.toMSecsSinceEpoch();
    const QTimeZone zone = now.timeZone();
    // Another day than the loaded one: the day check has to move at once.
    qint64 wake = now.date() == day_ ? dayEndMs(day_, zone) : nowMs;
    Kind kind = now.date() == day_ ? Kind::Midnight : Kind::CatchUp;
    if (const AlarmRow* alarm = nextPending()) {
        // Rang: polled until its ringing ended and it is marked.
        if (rang_.contains(alarm->key))
            return std::nullopt;
        // One whose minute is over is marked by the next poll.
        if (isOver(*alarm, now)) {
            wake = nowMs;
            kind = Kind::CatchUp;
        } else if (const qint64 start = minuteStart(day_, *alarm->minute, zone, nowMs);
                   start <= wake) {
            wake = start;
            const QDateTime wall = QDateTime::fromMSecsSinceEpoch(start, zone);
            const QTime time(*alarm->minute / 60, *alarm->minute % 60);
            // A minute the clock skips is marked at the change: it never reads that minute.
            kind = wall.date() != day_ || wall.time() != time ? Kind::CatchUp : Kind::AlarmMinute;
        }
    }
    return NextMoment{QDateTime::fromMSecsSinceEpoch(wake, QTimeZone::utc()), kind};
}

} // namespace kiv::alarm
