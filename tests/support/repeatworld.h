// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The simulation's world of repeating alarms: the real scheduler over a real task database with
// rules in kiv_repeat, driven as the program drives it (its polls, its sleep until the next
// moment), with the machine's clocks (changes, suspends, daylight saving), kills and restarts,
// "S n o o z e" at any moment, "remind me again" and edits. Its oracle knows each task's
// occurrences by plain date arithmetic (not by the expander) and judges every one: it rings in
// its minute or is told, never twice, never one that does not exist, and the row always holds
// the next occurrence.
#include "alarm/repeatingalarms.h"
#include "support/simworld.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QTimeZone>
#include <memory>

namespace kiv::sim
{

class RepeatWorld
{
public:
    enum class Pattern { Daily, Weekdays, MonthlyOn31, YearlyOn29February };
    using Loader = kiv::alarm::RepeatingAlarms::Loader;

    RepeatWorld(const QTimeZone& zone, const QDateTime& startLocal, quint64 seed, Loader loader);
    ~RepeatWorld();

    // A repeating task from first (its first occurrence) at time; returns its index.
    int task(Pattern pattern, const QDate& first, const QTime& time);

    void start();
    // "&Exit", or a kill (the state file as the last change left it).
    void stop(bool kill);
    // True time passes, the program polling as its driver would.
    void runFor(qint64 ms);
    void sleep(qint64 ms);
    void jump(qint64 ms);
    // The seeded events (snoozes at any moment, reminders, edits, kills, sleeps, clock moves)
    // until the wall clock reaches to.
    void scenario(const QDate& to);
    // The last checks: every occurrence passed by now rang or was told.
    void finish();

    qint64 faults() const { return faults_; }
    QString verdict() const { return faultTexts_.join(QLatin1Char('\n')); }
    qint64 rang() const { return rangCount_; }
    qint64 told() const { return toldCount_; }
    qint64 reminded() const { return remindedCount_; }
    // The report's lines of missed occurrences (one per task's run).
    qint64 missedLines() const { return missedLines_; }
    qint64 occurrencesJudged() const;

private:
    struct Occ {
        QDate date;   // as the row stores it
        QString time; // as the row stores it (the gap's end where the clock skips it)
        qint64 utcMs; // where it rings
        qint64 rangMinute = -1;
        bool told = false;
        bool exempt = false; // passed under a reminder
    };
    struct Reminder {
        QDate date;
        QString time;
        qint64 utcMs = 0;
        bool rang = false;
        bool told = false;
    };
    struct Task {
        QString id;
        Pattern pattern;
        QTime time;
        QList<Occ> occs;
        QList<Reminder> reminders;
        int lastShown = -1; // the ring the alarm window shows: an occurrence or -2 a reminder
    };

    void call(const std::function<void()>& f, bool judgeRow);
    void afterCall(bool judgeRow);
    void judgeRings();
    void judgeLines();
    void judgeRow(Task& task);
    void fault(const QString& text);
    int occAt(const Task& task, const QDate& date, const QString& time) const;
    int reminderAt(const Task& task, const QDate& date, const QString& time) const;
    void remind(Task& task, int minutes);
    qint64 nextCall() const;
    QString wallText() const;

    QTemporaryDir dir_;
    QString dbPath_;
    QString statePath_;
    SimClock clock_;
    RecordingSound sound_;
    Rng rng_;
    Loader loader_;
    std::shared_ptr<Connection> db_;
    std::unique_ptr<Scheduler> s_;
    QList<Task> tasks_;
    QStringList rings_;
    QSet<QString> linesSeen_;
    qint64 maxWallMs_ = 0;
    qint64 lastJumpTrue_ = -kDay;
    qint64 faults_ = 0;
    QStringList faultTexts_;
    qint64 rangCount_ = 0;
    qint64 toldCount_ = 0;
    qint64 remindedCount_ = 0;
    qint64 missedLines_ = 0;
    QString ringingId_; // the task whose alarm window is open
};

// A seeded run of the world from `from` to `to` (the program started at 06:17:23 local) with
// five tasks: daily at 09:00 and at 02:30 (which a spring change may skip and an autumn one
// read twice), weekdays at 07:45, monthly on the 31st at 12:00, yearly on 29 February at 08:00.
// Its line is printed under the current data tag.
struct RepeatRun {
    qint64 judged = 0;
    qint64 rang = 0;
    qint64 told = 0;
    qint64 reminded = 0;
    qint64 faults = 0;
    QString verdict;
};
RepeatRun runRepeating(const QTimeZone& zone, const QDate& from, const QDate& to, quint64 seed,
                       RepeatWorld::Loader loader);

} // namespace kiv::sim
