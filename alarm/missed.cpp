// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/missed.h"

#include "alarm/alarmrow.h"
#include "store/connection.h"
#include "store/tasks.h"

#include <QLocale>

namespace kiv::alarm
{

namespace
{
// One batch of the report with more lines than this is summed up per day and reason.
constexpr qsizetype kMaxLinesPerBatch = 20;
// Earlier days: this many of the latest get a line each, older ones one line together.
constexpr int kEarlierDaysShown = 14;
// An earlier day with at most this many alarms lists them one by one.
constexpr qsizetype kEarlierAlarmsListed = 5;

// A reason's words: in a missed line, and in the summary of lines that all share it.
struct Wording {
    // Stands inside the parentheses of MissedLine::text().
    QString line;
    // Appended directly after the count by missedSummary(), so it brings its own leading space or
    // colon.
    QString summary;
};

// The switch has no default, so a compiler can warn when a new Reason lacks its words. A value
// outside the enum falls through to two empty strings.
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
    case Reason::RingingSetBack:
        return {QStringLiteral("the clock was set back while it rang"),
                QStringLiteral(" when the clock was set back while they rang")};
    case Reason::RepeatFailed:
        return {QStringLiteral("its repetition cannot be worked out; done as a one-time alarm"),
                QStringLiteral(": their repetition cannot be worked out")};
    }
    return {};
}
} // namespace

QString reasonText(Reason reason)
{
    return wordingOf(reason).line;
}

// The fields choose among three forms: an empty time gives the summed-up form with a count, a
// valid lastDay with a count of at least 2 adds the run's range, and anything else is the plain
// line of one alarm.
QString MissedLine::text() const
{
    const QString date =
        day.isValid() ? QLocale::system().toString(day, QLocale::ShortFormat) : QStringLiteral("?");
    if (time.isEmpty()) {
        // The description goes in with the last arg() call, together with the reason, so a "%1"
        // typed by the user in it is not taken for a placeholder.
        return QStringLiteral("%1  %2 alarms: %3 (%4)")
            .arg(date)
            .arg(count)
            .arg(description, reasonText(reason));
    }
    const QString text =
        QStringLiteral("%1 %2  %3 (%4)").arg(date, time, description, reasonText(reason));
    if (!lastDay.isValid() || count < 2)
        return text;
    // Here arg() works on the literal alone, before it is joined to text, so percent signs in the
    // description stay untouched.
    return text + QStringLiteral(": missed %1 times, %2 to %3")
                      .arg(count)
                      .arg(day.toString(Qt::ISODate), lastDay.toString(Qt::ISODate));
}

// Adds up the alarms, not the lines: a single alarm and a run of 4 give "5 alarms missed". The
// reason is added only when all lines share it; an empty list gives "0 alarms missed".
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

// told_ is what makes an alarm told once: its key stays there after takeAdded() has handed the
// line out, until forget() removes it. leftPending_ is not looked at, so an alarm listed there can
// still be told here.
bool MissedReport::tell(const AlarmRow& alarm, Reason reason)
{
    if (told_.contains(alarm.key))
        return false;
    told_.insert(alarm.key);
    MissedLine line;
    line.day = alarm.day;
    line.time = alarm.time;
    line.description = alarm.description;
    line.reason = reason;
    line.taskIds = {keys::idText(alarm.id)};
    added_.push_back(std::move(line));
    return true;
}

