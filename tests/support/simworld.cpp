// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/simworld.h"

#include "base/error.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QtGlobal>
#include <algorithm>
#include <sys/stat.h>

namespace kiv::sim
{

// Runs a Scheduler on a simulated clock over a scratch database and state file, and checks what it
// rings, reports and marks done against a record kept per alarm in inst_. Rows go in through one
// connection, mine_, while the scheduler works through another, schedDb_. advanceTo moves the time
// to the earliest of the program's timers and the queued actions; invoke then runs the scheduler's
// call, judge compares the outcome with the record, and rearm plans the next wake-up. Faults wait
// in pendingFaults_ until flushFaults writes them to the log. A run is built in this order: rows,
// start, time and actions, finish.
qint64 floorDiv(qint64 a, qint64 b)
{
    // C++ division cuts towards zero, so a moment just before the epoch would fall into the minute
    // after it: -1 / 60000 gives 0. The remainder is then non-zero and the signs differ, so the
    // quotient drops to -1. An exact quotient such as -120000 / 60000 = -2 is left as it is.
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Takes true and wall milliseconds alike and prints both as UTC without a year. Beside the local
// text of a Reading, a wall moment therefore differs by the zone's offset.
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
    case Reason::RingingSetBack:
        return QStringLiteral("RingingSetBack");
    case Reason::RepeatFailed:
        return QStringLiteral("RepeatFailed");
    }
    // Reached just for a value that is no enumerator. The switch has no default, so a compiler
    // that warns about unhandled enumerators can point out a newly added reason.
    return QStringLiteral("?");
}

// Gives the minute of the day, 0 to 1439, or -1 for a text that is not strictly HH:MM. Callers
// test for a negative result to recognise a row whose time is no time. "09:05" gives 545; "24:00"
// passes the digit test and fails on the hour; "7:30" fails on its length.
int minuteOf(const QString& text)
{
    if (text.size() != 5 || text.at(2) != QLatin1Char(':'))
        return -1;
    // isDigit also accepts the digits of other scripts, which lie above '9' in Unicode, so the
    // second test keeps the accepted texts to ASCII digits.
    for (int i : {0, 1, 3, 4})
        if (!text.at(i).isDigit() || text.at(i).unicode() > '9')
            return -1;
    const int hour = text.left(2).toInt();
    const int minute = text.mid(3).toInt();
    if (hour > 23 || minute > 59)
        return -1;
    return hour * 60 + minute;
}

// Expects 0 to 1439 and pads both parts: 65 becomes "01:05". A value of 1440 would give "24:00",
// which minuteOf refuses, so callers that add minutes clamp or wrap the result first.
QString timeText(int minute)
{
    return QStringLiteral("%1:%2")
        .arg(minute / 60, 2, 10, QLatin1Char('0'))
        .arg(minute % 60, 2, 10, QLatin1Char('0'));
}

// Puts day and minute on one line of local minutes, so that keys compare across midnight: 00:00 is
// one more than 23:59 of the day before. The key knows no zone, so both passes of an hour repeated
// in autumn share their keys. A minute of -1 gives the last minute of the previous day.
qint64 keyOf(const QDate& day, int minute)
{
    return day.toJulianDay() * 1440 + minute;
}

// Finds the moments, in UTC milliseconds, at which the zone's clocks show this minute of this day:
// none for a skipped minute, two for a repeated one, otherwise one. The local time is first read
// as if it were UTC; the offsets in force around it are then tried as candidates.
QList<qint64> minuteStarts(const QTimeZone& zone, const QDate& day, int minute)
{
    const qint64 local =
        QDateTime(day, QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch() + qint64(minute) * 60;
    QList<qint64> starts;
    for (const qint64 probe : {local - 86400, local, local + 86400}) {
        const int offset =
            zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(probe, QTimeZone::utc()));
        const qint64 utc = local - offset;
        // A candidate counts when its offset is really in force at the moment it yields. With +1
        // turning into +2 at 01:00 UTC, local 02:30 yields 01:30 UTC (where +2 holds) and 00:30
        // UTC (where +1 holds), so neither counts. When +2 turns back into +1 at 01:00 UTC, 00:30
        // and 01:30 UTC both hold. The contains test drops the same moment found by several
        // probes.
        const int there = zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(utc, QTimeZone::utc()));
        if (there == offset && !starts.contains(utc * 1000))
            starts << utc * 1000;
    }
    std::sort(starts.begin(), starts.end());
    return starts;
}

// Captures the clock once, so that every check of a call uses the same time. wallSecs tells apart
// the two passes of a repeated hour, which date, minute, key and hm cannot; the offset in text
// does the same for a reader of the log.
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

// Gives rows with a Null or empty t_id one common key, so that byId_ and the tags of the missed
// report can hold them like other rows.
QString idKey(const QString& id)
{
    return id.isEmpty() ? QStringLiteral("<null>") : id;
}

