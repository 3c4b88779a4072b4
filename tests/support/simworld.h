// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The simulation's world and oracle: the program around the real scheduler (its timers, task
// windows, restarts, the alarm window's snooze) over a real task database, the machine's
// clocks (changes, suspends, daylight saving), and the rules every alarm is judged by.
#include "alarm/clock.h"
#include "alarm/driver.h"
#include "alarm/missed.h"
#include "alarm/scheduler.h"
#include "alarm/sound.h"
#include "store/connection.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimeZone>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <random>
#include <set>
#include <vector>

namespace kiv::sim
{

using kiv::alarm::MissedLine;
using kiv::alarm::Reason;
using kiv::alarm::Scheduler;
using kiv::store::Connection;

constexpr qint64 kSec = 1000;
constexpr qint64 kMin = 60 * kSec;
constexpr qint64 kHour = 60 * kMin;
constexpr qint64 kDay = 24 * kHour;
constexpr qint64 kNever = std::numeric_limits<qint64>::max();

qint64 floorDiv(qint64 a, qint64 b);

QString utcText(qint64 ms);

QString reasonName(Reason reason);

// The oracle's own reading of a stored time: "HH:MM", 00-23 and 00-59; -1 for any other text.
int minuteOf(const QString& text);

QString timeText(int minute);

qint64 keyOf(const QDate& day, int minute);

// Where the wall clock shows a local minute: the UTC starts (ms) of each time it does, none in
// the spring gap, two in the repeated autumn hour.
QList<qint64> minuteStarts(const QTimeZone& zone, const QDate& day, int minute);

// The machine's clocks. The true time only moves forward; the wall clock is the true time
// plus an offset that clock changes move; the monotonic clock stops while asleep and the
// boot-time clock counts the sleep.
class SimClock final : public kiv::Clock
{
public:
    SimClock(const QTimeZone& zone, qint64 startMs)
    {
        zone_ = zone;
        trueMs = startMs;
        base_ = startMs;
    }
    QDateTime now() const override
    {
        const qint64 secs = floorDiv(trueMs + offsetMs, kSec);
        if (secs != cachedSecs_) {
            // As the program's clock builds it.
            cached_ = kiv::wallClockAt(secs * kSec, &zone_);
            cachedSecs_ = secs;
        }
        return cached_;
    }
    // The wall clock as it truly reads (the oracle's reading).
    QDateTime wallNow() const
    {
        return QDateTime::fromSecsSinceEpoch(floorDiv(trueMs + offsetMs, kSec), zone_);
    }
    qint64 monotonicMs() const override { return trueMs - base_ - asleepMs + 7'000'000; }
    qint64 boottimeMs() const override { return trueMs - base_ + 7'000'000; }
    qint64 wallMs() const { return trueMs + offsetMs; }
    const QTimeZone& zone() const { return zone_; }

    qint64 trueMs = 0;
    qint64 offsetMs = 0;
    qint64 asleepMs = 0;

private:
    QTimeZone zone_;
    qint64 base_ = 0;
    mutable qint64 cachedSecs_ = std::numeric_limits<qint64>::min();
    mutable QDateTime cached_;
};

class RecordingSound final : public kiv::Sound
{
public:
    bool sndPlaySound(const QString& name, unsigned) override
    {
        ++calls;
        if (name != QLatin1String("Bell 1"))
            ++otherNames;
        return true;
    }
    qint64 calls = 0;
    qint64 otherNames = 0;
};

// One clock reading as the oracle sees it.
struct Reading {
    qint64 wallSecs = 0;
    QDate date;
    int minute = 0;
    qint64 key = 0;
    QString hm;
    QString text;
};

Reading readingOf(const QDateTime& now);

class Rng
{
public:
    explicit Rng(quint64 seed) : gen_(seed) {}
    // Inclusive.
    qint64 range(qint64 lo, qint64 hi)
    {
        return std::uniform_int_distribution<qint64>(lo, hi)(gen_);
    }
    bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(gen_) < p; }

private:
    std::mt19937_64 gen_;
};

