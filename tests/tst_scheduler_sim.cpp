// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// A month of alarms against the real scheduler over a real task database, seeded: task windows,
// restarts, suspends, clock changes and daylight saving. An oracle that sees only the clock
// readings, the rings, the missed report and the database judges every alarm; a failing seed
// prints the events that led to its first fault. Named cases drive the same machinery by hand.
#include "alarm/clock.h"
#include "alarm/missed.h"
#include "alarm/scheduler.h"
#include "alarm/sound.h"
#include "store/connection.h"
#include "store/error.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <algorithm>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <queue>
#include <random>
#include <set>
#include <sys/stat.h>
#include <vector>

using kiv::alarm::MissedLine;
using kiv::alarm::Reason;
using kiv::alarm::Scheduler;
using kiv::store::Connection;

namespace
{

constexpr qint64 kSec = 1000;
constexpr qint64 kMin = 60 * kSec;
constexpr qint64 kHour = 60 * kMin;
constexpr qint64 kDay = 24 * kHour;
constexpr qint64 kNever = std::numeric_limits<qint64>::max();

qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

QString utcText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc())
        .toString(QStringLiteral("MM-dd HH:mm:ss.zzz"));
}

QString reasonName(Reason reason)
{
    switch (reason) {
    case Reason::NotRunning:
        return QStringLiteral("NotRunning");
    case Reason::Asleep:
        return QStringLiteral("Asleep");
    case Reason::ClockForward:
        return QStringLiteral("ClockForward");
    case Reason::ClockBack:
        return QStringLiteral("ClockBack");
    case Reason::DaylightSaving:
        return QStringLiteral("DaylightSaving");
    case Reason::SameMinute:
        return QStringLiteral("SameMinute");
    case Reason::AlreadyPassed:
        return QStringLiteral("AlreadyPassed");
    case Reason::NotATime:
        return QStringLiteral("NotATime");
    case Reason::NotADate:
        return QStringLiteral("NotADate");
    case Reason::EarlierDay:
        return QStringLiteral("EarlierDay");
    case Reason::RangUnanswered:
        return QStringLiteral("RangUnanswered");
    }
    return QStringLiteral("?");
}

// The oracle's own reading of a stored time: "HH:MM", 00-23 and 00-59; -1 for any other text.
int minuteOf(const QString& text)
{
    if (text.size() != 5 || text.at(2) != QLatin1Char(':'))
        return -1;
    for (int i : {0, 1, 3, 4})
        if (!text.at(i).isDigit() || text.at(i).unicode() > '9')
            return -1;
    const int hour = text.left(2).toInt();
    const int minute = text.mid(3).toInt();
    if (hour > 23 || minute > 59)
        return -1;
    return hour * 60 + minute;
}

QString timeText(int minute)
{
    return QStringLiteral("%1:%2")
        .arg(minute / 60, 2, 10, QLatin1Char('0'))
        .arg(minute % 60, 2, 10, QLatin1Char('0'));
}

qint64 keyOf(const QDate& day, int minute)
{
    return day.toJulianDay() * 1440 + minute;
}

// Where the wall clock shows a local minute: the UTC starts (ms) of each time it does, none in
// the spring gap, two in the repeated autumn hour.
QList<qint64> minuteStarts(const QTimeZone& zone, const QDate& day, int minute)
{
    const qint64 local =
        QDateTime(day, QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch() + qint64(minute) * 60;
    QList<qint64> starts;
    for (const qint64 probe : {local - 86400, local, local + 86400}) {
        const int offset =
            zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(probe, QTimeZone::utc()));
        const qint64 utc = local - offset;
        const int there = zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(utc, QTimeZone::utc()));
        if (there == offset && !starts.contains(utc * 1000))
            starts << utc * 1000;
    }
    std::sort(starts.begin(), starts.end());
    return starts;
}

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
            cached_ = QDateTime::fromSecsSinceEpoch(secs, zone_);
            cachedSecs_ = secs;
        }
        return cached_;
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

Reading readingOf(const QDateTime& now)
{
    Reading r;
    r.wallSecs = now.toSecsSinceEpoch();
    r.date = now.date();
    r.minute = now.time().hour() * 60 + now.time().minute();
    r.key = keyOf(r.date, r.minute);
    r.hm = timeText(r.minute);
    const int offset = now.offsetFromUtc();
    r.text = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
             QStringLiteral(" %1%2")
                 .arg(offset < 0 ? '-' : '+')
                 .arg(qAbs(offset) / 3600, 2, 10, QLatin1Char('0'));
    return r;
}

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
        Clear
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

QString callName(Call kind)
{
    switch (kind) {
    case Call::Load:
        return QStringLiteral("load");
    case Call::Written:
        return QStringLiteral("task window write");
    case Call::LoadBellTime:
        return QStringLiteral("LoadBellTime");
    case Call::Poll:
        return QStringLiteral("poll");
    case Call::DayCheck:
        return QStringLiteral("day check");
    case Call::Snooze:
        return QStringLiteral("snooze");
    case Call::Clear:
        return QStringLiteral("clear");
    }
    return {};
}

QString idKey(const QString& id)
{
    return id.isEmpty() ? QStringLiteral("<null>") : id;
}

// The program around the scheduler (its timers, task windows, restarts, the alarm window's
// snooze), the machine's clocks, and the oracle.
class Sim
{
public:
    Sim(const QTimeZone& zone, const QDateTime& startLocal, quint64 seed = 1)
        : clock_(zone, startLocal.toMSecsSinceEpoch()), rng_(seed)
    {
        dbPath_ = QDir(dir_.path()).filePath(QStringLiteral("kiv.mdb"));
        statePath_ = QDir(dir_.path()).filePath(QStringLiteral("kiv.state"));
        {
            QFile file(dbPath_);
            if (!file.open(QIODevice::WriteOnly))
                qFatal("cannot make %s", qPrintable(dbPath_));
        }
        mine_ = Connection::Open(dbPath_);
        mine_->Execute(QStringLiteral("pragma synchronous=off"));
        // The columns of the real table, without its NOT NULL and its key on t_id: a foreign
        // database may hold a row with a Null t_id, or two rows with one id.
        mine_->Execute(QStringLiteral(
            "create table kiv_master (t_id text, t_desc text, t_grade text, t_alarm text,"
            " t_date text, t_time text, t_snooze text)"));
        // What a full disk refuses to grow (see refuse()).
        mine_->Execute(QStringLiteral("create table filler (b blob)"));
        mine_->Execute(
            QStringLiteral("create index kiv_master_day on kiv_master (t_date, t_snooze, t_time)"));
        mine_->Execute(QStringLiteral("create table kiv_grade (t_grade text)"));
        mine_->Execute(QStringLiteral(
            "insert into kiv_grade (t_grade) values ('Normal'), ('Important'), ('Hot')"));
    }
    ~Sim()
    {
        s_.reset();
        schedDb_.reset();
        oldDb_.reset();
    }

    // --- the database, written as the task windows would ------------------------------------

    // A pending alarm; returns the instance.
    int alarm(const QDate& day, const QString& time, bool nullId = false)
    {
        return addRow(day, time, nullId, QStringLiteral("Yes"), QStringLiteral("0"));
    }
    int alarm(const QString& isoDay, const QString& time, bool nullId = false)
    {
        return alarm(QDate::fromString(isoDay, Qt::ISODate), time, nullId);
    }
    // A pending alarm under the id of another row (a database without the key on t_id).
    int alarmWithId(const QString& isoDay, const QString& time, const QString& id)
    {
        return addRow(QDate::fromString(isoDay, Qt::ISODate), time, false, QStringLiteral("Yes"),
                      QStringLiteral("0"), id);
    }
    // A row that is no pending alarm (no bell, or already done).
    void row(const QDate& day, const QString& time, const QString& alarmText, const QString& snooze)
    {
        addRow(day, time, false, alarmText, snooze);
    }
    template <class F> void batch(F&& f) { mine_->transaction(f); }

    // --- the program ---------------------------------------------------------------------------