Sim::Sim(const QTimeZone& zone, const QDateTime& startLocal, quint64 seed)
    : clock_(zone, startLocal.toMSecsSinceEpoch()), rng_(seed)
{
    dbPath_ = QDir(dir_.path()).filePath(QStringLiteral("kiv.mdb"));
    statePath_ = QDir(dir_.path()).filePath(QStringLiteral("kiv.state"));
    {
        // An empty file is a valid empty SQLite database. The block closes it before the
        // connection opens it.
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
    // Its first column also serves snoozesOf, which looks rows up by t_date alone.
    mine_->Execute(
        QStringLiteral("create index kiv_master_day on kiv_master (t_date, t_snooze, t_time)"));
    mine_->Execute(QStringLiteral("create table kiv_grade (t_grade text)"));
    mine_->Execute(QStringLiteral(
        "insert into kiv_grade (t_grade) values ('Normal'), ('Important'), ('Hot')"));
}

Sim::~Sim()
{
    // The scheduler goes first because its callback hands out *schedDb_; the connections are
    // closed once nothing can ask for them.
    s_.reset();
    schedDb_.reset();
    oldDb_.reset();
}

// Writes a pending alarm, bell on and t_snooze '0', which is what makes addRow keep a record of
// it. The result is the index in inst_ that the other methods take.
int Sim::alarm(const QDate& day, const QString& time, bool nullId)
{
    return addRow(day, time, nullId, QStringLiteral("Yes"), QStringLiteral("0"));
}

int Sim::alarm(const QString& isoDay, const QString& time, bool nullId)
{
    return alarm(QDate::fromString(isoDay, Qt::ISODate), time, nullId);
}

// Lets a test put the same id on several rows. ring and tell then have to find the row meant by
// its day and time.
int Sim::alarmWithId(const QString& isoDay, const QString& time, const QString& id)
{
    return addRow(QDate::fromString(isoDay, Qt::ISODate), time, false, QStringLiteral("Yes"),
                  QStringLiteral("0"), id);
}

// For rows that should stay silent, such as a bell turned off or an alarm already done. addRow
// keeps no record of these, so a ring for one matches no instance and is reported as a fault.
void Sim::row(const QDate& day, const QString& time, const QString& alarmText,
              const QString& snooze)
{
    addRow(day, time, false, alarmText, snooze);
}

void Sim::start()
{
    if (run_ != Run::Off)
        return;
    bellLead_ = {};
    // The callback looks schedDb_ up at each use rather than holding one connection, because load
    // replaces it. It is still empty here, so load has to run before other calls to the scheduler.
    s_ = std::make_unique<Scheduler>(
        clock_, sound_, [this]() -> Connection& { return *schedDb_; },
        [] { return QStringLiteral("Bell 1"); }, statePath_, QStringLiteral("kiv.mdb"));
    s_->hooks.ring = [this](const QString& id) { rings_ << id; };
    s_->hooks.missedChanged = [this](const QList<MissedLine>&) { missedDirty_ = true; };
    // The lines left unread at the end come back from the state file: not told anew.
    // Started on a day before one the state file knew (the clock set back): the file's
    // days to come are dropped, earlier days may be told again.
    if (clock_.wallNow().date() < maxDay_)
        ++stateGen_;
    missedCounts_ = unreadAtEnd_;
    // No list has a size of -1, so the first readMissed goes through the lines. Having counts
    // preset from unreadAtEnd_ keeps the lines that come back from the state file from counting as
    // told anew.
    missedSize_ = -1;
    missedDirty_ = true;
    // An invalid day keeps followDay from running a checkpoint on the day the previous run had
    // loaded; stop has already done that.
    runDay_ = QDate();
    note(QStringLiteral("program starts"));
    load();
    // By now the load has passed through readMissed, which replaced missedCounts_ with what the
    // report shows. Two unread lines for a tag at the end must thus be at least two again.
    for (const auto& [tag, n] : unreadAtEnd_) {
        if (!missedCounts_.contains(tag) || missedCounts_.at(tag) < n)
            fault(
                Other, -1,
                QStringLiteral("the unread line of %1 was not shown again at the start").arg(tag));
    }
    unreadAtEnd_.clear();
    flushFaults();
}

void Sim::stop(End how)
{
    if (run_ == Run::Off)
        return;
    // A regular end tells the scheduler to shut down; the kill variants drop the object without
    // that call, so what it had not yet saved is lost to the next start.
    if (how == End::Exit)
        s_->shutdown();
    // The day is being left by the program's end, not by a later date, so just the alarms whose
    // minute a call has seen pass must be marked by now.
    if (runDay_.isValid())
        checkpoint(runDay_, false, false);
    runDay_ = QDate();
    // A ringing cut short: the next start may not tell it (it rang).
    if (lastRung_ >= 0 && inst(lastRung_).rings > 0 && clock_.trueMs - lastRingTrue_ < 3 * kMin)
        inst(lastRung_).ringCut = true;
    if (how == End::Exit || how == End::Kill) {
        // Unread lines are expected back after an exit or a plain kill, where the state file stays
        // in place. With the file deleted or replaced nothing can be expected of them.
        unreadAtEnd_ = missedCounts_;
    } else {
        unreadAtEnd_.clear();
    }
    s_.reset();
    schedDb_.reset();
    oldDb_.reset();
    run_ = Run::Off;
    // With every timer at kNever, advanceTo has nothing to fire for the program until start and
    // its load arm the timers again.
    nextPoll_ = nextDayCheck_ = timerAt_ = wakeAt_ = kNever;
    windowOpen_ = false;
    // A queued press carries the serial of the window it was meant for, so raising it here turns a
    // press on the vanished window into nothing.
    ++windowSerial_;
    QString what = QStringLiteral("program ends");
    if (how == End::Kill)
        what = QStringLiteral("program killed");
    if (how == End::KillStateDeleted) {
        QFile::remove(statePath_);
        // stateGen_ counts the losses of what the state file remembered. Rings and tells carry the
        // generation they happened in, so telling an alarm again after the loss is no fault.
        ++stateGen_;
        what = QStringLiteral("program killed; state file deleted");
    }
    if (how == End::KillStateOlder) {
        // The copy comes from the last keepStateCopy. If there was none, or no file to copy then,
        // olderState_ is empty and the program finds an empty state file.
        QFile file(statePath_);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(olderState_);
        ++stateGen_;
        what = QStringLiteral("program killed; state file replaced by an older copy");
    }
    note(what);
    flushFaults();
}

void Sim::keepStateCopy()
{
    QFile file(statePath_);
    olderState_ = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes no call to the scheduler; it only changes the state in which the user's edits are allowed.
// Polls go on, and closeWindow brings the program back to Loaded through a load.
void Sim::openWindow()
{
    if (run_ != Run::Loaded)
        return;
    note(QStringLiteral("task window opens"));
    run_ = Run::Unloaded;
}

void Sim::closeWindow()
{
    if (run_ != Run::Unloaded)
        return;
    note(QStringLiteral("task window closes"));
    load();
}

// Works in a fixed order: the row is written, marked as past if it is, logged, and then announced.
// The mark has to come before written, because tell uses it while judging that very call, and the
// check for the expected report has to come after it.
int Sim::create(const QString& isoDay, const QString& time)
{
    const Reading r = readingOf(clock_.wallNow());
    const int i = alarm(isoDay, time);
    markIfPast(i, r);
    note(QStringLiteral("task window writes %1").arg(describe(i)));
    written(at(i).id);
    checkToldAsSet(i);
    return i;
}

// Announces one written id and is judged like a poll. The moment is noted as a cause, so that a
// ring it brings about in the middle of a minute is not counted as late.
void Sim::written(const QString& id)
{
    if (run_ == Run::Off)
        return;
    lastCauseTrue_ = clock_.trueMs;
    invoke(Call::Written, [this, id] { s_->tasksWritten({id}); });
}

// Changes the row and makes it pending again, then retires its old instance and records a new one
// under the same rowid and id. Rings and tells of the old time thus stay apart from those of the
// new. Returns the new index; the old one stays usable but withdrawn.
int Sim::move(int i, const QDate& day, const QString& time)
{
    const Reading r = readingOf(clock_.wallNow());
    Inst& old = inst(i);
    mine_->Execute(QStringLiteral("update kiv_master set t_date = ?, t_time = ?,"
                                  " t_snooze = '0', t_alarm = 'Yes' where rowid = ?"),
                   {day.toString(Qt::ISODate), time, old.rowid});
    // old refers to an element of inst_, which addInst enlarges, so the values needed afterwards
    // are copied out.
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

void Sim::disarm(int i)
{
    const qint64 rowid = at(i).rowid;
    const QString id = at(i).id;
    // Kept before the update so that finalChecks can see whether the scheduler touched t_snooze of
    // a row whose bell is off.
    disarmed_[rowid] = snoozeOf(rowid);
    mine_->Execute(QStringLiteral("update kiv_master set t_alarm = 'No', t_date = null,"
                                  " t_time = null where rowid = ?"),
                   {rowid});
    withdrawRow(rowid);
    note(QStringLiteral("task editor turns off the bell of %1").arg(describe(i)));
    written(id);
}

// Deletes the row and, with reuse, writes a new alarm under the same rowid but another id: row 5
// gets "20270000000005". This catches a scheduler that knows an alarm by its row alone. The
// instance at i remains after the delete, so its day and, without a reuseTime, its time can be
// taken over.
int Sim::remove(int i, bool reuse, const QString& reuseTime)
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
    markIfPast(j, readingOf(clock_.wallNow()));
    note(QStringLiteral("new task window writes %1 in its row").arg(describe(j)));
    written(at(j).id);
    checkToldAsSet(j);
    return j;
}

// Sets refusing_ to 2 for a full disk and 1 for a read-only database, 0 meaning writable. The
// state outlasts the connection: load applies it again to each new one.
void Sim::refuse(bool full)
{
    refusing_ = full ? 2 : 1;
    applyRefusal();
    note(full ? QStringLiteral("the disk fills up") : QStringLiteral("kiv.mdb turns read-only"));
}

void Sim::allow()
{
    refusing_ = 0;
    // Starts the grace time of refusedLately, in which a row still unmarked is not yet a fault.
    refusedUntil_ = clock_.trueMs;
    applyRefusal();
    note(QStringLiteral("kiv.mdb can be written again"));
}

// Plays the user's press in the bell window and checks that it marked the row that rang and no
// other. It does nothing without an open window or a running program.
void Sim::press()
{
    if (!windowOpen_ || run_ == Run::Off)
        return;
    const QString id = windowId_;
    const int which = windowInst_;
    bool refused = false;
    lastCauseTrue_ = clock_.trueMs;
    // A refusal is accepted only while writing is being refused and the error says so. Other
    // errors go on to invoke, which turns them into faults.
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
        // The serial stays the same, so this later press still belongs to the window, and it is
        // tried again after one to five minutes.
        schedule(clock_.trueMs + rng_.range(kMin, 5 * kMin), {Action::Press, windowSerial_, false});
        return;
    }
    windowOpen_ = false;
    ++windowSerial_;
    // With a task window open, the snooze leads to a load and a LoadBellTime call. load sets the
    // state to Loaded, so it is put back to Unloaded: the task window has not been closed.
    if (run_ == Run::Unloaded) {
        load();
        run_ = Run::Unloaded;
        invoke(Call::LoadBellTime, [this] { s_->LoadBellTime(); });
    }
    if (which >= 0 && !id.isEmpty() && !inst(which).withdrawn) {
        Inst& a = inst_[std::size_t(which)];
        a.snoozed = true;
        // The database has the last word. A row already known to be marked is excused, since its
        // t_snooze may have been changed again later.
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
            // Another row under the id may be marked for a reason of its own: it rang, was told,
            // or its minute was seen to pass. A mark without one of these can come only from this
            // snooze.
            if (snoozeOf(other.rowid) == QLatin1String("1") && other.rings == 0 &&
                other.tells.isEmpty() && !other.seenPast)
                fault(Other, j, QStringLiteral("the snooze of another row with its id marked it"));
        }
        flushFaults();
    }
}

void Sim::clearMissed()
{
    if (!s_)
        return;
    invoke(Call::Clear, [this] { s_->clearMissed(); });
    // The counts are emptied after the call, so that a later line for the same task and day counts
    // as told anew and not as one left over.
    missedCounts_.clear();
    missedSize_ = 0;
}

