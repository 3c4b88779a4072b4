// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Repeating alarms without a window: the rule's text and words, its expansion by the loaded
// library on the wall clock of several zones, and a seeded check of many random rules against
// an oracle that walks the days one by one.
#include "alarm/clock.h"
#include "alarm/expanderlibrary.h"
#include "alarm/occurrences.h"
#include "alarm/repeatingalarms.h"
#include "alarm/repeatrule.h"
#include "base/error.h"
#include "store/repeat.h"
#include "support/corefakes.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>

using kiv::alarm::ExpanderLibrary;
using kiv::alarm::Occurrence;
using kiv::alarm::Occurrences;
using kiv::alarm::RepeatRule;
using kiv::alarm::WallTime;
using Frequency = RepeatRule::Frequency;
using namespace Qt::StringLiterals;
using Choices = RepeatRule::Choices;

// The rows of ruleText carry the whole struct through QTest::addColumn and QFETCH, which keep
// values by their meta type. The macro must stand at global scope, so it comes before the unnamed
// namespace.
Q_DECLARE_METATYPE(Choices)

namespace
{

// The zone of the system's local time, set for one case and put back after it.
class LocalZone
{
public:
    // Both members are filled in the initialiser list, so the old state is read before the body
    // overwrites TZ. The variable belongs to the whole process: make the object before any
    // conversion between wall clock and UTC in a case, and keep it alive until the last one.
    explicit LocalZone(const QByteArray& zone)
        : before_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        // Changing the environment alone may not reach conversions that use the C library's stored
        // zone; tzset makes it read TZ again.
        tzset();
    }
    // Runs also when a failed QVERIFY or QCOMPARE returns early from a slot, so the next case does
    // not inherit this one's zone.
    ~LocalZone()
    {
        // An unset TZ has to be unset again, not set to empty text: with none the C library takes
        // the system's zone, with an empty one it takes UTC.
        if (had_)
            qputenv("TZ", before_);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray before_;
    // qgetenv gives an empty array both for a missing and for an empty variable, so before_ alone
    // could not tell which of the two to put back.
    bool had_;
};

// Turns "2027-03-27 02:30" into the date and time the rules work on. Only the wall clock reading
// is kept, without zone or offset; what instant it means is settled later by ringInstant or
// oracleRing.
WallTime wall(const QString& text)
{
    const QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm"));
    return {t.date(), t.time()};
}

// "2027-10-31 02:30+02:00": the wall clock where it rings and its offset from UTC then.
QString ringText(qint64 utcMs)
{
    const QDateTime t = kiv::wallClockAt(utcMs);
    // The offset is what tells the two passes of a repeated hour apart: 02:30+02:00 and
    // 02:30+01:00 read the same on the clock but are an hour apart.
    const int offset = t.offsetFromUtc();
    // The sign is taken off before dividing and printed on its own. New York's -18000 seconds
    // become 300 minutes and print as -05:00, Lord Howe's 37800 become 630 and print as +10:30.
    const int minutes = std::abs(offset) / 60;
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Gives UTC milliseconds for a wall clock text in the zone in force at the call, so the same text
// is another instant under another LocalZone.
qint64 ringAt(const QString& text)
{
    return kiv::alarm::ringInstant(wall(text));
}

// The path is fixed when the test is built, so these cases do not depend on the search beside the
// program, which libraryMissing expects to find nothing.
const kiv::alarm::Expander& expander()
{
    return ExpanderLibrary::load(QStringLiteral(KIVRECUR_PATH));
}

// ---- the oracle: the rule applied by hand, day by day --------------------------------------

int monthIndex(const QDate& d)
{
    // Counts months without a break at the new year, so a difference is a true number of months:
    // December 2027 is 24335 and February 2028 is 24337, two apart.
    return d.year() * 12 + d.month() - 1;
}

// Qt numbers Monday 1 to Sunday 7, so Friday 8 January 2027 goes back 4 days to the 4th and a
// Monday stays itself. Weeks begin on Monday here to agree with the WKST=MO of the rules.
QDate mondayOf(const QDate& d)
{
    return d.addDays(1 - d.dayOfWeek());
}

// Tells whether a day belongs to the pattern, by frequency, interval and days alone. The caller
// starts at first and goes forward, and applies count and until itself; a day before first could
// match too.
bool matches(const Choices& c, const QDate& first, const QDate& day)
{
    switch (c.frequency) {
    case Frequency::Daily:
        return first.daysTo(day) % c.interval == 0;
    case Frequency::Weekdays:
        // An interval counts whole weeks from Monday to Monday, not seven days from the first
        // occurrence. With an interval of 2 from Thursday 7 January 2027, Friday the 8th is in
        // week 0 and matches, Monday the 11th is in week 1 and does not, Monday the 18th matches
        // again.
        return day.dayOfWeek() <= 5 &&
               (mondayOf(first).daysTo(mondayOf(day)) / 7) % c.interval == 0;
    case Frequency::Weekly:
        // Same counting of weeks, with chosen days: Monday and Thursday every 2 weeks from 4
        // January 2027 gives the 4th, 7th, 18th and 21st.
        return c.days.contains(day.dayOfWeek()) &&
               (mondayOf(first).daysTo(mondayOf(day)) / 7) % c.interval == 0;
    case Frequency::Monthly:
        // A day the month lacks becomes its last day. A first occurrence on the 31st matches 28
        // February and 30 April 2027 but is back on the 31st in May, because the day is taken from
        // the first occurrence and not from the one before.
        return (monthIndex(day) - monthIndex(first)) % c.interval == 0 &&
               day.day() == std::min(first.day(), day.daysInMonth());
    case Frequency::Yearly:
        // The cut to the month's length matters only for 29 February: from 2028 it matches 28
        // February in 2029 to 2031 and the 29th again in 2032.
        return (day.year() - first.year()) % c.interval == 0 && day.month() == first.month() &&
               day.day() == std::min(first.day(), day.daysInMonth());
    }
    // Each of the five cases above returns; this line is reached only by a value that is none of
    // them.
    return false;
}

// The first instant at which the wall clock reads w or later, found by walking the clock.
qint64 oracleRing(const WallTime& w)
{
    // Deliberately shares no shortcut with ringInstant: it only asks what the clock reads at an
    // instant. In Berlin's spring gap, 02:30 on 28 March 2027 is never read; the clock goes from
    // 01:59 to 03:00, so the answer is the instant that reads 03:00.
    const qint64 target = w.seconds();
    const auto reads = [](qint64 ms) { return kiv::alarm::wallAt(ms).seconds(); };
    // Takes the reading as if it were UTC and starts 16 hours before it, more than the largest
    // offset east of UTC (14 hours), so the walk begins while the clock still reads less than the
    // target. The loop below steps further back if it does not.
    qint64 t = target * 1000 - 16 * 3600 * 1000LL;
    while (reads(t) >= target)
        t -= 26 * 3600 * 1000LL;
    // Five minutes at a time (no pass of an hour is shorter), then minute by minute.
    while (reads(t + 300'000) < target)
        t += 300'000;
    // The coarse walk stopped with the target at most five minutes ahead, so this takes five steps
    // at most. The start was a whole number of hours before a time without seconds, so every step
    // falls on a full minute. Coming from below, it meets the first pass of a repeated hour and
    // never the second.
    while (reads(t) < target)
        t += 60'000;
    return t;
}

} // namespace

// Qt Test runs each private slot as a case and fills its table from the slot of the same name with
// _data. The cases climb in layers: RepeatRule makes and reads the text, Occurrences turns text
// and first occurrence into instants through the loaded expander, and RepeatingAlarms writes the
// outcome into a task's row. Each case builds its own objects and folders; the zone is shared by
// the process, so cases that depend on it set a LocalZone first.
class TestRepeat : public QObject
{
    Q_OBJECT

private slots:
    // The braces of Choices hold, in order, frequency, interval, weekdays (1 is Monday), end date
    // and count; an empty date and a count of 0 mean no end. The first occurrence supplies
    // whatever the choices leave open, such as the weekday or the day of the month.
    void ruleText_data()
    {
        QTest::addColumn<Choices>("choices");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("words");
        // 8 January 2027 is a Friday, so it serves both the rows about weekdays (FR) and the one
        // about the day of the month (8).
        const QDate fri(2027, 1, 8);
        // Default choices are daily with an interval of 1, and an interval of 1 is not written
        // into the text.
        QTest::newRow("daily") << Choices{} << fri << u"FREQ=DAILY;WKST=MO"_s << u"Every day"_s;
        QTest::newRow("every 3 days") << Choices{Frequency::Daily, 3, {}, {}, 0} << fri
                                      << u"FREQ=DAILY;INTERVAL=3;WKST=MO"_s << u"Every 3 days"_s;
        // The calendar format has no frequency for weekdays, so the rule is written as a weekly
        // one with five days.
        QTest::newRow("weekdays") << Choices{Frequency::Weekdays, 1, {}, {}, 0} << fri
                                  << u"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;WKST=MO"_s
                                  << u"Every weekday"_s;
        // The days come out in the order of the week whatever order they went in. The text is the
        // same as in the row above, so both must also read back as the same choices and the same
        // words.
        QTest::newRow("weekly on Monday to Friday is every weekday")
            << Choices{Frequency::Weekly, 1, {5, 1, 2, 3, 4}, {}, 0} << fri
            << u"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;WKST=MO"_s << u"Every weekday"_s;
        QTest::newRow("weekly on its own day")
            << Choices{Frequency::Weekly, 1, {}, {}, 0} << fri << u"FREQ=WEEKLY;BYDAY=FR;WKST=MO"_s
            << u"Every week on Friday"_s;
        QTest::newRow("every 2 weeks on 2 days")
            << Choices{Frequency::Weekly, 2, {4, 1}, {}, 0} << QDate(2027, 1, 4)
            << u"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH;WKST=MO"_s
            << u"Every 2 weeks on Monday and Thursday"_s;
        // 0 and 8 lie outside 1 to 7 and are dropped, and the doubled 3 is written once, leaving
        // WE.
        QTest::newRow("days that are none and twice")
            << Choices{Frequency::Weekly, 1, {0, 8, 3, 3}, {}, 0} << QDate(2027, 1, 6)
            << u"FREQ=WEEKLY;BYDAY=WE;WKST=MO"_s << u"Every week on Wednesday"_s;
        // Dropping the 9 leaves no day at all, and then the weekday of the first occurrence is
        // used, as with an empty list.
        QTest::newRow("no valid day: the first occurrence's")
            << Choices{Frequency::Weekly, 1, {9}, {}, 0} << QDate(2027, 1, 6)
            << u"FREQ=WEEKLY;BYDAY=WE;WKST=MO"_s << u"Every week on Wednesday"_s;
        QTest::newRow("three days") << Choices{Frequency::Weekly, 1, {1, 3, 6}, {}, 0}
                                    << QDate(2027, 1, 4) << u"FREQ=WEEKLY;BYDAY=MO,WE,SA;WKST=MO"_s
                                    << u"Every week on Monday, Wednesday and Saturday"_s;
        QTest::newRow("monthly on the 8th")
            << Choices{Frequency::Monthly, 1, {}, {}, 0} << fri
            << u"FREQ=MONTHLY;BYMONTHDAY=8;WKST=MO"_s << u"Monthly on day 8"_s;
        // BYMONTHDAY=31 alone would pass over the shorter months. The four days offer candidates,
        // and BYSETPOS=-1 takes the last one the month has: the 28th in February 2027, the 30th in
        // April, the 31st in May.
        QTest::newRow("monthly on the 31st")
            << Choices{Frequency::Monthly, 1, {}, {}, 0} << QDate(2027, 1, 31)
            << u"FREQ=MONTHLY;BYMONTHDAY=28,29,30,31;BYSETPOS=-1;WKST=MO"_s
            << u"Monthly on day 31 (the last day in shorter months)"_s;
        // The candidates stop at the day of the first occurrence, so a month of 31 days still
        // rings on the 29th and only a short February falls back to the 28th.
        QTest::newRow("every 2 months on the 29th")
            << Choices{Frequency::Monthly, 2, {}, {}, 0} << QDate(2027, 1, 29)
            << u"FREQ=MONTHLY;INTERVAL=2;BYMONTHDAY=28,29;BYSETPOS=-1;WKST=MO"_s
            << u"Every 2 months on day 29 (the last day in shorter months)"_s;
        QTest::newRow("yearly") << Choices{Frequency::Yearly, 1, {}, {}, 0} << QDate(2027, 3, 3)
                                << u"FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=3;WKST=MO"_s
                                << u"Every year on 3 March"_s;
        QTest::newRow("yearly on 29 February")
            << Choices{Frequency::Yearly, 1, {}, {}, 0} << QDate(2028, 2, 29)
            << u"FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=28,29;BYSETPOS=-1;WKST=MO"_s
            << u"Every year on 29 February (28 February in other years)"_s;
        // The end is written as the last second of the day, so an occurrence at any time on the
        // end date still belongs to the rule; the row "until a date" in rings_data has one at
        // 23:30.
        QTest::newRow("until") << Choices{Frequency::Daily, 1, {}, QDate(2027, 3, 1), 0} << fri
                               << u"FREQ=DAILY;WKST=MO;UNTIL=20270301T235959"_s
                               << u"Every day until 2027-03-01"_s;
        QTest::newRow("count") << Choices{Frequency::Weekdays, 1, {}, {}, 5} << fri
                               << u"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;WKST=MO;COUNT=5"_s
                               << u"Every weekday, 5 times"_s;
        // A count of 1 has a word of its own instead of "1 times".
        QTest::newRow("once") << Choices{Frequency::Daily, 2, {}, {}, 1} << fri
                              << u"FREQ=DAILY;INTERVAL=2;WKST=MO;COUNT=1"_s
                              << u"Every 2 days, once"_s;
        // The calendar format does not allow COUNT and UNTIL in one rule. With both given the
        // count wins, and the end date is missing from the text and from the words.
        QTest::newRow("a count keeps no end date")
            << Choices{Frequency::Yearly, 4, {}, QDate(2040, 1, 1), 3} << QDate(2028, 2, 29)
            << u"FREQ=YEARLY;INTERVAL=4;BYMONTH=2;BYMONTHDAY=28,29;BYSETPOS=-1;WKST=MO;COUNT=3"_s
            << u"Every 4 years on 29 February (28 February in other years), 3 times"_s;
    }
    void ruleText()
    {
        QFETCH(Choices, choices);
        QFETCH(QDate, first);
        QFETCH(QString, text);
        QFETCH(QString, words);
        const RepeatRule rule = RepeatRule::fromChoices(choices, first);
        QCOMPARE(rule.text(), text);
        QCOMPARE(rule.describe(), words);
        // Read back from its text (as stored), it is the same rule with the same words.
        const RepeatRule again = RepeatRule::fromText(QStringLiteral("RRULE:") + text);
        QCOMPARE(again.text(), text);
        // Only a text in the form kiv writes gives choices back; foreignRules holds the opposite
        // cases.
        QVERIFY(again.choices().has_value());
        // Compared with the choices the rule kept, not with the ones passed in, because those may
        // have been tidied: {0, 8, 3, 3} goes in and Wednesday alone is kept.
        QCOMPARE(*again.choices(), *rule.choices());
        QCOMPARE(again.describe(), words);
        // libical reads every rule kiv writes.
        const auto found = expander().expand(text, {first, QTime(9, 0)}, {first, QTime(9, 0)}, 3);
        QVERIFY2(found.error.isEmpty(), qPrintable(found.error));
        QVERIFY(!found.times.isEmpty());
        // A rule built from a date has to contain that date, or the first alarm would not be one
        // of its own occurrences. The number found is not checked, since the row "once" has a
        // single one.
        QCOMPARE(found.times.first().date, first);
    }

    // Valid calendar rules that the choices cannot express. Such texts have to survive untouched
    // and still ring.
    void foreignRules_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("last Friday") << u"FREQ=MONTHLY;BYDAY=-1FR"_s;
        // Unlike kiv's own rule for the 31st, this one skips the months without that day, so it
        // must not be read as the same choice.
        QTest::newRow("31st without the last day") << u"FREQ=MONTHLY;BYMONTHDAY=31"_s;
        QTest::newRow("hourly") << u"FREQ=HOURLY;INTERVAL=8"_s;
        // Differs from kiv's daily rule only by the missing WKST=MO, and that is enough: the
        // choices are recognised by the full form of the text.
        QTest::newRow("no week start") << u"FREQ=DAILY"_s;
    }
    void foreignRules()
    {
        QFETCH(QString, text);
        const RepeatRule rule = RepeatRule::fromText(text);
        QCOMPARE(rule.text(), text);
        QVERIFY(!rule.choices());
        QCOMPARE(rule.describe(), QStringLiteral("Repeats by the calendar rule ") + text);
        // Any rule libical expands is kept, and rings.
        LocalZone zone("Europe/Berlin");
        const Occurrences occurrences(expander());
        const WallTime start = wall(QStringLiteral("2027-01-01 09:00"));
        const auto next = occurrences.nextAfter(text, start, kiv::alarm::ringInstant(start));
        QVERIFY(next.has_value());
        // nextAfter is strict. Asked at the ring of the start itself, it must give a later one:
        // for the rule with INTERVAL=8 that is 17:00 the same day, for the last Friday 29 January.
        QVERIFY(next->utcMs > kiv::alarm::ringInstant(start));
    }

    void refused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("why");
        QTest::newRow("unknown frequency") << u"FREQ=FORTNIGHTLY"_s << u"libical cannot read it"_s;
        // February has no 30th in any year, so a search for the next occurrence would never find
        // one; the rule is turned down with a reason instead.
        QTest::newRow("no such day") << u"FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30"_s
                                     << u"no month it names has the days of BYMONTHDAY"_s;
        // Negative days count from the end of the month. April and June have 30 days, so the 31st
        // from the end does not exist in either.
        QTest::newRow("no such day, negative") << u"FREQ=MONTHLY;BYMONTH=4,6;BYMONTHDAY=-31"_s
                                               << u"no month it names has the days of BYMONTHDAY"_s;
        // libical takes seconds for each of these steps; written into the table by hand.
        QTest::newRow("hours on some days")
            << u"FREQ=HOURLY;BYMONTHDAY=31;BYMONTH=2"_s
            << u"it repeats within the day on some days of the year only (BYMONTH)"_s;
        // The rule is in small letters while the reason names BYWEEKNO in capitals: the parts are
        // recognised in either case.
        QTest::newRow("minutes in a week of the year")
            << u"freq=minutely;byweekno=20"_s
            << u"it repeats within the day on some days of the year only (BYWEEKNO)"_s;
        // A rule that repeats by the second is refused whatever else it says; the row below
        // refuses seconds named inside a daily rule.
        QTest::newRow("seconds") << u"FREQ=SECONDLY"_s << u"it repeats every few seconds"_s;
        QTest::newRow("by second")
            << u"FREQ=DAILY;BYSECOND=10,20"_s << u"it names seconds (BYSECOND)"_s;
        QTest::newRow("empty") << u""_s << u"it is empty"_s;
    }
    void refused()
    {
        QFETCH(QString, text);
        QFETCH(QString, why);
        LocalZone zone("Europe/Berlin");
        const Occurrences occurrences(expander());
        const WallTime start = wall(QStringLiteral("2027-01-01 09:00"));
        // The refusal has to come as kiv::Error from nextAfter itself, with the rule's text and
        // the reason in one message. Reaching QFAIL means the rule was accepted.
        try {
            occurrences.nextAfter(text, start, kiv::alarm::ringInstant(start));
            QFAIL("the rule was expanded");
        } catch (const kiv::Error& e) {
            QCOMPARE(e.message(),
                     QStringLiteral("The repeat rule \"%1\" cannot be used: %2").arg(text, why));
        }
    }

    // Each row: the zone, the rule, its first occurrence and the rings that follow, each as
    // the wall clock and its offset where it rings; "end" when nothing follows.
    void rings_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QStringList>("rings");
        // Shared by the rows about clock changes, so that only zone and start differ between them.
        const QString daily = QStringLiteral("FREQ=DAILY;WKST=MO");
        QTest::newRow("Berlin daily across spring")
            << QByteArray("Europe/Berlin") << daily << u"2027-03-27 09:00"_s
            << QStringList{u"2027-03-27 09:00+01:00"_s, u"2027-03-28 09:00+02:00"_s,
                           u"2027-03-29 09:00+02:00"_s};
        QTest::newRow("Berlin daily across autumn")
            << QByteArray("Europe/Berlin") << daily << u"2027-10-30 09:00"_s
            << QStringList{u"2027-10-30 09:00+02:00"_s, u"2027-10-31 09:00+01:00"_s,
                           u"2027-11-01 09:00+01:00"_s};
        // 02:30 does not exist on 28 March, so the alarm rings when the clock first reads past it,
        // at 03:00. The day after is 02:30 again, because each occurrence is worked out from the
        // start and not from the ring before.
        QTest::newRow("Berlin in the spring gap")
            << QByteArray("Europe/Berlin") << daily << u"2027-03-27 02:30"_s
            << QStringList{u"2027-03-27 02:30+01:00"_s, u"2027-03-28 03:00+02:00"_s,
                           u"2027-03-29 02:30+02:00"_s};
        // On 31 October the clock reads 02:30 twice. Only the first pass (+02:00) rings; the next
        // ring is the following day's and not the second pass an hour later.
        QTest::newRow("Berlin in the repeated hour")
            << QByteArray("Europe/Berlin") << daily << u"2027-10-30 02:30"_s
            << QStringList{u"2027-10-30 02:30+02:00"_s, u"2027-10-31 02:30+02:00"_s,
                           u"2027-11-01 02:30+01:00"_s};
        QTest::newRow("New York daily across spring")
            << QByteArray("America/New_York") << daily << u"2027-03-13 08:00"_s
            << QStringList{u"2027-03-13 08:00-05:00"_s, u"2027-03-14 08:00-04:00"_s,
                           u"2027-03-15 08:00-04:00"_s};
        QTest::newRow("New York in the spring gap")
            << QByteArray("America/New_York") << daily << u"2027-03-13 02:15"_s
            << QStringList{u"2027-03-13 02:15-05:00"_s, u"2027-03-14 03:00-04:00"_s,
                           u"2027-03-15 02:15-04:00"_s};
        QTest::newRow("New York in the repeated hour")
            << QByteArray("America/New_York") << daily << u"2027-11-06 01:30"_s
            << QStringList{u"2027-11-06 01:30-04:00"_s, u"2027-11-07 01:30-04:00"_s,
                           u"2027-11-08 01:30-05:00"_s};
        // The clock jumps from 02:00 to 02:30 here, so 02:15 moves to 02:30. A gap must not be
        // taken for a full hour.
        QTest::newRow("Lord Howe in the half-hour gap")
            << QByteArray("Australia/Lord_Howe") << daily << u"2027-10-02 02:15"_s
            << QStringList{u"2027-10-02 02:15+10:30"_s, u"2027-10-03 02:30+11:00"_s,
                           u"2027-10-04 02:15+11:00"_s};
        // The clock goes back from 02:00 to 01:30, so 01:45 comes twice within the hour; the pass
        // at +11:00 rings.
        QTest::newRow("Lord Howe in the repeated half hour")
            << QByteArray("Australia/Lord_Howe") << daily << u"2027-04-03 01:45"_s
            << QStringList{u"2027-04-03 01:45+11:00"_s, u"2027-04-04 01:45+11:00"_s,
                           u"2027-04-05 01:45+10:30"_s};
        // Samoa left out 30 December 2011 altogether. That day's occurrence rings at the first
        // instant after it, midnight of the 31st, and the 31st still has its own at 09:00, so one
        // date holds two rings.
        QTest::newRow("Apia over the skipped day")
            << QByteArray("Pacific/Apia") << daily << u"2011-12-28 09:00"_s
            << QStringList{u"2011-12-28 09:00-10:00"_s, u"2011-12-29 09:00-10:00"_s,
                           u"2011-12-31 00:00+14:00"_s, u"2011-12-31 09:00+14:00"_s,
                           u"2012-01-01 09:00+14:00"_s};
        QTest::newRow("monthly on the 31st")
            << QByteArray("Europe/Berlin")
            << RepeatRule::fromChoices({Frequency::Monthly, 1, {}, {}, 0}, QDate(2027, 1, 31))
                   .text()
            << u"2027-01-31 09:00"_s
            << QStringList{u"2027-01-31 09:00+01:00"_s, u"2027-02-28 09:00+01:00"_s,
                           u"2027-03-31 09:00+02:00"_s, u"2027-04-30 09:00+02:00"_s,
                           u"2027-05-31 09:00+02:00"_s};
        QTest::newRow("yearly on 29 February")
            << QByteArray("America/New_York")
            << RepeatRule::fromChoices({Frequency::Yearly, 1, {}, {}, 0}, QDate(2028, 2, 29)).text()
            << u"2028-02-29 07:00"_s
            << QStringList{u"2028-02-29 07:00-05:00"_s, u"2029-02-28 07:00-05:00"_s,
                           u"2030-02-28 07:00-05:00"_s, u"2031-02-28 07:00-05:00"_s,
                           u"2032-02-29 07:00-05:00"_s};
        QTest::newRow("weekdays over a weekend")
            << QByteArray("Europe/Berlin")
            << RepeatRule::fromChoices({Frequency::Weekdays, 1, {}, {}, 0}, QDate(2027, 1, 7))
                   .text()
            << u"2027-01-07 09:00"_s
            << QStringList{u"2027-01-07 09:00+01:00"_s, u"2027-01-08 09:00+01:00"_s,
                           u"2027-01-11 09:00+01:00"_s, u"2027-01-12 09:00+01:00"_s};
        // The weeks of 4 January, 18 January and 1 February count; the ones between are passed
        // over for both days.
        QTest::newRow("every 2 weeks on 2 days")
            << QByteArray("Australia/Lord_Howe")
            << RepeatRule::fromChoices({Frequency::Weekly, 2, {1, 4}, {}, 0}, QDate(2027, 1, 4))
                   .text()
            << u"2027-01-04 18:00"_s
            << QStringList{u"2027-01-04 18:00+11:00"_s, u"2027-01-07 18:00+11:00"_s,
                           u"2027-01-18 18:00+11:00"_s, u"2027-01-21 18:00+11:00"_s,
                           u"2027-02-01 18:00+11:00"_s};
        // The third ring is at 23:30 on the end date itself and still belongs to the rule; "end"
        // then requires that nothing follows.
        QTest::newRow("until a date")
            << QByteArray("Europe/Berlin")
            << RepeatRule::fromChoices({Frequency::Daily, 1, {}, QDate(2027, 1, 3), 0},
                                       QDate(2027, 1, 1))
                   .text()
            << u"2027-01-01 23:30"_s
            << QStringList{u"2027-01-01 23:30+01:00"_s, u"2027-01-02 23:30+01:00"_s,
                           u"2027-01-03 23:30+01:00"_s, u"end"_s};
        // The first occurrence is one of the three: 30 December, 29 February (2028 is a leap year)
        // and 30 April, and then nothing.
        QTest::newRow("for a count")
            << QByteArray("America/New_York")
            << RepeatRule::fromChoices({Frequency::Monthly, 2, {}, {}, 3}, QDate(2027, 12, 30))
                   .text()
            << u"2027-12-30 09:00"_s
            << QStringList{u"2027-12-30 09:00-05:00"_s, u"2028-02-29 09:00-05:00"_s,
                           u"2028-04-30 09:00-04:00"_s, u"end"_s};
    }
    void rings()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, rule);
        QFETCH(QString, start);
        QFETCH(QStringList, rings);
        LocalZone local(zone);
        const Occurrences occurrences(expander());
        const WallTime first = wall(start);
        // The row holds the first occurrence; each ring dealt with, the next one follows.
        qint64 after = kiv::alarm::ringInstant(first) - 1;
        QStringList found;
        // One question per expected entry, so a rule without an end stops here too. The entry
        // "end" takes a round of its own, in which nextAfter must return nothing.
        for (qsizetype i = 0; i < rings.size(); ++i) {
            const std::optional<Occurrence> next = occurrences.nextAfter(rule, first, after);
            if (!next) {
                found << QStringLiteral("end");
                break;
            }
            found << ringText(next->utcMs);
            // What the row stores is the wall clock where it rings.
            QCOMPARE(next->date.toString(Qt::ISODate) + QLatin1Char(' ') + next->time,
                     ringText(next->utcMs).left(16));
            // The ring just found becomes the new lower bound. As nextAfter is strict, it cannot
            // come back a second time.
            after = next->utcMs;
        }
        QCOMPARE(found, rings);
        // The same rings as one run, as a stretch of missed occurrences is told.
        const qint64 from = kiv::alarm::ringInstant(first) - 1;
        // The lower bound is left out and the upper one taken in: 1 ms before the first ring lets
        // it in, and after now stands on the last ring found. The limit of 100 is well above any
        // row.
        const auto run = occurrences.between(rule, first, from, after, 100);
        QStringList ran;
        for (const Occurrence& o : run.occurrences)
            ran << ringText(o.utcMs);
        // "end" is a mark of the table and not a ring, so it is cut off before the comparison.
        QCOMPARE(ran,
                 QStringList(rings.mid(0, rings.size() - (rings.last() == QLatin1String("end")))));
        QVERIFY(!run.more);
    }

    // A week away from a daily alarm: one run of the missed ones, bounded, and the next after it.
    void missedRun()
    {
        LocalZone local("Europe/Berlin");
        const Occurrences occurrences(expander());
        const QString rule = QStringLiteral("FREQ=DAILY;WKST=MO");
        const WallTime first = wall(QStringLiteral("2027-03-20 09:00"));
        // The ring of the 20th counts as dealt with, so the run begins with the 21st.
        const qint64 left = kiv::alarm::ringInstant(first);
        // One minute before the ring of the 27th, which is therefore not missed but the next one
        // to come: 21 to 26 March makes six.
        const qint64 back = kiv::alarm::ringInstant(wall(QStringLiteral("2027-03-27 08:59")));
        const auto all = occurrences.between(rule, first, left, back, 10);
        QCOMPARE(all.occurrences.size(), 6);
        QCOMPARE(all.occurrences.first().date, QDate(2027, 3, 21));
        QCOMPARE(all.occurrences.last().date, QDate(2027, 3, 26));
        QVERIFY(!all.more);
        // With room for 4 of the 6 the run is cut, and more says that it was. A caller must not
        // read the size of a cut run as the number missed.
        const auto some = occurrences.between(rule, first, left, back, 4);
        QCOMPARE(some.occurrences.size(), 4);
        QVERIFY(some.more);
        const auto next = occurrences.nextAfter(rule, first, back);
        QVERIFY(next);
        QCOMPARE(next->date, QDate(2027, 3, 27));
        QCOMPARE(next->time, QStringLiteral("09:00"));
    }

    // Four ways to fail, each of which has to end in a kiv::Error that a user can act on. The
    // first two use the same path, first without a file and then with a useless one, so their
    // order matters.
    void libraryMissing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString missing = dir.filePath(QStringLiteral("libkivrecur.so"));
        try {
            ExpanderLibrary::load(missing);
            QFAIL("a missing library was loaded");
        } catch (const kiv::Error& e) {
            QVERIFY2(e.message().startsWith(
                         QStringLiteral("Cannot load the library of repeating alarms ") + missing),
                     qPrintable(e.message()));
        }
        // A file of that name that is no library.
        QFile bad(missing);
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("not a library\n");
        // Closed before loading, so that the text is on disk and not still in the buffer when the
        // loader opens the file.
        bad.close();
        try {
            ExpanderLibrary::load(missing);
            QFAIL("a text file was loaded");
        } catch (const kiv::Error& e) {
            QVERIFY2(e.message().startsWith(
                         QStringLiteral("Cannot load the library of repeating alarms ") + missing),
                     qPrintable(e.message()));
        }
        // A library that is not kiv's.
        try {
            // This file is a real library, so loading alone cannot turn it down; the message
            // checked below shows that the library is also asked whether it belongs to this kiv.
            ExpanderLibrary::load(QStringLiteral(OTHER_LIBRARY));
            QFAIL("another library was taken for kiv's");
        } catch (const kiv::Error& e) {
            QVERIFY2(e.message().endsWith(QStringLiteral("it is not this version of kiv's")),
                     qPrintable(e.message()));
        }
        // Beside the test program there is none: the message names where it was looked for.
        try {
            ExpanderLibrary::loadBesideProgram();
            QFAIL("a library was found beside the test");
        } catch (const kiv::Error& e) {
            // With no candidate present, the message names the first place looked in.
            QCOMPARE(e.message(),
                     QStringLiteral(
                         "Cannot load the library of repeating alarms %1: the file is missing")
                         .arg(ExpanderLibrary::candidates().first()));
        }
    }

    // The scheduler's one call: a daily task dealt with in its minute, after a week away, at
    // its last occurrence; a task without a rule never loads the expander.
    void dealtWith()
    {
        LocalZone local("Europe/Berlin");
        kiv::test::TaskFolder fx;
        fx.addTask(u"d"_s, u"Daily"_s, u"Normal"_s, u"Yes"_s, u"2027-03-27"_s, u"02:30"_s);
        fx.addTask(u"c"_s, u"Twice"_s, u"Normal"_s, u"Yes"_s, u"2027-03-27"_s, u"09:00"_s);
        fx.addTask(u"o"_s, u"Once"_s, u"Normal"_s, u"Yes"_s, u"2027-03-27"_s, u"09:00"_s);
        auto db = kiv::store::Connection::Open(fx.databasePath());
        // Counts how often the expander is asked for. RepeatingAlarms is given a function and not
        // an expander, so that loading can wait until a rule needs it.
        int loads = 0;
        kiv::alarm::RepeatingAlarms repeating([&]() -> const kiv::alarm::Expander& {
            ++loads;
            return expander();
        });
        QVERIFY(kiv::store::repeat::tasksWithRules(*db).isEmpty());
        // A one-time alarm: nothing read, nothing loaded, nothing written.
        const auto once = repeating.dealtWith(*db, u"o"_s, QDate(2027, 3, 27), u"09:00"_s,
                                              ringAt(u"2027-03-27 09:00"_s));
        QVERIFY(!once.repeats);
        QCOMPARE(loads, 0);
        // The parts of a row end with date, time and the done mark: 0 is still pending, 1 is done.
        QCOMPARE(fx.task(u"o"_s), QStringList{u"Once|Normal|Yes|2027-03-27|09:00|0"_s});

        const auto daily = RepeatRule::fromChoices({}, QDate(2027, 3, 27));
        kiv::store::repeat::writeRule(
            *db, u"d"_s, kiv::alarm::RepeatingAlarms::stored(daily, wall(u"2027-03-27 02:30"_s)));
        QCOMPARE(kiv::store::repeat::rule(*db, u"d"_s)->start, u"2027-03-27T02:30"_s);
        QCOMPARE(kiv::store::repeat::tasksWithRules(*db), QStringList{u"d"_s});
        // Dealt with in its minute: the next is tomorrow's, in the gap of the clock change.
        auto outcome = repeating.dealtWith(*db, u"d"_s, QDate(2027, 3, 27), u"02:30"_s,
                                           ringAt(u"2027-03-27 02:30"_s) + 40'000);
        // Told 40 seconds after the ring, so still within its minute and with nothing missed. The
        // rule gives 02:30 for the 28th, which the clock skips, and so the row receives 03:00, the
        // time it will really ring.
        QVERIFY(outcome.repeats && outcome.written);
        QVERIFY(outcome.missed.occurrences.isEmpty());
        QCOMPARE(fx.task(u"d"_s), QStringList{u"Daily|Normal|Yes|2027-03-28|03:00|0"_s});
        // The first task with a rule loads the expander. The count is still 1 at the end of the
        // case, so later calls must use the one already obtained.
        QCOMPARE(loads, 1);
        // Told a week later: the six passed are one run, the row holds the next one.
        outcome = repeating.dealtWith(*db, u"d"_s, QDate(2027, 3, 28), u"03:00"_s,
                                      ringAt(u"2027-04-03 12:00"_s));
        // The call names the occurrence the row held, the 28th at 03:00. At noon on 3 April the
        // rings of 29 March to 3 April have passed, which makes six.
        QCOMPARE(outcome.missed.occurrences.size(), 6);
        QCOMPARE(outcome.missed.occurrences.first().date, QDate(2027, 3, 29));
        QCOMPARE(outcome.missed.occurrences.last().date, QDate(2027, 4, 3));
        // Back at 02:30 although the row held 03:00: the rule's stored start decides the time, so
        // a shift by the clock change does not stick.
        QCOMPARE(fx.task(u"d"_s), QStringList{u"Daily|Normal|Yes|2027-04-04|02:30|0"_s});
        // The row was changed meanwhile: left alone.
        outcome = repeating.dealtWith(*db, u"d"_s, QDate(2027, 3, 28), u"03:00"_s,
                                      ringAt(u"2027-04-03 12:00"_s));
        // The call again names 28 March 03:00 while the row already holds 4 April 02:30. Writing
        // needs the row to hold the occurrence it was told of, which keeps a repeated or late call
        // from undoing a newer change.
        QVERIFY(outcome.repeats && !outcome.written);
        QCOMPARE(fx.task(u"d"_s), QStringList{u"Daily|Normal|Yes|2027-04-04|02:30|0"_s});

        // Twice: after the second one the task is done and its rule gone.
        kiv::store::repeat::writeRule(
            *db, u"c"_s,
            kiv::alarm::RepeatingAlarms::stored(
                RepeatRule::fromChoices({Frequency::Daily, 1, {}, {}, 2}, QDate(2027, 3, 27)),
                wall(u"2027-03-27 09:00"_s)));
        outcome = repeating.dealtWith(*db, u"c"_s, QDate(2027, 3, 27), u"09:00"_s,
                                      ringAt(u"2027-03-27 09:00"_s));
        QCOMPARE(fx.task(u"c"_s), QStringList{u"Twice|Normal|Yes|2027-03-28|09:00|0"_s});
        outcome = repeating.dealtWith(*db, u"c"_s, QDate(2027, 3, 28), u"09:00"_s,
                                      ringAt(u"2027-03-28 09:01"_s));
        // The count of 2 is used up, so there is no next occurrence, yet written is true: the row
        // was changed, by marking it done.
        QVERIFY(outcome.written && !outcome.next);
        // The last date and time stay in the row; only the mark goes from 0 to 1.
        QCOMPARE(fx.task(u"c"_s), QStringList{u"Twice|Normal|Yes|2027-03-28|09:00|1"_s});
        QVERIFY(!kiv::store::repeat::rule(*db, u"c"_s));
        QCOMPARE(loads, 1);
    }

    // Skipped occurrences (a calendar's EXDATE) never ring: the next one after them is armed,
    // a run of missed ones leaves them out, and a kiv_repeat made without the column gains it.
    void skippedOccurrences()
    {
        LocalZone local("Europe/Berlin");
        const QString rule = u"FREQ=DAILY;WKST=MO"_s;
        const WallTime first = wall(u"2027-03-20 09:00"_s);
        // Not const as in the other cases, because skip changes what this object leaves out.
        Occurrences occurrences(expander());
        occurrences.skip(kiv::alarm::wallTimes(
            {u"2027-03-21T09:00"_s, u"2027-03-22T09:00"_s, u"2027-03-24T09:00"_s, u"junk"_s}));
        const auto next = occurrences.nextAfter(rule, first, ringAt(u"2027-03-20 09:00"_s));
        QVERIFY(next);
        // The 21st and 22nd are skipped one after the other, so the search has to go on past more
        // than one.
        QCOMPARE(next->date, QDate(2027, 3, 23));
        const auto run = occurrences.between(rule, first, ringAt(u"2027-03-20 09:00"_s),
                                             ringAt(u"2027-03-26 09:00"_s), 10);
        QList<QDate> days;
        for (const Occurrence& o : run.occurrences)
            days << o.date;
        // Of 21 to 26 March the 21st, 22nd and 24th are left out. The entry "junk" among the skips
        // neither fails nor keeps the valid ones from working. The 26th is in, as the upper bound
        // belongs to the run.
        QCOMPARE(days, (QList<QDate>{QDate(2027, 3, 23), QDate(2027, 3, 25), QDate(2027, 3, 26)}));
        // A skip that is not an occurrence changes nothing.
        Occurrences other(expander());
        other.skip(kiv::alarm::wallTimes({u"2027-03-21T10:00"_s}));
        // The skip names 10:00 and the occurrence is at 09:00. Date and time must both agree, so
        // the 21st still rings.
        QCOMPARE(other.nextAfter(rule, first, ringAt(u"2027-03-20 09:00"_s))->date,
                 QDate(2027, 3, 21));
        QCOMPARE(kiv::alarm::wallText(first), u"2027-03-20T09:00"_s);

        // In the table: an older kiv_repeat without the column, as a file of the foundation has.
        kiv::test::TaskFolder fx;
        fx.addTask(u"d"_s, u"Daily"_s, u"Normal"_s, u"Yes"_s, u"2027-03-20"_s, u"09:00"_s);
        // Made by hand with three columns before the store opens the file, to have a table without
        // the one for skips.
        fx.exec(u"create table kiv_repeat (t_id text primary key not null, rule text not null,"
                " start text not null)"_s);
        fx.exec(u"insert into kiv_repeat values ('d', 'FREQ=DAILY;WKST=MO', '2027-03-20T09:00')"_s);
        auto db = kiv::store::Connection::Open(fx.databasePath());
        // Reading from a table that lacks the column gives an empty list and not an error; the
        // column is needed only once something is written.
        QVERIFY(kiv::store::repeat::skipped(*db, u"d"_s).isEmpty());
        kiv::store::repeat::writeSkipped(*db, u"d"_s,
                                         {u"2027-03-21T09:00"_s, u"2027-03-22T09:00"_s});
        QCOMPARE(kiv::store::repeat::skipped(*db, u"d"_s),
                 (QStringList{u"2027-03-21T09:00"_s, u"2027-03-22T09:00"_s}));
        // The design's reader of the rule sees its columns as before.
        QCOMPARE(kiv::store::repeat::rule(*db, u"d"_s)->start, u"2027-03-20T09:00"_s);
        // The function itself is passed, so nothing is loaded until dealtWith needs it.
        kiv::alarm::RepeatingAlarms repeating(expander);
        const auto outcome = repeating.dealtWith(*db, u"d"_s, QDate(2027, 3, 20), u"09:00"_s,
                                                 ringAt(u"2027-03-20 09:00"_s));
        QVERIFY(outcome.written);
        // The skips come from the table this time: RepeatingAlarms has to read them along with the
        // rule, or the row would hold the 21st.
        QCOMPARE(fx.task(u"d"_s), QStringList{u"Daily|Normal|Yes|2027-03-23|09:00|0"_s});
        // The same rule written again keeps its skips; another rule drops them.
        kiv::store::repeat::writeRule(*db, u"d"_s, {rule, u"2027-03-20T09:00"_s});
        // Saving a task without changing its rule must not bring skipped occurrences back.
        QCOMPARE(kiv::store::repeat::skipped(*db, u"d"_s).size(), 2);
        kiv::store::repeat::writeRule(*db, u"d"_s,
                                      {u"FREQ=WEEKLY;WKST=MO"_s, u"2027-03-20T09:00"_s});
        // Skips name occurrences of one particular rule and mean nothing under another.
        QVERIFY(kiv::store::repeat::skipped(*db, u"d"_s).isEmpty());
        // The deleted task takes them along with its rule.
        kiv::store::repeat::writeSkipped(*db, u"d"_s, {u"2027-03-27T09:00"_s});
        fx.exec(u"delete from kiv_master where t_id = 'd'"_s);
        // Deleting the task's row is enough; the test does not touch kiv_repeat itself, so no rule
        // is left behind for a task that is gone.
        QCOMPARE(fx.value(u"select count(*) from kiv_repeat"_s).toInt(), 0);
    }

    // The expander cannot be loaded: the error names the file and the row stays as it was.
    void dealtWithWithoutTheLibrary()
    {
        kiv::test::TaskFolder fx;
        fx.addTask(u"d"_s, u"Daily"_s, u"Normal"_s, u"Yes"_s, u"2027-03-27"_s, u"09:00"_s);
        auto db = kiv::store::Connection::Open(fx.databasePath());
        kiv::store::repeat::writeRule(*db, u"d"_s,
                                      {u"FREQ=DAILY;WKST=MO"_s, u"2027-03-27T09:00"_s});
        // Nothing creates the modules folder inside the temporary one, so the load is bound to
        // fail.
        const QString missing = fx.folder() + u"/modules/libkivrecur.so"_s;
        // Building the object succeeds, because the function runs only when a rule has to be
        // expanded. The failure therefore comes out of dealtWith, where the caller can tell the
        // user.
        kiv::alarm::RepeatingAlarms repeating(
            [&]() -> const kiv::alarm::Expander& { return ExpanderLibrary::load(missing); });
        try {
            repeating.dealtWith(*db, u"d"_s, QDate(2027, 3, 27), u"09:00"_s,
                                ringAt(u"2027-03-27 09:00"_s));
            QFAIL("moved on without an expander");
        } catch (const kiv::Error& e) {
            QVERIFY2(e.message().contains(missing), qPrintable(e.message()));
        }
        // The expander has to be had before anything is written: after a failure the date, time
        // and mark are as before, and the alarm is not lost.
        QCOMPARE(fx.task(u"d"_s), QStringList{u"Daily|Normal|Yes|2027-03-27|09:00|0"_s});
    }

    // kiv itself starts without libical: only the library it loads for a rule links it.
    void programLinksNoLibical()
    {
        // Lists the libraries a file asks for directly, from its dynamic section. What those
        // libraries load in turn does not show up here.
        const auto needed = [](const QString& file) {
            QProcess readelf;
            readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), file});
            // If readelf is missing, hangs or fails, the answer is empty text, which the check for
            // (NEEDED) below turns into a failure.
            if (!readelf.waitForFinished(30000) || readelf.exitCode() != 0)
                return QString();
            return QString::fromLocal8Bit(readelf.readAllStandardOutput());
        };
        const QString program = needed(QStringLiteral(KIV_PROGRAM));
        // Has to come before the next check: empty output would not contain libical either and
        // would pass for a good result.
        QVERIFY(program.contains(QLatin1String("(NEEDED)")));
        QVERIFY2(!program.contains(QLatin1String("libical")), qPrintable(program));
        // The opposite check shows that the search finds the name where it is present, so its
        // absence from the program means something.
        QVERIFY(needed(QStringLiteral(KIVRECUR_PATH)).contains(QLatin1String("libical")));
    }

    // Many random rules, starts and zones: every ring is the oracle's, in order, none missing,
    // none twice.
    void randomAgainstOracle()
    {
        // A fixed seed draws the same rules on each run, so a failure can be repeated. An extra
        // draw anywhere in the loop changes all the rounds after it.
        const quint32 seed = 36;
        QRandomGenerator random(seed);
        const QByteArray zones[] = {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                                    "Pacific/Apia"};
        const Frequency frequencies[] = {Frequency::Daily, Frequency::Weekdays, Frequency::Weekly,
                                         Frequency::Monthly, Frequency::Yearly};
        int checked = 0;
        for (int round = 0; round < 1000; ++round) {
            const QByteArray zoneName = zones[random.bounded(4)];
            // Made anew in each round and before any instant is worked out, as the oracle and the
            // code under test both read the local zone.
            LocalZone local(zoneName);
            Choices c;
            c.frequency = frequencies[random.bounded(5)];
            c.interval = 1 + int(random.bounded(3));
            // Half of the Apia rounds start between 20 and 31 December 2011, close to the day that
            // was left out; drawn from 25 years, hardly one would meet it.
            QDate first = zoneName == "Pacific/Apia" && random.bounded(2)
                              ? QDate(2011, 12, 20).addDays(random.bounded(12))
                              : QDate(2010, 1, 1).addDays(random.bounded(365 * 25));
            if (random.bounded(4) == 0) // days that months and years lack
                first = QDate(first.year(), first.month(), 1).addDays(28 + random.bounded(3));
            // 29 February of 2028, 2032 or 2036, which chance alone would rarely give. It stands
            // after the draw above and replaces it.
            if (random.bounded(6) == 0)
                first = QDate(2028 + 4 * int(random.bounded(3)), 2, 29);
            // The first occurrence has to be one of the rule's own, so a weekend moves to Monday:
            // Saturday (6) by 2 days, Sunday (7) by 1. This must follow all the changes of the
            // date above.
            if (c.frequency == Frequency::Weekdays && first.dayOfWeek() > 5)
                first = first.addDays(8 - first.dayOfWeek());
            if (c.frequency == Frequency::Weekly) {
                // The weekday of the start goes in first for the same reason. The loop may add it
                // again, which is wanted: the rule has to cope with doubled days.
                c.days << first.dayOfWeek();
                for (int d = 1; d <= 7; ++d)
                    if (random.bounded(3) == 0)
                        c.days << d;
            }
            // Half of them in the small hours, where the clocks change.
            const QTime time = random.bounded(2)
                                   ? QTime(int(random.bounded(24)), int(random.bounded(60)))
                                   : QTime(1 + int(random.bounded(3)), int(random.bounded(4)) * 15);
            // 0 leaves the rule without an end, 1 gives it a count of 1 to 12, 2 an end date 0 to
            // 399 days after the start. The counts stay below the 15 rings asked for, so the end
            // of a counted rule is always reached.
            const int end = int(random.bounded(3));
            if (end == 1)
                c.count = 1 + int(random.bounded(12));
            else if (end == 2)
                c.until = first.addDays(random.bounded(400));
            const RepeatRule rule = RepeatRule::fromChoices(c, first);
            // The oracle works from the choices as the rule kept them, so it judges the expansion
            // and not the tidying, which ruleText covers.
            const Choices made = *rule.choices();
            // Goes into the failure messages; seed, round, zone, rule and start are enough to
            // replay the case.
            const QString context = QStringLiteral("seed %1 round %2: %3 %4 from %5 %6")
                                        .arg(seed)
                                        .arg(round)
                                        .arg(QString::fromLatin1(zoneName), rule.text(),
                                             first.toString(Qt::ISODate), time.toString());

            // The oracle: the first 15 matching days (within 60 years), each rung where the
            // clock first reads its time or later.
            const int want = 15;
            QList<qint64> expected;
            // True when expected holds all the rings the rule will ever give. Only then may the
            // code under test be asked for one more and be required to have none.
            bool ended = false;
            // Counts occurrences and not rings: two occurrences can fall on one instant, and COUNT
            // still uses up both.
            int counted = 0;
            for (QDate day = first; expected.size() < want; day = day.addDays(1)) {
                // The 60 years only keep the walk finite; a yearly rule with an interval of 3
                // needs 42 years for its 15 rings. Passing the end date ends the rule, while
                // running out of years says nothing about it.
                if (first.daysTo(day) > 366 * 60 || (made.until.isValid() && day > made.until)) {
                    ended = made.until.isValid();
                    break;
                }
                if (!matches(made, first, day))
                    continue;
                if (made.count && counted == made.count) {
                    ended = true;
                    break;
                }
                ++counted;
                const qint64 at = oracleRing({day, time});
                // Two occurrences can share an instant: in Apia midnight of the skipped 30
                // December 2011 and midnight of the 31st both ring as the 31st begins. That is one
                // ring. Rings never go back in time, so comparing with the last one is enough.
                if (expected.isEmpty() || expected.last() != at)
                    expected << at;
            }
            if (made.count && counted == made.count && expected.size() < want)
                ended = true;

            const Occurrences occurrences(expander());
            const WallTime start{first, time};
            QList<qint64> found;
            qint64 after = oracleRing(start) - 1;
            // One question more than expected when the rule has ended. A ring returned then makes
            // the list too long and fails the comparison; for a rule that goes on, it stops at
            // what the oracle worked out.
            while (found.size() < expected.size() + (ended ? 1 : 0)) {
                const auto next = occurrences.nextAfter(rule.text(), start, after);
                if (!next)
                    break;
                QVERIFY2(next->utcMs > after, qPrintable(context));
                // The date given back is the one on the clock when it rings, not the one the rule
                // named, since the row is written from it.
                QCOMPARE(next->date, kiv::wallClockAt(next->utcMs).date());
                found << next->utcMs;
                after = next->utcMs;
            }
            QStringList a, b;
            for (const qint64 t : found)
                a << ringText(t);
            for (const qint64 t : expected)
                b << ringText(t);
            // Compared as text so that a failure shows both lists with their offsets.
            QVERIFY2(a == b, qPrintable(context + QStringLiteral("\n found    %1\n expected %2")
                                                      .arg(a.join(QStringLiteral(", ")),
                                                           b.join(QStringLiteral(", ")))));
            checked += int(found.size());
            // The checks below use first() and last(), which need a list that is not empty.
            if (expected.isEmpty())
                continue;
            // The same as one run, as the missed ones are told.
            const auto run = occurrences.between(rule.text(), start, oracleRing(start) - 1,
                                                 expected.last(), int(expected.size()));
            QList<qint64> ran;
            for (const Occurrence& o : run.occurrences)
                ran << o.utcMs;
            // Upper bound and limit both fit exactly: the last ring has to be in, and a run that
            // just fills its limit must not claim that there are more.
            QVERIFY2(ran == expected && !run.more, qPrintable(context));
            // From any moment (the scheduler asks at "now"), the next is the first the oracle
            // rings after it.
            for (int probe = 0; probe < 5; ++probe) {
                const qint64 span = expected.last() - expected.first();
                // Drawn from one hour before the first ring up to 1 ms before the last, since
                // bounded leaves out its upper end. So some moments lie before the start, and
                // there is always a later ring to find, even for a rule that has ended.
                const qint64 at = expected.first() - 3'600'000 +
                                  qint64(random.bounded(quint64(span + 3'600'000)));
                const auto next = occurrences.nextAfter(rule.text(), start, at);
                // Strictly later, as in nextAfter: a moment that is exactly a ring gives the one
                // after it.
                const auto soonest = std::find_if(expected.cbegin(), expected.cend(),
                                                  [&](qint64 t) { return t > at; });
                QVERIFY2(next && soonest != expected.cend() && next->utcMs == *soonest,
                         qPrintable(context + QStringLiteral(" after ") + ringText(at)));
            }
        }
        // Guards the test itself: if the draws or the oracle came to yield hardly any rings, the
        // loop would pass without having compared much. It asks for more than 5 rings a round on
        // average.
        QVERIFY(checked > 5000);
    }
};

// Starts a core application without a GUI, so the test needs no display.
QTEST_GUILESS_MAIN(TestRepeat)
#include "tst_repeat.moc"
