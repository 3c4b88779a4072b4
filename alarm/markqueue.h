// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm/alarmrow.h"
#include "alarm/clock.h"
#include "alarm/repeatingalarms.h"

#include "base/error.h"

#include <QHash>
#include <QList>
#include <functional>
#include <optional>

namespace kiv::store
{
class Connection;
} // namespace kiv::store

namespace kiv::alarm
{

// The queue of marks the scheduler owes kiv.mdb: owns the marks queued and those the file
// refused. Promises that a refused mark is kept and tried again every minute, never lost, and
// that the user gets one sentence for the refusal until the marks are written. The occurrence
// of a repeating alarm is not marked done but moved on to the next one
// (RepeatingAlarms::dealtWith), on the same path: an advance the file refuses is kept and
// tried again like a mark. The expander is loaded only when a marked task has a rule.
class MarkQueue
{
public:
    MarkQueue(const Clock& clock, std::function<store::Connection&()> db, QString databaseName);

    // After a mark was written: its key, and whether it had been kept.
    std::function<void(const QString& key, bool wasKept)> written;
    // A repeating alarm's row was moved on (outcome.next, and the occurrences missed since).
    std::function<void(const AlarmRow& alarm, const RepeatingAlarms::Outcome& outcome)> advanced;
    // A repeating alarm could not be moved on (its expander does not load, its rule does not
    // expand): the words, naming the file or the rule. It was marked done as a one-time alarm.
    std::function<void(const AlarmRow& alarm, const QString& problem)> repeatFailed;
    // Where the expander comes from (ExpanderLibrary::loadBesideProgram unless set).
    void setExpanderLoader(RepeatingAlarms::Loader loader);
    // Whether a row was moved on since the last call: the day's alarms are to be read again.
    bool takeAdvanced() { return std::exchange(advanced_, false); }

    void push(const AlarmRow& alarm) { queued_.push_back(alarm); }
    // Writes the queued marks (kept with the others while the file refuses them). Returns
    // whether anything was written or kept. Throws kiv::Error for a fault that is no refusal.
    bool writeQueued();
    // Tries the kept marks again when a minute has passed since the last try.
    bool retry();
    // The user's own mark (a snooze): a refusal is thrown, nothing is kept.
    void writeNow(const AlarmRow& alarm);

    bool isKept(const QString& key) const { return kept_.contains(key); }
    void forget(const QString& key) { kept_.remove(key); }
    void keep(const QHash<QString, AlarmRow>& kept) { kept_.insert(kept); }
    const QHash<QString, AlarmRow>& kept() const { return kept_; }
    // The monotonic moment of the next retry while marks are kept.
    std::optional<qint64> nextRetryMs() const;

    // The words for the user while the file refuses (empty otherwise).
    const QString& problem() const { return problem_; }
    // Whether the words changed since the last call.
    bool takeProblemChanged() { return std::exchange(problemChanged_, false); }
    // The user read the words: cleared unless marks are still kept.
    void problemRead();

private:
    void write(const QList<AlarmRow>& alarms);
    // The alarms that are no repeating ones (to be marked done); the others are moved on, or
    // kept in refused when the file refuses.
    QList<AlarmRow> advance(const QList<AlarmRow>& alarms, QList<AlarmRow>& refused,
                            std::optional<Error>& refusal);
    void refuse(const QList<AlarmRow>& alarms, const Error& error);
    void done(const AlarmRow& alarm);

    const Clock& clock_;
    std::function<store::Connection&()> db_;
    QString databaseName_;
    QList<AlarmRow> queued_;
    QHash<QString, AlarmRow> kept_;
    qint64 lastTryMs_ = 0;
    QString problem_;
    bool problemChanged_ = false;
    bool advanced_ = false;
    RepeatingAlarms::Loader loader_;
    const Expander* expander_ = nullptr;
};

} // namespace kiv::alarm