// Moves the wall clock and leaves true time alone: the offset changes, trueMs does not. Both wall
// times are kept in jumps_ for jumpedNear, and the program gets to know of the change a little
// later through noticed.
void Sim::jump(qint64 deltaMs)
{
    // Set back while an alarm rings (the last poll rang it): its ringing is cut short.
    if (deltaMs < -6 * kSec && lastRung_ >= 0 && !pollKeys_.empty()) {
        // With the clock still in the ring's minute, the ringing is surely cut short. In the
        // minute after it, the ringing may have ended already, so the case is marked unsure and
        // tell accepts either report. For a ring at 09:00, going back 60 s at 09:00:30 is sure;
        // going back 90 s at 09:01:01 is not.
        Inst& a = inst(lastRung_);
        const qint64 before = floorDiv(clock_.wallMs(), kMin);
        const qint64 after = floorDiv(clock_.wallMs() + deltaMs, kMin);
        // Only when the next call reads the clock out of its minute (it may come back first).
        if (a.rings > 0 && !a.snoozed && a.lastRingPoll == qint64(pollKeys_.size()) - 1 &&
            after != a.ringUtcMinute &&
            (before == a.ringUtcMinute || before == a.ringUtcMinute + 1)) {
            setBackInst_ = lastRung_;
            setBackSure_ = before == a.ringUtcMinute;
        }
    }
    jumps_ << clock_.wallMs() / 1000 << (clock_.wallMs() + deltaMs) / 1000;
    clock_.offsetMs += deltaMs;
    note(QStringLiteral("clock set %1 by %2 s")
             .arg(deltaMs < 0 ? QLatin1String("back") : QLatin1String("forward"))
             .arg(double(qAbs(deltaMs)) / 1000.0));
    noticed();
}

// The Wake action is due exactly at resumeAt_, and advanceTo still handles what is due at its
// target, so the machine is awake again on return.
void Sim::sleep(qint64 ms)
{
    beginSleep(ms);
    advanceTo(resumeAt_);
}

// Converts a wall time in the clock's zone to true time with the offset of this moment. A clock
// change that happens on the way is not followed. A time already past leaves the clock where it
// is.
void Sim::runUntil(const QString& isoLocal)
{
    const QDateTime local = QDateTime::fromString(isoLocal, Qt::ISODate);
    const QDateTime there(local.date(), local.time(), clock_.zone());
    advanceTo(there.toMSecsSinceEpoch() - clock_.offsetMs);
}

// Checks the day still loaded as if it were being left, then the whole table. The scheduler keeps
// running, so the state seen is that of a live program.
void Sim::finish()
{
    if (runDay_.isValid())
        checkpoint(runDay_, false, false);
    finalChecks();
    flushFaults();
}

QList<Reason> Sim::reasons(int i) const
{
    QList<Reason> list;
    for (const Tell& t : at(i).tells)
        list << t.reason;
    return list;
}

// Plays a long random run in which a simulated user snoozes and clears the report. Rows start
// three days before the first day, so that the first load meets alarms of earlier days, and go one
// day past the end. The first episode queues the next, and so on until the end, which is counted
// in true days of 24 hours whatever the wall clock does.
void Sim::scenario(const QDate& from, const QDate& to)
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

// Writes the row through mine_ and hands out rowids and ids itself: row 7 gets "20260000000007"
// unless an id is given. A rowid is given when a deleted row's place is to be taken again.
int Sim::addRow(const QDate& day, const QString& time, bool nullId, const QString& alarmText,
                const QString& snooze, const QString& givenId, qint64 givenRowid)
{
    const qint64 rowid = givenRowid > 0 ? givenRowid : nextRowid_++;
    const QString id = nullId ? QString()
                       : !givenId.isEmpty()
                           ? givenId
                           : QStringLiteral("2026%1").arg(rowid, 10, 10, QLatin1Char('0'));
    mine_->Execute(QStringLiteral("insert into kiv_master (rowid, t_id, t_desc, t_grade,"
                                  " t_alarm, t_date, t_time, t_snooze)"
                                  " values (?, ?, ?, ?, ?, ?, ?, ?)"),
                   {rowid, nullId ? QVariant() : QVariant(id), QStringLiteral("Task %1").arg(rowid),
                    QStringLiteral("Normal"), alarmText, day.toString(Qt::ISODate), time, snooze});
    // Without the bell on and '0' in t_snooze the row is not pending, so there is nothing to
    // follow and no index to give.
    if (alarmText != QLatin1String("Yes") || snooze != QLatin1String("0"))
        return -1;
    return addInst(rowid, id, day, time);
}

// Records one alarm, that is one row at one day and time, and enters its index in the lookups the
// checks use. Indices stay valid for the whole run, since instances are marked withdrawn and not
// erased.
int Sim::addInst(qint64 rowid, const QString& id, const QDate& day, const QString& time)
{
    Inst a;
    a.rowid = rowid;
    a.id = id;
    a.day = day;
    a.time = time;
    a.minute = minuteOf(time);
    a.key = keyOf(day, a.minute);
    // The number of the next call to be judged. A row written after call 6 has ended carries 7 and
    // counts for call 7.
    a.createdCall = calls_;
    a.created = clock_.wallNow().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    a.createdTrue = clock_.trueMs;
    const int i = int(inst_.size());
    inst_.push_back(a);
    byId_[idKey(id)] << i;
    byDay_[day.toJulianDay()] << i;
    unseen_[day.toJulianDay()] << i;
    // The queue yields the earliest key first. A text that is no time has minute -1, hence the key
    // of the last minute of the day before, and so falls due with the first load or poll on its
    // own day.
    deadline_.push({a.key, i});
    if (a.minute >= 0) {
        // A row whose time is no time has no minute to ring in, so the lookups for due minutes
        // leave it out. A minute skipped by daylight saving has a key but no anchor, a repeated
        // one has two.
        byKey_[a.key] << i;
        for (qint64 start : minuteStarts(clock_.zone(), day, a.minute))
            anchors_.insert({start, i});
    }
    return i;
}

// Takes the row's instances out of the checks for pending alarms while keeping what they rang and
// told.
void Sim::withdrawRow(qint64 rowid)
{
    for (std::size_t k = 0; k < inst_.size(); ++k) {
        if (inst_[k].rowid == rowid)
            inst_[k].withdrawn = true;
    }
}

void Sim::applyRefusal()
{
    if (!schedDb_)
        return;
    schedDb_->Execute(QStringLiteral("drop trigger if exists temp.full"));
    schedDb_->Execute(QStringLiteral("pragma query_only = %1").arg(refusing_ == 1 ? 1 : 0));
    if (refusing_ == 2) {
        // The page limit is set to the present size, so the file cannot grow. An update of an
        // existing row might still fit into its page, so the trigger adds a blob of 100000 bytes
        // to each update, which needs new pages and makes the statement fail.
        const QString pages = schedDb_->Execute(QStringLiteral("pragma page_count"))
                                  .Fields(QStringLiteral("page_count"))
                                  .toString();
        schedDb_->Execute(QStringLiteral("pragma max_page_count = %1").arg(pages));
        schedDb_->Execute(
            QStringLiteral("create temp trigger full before update on kiv_master"
                           " begin insert into filler (b) values (zeroblob(100000)); end"));
    } else {
        // The limit outlives the trigger on an open connection, so it has to be raised again
        // before updates that need space can work.
        schedDb_->Execute(QStringLiteral("pragma max_page_count = 1073741823"));
    }
}

// True during a refusal and for three minutes after it, the time the scheduler is given to catch
// up on marks it could not write.
bool Sim::refusedLately() const
{
    return refusing_ != 0 || clock_.trueMs - refusedUntil_ < 3 * kMin;
}

void Sim::load()
{
    lastCauseTrue_ = clock_.trueMs;
    // The main window's load replaces the shared connection.
    oldDb_ = std::move(schedDb_);
    // The former connection is kept in oldDb_ until the scheduler's load has returned, so that
    // anything the scheduler still holds on it stays valid through the change.
    schedDb_ = Connection::Open(dbPath_);
    schedDb_->Execute(QStringLiteral("pragma synchronous=off"));
    if (refusing_)
        applyRefusal();
    invoke(Call::Load, [this] { s_->load(); });
    oldDb_.reset();
    run_ = Run::Loaded;
}

// The program hears of a clock change or a resume within two seconds, not at once. A notice
// already on its way is not put off by a second one. The minute counts as busy, since extra
// wake-ups are expected in it.
void Sim::noticed()
{
    lastCauseTrue_ = clock_.trueMs;
    busy();
    if (run_ != Run::Off && !asleep_)
        wakeAt_ = std::min(wakeAt_, clock_.trueMs + rng_.range(0, 2 * kSec));
}