// Counts on tell() having run first for the same alarm, with no takeAdded() in between, as only
// lines still in added_ can grow. A line for 3 March with days 4, 5 and 6 March becomes count 4
// with lastDay 6 March. Without such a line the run gets one of its own, starting at days.first().
void MissedReport::tellRun(const AlarmRow& alarm, Reason reason, const QList<QDate>& days,
                           const QString& firstTime)
{
    if (days.isEmpty())
        return;
    const QStringList ids = {keys::idText(alarm.id)};
    // The occurrence dealt with was told just now as missed: its line grows into the run's.
    for (qsizetype n = added_.size() - 1; n >= 0; --n) {
        MissedLine& line = added_[n];
        // A grown line keeps its own reason for the whole run. These three reasons speak of that
        // one occurrence (it rang, or its rule failed) and would be untrue of the later days, so
        // they get a separate line.
        if (line.taskIds == ids && line.day == alarm.day && line.time == alarm.time &&
            line.reason != Reason::RepeatFailed && line.reason != Reason::RangUnanswered &&
            line.reason != Reason::RingingSetBack) {
            line.count += int(days.size());
            line.lastDay = days.last();
            return;
        }
    }
    MissedLine line;
    line.day = days.first();
    line.time = firstTime;
    line.description = alarm.description;
    line.reason = reason;
    line.count = int(days.size());
    line.taskIds = ids;
    // For a single day lastDay stays invalid, which marks the line as one alarm rather than a run.
    if (days.size() > 1)
        line.lastDay = days.last();
    added_.push_back(std::move(line));
}

// Moves accounted_ forward only; an earlier day changes nothing. reopen() is the way back.
void MissedReport::account(const QDate& day)
{
    if (!accounted_.isValid() || accounted_ < day)
        accounted_ = day;
}

// With 10 March accounted, reopening 8 March sets accounted_ to 7 March, so tellEarlierDays()
// later starts from the 8th again. told_ and leftPending_ are kept, so alarms already told on
// those days are not repeated.
bool MissedReport::reopen(const QDate& day)
{
    if (!accounted_.isValid() || accounted_ < day)
        return false;
    accounted_ = day.addDays(-1);
    return true;
}

// Merges into what is already held rather than replacing it. The lines go to lines_, not added_,
// so takeAdded() does not hand them out as new.
void MissedReport::restore(const QDate& accounted, const QSet<QString>& told,
                           const QSet<QString>& leftPending, const QList<MissedLine>& lines)
{
    if (accounted.isValid())
        accounted_ = accounted;
    told_.unite(told);
    leftPending_.unite(leftPending);
    lines_ << lines;
}

QList<MissedLine> MissedReport::takeAdded()
{
    // added_ is emptied in the same step, so each line is handed out once.
    QList<MissedLine> added = std::exchange(added_, {});
    if (added.size() > kMaxLinesPerBatch) {
        // Many at once (a long absence): one line per day and reason.
        QList<MissedLine> summed;
        for (const MissedLine& line : added) {
            auto same = std::find_if(summed.begin(), summed.end(), [&](const MissedLine& s) {
                // Lines of an earlier day are never merged: tellEarlierDays() has already summed
                // them up as far as wanted.
                return s.reason != Reason::EarlierDay && s.day == line.day &&
                       s.reason == line.reason;
            });
            if (line.reason == Reason::EarlierDay || same == summed.end()) {
                summed.push_back(line);
                if (line.reason != Reason::EarlierDay) {
                    // The time moves into the description because an empty time is what makes
                    // text() use the summed-up form.
                    summed.last().description = line.time + QLatin1Char(' ') + line.description;
                    summed.last().time.clear();
                }
                // The push_back above may have moved the list's storage, so the iterator same must
                // not be used after it.
                continue;
            }
            same->count += line.count;
            same->taskIds << line.taskIds;
            // With lines of one alarm each, the first three are named, as in "08:00 Tea; 09:00
            // Walk; 10:00 Post", the fourth adds the ellipsis, and later ones only raise the
            // count.
            if (same->count <= 3)
                same->description +=
                    QStringLiteral("; ") + line.time + QLatin1Char(' ') + line.description;
            else if (same->count == 4)
                same->description += QStringLiteral("; …");
        }
        added = std::move(summed);
    }
    lines_ << added;
    return added;
}

