#pragma once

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

// Loading: an alarm counts as past when its time (seconds 00) is strictly earlier than now,
// so from second 01 of its own minute on. A time that does not read counts as past.
bool isPast(const QString& alarmTime, const QTime& now);

// The poll: a loaded alarm is stale when its minute is over (earlier than the clock's
// minute) or its time does not read. An empty time is never stale.
bool isStale(const QString& alarmTime, const QString& clock);

} // namespace kiv::schedule