enum Kind { Silent, Twice, WrongDay, Unmarked, Untold, ToldTwice, Early, Late, Other, KindCount };
const char* const kKindNames[KindCount] = {"silent",     "twice", "wrong day", "unmarked", "untold",
                                           "told twice", "early", "late",      "other"};

struct Tell {
    qint64 call = 0;
    Reason reason = Reason::NotRunning;
    int gen = 0;
};

// An alarm instance: a task row pending for a day and a time text. A re-armed row is a new
// instance.
struct Inst {
    qint64 rowid = 0;
    QString id; // null for a Null t_id
    QDate day;
    QString time;
    int minute = -1; // -1: the time does not read
    qint64 key = 0;
    qint64 createdCall = 0; // the first scheduler call after it was written
    qint64 createdTrue = 0;
    QString created;
    bool seenDue = false;       // a poll or load after it was written read its day at or past it
    bool seenPast = false;      // ... past its minute
    bool passedAny = false;     // the loaded day moved on from its day
    bool passedForward = false; // ... by a poll or day check: it must be marked
    bool withdrawn = false;     // re-armed, moved, disarmed or deleted
    bool writtenPast = false;   // a task window set it for a moment already past
    bool ringCut = false;       // the program ended while it rang
    bool ringSetBack = false;   // the clock was set back out of its minute while it rang
    bool setBackUnsure = false; // ... or just after its minute, before the poll saw the end
    bool knownMarked = false;
    bool snoozed = false;
    bool due = false;
    bool earlierDay = false; // its day was never loaded
    bool onTime = false;
    qint64 firstShownPoll = -1;
    qint64 firstRingPoll = -1;
    qint64 lastRingPoll = -1;
    qint64 ringUtcMinute = 0;
    int ringGen = -1;
    int rings = 0;
    qint64 firstRingSecs = 0;
    qint64 lastRingSecs = 0;
    QList<Tell> tells;
    quint32 faults = 0;
};

struct Stats {
    qint64 due = 0;
    qint64 onTime = 0;
    qint64 rang = 0;
    qint64 told = 0;
    qint64 polls = 0;
    qint64 calls = 0;
    qint64 wakes = 0;        // calls of the program's timers
    qint64 maxIdleWakes = 0; // the most in one minute in which nothing rang
    qint64 prepares = 0;     // wake-ups that made the bell ready
    qint64 faults[KindCount] = {};
    qint64 total() const
    {
        qint64 n = 0;
        for (qint64 f : faults)
            n += f;
        return n;
    }
};

struct Action {
    enum Type {
        Episode,
        OpenWindow,
        CloseWindow,
        Insert,
        Rearm,
        Edit,
        Refuse,
        Allow,
        Sleep,
        Wake,
        Jump,
        Exit,
        Start,
        Press,
        Clear,
        Resave
    };
    Type type = Episode;
    qint64 value = 0;
    bool flag = false;
};

enum class Call { Load, Written, Poll, DayCheck, Snooze, LoadBellTime, Clear };

// How the program ends: "&Exit", or killed with its state file kept, deleted, or replaced by
// an older copy.
enum class End { Exit, Kill, KillStateDeleted, KillStateOlder };

// The editor's acts on one alarm.
enum class Edit {
    MoveLater,
    MoveOtherDay,
    MoveEarlier,
    MoveYesterday,
    MoveLastYear,
    Disarm,
    Delete,
    DeleteAndReuse,
    Rearm
};

QString callName(Call kind);

QString idKey(const QString& id);

// The program around the scheduler (its timers, task windows, restarts, the alarm window's
// snooze), the machine's clocks, and the oracle.
class Sim
{
public:
    Sim(const QTimeZone& zone, const QDateTime& startLocal, quint64 seed = 1);
    ~Sim();

    // --- the database, written as the task windows would ------------------------------------