    void start()
    {
        if (run_ != Run::Off)
            return;
        s_ = std::make_unique<Scheduler>(
            clock_, sound_, [this]() -> Connection& { return *schedDb_; },
            [] { return QStringLiteral("Bell 1"); }, statePath_, QStringLiteral("kiv.mdb"));
        s_->hooks.ring = [this](const QString& id) { rings_ << id; };
        s_->hooks.missedChanged = [this](const QList<MissedLine>&) { missedDirty_ = true; };
        // The lines left unread at the end come back from the state file: not told anew.
        // Started on a day before one the state file knew (the clock set back): the file's
        // days to come are dropped, earlier days may be told again.
        if (clock_.now().date() < maxDay_)
            ++stateGen_;
        missedCounts_ = unreadAtEnd_;
        missedSize_ = -1;
        missedDirty_ = true;
        runDay_ = QDate();
        note(QStringLiteral("program starts"));
        load();
        for (const auto& [tag, n] : unreadAtEnd_) {
            if (!missedCounts_.contains(tag) || missedCounts_.at(tag) < n)
                fault(Other, -1,
                      QStringLiteral("the unread line of %1 was not shown again at the start")
                          .arg(tag));
        }
        unreadAtEnd_.clear();
        flushFaults();
    }
    // The program ends; the alarm window goes with it. "&Exit" ends a ringing and keeps the
    // report; a kill leaves the files as the last change wrote them.
    void stop(End how = End::Exit)
    {
        if (run_ == Run::Off)
            return;
        if (how == End::Exit)
            s_->shutdown();
        if (runDay_.isValid())
            checkpoint(runDay_, false, false);
        runDay_ = QDate();
        // A ringing cut short: the next start may not tell it (it rang).
        if (lastRung_ >= 0 && inst(lastRung_).rings > 0 && clock_.trueMs - lastRingTrue_ < 3 * kMin)
            inst(lastRung_).ringCut = true;
        if (how == End::Exit || how == End::Kill) {
            unreadAtEnd_ = missedCounts_;
        } else {
            unreadAtEnd_.clear();
        }
        s_.reset();
        schedDb_.reset();
        oldDb_.reset();
        run_ = Run::Off;
        nextPoll_ = nextDayCheck_ = timerAt_ = wakeAt_ = kNever;
        windowOpen_ = false;
        ++windowSerial_;
        QString what = QStringLiteral("program ends");
        if (how == End::Kill)
            what = QStringLiteral("program killed");
        if (how == End::KillStateDeleted) {
            QFile::remove(statePath_);
            ++stateGen_;
            what = QStringLiteral("program killed; state file deleted");
        }
        if (how == End::KillStateOlder) {
            QFile file(statePath_);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(olderState_);
            ++stateGen_;
            what = QStringLiteral("program killed; state file replaced by an older copy");
        }
        note(what);
        flushFaults();
    }
    // The state file as it is now, for a later kill to put back.
    void keepStateCopy()
    {
        QFile file(statePath_);
        olderState_ = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // A task window opens: the main window is unloaded; the program polls on.
    void openWindow()
    {
        if (run_ != Run::Loaded)
            return;
        note(QStringLiteral("task window opens"));
        run_ = Run::Unloaded;
    }
    // It closes: the main window loads (afresh when a snooze had loaded it meanwhile).
    void closeWindow()
    {
        if (run_ != Run::Unloaded)
            return;
        note(QStringLiteral("task window closes"));
        load();
    }
    // The new task window's "Create": the row, then the scheduler follows.
    int create(const QString& isoDay, const QString& time)
    {
        const Reading r = readingOf(clock_.now());
        const int i = alarm(isoDay, time);
        markIfPast(i, r);
        note(QStringLiteral("task window writes %1").arg(describe(i)));
        written(at(i).id);
        checkToldAsSet(i);
        return i;
    }
    // The task window wrote a task: the scheduler follows.
    void written(const QString& id)
    {
        if (run_ == Run::Off)
            return;
        lastCauseTrue_ = clock_.trueMs;
        invoke(Call::Written, [this, id] { s_->tasksWritten({id}); });
    }
    // The editor's acts, as the window writes them: a new position of an alarm's row.
    int move(int i, const QDate& day, const QString& time)
    {
        const Reading r = readingOf(clock_.now());
        Inst& old = inst(i);
        mine_->Execute(QStringLiteral("update kiv_master set t_date = ?, t_time = ?,"
                                      " t_snooze = '0', t_alarm = 'Yes' where rowid = ?"),
                       {day.toString(Qt::ISODate), time, old.rowid});
        const qint64 rowid = old.rowid;
        const QString id = old.id;
        withdrawRow(rowid);
        const int j = addInst(rowid, id, day, time);
        markIfPast(j, r);
        note(QStringLiteral("task editor sets %1").arg(describe(j)));
        written(id);
        checkToldAsSet(j);
        return j;
    }
    void disarm(int i)
    {
        const qint64 rowid = at(i).rowid;
        const QString id = at(i).id;
        disarmed_[rowid] = snoozeOf(rowid);
        mine_->Execute(QStringLiteral("update kiv_master set t_alarm = 'No', t_date = null,"
                                      " t_time = null where rowid = ?"),
                       {rowid});
        withdrawRow(rowid);
        note(QStringLiteral("task editor turns off the bell of %1").arg(describe(i)));
        written(id);
    }
    // "End Task"; with reuse a new task takes the row number at once (at the same time, or
    // at reuseTime).
    int remove(int i, bool reuse = false, const QString& reuseTime = {})
    {
        const qint64 rowid = at(i).rowid;
        const QString id = at(i).id;
        mine_->Execute(QStringLiteral("delete from kiv_master where rowid = ?"), {rowid});
        withdrawRow(rowid);
        note(QStringLiteral("task editor ends %1").arg(describe(i)));
        written(id);
        if (!reuse)
            return -1;
        const QDate day = at(i).day;
        const QString time = reuseTime.isEmpty() ? at(i).time : reuseTime;
        const int j = addRow(day, time, false, QStringLiteral("Yes"), QStringLiteral("0"),
                             QStringLiteral("2027%1").arg(rowid, 10, 10, QLatin1Char('0')), rowid);
        markIfPast(j, readingOf(clock_.now()));
        note(QStringLiteral("new task window writes %1 in its row").arg(describe(j)));
        written(at(j).id);
        checkToldAsSet(j);
        return j;
    }
    // A span in which kiv.mdb refuses the scheduler's writes: the disk is full, or the file
    // read-only.
    void refuse(bool full)
    {
        refusing_ = full ? 2 : 1;
        applyRefusal();
        note(full ? QStringLiteral("the disk fills up")
                  : QStringLiteral("kiv.mdb turns read-only"));
    }
    void allow()
    {
        refusing_ = 0;
        refusedUntil_ = clock_.trueMs;
        applyRefusal();
        note(QStringLiteral("kiv.mdb can be written again"));
    }
    // "S n o o z e" on the alarm window; behind a task window it loads the main window hidden.
    void press()
    {
        if (!windowOpen_ || run_ == Run::Off)
            return;
        const QString id = windowId_;
        const int which = windowInst_;
        bool refused = false;
        lastCauseTrue_ = clock_.trueMs;
        invoke(Call::Snooze, [this, id, &refused] {
            try {
                s_->snooze(id);
            } catch (const kiv::Error& e) {
                // The user is shown why; the alarm window stays.
                if (!refusing_ || !e.notWritable())
                    throw;
                refused = true;
            }
        });
        if (refused) {
            note(QStringLiteral("the snooze was refused: the window stays"));
            schedule(clock_.trueMs + rng_.range(kMin, 5 * kMin),
                     {Action::Press, windowSerial_, false});
            return;
        }
        windowOpen_ = false;
        ++windowSerial_;
        if (run_ == Run::Unloaded) {
            load();
            run_ = Run::Unloaded;
            invoke(Call::LoadBellTime, [this] { s_->LoadBellTime(); });
        }
        if (which >= 0 && !id.isEmpty() && !inst(which).withdrawn) {
            Inst& a = inst_[std::size_t(which)];
            a.snoozed = true;
            if (snoozeOf(a.rowid) == QLatin1String("1"))
                a.knownMarked = true;
            else if (!a.knownMarked)
                fault(Other, which, QStringLiteral("the snooze did not mark it done"));
            // Where ids repeat, only the row that rang.
            for (int j : byId_.value(idKey(id))) {
                Inst& other = inst(j);
                if (j == which || other.withdrawn || other.knownMarked || other.rowid == a.rowid)
                    continue;
                if (other.day == a.day && other.time == a.time)
                    continue;
                if (snoozeOf(other.rowid) == QLatin1String("1") && other.rings == 0 &&
                    other.tells.isEmpty() && !other.seenPast)
                    fault(Other, j,
                          QStringLiteral("the snooze of another row with its id marked it"));
            }
            flushFaults();
        }
    }
    void clearMissed()
    {
        if (!s_)
            return;
        invoke(Call::Clear, [this] { s_->clearMissed(); });
        missedCounts_.clear();
        missedSize_ = 0;
    }
    void jump(qint64 deltaMs)
    {
        jumps_ << clock_.wallMs() / 1000 << (clock_.wallMs() + deltaMs) / 1000;
        clock_.offsetMs += deltaMs;
        note(QStringLiteral("clock set %1 by %2 s")
                 .arg(deltaMs < 0 ? QLatin1String("back") : QLatin1String("forward"))
                 .arg(double(qAbs(deltaMs)) / 1000.0));
        noticed();
    }
    void sleep(qint64 ms)
    {
        beginSleep(ms);
        advanceTo(resumeAt_);
    }
    void runFor(qint64 ms) { advanceTo(clock_.trueMs + ms); }
    // Runs until the wall clock shows a local time (not one of a repeated hour), as now offset.
    void runUntil(const QString& isoLocal)
    {
        const QDateTime local = QDateTime::fromString(isoLocal, Qt::ISODate);
        const QDateTime there(local.date(), local.time(), clock_.zone());
        advanceTo(there.toMSecsSinceEpoch() - clock_.offsetMs);
    }
    // The last checks, as at a run's end.
    void finish()
    {
        if (runDay_.isValid())
            checkpoint(runDay_, false, false);
        finalChecks();
        flushFaults();
    }

    // --- what happened -----------------------------------------------------------------------

    const Inst& at(int i) const { return inst_[std::size_t(i)]; }
    QString snoozeOf(int i) { return snoozeOf(at(i).rowid); }
    bool windowShows(int i) const { return windowOpen_ && windowInst_ == i; }
    QList<Reason> reasons(int i) const
    {
        QList<Reason> list;
        for (const Tell& t : at(i).tells)
            list << t.reason;
        return list;
    }
    const Stats& stats() const { return stats_; }
    qint64 faultCount() const { return stats_.total(); }
    QString firstFault() const { return firstFault_; }
    QString faultList() const { return faultTexts_.join(QLatin1Char('\n')); }
    Scheduler* scheduler() { return s_.get(); }
    const QString& statePath() const { return statePath_; }
    // Runs SQL on kiv.mdb as another program would.
    void exec(const QString& sql, const QVariantList& values = {}) { mine_->Execute(sql, values); }
    QDateTime now() const { return clock_.now(); }

    // --- the seeded month ----------------------------------------------------------------------

    void scenario(const QDate& from, const QDate& to)
    {
        autoSnooze_ = true;
        autoClear_ = true;
        populate(from.addDays(-3), to.addDays(1), from);
        start();
        schedule(clock_.trueMs + rng_.range(kMin, 30 * kMin), {Action::Episode, 0, false});
        const qint64 end = clock_.trueMs + from.daysTo(to) * kDay;
        advanceTo(end);
        finish();
    }

private:
    enum class Run { Off, Loaded, Unloaded };

    Inst& inst(int i) { return inst_[std::size_t(i)]; }

    int addRow(const QDate& day, const QString& time, bool nullId, const QString& alarmText,
               const QString& snooze, const QString& givenId = {}, qint64 givenRowid = 0)
    {
        const qint64 rowid = givenRowid > 0 ? givenRowid : nextRowid_++;
        const QString id = nullId ? QString()
                           : !givenId.isEmpty()
                               ? givenId
                               : QStringLiteral("2026%1").arg(rowid, 10, 10, QLatin1Char('0'));
        mine_->Execute(QStringLiteral("insert into kiv_master (rowid, t_id, t_desc, t_grade,"
                                      " t_alarm, t_date, t_time, t_snooze)"
                                      " values (?, ?, ?, ?, ?, ?, ?, ?)"),
                       {rowid, nullId ? QVariant() : QVariant(id),
                        QStringLiteral("Task %1").arg(rowid), QStringLiteral("Normal"), alarmText,
                        day.toString(Qt::ISODate), time, snooze});
        if (alarmText != QLatin1String("Yes") || snooze != QLatin1String("0"))
            return -1;
        return addInst(rowid, id, day, time);
    }

    int addInst(qint64 rowid, const QString& id, const QDate& day, const QString& time)
    {
        Inst a;
        a.rowid = rowid;
        a.id = id;
        a.day = day;
        a.time = time;
        a.minute = minuteOf(time);
        a.key = keyOf(day, a.minute);
        a.createdCall = calls_;
        a.created = clock_.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        a.createdTrue = clock_.trueMs;
        const int i = int(inst_.size());
        inst_.push_back(a);
        byId_[idKey(id)] << i;
        byDay_[day.toJulianDay()] << i;
        unseen_[day.toJulianDay()] << i;
        deadline_.push({a.key, i});
        if (a.minute >= 0) {
            byKey_[a.key] << i;
            for (qint64 start : minuteStarts(clock_.zone(), day, a.minute))
                anchors_.insert({start, i});
        }
        return i;
    }

    void withdrawRow(qint64 rowid)
    {
        for (std::size_t k = 0; k < inst_.size(); ++k) {
            if (inst_[k].rowid == rowid)
                inst_[k].withdrawn = true;
        }
    }

    // The scheduler's connection refuses writes as a full disk or a read-only file would: a
    // temporary trigger grows the file past the page limit (SQLite's "database or disk is
    // full"), or the connection is made query-only ("attempt to write a readonly database").
    void applyRefusal()
    {
        if (!schedDb_)
            return;
        schedDb_->Execute(QStringLiteral("drop trigger if exists temp.full"));
        schedDb_->Execute(QStringLiteral("pragma query_only = %1").arg(refusing_ == 1 ? 1 : 0));
        if (refusing_ == 2) {
            const QString pages = schedDb_->Execute(QStringLiteral("pragma page_count"))
                                      .Fields(QStringLiteral("page_count"))
                                      .toString();
            schedDb_->Execute(QStringLiteral("pragma max_page_count = %1").arg(pages));
            schedDb_->Execute(
                QStringLiteral("create temp trigger full before update on kiv_master"
                               " begin insert into filler (b) values (zeroblob(100000)); end"));
        } else {
            schedDb_->Execute(QStringLiteral("pragma max_page_count = 1073741823"));
        }
    }
    // Marks may wait while the file refuses and for a while after (they are retried).
    bool refusedLately() const
    {
        return refusing_ != 0 || clock_.trueMs - refusedUntil_ < 3 * kMin;
    }

    void load()
    {
        lastCauseTrue_ = clock_.trueMs;
        // The main window's load replaces the shared connection.
        oldDb_ = std::move(schedDb_);
        schedDb_ = Connection::Open(dbPath_);
        schedDb_->Execute(QStringLiteral("pragma synchronous=off"));
        if (refusing_)
            applyRefusal();
        invoke(Call::Load, [this] { s_->load(); });
        oldDb_.reset();
        run_ = Run::Loaded;
    }

    // A clock change or a resume: the program calls the scheduler within 2 s.
    void noticed()
    {
        lastCauseTrue_ = clock_.trueMs;
        busy();
        if (run_ != Run::Off && !asleep_)
            wakeAt_ = std::min(wakeAt_, clock_.trueMs + rng_.range(0, 2 * kSec));
    }

    // After every call the program asks the scheduler when to call it next: the 2 s poll and
    // the 3 s day check while it needs them, else one real-time timer.
    void rearm()
    {
        if (!s_)
            return;
        const std::optional<QDateTime> wake = s_->nextWake();
        if (!wake) {
            if (nextPoll_ == kNever) {
                nextPoll_ = clock_.trueMs + 2 * kSec + rng_.range(-30, 30);
                nextDayCheck_ = clock_.trueMs + 3 * kSec + rng_.range(-30, 30);
            }
            timerAt_ = kNever;
            return;
        }
        nextPoll_ = kNever;
        nextDayCheck_ = kNever;
        // The timer fires when the wall clock reaches the moment, a little late.
        timerAt_ = std::max(clock_.trueMs, wake->toMSecsSinceEpoch() - clock_.offsetMs) +
                   rng_.range(0, 40);
    }

    void beginSleep(qint64 ms)
    {
        asleep_ = true;
        sleepStart_ = clock_.trueMs;
        resumeAt_ = clock_.trueMs + ms;
        note(QStringLiteral("machine sleeps for %1 s").arg(ms / kSec));
        schedule(resumeAt_, {Action::Wake, 0, false});
    }
    void wake()
    {
        clock_.asleepMs += clock_.trueMs - sleepStart_;
        asleep_ = false;
        note(QStringLiteral("machine wakes"));
        noticed();
    }

    void schedule(qint64 at, const Action& action) { actions_.insert({at, action}); }

    // Time passes: timer ticks and scheduled actions in order.
    void advanceTo(qint64 target)
    {
        for (;;) {
            // The poll goes on while a task window is open.
            const bool ticking = run_ != Run::Off && !asleep_;
            const qint64 tp =
                ticking ? std::min({nextPoll_, nextDayCheck_, wakeAt_, timerAt_}) : kNever;
            const qint64 ta = actions_.empty() ? kNever : actions_.begin()->first;
            const qint64 t = std::min(tp, ta);
            if (t > target)
                break;
            clock_.trueMs = std::max(clock_.trueMs, t);
            if (ta <= tp) {
                const Action action = actions_.begin()->second;
                actions_.erase(actions_.begin());
                perform(action);
            } else if (std::min(wakeAt_, timerAt_) <= std::min(nextPoll_, nextDayCheck_)) {
                // The timer, or the notice of a clock change or a resume: both calls.
                wakeAt_ = kNever;
                timerAt_ = kNever;
                countWake();
                invoke(Call::Poll, [this] { s_->poll(); });
                invoke(Call::DayCheck, [this] { s_->dayCheck(); });
            } else if (nextPoll_ <= nextDayCheck_) {
                nextPoll_ = clock_.trueMs + 2 * kSec + rng_.range(-40, 40);
                countWake();
                invoke(Call::Poll, [this] { s_->poll(); });
            } else {
                nextDayCheck_ = clock_.trueMs + 3 * kSec + rng_.range(-40, 40);
                countWake();
                invoke(Call::DayCheck, [this] { s_->dayCheck(); });
            }
        }
        clock_.trueMs = std::max(clock_.trueMs, target);
    }

    // Wake-ups per minute of true time in which nothing rang and the clock neither changed nor
    // resumed.
    void countWake()
    {
        toMinute(floorDiv(clock_.trueMs, kMin));
        ++wakesInMinute_;
        ++stats_.wakes;
    }
    void busy()
    {
        toMinute(floorDiv(clock_.trueMs, kMin));
        busyMinute_ = true;
    }
    void toMinute(qint64 minute)
    {
        if (minute == wakeMinute_)
            return;
        if (!busyMinute_)
            stats_.maxIdleWakes = std::max(stats_.maxIdleWakes, wakesInMinute_);
        wakeMinute_ = minute;
        wakesInMinute_ = 0;
        busyMinute_ = false;
    }

    // --- calls and the oracle --------------------------------------------------------------------

    void invoke(Call kind, const std::function<void()>& f)
    {
        const Reading r = readingOf(clock_.now());
        rings_.clear();
        const qint64 soundBefore = sound_.calls;
        try {
            f();
        } catch (const kiv::Error& e) {
            fault(Other, -1, QStringLiteral("%1 threw: %2").arg(callName(kind), e.message()));
        } catch (const std::exception& e) {
            fault(Other, -1,
                  QStringLiteral("%1 threw: %2").arg(callName(kind), QString::fromUtf8(e.what())));
        }
        if (!rings_.isEmpty())
            busy();
        judge(kind, r, sound_.calls - soundBefore);
        ++calls_;
        ++stats_.calls;
        rearm();
    }

    QString describe(int i) const
    {
        const Inst& a = inst_[std::size_t(i)];
        return QStringLiteral("alarm row %1 (t_id %2) of %3 at \"%4\", written %5")
            .arg(a.rowid)
            .arg(a.id.isEmpty() ? QStringLiteral("Null") : a.id, a.day.toString(Qt::ISODate),
                 a.time, a.created);
    }

    void fault(Kind kind, int i, const QString& text)
    {
        if (i >= 0) {
            Inst& a = inst(i);
            if (a.faults & (1u << kind))
                return;
            a.faults |= 1u << kind;
        }
        ++stats_.faults[kind];
        const QString line =
            QStringLiteral("VIOLATION (%1): %2%3")
                .arg(QLatin1String(kKindNames[kind]),
                     i >= 0 ? describe(i) + QStringLiteral(": ") : QString(), text);
        if (faultTexts_.size() < 40)
            faultTexts_ << line;
        pendingFaults_ << line;
    }

    void flushFaults()
    {
        for (const QString& line : std::as_const(pendingFaults_)) {
            note(line);
            if (firstFault_.isEmpty()) {
                QStringList lines;
                for (const QString& entry : log_)
                    lines << entry;
                firstFault_ = lines.join(QLatin1Char('\n'));
            }
        }
        pendingFaults_.clear();
    }

    void note(const QString& text)
    {
        quietCount_ = 0;
        pushLog(QStringLiteral("[true %1 | wall %2] %3")
                    .arg(utcText(clock_.trueMs), readingOf(clock_.now()).text, text));
    }
    void pushLog(const QString& line)
    {
        // KIV_SIM_TRACE=1 prints every event as it happens.
        static const bool trace = qEnvironmentVariableIsSet("KIV_SIM_TRACE");
        if (trace && !log_.empty())
            qInfo().noquote() << log_.back();
        log_.push_back(line);
        while (log_.size() > 60)
            log_.pop_front();
    }
    // Runs of polls that did nothing, or only rang the same alarm, are one line; quiet day
    // checks join either.
    void quiet(Call kind, const Reading& r, const QString& what)
    {
        const bool joins = quietCount_ > 0 && !log_.empty() &&
                           (what == quietWhat_ || (kind == Call::DayCheck && what.isEmpty()));
        if (!joins) {
            quietFrom_ = r.text;
            quietWhat_ = what;
            quietCount_ = 0;
            pushLog(QString());
        }
        ++quietCount_;
        log_.back() = QStringLiteral("  %1 polls/day checks (%2), wall %3 .. %4")
                          .arg(quietCount_)
                          .arg(quietWhat_.isEmpty() ? QStringLiteral("quiet") : quietWhat_,
                               quietFrom_, r.text);
    }

    qint64 lastDayCall(const QDate& day) const { return lastDayCall_.value(day.toJulianDay(), -1); }

    QString snoozeOf(qint64 rowid)
    {
        const auto result = mine_->Execute(
            QStringLiteral("select t_snooze from kiv_master where rowid = ?"), {rowid});
        return result.Fields(QStringLiteral("t_snooze")).toString();
    }
    QHash<qint64, QString> snoozesOf(const QDate& day)
    {
        QHash<qint64, QString> map;
        auto result = mine_->Execute(
            QStringLiteral("select rowid as r, t_snooze from kiv_master where t_date = ?"),
            {day.toString(Qt::ISODate)});
        while (!result.Eof()) {
            map.insert(result.Fields(QStringLiteral("r")).toLongLong(),
                       result.Fields(QStringLiteral("t_snooze")).toString());
            result.MoveNext();
        }
        return map;
    }

    void judge(Call kind, const Reading& r, qint64 soundCalls)
    {
        // A task window's write ends in a poll.
        const bool polls = kind == Call::Poll || kind == Call::Written;
        const bool reads = kind == Call::Load || polls || kind == Call::DayCheck;
        const bool sees = kind == Call::Load || polls;
        if (reads)
            lastDayCall_[r.date.toJulianDay()] = calls_;
        QStringList said;
        QSet<qint64> rungKeys;
        qint64 pollNo = -1;
        if (polls) {
            ++stats_.polls;
            pollNo = qint64(pollKeys_.size());
            pollKeys_.push_back(r.key);
            for (int i : byKey_.value(r.key)) {
                Inst& a = inst(i);
                if (a.createdCall <= calls_ && a.firstShownPoll < 0)
                    a.firstShownPoll = pollNo;
            }
            int lastRung = -1;
            for (const QString& id : std::as_const(rings_)) {
                const int i = ring(id, r, pollNo);
                said << QStringLiteral("rang %1").arg(idKey(id));
                if (i >= 0) {
                    rungKeys.insert(inst(i).key);
                    lastRung = i;
                }
            }
            if (soundCalls < rings_.size())
                fault(Other, -1, QStringLiteral("rang without starting the bell"));
            if (sound_.otherNames > 0) {
                fault(Other, -1, QStringLiteral("played a sound other than the bell name"));
                sound_.otherNames = 0;
            }
            if (!rings_.isEmpty())
                showWindow(rings_.last(), lastRung);
        } else if (!rings_.isEmpty()) {
            fault(Other, -1,
                  QStringLiteral("rang %1 outside a poll (in a %2)")
                      .arg(rings_.join(QLatin1Char(',')), callName(kind)));
        }
        said << readMissed(r);
        // A day check that loads a new day sees its past alarms as a load does.
        const bool loadsDay = kind == Call::DayCheck && s_ && s_->alarmDay() != runDay_;
        if (sees || loadsDay)
            see(r);
        if (sees)
            deadlines(r);
        if (polls)
            silent(r, rungKeys);
        if (reads && s_)
            followDay(kind, r);
        const bool onlyRings = kind == Call::Poll && said.size() == rings_.size();
        if (pendingFaults_.isEmpty() && (kind == Call::Poll || kind == Call::DayCheck) &&
            (said.isEmpty() || onlyRings)) {
            quiet(kind, r, said.join(QStringLiteral("; ")));
        } else {
            if (said.size() > 12) {
                const qsizetype more = said.size() - 10;
                said = said.mid(0, 10);
                said << QStringLiteral("and %1 more").arg(more);
            }
            quietCount_ = 0;
            pushLog(QStringLiteral("[true %1 | wall %2] %3%4")
                        .arg(utcText(clock_.trueMs), r.text, callName(kind),
                             said.isEmpty()
                                 ? QString()
                                 : QStringLiteral(": ") + said.join(QStringLiteral("; "))));
        }
        flushFaults();
    }

    // A ring: which instance, and whether it may ring now.
    int ring(const QString& id, const Reading& r, qint64 pollNo)
    {
        const QList<int> cands = byId_.value(idKey(id));
        int found = -1;
        for (auto it = cands.rbegin(); it != cands.rend(); ++it) {
            const Inst& a = inst(*it);
            if (a.day == r.date && a.time == r.hm && a.createdCall <= calls_ && !a.withdrawn) {
                found = *it;
                break;
            }
        }
        if (found < 0) {
            fault(WrongDay, cands.isEmpty() ? -1 : cands.last(),
                  QStringLiteral("rang %1 at %2, which is no pending alarm's minute")
                      .arg(idKey(id), r.text));
            return -1;
        }
        Inst& a = inst(found);
        const qint64 utcMinute = floorDiv(r.wallSecs, 60);
        if (a.snoozed || a.knownMarked)
            fault(Twice, found, QStringLiteral("rang at %1 after it was done").arg(r.text));
        if (a.rings > 0) {
            if (utcMinute != a.ringUtcMinute) {
                fault(Twice, found,
                      QStringLiteral("rang again at %1 in another minute than its first ring")
                          .arg(r.text));
            } else {
                for (qint64 p = a.lastRingPoll + 1; p < pollNo; ++p) {
                    if (pollKeys_[std::size_t(p)] != a.key) {
                        fault(Twice, found,
                              QStringLiteral("rang again at %1 after the clock had left its minute")
                                  .arg(r.text));
                        break;
                    }
                }
            }
        } else {
            a.firstRingPoll = pollNo;
            a.ringUtcMinute = utcMinute;
            a.onTime = a.firstShownPoll == pollNo;
            a.firstRingSecs = r.wallSecs;
            // Rule: it rings within 2 s of the start of its minute (or of what let it ring
            // later: a task window's write, a load, a snooze, a clock change or a resume).
            const qint64 minuteStart = floorDiv(r.wallSecs, 60) * kMin - clock_.offsetMs;
            const qint64 since = std::max({minuteStart, a.createdTrue, lastCauseTrue_});
            if (clock_.trueMs - since > 2 * kSec + 100)
                fault(Late, found,
                      QStringLiteral("first rang at %1, %2 ms after its minute could ring")
                          .arg(r.text)
                          .arg(clock_.trueMs - since));
            ++stats_.rang;
            if (a.onTime)
                ++stats_.onTime;
        }
        ++a.rings;
        a.lastRingPoll = pollNo;
        a.lastRingSecs = r.wallSecs;
        a.ringGen = stateGen_;
        lastRung_ = found;
        lastRingTrue_ = clock_.trueMs;
        return found;
    }

    // The alarm window shows the last rung task; a new alarm in it gets its own snooze time.
    void showWindow(const QString& id, int which)
    {
        if (windowOpen_ && windowId_ == id && windowInst_ == which)
            return;
        windowOpen_ = true;
        windowId_ = id;
        windowInst_ = which;
        ++windowSerial_;
        if (!autoSnooze_)
            return;
        const qint64 u = rng_.range(0, 99);
        qint64 delay = -1;
        if (u < 35)
            delay = rng_.range(1 * kSec, 40 * kSec);
        else if (u < 65)
            delay = rng_.range(40 * kSec, 15 * kMin);
        else if (u < 80)
            delay = rng_.range(15 * kMin, 75 * kMin);
        if (delay > 0)
            schedule(clock_.trueMs + delay, {Action::Press, windowSerial_, false});
    }

    QStringList readMissed(const Reading& r)
    {
        QStringList said;
        if (!s_)
            return said;
        const QList<MissedLine>& lines = s_->missed();
        if (!missedDirty_ && lines.size() == missedSize_)
            return said;
        missedDirty_ = false;
        missedSize_ = lines.size();
        // An instance is a task on a day: lines may be summed up or rewritten, so only new
        // (task, day) occurrences count as tells.
        std::map<QString, int> counts;
        std::map<QString, const MissedLine*> lineOf;
        std::map<QString, QString> idOf;
        for (const MissedLine& line : lines) {
            for (const QString& id : line.taskIds) {
                const QString tag = idKey(id) + QLatin1Char('|') + line.day.toString(Qt::ISODate);
                ++counts[tag];
                lineOf[tag] = &line;
                idOf[tag] = id;
            }
        }
        for (const auto& [tag, n] : counts) {
            const auto before = missedCounts_.find(tag);
            const int fresh = n - (before == missedCounts_.end() ? 0 : before->second);
            for (int k = 0; k < fresh; ++k)
                said << tell(idOf[tag], *lineOf[tag], r);
        }
        missedCounts_ = std::move(counts);
        if (autoClear_ && !said.isEmpty() && !clearPending_) {
            clearPending_ = true;
            schedule(clock_.trueMs + rng_.range(kSec, 10 * kMin), {Action::Clear, 0, false});
        }
        return said;
    }

    QString tell(const QString& id, const MissedLine& line, const Reading& r)
    {
        const QString what =
            QStringLiteral("told %1 of %2 \"%3\" (%4)")
                .arg(idKey(id), line.day.toString(Qt::ISODate), line.time, reasonName(line.reason));
        const QList<int> cands = byId_.value(idKey(id));
        int found = -1;
        for (auto it = cands.rbegin(); it != cands.rend(); ++it) {
            const Inst& a = inst(*it);
            if (a.day == line.day && (line.time.isEmpty() || a.time == line.time)) {
                // A line for a day names an id once per row: the rows not yet told first.
                const auto toldNow = [this](const Inst& x) {
                    return !x.tells.isEmpty() && x.tells.last().gen == stateGen_;
                };
                // A summed line: a row whose minute is over and that is not told yet.
                const auto fits = [&](const Inst& x) {
                    return (x.minute < 0 || x.key < r.key) && !toldNow(x);
                };
                if (found < 0 || (line.time.isEmpty() && !fits(inst(found)) && fits(a)))
                    found = *it;
                if (!line.time.isEmpty())
                    break;
            }
        }
        // Rows whose date is no date are no alarms the world sets.
        if (found < 0 && line.reason == Reason::NotADate && !line.day.isValid())
            return what;
        if (found < 0) {
            fault(Other, -1, QStringLiteral("%1, which is no alarm instance").arg(what));
            return what;
        }
        Inst& a = inst(found);
        // One left pending as of an earlier day may ring when the clock is set back.
        const bool rangSince = line.reason == Reason::RangUnanswered && !a.tells.isEmpty() &&
                               a.tells.last().reason == Reason::EarlierDay;
        if (!a.tells.isEmpty() && a.tells.last().gen == stateGen_ && !rangSince)
            fault(ToldTwice, found,
                  QStringLiteral("told again at %1 (first as %2)")
                      .arg(r.text, reasonName(a.tells.last().reason)));
        if (line.reason == Reason::RangUnanswered) {
            if (a.rings == 0 || (a.snoozed && a.tells.isEmpty()))
                fault(Other, found,
                      QStringLiteral("told at %1 as rung unanswered, yet it %2")
                          .arg(r.text, a.rings == 0 ? QStringLiteral("never rang")
                                                    : QStringLiteral("was snoozed")));
        } else if (a.rings > 0 && a.ringGen == stateGen_) {
            fault(ToldTwice, found, QStringLiteral("told at %1 although it rang").arg(r.text));
        }
        if (a.writtenPast && line.reason != Reason::AlreadyPassed)
            fault(
                Other, found,
                QStringLiteral("set after its time, yet told as %1").arg(reasonName(line.reason)));
        if (r.key <= a.key && line.reason != Reason::DaylightSaving &&
            line.reason != Reason::RangUnanswered)
            fault(Early, found,
                  QStringLiteral("told at %1 (%2), before its minute was over")
                      .arg(r.text, reasonName(line.reason)));
        if (a.tells.isEmpty())
            ++stats_.told;
        a.tells << Tell{calls_, line.reason, stateGen_};
        return what;
    }

    void see(const Reading& r)
    {
        auto it = unseen_.find(r.date.toJulianDay());
        if (it == unseen_.end())
            return;
        QList<int>& list = *it;
        for (qsizetype k = 0; k < list.size();) {
            Inst& a = inst(list[k]);
            if (a.minute <= r.minute)
                a.seenDue = true;
            if (a.minute < r.minute) {
                a.seenPast = true;
                list[k] = list.last();
                list.removeLast();
                continue;
            }
            ++k;
        }
    }

    // Rule: by the first poll or load past its minute, an alarm rang or was told.
    void deadlines(const Reading& r)
    {
        while (!deadline_.empty() && deadline_.top().first < r.key) {
            const int i = deadline_.top().second;
            deadline_.pop();
            Inst& a = inst(i);
            // Moved, turned off or ended by the user before its minute: not due.
            if (a.withdrawn && a.rings == 0 && a.tells.isEmpty())
                continue;
            a.due = true;
            ++stats_.due;
            if (a.rings == 0 && a.tells.isEmpty()) {
                fault(Untold, i,
                      QStringLiteral("neither rang nor was told by the first call past its "
                                     "minute (at %1)")
                          .arg(r.text));
                continue;
            }
            if (a.writtenPast) {
                if (snoozeOf(a.rowid) != QLatin1String("1") && !refusedLately())
                    fault(Unmarked, i, QStringLiteral("set after its time and told, not done"));
                continue;
            }
            if (lastDayCall(a.day) < 0) {
                a.earlierDay = true;
                if (a.tells.isEmpty() || a.tells.first().reason != Reason::EarlierDay)
                    fault(Other, i,
                          QStringLiteral("its day was never loaded, yet it was told as %1")
                              .arg(a.tells.isEmpty() ? QStringLiteral("nothing")
                                                     : reasonName(a.tells.first().reason)));
                if (snoozeOf(a.rowid) != QLatin1String("0"))
                    fault(Other, i,
                          QStringLiteral("its day was never loaded, yet it was marked done"));
            }
        }
    }

    // Rule: a poll that shows a pending alarm's minute rings that alarm or another of it.
    void silent(const Reading& r, const QSet<qint64>& rungKeys)
    {
        if (rungKeys.contains(r.key))
            return;
        for (int i : byKey_.value(r.key)) {
            Inst& a = inst(i);
            if (a.createdCall > calls_ || a.withdrawn || a.knownMarked)
                continue;
            if (snoozeOf(a.rowid) == QLatin1String("1")) {
                a.knownMarked = true;
                if (a.rings == 0 && a.tells.isEmpty() && !a.seenPast && !a.passedAny)
                    fault(Silent, i,
                          QStringLiteral("marked done without ringing before its minute was over "
                                         "(found at %1)")
                              .arg(r.text));
                continue;
            }
            fault(Silent, i,
                  QStringLiteral("pending, the poll read %1 and nothing of its minute rang")
                      .arg(r.text));
        }
    }

    void followDay(Call kind, const Reading& r)
    {
        const QDate day = s_->alarmDay();
        if (day != r.date && !(dayMismatch_ == r.date)) {
            dayMismatch_ = r.date;
            fault(Other, -1,
                  QStringLiteral("after a %1 that read %2 the loaded day is %3")
                      .arg(callName(kind), r.text, day.toString(Qt::ISODate)));
        }
        if (runDay_.isValid() && day.isValid() && day != runDay_)
            checkpoint(runDay_, day > runDay_, kind != Call::Load);
        if (day.isValid())
            runDay_ = day;
        maxDay_ = std::max(maxDay_, day);
    }

    // Rule: when the loaded day changes (and at a run's end) every alarm of the old day whose
    // minute a poll or load saw pass is done; after a poll or day check moved the day forward,
    // every alarm of the old day is.
    void checkpoint(const QDate& day, bool forward, bool byTimer)
    {
        const auto it = byDay_.find(day.toJulianDay());
        if (it == byDay_.end())
            return;
        QHash<qint64, QString> snoozes;
        bool read = false;
        for (int i : std::as_const(*it)) {
            Inst& a = inst(i);
            if (a.createdCall > calls_ || a.withdrawn)
                continue;
            if (forward) {
                a.passedAny = true;
                if (byTimer)
                    a.passedForward = true;
            }
            const bool need = a.seenPast || (forward && byTimer);
            if (!need || a.knownMarked)
                continue;
            if (!read) {
                snoozes = snoozesOf(day);
                read = true;
            }
            if (snoozes.value(a.rowid) == QLatin1String("1"))
                a.knownMarked = true;
            else if (!refusedLately())
                fault(Unmarked, i,
                      a.seenPast ? QStringLiteral("its minute passed on its loaded day, still "
                                                  "pending when that day was left")
                                 : QStringLiteral("still pending after the day moved on"));
        }
    }

    // Rule: alarms left pending are only those not yet due and earlier-day ones never loaded.
    void finalChecks()
    {
        QHash<qint64, QString> snoozes;
        auto result = mine_->Execute(QStringLiteral("select rowid as r, t_snooze from kiv_master"));
        while (!result.Eof()) {
            snoozes.insert(result.Fields(QStringLiteral("r")).toLongLong(),
                           result.Fields(QStringLiteral("t_snooze")).toString());
            result.MoveNext();
        }
        for (std::size_t k = 0; k < inst_.size(); ++k) {
            Inst& a = inst_[k];
            if (a.withdrawn)
                continue;
            const QString snooze = snoozes.value(a.rowid);
            if ((a.seenPast || a.passedForward) && snooze != QLatin1String("1"))
                fault(Unmarked, int(k), QStringLiteral("still pending at the end"));
            if (a.earlierDay && !a.tells.isEmpty() && lastDayCall(a.day) < a.tells.first().call &&
                snooze != QLatin1String("0"))
                fault(Other, int(k),
                      QStringLiteral("its day was never loaded, yet it ended marked done"));
            // Rule: a row is marked only by a ring, a snooze or a pass the scheduler saw.
            if (snooze == QLatin1String("1") && a.rings == 0 && a.tells.isEmpty() && !a.seenPast &&
                !a.passedAny && !a.earlierDay)
                fault(Other, int(k),
                      QStringLiteral("marked done, and no ring or pass explains it"));
            // Rule: an alarm that rang its minute out in this run, unanswered, is told.
            if (a.rings > 0 && !a.snoozed && !a.ringCut && a.ringGen == stateGen_ &&
                snooze == QLatin1String("1") && !jumpedNear(a.firstRingSecs) &&
                !reasons(int(k)).contains(Reason::RangUnanswered) &&
                !reasons(int(k)).contains(Reason::EarlierDay))
                fault(Untold, int(k),
                      QStringLiteral("rang its minute unanswered and was not told"));
        }
        // Rule: a row whose bell the user turned off keeps its t_snooze.
        for (auto it = disarmed_.cbegin(); it != disarmed_.cend(); ++it) {
            if (snoozes.contains(it.key()) && snoozes.value(it.key()) != it.value() &&
                !rowReused(it.key()))
                fault(
                    Other, -1,
                    QStringLiteral("row %1, whose bell was turned off, was marked").arg(it.key()));
        }
    }
    bool rowReused(qint64 rowid) const
    {
        for (const Inst& a : inst_)
            if (a.rowid == rowid && !a.withdrawn)
                return true;
        return false;
    }
    // A clock change around a ring ends it by other rules (the day it rang is left).
    bool jumpedNear(qint64 wallSecs) const
    {
        for (qint64 t : jumps_)
            if (qAbs(t - wallSecs) < 30 * 60)
                return true;
        return false;
    }

    // --- the scenario ----------------------------------------------------------------------------

    void perform(const Action& action)
    {
        if (asleep_ && action.type != Action::Wake) {
            schedule(resumeAt_ + rng_.range(kSec, 3 * kSec), action);
            return;
        }
        switch (action.type) {
        case Action::Episode:
            if (run_ != Run::Loaded)
                schedule(clock_.trueMs + kMin, action);
            else
                episode();
            return;
        case Action::OpenWindow:
            openWindow();
            break;
        case Action::CloseWindow:
            closeWindow();
            break;
        case Action::Insert:
            if (run_ == Run::Unloaded)
                insertNow();
            break;
        case Action::Rearm:
            if (run_ == Run::Unloaded)
                rearmNow();
            break;
        case Action::Edit:
            if (run_ == Run::Unloaded)
                editNow();
            break;
        case Action::Refuse:
            refuse(action.flag);
            schedule(clock_.trueMs + action.value, {Action::Allow, 0, false});
            return;
        case Action::Allow:
            allow();
            break;
        case Action::Sleep:
            beginSleep(action.value);
            return;
        case Action::Wake:
            wake();
            return;
        case Action::Jump:
            jump(action.value);
            return;
        case Action::Exit:
            if (run_ == Run::Loaded) {
                stop(End(action.flag ? rng_.range(1, 3) : (rng_.chance(0.5) ? 0 : 1)));
                schedule(clock_.trueMs + action.value, {Action::Start, 0, false});
            } else {
                // The program is busy with a task window: it ends later.
                schedule(clock_.trueMs + kMin, action);
                return;
            }
            break;
        case Action::Start:
            if (run_ == Run::Off)
                start();
            break;
        case Action::Press:
            if (action.value != windowSerial_ || !windowOpen_ || run_ == Run::Off)
                return;
            note(QStringLiteral("user presses S n o o z e on %1").arg(idKey(windowId_)));
            press();
            return;
        case Action::Clear:
            clearPending_ = false;
            if (s_) {
                note(QStringLiteral("user presses OK on the missed report"));
                clearMissed();
            }
            return;
        }
    }

    // The next alarm minute well ahead, as a true time, for events placed around alarms.
    qint64 anchor()
    {
        const qint64 wall = clock_.wallMs();
        auto it = anchors_.upper_bound(wall + 90 * kSec);
        for (int tries = 0; it != anchors_.end() && tries < 200; ++it, ++tries) {
            const Inst& a = inst(it->second);
            if (a.rings > 0 || !a.tells.isEmpty() || a.withdrawn)
                continue;
            if (it->first - wall > 12 * kHour)
                break;
            return it->first - clock_.offsetMs;
        }
        return -1;
    }

    void episode()
    {
        const qint64 now = clock_.trueMs;
        const qint64 a = anchor();
        const bool anchored = a > now && rng_.chance(0.7);
        const qint64 u = rng_.range(0, 99);
        qint64 end = now;
        if (u < 28) {
            // A task window, often across an alarm's minute, closed in it or after it.
            qint64 open = now + rng_.range(10 * kSec, 30 * kMin);
            qint64 close = open + rng_.range(3 * kSec, 20 * kMin);
            if (anchored) {
                open = a - rng_.range(3 * kSec, 50 * kSec);
                close = rng_.chance(0.5) ? a + rng_.range(kSec, 58 * kSec)
                                         : a + rng_.range(61 * kSec, 10 * kMin);
            }
            schedule(open, {Action::OpenWindow, 0, false});
            const qint64 inserts = rng_.range(0, 4);
            for (qint64 k = 0; k < inserts; ++k)
                schedule(rng_.range(open + 1, close - 1), {Action::Insert, 0, false});
            if (rng_.chance(0.25))
                schedule(rng_.range(open + 1, close - 1), {Action::Rearm, 0, false});
            // The editor, often while an alarm rings or just after.
            const qint64 edits = rng_.range(0, 3);
            for (qint64 k = 0; k < edits; ++k) {
                const qint64 when =
                    anchored && rng_.chance(0.6)
                        ? std::clamp(a + rng_.range(2 * kSec, 70 * kSec), open + 1, close - 1)
                        : rng_.range(open + 1, close - 1);
                schedule(when, {Action::Edit, 0, false});
            }
            schedule(close, {Action::CloseWindow, 0, false});
            end = close;
        } else if (u < 42) {
            // A suspend: across an alarm, sometimes waking in a later alarm's minute.
            qint64 at = now + rng_.range(10 * kSec, kHour);
            if (anchored)
                at = a - rng_.range(3 * kSec, 50 * kSec);
            const qint64 v = rng_.range(0, 99);
            qint64 length = v < 50   ? rng_.range(kMin, 10 * kMin)
                            : v < 80 ? rng_.range(10 * kMin, 2 * kHour)
                                     : rng_.range(2 * kHour, 12 * kHour);
            if (anchored && rng_.chance(0.3)) {
                auto it = anchors_.upper_bound(a + clock_.offsetMs + 2 * kMin);
                if (it != anchors_.end() && it->first - clock_.offsetMs - at < 12 * kHour)
                    length = it->first - clock_.offsetMs - at + rng_.range(0, 40 * kSec);
            }
            schedule(at, {Action::Sleep, length, false});
            end = at + length;
        } else if (u < 64) {
            // A clock change.
            qint64 at = now + rng_.range(10 * kSec, kHour);
            qint64 delta = 0;
            const qint64 v = rng_.range(0, 99);
            if (anchored && v < 20) {
                at = a + rng_.range(5 * kSec, 45 * kSec); // back while it rings
                delta = -rng_.range(30 * kSec, 120 * kSec);
            } else if (anchored && v < 40) {
                at = a - rng_.range(5 * kSec, 40 * kSec); // forward over it
                delta = rng_.range(kMin, 3 * kHour);
            } else if (anchored && v < 55) {
                at = now + rng_.range(10 * kSec, 30 * kMin); // into its minute
                delta = a - at + rng_.range(kSec, 50 * kSec);
            } else {
                const qint64 w = rng_.range(0, 99);
                delta = w < 40   ? rng_.range(30 * kSec, 10 * kMin)
                        : w < 65 ? rng_.range(10 * kMin, 6 * kHour)
                        : w < 85 ? kDay + rng_.range(-999, 999)
                                 : rng_.range(6 * kHour, kDay);
                if (rng_.chance(0.5))
                    delta = -delta;
            }
            if (qAbs(clock_.offsetMs + delta) > 30 * kHour)
                delta = -delta;
            schedule(at, {Action::Jump, delta, false});
            if (rng_.chance(0.6))
                schedule(at + rng_.range(kMin, 8 * kHour), {Action::Jump, -delta, false});
            end = at;
        } else if (u < 78) {
            // A restart, sometimes without the state file.
            qint64 at = now + rng_.range(10 * kSec, kHour);
            if (anchored)
                at = a + rng_.range(-40 * kSec, 70 * kSec);
            const qint64 v = rng_.range(0, 99);
            const qint64 down = v < 55   ? rng_.range(20 * kSec, kHour)
                                : v < 85 ? rng_.range(kHour, 12 * kHour)
                                         : rng_.range(12 * kHour, 48 * kHour);
            schedule(at, {Action::Exit, down, rng_.chance(0.3)});
            end = at + down;
        } else if (u < 86) {
            // A span in which kiv.mdb cannot be written: a full disk or a read-only file,
            // often across an alarm's ringing.
            qint64 at = now + rng_.range(10 * kSec, kHour);
            if (anchored)
                at = a + rng_.range(-40 * kSec, 50 * kSec);
            const qint64 length = rng_.range(20 * kSec, 20 * kMin);
            schedule(at, {Action::Refuse, length, rng_.chance(0.6)});
            end = at + length;
        } else {
            end = now + rng_.range(10 * kMin, 4 * kHour);
        }
        if (rng_.chance(0.3))
            keepStateCopy();
        schedule(std::max(end, now) + rng_.range(kMin, 2 * kHour), {Action::Episode, 0, false});
    }

    QString randomTime(int minute)
    {
        const qint64 u = rng_.range(0, 99);
        if (u < 35)
            return timeText(std::max(0, minute - int(rng_.range(1, 90))));
        if (u < 60)
            return timeText(minute);
        return timeText(std::min(1439, minute + int(rng_.range(1, 40))));
    }

    // The new task window's "Create": already past, this minute or later.
    void insertNow()
    {
        const Reading r = readingOf(clock_.now());
        QString time = randomTime(r.minute);
        QDate day = r.date;
        const qint64 u = rng_.range(0, 99);
        if (u < 8)
            day = r.date.addDays(-1);
        else if (u < 12)
            day = r.date.addYears(-1);
        else if (u < 17)
            day = r.date.addDays(1);
        bool nullId = false;
        if (rng_.chance(0.04))
            time = notATime();
        else if (day == r.date && rng_.chance(0.03) && !nullDays_.contains(r.date))
            nullId = true;
        if (nullId)
            nullDays_.insert(r.date);
        const int i = alarm(day, time, nullId);
        markIfPast(i, r);
        note(QStringLiteral("task window writes %1").arg(describe(i)));
        written(at(i).id);
        checkToldAsSet(i);
    }

    // Set for a moment already past (an earlier day, or earlier today than the clock shows).
    void markIfPast(int i, const Reading& r)
    {
        Inst& a = inst(i);
        if (a.id.isEmpty())
            return;
        a.writtenPast = a.day < r.date || (a.day == r.date && a.minute >= 0 && a.minute < r.minute);
    }
    // Rule: such an alarm is told at once as set after its time.
    void checkToldAsSet(int i)
    {
        const Inst& a = at(i);
        if (a.writtenPast && (a.tells.isEmpty() || a.tells.last().reason != Reason::AlreadyPassed))
            fault(Untold, i, QStringLiteral("set after its time and not told so"));
        flushFaults();
    }

    // The editor on one alarm: the one ringing, one waiting, or one already rung or told.
    void editNow()
    {
        const Reading r = readingOf(clock_.now());
        int target = -1;
        const qint64 pick = rng_.range(0, 99);
        if (pick < 45 && windowOpen_ && windowInst_ >= 0 && !at(windowInst_).withdrawn)
            target = windowInst_;
        for (int tries = 0; target < 0 && tries < 40 && !inst_.empty(); ++tries) {
            const int i = int(rng_.range(std::max<qint64>(0, qint64(inst_.size()) - 400),
                                         qint64(inst_.size()) - 1));
            const Inst& a = at(i);
            if (a.withdrawn || a.id.isEmpty() || a.minute < 0)
                continue;
            const bool waiting = a.day >= r.date && a.rings == 0 && a.tells.isEmpty();
            if ((pick < 75) == waiting)
                target = i;
        }
        if (target < 0)
            return;
        const Inst& a = at(target);
        // Another row under the same id would be written too (the editor writes by id).
        if (byId_.value(idKey(a.id)).size() > 1)
            return;
        const auto what = Edit(rng_.range(0, 8));
        int j = -1;
        switch (what) {
        case Edit::MoveLater:
            j = move(target, r.date, timeText(std::min(1439, r.minute + int(rng_.range(1, 90)))));
            break;
        case Edit::MoveOtherDay:
            j = move(target, r.date.addDays(rng_.range(1, 3)), timeText(int(rng_.range(0, 1439))));
            break;
        case Edit::MoveEarlier:
            j = move(target, r.date, timeText(std::max(0, r.minute - int(rng_.range(1, 90)))));
            break;
        case Edit::MoveYesterday:
            j = move(target, r.date.addDays(-1), timeText(int(rng_.range(0, 1439))));
            break;
        case Edit::MoveLastYear:
            j = move(target, r.date.addYears(-1), a.time);
            break;
        case Edit::Disarm:
            disarm(target);
            return;
        case Edit::Delete:
            remove(target);
            return;
        case Edit::DeleteAndReuse:
            j = remove(target, true);
            break;
        case Edit::Rearm:
            j = move(target, a.day, a.time);
            break;
        }
        (void)j;
    }

    // The task editor's "Update" on a done task: pending again, today, at a new time.
    void rearmNow()
    {
        const Reading r = readingOf(clock_.now());
        for (int tries = 0; tries < 30 && !inst_.empty(); ++tries) {
            const int i = int(rng_.range(std::max<qint64>(0, qint64(inst_.size()) - 3000),
                                         qint64(inst_.size()) - 1));
            Inst& old = inst(i);
            if (old.withdrawn || old.id.isEmpty() || !(old.knownMarked || old.snoozed) ||
                old.day >= r.date || byId_.value(idKey(old.id)).size() > 1)
                continue;
            bool today = false;
            for (int j : byId_.value(old.id))
                today = today || inst(j).day == r.date;
            if (today || snoozeOf(old.rowid) != QLatin1String("1"))
                continue;
            const QString time = randomTime(r.minute);
            mine_->Execute(QStringLiteral("update kiv_master set t_date = ?, t_time = ?,"
                                          " t_snooze = '0' where rowid = ?"),
                           {r.date.toString(Qt::ISODate), time, old.rowid});
            old.withdrawn = true;
            // Copies: the list of instances grows.
            const qint64 rowid = old.rowid;
            const QString id = old.id;
            const int j = addInst(rowid, id, r.date, time);
            markIfPast(j, r);
            note(QStringLiteral("task editor re-arms %1").arg(describe(j)));
            written(id);
            checkToldAsSet(j);
            return;
        }
    }

    QString notATime()
    {
        static const QString texts[] = {QStringLiteral("-3:01"), QStringLiteral("7.5:30"),
                                        QStringLiteral("1e1:05")};
        return texts[rng_.range(0, 2)];
    }

    // Thousands of alarms: about a hundred a day at random minutes (one in seven sharing a
    // minute), midnight ones, the daylight-saving hours, odd times, Null ids; a few pending
    // alarms of the days before the start.
    void populate(const QDate& from, const QDate& to, const QDate& startDay)
    {
        batch([&] {
            for (QDate d = from; d <= to; d = d.addDays(1)) {
                const int n = d < startDay ? int(rng_.range(2, 6)) : int(rng_.range(70, 130));
                QList<int> minutes;
                if (d >= startDay && rng_.chance(0.3))
                    minutes << 0;
                if (d >= startDay && rng_.chance(0.15))
                    minutes << 1439;
                // The hour that is skipped or repeated at a daylight-saving change.
                const auto changes =
                    clock_.zone().transitions(QDateTime(d, QTime(0, 0), clock_.zone()),
                                              QDateTime(d.addDays(1), QTime(0, 0), clock_.zone()));
                if (!changes.isEmpty()) {
                    const QTime local = changes.first().atUtc.toTimeZone(clock_.zone()).time();
                    const int hour = local.hour() - (local.hour() >= 3 ? 1 : 0);
                    for (int k = 0; k < 4; ++k)
                        minutes << hour * 60 + int(rng_.range(0, 59));
                    minutes << hour * 60 + 59 << hour * 60 - 1 << hour * 60;
                }
                while (minutes.size() < n) {
                    if (!minutes.isEmpty() && rng_.chance(1.0 / 7.0))
                        minutes << minutes[rng_.range(0, minutes.size() - 1)];
                    else
                        minutes << int(rng_.range(0, 1439));
                }
                for (int m : std::as_const(minutes))
                    alarm(d, timeText(m));
                // A database made without the key on t_id: an id twice, another minute.
                if (d >= startDay && rng_.chance(0.3) && !inst_.empty()) {
                    const Inst& other = at(int(rng_.range(0, qint64(inst_.size()) - 1)));
                    int m = int(rng_.range(0, 1439));
                    if (!other.id.isEmpty() && other.day == d)
                        while (timeText(m) == other.time || minutes.contains(m))
                            m = (m + 1) % 1440;
                    if (!other.id.isEmpty())
                        addRow(d, timeText(m), false, QStringLiteral("Yes"), QStringLiteral("0"),
                               other.id);
                }
                if (rng_.chance(0.2))
                    alarm(d, notATime());
                if (rng_.chance(0.2)) {
                    int m = int(rng_.range(0, 1439));
                    while (minutes.contains(m))
                        m = (m + 1) % 1440;
                    alarm(d, timeText(m), true);
                    nullDays_.insert(d);
                }
                for (int k = 0; k < 4; ++k)
                    row(d, timeText(int(rng_.range(0, 1439))), QStringLiteral("No"),
                        QStringLiteral("0"));
                for (int k = 0; k < 2; ++k)
                    row(d, timeText(int(rng_.range(0, 1439))), QStringLiteral("Yes"),
                        QStringLiteral("1"));
            }
        });
    }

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

QDateTime local(const QTimeZone& zone, const QString& iso)
{
    const QDateTime t = QDateTime::fromString(iso, Qt::ISODate);
    return QDateTime(t.date(), t.time(), zone);
}

// The faults and the events up to the first one, printed line by line (QtTest cuts a long
// failure message); returns the first fault for the failure message.
QString verdict(const Sim& sim)
{
    if (sim.faultCount() == 0)
        return {};
    qInfo().noquote() << QStringLiteral("%1 faults (the first 40):").arg(sim.faultCount());
    for (const QString& line : sim.faultList().split(QLatin1Char('\n')))
        qInfo().noquote() << line;
    qInfo().noquote() << "--- the events up to and including the first fault ---";
    for (const QString& line : sim.firstFault().split(QLatin1Char('\n')))
        qInfo().noquote() << line;
    return sim.faultList().section(QLatin1Char('\n'), 0, 0);
}

struct Row {
    QString name;
    Stats stats;
    qint64 ms = 0;
};
QList<Row> table;

} // namespace

class TestSchedulerSim : public QObject
{
    Q_OBJECT
private slots:
    void month_data();
    void month();
    void cleanupTestCase();

