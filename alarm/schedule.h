// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>
#include <QTime>
#include <optional>

// The scheduler's decisions on alarm times, apart from the window that keeps its state.
namespace kiv::schedule
{

// A stored alarm time "HH:MM" (two-digit hour 00-23, colon, two-digit minute 00-59) as a
// time of day with seconds 00; nothing for any other text ("-3:01", "7.5:30", "1e1:05").
std::optional<QTime> timeOfDay(const QString& text);

// The poll's clock text: the hour and the minute of a time, two digits each ("09:05").
QString clockText(const QTime& time);

// The program's one wake-up between polls, and the bell made ready a few seconds before an
// alarm's minute (the sound device takes a moment to open: the first ring must not wait).
class BellWake
{
public:
    // How long before an alarm's minute its bell is made ready.
    static constexpr int kPrepareSecs = 5;

    // The moment to wake at, for the scheduler's next wake (alarmMinute: it is the start of
    // the loaded alarm's minute); prepareNow is set when the bell is to be made ready at once.
    std::optional<QDateTime> plan(const std::optional<QDateTime>& wake, bool alarmMinute,
                                  const QDateTime& now, bool& prepareNow);
    // The wake-up came: true when it was the bell's (it is made ready now), false when it is
    // the scheduler's.
    bool fired(const QDateTime& now);

private:
    // The wait is a few seconds short of this alarm's minute: the bell is made ready then.
    std::optional<QDateTime> prepareFor_;
    // The alarm minute the bell was last made ready for.
    QDateTime prepared_;
};

} // namespace kiv::schedule
