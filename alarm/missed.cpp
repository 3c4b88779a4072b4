#include "alarm/missed.h"

#include <QLocale>

namespace kiv::alarm
{

QString reasonText(Reason reason)
{
    switch (reason) {
    case Reason::NotRunning:
        return QStringLiteral("the program was not running");
    case Reason::Asleep:
        return QStringLiteral("the computer was asleep");
    case Reason::ClockForward:
        return QStringLiteral("the clock was set forward");
    case Reason::ClockBack:
        return QStringLiteral("the clock was set back");
    case Reason::DaylightSaving:
        return QStringLiteral("the daylight-saving change skipped its time");
    case Reason::TaskWindowOpen:
        return QStringLiteral("a task window was open");
    case Reason::SameMinute:
        return QStringLiteral("another alarm of the same minute was ringing");
    case Reason::AlreadyPassed:
        return QStringLiteral("its time had already passed when it was set");
    case Reason::NotATime:
        return QStringLiteral("its stored time is not a time of day");
    case Reason::EarlierDay:
        return QStringLiteral("the program was not running that day; left pending");
    }
    return {};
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
    if (oneReason && !lines.isEmpty()) {
        switch (lines.first().reason) {
        case Reason::NotRunning:
            why = QStringLiteral(" while kiv was not running");
            break;
        case Reason::Asleep:
            why = QStringLiteral(" while the computer slept");
            break;
        case Reason::ClockForward:
            why = QStringLiteral(" when the clock was set forward");
            break;
        case Reason::ClockBack:
            why = QStringLiteral(" when the clock was set back");
            break;
        case Reason::DaylightSaving:
            why = QStringLiteral(" in the daylight-saving change");
            break;
        case Reason::TaskWindowOpen:
            why = QStringLiteral(" while a task window was open");
            break;
        case Reason::SameMinute:
            why = QStringLiteral(" while another alarm of the same minute rang");
            break;
        case Reason::AlreadyPassed:
            why = QStringLiteral(": their time had passed when they were set");
            break;
        case Reason::NotATime:
            why = QStringLiteral(": their stored time is not a time of day");
            break;
        case Reason::EarlierDay:
            why = QStringLiteral(" on earlier days");
            break;
        }
    }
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
