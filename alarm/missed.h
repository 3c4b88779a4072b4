// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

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
};
constexpr int kReasonCount = int(Reason::RangUnanswered) + 1;

// The words of a reason, as the report shows them.
QString reasonText(Reason reason);

struct MissedLine {
    QDate day;
    QString time;        // the stored alarm time text; empty for a line that sums up a day
    QString description; // the task's description, or the first ones of a summed-up day
    Reason reason = Reason::NotRunning;
    int count = 1;       // alarms this line stands for
    QStringList taskIds; // the tasks it tells (for a summed-up day: all of them)

    // The line as the report shows it.
    QString text() const;
};

// One sentence for a desktop notification: "2 alarms missed while the computer slept" (the
// notification names the first descriptions below it).
QString missedSummary(const QList<MissedLine>& lines);

// A text that is not the database's: the user is told once, beside the missed lines.
QString cannotWriteText(const QString& databaseName, const QString& detail);

} // namespace kiv::alarm