    void lastMinuteBeforeDaylightSavingEnds();
    void clockSetBackWhileRinging();
    void midnightAlarm();
    void dateBackADayAndForward();
    void taskWindowAcrossTheMinute();
    void nullIdRow();
    void timesThatAreNoTimeOfDay();
    void suspendOverAnAlarm();
    void springGap();
    void sameMinuteSnoozedInTime();
    void alarmsWrittenInATaskWindow();
    void taskWindowOverMidnight();
    void alarmWrittenAfterTheDateWasSetBack();
    void ringingCutByTheProgramsEnd();

    void editorMovesARingingAlarm();
    void snoozeAfterTheTaskWasChanged();
    void ringingTaskEndedAndItsRowReused();
    void alarmsSetInThePast();
    void snoozeBehindATaskWindowThenWrites();
    void missedReportSurvivesAKill();
    void stateFileIsOnlyAHint();
    void stateFileNeverFollowed();
    void diskFullDuringAMark();
    void repeatedIds();
    void alarmsRingWhileATaskWindowStaysOpen();
    void savedInTheLastSecondOfItsMinute();
    void datesThatAreNoDate();
    void rangUnansweredIsTold();
    void idleHourWakesRarely();
};

void TestSchedulerSim::month_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<int>("hour");
    QTest::addColumn<quint64>("seed");
    const QString berlin = QStringLiteral("Europe/Berlin");
    const QString york = QStringLiteral("America/New_York");
    QTest::newRow("berlin-11") << berlin << QDate(2026, 3, 20) << 9 << quint64(11);
    QTest::newRow("berlin-12") << berlin << QDate(2026, 3, 21) << 15 << quint64(12);
    QTest::newRow("berlin-13") << berlin << QDate(2026, 3, 22) << 20 << quint64(13);
    QTest::newRow("newyork-21") << york << QDate(2026, 10, 25) << 8 << quint64(21);
    QTest::newRow("newyork-22") << york << QDate(2026, 10, 26) << 13 << quint64(22);
    QTest::newRow("newyork-23") << york << QDate(2026, 10, 27) << 22 << quint64(23);
}

