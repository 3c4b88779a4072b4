// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

// "Remind me again": the moments the alarm window's context menu and the ring's notification
// offer, and where each puts the alarm.
namespace kiv::alarm
{

enum class RemindAgain { In5Minutes, In10Minutes, In15Minutes, In30Minutes, In1Hour, Tomorrow };

// Every choice, in the order the menu lists them.
QList<RemindAgain> remindAgainChoices();
// "Remind me again in 5 minutes" ... "Remind me again tomorrow at this time".
QString remindAgainCaption(RemindAgain choice);

// The alarm's new day and minute ("HH:MM", as t_time holds it).
struct RemindAt {
    QDate date;
    QString time;
    bool operator==(const RemindAt&) const = default;
};
// Where a choice made at NOW (the program's clock, in its zone) puts the alarm: the wall
// minute that contains now + N minutes (so an hour across a daylight-saving change is an hour
// of real time; where that reads no later than now, in the hour the clocks go back, N minutes
// on the wall clock), or for Tomorrow the same wall time of day on the next day.
RemindAt remindAgainAt(const QDateTime& now, RemindAgain choice);

} // namespace kiv::alarm
