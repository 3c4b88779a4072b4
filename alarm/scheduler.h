// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm/clock.h"
#include "alarm/clockgaps.h"
#include "alarm/dayalarms.h"
#include "alarm/markqueue.h"
#include "alarm/missed.h"
#include "alarm/moment.h"
#include "alarm/sound.h"
#include "alarm/statefile.h"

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
// hidden labels show it. It holds the order of things (load, poll, day check, snooze) and the
// reasons told; its parts hold the state, each behind its own header.
//
// Rules kept across clock changes:
// - an alarm rings only on the day it was loaded for, and only in its own minute;
// - the minute (UTC) of an alarm's first ring is remembered: it rings on every poll of that
//   minute and never in another one; once its ringing ends it is marked done;
// - an alarm marked done without ringing is told, with the reason, in the missed report, and
//   so is one that rang its whole minute unanswered; a line stays until the user read it;
// - a mark names the alarm it means (row, t_id, day and time as read, still pending): a row
//   the user changed meanwhile is left alone;
// - a mark the database refuses (locked, read-only, disk full) is kept and tried again;
// - a repeating alarm's occurrence is not marked done but its row moved on to the next
//   occurrence (RepeatingAlarms::dealtWith, on the marks' path, refusals kept alike), the run
//   of occurrences that passed meanwhile told on one line, and the day read again so that the
//   next one rings; a rule that cannot be used is told once and its alarm done as a one-time
//   one.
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

    // While nothing needs the 2 s poll: the earliest moment at which poll() or dayCheck() can
    // change anything (the start of the next pending alarm's minute of the loaded day, the
    // next local midnight, the next retry of a kept mark), and which it is. std::nullopt while
    // the 2 s poll is needed (an alarm rings, or has rung and its ringing is not over yet).
    std::optional<NextMoment> nextMoment() const;

    // The alarm window's snooze: marks the alarm of that task that rang last done (throws
    // kiv::Error when the database refuses, nothing changed; a row the user changed since is
    // left alone), then loads the next pending alarm of the day.
    void snooze(const QString& taskId);

    // Loads the earliest pending alarm of the day not yet done; one past it is marked done.
    void LoadBellTime();
    // LoadBellTime, then on until the first alarm not yet due (the load's scan).
    void RefreshAlarms();

    // The state the main window shows in its hidden labels.
    const QString& clockText() const { return clockText_; }
    QString nextBellTime() const;
    QString nextBellTaskId() const;
    const QString& scanMark() const { return scanMark_; }
    const QDate& alarmDay() const { return day_.day(); }

    // The missed report: lines gather until the user clears them ("OK"); until then the
    // state file keeps them for the next start.
    const QList<MissedLine>& missed() const { return report_.lines(); }
    void clearMissed();

    // Where the repeat rules' expander comes from (ExpanderLibrary::loadBesideProgram unless
    // set): called at the first repeating alarm dealt with, never when no task repeats.
    void setExpanderLoader(RepeatingAlarms::Loader loader)
    {
        marks_.setExpanderLoader(std::move(loader));
    }

    // Set once a mark could not be written: the words for the user (empty otherwise).
    const QString& writeProblem() const { return marks_.problem(); }
    // The program ends in order: an alarm ringing now has ended its ringing and is marked
    // done (as far as the database lets it); what must outlive the run is written to the
    // state file. Destroying the scheduler without it is a kill: only the state file of the
    // last change is left.
    void shutdown() noexcept;

private:
    void enterDay(const QDate& today, bool finishOld, bool tellEarlier);
    void changeDay(const QDateTime& now);
    void loadDay(const QDate& day);
    void finishDay();
    // The next alarm of the day's list in memory: marked done when past, else scanMark Stop.
    void SkipPastAlarm();
    // SkipPastAlarm until an alarm not yet due, or none, is left.
    void ScanAlarms();
    // Marks an alarm done; one that did not ring is told with the reason, one that rang its
    // minute in this run as unanswered (alarm/schedulerreasons.cpp, with the reasons).
    void markDone(AlarmRow& alarm, Reason why);
    void tell(const AlarmRow& alarm, Reason reason);
    // Whether the clock, set back since the last poll, cut that alarm's ringing short: the last
    // poll was in the minute it rings in.
    bool ringingSetBack(const Rung& rung) const;
    // Alarms whose stored date is no date: told and done, once.
    void tellNotADates();
    // Repeating alarms whose row holds an occurrence of a day before today (the program was
    // off, asleep, or the clock left days out): told and moved on.
    void dealWithEarlierOccurrences(const QDate& today);
    Reason commonReason(const AlarmRow& alarm) const;
    Reason reasonAtLoad(const AlarmRow& alarm) const;
    Reason reasonInPoll(const AlarmRow& alarm) const;
    void writeQueued();
    // The end of every operation: marks written, state file, report and labels.
    void flush();
    void readState(const QDateTime& now);
    void writeState() const;

    Clock& clock_;
    Sound& sound_;
    std::function<store::Connection&()> db_;
    std::function<QString()> bellName_;

    DayAlarms day_;       // the day loaded, its alarms and the rings
    MarkQueue marks_;     // marks owed to kiv.mdb
    MissedReport report_; // what the user is told
    StateFile state_;     // kiv.state
    ClockGaps gaps_;      // sleeps and clock changes between polls

    QString clockText_;
    QString scanMark_;
    bool stateRead_ = false;
    bool stateDirty_ = false;
    bool loadedOnce_ = false;
    bool active_ = false;
    // The state file gave back unread lines: the window shows them.
    bool restored_ = false;
    // The repeat problems told in this run (each once).
    QSet<QString> repeatProblems_;
};

} // namespace kiv::alarm