void TestSchedulerSim::month()
{
    QFETCH(QString, zone);
    QFETCH(QDate, from);
    QFETCH(int, hour);
    QFETCH(quint64, seed);
    QElapsedTimer timer;
    timer.start();
    const QTimeZone tz(zone.toLatin1());
    QVERIFY(tz.isValid());
    Sim sim(tz, QDateTime(from, QTime(hour, 17, 23), tz), seed);
    sim.scenario(from, from.addDays(30));
    const Stats& st = sim.stats();
    Row row{QString::fromLatin1(QTest::currentDataTag()), st, timer.elapsed()};
    table << row;
    qInfo("%s: %lld calls, %lld polls, %lld wake-ups (at most %lld in an idle minute), %lld due, "
          "%lld rang on time, %lld told, %lld faults, %lld ms",
          QTest::currentDataTag(), st.calls, st.polls, st.wakes, st.maxIdleWakes, st.due, st.onTime,
          st.told, st.total(), qint64(timer.elapsed()));
    QVERIFY2(st.due > 1000, "the month had too few alarms to judge");
    QVERIFY2(st.maxIdleWakes <= 2, "more than 2 wake-ups in a minute without a ring");
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
}

void TestSchedulerSim::cleanupTestCase()
{
    if (table.isEmpty())
        return;
    QString text = QStringLiteral("\n%1").arg(QStringLiteral("seed"), -12);
    const QStringList heads = {QStringLiteral("due"), QStringLiteral("rang on time"),
                               QStringLiteral("told")};
    for (const QString& h : heads)
        text += QStringLiteral(" %1").arg(h, 12);
    for (const char* name : kKindNames)
        text += QStringLiteral(" %1").arg(QLatin1String(name), 10);
    text += QStringLiteral(" %1").arg(QStringLiteral("ms"), 7);
    qint64 ms = 0;
    for (const Row& row : std::as_const(table)) {
        text += QStringLiteral("\n%1").arg(row.name, -12);
        text += QStringLiteral(" %1 %2 %3")
                    .arg(row.stats.due, 12)
                    .arg(row.stats.onTime, 12)
                    .arg(row.stats.told, 12);
        for (qint64 f : row.stats.faults)
            text += QStringLiteral(" %1").arg(f, 10);
        text += QStringLiteral(" %1").arg(row.ms, 7);
        ms += row.ms;
    }
    text += QStringLiteral("\nall seeds: %1 ms").arg(ms);
    qInfo().noquote() << text;
}

