// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/clock.h"

namespace kiv
{

QDateTime wallClockAt(qint64 utcMs, const QTimeZone* zone)
{
    // From the instant alone: a local time rebuilt from its fields would be read in the first
    // pass of a repeated hour, an hour early in the second one.
    const qint64 wholeSeconds = utcMs - ((utcMs % 1000) + 1000) % 1000;
    return zone ? QDateTime::fromMSecsSinceEpoch(wholeSeconds, *zone)
                : QDateTime::fromMSecsSinceEpoch(wholeSeconds, Qt::LocalTime);
}

} // namespace kiv