// Plans the next wake-up after each call, as the program would: one timer when the scheduler names
// a moment, otherwise a poll about every 2 s and a day check about every 3 s. The random shifts
// keep the two from running in a fixed rhythm.
void Sim::rearm()
{
    if (!s_)
        return;
    const std::optional<kiv::alarm::NextMoment> wake = s_->nextMoment();
    // Taken and cleared in one step, so that a timer that fired counts for the first planning
    // after it and not for later ones.
    const qint64 firedFor = std::exchange(firedFor_, kNever);
    if (!wake) {
        armedPastTimes_ = 0;
        armedFor_ = kNever;
        // Polling that already runs is left as it is. Setting it anew after each call would let
        // the day checks push the poll away again and again.
        if (nextPoll_ == kNever) {
            nextPoll_ = clock_.trueMs + 2 * kSec + rng_.range(-30, 30);
            nextDayCheck_ = clock_.trueMs + 3 * kSec + rng_.range(-30, 30);
        }
        timerAt_ = kNever;
        return;
    }
    nextPoll_ = kNever;
    nextDayCheck_ = kNever;
    // As the program plans it: a few seconds short of an alarm's minute, to make the bell ready.
    bool prepareNow = false;
    const qint64 at = bellLead_.plan(wake, clock_.now(), prepareNow)->toMSecsSinceEpoch();
    if (prepareNow)
        ++stats_.prepares;
    // Rule: a wake-up that came is not armed again and again for its moment, already past.
    if (at == firedFor && at < clock_.wallMs() - kSec) {
        // Comparing with exactly 3 reports a streak once, at its third arming, however long it
        // goes on. One or two armings for a moment just past are tolerated.
        if (++armedPastTimes_ == 3)
            fault(Other, -1,
                  QStringLiteral("a wake-up armed again and again for %1, a moment already past")
                      .arg(utcText(at)));
    } else if (at != armedFor_) {
        armedPastTimes_ = 0;
    }
    // The moment is in wall time and the timer in true time, hence the offset is subtracted below.
    // A moment already past becomes now, plus up to 40 ms.
    armedFor_ = at;
    // The timer fires when the wall clock reaches the moment, a little late.
    timerAt_ = std::max(clock_.trueMs, at - clock_.offsetMs) + rng_.range(0, 40);
}

void Sim::beginSleep(qint64 ms)
{
    asleep_ = true;
    sleepStart_ = clock_.trueMs;
    resumeAt_ = clock_.trueMs + ms;
    note(QStringLiteral("machine sleeps for %1 s").arg(ms / kSec));
    schedule(resumeAt_, {Action::Wake, 0, false});
}

void Sim::wake()
{
    // The time asleep is added up before the notice goes out, and asleep_ is cleared first because
    // noticed plans nothing for a sleeping machine.
    clock_.asleepMs += clock_.trueMs - sleepStart_;
    asleep_ = false;
    note(QStringLiteral("machine wakes"));
    noticed();
}

// The event loop: it takes the earliest of the timers and queued actions until the next one lies
// beyond target. Both are in true time, so a clock change does not disturb their order.
void Sim::advanceTo(qint64 target)
{
    for (;;) {
        // The poll goes on while a task window is open.
        const bool ticking = run_ != Run::Off && !asleep_;
        // Asleep or not running, the timers are masked and not cleared. One that fell due during a
        // sleep fires right after the wake-up, at the time then reached.
        const qint64 tp =
            ticking ? std::min({nextPoll_, nextDayCheck_, wakeAt_, timerAt_}) : kNever;
        const qint64 ta = actions_.empty() ? kNever : actions_.begin()->first;
        const qint64 t = std::min(tp, ta);
        if (t > target)
            break;
        // An overdue event must not turn true time back, so it runs at the present time.
        clock_.trueMs = std::max(clock_.trueMs, t);
        // At equal times the action goes first. It is taken out of the queue before it runs,
        // because perform may add actions of its own.
        if (ta <= tp) {
            const Action action = actions_.begin()->second;
            actions_.erase(actions_.begin());
            perform(action);
        } else if (std::min(wakeAt_, timerAt_) <= std::min(nextPoll_, nextDayCheck_)) {
            // The timer, or the notice of a clock change or a resume: both calls.
            firedFor_ = timerAt_ <= clock_.trueMs ? armedFor_ : kNever;
            wakeAt_ = kNever;
            timerAt_ = kNever;
            countWake();
            // A wake-up that comes a few seconds early to make the bell ready is no poll. It just
            // leads to a new plan for the alarm's minute itself.
            if (bellLead_.fired(clock_.now())) {
                // The bell is made ready; the program plans its wake-up again.
                ++stats_.prepares;
                rearm();
                flushFaults();
                continue;
            }
            invoke(Call::Poll, [this] { s_->poll(); });
            invoke(Call::DayCheck, [this] { s_->dayCheck(); });
        } else if (nextPoll_ <= nextDayCheck_) {
            // The next time is set before the call, since rearm at the end of invoke may replace
            // it: once the scheduler names a moment, polling ends and this value goes back to
            // kNever.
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

void Sim::countWake()
{
    toMinute(floorDiv(clock_.trueMs, kMin));
    ++wakesInMinute_;
    ++stats_.wakes;
}

void Sim::busy()
{
    toMinute(floorDiv(clock_.trueMs, kMin));
    busyMinute_ = true;
}

// Closes the count of the minute that has ended and starts a new one, in true minutes. A minute
// without a wake-up needs no closing: the number simply moves on, as from 100 to 105.
void Sim::toMinute(qint64 minute)
{
    if (minute == wakeMinute_)
        return;
    // The minute after a ring is not quiet: the poll goes on until the ringing has ended.
    if (!busyMinute_ && lastRingMinute_ != wakeMinute_ - 1) {
        stats_.maxIdleWakes = std::max(stats_.maxIdleWakes, wakesInMinute_);
        // Rule: a minute in which nothing rang and the clock neither changed nor resumed
        // wakes the program at most twice.
        if (wakesInMinute_ > 2 && !idleFault_) {
            idleFault_ = true;
            fault(Other, -1,
                  QStringLiteral("%1 wake-ups in the quiet minute from %2")
                      .arg(wakesInMinute_)
                      .arg(utcText(wakeMinute_ * kMin)));
        }
    }
    wakeMinute_ = minute;
    wakesInMinute_ = 0;
    busyMinute_ = false;
}

// Carries out a call to the scheduler and has it judged. The clock is read before the call, so the
// checks use the time the call saw. An exception becomes a fault and the run goes on, with
// whatever the call had done until then still judged.
void Sim::invoke(Call kind, const std::function<void()>& f)
{
    const Reading r = readingOf(clock_.wallNow());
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
    // A ring makes this minute busy, and its number excuses the one after it in toMinute.
    if (!rings_.isEmpty()) {
        busy();
        lastRingMinute_ = floorDiv(clock_.trueMs, kMin);
    }
    judge(kind, r, sound_.calls - soundBefore);
    // Raised after judge, so that during the checks calls_ is the number of the call being judged,
    // as stored in tells and lastDayCall_.
    ++calls_;
    ++stats_.calls;
    rearm();
}

QString Sim::describe(int i) const
{
    const Inst& a = inst_[std::size_t(i)];
    return QStringLiteral("alarm row %1 (t_id %2) of %3 at \"%4\", written %5")
        .arg(a.rowid)
        .arg(a.id.isEmpty() ? QStringLiteral("Null") : a.id, a.day.toString(Qt::ISODate), a.time,
             a.created);
}

// Reports a kind of fault once per instance, using one bit per kind, so that a lasting fault does
// not fill the log at every poll. Faults without an instance, with i at -1, are not limited. The
// count goes on after the 40 texts that are kept.
void Sim::fault(Kind kind, int i, const QString& text)
{
    if (i >= 0) {
        Inst& a = inst(i);
        if (a.faults & (1u << kind))
            return;
        a.faults |= 1u << kind;
    }
    ++stats_.faults[kind];
    const QString line = QStringLiteral("VIOLATION (%1): %2%3")
                             .arg(QLatin1String(kKindNames[kind]),
                                  i >= 0 ? describe(i) + QStringLiteral(": ") : QString(), text);
    if (faultTexts_.size() < 40)
        faultTexts_ << line;
    pendingFaults_ << line;
}

// Faults are written after the log line of the call that showed them, which judge adds first. The
// first of them also freezes a copy of the log as firstFault_, before later events push its
// history out.
void Sim::flushFaults()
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

void Sim::note(const QString& text)
{
    // Ends a running summary line, so that the next quiet call begins a new one below this entry
    // and does not rewrite it.
    quietCount_ = 0;
    pushLog(QStringLiteral("[true %1 | wall %2] %3")
                .arg(utcText(clock_.trueMs), readingOf(clock_.wallNow()).text, text));
}

void Sim::pushLog(const QString& line)
{
    // KIV_SIM_TRACE=1 prints every event as it happens.
    static const bool trace = qEnvironmentVariableIsSet("KIV_SIM_TRACE");
    // Prints the entry before the new one, because quiet may still rewrite the last entry. The
    // newest line therefore appears when another follows it.
    if (trace && !log_.empty())
        qInfo().noquote() << log_.back();
    log_.push_back(line);
    while (log_.size() > 60)
        log_.pop_front();
}

// Folds calls with the same outcome into one log line with a count and the first and last wall
// time. A day check with nothing to say joins whatever line is running, so that the day checks
// between the polls of a ringing do not break it up.
void Sim::quiet(Call kind, const Reading& r, const QString& what)
{
    const bool joins = quietCount_ > 0 && !log_.empty() &&
                       (what == quietWhat_ || (kind == Call::DayCheck && what.isEmpty()));
    if (!joins) {
        quietFrom_ = r.text;
        quietWhat_ = what;
        quietCount_ = 0;
        // An empty entry as a place to write to: the summary below overwrites the last entry at
        // each call.
        pushLog(QString());
    }
    ++quietCount_;
    log_.back() =
        QStringLiteral("  %1 polls/day checks (%2), wall %3 .. %4")
            .arg(quietCount_)
            .arg(quietWhat_.isEmpty() ? QStringLiteral("quiet") : quietWhat_, quietFrom_, r.text);
}

QString Sim::snoozeOf(qint64 rowid)
{
    const auto result =
        mine_->Execute(QStringLiteral("select t_snooze from kiv_master where rowid = ?"), {rowid});
    return result.Fields(QStringLiteral("t_snooze")).toString();
}

// Reads a whole day at once to spare checkpoint one query per row. A row that has been moved off
// the day is missing from the result, and looking it up gives an empty text.
QHash<qint64, QString> Sim::snoozesOf(const QDate& day)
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

// Compares one call with the record. The order matters: rings and tells are entered first, then
// passed minutes are noted, then deadlines looks for alarms with neither, and last the change of
// day is followed.
void Sim::judge(Call kind, const Reading& r, qint64 soundCalls)
{
    if (setBackInst_ >= 0) {
        // Taken once, by the first call after the jump. If the clock has come back into the minute
        // of the ring by then, the scheduler saw no change and neither mark is set.
        Inst& a = inst(std::exchange(setBackInst_, -1));
        if (floorDiv(r.wallSecs, 60) != a.ringUtcMinute)
            (setBackSure_ ? a.ringSetBack : a.setBackUnsure) = true;
    }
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
        // Notes the first poll that read an alarm's minute, before the rings are entered, because
        // ring compares its own poll with it to decide whether the alarm was on time.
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
                // Holds the minutes that rang, not the alarms: where several share a minute, one
                // ring is enough for silent.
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
        // Load, day check, snooze and clear may report or mark alarms but must not ring.
        fault(Other, -1,
              QStringLiteral("rang %1 outside a poll (in a %2)")
                  .arg(rings_.join(QLatin1Char(',')), callName(kind)));
    }
    said << readMissed(r);
    // A day check that loads a new day sees its past alarms as a load does.
    const bool loadsDay = kind == Call::DayCheck && s_ && s_->alarmDay() != runDay_;
    // Has to come before followDay, which sets runDay_ to the new day and would hide that this day
    // check loaded one.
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
        // Long reports are cut: 13 entries become the first 10 and "and 3 more", while 12 are
        // shown in full.
        if (said.size() > 12) {
            const qsizetype more = said.size() - 10;
            said = said.mid(0, 10);
            said << QStringLiteral("and %1 more").arg(more);
        }
        quietCount_ = 0;
        pushLog(QStringLiteral("[true %1 | wall %2] %3%4")
                    .arg(utcText(clock_.trueMs), r.text, callName(kind),
                         said.isEmpty() ? QString()
                                        : QStringLiteral(": ") + said.join(QStringLiteral("; "))));
    }
    flushFaults();
}

// Finds the instance that rang and enters the ring. The newest instances come first, since a moved
// row has several under one id, and the match needs day, minute and a row not withdrawn. Without a
// match the ring is a fault and -1 is returned.
int Sim::ring(const QString& id, const Reading& r, qint64 pollNo)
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
        // A ring may be repeated while the clock stays in its minute. The UTC minute tells the two
        // passes of a repeated hour apart, since 02:30 has the same key in both while the UTC
        // minutes lie 60 apart. The loop finds a clock that left the minute and came back to it
        // between two polls.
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
        // Counts from the latest of the causes. If the minute began at true time 600000, a task
        // window wrote at 615000 and the alarm rang at 616000, the delay is 1000 ms and not 16000.
        // The extra 100 ms leave room for the random lateness of the timers.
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
    // Remembers whether the state file still knows of this ring; after a loss of the file, tell
    // and finalChecks no longer hold the scheduler to it.
    a.ringGen = stateGen_;
    lastRung_ = found;
    lastRingTrue_ = clock_.trueMs;
    return found;
}