// New York, 1 November: 01:30 and 01:59 ring once in daylight time and not again when the
// hour repeats in standard time.
void TestSchedulerSim::lastMinuteBeforeDaylightSavingEnds()
{
    const QTimeZone tz("America/New_York");
    // 01:20:10 daylight time (a local 01:20 alone would be read as standard time).
    Sim sim(tz, QDateTime(QDate(2026, 11, 1), QTime(5, 20, 10), QTimeZone::utc()).toTimeZone(tz));
    const int early = sim.alarm(QStringLiteral("2026-11-01"), QStringLiteral("01:30"));
    const int last = sim.alarm(QStringLiteral("2026-11-01"), QStringLiteral("01:59"));
    sim.start();
    sim.runFor(2 * kHour + 20 * kMin); // to 02:40 standard time
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    const qint64 change =
        QDateTime(QDate(2026, 11, 1), QTime(6, 0), QTimeZone::utc()).toSecsSinceEpoch();
    for (int i : {early, last}) {
        QVERIFY(sim.at(i).rings > 0);
        QVERIFY(sim.at(i).onTime);
        QVERIFY2(sim.at(i).lastRingSecs < change, "rang again in the repeated hour");
        QCOMPARE(sim.snoozeOf(i), QStringLiteral("1"));
        QCOMPARE(sim.reasons(i), QList<Reason>{Reason::RangUnanswered});
    }
}

