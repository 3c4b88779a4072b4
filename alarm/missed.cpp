// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/missed.h"

#include <QLocale>

namespace kiv::alarm
{

namespace
{
// A reason's words: in a missed line, and in the summary of lines that all share it.
struct Wording {
    QString line;
    QString summary;
};

Wording wordingOf(Reason reason)
{
    switch (reason) {
    case Reason::NotRunning:
        return {QStringLiteral("the program was not running"),
                QStringLiteral(" while kiv was not running")};
    case Reason::Asleep:
        return {QStringLiteral("the computer was asleep"),
                QStringLiteral(" while the computer slept")};
    case Reason::ClockForward:
        return {QStringLiteral("the clock was set forward"),
                QStringLiteral(" when the clock was set forward")};
    case Reason::ClockBack:
        return {QStringLiteral("the clock was set back"),
                QStringLiteral(" when the clock was set back")};
    case Reason::DaylightSaving:
        return {QStringLiteral("the daylight-saving change skipped its time"),
                QStringLiteral(" in the daylight-saving change")};
    case Reason::SameMinute:
        return {QStringLiteral("another alarm of the same minute was ringing"),
                QStringLiteral(" while another alarm of the same minute rang")};
    case Reason::AlreadyPassed:
        return {QStringLiteral("its time had already passed when it was set"),
                QStringLiteral(": their time had passed when they were set")};
    case Reason::NotATime:
        return {QStringLiteral("its stored time is not a time of day"),
                QStringLiteral(": their stored time is not a time of day")};
    case Reason::NotADate:
        return {QStringLiteral("its stored date is not a date"),
                QStringLiteral(": their stored date is not a date")};
    case Reason::EarlierDay:
        return {QStringLiteral("the program was not running that day; left pending"),
                QStringLiteral(" on earlier days")};
    case Reason::RangUnanswered:
        return {QStringLiteral("rang for a minute without a snooze"),
                QStringLiteral(": they rang for a minute without a snooze")};
    }
    return {};
}
} // namespace

QString reasonText(Reason reason)
{
    return wordingOf(reason).line;
}

QString MissedLine::text() const
{
    const QString date =
        day.isValid() ? QLocale::system().toString(day, QLocale::ShortFormat) : QStringLiteral("?");
    if (time.isEmpty()) {
        return QStringLiteral("%1  %2 alarms: %3 (%4)")
            .arg(date)
            .arg(count)
            .arg(description, reasonText(reason));
    }
    return QStringLiteral("%1 %2  %3 (%4)").arg(date, time, description, reasonText(reason));
}

QString missedSummary(const QList<MissedLine>& lines)
{
    int count = 0;
    bool oneReason = true;
    for (const MissedLine& line : lines) {
        count += line.count;
        oneReason = oneReason && line.reason == lines.first().reason;
    }
    QString why;
    if (oneReason && !lines.isEmpty())
        why = wordingOf(lines.first().reason).summary;
    return (count == 1 ? QStringLiteral("1 alarm missed")
                       : QStringLiteral("%1 alarms missed").arg(count)) +
           why;
}

QString cannotWriteText(const QString& databaseName, const QString& detail)
{
    return QStringLiteral("%1 cannot be written (%2). The alarms above are done; kiv keeps "
                          "trying to store that and goes on ringing the others.")
        .arg(databaseName, detail);
}

} // namespace kiv::alarm
