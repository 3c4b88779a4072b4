// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm/alarmrow.h"
#include "alarm/moment.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <functional>
#include <optional>

namespace kiv::store
{
class Connection;
} // namespace kiv::store

namespace kiv::alarm
{

// The day's alarms and the ring: owns the day loaded, its pending alarms in the order they
// ring, and the rings remembered. Promises that an alarm rings only on its loaded day, in its
// own minute, on every poll of the minute (UTC) it first rang in and never in another one.
class DayAlarms
{
public:
    // Reads the day's pending alarms afresh; kept: alarms whose mark waits to be written
    // (done already, as far as ringing goes).
    void load(store::Connection& db, const QDate& day,
              const std::function<bool(const QString& key)>& kept);
    const QDate& day() const { return day_; }
    QList<AlarmRow>& alarms() { return alarms_; }

    // The alarm loaded (the hidden labels show it), if any.
    const AlarmRow* loaded() const;
    AlarmRow* loaded();
    // Loads the first alarm not done, from the one loaded on.
    AlarmRow* firstPending();
    // The day is over: nothing of it is loaded any more.
    void finish() { loaded_ = alarms_.size(); }

    // Whether an alarm is past: its minute is over (or, once it rang, the minute it rang in),
    // or its time does not read.
    bool isOver(const AlarmRow& alarm, const QDateTime& now) const;

    // The loaded alarm rings when now is its minute (and, once it rang, the minute it rang
    // in): the rung alarm, and whether it is the first ring.
    struct Ring {
        AlarmRow alarm;
        bool first = false;
    };
    // recorded: set when a first ring was remembered (even one that does not ring now).
    std::optional<Ring> ring(const QDateTime& now, bool& recorded);

    // Alarms that rang and are not marked done yet.
    QHash<QString, Rung>& rang() { return rang_; }
    const QHash<QString, Rung>& rang() const { return rang_; }
    // Whether an alarm of that day and time rang in this run.
    bool rangAt(const QDate& day, const QString& time) const
    {
        return rungMinutes_.contains(keys::minuteKey(day, time));
    }
    // The alarm that rang last: the snooze marks it.
    std::optional<AlarmRow>& ringing() { return ringing_; }

    // While nothing rings: the first moment at which a poll can ring or mark the next pending
    // alarm, or the day's end, whichever comes first, and which of them it is; none while it
    // rings.
    std::optional<NextMoment> nextMoment(const QDateTime& now) const;

private:
    const AlarmRow* nextPending() const;

    QDate day_;
    QList<AlarmRow> alarms_;
    qsizetype loaded_ = -1;
    QHash<QString, Rung> rang_;
    QSet<QString> rungMinutes_;
    std::optional<AlarmRow> ringing_;
};

} // namespace kiv::alarm