// 10:00 rings; at 10:00:20 the clock goes back 30 s: no ring when 10:00 shows again, and the
// alarm is done once its ringing has ended.
void TestSchedulerSim::clockSetBackWhileRinging()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:59:00")));
    const int a = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T10:00:20"));
    const int rings = sim.at(a).rings;
    QVERIFY(rings > 0);
    sim.jump(-30 * kSec);
    sim.runFor(45 * kSec);
    QCOMPARE(sim.at(a).rings, rings);
    sim.runFor(30 * kSec); // wall 10:01:05
    QCOMPARE(sim.snoozeOf(a), QStringLiteral("1"));
    sim.runFor(2 * kMin);
    sim.finish();
    QCOMPARE(sim.at(a).rings, rings);
    QCOMPARE(sim.reasons(a), QList<Reason>{Reason::RangUnanswered});
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
}

// 00:00 rings at the first poll after midnight: running since before, started at 23:59, and
// with a task window closed at 23:59:58.
void TestSchedulerSim::midnightAlarm()
{
    const QTimeZone tz("Europe/Berlin");
    for (const char* startAt : {"2026-04-10T23:50:00", "2026-04-10T23:59:00", "2026-04-10T23:59:59",
                                "2026-04-10T23:59:30"}) {
        Sim sim(tz, local(tz, QString::fromLatin1(startAt)));
        const int a = sim.alarm(QStringLiteral("2026-04-11"), QStringLiteral("00:00"));
        sim.start();
        if (QByteArray(startAt).endsWith("30")) {
            sim.openWindow();
            sim.runUntil(QStringLiteral("2026-04-10T23:59:58"));
            sim.closeWindow();
        }
        sim.runUntil(QStringLiteral("2026-04-11T00:05:00"));
        sim.finish();
        QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
        QVERIFY2(sim.at(a).rings > 0, startAt);
        QVERIFY2(sim.at(a).onTime, startAt);
        QVERIFY(sim.at(a).firstRingSecs -
                    local(tz, QStringLiteral("2026-04-11T00:00:00")).toSecsSinceEpoch() <
                3);
        QCOMPARE(sim.snoozeOf(a), QStringLiteral("1"));
    }
}