void Sim::showWindow(const QString& id, int which)
{
    // A repeated ring of the same alarm leaves its window as it is and plans no second press.
    // Another alarm takes the window over, and the new serial makes a press queued for the former
    // one void.
    if (windowOpen_ && windowId_ == id && windowInst_ == which)
        return;
    windowOpen_ = true;
    windowId_ = id;
    windowInst_ = which;
    ++windowSerial_;
    if (!autoSnooze_)
        return;
    // Of 100 rings about 35 are answered within 40 s, 30 within 15 minutes and 15 within 75
    // minutes. The other 20 keep delay at -1 and are never answered, which lets the reports of
    // unanswered rings occur.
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

QStringList Sim::readMissed(const Reading& r)
{
    QStringList said;
    if (!s_)
        return said;
    const QList<MissedLine>& lines = s_->missed();
    // Skips the work when the scheduler signalled no change and the number of lines is the same.
    if (!missedDirty_ && lines.size() == missedSize_)
        return said;
    missedDirty_ = false;
    missedSize_ = lines.size();
    // An instance is a task on a day: lines may be summed up or rewritten, so only new
    // (task, day) occurrences count as tells.
    std::map<QString, int> counts;
    // Each occurrence's line: where ids repeat, one (task, day) has several lines.
    std::map<QString, QList<const MissedLine*>> linesOf;
    std::map<QString, QString> idOf;
    for (const MissedLine& line : lines) {
        for (const QString& id : line.taskIds) {
            const QString tag = idKey(id) + QLatin1Char('|') + line.day.toString(Qt::ISODate);
            ++counts[tag];
            linesOf[tag] << &line;
            idOf[tag] = id;
        }
    }
    for (const auto& [tag, n] : counts) {
        const auto before = missedCounts_.find(tag);
        // With 1 counted before and 3 now, two are new: the last two lines of the tag, at
        // positions 1 and 2. Fewer than before gives a negative number, and nothing is told.
        const int fresh = n - (before == missedCounts_.end() ? 0 : before->second);
        // The new lines come last.
        const QList<const MissedLine*>& of = linesOf[tag];
        for (int k = 0; k < fresh; ++k)
            said << tell(idOf[tag], *of[of.size() - fresh + k], r);
    }
    missedCounts_ = std::move(counts);
    // One press on OK at a time: lines that arrive while it is on its way are cleared along with
    // the earlier ones.
    if (autoClear_ && !said.isEmpty() && !clearPending_) {
        clearPending_ = true;
        schedule(clock_.trueMs + rng_.range(kSec, 10 * kMin), {Action::Clear, 0, false});
    }
    return said;
}

// Finds the instance a report line means and checks that the line may be told and gives a fitting
// reason. The text for the log is returned in all cases, even when no instance fits.
QString Sim::tell(const QString& id, const MissedLine& line, const Reading& r)
{
    const QString what =
        QStringLiteral("told %1 of %2 \"%3\" (%4)")
            .arg(idKey(id), line.day.toString(Qt::ISODate), line.time, reasonName(line.reason));
    const QList<int> cands = byId_.value(idKey(id));
    int found = -1;
    for (auto it = cands.rbegin(); it != cands.rend(); ++it) {
        const Inst& a = inst(*it);
        // A line with a time must match it exactly, and the newest such row is taken. A line
        // without one sums up a day, so all rows of the id on that day are compared.
        if (a.day == line.day && (line.time.isEmpty() || a.time == line.time)) {
            // A line for a day names an id once per row: the rows not yet told first.
            // (One told as left pending may be told again.)
            const auto toldNow = [&](const Inst& x) {
                return !x.tells.isEmpty() && x.tells.last().gen == stateGen_ &&
                       !(line.reason != Reason::EarlierDay &&
                         x.tells.last().reason == Reason::EarlierDay);
            };
            // A summed line: a row whose minute is over and that is not told yet (for an
            // earlier day's line, one still pending: where ids repeat, the line does not
            // name a row of that day already done).
            const auto fits = [&](const Inst& x) {
                if (x.withdrawn ||
                    (line.reason == Reason::EarlierDay && snoozeOf(x.rowid) != QLatin1String("0")))
                    return false;
                // Nor, for a line of one that did not ring, a row that rang or was snoozed.
                const bool rung =
                    line.reason == Reason::RangUnanswered || line.reason == Reason::RingingSetBack;
                if (!rung && (x.snoozed || (x.rings > 0 && x.ringGen == stateGen_)))
                    return false;
                return (x.minute < 0 || x.key < r.key) && !toldNow(x);
            };
            // Where ids repeat, a row never told before comes first.
            const auto rank = [&](const Inst& x) {
                return fits(x) ? (x.tells.isEmpty() ? 2 : 1) : 0;
            };
            // The first match is kept even with rank 0, so that a wrong line is still charged to
            // some row. A summed line then moves on to a row of higher rank: 2 for one that fits
            // and was never told, 1 for one that fits and was told before.
            if (found < 0 || (line.time.isEmpty() && rank(a) > rank(inst(found))))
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
    // "Left pending" is not the last word: one told so on a day the clock visited ahead of
    // time may ring or be missed when its day comes.
    const bool rangSince = line.reason != Reason::EarlierDay && !a.tells.isEmpty() &&
                           a.tells.last().reason == Reason::EarlierDay;
    if (!a.tells.isEmpty() && a.tells.last().gen == stateGen_ && !rangSince)
        fault(ToldTwice, found,
              QStringLiteral("told again at %1 (first as %2)")
                  .arg(r.text, reasonName(a.tells.last().reason)));
    if (line.reason == Reason::RingingSetBack && !a.ringSetBack && !a.setBackUnsure)
        fault(Other, found,
              QStringLiteral("told at %1 as set back while it rang, yet it %2")
                  .arg(r.text, a.rings == 0 ? QStringLiteral("never rang")
                                            : QStringLiteral("was not ringing then")));
    if (line.reason == Reason::RangUnanswered && a.ringSetBack)
        fault(Other, found,
              QStringLiteral("told at %1 as rung for a minute, yet the clock was set back while "
                             "it rang")
                  .arg(r.text));
    if (line.reason == Reason::RangUnanswered || line.reason == Reason::RingingSetBack) {
        // A snoozed alarm was answered and may not be told as unanswered, unless it had been told
        // before the snooze: the window can stay open past the ringing.
        if (a.rings == 0 || (a.snoozed && a.tells.isEmpty()))
            fault(Other, found,
                  QStringLiteral("told at %1 as rung unanswered, yet it %2")
                      .arg(r.text, a.rings == 0 ? QStringLiteral("never rang")
                                                : QStringLiteral("was snoozed")));
    } else if (a.rings > 0 && a.ringGen == stateGen_) {
        fault(ToldTwice, found, QStringLiteral("told at %1 although it rang").arg(r.text));
    }
    if (a.writtenPast && line.reason != Reason::AlreadyPassed)
        fault(Other, found,
              QStringLiteral("set after its time, yet told as %1").arg(reasonName(line.reason)));
    // An alarm's minute must be over before it is told as missed. Excepted are a minute that
    // daylight saving affects and the alarms that rang, which a clock set back can put before
    // their minute again.
    if (r.key <= a.key && line.reason != Reason::DaylightSaving &&
        line.reason != Reason::RangUnanswered && line.reason != Reason::RingingSetBack)
        fault(Early, found,
              QStringLiteral("told at %1 (%2), before its minute was over")
                  .arg(r.text, reasonName(line.reason)));
    if (a.tells.isEmpty())
        ++stats_.told;
    // Entered after the checks, which look at the tells before this one.
    a.tells << Tell{calls_, line.reason, stateGen_};
    return what;
}

// Notes which alarms of the present day a call has seen due or past. An alarm leaves the list once
// its minute is past, so each is marked once and the lists shrink over the day.
void Sim::see(const Reading& r)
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
            // The last entry fills the gap, as the order does not matter. k stays where it is, so
            // the entry moved here is looked at next.
            list[k] = list.last();
            list.removeLast();
            continue;
        }
        ++k;
    }
}

