// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm/clock.h"
#include "alarm/missed.h"
#include "alarm/sound.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

namespace kiv::store
{
class Connection;
class Recordset;
} // namespace kiv::store

namespace kiv::alarm
{

// The alarm scheduler: today's pending alarms, the poll that rings them, the day check, and
// what it tells the user about alarms it had to mark done without ringing. It keeps one alarm
// loaded at a time (the earliest pending one of the day it loaded), as the main window's
// hidden labels show it.
//
// Rules kept across clock changes:
// - an alarm rings only on the day it was loaded for, and only in its own minute;
// - the minute (UTC) of an alarm's first ring is remembered: it rings on every poll of that
//   minute and never in another one; once its ringing ends it is marked done;
// - an alarm marked done without ringing is told, with the reason, in the missed report, and
//   so is one that rang its whole minute unanswered; a line stays until the user read it;
// - a mark names the alarm it means (row, t_id, day and time as read, still pending): a row
//   the user changed meanwhile is left alone;
// - a mark the database refuses (locked, read-only, disk full) is kept and tried again.
class Scheduler
{
public:
    struct Hooks {
        // An alarm rings (every poll of its minute): the window shows it. The bell has
        // already been started.
        std::function<void(const QString& taskId)> ring;
        // An alarm's first ring (a notification tells it once).
        std::function<void(const QString& taskId, const QString& time, const QString& description)>
            rang;
        // New lines in the missed report (or the note that kiv.mdb cannot be written): the
        // window opens or shows them.
        std::function<void(const QList<MissedLine>& added)> missedChanged;
        // The loaded state changed (the main window's hidden labels follow it).
        std::function<void()> changed;
    };

    // db gives the shared connection of the moment (it is replaced at every main window
    // load). stateFile keeps what must outlive a restart; it is written best-effort.
    Scheduler(Clock& clock, Sound& sound, std::function<store::Connection&()> db,
              std::function<QString()> bellName, QString stateFile, QString databaseName);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    Hooks hooks;

    // The main window's load: loads the day's alarms afresh and marks every past one done
    // (the first load of a run also tells earlier days' pending alarms, once).
    void load();
    // A task window wrote these tasks (created, updated or deleted them): an alarm it set
    // for a moment already past is told and done, the day's alarms are read again, and an
    // alarm of this minute rings at once.
    void tasksWritten(const QStringList& ids);

    // The alarm poll (every 2 s): catches up, rings the alarm of the current minute.
    void poll();
    // The day check (every 3 s): reloads when the clock's date differs from alarmDay.
    void dayCheck();

    // The alarm window's snooze: marks the alarm of that task that rang last done (throws
    // kiv::Error when the database refuses, nothing changed; a row the user changed since is
    // left alone), then loads the next pending alarm of the day.
    void snooze(const QString& taskId);

    // Loads the earliest pending alarm of the day not yet done; one past it is marked done.
    void LoadBellTime();
    // LoadBellTime, then on until the first alarm not yet due (the load's scan).
    void RefreshAlarms();

    // While nothing needs the 2 s poll: the earliest moment (UTC) at which poll() or dayCheck()
    // can change anything (the start of the next pending alarm's minute of the loaded day, the
    // next local midnight, the next retry of a kept mark). std::nullopt while the 2 s poll is
    // needed (an alarm rings, or has rung and its ringing is not over yet).
    std::optional<QDateTime> nextWake() const;

    // The state the main window shows in its hidden labels.
    const QString& clockText() const { return clockText_; }
    QString nextBellTime() const;
    QString nextBellTaskId() const;
    const QString& scanMark() const { return scanMark_; }
    const QDate& alarmDay() const { return day_; }

    // The missed report: lines gather until the user clears them ("OK"); until then the
    // state file keeps them for the next start.
    const QList<MissedLine>& missed() const { return missed_; }
    void clearMissed();