// On the 11th at 10:00 the date is set back a day and, four minutes later, forward again:
// 10:02 of the 11th (passed while the clock showed the 10th) is told and done, 10:30 rings.
void TestSchedulerSim::dateBackADayAndForward()
{
    const QTimeZone tz("America/New_York");
    Sim sim(tz, local(tz, QStringLiteral("2026-11-11T09:59:30")));
    const int passed = sim.alarm(QStringLiteral("2026-11-11"), QStringLiteral("10:02"));
    const int later = sim.alarm(QStringLiteral("2026-11-11"), QStringLiteral("10:30"));
    sim.start();
    sim.runUntil(QStringLiteral("2026-11-11T10:00:30"));
    sim.jump(-kDay);
    sim.runFor(4 * kMin);
    QCOMPARE(sim.scheduler()->alarmDay(), QDate(2026, 11, 10));
    sim.jump(kDay);
    sim.runUntil(QStringLiteral("2026-11-11T10:40:00"));
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QCOMPARE(sim.scheduler()->alarmDay(), QDate(2026, 11, 11));
    QCOMPARE(sim.at(passed).rings, 0);
    QCOMPARE(sim.at(passed).tells.size(), 1);
    QCOMPARE(sim.snoozeOf(passed), QStringLiteral("1"));
    QVERIFY(sim.at(later).rings > 0);
    QVERIFY(sim.at(later).onTime);
}

// An alarm does not wait for a task window: open across 10:00 and closed inside its minute,
// or open across 10:10 and closed after it, both ring in their minute and are done.
void TestSchedulerSim::taskWindowAcrossTheMinute()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:58:00")));
    const int inside = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
    const int after = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:10"));
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T09:59:40"));
    sim.openWindow();
    sim.runUntil(QStringLiteral("2026-04-10T10:00:30"));
    sim.closeWindow();
    sim.runUntil(QStringLiteral("2026-04-10T10:09:40"));
    sim.openWindow();
    sim.runUntil(QStringLiteral("2026-04-10T10:11:10"));
    sim.closeWindow();
    sim.runFor(kMin);
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    for (int i : {inside, after}) {
        QVERIFY(sim.at(i).rings > 0);
        QVERIFY(sim.at(i).onTime);
        QCOMPARE(sim.reasons(i), QList<Reason>{Reason::RangUnanswered});
        QCOMPARE(sim.snoozeOf(i), QStringLiteral("1"));
    }
}

// A row with a Null t_id at 10:00 neither hangs the scheduler nor keeps 10:10 from ringing.
void TestSchedulerSim::nullIdRow()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:55:00")));
    const int null = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"), true);
    const int later = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:10"));
    QElapsedTimer timer;
    timer.start();
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T10:20:00"));
    sim.finish();
    QVERIFY(timer.elapsed() < 5000);
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QVERIFY(sim.at(later).rings > 0);
    QVERIFY(sim.at(later).onTime);
    QVERIFY(sim.at(null).rings > 0);
    QCOMPARE(sim.snoozeOf(null), QStringLiteral("1"));
}

// Stored times that are no time of day ("-3:01" sorts before every time, "1e1:05" between
// 19:59 and 20:00, "7.5:30" after 23:59) are told and done at the load; 10:10 rings.
void TestSchedulerSim::timesThatAreNoTimeOfDay()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:55:00")));
    QList<int> odd;
    for (const char* text : {"-3:01", "1e1:05", "7.5:30"})
        odd << sim.alarm(QStringLiteral("2026-04-10"), QString::fromLatin1(text));
    const int later = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:10"));
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T10:20:00"));
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QVERIFY(sim.at(later).rings > 0);
    for (int i : odd) {
        QCOMPARE(sim.reasons(i), QList<Reason>{Reason::NotATime});
        QCOMPARE(sim.snoozeOf(i), QStringLiteral("1"));
    }
}

// Asleep from 09:59:30 to 10:03:00: 10:00 is told (the computer was asleep), 10:03 rings.
void TestSchedulerSim::suspendOverAnAlarm()
{
    const QTimeZone tz("America/New_York");
    Sim sim(tz, local(tz, QStringLiteral("2026-11-05T09:58:00")));
    const int slept = sim.alarm(QStringLiteral("2026-11-05"), QStringLiteral("10:00"));
    const int woke = sim.alarm(QStringLiteral("2026-11-05"), QStringLiteral("10:03"));
    sim.start();
    sim.runUntil(QStringLiteral("2026-11-05T09:59:30"));
    sim.sleep(3 * kMin + 30 * kSec);
    sim.runFor(2 * kMin);
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QCOMPARE(sim.at(slept).rings, 0);
    QCOMPARE(sim.reasons(slept), QList<Reason>{Reason::Asleep});
    QCOMPARE(sim.snoozeOf(slept), QStringLiteral("1"));
    QVERIFY(sim.at(woke).rings > 0);
    QVERIFY(sim.at(woke).onTime);
}

// Berlin, 29 March: 02:30 never shows (02:00 becomes 03:00); it is told for daylight saving
// and done, 03:00 rings.
void TestSchedulerSim::springGap()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-03-29T01:50:00")));
    const int gap = sim.alarm(QStringLiteral("2026-03-29"), QStringLiteral("02:30"));
    const int three = sim.alarm(QStringLiteral("2026-03-29"), QStringLiteral("03:00"));
    sim.start();
    sim.runFor(20 * kMin);
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QCOMPARE(sim.at(gap).rings, 0);
    QCOMPARE(sim.reasons(gap), QList<Reason>{Reason::DaylightSaving});
    QCOMPARE(sim.snoozeOf(gap), QStringLiteral("1"));
    QVERIFY(sim.at(three).rings > 0);
    QVERIFY(sim.at(three).onTime);
}

// Three alarms at 10:00: the first is snoozed at 10:00:20, so the second rings; nobody
// snoozes that one, so the third is told once the minute is over.
void TestSchedulerSim::sameMinuteSnoozedInTime()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:59:00")));
    QList<int> all;
    for (int k = 0; k < 3; ++k)
        all << sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T10:00:20"));
    sim.press();
    sim.runFor(2 * kMin);
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    int rang = 0;
    int told = 0;
    for (int i : all) {
        rang += sim.at(i).rings > 0 ? 1 : 0;
        if (sim.reasons(i) == QList<Reason>{Reason::SameMinute})
            ++told;
        QCOMPARE(sim.snoozeOf(i), QStringLiteral("1"));
    }
    QCOMPARE(rang, 2);
    QCOMPARE(told, 1);
}

// The new task window writes an alarm already past, one for this minute and one for later:
// at its close the past one is told and done, this minute's rings, the later one rings.
void TestSchedulerSim::alarmsWrittenInATaskWindow()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:58:00")));
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T10:00:05"));
    sim.openWindow();
    sim.runUntil(QStringLiteral("2026-04-10T10:00:10"));
    const int past = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("09:50"));
    const int now = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
    const int later = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:05"));
    sim.runUntil(QStringLiteral("2026-04-10T10:00:30"));
    sim.closeWindow();
    sim.runUntil(QStringLiteral("2026-04-10T10:10:00"));
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QCOMPARE(sim.at(past).rings, 0);
    QCOMPARE(sim.reasons(past).size(), 1);
    QCOMPARE(sim.snoozeOf(past), QStringLiteral("1"));
    QVERIFY(sim.at(now).rings > 0);
    QVERIFY(sim.at(later).rings > 0);
    QVERIFY(sim.at(later).onTime);
}

// A task window open from 23:52 to 00:01:30, in which an alarm for 23:59 is written: 23:57
// rings behind it, so does 23:59, and 00:05 of the new day rings.
void TestSchedulerSim::taskWindowOverMidnight()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T23:50:00")));
    const int before = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("23:57"));
    const int after = sim.alarm(QStringLiteral("2026-04-11"), QStringLiteral("00:05"));
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T23:52:00"));
    sim.openWindow();
    sim.runUntil(QStringLiteral("2026-04-10T23:58:10"));
    const int written = sim.create(QStringLiteral("2026-04-10"), QStringLiteral("23:59"));
    sim.runUntil(QStringLiteral("2026-04-11T00:01:30"));
    sim.closeWindow();
    sim.runUntil(QStringLiteral("2026-04-11T00:10:00"));
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    for (int i : {before, written, after}) {
        QVERIFY(sim.at(i).rings > 0);
        QVERIFY(sim.at(i).onTime);
    }
}

// The date set back a day; then a task window writes an alarm already past on the day the
// clock shows, and one for later: the past one is told and done, the later one rings.
void TestSchedulerSim::alarmWrittenAfterTheDateWasSetBack()
{
    const QTimeZone tz("America/New_York");
    Sim sim(tz, local(tz, QStringLiteral("2026-11-11T09:00:00")));
    sim.start();
    sim.runFor(30 * kSec);
    sim.jump(-kDay);
    sim.runFor(kMin);
    sim.openWindow();
    sim.runFor(20 * kSec);
    const int past = sim.alarm(QStringLiteral("2026-11-10"), QStringLiteral("08:30"));
    const int later = sim.alarm(QStringLiteral("2026-11-10"), QStringLiteral("09:10"));
    sim.runFor(20 * kSec);
    sim.closeWindow();
    sim.runUntil(QStringLiteral("2026-11-10T09:15:00"));
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QCOMPARE(sim.reasons(past), QList<Reason>{Reason::AlreadyPassed});
    QCOMPARE(sim.snoozeOf(past), QStringLiteral("1"));
    QVERIFY(sim.at(later).rings > 0);
}

// 10:00 rings; the program ends at 10:00:20 and starts the next morning: the alarm rang, so
// it is not reported as missed.
void TestSchedulerSim::ringingCutByTheProgramsEnd()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:59:00")));
    const int a = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T10:00:20"));
    QVERIFY(sim.at(a).rings > 0);
    sim.stop();
    sim.runUntil(QStringLiteral("2026-04-11T09:00:00"));
    sim.start();
    sim.runFor(kMin);
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QVERIFY(sim.at(a).tells.isEmpty());
}

// 10:00 rings; inside its minute the editor moves it to 10:30, or to 09:00 tomorrow: the old
// ring's mark leaves the moved alarm alone, and it rings at its new time.
void TestSchedulerSim::editorMovesARingingAlarm()
{
    const QTimeZone tz("Europe/Berlin");
    for (const bool sameDay : {true, false}) {
        Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:59:00")));
        const int a = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
        sim.start();
        sim.runUntil(QStringLiteral("2026-04-10T10:00:20"));
        QVERIFY(sim.at(a).rings > 0);
        sim.openWindow();
        const int moved = sameDay ? sim.move(a, QDate(2026, 4, 10), QStringLiteral("10:30"))
                                  : sim.move(a, QDate(2026, 4, 11), QStringLiteral("09:00"));
        sim.closeWindow();
        // The next exit and the next midnight come before the moved alarm's time.
        sim.runUntil(QStringLiteral("2026-04-10T10:05:00"));
        sim.stop();
        sim.runFor(kMin);
        sim.start();
        sim.runUntil(QStringLiteral("2026-04-11T09:10:00"));
        sim.finish();
        QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
        QVERIFY(sim.at(moved).rings > 0);
        QVERIFY(sim.at(moved).onTime);
        QCOMPARE(sim.snoozeOf(moved), QStringLiteral("1"));
    }
}

// The task of a ringing alarm is moved while its window stays open; a snooze pressed then
// only closes the window: the moved alarm rings at its new time.
void TestSchedulerSim::snoozeAfterTheTaskWasChanged()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:59:00")));
    const int a = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T10:00:10"));
    sim.openWindow();
    const int moved = sim.move(a, QDate(2026, 4, 10), QStringLiteral("10:20"));
    sim.runFor(20 * kSec);
    QVERIFY(sim.windowShows(a));
    sim.press();
    QCOMPARE(sim.snoozeOf(moved), QStringLiteral("0"));
    sim.closeWindow();
    sim.runUntil(QStringLiteral("2026-04-10T10:30:00"));
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QVERIFY(sim.at(moved).rings > 0);
    QVERIFY(sim.at(moved).onTime);
}

// The ringing task is ended and a new task takes its row number at once, for 10:45: the old
// ring's mark and its snooze leave the new row alone, and it rings.
void TestSchedulerSim::ringingTaskEndedAndItsRowReused()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:59:00")));
    const int a = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T10:00:10"));
    sim.openWindow();
    const int later = sim.remove(a, true, QStringLiteral("10:45"));
    QCOMPARE(sim.at(later).rowid, sim.at(a).rowid);
    sim.runFor(10 * kSec);
    sim.press();
    sim.closeWindow();
    sim.runUntil(QStringLiteral("2026-04-10T11:00:00"));
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QVERIFY(sim.at(later).rings > 0);
    QVERIFY(sim.at(later).onTime);
}

