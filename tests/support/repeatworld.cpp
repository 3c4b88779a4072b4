// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/repeatworld.h"

#include "base/error.h"
#include "store/repeat.h"
#include "store/tasks.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace kiv::sim
{

namespace
{
// The rule text handed to the scheduler's side. Each case must name the same days as the matching
// branch of daysOf(), which the rings are judged against; change one and the other has to follow.
QString ruleOf(RepeatWorld::Pattern pattern)
{
    switch (pattern) {
    case RepeatWorld::Pattern::Daily:
        return QStringLiteral("FREQ=DAILY;WKST=MO");
    case RepeatWorld::Pattern::Weekdays:
        return QStringLiteral("FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;WKST=MO");
    case RepeatWorld::Pattern::MonthlyOn31:
        // A plain BYMONTHDAY=31 would skip the short months. The set 28 to 31 with BYSETPOS=-1
        // takes the last day that exists: 31 January, 28 or 29 February, 30 April.
        return QStringLiteral("FREQ=MONTHLY;BYMONTHDAY=28,29,30,31;BYSETPOS=-1;WKST=MO");
    case RepeatWorld::Pattern::YearlyOn29February:
        // The same device for a year: 29 February in a leap year, 28 February in the others.
        return QStringLiteral("FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=28,29;BYSETPOS=-1;WKST=MO");
    }
    return {};
}

// The days of a pattern from first on, by the calendar alone.
QList<QDate> daysOf(RepeatWorld::Pattern pattern, const QDate& first, const QDate& last)
{
    // Worked out without the rule text, so that a mistake in expanding the rule cannot also creep
    // into the expected days. The list is in ascending order, which occAt() relies on.
    QList<QDate> days;
    using P = RepeatWorld::Pattern;
    if (pattern == P::Daily || pattern == P::Weekdays) {
        for (QDate d = first; d <= last; d = d.addDays(1)) {
            // dayOfWeek() counts from Monday as 1, so up to 5 means Monday to Friday.
            if (pattern == P::Daily || d.dayOfWeek() <= 5)
                days << d;
        }
    } else if (pattern == P::MonthlyOn31) {
        // Steps from the 1st of each month, because addMonths() shortens a day that does not
        // exist: from 31 January it would reach 28 February and then stay on the 28th.
        for (QDate m(first.year(), first.month(), 1); m <= last; m = m.addMonths(1)) {
            const QDate d(m.year(), m.month(), std::min(31, m.daysInMonth()));
            if (d >= first)
                days << d;
        }
    } else {
        for (int y = first.year(); y <= last.year(); ++y) {
            const QDate d(y, 2, QDate::isLeapYear(y) ? 29 : 28);
            // The pattern's day in the first year may lie before the start: from 15 March 2024 the
            // first one is 28 February 2025.
            if (d >= first)
                days << d;
        }
    }
    return days;
}

QString hm(const QTime& t)
{
    return t.toString(QStringLiteral("HH:mm"));
}
} // namespace

// The simulated clock starts at the instant startLocal stands for. The seed drives the random
// choices in scenario() and runFor(), so the same arguments give the same choices again.
RepeatWorld::RepeatWorld(const QTimeZone& zone, const QDateTime& startLocal, quint64 seed,
                         Loader loader)
    : clock_(zone, startLocal.toMSecsSinceEpoch()), rng_(seed), loader_(std::move(loader))
{
    dbPath_ = QDir(dir_.path()).filePath(QStringLiteral("kiv.mdb"));
    statePath_ = QDir(dir_.path()).filePath(QStringLiteral("kiv.state"));
    {
        QFile file(dbPath_);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot make %s", qPrintable(dbPath_));
    }
    db_ = Connection::Open(dbPath_);
    // SQLite no longer waits for the disk after a write. Nothing is lost by it here, as stop(true)
    // drops only the scheduler object while this connection stays open.
    db_->Execute(QStringLiteral("pragma synchronous=off"));
    db_->Execute(QStringLiteral(
        "create table kiv_master (t_id text not null primary key, t_desc text, t_grade text,"
        " t_alarm text, t_date text, t_time text, t_snooze text)"));
    db_->Execute(QStringLiteral("create table kiv_grade (t_grade text)"));
    db_->Execute(QStringLiteral("insert into kiv_grade (t_grade) values ('Normal')"));
    // The latest wall time reached so far. It does not go back when the clock is set back, and
    // judgeLines() needs it for that reason.
    maxWallMs_ = clock_.wallMs();
}

RepeatWorld::~RepeatWorld()
{
    // The scheduler reaches the database through a callback that dereferences db_, so it must go
    // first.
    s_.reset();
    db_.reset();
}

// Adds a repeating task: works out its expected occurrences, stores its row at the first of them,
// writes its rule, and tells the scheduler if one is running. Returns the task's index in tasks_.
int RepeatWorld::task(Pattern pattern, const QDate& first, const QTime& time)
{
    Task t;
    // "2020" and a number padded to ten digits: the first task is 20200000000001.
    t.id = QStringLiteral("2020%1").arg(tasks_.size() + 1, 10, 10, QLatin1Char('0'));
    t.pattern = pattern;
    t.time = time;
    const QTimeZone& zone = clock_.zone();
    // Occurrences are known for three years from the first day. A run has to end within them,
    // since a later ring would match none and count as a fault.
    for (const QDate& day : daysOf(pattern, first, first.addYears(3))) {
        Occ occ;
        const QList<qint64> starts = minuteStarts(zone, day, time.hour() * 60 + time.minute());
        if (!starts.isEmpty()) {
            // Read twice: rung in its first pass.
            occ.utcMs = starts.first();
            occ.date = day;
            occ.time = hm(time);
        } else {
            // Skipped by the clock: at the gap's end, stored as the clock reads it there.
            const qint64 naive = QDateTime(day, time, QTimeZone::utc()).toMSecsSinceEpoch();
            // The wall reading is taken as if it were UTC, then moved back 16 hours, more than any
            // zone is ahead of UTC, so the search starts before the gap. For 02:30 in Berlin on 31
            // March 2024 it starts at 10:30 UTC on the 30th and finds the change at 01:00 UTC on
            // the 31st, which the clock reads as 03:00.
            const QTimeZone::OffsetData change = zone.nextTransition(
                QDateTime::fromMSecsSinceEpoch(naive - 16 * kHour, QTimeZone::utc()));
            occ.utcMs = change.atUtc.toMSecsSinceEpoch();
            const QDateTime at = QDateTime::fromMSecsSinceEpoch(occ.utcMs, zone);
            occ.date = at.date();
            occ.time = hm(at.time());
        }
        t.occs << occ;
    }
    const Occ& firstOcc = t.occs.first();
    db_->Execute(QStringLiteral("insert into kiv_master (t_id, t_desc, t_grade, t_alarm, t_date,"
                                " t_time, t_snooze) values (?, ?, 'Normal', 'Yes', ?, ?, '0')"),
                 {t.id, QStringLiteral("Repeating %1").arg(tasks_.size() + 1),
                  store::tasks::dateText(firstOcc.date), firstOcc.time});
    // The rule keeps the time asked for, even when the first occurrence was moved out of a gap and
    // the row holds another. UTC only carries the digits here: it has no gaps, so 02:30 stays
    // 02:30.
    store::repeat::writeRule(
        *db_, t.id,
        {ruleOf(pattern),
         QDateTime(first, time, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm"))});
    // Must come before the call below, whose judging looks the task up in tasks_.
    tasks_ << t;
    if (s_)
        call([&] { s_->tasksWritten({t.id}); }, true);
    return int(tasks_.size() - 1);
}

void RepeatWorld::start()
{
    // A second start does nothing, so finish() can call this whether or not the scheduler runs.
    if (s_)
        return;
    // Each start uses the same database and state path, so a new scheduler finds what the one
    // before it left there.
    s_ = std::make_unique<Scheduler>(
        clock_, sound_, [this]() -> Connection& { return *db_; },
        [] { return QStringLiteral("Bell 1"); }, statePath_, QStringLiteral("kiv.mdb"));
    s_->setExpanderLoader(loader_);
    // Rings are only collected here and judged once the call has returned. The hook is set before
    // load(), so that a ring during loading is collected too.
    s_->hooks.ring = [this](const QString& id) { rings_ << id; };
    ringingId_.clear();
    call([this] { s_->load(); }, true);
}

void RepeatWorld::stop(bool kill)
{
    if (!s_)
        return;
    // A kill skips shutdown(), as when the program ends without a chance to save.
    if (!kill)
        s_->shutdown();
    // The missed lines belong to the scheduler, so they are read before it is destroyed.
    judgeLines();
    s_.reset();
    ringingId_.clear();
}

// The true time at which the scheduler is to be polled next; kNever while it is stopped, which
// lets runFor() go straight to its target.
qint64 RepeatWorld::nextCall() const
{
    if (!s_)
        return kNever;
    const std::optional<kiv::alarm::NextMoment> next = s_->nextMoment();
    if (!next)
        return clock_.trueMs + 2 * kSec;
    // The scheduler names a moment by the wall clock, while runFor() counts true time. With the
    // clock one hour fast, a moment at 09:00 comes when the true time is 08:00.
    const qint64 at = next->at.toMSecsSinceEpoch() - clock_.offsetMs;
    // At least 100 ms ahead, so that a moment already due cannot hold runFor() in place; at most
    // six hours, so that a far moment still leaves polls in between.
    return std::clamp(at, clock_.trueMs + 100, clock_.trueMs + 6 * kHour);
}

void RepeatWorld::runFor(qint64 ms)
{
    const qint64 target = clock_.trueMs + ms;
    for (;;) {
        const qint64 next = nextCall();
        if (next > target) {
            clock_.trueMs = target;
            break;
        }
        clock_.trueMs = next;
        call([this] { s_->poll(); }, true);
        // The alarm window: "S n o o z e" at any moment, "remind me again", or nothing.
        if (!ringingId_.isEmpty() && s_) {
            // Taken and cleared before the user's answer is played, because the nested runFor()
            // calls below may bring another ring and answer it themselves.
            const QString id = std::exchange(ringingId_, {});
            const int pick = int(rng_.range(0, 99));
            Task* task = nullptr;
            for (Task& t : tasks_)
                task = t.id == id ? &t : task;
            if (!task)
                continue;
            // Of 100 picks, 45 snooze within 55 seconds, 10 snooze only after 62 seconds or more,
            // 20 ask to be reminded, and the other 25 do nothing.
            if (pick < 45) {
                runFor(rng_.range(0, 55) * kSec);
                if (s_)
                    call([&] { s_->snooze(id); }, true);
            } else if (pick < 55) {
                // Late: the ringing ended, the window stayed open.
                runFor(rng_.range(62, 300) * kSec);
                if (s_)
                    call([&] { s_->snooze(id); }, true);
            } else if (pick < 75) {
                // -1 stands for the same time tomorrow; remind() treats it apart from the minutes.
                static const int kMinutes[] = {5, 10, 15, 30, 60, -1};
                remind(*task, kMinutes[rng_.range(0, 5)]);
            }
        }
    }
}

// Plays "remind me again": moves the task's row to the new date and time and tells the scheduler.
// It needs a running scheduler, which runFor() has checked before calling.
void RepeatWorld::remind(Task& task, int minutes)
{
    const QDateTime now = clock_.now();
    QDate date;
    QString time;
    if (minutes < 0) {
        date = now.date().addDays(1);
        time = hm(now.time());
    } else {
        // The seconds are dropped first: 5 minutes asked for at 09:00:40 give 09:05. The minutes
        // are added to the instant, not to the clock's reading, so a clock change in between is
        // counted correctly.
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(
            clock_.wallMs() / kMin * kMin + qint64(minutes) * kMin, clock_.zone());
        date = at.date();
        time = hm(at.time());
    }
    const QList<qint64> starts = minuteStarts(clock_.zone(), date, minuteOf(time));
    // Tomorrow's clock may skip this minute; then no reminder is made and the row stays as it is.
    if (starts.isEmpty())
        return;
    Reminder reminder{date, time, starts.first()};
    // The occurrences up to the reminder pass under it.
    for (Occ& occ : task.occs) {
        // After a ring at 09:00, a reminder for 09:00 tomorrow also covers tomorrow's own
        // occurrence, so that one is excused from ringing. Occurrences more than a minute past are
        // not excused: they still have to be told.
        if (occ.utcMs <= reminder.utcMs && occ.rangMinute < 0 && !occ.told &&
            occ.utcMs > clock_.wallMs() - kMin)
            occ.exempt = true;
    }
    // Recorded before the scheduler hears of it, since the judging after that call must recognise
    // the row's new time as a reminder.
    task.reminders << reminder;
    ++remindedCount_;
    store::tasks::updateColumn(*db_, store::tasks::Column::Date, task.id,
                               store::tasks::dateText(date));
    store::tasks::updateColumn(*db_, store::tasks::Column::Time, task.id, time);
    store::tasks::setSnooze(*db_, task.id, QStringLiteral("0"));
    call([&] { s_->tasksWritten({task.id}); }, true);
}

void RepeatWorld::sleep(qint64 ms)
{
    // Nothing is polled while asleep, however many occurrences go by; the single poll on waking
    // has to account for them all.
    clock_.trueMs += ms;
    clock_.asleepMs += ms;
    if (s_)
        call([this] { s_->poll(); }, true);
}

void RepeatWorld::jump(qint64 ms)
{
    // Only the wall clock's offset changes. True time stands still, so this is a clock being set,
    // not time passing.
    clock_.offsetMs += ms;
    lastJumpTrue_ = clock_.trueMs;
    if (s_)
        call([this] { s_->poll(); }, true);
}

void RepeatWorld::call(const std::function<void()>& f, bool judge)
{
    rings_.clear();
    try {
        f();
    } catch (const Error& error) {
        // An error from the scheduler counts as a fault and the run goes on, so one seed can show
        // more than one fault.
        fault(QStringLiteral("the scheduler threw: %1").arg(error.message()));
    }
    // Raised before the judging, which compares told occurrences with it.
    maxWallMs_ = std::max(maxWallMs_, clock_.wallMs());
    afterCall(judge);
}

void RepeatWorld::afterCall(bool judge)
{
    // The order matters: the lines are checked against the rings just recorded, and the rows
    // against both what rang and what was told.
    judgeRings();
    judgeLines();
    if (judge && s_) {
        for (Task& task : tasks_)
            judgeRow(task);
    }
}

int RepeatWorld::occAt(const Task& task, const QDate& date, const QString& time) const
{
    for (qsizetype k = 0; k < task.occs.size(); ++k) {
        if (task.occs[k].date == date && task.occs[k].time == time)
            return int(k);
        // Occurrences are in date order, so a later date ends the search.
        if (task.occs[k].date > date)
            break;
    }
    return -1;
}

int RepeatWorld::reminderAt(const Task& task, const QDate& date, const QString& time) const
{
    // Reminders are kept in the order they were made, not by date, so the whole list is searched.
    for (qsizetype k = 0; k < task.reminders.size(); ++k) {
        if (task.reminders[k].date == date && task.reminders[k].time == time)
            return int(k);
    }
    return -1;
}

void RepeatWorld::judgeRings()
{
    const QDateTime now = clock_.now();
    // The minute is numbered from the epoch, because the clock's reading is not enough: when the
    // clock goes back, 02:30 comes twice with the same date and text but with numbers 60 apart.
    const qint64 minute = clock_.wallMs() / kMin;
    // Several rings of one task within a single call count as one.
    rings_.removeDuplicates();
    for (const QString& id : std::as_const(rings_)) {
        for (Task& task : tasks_) {
            if (task.id != id)
                continue;
            const QString time = hm(now.time());
            const int r = reminderAt(task, now.date(), time);
            // A reminder is looked up before the occurrences, so when both fall on the same minute
            // the ring is put down to the reminder.
            if (r >= 0 && !task.reminders[r].told) {
                if (!task.reminders[r].rang)
                    ringingId_ = id;
                task.reminders[r].rang = true;
                continue;
            }
            const int k = occAt(task, now.date(), time);
            if (k < 0) {
                fault(QStringLiteral("%1 rang at %2, which is none of its occurrences")
                          .arg(id, wallText()));
                continue;
            }
            Occ& occ = task.occs[k];
            if (occ.told)
                fault(QStringLiteral("%1 rang at %2 after it was told").arg(id, wallText()));
            // Ringing on within the same minute is allowed. The same reading in another minute,
            // after the clock went back, is a second ring and a fault.
            if (occ.rangMinute >= 0 && occ.rangMinute != minute)
                fault(QStringLiteral("%1 rang twice: at %2 again").arg(id, wallText()));
            if (occ.rangMinute < 0) {
                ++rangCount_;
                ringingId_ = id;
                occ.rangMinute = minute;
            }
        }
    }
}

void RepeatWorld::judgeLines()
{
    if (!s_)
        return;
    for (const MissedLine& line : s_->missed()) {
        // The scheduler lists the same lines at every call, so a line is known by its whole
        // content and judged once. The set outlives stop() and start(), so a line that comes back
        // after a restart is not judged again.
        const QString sign = QStringLiteral("%1|%2|%3|%4|%5|%6")
                                 .arg(line.day.toString(Qt::ISODate), line.time)
                                 .arg(line.count)
                                 .arg(line.lastDay.toString(Qt::ISODate))
                                 .arg(int(line.reason))
                                 .arg(line.taskIds.join(QLatin1Char(',')));
        if (linesSeen_.contains(sign))
            continue;
        linesSeen_.insert(sign);
        if (line.reason == Reason::RepeatFailed) {
            fault(QStringLiteral("a rule could not be used: %1").arg(line.text()));
            continue;
        }
        for (Task& task : tasks_) {
            if (line.taskIds != QStringList{task.id})
                continue;
            const int k = occAt(task, line.day, line.time);
            const int r = reminderAt(task, line.day, line.time);
            // These two reasons report a ring, not a miss: the occurrence or reminder must have
            // rung, and the line must stand for just one. Nothing is marked as told.
            if (line.reason == Reason::RangUnanswered || line.reason == Reason::RingingSetBack) {
                const bool rang =
                    (k >= 0 && task.occs[k].rangMinute >= 0) || (r >= 0 && task.reminders[r].rang);
                if (!rang || line.count != 1)
                    fault(QStringLiteral("told as rung, but it did not ring: %1").arg(line.text()));
                continue;
            }
            QList<int> covered;
            if (k >= 0) {
                // A line may stand for a run of occurrences: a count of 3 that starts at index 4
                // covers 4, 5 and 6.
                for (int j = k; j < k + line.count && j < task.occs.size(); ++j)
                    covered << j;
            } else if (r >= 0) {
                task.reminders[r].told = true;
                // The reminder itself is one of the count, so a count of 3 covers it and the next
                // two occurrences after it.
                for (int j = 0; j < task.occs.size() && covered.size() < line.count - 1; ++j) {
                    if (task.occs[j].utcMs > task.reminders[r].utcMs)
                        covered << j;
                }
            } else {
                fault(QStringLiteral("told of no occurrence: %1").arg(line.text()));
                continue;
            }
            ++missedLines_;
            for (const int j : std::as_const(covered)) {
                Occ& occ = task.occs[j];
                if (occ.told)
                    fault(QStringLiteral("told twice: %1 (%2 %3)")
                              .arg(line.text(), occ.date.toString(Qt::ISODate), occ.time));
                if (occ.rangMinute >= 0)
                    fault(QStringLiteral("rang and told: %1").arg(line.text()));
                // Compared with the latest wall time ever reached, not the present one: an
                // occurrence told at 10:00 was told rightly even if the clock is then set back to
                // 08:00.
                if (occ.utcMs > maxWallMs_)
                    fault(QStringLiteral("told before it came: %1").arg(line.text()));
                occ.told = true;
                ++toldCount_;
            }
            if (line.count > 1 && !covered.isEmpty() &&
                line.lastDay != task.occs[covered.last()].date)
                fault(QStringLiteral("the run's last day is wrong: %1").arg(line.text()));
        }
    }
}

// Checks that the stored row points at a reminder still to be kept or at the occurrence now due or
// next, with none before it left unaccounted for.
void RepeatWorld::judgeRow(Task& task)
{
    const store::Recordset rows = db_->Execute(
        QStringLiteral("select substr(t_date, 1, 10) as d, t_time, t_snooze from kiv_master"
                       " where t_id = ?"),
        {task.id});
    if (rows.Eof()) {
        fault(QStringLiteral("%1 has no row").arg(task.id));
        return;
    }
    const QDate date = store::tasks::parseDate(rows.Fields(QStringLiteral("d")).toString());
    const QString time = rows.Fields(QStringLiteral("t_time")).toString();
    const QString snooze = rows.Fields(QStringLiteral("t_snooze")).toString();
    const QString held = QStringLiteral("%1 %2 %3").arg(date.toString(Qt::ISODate), time, snooze);
    if (snooze != QLatin1String("0")) {
        fault(QStringLiteral("%1 is marked done at %2: %3").arg(task.id, wallText(), held));
        // Put back to "0" so that the same fault is not counted again at each later call.
        store::tasks::setSnooze(*db_, task.id, QStringLiteral("0"));
        return;
    }
    // A reminder: held until it has rung its minute (or was told).
    const int r = reminderAt(task, date, time);
    if (r >= 0 && !task.reminders[r].told &&
        (!task.reminders[r].rang || clock_.wallMs() < task.reminders[r].utcMs + kMin))
        return;
    const int k = occAt(task, date, time);
    if (k < 0) {
        fault(QStringLiteral("%1's row holds %2, none of its occurrences (at %3)")
                  .arg(task.id, held, wallText()));
        return;
    }
    // Each occurrence before the row's own must have rung, been told or been excused. One that was
    // not is reported and then excused, so it counts once.
    for (int j = 0; j < k; ++j) {
        Occ& occ = task.occs[j];
        if (occ.rangMinute < 0 && !occ.told && !occ.exempt) {
            fault(QStringLiteral("%1 skipped its occurrence %2 %3 (the row holds %4 at %5)")
                      .arg(task.id, occ.date.toString(Qt::ISODate), occ.time, held, wallText()));
            occ.exempt = true;
        }
    }
    const Occ& occ = task.occs[k];
    const qint64 minute = clock_.wallMs() / kMin;
    // An occurrence has its whole minute to ring: one at 09:00 is over from 09:01:00. If it rang,
    // the row may keep it until that minute ends.
    const bool over = clock_.wallMs() >= occ.utcMs + kMin;
    if (occ.told || (occ.rangMinute >= 0 && occ.rangMinute != minute) ||
        (over && occ.rangMinute < 0))
        fault(QStringLiteral("%1's row still holds its passed occurrence %2 at %3")
                  .arg(task.id, held, wallText()));
}

void RepeatWorld::finish()
{
    // The scheduler may be stopped at this point; it is started again so that it can still tell
    // what it missed.
    start();
    runFor(3 * kMin);
    judgeLines();
    const qint64 wall = clock_.wallMs();
    for (const Task& task : std::as_const(tasks_)) {
        for (const Occ& occ : task.occs) {
            // The last two minutes are left out, as an occurrence there may still be about to ring
            // or be told. The three minutes run above give older ones their chance.
            if (occ.utcMs + 2 * kMin < wall && occ.rangMinute < 0 && !occ.told && !occ.exempt)
                fault(QStringLiteral("%1's occurrence %2 %3 neither rang nor was told")
                          .arg(task.id, occ.date.toString(Qt::ISODate), occ.time));
        }
    }
}

qint64 RepeatWorld::occurrencesJudged() const
{
    qint64 n = 0;
    const qint64 wall = clock_.wallMs();
    for (const Task& task : tasks_) {
        for (const Occ& occ : task.occs)
            n += occ.utcMs < wall;
    }
    return n;
}

void RepeatWorld::scenario(const QDate& to)
{
    // The end is read from the wall clock, so jumps count towards it as well as time run.
    while (clock_.now().date() < to) {
        // Of 100 picks, 70 run for up to six hours, 6 sleep, 6 set the clock forward, 3 set it
        // back, 5 stop and restart, 5 save an edit and 5 run for some seconds. An edit that has no
        // scheduler or task to work on becomes a short run.
        const int pick = int(rng_.range(0, 99));
        if (pick < 70) {
            runFor(rng_.range(1, 360) * kMin);
        } else if (pick < 76) {
            sleep(rng_.range(1, 4 * 24 * 60) * kMin);
        } else if (pick < 82) {
            jump(rng_.range(1, 36 * 60) * kMin);
        } else if (pick < 85) {
            jump(-rng_.range(1, 20 * 60) * kMin);
        } else if (pick < 90) {
            stop(rng_.chance(0.6));
            // Off for a while: nothing calls the scheduler.
            clock_.trueMs += rng_.range(0, 3 * 24 * 60) * kMin;
            start();
        } else if (pick < 95 && s_ && !tasks_.isEmpty()) {
            // The editor saves the task (its description only): nothing changes.
            const Task& task = tasks_[rng_.range(0, tasks_.size() - 1)];
            store::tasks::updateColumn(*db_, store::tasks::Column::Desc, task.id,
                                       QStringLiteral("Edited %1").arg(rng_.range(0, 999)));
            call([&] { s_->tasksWritten({task.id}); }, true);
        } else {
            runFor(rng_.range(1, 30) * kSec);
        }
    }
}

QString RepeatWorld::wallText() const
{
    return clock_.wallNow().toString(Qt::ISODate);
}

void RepeatWorld::fault(const QString& text)
{
    // Every fault is counted, but only the first 40 are kept as text, so a badly broken run stays
    // readable.
    ++faults_;
    if (faultTexts_.size() < 40)
        faultTexts_ << QStringLiteral("[%1] %2").arg(wallText(), text);
}

RepeatRun runRepeating(const QTimeZone& zone, const QDate& from, const QDate& to, quint64 seed,
                       RepeatWorld::Loader loader)
{
    // The start at 06:17:23 falls between the tasks' times: the 02:30 one begins with an
    // occurrence already past, while the others are still to come that day or later.
    RepeatWorld world(zone, QDateTime(from, QTime(6, 17, 23), zone), seed, std::move(loader));
    world.task(RepeatWorld::Pattern::Daily, from, QTime(9, 0));
    // 02:30 lies in the hour that many zones skip or repeat when their clocks change, so this task
    // meets both cases.
    world.task(RepeatWorld::Pattern::Daily, from, QTime(2, 30));
    world.task(RepeatWorld::Pattern::Weekdays, from, QTime(7, 45));
    world.task(RepeatWorld::Pattern::MonthlyOn31, from, QTime(12, 0));
    world.task(RepeatWorld::Pattern::YearlyOn29February, from, QTime(8, 0));
    world.start();
    world.scenario(to);
    world.finish();
    RepeatRun run{world.occurrencesJudged(), world.rang(),   world.told(),
                  world.reminded(),          world.faults(), world.verdict()};
    qInfo("%s: %lld occurrences judged, %lld rang, %lld told, %lld reminders, %lld faults",
          QTest::currentDataTag(), run.judged, run.rang, run.told, run.reminded, run.faults);
    return run;
}

} // namespace kiv::sim