    // Set once a mark could not be written: the words for the user (empty otherwise).
    const QString& writeProblem() const { return writeProblem_; }
    // The program ends in order: an alarm ringing now has ended its ringing and is marked
    // done (as far as the database lets it); what must outlive the run is written to the
    // state file. Destroying the scheduler without it is a kill: only the state file of the
    // last change is left.
    void shutdown() noexcept;

private:
    struct Alarm {
        qint64 rowid = 0;
        QVariant id; // t_id as stored (may be Null or not text in a foreign database)
        QDate day;
        QString dayText; // the first ten characters of t_date as stored
        QString time;
        QString description;
        std::optional<int> minute; // minute of the day; none when the time does not read
        QString key;               // identifies this alarm (task, day, time) in the memory
        bool done = false;         // marked (or its mark waits to be written)
    };
    struct Readings {
        qint64 utcMs = 0;
        qint64 monotonicMs = 0;
        qint64 boottimeMs = 0;
    };

    Readings read() const;
    static std::optional<Reason> gapSince(const Readings& before, const Readings& after);
    void loadDay(const QDate& day);
    void changeDay(const QDateTime& now);
    // Makes today the day in memory: the old day finished first when finishOld, the days
    // between told when tellEarlier, and the rings of other days ended.
    void enterDay(const QDate& today, bool finishOld, bool tellEarlier);
    // The next alarm of the day's list in memory: marked done when past, else scanMark Stop.
    void SkipPastAlarm();
    // SkipPastAlarm until an alarm not yet due, or none, is left.
    void ScanAlarms();
    Alarm* loaded();
    Alarm* firstPending();
    // Whether an alarm is past: its minute is over (or, once it rang, the minute it rang in),
    // or its time does not read.
    bool isOver(const Alarm& alarm, const QDateTime& now) const;
    // Marks an alarm done; one that did not ring is told with the reason, one that rang its
    // minute in this run as unanswered.
    void markDone(Alarm& alarm, Reason why);
    static Alarm alarmOf(const store::Recordset& rows, const QDate& day);
    // Alarms whose stored date is no date: told and done, once.
    void tellNotADates();
    void tell(const Alarm& alarm, Reason reason);
    Reason commonReason(const Alarm& alarm) const;
    Reason reasonAtLoad(const Alarm& alarm) const;
    Reason reasonInPoll(const Alarm& alarm) const;
    void finishDay();
    // Alarms of other days that rang: their ringing is over, they are marked done.
    void endRingsOfOtherDays(const QDate& today);
    void tellEarlierDays(const QDate& today);
    void retryUnwritten(const Readings& now);
    // snooze: the user's own mark, whose refusal is thrown to the user.
    void writeMarks(const QList<Alarm>& alarms, bool snooze = false);
    void writeQueued();
    // The end of every operation: marks written, state file, report and labels.
    void flush();
    static Alarm storedAlarm(const QString& key, qint64 rowid);
    void readState(const QDateTime& now);
    void writeState() const;
    static qint64 utcMinute(qint64 utcMs) { return utcMs / 60000; }

    Clock& clock_;
    Sound& sound_;
    std::function<store::Connection&()> db_;
    std::function<QString()> bellName_;
    QString stateFile_;
    QString databaseName_;

    // The day loaded and its pending alarms in the order they ring (time, then id).
    QDate day_;
    QList<Alarm> alarms_;
    qsizetype loaded_ = -1;
    QString clockText_;
    QString scanMark_;

    // Memory that outlives a main window load (and, through the state file, a restart).
    struct Rung {
        qint64 minute = 0; // UTC minute of the first ring
        Alarm alarm;
        bool thisRun = false; // rang in this run (else known from the state file)
    };
    QHash<QString, Rung> rang_; // alarms that rang and are not marked done yet
    QSet<QString> told_;        // keys told as missed
    QSet<QString> rungMinutes_; // day and time of every alarm that rang in this run
    QHash<QString, Alarm> unwritten_;
    QDate accounted_; // earlier days up to this one were told
    bool stateRead_ = false;
    bool stateDirty_ = false;
    bool loadedOnce_ = false;
    bool active_ = false;
    QList<Alarm> toWrite_;
    // The alarm that rang last: the snooze marks it.
    std::optional<Alarm> ringing_;

    std::optional<Readings> lastPoll_;
    std::optional<Reason> gapReason_;
    qint64 lastRetryMs_ = 0;

    QList<MissedLine> missed_;
    QList<MissedLine> pendingLines_;
    QString writeProblem_;
    bool problemChanged_ = false;
};

} // namespace kiv::alarm