// Task windows store alarms for moments already past: yesterday, a year ago, earlier today,
// and an unchanged Update of one told before. Each is told as set after its time and done.
void TestSchedulerSim::alarmsSetInThePast()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:58:00")));
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T10:00:30"));
    sim.openWindow();
    QList<int> past;
    for (const auto& [day, time] : {std::pair{"2026-04-09", "09:00"},
                                    {"2025-04-10", "11:00"},
                                    {"2026-04-10", "08:00"},
                                    {"2026-04-10", "09:59"}}) {
        past << sim.create(QString::fromLatin1(day), QString::fromLatin1(time));
    }
    sim.closeWindow();
    sim.runFor(kMin);
    // The editor's Update of the 08:00 one, unchanged: armed again, told again.
    sim.openWindow();
    const int again = sim.move(past[2], QDate(2026, 4, 10), QStringLiteral("08:00"));
    sim.closeWindow();
    sim.runFor(kMin);
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    for (int i : past) {
        QCOMPARE(sim.reasons(i), QList<Reason>{Reason::AlreadyPassed});
        QCOMPARE(sim.snoozeOf(i), QStringLiteral("1"));
    }
    QCOMPARE(sim.reasons(again), QList<Reason>{Reason::AlreadyPassed});
    QCOMPARE(sim.snoozeOf(again), QStringLiteral("1"));
}

// A snooze behind the new task window loads the main window hidden; the window then creates
// an alarm for 10:20 and the editor moves 10:40 to 10:30: both ring at their times.
void TestSchedulerSim::snoozeBehindATaskWindowThenWrites()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:58:00")));
    sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
    const int moving = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:40"));
    sim.start();
    sim.openWindow();
    sim.runUntil(QStringLiteral("2026-04-10T10:00:10"));
    sim.press();
    sim.runFor(30 * kSec);
    const int created = sim.create(QStringLiteral("2026-04-10"), QStringLiteral("10:20"));
    const int moved = sim.move(moving, QDate(2026, 4, 10), QStringLiteral("10:30"));
    sim.runUntil(QStringLiteral("2026-04-10T10:50:00"));
    sim.closeWindow();
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    for (int i : {created, moved}) {
        QVERIFY(sim.at(i).rings > 0);
        QVERIFY(sim.at(i).onTime);
    }
    QCOMPARE(sim.at(moving).rings, 0);
}

// 09:00 passed while the program was not running: told. Killed before "OK", the next start
// shows the line again with its reason; after "OK" and another kill it does not.
void TestSchedulerSim::missedReportSurvivesAKill()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:30:00")));
    const int a = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("09:00"));
    sim.start();
    QCOMPARE(sim.reasons(a), QList<Reason>{Reason::NotRunning});
    sim.runFor(kMin);
    sim.stop(End::Kill);
    sim.runFor(kMin);
    sim.start();
    const QList<MissedLine> shown = sim.scheduler()->missed();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().reason, Reason::NotRunning);
    QCOMPARE(shown.first().time, QStringLiteral("09:00"));
    QCOMPARE(shown.first().taskIds, QStringList{sim.at(a).id});
    QCOMPARE(sim.reasons(a).size(), 1);
    sim.clearMissed();
    sim.stop(End::Kill);
    sim.start();
    QVERIFY(sim.scheduler()->missed().isEmpty());
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
}

// Damaged but plausible lines: an accounted day in the future, a ring and a waiting mark for
// alarms still to come, under their keys and under row numbers of other rows, and a "told"
// for one to come. Nothing is marked that did not ring or pass, 10:00 and 10:10 ring, and
// the earlier day's alarm is told.
void TestSchedulerSim::stateFileIsOnlyAHint()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:50:00")));
    const int earlier = sim.alarm(QStringLiteral("2026-04-08"), QStringLiteral("09:00"));
    const int ten = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
    const int tenTen = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:10"));
    const int asleep = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:20"));
    const QString key = sim.at(ten).id + QStringLiteral("\t2026-04-10\t10%3A00");
    const QString key10 = sim.at(tenTen).id + QStringLiteral("\t2026-04-10\t10%3A10");
    const QString key20 = sim.at(asleep).id + QStringLiteral("\t2026-04-10\t10%3A20");
    const qint64 tenUtcMinute =
        local(tz, QStringLiteral("2026-04-10T10:00:00")).toSecsSinceEpoch() / 60;
    {
        QFile file(sim.statePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Joined, not formatted: the keys hold percent signs.
        const QStringList lines = {
            QStringLiteral("kiv-alarms 1"),
            QStringLiteral("accounted\t2026-05-01"),
            QStringLiteral("rang\t") + key + u'\t' + QString::number(tenUtcMinute + 5) + u'\t' +
                QString::number(sim.at(ten).rowid),
            QStringLiteral("unwritten\t") + key10 + u'\t' + QString::number(sim.at(tenTen).rowid),
            QStringLiteral("unwritten\t") + key20 + QStringLiteral("\t77"),
            QStringLiteral("told\t") + key20,
        };
        file.write((lines.join(u'\n') + u'\n').toUtf8());
    }
    sim.start();
    QCOMPARE(sim.reasons(earlier), QList<Reason>{Reason::EarlierDay});
    QCOMPARE(sim.snoozeOf(ten), QStringLiteral("0"));
    QCOMPARE(sim.snoozeOf(tenTen), QStringLiteral("0"));
    sim.runUntil(QStringLiteral("2026-04-10T10:15:00"));
    // Asleep over 10:20: told, although a damaged line claimed it was told.
    sim.sleep(10 * kMin);
    sim.runFor(kMin);
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    for (int i : {ten, tenTen}) {
        QVERIFY(sim.at(i).rings > 0);
        QVERIFY(sim.at(i).onTime);
    }
    QCOMPARE(sim.reasons(asleep), QList<Reason>{Reason::Asleep});
    QFile file(sim.statePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("2026-05-01"));
}

// kiv.state as a FIFO: the start does not wait for a writer. As a symlink: the link is
// replaced, its target stays as it was.
void TestSchedulerSim::stateFileNeverFollowed()
{
    const QTimeZone tz("Europe/Berlin");
    {
        Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:59:00")));
        const int a = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
        QVERIFY(::mkfifo(QFile::encodeName(sim.statePath()).constData(), 0600) == 0);
        QElapsedTimer timer;
        timer.start();
        sim.start();
        QVERIFY(timer.elapsed() < 5000);
        sim.runUntil(QStringLiteral("2026-04-10T10:02:00"));
        sim.finish();
        QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
        QVERIFY(sim.at(a).rings > 0);
    }
    {
        Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:59:00")));
        sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("precious"));
        {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("keep me\n");
        }
        QVERIFY(QFile::link(target, sim.statePath()));
        sim.start();
        sim.runUntil(QStringLiteral("2026-04-10T10:02:00"));
        sim.finish();
        QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep me\n"));
        QVERIFY(!QFileInfo(sim.statePath()).isSymLink());
    }
}

// The disk fills up while 10:00 rings: the program goes on, its mark waits (the note names a
// full disk), 10:05 rings, and once there is room again both are written.
void TestSchedulerSim::diskFullDuringAMark()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:59:00")));
    const int a = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
    const int b = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:05"));
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T10:00:30"));
    sim.refuse(true);
    sim.runUntil(QStringLiteral("2026-04-10T10:03:00"));
    QCOMPARE(sim.snoozeOf(a), QStringLiteral("0"));
    QVERIFY2(
        sim.scheduler()->writeProblem().contains(QStringLiteral("the disk holding it is full")),
        qPrintable(sim.scheduler()->writeProblem()));
    sim.runUntil(QStringLiteral("2026-04-10T10:06:30"));
    QVERIFY(sim.at(b).rings > 0);
    sim.allow();
    sim.runFor(2 * kMin);
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QCOMPARE(sim.snoozeOf(a), QStringLiteral("1"));
    QCOMPARE(sim.snoozeOf(b), QStringLiteral("1"));
    QVERIFY(sim.scheduler()->writeProblem().isEmpty());
}

// Two rows share an id (no key on t_id): snoozing 10:00 marks only that row; 10:05 rings.
void TestSchedulerSim::repeatedIds()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:59:00")));
    const int first = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
    const int second =
        sim.alarmWithId(QStringLiteral("2026-04-10"), QStringLiteral("10:05"), sim.at(first).id);
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T10:00:10"));
    sim.press();
    QCOMPARE(sim.snoozeOf(first), QStringLiteral("1"));
    QCOMPARE(sim.snoozeOf(second), QStringLiteral("0"));
    sim.runUntil(QStringLiteral("2026-04-10T10:10:00"));
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QVERIFY(sim.at(second).rings > 0);
    QVERIFY(sim.at(second).onTime);
}

// The new task window stays open from 09:00 for the day: 10:00 and 11:00 ring behind it.
void TestSchedulerSim::alarmsRingWhileATaskWindowStaysOpen()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T08:59:00")));
    const int ten = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
    const int eleven = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("11:00"));
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T09:00:00"));
    sim.openWindow();
    sim.runUntil(QStringLiteral("2026-04-10T11:05:00"));
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    for (int i : {ten, eleven}) {
        QVERIFY(sim.at(i).rings > 0);
        QVERIFY(sim.at(i).onTime);
    }
}

// An alarm for 10:00 saved at 10:00:59 rings at once, in its minute.
void TestSchedulerSim::savedInTheLastSecondOfItsMinute()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:58:00")));
    sim.start();
    sim.openWindow();
    sim.runUntil(QStringLiteral("2026-04-10T10:00:59"));
    const int a = sim.create(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
    sim.runFor(2 * kMin);
    sim.closeWindow();
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QVERIFY(sim.at(a).rings > 0);
    QVERIFY(sim.at(a).tells.isEmpty() || sim.reasons(a) == QList<Reason>{Reason::RangUnanswered});
}

// Stored dates that are no date ("9999-99-99", "2026-02-30") are told at the load and done;
// the second does not ring on 28 February, whose text range it sorts in.
void TestSchedulerSim::datesThatAreNoDate()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-02-28T09:55:00")));
    const int today = sim.alarm(QStringLiteral("2026-02-28"), QStringLiteral("10:10"));
    sim.exec(QStringLiteral("insert into kiv_master (t_id, t_desc, t_grade, t_alarm, t_date,"
                            " t_time, t_snooze) values ('odd1', 'Odd 1', 'Normal', 'Yes',"
                            " '9999-99-99', '10:00', '0'), ('odd2', 'Odd 2', 'Normal', 'Yes',"
                            " '2026-02-30', '10:00', '0')"));
    sim.start();
    QStringList odd;
    for (const MissedLine& line : sim.scheduler()->missed()) {
        if (line.reason == Reason::NotADate)
            odd << line.taskIds;
    }
    std::sort(odd.begin(), odd.end());
    QCOMPARE(odd, (QStringList{QStringLiteral("odd1"), QStringLiteral("odd2")}));
    sim.runUntil(QStringLiteral("2026-02-28T10:20:00"));
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QVERIFY(sim.at(today).rings > 0);
    QVERIFY(sim.at(today).onTime);
}

// 10:00 rings its minute and nobody snoozes it: told once as rung unanswered. 10:05 is
// snoozed in its minute: not told.
void TestSchedulerSim::rangUnansweredIsTold()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:59:00")));
    const int a = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
    const int b = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:05"));
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T10:00:59"));
    QVERIFY(sim.at(a).tells.isEmpty());
    sim.runUntil(QStringLiteral("2026-04-10T10:01:05"));
    QCOMPARE(sim.reasons(a), QList<Reason>{Reason::RangUnanswered});
    sim.runUntil(QStringLiteral("2026-04-10T10:05:10"));
    sim.press();
    sim.runUntil(QStringLiteral("2026-04-10T10:10:00"));
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QCOMPARE(sim.reasons(a), QList<Reason>{Reason::RangUnanswered});
    QVERIFY(sim.at(b).rings > 0);
    QVERIFY(sim.at(b).tells.isEmpty());
}

// An hour in which nothing rings, with a mark the full disk refuses and alarms on the days to
// come: the program wakes for the mark's retries only, at most twice a minute.
void TestSchedulerSim::idleHourWakesRarely()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:59:00")));
    const int rang = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
    sim.batch([&] {
        for (int k = 0; k < 300; ++k)
            sim.alarm(QDate(2026, 4, 11 + k % 5), timeText(k * 7 % 1440));
    });
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T10:00:30"));
    sim.refuse(true);
    sim.runUntil(QStringLiteral("2026-04-10T10:02:00"));
    const qint64 before = sim.stats().wakes;
    sim.runUntil(QStringLiteral("2026-04-10T11:02:00"));
    const qint64 wakes = sim.stats().wakes - before;
    QCOMPARE(sim.snoozeOf(rang), QStringLiteral("0"));
    QVERIFY2(wakes >= 55 && wakes <= 120, qPrintable(QString::number(wakes)));
    QVERIFY2(sim.stats().maxIdleWakes <= 2, qPrintable(QString::number(sim.stats().maxIdleWakes)));
    sim.allow();
    sim.runFor(2 * kMin);
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QCOMPARE(sim.snoozeOf(rang), QStringLiteral("1"));
}

QTEST_GUILESS_MAIN(TestSchedulerSim)
#include "tst_scheduler_sim.moc"
