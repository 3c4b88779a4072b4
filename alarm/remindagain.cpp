// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/remindagain.h"

#include <QTimeZone>

namespace kiv::alarm
{

namespace
{

// Minutes from now; 0 for Tomorrow, which is a wall time, not a span.
int minutesOf(RemindAgain choice)
{
    switch (choice) {
    case RemindAgain::In5Minutes:
        return 5;
    case RemindAgain::In10Minutes:
        return 10;
    case RemindAgain::In15Minutes:
        return 15;
    case RemindAgain::In30Minutes:
        return 30;
    case RemindAgain::In1Hour:
        return 60;
    case RemindAgain::Tomorrow:
        break;
    }
    return 0;
}

QString minuteText(const QTime& time)
{
    return QStringLiteral("%1:%2")
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'));
}

} // namespace

QList<RemindAgain> remindAgainChoices()
{
    return {RemindAgain::In5Minutes,  RemindAgain::In10Minutes, RemindAgain::In15Minutes,
            RemindAgain::In30Minutes, RemindAgain::In1Hour,     RemindAgain::Tomorrow};
}

QString remindAgainCaption(RemindAgain choice)
{
    if (choice == RemindAgain::Tomorrow)
        return QStringLiteral("Remind me again tomorrow at this time");
    if (choice == RemindAgain::In1Hour)
        return QStringLiteral("Remind me again in 1 hour");
    return QStringLiteral("Remind me again in %1 minutes").arg(minutesOf(choice));
}

RemindAt remindAgainAt(const QDateTime& now, RemindAgain choice)
{
    if (choice == RemindAgain::Tomorrow)
        return {now.date().addDays(1), minuteText(now.time())};
    const qint64 seconds = qint64(minutesOf(choice)) * 60;
    const QDateTime then = now.addSecs(seconds);
    // In the hour the clocks go back, now + N can read an earlier wall time than now (02:50
    // of the first pass and half an hour is 02:20 of the second). The row holds a wall time,
    // and one earlier than now has passed: N minutes on the wall clock instead.
    const QDateTime wallNow(now.date(), now.time(), QTimeZone::utc());
    const QDateTime wallThen(then.date(), then.time(), QTimeZone::utc());
    if (wallThen <= wallNow) {
        const QDateTime ahead = wallNow.addSecs(seconds);
        return {ahead.date(), minuteText(ahead.time())};
    }
    return {then.date(), minuteText(then.time())};
}

} // namespace kiv::alarm