    // A pending alarm; returns the instance.
    int alarm(const QDate& day, const QString& time, bool nullId = false);
    int alarm(const QString& isoDay, const QString& time, bool nullId = false);
    // A pending alarm under the id of another row (a database without the key on t_id).
    int alarmWithId(const QString& isoDay, const QString& time, const QString& id);
    // A row that is no pending alarm (no bell, or already done).
    void row(const QDate& day, const QString& time, const QString& alarmText,
             const QString& snooze);
    template <class F> void batch(F&& f) { mine_->transaction(f); }

    // --- the program ---------------------------------------------------------------------------

    void start();
    // The program ends; the alarm window goes with it. "&Exit" ends a ringing and keeps the
    // report; a kill leaves the files as the last change wrote them.
    void stop(End how = End::Exit);
    // The state file as it is now, for a later kill to put back.
    void keepStateCopy();
    // A task window opens: the main window is unloaded; the program polls on.
    void openWindow();
    // It closes: the main window loads (afresh when a snooze had loaded it meanwhile).
    void closeWindow();
    // The new task window's "Create": the row, then the scheduler follows.
    int create(const QString& isoDay, const QString& time);
    // The task window wrote a task: the scheduler follows.
    void written(const QString& id);
    // The editor's acts, as the window writes them: a new position of an alarm's row.
    int move(int i, const QDate& day, const QString& time);
    void disarm(int i);
    // "End Task"; with reuse a new task takes the row number at once (at the same time, or
    // at reuseTime).
    int remove(int i, bool reuse = false, const QString& reuseTime = {});
    // A span in which kiv.mdb refuses the scheduler's writes: the disk is full, or the file
    // read-only.
    void refuse(bool full);
    void allow();
    // "S n o o z e" on the alarm window; behind a task window it loads the main window hidden.
    void press();
    void clearMissed();
    void jump(qint64 deltaMs);
    void sleep(qint64 ms);
    void runFor(qint64 ms) { advanceTo(clock_.trueMs + ms); }
    // Runs until the wall clock shows a local time (not one of a repeated hour), as now offset.
    void runUntil(const QString& isoLocal);
    // The last checks, as at a run's end.
    void finish();

    // --- what happened -----------------------------------------------------------------------

    const Inst& at(int i) const { return inst_[std::size_t(i)]; }
    QString snoozeOf(int i) { return snoozeOf(at(i).rowid); }
    bool windowShows(int i) const { return windowOpen_ && windowInst_ == i; }
    QList<Reason> reasons(int i) const;
    const Stats& stats() const { return stats_; }
    qint64 faultCount() const { return stats_.total(); }
    QString firstFault() const { return firstFault_; }
    QString faultList() const { return faultTexts_.join(QLatin1Char('\n')); }
    Scheduler* scheduler() { return s_.get(); }
    const QString& statePath() const { return statePath_; }
    // Runs SQL on kiv.mdb as another program would.
    void exec(const QString& sql, const QVariantList& values = {}) { mine_->Execute(sql, values); }
    QDateTime now() const { return clock_.wallNow(); }

    // --- the seeded month ----------------------------------------------------------------------

    void scenario(const QDate& from, const QDate& to);

private:
    enum class Run { Off, Loaded, Unloaded };

    Inst& inst(int i) { return inst_[std::size_t(i)]; }

    int addRow(const QDate& day, const QString& time, bool nullId, const QString& alarmText,
               const QString& snooze, const QString& givenId = {}, qint64 givenRowid = 0);

    int addInst(qint64 rowid, const QString& id, const QDate& day, const QString& time);

    void withdrawRow(qint64 rowid);

    // The scheduler's connection refuses writes as a full disk or a read-only file would: a
    // temporary trigger grows the file past the page limit (SQLite's "database or disk is
    // full"), or the connection is made query-only ("attempt to write a readonly database").
    void applyRefusal();
    // Marks may wait while the file refuses and for a while after (they are retried).
    bool refusedLately() const;

    void load();

    // A clock change or a resume: the program calls the scheduler within 2 s.
    void noticed();

    // After every call the program asks the scheduler when to call it next: the 2 s poll and
    // the 3 s day check while it needs them, else one real-time timer.
    void rearm();

