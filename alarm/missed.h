// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

namespace kiv::store
{
class Connection;
} // namespace kiv::store

// What the missed-alarms report says: one line per alarm marked done without ringing (or
// one line for many of one day), with the reason.
namespace kiv::alarm
{

enum class Reason {
    NotRunning,     // the program was not running (or not polling)
    Asleep,         // the computer was asleep
    ClockForward,   // the clock was set forward
    ClockBack,      // the clock was set back to an earlier day
    DaylightSaving, // the daylight-saving change skipped its time
    SameMinute,     // another alarm of the same minute was ringing
    AlreadyPassed,  // its time had already passed when it was set
    NotATime,       // its stored time is not a time of day
    NotADate,       // its stored date is not a date
    EarlierDay,     // a pending alarm of an earlier day (left as it is)
    RangUnanswered, // it rang its whole minute and nobody snoozed it
    RingingSetBack, // it rang until the clock was set back out of its minute
    RepeatFailed,   // its repeat rule could not be used: done as a one-time alarm
};
constexpr int kReasonCount = int(Reason::RepeatFailed) + 1;

// The words of a reason, as the report shows them.
QString reasonText(Reason reason);

struct MissedLine {
    QDate day;
    QString time;        // the stored alarm time text; empty for a line that sums up a day
    QString description; // the task's description, or the first ones of a summed-up day
    Reason reason = Reason::NotRunning;
    int count = 1;       // alarms this line stands for
    QStringList taskIds; // the tasks it tells (for a summed-up day: all of them)
    // A repeating alarm's run of occurrences missed together (count of them, from day to
    // lastDay); invalid for one alarm.
    QDate lastDay = {};

    // The line as the report shows it.
    QString text() const;
};

// One sentence for a desktop notification: "2 alarms missed while the computer slept" (the
// notification names the first descriptions below it).
QString missedSummary(const QList<MissedLine>& lines);

// A text that is not the database's: the user is told once, beside the missed lines.
QString cannotWriteText(const QString& databaseName, const QString& detail);

struct AlarmRow;

// The missed report: owns its lines until the user read them, the alarms told and the earlier
// days accounted for. Promises that an alarm is told once, and that a batch of many lines (a
// long absence, earlier days) is summed up per day and reason.
class MissedReport
{
public:
    // Tells an alarm that was not rung (false when it was told already). One told as left
    // pending on an earlier day is told again: that line was not the last word.
    bool tell(const AlarmRow& alarm, Reason reason);
    bool isTold(const QString& key) const { return told_.contains(key); }
    // A repeating alarm's occurrences on days missed after the one of alarm (which may have
    // been told already): one line for the task's whole run, with its first and last day.
    // firstTime is the time the first of them is stored at.
    void tellRun(const AlarmRow& alarm, Reason reason, const QList<QDate>& days,
                 const QString& firstTime);
    // A line of its own (a problem told once).
    void add(MissedLine line) { added_.push_back(std::move(line)); }
    // Set again by the user: a new alarm for the report (true when it was told before).
    bool forget(const QString& key)
    {
        const bool told = told_.remove(key);
        return leftPending_.remove(key) || told;
    }

    // Pending alarms of the days before today not yet accounted for, one line each for the
    // latest days (one per alarm on a day with few), one line for the older ones; known:
    // alarms the scheduler handles itself (rang, or their mark kept). False when none were due.
    bool tellEarlierDays(store::Connection& db, const QDate& today,
                         const std::function<bool(const QString& key)>& known);
    // The day's alarms are all rung, told or marked: no earlier-day line for it.
    void account(const QDate& day);
    // The program is on that day (the clock set back to it, or a start): no day from it on
    // counts as accounted, however far the clock went ahead before. True when that changed.
    bool reopen(const QDate& day);

    // The lines told since the last call, summed up when many, now part of the report.
    QList<MissedLine> takeAdded();
    const QList<MissedLine>& lines() const { return lines_; }
    void clear() { lines_.clear(); }

    // The memory a state file gave back.
    void restore(const QDate& accounted, const QSet<QString>& told,
                 const QSet<QString>& leftPending, const QList<MissedLine>& lines);
    const QDate& accounted() const { return accounted_; }
    const QSet<QString>& told() const { return told_; }
    // Alarms told as left pending on an earlier day.
    const QSet<QString>& leftPending() const { return leftPending_; }

private:
    QList<MissedLine> lines_;
    QList<MissedLine> added_;
    QSet<QString> told_;
    QSet<QString> leftPending_;
    QDate accounted_;
};

} // namespace kiv::alarm