// Takes each alarm once, at the first load or poll whose minute lies after its own, and requires
// that it has rung or been told by then. A clock that jumps ahead makes everything in between due
// at once; setting it back does not bring an entry into the queue again.
void Sim::deadlines(const Reading& r)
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
        // No call has read this day, so the scheduler can know the alarm only as one of an earlier
        // day: it has to be told as such and its row left pending.
        if (lastDayCall(a.day) < 0) {
            a.earlierDay = true;
            if (a.tells.isEmpty() || a.tells.first().reason != Reason::EarlierDay)
                fault(Other, i,
                      QStringLiteral("its day was never loaded, yet it was told as %1")
                          .arg(a.tells.isEmpty() ? QStringLiteral("nothing")
                                                 : reasonName(a.tells.first().reason)));
            if (snoozeOf(a.rowid) != QLatin1String("0"))
                fault(Other, i, QStringLiteral("its day was never loaded, yet it was marked done"));
        }
    }
}

// Checks the minute a poll has just read: if nothing rang, no alarm of that minute may still be
// pending. Alarms already marked are fine when a ring, a tell or a pass explains the mark.
void Sim::silent(const Reading& r, const QSet<qint64>& rungKeys)
{
    if (rungKeys.contains(r.key))
        return;
    for (int i : byKey_.value(r.key)) {
        Inst& a = inst(i);
        if (a.createdCall > calls_ || a.withdrawn || a.knownMarked)
            continue;
        if (snoozeOf(a.rowid) == QLatin1String("1")) {
            // Set whether or not the mark was explained, so that later polls in the same minute
            // skip the row and its query.
            a.knownMarked = true;
            if (a.rings == 0 && a.tells.isEmpty() && !a.seenPast && !a.passedAny)
                fault(Silent, i,
                      QStringLiteral("marked done without ringing before its minute was over "
                                     "(found at %1)")
                          .arg(r.text));
            continue;
        }
        fault(
            Silent, i,
            QStringLiteral("pending, the poll read %1 and nothing of its minute rang").arg(r.text));
    }
}

void Sim::followDay(Call kind, const Reading& r)
{
    const QDate day = s_->alarmDay();
    // Remembers the date it complained about, so that a scheduler stuck on the wrong day gives one
    // fault per date and not one per call.
    if (day != r.date && !(dayMismatch_ == r.date)) {
        dayMismatch_ = r.date;
        fault(Other, -1,
              QStringLiteral("after a %1 that read %2 the loaded day is %3")
                  .arg(callName(kind), r.text, day.toString(Qt::ISODate)));
    }
    // A new loaded day means the former one was left, and its rows have to be settled. A day check
    // or poll that moves forward marks more than a load does, hence the two flags.
    if (runDay_.isValid() && day.isValid() && day != runDay_)
        checkpoint(runDay_, day > runDay_, kind != Call::Load);
    if (day.isValid())
        runDay_ = day;
    // The latest day ever loaded. start compares with it to notice a program begun on an earlier
    // day.
    maxDay_ = std::max(maxDay_, day);
}

// Checks the rows of a day that is being left. forward means that a later day follows, byTimer
// that a poll or day check and not a load brought it.
void Sim::checkpoint(const QDate& day, bool forward, bool byTimer)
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
        // A row must be marked when a call saw its minute pass, or when the running program moved
        // past the day by itself. A load that leaves the day or a step back asks nothing of alarms
        // not yet seen past.
        const bool need = a.seenPast || (forward && byTimer);
        if (!need || a.knownMarked)
            continue;
        // The database is read at the first row that needs it, so that a day with nothing to check
        // costs no query.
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

