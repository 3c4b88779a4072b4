// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/schedule.h"

namespace kiv::schedule
{

namespace
{
// Gives -1 unless both characters are ASCII digits; the range checks in timeOfDay then turn that
// into no time.
int twoDigits(QChar tens, QChar units)
{
    if (tens < u'0' || tens > u'9' || units < u'0' || units > u'9')
        return -1;
    return (tens.unicode() - u'0') * 10 + (units.unicode() - u'0');
}
} // namespace

std::optional<QTime> timeOfDay(const QString& text)
{
    // The length is tested first, since at() needs an index inside the text.
    if (text.size() != 5 || text.at(2) != u':')
        return std::nullopt;
    const int hour = twoDigits(text.at(0), text.at(1));
    const int minute = twoDigits(text.at(3), text.at(4));
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    return QTime(hour, minute, 0);
}

QString clockText(const QTime& time)
{
    // Seconds are dropped, not rounded: 09:05:59 gives "09:05".
    return time.toString(QStringLiteral("HH:mm"));
}

} // namespace kiv::schedule