bool MissedReport::tellEarlierDays(store::Connection& db, const QDate& today,
                                   const std::function<bool(const QString& key)>& known)
{
    // An invalid accounted_ (nothing accounted for yet) gives an invalid from, which the check
    // below lets through to the query.
    const QDate from = accounted_.isValid() ? accounted_.addDays(1) : QDate();
    if (from.isValid() && from >= today)
        return false;
    store::Recordset days = store::tasks::pendingDays(db, from, today);
    struct Day {
        QDate day;
        int count;
    };
    QList<Day> found;
    while (!days.Eof()) {
        found.push_back({store::tasks::parseDate(days.Fields(QStringLiteral("d")).toString()),
                         days.Fields(QStringLiteral("n")).toInt()});
        days.MoveNext();
    }
    // Read before accounted_ is set at the end: when nothing was accounted for before, each day
    // gets one summed line, however few alarms it has.
    const bool listEach = accounted_.isValid();
    // The list is taken as oldest first. With 17 days found, older is 3: entries 0 to 2 share one
    // line and the latest 14 are gone through one by one.
    const qsizetype older = std::max<qsizetype>(0, found.size() - kEarlierDaysShown);
    if (older > 0) {
        int total = 0;
        for (qsizetype i = 0; i < older; ++i)
            total += found[i].count;
        MissedLine line;
        // Dated by the newest of the older days; the description names how many days there are and
        // the first. time stays empty, so text() shows the count.
        line.day = found[older - 1].day;
        line.reason = Reason::EarlierDay;
        line.count = total;
        line.description =
            QStringLiteral("on %1 days from %2")
                .arg(older)
                .arg(QLocale::system().toString(found.first().day, QLocale::ShortFormat));
        added_.push_back(std::move(line));
    }
    for (qsizetype i = older; i < found.size(); ++i) {
        const QDate day = found[i].day;
        store::Recordset rows = store::tasks::pendingAlarms(db, day);
        MissedLine sum;
        sum.day = day;
        sum.reason = Reason::EarlierDay;
        // A MissedLine starts with a count of 1; this one counts up from nothing.
        sum.count = 0;
        QStringList first;
        QList<MissedLine> each;
        while (!rows.Eof()) {
            const QVariant id = rows.Fields(QStringLiteral("t_id"));
            const QString time = rows.Fields(QStringLiteral("t_time")).toString();
            const QString description = rows.Fields(QStringLiteral("t_desc")).toString();
            const QString key =
                keys::alarmKey(keys::idKey(id, rows.Fields(QStringLiteral("rid")).toLongLong()),
                               store::tasks::dateText(day), time);
            // Moved on before the check below, whose continue would otherwise stay on the same row
            // forever. The row's values are in locals by now.
            rows.MoveNext();
            // Rang (its mark still to be written), or told already.
            if (known(key) || told_.contains(key) || leftPending_.contains(key))
                continue;
            // Kept apart from told_, so that a later tell() for this alarm is still accepted while
            // this report does not list it twice.
            leftPending_.insert(key);
            ++sum.count;
            sum.taskIds << keys::idText(id);
            if (first.size() < 3)
                first << description;
            MissedLine line;
            line.day = day;
            line.time = time.isEmpty() ? QStringLiteral("?") : time;
            line.description = description;
            line.reason = Reason::EarlierDay;
            line.taskIds = {keys::idText(id)};
            each.push_back(std::move(line));
        }
        // All of the day's alarms were known or told, so the day gets no line.
        if (each.isEmpty())
            continue;
        // sum and each were filled side by side; just one of them is used, by the number of alarms
        // left after the filter.
        if (listEach && each.size() <= kEarlierAlarmsListed) {
            added_ << each;
        } else {
            sum.description = first.join(QStringLiteral("; "));
            if (sum.count > first.size())
                sum.description += QStringLiteral("; …");
            added_.push_back(std::move(sum));
        }
    }
    // Yesterday is the limit, as today's alarms can still ring. The next call on the same day then
    // returns at once, and a later accounted_ is not pulled back.
    if (!accounted_.isValid() || accounted_ < today.addDays(-1))
        accounted_ = today.addDays(-1);
    return true;
}

} // namespace kiv::alarm