// Compares the table as it stands at the end with the record, for what no single call could show:
// marks that are missing, marks nothing explains, and rings or passes left unreported.
void Sim::finalChecks()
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
        // The day has not been read since the alarm was told as one of an earlier day, so nothing
        // may have marked it meanwhile.
        if (a.earlierDay && !a.tells.isEmpty() && lastDayCall(a.day) < a.tells.first().call &&
            snooze != QLatin1String("0"))
            fault(Other, int(k),
                  QStringLiteral("its day was never loaded, yet it ended marked done"));
        // Rule: a row is marked only by a ring, a snooze or a pass the scheduler saw.
        if (snooze == QLatin1String("1") && a.rings == 0 && a.tells.isEmpty() && !a.seenPast &&
            !a.passedAny && !a.earlierDay)
            fault(Other, int(k), QStringLiteral("marked done, and no ring or pass explains it"));
        // Rule: an alarm that rang its minute out in this run, unanswered, is told.
        if (a.rings > 0 && !a.snoozed && !a.ringCut && a.ringGen == stateGen_ &&
            snooze == QLatin1String("1") && !jumpedNear(a.firstRingSecs) &&
            !reasons(int(k)).contains(Reason::RangUnanswered) &&
            !reasons(int(k)).contains(Reason::RingingSetBack))
            fault(Untold, int(k), QStringLiteral("rang its minute unanswered and was not told"));
        // Rule: "left pending" is not the last word for an alarm that ends done unrung.
        if (snooze == QLatin1String("1") && a.rings == 0 && !a.tells.isEmpty() &&
            a.tells.last().reason == Reason::EarlierDay && lastDayCall(a.day) > a.tells.last().call)
            fault(Untold, int(k),
                  QStringLiteral("told as left pending, then marked done on its day untold"));
    }
    // Rule: a row whose bell the user turned off keeps its t_snooze.
    for (auto it = disarmed_.cbegin(); it != disarmed_.cend(); ++it) {
        // A row that the user armed again or that a new task took over has its t_snooze changed
        // rightly and is left out, as is a row that no longer exists.
        if (snoozes.contains(it.key()) && snoozes.value(it.key()) != it.value() &&
            !rowReused(it.key()))
            fault(Other, -1,
                  QStringLiteral("row %1, whose bell was turned off, was marked").arg(it.key()));
    }
}

bool Sim::rowReused(qint64 rowid) const
{
    for (const Inst& a : inst_)
        if (a.rowid == rowid && !a.withdrawn)
            return true;
    return false;
}

// True within half an hour of either end of a clock change, since jump stores the wall time before
// and after it. Near a change, an unanswered ring may be cut short or its report take another
// form.
bool Sim::jumpedNear(qint64 wallSecs) const
{
    for (qint64 t : jumps_)
        if (qAbs(t - wallSecs) < 30 * 60)
            return true;
    return false;
}