    void beginSleep(qint64 ms);
    void wake();

    void schedule(qint64 at, const Action& action) { actions_.insert({at, action}); }

    // Time passes: timer ticks and scheduled actions in order.
    void advanceTo(qint64 target);

    // Wake-ups per minute of true time in which nothing rang and the clock neither changed nor
    // resumed.
    void countWake();
    void busy();
    void toMinute(qint64 minute);

    // --- calls and the oracle --------------------------------------------------------------------

    void invoke(Call kind, const std::function<void()>& f);

    QString describe(int i) const;

    void fault(Kind kind, int i, const QString& text);

    void flushFaults();

    void note(const QString& text);
    void pushLog(const QString& line);
    // Runs of polls that did nothing, or only rang the same alarm, are one line; quiet day
    // checks join either.
    void quiet(Call kind, const Reading& r, const QString& what);

    qint64 lastDayCall(const QDate& day) const { return lastDayCall_.value(day.toJulianDay(), -1); }

    QString snoozeOf(qint64 rowid);
    QHash<qint64, QString> snoozesOf(const QDate& day);

    void judge(Call kind, const Reading& r, qint64 soundCalls);

    // A ring: which instance, and whether it may ring now.
    int ring(const QString& id, const Reading& r, qint64 pollNo);

    // The alarm window shows the last rung task; a new alarm in it gets its own snooze time.
    void showWindow(const QString& id, int which);

    QStringList readMissed(const Reading& r);

    QString tell(const QString& id, const MissedLine& line, const Reading& r);

    void see(const Reading& r);

    // Rule: by the first poll or load past its minute, an alarm rang or was told.
    void deadlines(const Reading& r);

    // Rule: a poll that shows a pending alarm's minute rings that alarm or another of it.
    void silent(const Reading& r, const QSet<qint64>& rungKeys);

    void followDay(Call kind, const Reading& r);

    // Rule: when the loaded day changes (and at a run's end) every alarm of the old day whose
    // minute a poll or load saw pass is done; after a poll or day check moved the day forward,
    // every alarm of the old day is.
    void checkpoint(const QDate& day, bool forward, bool byTimer);

    // Rule: alarms left pending are only those not yet due and earlier-day ones never loaded.
    void finalChecks();
    bool rowReused(qint64 rowid) const;
    // A clock change around a ring ends it by other rules (the day it rang is left).
    bool jumpedNear(qint64 wallSecs) const;

    // --- the scenario ----------------------------------------------------------------------------

    void perform(const Action& action);

    // The next alarm minute well ahead, as a true time, for events placed around alarms.
    qint64 anchor();

    void episode();

    QString randomTime(int minute);

    // The new task window's "Create": already past, this minute or later.
    void insertNow();
    // An alarm for later today or for tomorrow.
    void insertAheadNow();
    // The task editor's "Update" of an alarm told as left pending (its day still to come), as
    // it stands: a new alarm for the report.
    void resaveNow();

    // Set for a moment already past (an earlier day, or earlier today than the clock shows).
    void markIfPast(int i, const Reading& r);
    // Rule: such an alarm is told at once as set after its time.
    void checkToldAsSet(int i);

    // The editor on one alarm: the one ringing, one waiting, or one already rung or told.
    void editNow();

    // The task editor's "Update" on a done task: pending again, today, at a new time.
    void rearmNow();

    QString notATime();

    // Thousands of alarms: about a hundred a day at random minutes (one in seven sharing a
    // minute), midnight ones, the daylight-saving hours, odd times, Null ids; a few pending
    // alarms of the days before the start.
    void populate(const QDate& from, const QDate& to, const QDate& startDay);

    QTemporaryDir dir_;
    QString dbPath_;
    QString statePath_;
    SimClock clock_;
    RecordingSound sound_;
    Rng rng_;
    std::shared_ptr<Connection> mine_;
    std::shared_ptr<Connection> schedDb_;
    std::shared_ptr<Connection> oldDb_;
    std::unique_ptr<Scheduler> s_;