void Sim::perform(const Action& action)
{
    if (asleep_ && action.type != Action::Wake) {
        // The user cannot act on a sleeping machine. The action is kept and follows one to three
        // seconds after the resume, so an opened window still gets its closing.
        schedule(resumeAt_ + rng_.range(kSec, 3 * kSec), action);
        return;
    }
    switch (action.type) {
    case Action::Episode:
        // Episodes start from a loaded program. With a task window open or the program off, this
        // one waits a minute and tries again, so the chain does not break.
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
        if (run_ == Run::Unloaded) {
            if (action.flag)
                insertAheadNow();
            else
                insertNow();
        }
        break;
    case Action::Resave:
        if (run_ == Run::Unloaded)
            resaveNow();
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
            // Picks the way to end by number: 1 to 3 with the flag set, otherwise 0 or 1 with
            // equal chance. The draw depends on the order of the values in End.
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
        // A press meant for a window that has since been answered, replaced or closed carries an
        // old serial and is dropped.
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

// Gives the true time of a coming alarm that an episode can be built around, or -1. It lies more
// than 90 s ahead, leaving room for something to happen up to 50 s before it, and at most 12 hours
// ahead. Rows rung, told or withdrawn are passed over, for at most 200 steps.
qint64 Sim::anchor()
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

// Draws one kind of trouble and queues its actions: a task window (28 in 100), a sleep (14), a
// clock change (22), a restart (14), refused writes (8), a visit to a coming day (7) or plain
// running (7). Most are placed around an alarm when anchor finds one, since errors show at the
// edges of its minute.
void Sim::episode()
{
    const qint64 now = clock_.trueMs;
    const qint64 a = anchor();
    // When anchor found nothing, a is -1 and this is false, so the alarm's time is not used below.
    const bool anchored = a > now && rng_.chance(0.7);
    const qint64 u = rng_.range(0, 99);
    qint64 end = now;
    if (u < 28) {
        // A task window, often across an alarm's minute, closed in it or after it.
        qint64 open = now + rng_.range(10 * kSec, 30 * kMin);
        qint64 close = open + rng_.range(3 * kSec, 20 * kMin);
        if (anchored) {
            // Opens 3 to 50 s before the alarm. Half of the windows close within its minute, the
            // others from 61 s to 10 minutes after its start, so both a ring and a missed minute
            // can fall into the window's time.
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
            // Looks for an alarm at least two minutes after the first and stretches the sleep to
            // end up to 40 s into its minute, so that the resume finds one alarm missed and
            // another due.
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
            // a is when the wall clock would reach the alarm with the present offset. Adding the
            // distance from at to a, plus 1 to 50 s, puts the clock inside the alarm's minute
            // right after the change.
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
        // Keeps the wall clock from drifting off over many changes: one that would take it more
        // than 30 hours from true time is made in the other direction.
        if (qAbs(clock_.offsetMs + delta) > 30 * kHour)
            delta = -delta;
        schedule(at, {Action::Jump, delta, false});
        // Somewhat more than half of the changes are taken back within eight hours, so that alarms
        // come round a second time or are skipped.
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
    } else if (u < 93) {
        // The clock set ahead across midnight (or days ahead) and right again soon after;
        // alarms written then for later today and tomorrow, some told as left pending saved
        // again unchanged, and the program off or the machine asleep over the next day.
        const qint64 at = now + rng_.range(10 * kSec, kHour);
        const QDateTime wall = QDateTime::fromMSecsSinceEpoch(at + clock_.offsetMs, clock_.zone());
        // The next day starts at its first valid moment, which is not 00:00 where daylight saving
        // skips midnight. Should no start be found, twelve hours stand in for the distance.
        const qint64 toMidnight =
            wall.date().addDays(1).startOfDay(clock_.zone()).isValid()
                ? wall.date().addDays(1).startOfDay(clock_.zone()).toMSecsSinceEpoch() -
                      wall.toMSecsSinceEpoch()
                : 12 * kHour;
        const qint64 delta = rng_.chance(0.5) ? toMidnight + rng_.range(kMin, 6 * kHour)
                                              : rng_.range(1, 2) * kDay + rng_.range(-999, 999);
        const qint64 back = at + rng_.range(30 * kSec, 10 * kMin);
        schedule(at, {Action::Jump, delta, false});
        schedule(back, {Action::Jump, -delta, false});
        const qint64 open = back + rng_.range(5 * kSec, 2 * kMin);
        const qint64 close = open + rng_.range(30 * kSec, 4 * kMin);
        schedule(open, {Action::OpenWindow, 0, false});
        for (qint64 k = rng_.range(1, 4); k > 0; --k)
            schedule(rng_.range(open + 1, close - 1), {Action::Insert, 0, true});
        // Saves alarms again that were told as left pending during the visit ahead; resaveNow
        // picks them, and does nothing if there are none.
        for (qint64 k = rng_.range(0, 3); k > 0; --k)
            schedule(rng_.range(open + 1, close - 1), {Action::Resave, 0, false});
        schedule(close, {Action::CloseWindow, 0, false});
        const qint64 away = close + rng_.range(kMin, 3 * kHour);
        const qint64 length = rng_.range(8 * kHour, 40 * kHour);
        if (rng_.chance(0.5))
            schedule(away, {Action::Exit, length, rng_.chance(0.3)});
        else
            schedule(away, {Action::Sleep, length, false});
        end = away + length;
    } else {
        end = now + rng_.range(10 * kMin, 4 * kHour);
    }
    if (rng_.chance(0.3))
        keepStateCopy();
    // Each episode queues the next one, a minute to two hours after its own end, so they do not
    // run into each other by plan.
    schedule(std::max(end, now) + rng_.range(kMin, 2 * kHour), {Action::Episode, 0, false});
}

// Picks a time near the given minute: earlier in 35 of 100 draws, the same minute in 25, later in
// 40. The ends are clamped to the day: minute 20 less 45 becomes "00:00".
QString Sim::randomTime(int minute)
{
    const qint64 u = rng_.range(0, 99);
    if (u < 35)
        return timeText(std::max(0, minute - int(rng_.range(1, 90))));
    if (u < 60)
        return timeText(minute);
    return timeText(std::min(1439, minute + int(rng_.range(1, 40))));
}

// Writes an alarm from the open task window, mostly for today, at times for yesterday, last year
// or tomorrow, so that some are already past when they are set.
void Sim::insertNow()
{
    const Reading r = readingOf(clock_.wallNow());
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

void Sim::insertAheadNow()
{
    const Reading r = readingOf(clock_.wallNow());
    // Below 1430 the range from two minutes ahead to 1439 is not empty: at 1429 it still holds
    // 1431 to 1439. Later in the day the alarm goes to tomorrow.
    const bool today = r.minute < 1430 && rng_.chance(0.5);
    const QDate day = today ? r.date : r.date.addDays(1);
    const int minute = today ? int(rng_.range(r.minute + 2, 1439)) : int(rng_.range(0, 1439));
    const int i = alarm(day, timeText(minute));
    markIfPast(i, r);
    note(QStringLiteral("task window writes %1").arg(describe(i)));
    written(at(i).id);
    checkToldAsSet(i);
}

// Saves an alarm unchanged that was told as one of an earlier day while the clock was ahead and
// whose time is still to come. move records it as a new instance, which has to ring or be told in
// its own right. Nothing happens if no row qualifies or the row is already marked.
void Sim::resaveNow()
{
    const Reading r = readingOf(clock_.wallNow());
    QList<int> told;
    for (qsizetype k = qsizetype(inst_.size()) - 1; k >= 0 && k >= qsizetype(inst_.size()) - 3000;
         --k) {
        const Inst& a = at(int(k));
        if (a.withdrawn || a.id.isEmpty() || a.minute < 0 || a.day < r.date || a.tells.isEmpty() ||
            a.tells.last().reason != Reason::EarlierDay || byId_.value(idKey(a.id)).size() > 1 ||
            (a.day == r.date && a.minute <= r.minute))
            continue;
        told << int(k);
    }
    if (told.isEmpty())
        return;
    const int i = told[rng_.range(0, told.size() - 1)];
    if (snoozeOf(at(i).rowid) != QLatin1String("0"))
        return;
    move(i, at(i).day, at(i).time);
}

// Remembers that the alarm was set after its time, for which the scheduler owes the report
// AlreadyPassed at once. The current minute is not past yet, and a text that is no time counts as
// past only on an earlier day. Rows without an id are left out.
void Sim::markIfPast(int i, const Reading& r)
{
    Inst& a = inst(i);
    if (a.id.isEmpty())
        return;
    a.writtenPast = a.day < r.date || (a.day == r.date && a.minute >= 0 && a.minute < r.minute);
}

// Called after written, when the report for the new row must already be there. The faults are
// flushed here because no judge follows to do it.
void Sim::checkToldAsSet(int i)
{
    const Inst& a = at(i);
    if (a.writtenPast && (a.tells.isEmpty() || a.tells.last().reason != Reason::AlreadyPassed))
        fault(Untold, i, QStringLiteral("set after its time and not told so"));
    flushFaults();
}

// Makes one random change in the task editor. In 45 of 100 cases it aims at the alarm in the open
// bell window, so that edits hit an alarm while it rings.
void Sim::editNow()
{
    const Reading r = readingOf(clock_.wallNow());
    int target = -1;
    const qint64 pick = rng_.range(0, 99);
    if (pick < 45 && windowOpen_ && windowInst_ >= 0 && !at(windowInst_).withdrawn)
        target = windowInst_;
    for (int tries = 0; target < 0 && tries < 40 && !inst_.empty(); ++tries) {
        const int i = int(
            rng_.range(std::max<qint64>(0, qint64(inst_.size()) - 400), qint64(inst_.size()) - 1));
        const Inst& a = at(i);
        if (a.withdrawn || a.id.isEmpty() || a.minute < 0)
            continue;
        // A draw below 75 wants an alarm still to come, one from 75 on wants one that rang, was
        // told or lies on an earlier day. Up to 40 of the latest 400 instances are tried; without
        // a hit no edit is made.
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
    // The number drawn becomes the enumerator directly, so the range has to grow along with Edit.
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

// Sets a done alarm of an earlier day to a time today, as for a task that comes round again. The
// row and its id stay the same, so the scheduler has to treat it as new although it may have told
// or rung the id before. Up to 30 instances are tried.
void Sim::rearmNow()
{
    const Reading r = readingOf(clock_.wallNow());
    for (int tries = 0; tries < 30 && !inst_.empty(); ++tries) {
        const int i = int(
            rng_.range(std::max<qint64>(0, qint64(inst_.size()) - 3000), qint64(inst_.size()) - 1));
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

// Texts that minuteOf refuses although a looser reader might find a time in them: "-3:01" has the
// right length and colon but a sign for a digit, the other two are six characters long.
QString Sim::notATime()
{
    static const QString texts[] = {QStringLiteral("-3:01"), QStringLiteral("7.5:30"),
                                    QStringLiteral("1e1:05")};
    return texts[rng_.range(0, 2)];
}

// Fills the table with random alarms: 2 to 6 a day before startDay, 70 to 130 from it on. Besides
// plain ones it adds the hard cases: the ends of the day, shared minutes, the daylight-saving
// hour, repeated and Null ids, and texts that are no time.
void Sim::populate(const QDate& from, const QDate& to, const QDate& startDay)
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
                // The first local time after the change is 03:00 when 02:00 to 02:59 was skipped,
                // so one hour is taken off; it is 02:00 when that hour is repeated, which is then
                // the hour itself. Either way the alarms below fall into the hour affected, on its
                // edges and just before it.
                const int hour = local.hour() - (local.hour() >= 3 ? 1 : 0);
                for (int k = 0; k < 4; ++k)
                    minutes << hour * 60 + int(rng_.range(0, 59));
                minutes << hour * 60 + 59 << hour * 60 - 1 << hour * 60;
            }
            while (minutes.size() < n) {
                // About one in seven repeats a minute already chosen, so that several alarms ring
                // together.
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
                // The two rows under one id must differ in day or minute, or a ring could not be
                // matched to one of them. The search wraps round from 1439 to 0.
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
                // The row without an id gets a minute of its own, so its ring is not mixed up with
                // that of another alarm.
                while (minutes.contains(m))
                    m = (m + 1) % 1440;
                alarm(d, timeText(m), true);
                nullDays_.insert(d);
            }
            // These rows and the two below are bait: bell off, or already done. They have no
            // instance, so a ring for one is reported as a fault.
            for (int k = 0; k < 4; ++k)
                row(d, timeText(int(rng_.range(0, 1439))), QStringLiteral("No"),
                    QStringLiteral("0"));
            for (int k = 0; k < 2; ++k)
                row(d, timeText(int(rng_.range(0, 1439))), QStringLiteral("Yes"),
                    QStringLiteral("1"));
        }
    });
}

QDateTime local(const QTimeZone& zone, const QString& iso)
{
    const QDateTime t = QDateTime::fromString(iso, Qt::ISODate);
    return QDateTime(t.date(), t.time(), zone);
}

// Prints the faults and the events that led to the first one, and returns the first fault's text.
// An empty result means no faults, so a test can compare it with an empty string.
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

Month runMonth(const QTimeZone& zone, const QDate& from, int hour, quint64 seed)
{
    QElapsedTimer timer;
    timer.start();
    Sim sim(zone, QDateTime(from, QTime(hour, 17, 23), zone), seed);
    sim.scenario(from, from.addDays(30));
    // The members in braces are evaluated from left to right, so the time is taken before verdict
    // prints anything.
    Month month{sim.stats(), timer.elapsed(), sim.faultCount(), verdict(sim)};
    const Stats& st = month.stats;
    qInfo("%s: %lld calls, %lld polls, %lld wake-ups (at most %lld in an idle minute, %lld to "
          "make the bell ready), %lld due, %lld rang on time, %lld told, %lld faults, %lld ms",
          QTest::currentDataTag(), st.calls, st.polls, st.wakes, st.maxIdleWakes, st.prepares,
          st.due, st.onTime, st.told, st.total(), month.ms);
    return month;
}

void addMonthColumns()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<int>("hour");
    QTest::addColumn<quint64>("seed");
}

// Runs the month described by the current row of the test's data table, whose columns
// addMonthColumns declares.
std::optional<Month> runRowMonth()
{
    QFETCH(QString, zone);
    QFETCH(QDate, from);
    QFETCH(int, hour);
    QFETCH(quint64, seed);
    const QTimeZone tz(zone.toLatin1());
    // QVERIFY would return without a value, which this function cannot do, so the function behind
    // the macro is called directly. It records the failure, and the empty result tells the caller
    // to stop.
    if (!QTest::qVerify(tz.isValid(), "tz.isValid()", qPrintable(zone), __FILE__, __LINE__))
        return std::nullopt;
    return runMonth(tz, from, hour, seed);
}

} // namespace kiv::sim