    Run run_ = Run::Off;
    bool asleep_ = false;
    qint64 sleepStart_ = 0;
    qint64 resumeAt_ = 0;
    // The program's timers (true times): the 2 s poll and 3 s day check, the real-time timer,
    // and the call at a clock change or a resume.
    qint64 nextPoll_ = kNever;
    qint64 nextDayCheck_ = kNever;
    qint64 timerAt_ = kNever;
    qint64 wakeAt_ = kNever;
    // The program's wake-up as its alarm driver plans it, the bell made ready before an alarm's
    // minute.
    kiv::alarm::BellLead bellLead_;
    qint64 armedFor_ = kNever; // the wall moment the timer is armed for
    qint64 firedFor_ = kNever; // ... when it came
    int armedPastTimes_ = 0;
    bool idleFault_ = false;
    qint64 lastRingMinute_ = kNever;
    // A ringing the clock was set back from: judged by the next call's reading.
    int setBackInst_ = -1;
    bool setBackSure_ = false;
    qint64 wakeMinute_ = 0;
    qint64 wakesInMinute_ = 0;
    bool busyMinute_ = false; // a ring, a clock change or a resume in it
    std::multimap<qint64, Action> actions_;
    bool autoSnooze_ = false;
    bool autoClear_ = false;
    bool clearPending_ = false;
    int refusing_ = 0; // 1 read-only, 2 disk full
    qint64 refusedUntil_ = std::numeric_limits<qint64>::min() / 2;
    QByteArray olderState_;
    std::map<QString, int> unreadAtEnd_;
    QHash<qint64, QString> disarmed_;
    QList<qint64> jumps_;
    int lastRung_ = -1;
    qint64 lastRingTrue_ = 0;
    qint64 lastCauseTrue_ = 0;

    std::multimap<qint64, int> anchors_;
    QSet<QDate> nullDays_;
    qint64 nextRowid_ = 1;

    std::vector<Inst> inst_;
    QHash<QString, QList<int>> byId_;
    QHash<qint64, QList<int>> byKey_;
    QHash<qint64, QList<int>> byDay_;
    QHash<qint64, QList<int>> unseen_;
    QHash<qint64, qint64> lastDayCall_;
    std::priority_queue<std::pair<qint64, int>, std::vector<std::pair<qint64, int>>, std::greater<>>
        deadline_;
    std::vector<qint64> pollKeys_;
    qint64 calls_ = 0;
    int stateGen_ = 0;
    QDate runDay_;
    QDate maxDay_;
    QDate dayMismatch_;

    QStringList rings_;
    bool missedDirty_ = false;
    qsizetype missedSize_ = 0;
    std::map<QString, int> missedCounts_;

    bool windowOpen_ = false;
    QString windowId_;
    int windowInst_ = -1;
    qint64 windowSerial_ = 0;

    std::deque<QString> log_;
    int quietCount_ = 0;
    QString quietFrom_;
    QString quietWhat_;
    QStringList pendingFaults_;
    QStringList faultTexts_;
    QString firstFault_;
    Stats stats_;
};

QDateTime local(const QTimeZone& zone, const QString& iso);

// The faults and the events up to the first one, printed line by line (QtTest cuts a long
// failure message); returns the first fault for the failure message.
QString verdict(const Sim& sim);

// One seeded month (`Sim::scenario`) from `from`, the program started at hour:17:23 local:
// its statistics, its real time and its verdict (empty when it had no fault). The month's line
// is printed under the current data tag.
struct Month {
    Stats stats;
    qint64 ms = 0;
    qint64 faults = 0;
    QString verdict;
};
Month runMonth(const QTimeZone& zone, const QDate& from, int hour, quint64 seed);

// A QtTest table of months, one row each: "zone" (its IANA name), "from" (the first day),
// "hour" (the program's start) and "seed".
void addMonthColumns();
// The month of the table's current row, run; none, and a test failure, when its zone is unknown.
std::optional<Month> runRowMonth();

} // namespace kiv::sim
