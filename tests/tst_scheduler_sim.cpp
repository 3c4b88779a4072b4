// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// A month of alarms against the real scheduler over a real task database, seeded: task windows,
// restarts, suspends, clock changes and daylight saving. An oracle that sees only the clock
// readings, the rings, the missed report and the database judges every alarm; a failing seed
// prints the events that led to its first fault. Named cases drive the same machinery by hand.
#include "support/simworld.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <sys/stat.h>

using namespace kiv::sim;

namespace
{

struct Row {
    QString name;
    Stats stats;
    qint64 ms = 0;
};
QList<Row> table;

} // namespace

class TestSchedulerSim : public QObject
{
    Q_OBJECT
private slots:
    void month_data();
    void month();
    void cleanupTestCase();

    void lastMinuteBeforeDaylightSavingEnds();
    void clockSetBackWhileRinging();
    void midnightAlarm();
    void dateBackADayAndForward();
    void taskWindowAcrossTheMinute();
    void nullIdRow();
    void timesThatAreNoTimeOfDay();
    void suspendOverAnAlarm();
    void springGap();
    void sameMinuteSnoozedInTime();
    void alarmsWrittenInATaskWindow();
    void taskWindowOverMidnight();
    void alarmWrittenAfterTheDateWasSetBack();
    void ringingCutByTheProgramsEnd();

    void editorMovesARingingAlarm();
    void snoozeAfterTheTaskWasChanged();
    void ringingTaskEndedAndItsRowReused();
    void alarmsSetInThePast();
    void snoozeBehindATaskWindowThenWrites();
    void missedReportSurvivesAKill();
    void stateFileIsOnlyAHint();
    void stateFileNeverFollowed();
    void diskFullDuringAMark();
    void repeatedIds();
    void alarmsRingWhileATaskWindowStaysOpen();
    void savedInTheLastSecondOfItsMinute();
    void datesThatAreNoDate();
    void rangUnansweredIsTold();
    void idleHourWakesRarely();
    void repeatedAutumnHour_data();
    void repeatedAutumnHour();
    void dayBeforeASkippedDay();
    void clockAheadAcrossMidnightAndBack_data();
    void clockAheadAcrossMidnightAndBack();
    void leftPendingIsNotTheLastWord_data();
    void leftPendingIsNotTheLastWord();
    void repeatedIdsOnAnEarlierDay();
    void clockSetBackADayWhileRinging();
};

void TestSchedulerSim::month_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<int>("hour");
    QTest::addColumn<quint64>("seed");
    const QString berlin = QStringLiteral("Europe/Berlin");
    const QString york = QStringLiteral("America/New_York");
    QTest::newRow("berlin-11") << berlin << QDate(2026, 3, 20) << 9 << quint64(11);
    QTest::newRow("berlin-12") << berlin << QDate(2026, 3, 21) << 15 << quint64(12);
    QTest::newRow("berlin-13") << berlin << QDate(2026, 3, 22) << 20 << quint64(13);
    QTest::newRow("newyork-21") << york << QDate(2026, 10, 25) << 8 << quint64(21);
    QTest::newRow("newyork-22") << york << QDate(2026, 10, 26) << 13 << quint64(22);
    QTest::newRow("newyork-23") << york << QDate(2026, 10, 27) << 22 << quint64(23);
}

void TestSchedulerSim::month()
{
    QFETCH(QString, zone);
    QFETCH(QDate, from);
    QFETCH(int, hour);
    QFETCH(quint64, seed);
    QElapsedTimer timer;
    timer.start();
    const QTimeZone tz(zone.toLatin1());
    QVERIFY(tz.isValid());
    Sim sim(tz, QDateTime(from, QTime(hour, 17, 23), tz), seed);
    sim.scenario(from, from.addDays(30));
    const Stats& st = sim.stats();
    Row row{QString::fromLatin1(QTest::currentDataTag()), st, timer.elapsed()};
    table << row;
    qInfo("%s: %lld calls, %lld polls, %lld wake-ups (at most %lld in an idle minute), %lld due, "
          "%lld rang on time, %lld told, %lld faults, %lld ms",
          QTest::currentDataTag(), st.calls, st.polls, st.wakes, st.maxIdleWakes, st.due, st.onTime,
          st.told, st.total(), qint64(timer.elapsed()));
    QVERIFY2(st.due > 1000, "the month had too few alarms to judge");
    QVERIFY2(st.maxIdleWakes <= 2, "more than 2 wake-ups in a minute without a ring");
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
}

void TestSchedulerSim::cleanupTestCase()
{
    if (table.isEmpty())
        return;
    QString text = QStringLiteral("\n%1").arg(QStringLiteral("seed"), -12);
    const QStringList heads = {QStringLiteral("due"), QStringLiteral("rang on time"),
                               QStringLiteral("told")};
    for (const QString& h : heads)
        text += QStringLiteral(" %1").arg(h, 12);
    for (const char* name : kKindNames)
        text += QStringLiteral(" %1").arg(QLatin1String(name), 10);
    text += QStringLiteral(" %1").arg(QStringLiteral("ms"), 7);
    qint64 ms = 0;
    for (const Row& row : std::as_const(table)) {
        text += QStringLiteral("\n%1").arg(row.name, -12);
        text += QStringLiteral(" %1 %2 %3")
                    .arg(row.stats.due, 12)
                    .arg(row.stats.onTime, 12)
                    .arg(row.stats.told, 12);
        for (qint64 f : row.stats.faults)
            text += QStringLiteral(" %1").arg(f, 10);
        text += QStringLiteral(" %1").arg(row.ms, 7);
        ms += row.ms;
    }
    text += QStringLiteral("\nall seeds: %1 ms").arg(ms);
    qInfo().noquote() << text;
}

// New York, 1 November: 01:30 and 01:59 ring once in daylight time and not again when the
// hour repeats in standard time.
void TestSchedulerSim::lastMinuteBeforeDaylightSavingEnds()
{
    const QTimeZone tz("America/New_York");
    // 01:20:10 daylight time (a local 01:20 alone would be read as standard time).
    Sim sim(tz, QDateTime(QDate(2026, 11, 1), QTime(5, 20, 10), QTimeZone::utc()).toTimeZone(tz));
    const int early = sim.alarm(QStringLiteral("2026-11-01"), QStringLiteral("01:30"));
    const int last = sim.alarm(QStringLiteral("2026-11-01"), QStringLiteral("01:59"));
    sim.start();
    sim.runFor(2 * kHour + 20 * kMin); // to 02:40 standard time
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    const qint64 change =
        QDateTime(QDate(2026, 11, 1), QTime(6, 0), QTimeZone::utc()).toSecsSinceEpoch();
    for (int i : {early, last}) {
        QVERIFY(sim.at(i).rings > 0);
        QVERIFY(sim.at(i).onTime);
        QVERIFY2(sim.at(i).lastRingSecs < change, "rang again in the repeated hour");
        QCOMPARE(sim.snoozeOf(i), QStringLiteral("1"));
        QCOMPARE(sim.reasons(i), QList<Reason>{Reason::RangUnanswered});
    }
}

// 10:00 rings; at 10:00:20 the clock goes back 30 s: the ringing ends, there is no ring when
// 10:00 shows again, the alarm is done and told as set back while it rang (it did not ring
// for a minute).
void TestSchedulerSim::clockSetBackWhileRinging()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:59:00")));
    const int a = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T10:00:20"));
    const int rings = sim.at(a).rings;
    QVERIFY(rings > 0);
    sim.jump(-30 * kSec);
    sim.runFor(45 * kSec);
    QCOMPARE(sim.at(a).rings, rings);
    sim.runFor(30 * kSec); // wall 10:01:05
    QCOMPARE(sim.snoozeOf(a), QStringLiteral("1"));
    sim.runFor(2 * kMin);
    sim.finish();
    QCOMPARE(sim.at(a).rings, rings);
    QCOMPARE(sim.reasons(a), QList<Reason>{Reason::RingingSetBack});
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QCOMPARE(sim.scheduler()->missed().size(), 1);
    QCOMPARE(sim.scheduler()->missed().first().time, QStringLiteral("10:00"));
    QVERIFY2(sim.scheduler()->missed().first().text().endsWith(
                 QStringLiteral("(the clock was set back while it rang)")),
             qPrintable(sim.scheduler()->missed().first().text()));
}

// 00:00 rings at the first poll after midnight: running since before, started at 23:59, and
// with a task window closed at 23:59:58.
void TestSchedulerSim::midnightAlarm()
{
    const QTimeZone tz("Europe/Berlin");
    for (const char* startAt : {"2026-04-10T23:50:00", "2026-04-10T23:59:00", "2026-04-10T23:59:59",
                                "2026-04-10T23:59:30"}) {
        Sim sim(tz, local(tz, QString::fromLatin1(startAt)));
        const int a = sim.alarm(QStringLiteral("2026-04-11"), QStringLiteral("00:00"));
        sim.start();
        if (QByteArray(startAt).endsWith("30")) {
            sim.openWindow();
            sim.runUntil(QStringLiteral("2026-04-10T23:59:58"));
            sim.closeWindow();
        }
        sim.runUntil(QStringLiteral("2026-04-11T00:05:00"));
        sim.finish();
        QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
        QVERIFY2(sim.at(a).rings > 0, startAt);
        QVERIFY2(sim.at(a).onTime, startAt);
        QVERIFY(sim.at(a).firstRingSecs -
                    local(tz, QStringLiteral("2026-04-11T00:00:00")).toSecsSinceEpoch() <
                3);
        QCOMPARE(sim.snoozeOf(a), QStringLiteral("1"));
    }
}

// On the 11th at 10:00 the date is set back a day and, four minutes later, forward again:
// 10:02 of the 11th (passed while the clock showed the 10th) is told and done, 10:30 rings.
void TestSchedulerSim::dateBackADayAndForward()
{
    const QTimeZone tz("America/New_York");
    Sim sim(tz, local(tz, QStringLiteral("2026-11-11T09:59:30")));
    const int passed = sim.alarm(QStringLiteral("2026-11-11"), QStringLiteral("10:02"));
    const int later = sim.alarm(QStringLiteral("2026-11-11"), QStringLiteral("10:30"));
    sim.start();
    sim.runUntil(QStringLiteral("2026-11-11T10:00:30"));
    sim.jump(-kDay);
    sim.runFor(4 * kMin);
    QCOMPARE(sim.scheduler()->alarmDay(), QDate(2026, 11, 10));
    sim.jump(kDay);
    sim.runUntil(QStringLiteral("2026-11-11T10:40:00"));
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QCOMPARE(sim.scheduler()->alarmDay(), QDate(2026, 11, 11));
    QCOMPARE(sim.at(passed).rings, 0);
    QCOMPARE(sim.at(passed).tells.size(), 1);
    QCOMPARE(sim.snoozeOf(passed), QStringLiteral("1"));
    QVERIFY(sim.at(later).rings > 0);
    QVERIFY(sim.at(later).onTime);
}

// An alarm does not wait for a task window: open across 10:00 and closed inside its minute,
// or open across 10:10 and closed after it, both ring in their minute and are done.
void TestSchedulerSim::taskWindowAcrossTheMinute()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:58:00")));
    const int inside = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
    const int after = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:10"));
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T09:59:40"));
    sim.openWindow();
    sim.runUntil(QStringLiteral("2026-04-10T10:00:30"));
    sim.closeWindow();
    sim.runUntil(QStringLiteral("2026-04-10T10:09:40"));
    sim.openWindow();
    sim.runUntil(QStringLiteral("2026-04-10T10:11:10"));
    sim.closeWindow();
    sim.runFor(kMin);
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    for (int i : {inside, after}) {
        QVERIFY(sim.at(i).rings > 0);
        QVERIFY(sim.at(i).onTime);
        QCOMPARE(sim.reasons(i), QList<Reason>{Reason::RangUnanswered});
        QCOMPARE(sim.snoozeOf(i), QStringLiteral("1"));
    }
}

// A row with a Null t_id at 10:00 neither hangs the scheduler nor keeps 10:10 from ringing.
void TestSchedulerSim::nullIdRow()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:55:00")));
    const int null = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"), true);
    const int later = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:10"));
    QElapsedTimer timer;
    timer.start();
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T10:20:00"));
    sim.finish();
    QVERIFY(timer.elapsed() < 5000);
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QVERIFY(sim.at(later).rings > 0);
    QVERIFY(sim.at(later).onTime);
    QVERIFY(sim.at(null).rings > 0);
    QCOMPARE(sim.snoozeOf(null), QStringLiteral("1"));
}

// Stored times that are no time of day ("-3:01" sorts before every time, "1e1:05" between
// 19:59 and 20:00, "7.5:30" after 23:59) are told and done at the load; 10:10 rings.
void TestSchedulerSim::timesThatAreNoTimeOfDay()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:55:00")));
    QList<int> odd;
    for (const char* text : {"-3:01", "1e1:05", "7.5:30"})
        odd << sim.alarm(QStringLiteral("2026-04-10"), QString::fromLatin1(text));
    const int later = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:10"));
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T10:20:00"));
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QVERIFY(sim.at(later).rings > 0);
    for (int i : odd) {
        QCOMPARE(sim.reasons(i), QList<Reason>{Reason::NotATime});
        QCOMPARE(sim.snoozeOf(i), QStringLiteral("1"));
    }
}

// Asleep from 09:59:30 to 10:03:00: 10:00 is told (the computer was asleep), 10:03 rings.
void TestSchedulerSim::suspendOverAnAlarm()
{
    const QTimeZone tz("America/New_York");
    Sim sim(tz, local(tz, QStringLiteral("2026-11-05T09:58:00")));
    const int slept = sim.alarm(QStringLiteral("2026-11-05"), QStringLiteral("10:00"));
    const int woke = sim.alarm(QStringLiteral("2026-11-05"), QStringLiteral("10:03"));
    sim.start();
    sim.runUntil(QStringLiteral("2026-11-05T09:59:30"));
    sim.sleep(3 * kMin + 30 * kSec);
    sim.runFor(2 * kMin);
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QCOMPARE(sim.at(slept).rings, 0);
    QCOMPARE(sim.reasons(slept), QList<Reason>{Reason::Asleep});
    QCOMPARE(sim.snoozeOf(slept), QStringLiteral("1"));
    QVERIFY(sim.at(woke).rings > 0);
    QVERIFY(sim.at(woke).onTime);
}

// Berlin, 29 March: 02:30 never shows (02:00 becomes 03:00); it is told for daylight saving
// and done, 03:00 rings.
void TestSchedulerSim::springGap()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-03-29T01:50:00")));
    const int gap = sim.alarm(QStringLiteral("2026-03-29"), QStringLiteral("02:30"));
    const int three = sim.alarm(QStringLiteral("2026-03-29"), QStringLiteral("03:00"));
    sim.start();
    sim.runFor(20 * kMin);
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QCOMPARE(sim.at(gap).rings, 0);
    QCOMPARE(sim.reasons(gap), QList<Reason>{Reason::DaylightSaving});
    QCOMPARE(sim.snoozeOf(gap), QStringLiteral("1"));
    QVERIFY(sim.at(three).rings > 0);
    QVERIFY(sim.at(three).onTime);
}

// Three alarms at 10:00: the first is snoozed at 10:00:20, so the second rings; nobody
// snoozes that one, so the third is told once the minute is over.
void TestSchedulerSim::sameMinuteSnoozedInTime()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:59:00")));
    QList<int> all;
    for (int k = 0; k < 3; ++k)
        all << sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T10:00:20"));
    sim.press();
    sim.runFor(2 * kMin);
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    int rang = 0;
    int told = 0;
    for (int i : all) {
        rang += sim.at(i).rings > 0 ? 1 : 0;
        if (sim.reasons(i) == QList<Reason>{Reason::SameMinute})
            ++told;
        QCOMPARE(sim.snoozeOf(i), QStringLiteral("1"));
    }
    QCOMPARE(rang, 2);
    QCOMPARE(told, 1);
}

// The new task window writes an alarm already past, one for this minute and one for later:
// at its close the past one is told and done, this minute's rings, the later one rings.
void TestSchedulerSim::alarmsWrittenInATaskWindow()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:58:00")));
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T10:00:05"));
    sim.openWindow();
    sim.runUntil(QStringLiteral("2026-04-10T10:00:10"));
    const int past = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("09:50"));
    const int now = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
    const int later = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:05"));
    sim.runUntil(QStringLiteral("2026-04-10T10:00:30"));
    sim.closeWindow();
    sim.runUntil(QStringLiteral("2026-04-10T10:10:00"));
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QCOMPARE(sim.at(past).rings, 0);
    QCOMPARE(sim.reasons(past).size(), 1);
    QCOMPARE(sim.snoozeOf(past), QStringLiteral("1"));
    QVERIFY(sim.at(now).rings > 0);
    QVERIFY(sim.at(later).rings > 0);
    QVERIFY(sim.at(later).onTime);
}

// A task window open from 23:52 to 00:01:30, in which an alarm for 23:59 is written: 23:57
// rings behind it, so does 23:59, and 00:05 of the new day rings.
void TestSchedulerSim::taskWindowOverMidnight()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T23:50:00")));
    const int before = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("23:57"));
    const int after = sim.alarm(QStringLiteral("2026-04-11"), QStringLiteral("00:05"));
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T23:52:00"));
    sim.openWindow();
    sim.runUntil(QStringLiteral("2026-04-10T23:58:10"));
    const int written = sim.create(QStringLiteral("2026-04-10"), QStringLiteral("23:59"));
    sim.runUntil(QStringLiteral("2026-04-11T00:01:30"));
    sim.closeWindow();
    sim.runUntil(QStringLiteral("2026-04-11T00:10:00"));
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    for (int i : {before, written, after}) {
        QVERIFY(sim.at(i).rings > 0);
        QVERIFY(sim.at(i).onTime);
    }
}

// The date set back a day; then a task window writes an alarm already past on the day the
// clock shows, and one for later: the past one is told and done, the later one rings.
void TestSchedulerSim::alarmWrittenAfterTheDateWasSetBack()
{
    const QTimeZone tz("America/New_York");
    Sim sim(tz, local(tz, QStringLiteral("2026-11-11T09:00:00")));
    sim.start();
    sim.runFor(30 * kSec);
    sim.jump(-kDay);
    sim.runFor(kMin);
    sim.openWindow();
    sim.runFor(20 * kSec);
    const int past = sim.alarm(QStringLiteral("2026-11-10"), QStringLiteral("08:30"));
    const int later = sim.alarm(QStringLiteral("2026-11-10"), QStringLiteral("09:10"));
    sim.runFor(20 * kSec);
    sim.closeWindow();
    sim.runUntil(QStringLiteral("2026-11-10T09:15:00"));
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QCOMPARE(sim.reasons(past), QList<Reason>{Reason::AlreadyPassed});
    QCOMPARE(sim.snoozeOf(past), QStringLiteral("1"));
    QVERIFY(sim.at(later).rings > 0);
}

// 10:00 rings; the program ends at 10:00:20 and starts the next morning: the alarm rang, so
// it is not reported as missed.
void TestSchedulerSim::ringingCutByTheProgramsEnd()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:59:00")));
    const int a = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T10:00:20"));
    QVERIFY(sim.at(a).rings > 0);
    sim.stop();
    sim.runUntil(QStringLiteral("2026-04-11T09:00:00"));
    sim.start();
    sim.runFor(kMin);
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QVERIFY(sim.at(a).tells.isEmpty());
}

// 10:00 rings; inside its minute the editor moves it to 10:30, or to 09:00 tomorrow: the old
// ring's mark leaves the moved alarm alone, and it rings at its new time.
void TestSchedulerSim::editorMovesARingingAlarm()
{
    const QTimeZone tz("Europe/Berlin");
    for (const bool sameDay : {true, false}) {
        Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:59:00")));
        const int a = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
        sim.start();
        sim.runUntil(QStringLiteral("2026-04-10T10:00:20"));
        QVERIFY(sim.at(a).rings > 0);
        sim.openWindow();
        const int moved = sameDay ? sim.move(a, QDate(2026, 4, 10), QStringLiteral("10:30"))
                                  : sim.move(a, QDate(2026, 4, 11), QStringLiteral("09:00"));
        sim.closeWindow();
        // The next exit and the next midnight come before the moved alarm's time.
        sim.runUntil(QStringLiteral("2026-04-10T10:05:00"));
        sim.stop();
        sim.runFor(kMin);
        sim.start();
        sim.runUntil(QStringLiteral("2026-04-11T09:10:00"));
        sim.finish();
        QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
        QVERIFY(sim.at(moved).rings > 0);
        QVERIFY(sim.at(moved).onTime);
        QCOMPARE(sim.snoozeOf(moved), QStringLiteral("1"));
    }
}

// The task of a ringing alarm is moved while its window stays open; a snooze pressed then
// only closes the window: the moved alarm rings at its new time.
void TestSchedulerSim::snoozeAfterTheTaskWasChanged()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:59:00")));
    const int a = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T10:00:10"));
    sim.openWindow();
    const int moved = sim.move(a, QDate(2026, 4, 10), QStringLiteral("10:20"));
    sim.runFor(20 * kSec);
    QVERIFY(sim.windowShows(a));
    sim.press();
    QCOMPARE(sim.snoozeOf(moved), QStringLiteral("0"));
    sim.closeWindow();
    sim.runUntil(QStringLiteral("2026-04-10T10:30:00"));
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QVERIFY(sim.at(moved).rings > 0);
    QVERIFY(sim.at(moved).onTime);
}

// The ringing task is ended and a new task takes its row number at once, for 10:45: the old
// ring's mark and its snooze leave the new row alone, and it rings.
void TestSchedulerSim::ringingTaskEndedAndItsRowReused()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:59:00")));
    const int a = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T10:00:10"));
    sim.openWindow();
    const int later = sim.remove(a, true, QStringLiteral("10:45"));
    QCOMPARE(sim.at(later).rowid, sim.at(a).rowid);
    sim.runFor(10 * kSec);
    sim.press();
    sim.closeWindow();
    sim.runUntil(QStringLiteral("2026-04-10T11:00:00"));
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QVERIFY(sim.at(later).rings > 0);
    QVERIFY(sim.at(later).onTime);
}

// Task windows store alarms for moments already past: yesterday, a year ago, earlier today,
// and an unchanged Update of one told before. Each is told as set after its time and done.
void TestSchedulerSim::alarmsSetInThePast()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:58:00")));
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T10:00:30"));
    sim.openWindow();
    QList<int> past;
    for (const auto& [day, time] : {std::pair{"2026-04-09", "09:00"},
                                    {"2025-04-10", "11:00"},
                                    {"2026-04-10", "08:00"},
                                    {"2026-04-10", "09:59"}}) {
        past << sim.create(QString::fromLatin1(day), QString::fromLatin1(time));
    }
    sim.closeWindow();
    sim.runFor(kMin);
    // The editor's Update of the 08:00 one, unchanged: armed again, told again.
    sim.openWindow();
    const int again = sim.move(past[2], QDate(2026, 4, 10), QStringLiteral("08:00"));
    sim.closeWindow();
    sim.runFor(kMin);
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    for (int i : past) {
        QCOMPARE(sim.reasons(i), QList<Reason>{Reason::AlreadyPassed});
        QCOMPARE(sim.snoozeOf(i), QStringLiteral("1"));
    }
    QCOMPARE(sim.reasons(again), QList<Reason>{Reason::AlreadyPassed});
    QCOMPARE(sim.snoozeOf(again), QStringLiteral("1"));
}

// A snooze behind the new task window loads the main window hidden; the window then creates
// an alarm for 10:20 and the editor moves 10:40 to 10:30: both ring at their times.
void TestSchedulerSim::snoozeBehindATaskWindowThenWrites()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:58:00")));
    sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
    const int moving = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:40"));
    sim.start();
    sim.openWindow();
    sim.runUntil(QStringLiteral("2026-04-10T10:00:10"));
    sim.press();
    sim.runFor(30 * kSec);
    const int created = sim.create(QStringLiteral("2026-04-10"), QStringLiteral("10:20"));
    const int moved = sim.move(moving, QDate(2026, 4, 10), QStringLiteral("10:30"));
    sim.runUntil(QStringLiteral("2026-04-10T10:50:00"));
    sim.closeWindow();
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    for (int i : {created, moved}) {
        QVERIFY(sim.at(i).rings > 0);
        QVERIFY(sim.at(i).onTime);
    }
    QCOMPARE(sim.at(moving).rings, 0);
}

// 09:00 passed while the program was not running: told. Killed before "OK", the next start
// shows the line again with its reason; after "OK" and another kill it does not.
void TestSchedulerSim::missedReportSurvivesAKill()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:30:00")));
    const int a = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("09:00"));
    sim.start();
    QCOMPARE(sim.reasons(a), QList<Reason>{Reason::NotRunning});
    sim.runFor(kMin);
    sim.stop(End::Kill);
    sim.runFor(kMin);
    sim.start();
    const QList<MissedLine> shown = sim.scheduler()->missed();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().reason, Reason::NotRunning);
    QCOMPARE(shown.first().time, QStringLiteral("09:00"));
    QCOMPARE(shown.first().taskIds, QStringList{sim.at(a).id});
    QCOMPARE(sim.reasons(a).size(), 1);
    sim.clearMissed();
    sim.stop(End::Kill);
    sim.start();
    QVERIFY(sim.scheduler()->missed().isEmpty());
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
}

// Damaged but plausible lines: an accounted day in the future, a ring and a waiting mark for
// alarms still to come, under their keys and under row numbers of other rows, and a "told"
// for one to come. Nothing is marked that did not ring or pass, 10:00 and 10:10 ring, and
// the earlier day's alarm is told.
void TestSchedulerSim::stateFileIsOnlyAHint()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:50:00")));
    const int earlier = sim.alarm(QStringLiteral("2026-04-08"), QStringLiteral("09:00"));
    const int ten = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
    const int tenTen = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:10"));
    const int asleep = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:20"));
    const QString key = sim.at(ten).id + QStringLiteral("\t2026-04-10\t10%3A00");
    const QString key10 = sim.at(tenTen).id + QStringLiteral("\t2026-04-10\t10%3A10");
    const QString key20 = sim.at(asleep).id + QStringLiteral("\t2026-04-10\t10%3A20");
    const qint64 tenUtcMinute =
        local(tz, QStringLiteral("2026-04-10T10:00:00")).toSecsSinceEpoch() / 60;
    {
        QFile file(sim.statePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Joined, not formatted: the keys hold percent signs.
        const QStringList lines = {
            QStringLiteral("kiv-alarms 1"),
            QStringLiteral("accounted\t2026-05-01"),
            QStringLiteral("rang\t") + key + u'\t' + QString::number(tenUtcMinute + 5) + u'\t' +
                QString::number(sim.at(ten).rowid),
            QStringLiteral("unwritten\t") + key10 + u'\t' + QString::number(sim.at(tenTen).rowid),
            QStringLiteral("unwritten\t") + key20 + QStringLiteral("\t77"),
            QStringLiteral("told\t") + key20,
        };
        file.write((lines.join(u'\n') + u'\n').toUtf8());
    }
    sim.start();
    QCOMPARE(sim.reasons(earlier), QList<Reason>{Reason::EarlierDay});
    QCOMPARE(sim.snoozeOf(ten), QStringLiteral("0"));
    QCOMPARE(sim.snoozeOf(tenTen), QStringLiteral("0"));
    sim.runUntil(QStringLiteral("2026-04-10T10:15:00"));
    // Asleep over 10:20: told, although a damaged line claimed it was told.
    sim.sleep(10 * kMin);
    sim.runFor(kMin);
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    for (int i : {ten, tenTen}) {
        QVERIFY(sim.at(i).rings > 0);
        QVERIFY(sim.at(i).onTime);
    }
    QCOMPARE(sim.reasons(asleep), QList<Reason>{Reason::Asleep});
    QFile file(sim.statePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("2026-05-01"));
}

// kiv.state as a FIFO: the start does not wait for a writer. As a symlink: the link is
// replaced, its target stays as it was.
void TestSchedulerSim::stateFileNeverFollowed()
{
    const QTimeZone tz("Europe/Berlin");
    {
        Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:59:00")));
        const int a = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
        QVERIFY(::mkfifo(QFile::encodeName(sim.statePath()).constData(), 0600) == 0);
        QElapsedTimer timer;
        timer.start();
        sim.start();
        QVERIFY(timer.elapsed() < 5000);
        sim.runUntil(QStringLiteral("2026-04-10T10:02:00"));
        sim.finish();
        QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
        QVERIFY(sim.at(a).rings > 0);
    }
    {
        Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:59:00")));
        sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("precious"));
        {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("keep me\n");
        }
        QVERIFY(QFile::link(target, sim.statePath()));
        sim.start();
        sim.runUntil(QStringLiteral("2026-04-10T10:02:00"));
        sim.finish();
        QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep me\n"));
        QVERIFY(!QFileInfo(sim.statePath()).isSymLink());
    }
}

// The disk fills up while 10:00 rings: the program goes on, its mark waits (the note names a
// full disk), 10:05 rings, and once there is room again both are written.
void TestSchedulerSim::diskFullDuringAMark()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:59:00")));
    const int a = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
    const int b = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:05"));
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T10:00:30"));
    sim.refuse(true);
    sim.runUntil(QStringLiteral("2026-04-10T10:03:00"));
    QCOMPARE(sim.snoozeOf(a), QStringLiteral("0"));
    QVERIFY2(
        sim.scheduler()->writeProblem().contains(QStringLiteral("the disk holding it is full")),
        qPrintable(sim.scheduler()->writeProblem()));
    sim.runUntil(QStringLiteral("2026-04-10T10:06:30"));
    QVERIFY(sim.at(b).rings > 0);
    sim.allow();
    sim.runFor(2 * kMin);
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QCOMPARE(sim.snoozeOf(a), QStringLiteral("1"));
    QCOMPARE(sim.snoozeOf(b), QStringLiteral("1"));
    QVERIFY(sim.scheduler()->writeProblem().isEmpty());
}

// Two rows share an id (no key on t_id): snoozing 10:00 marks only that row; 10:05 rings.
void TestSchedulerSim::repeatedIds()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:59:00")));
    const int first = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
    const int second =
        sim.alarmWithId(QStringLiteral("2026-04-10"), QStringLiteral("10:05"), sim.at(first).id);
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T10:00:10"));
    sim.press();
    QCOMPARE(sim.snoozeOf(first), QStringLiteral("1"));
    QCOMPARE(sim.snoozeOf(second), QStringLiteral("0"));
    sim.runUntil(QStringLiteral("2026-04-10T10:10:00"));
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QVERIFY(sim.at(second).rings > 0);
    QVERIFY(sim.at(second).onTime);
}

// The new task window stays open from 09:00 for the day: 10:00 and 11:00 ring behind it.
void TestSchedulerSim::alarmsRingWhileATaskWindowStaysOpen()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T08:59:00")));
    const int ten = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
    const int eleven = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("11:00"));
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T09:00:00"));
    sim.openWindow();
    sim.runUntil(QStringLiteral("2026-04-10T11:05:00"));
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    for (int i : {ten, eleven}) {
        QVERIFY(sim.at(i).rings > 0);
        QVERIFY(sim.at(i).onTime);
    }
}

// An alarm for 10:00 saved at 10:00:59 rings at once, in its minute.
void TestSchedulerSim::savedInTheLastSecondOfItsMinute()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:58:00")));
    sim.start();
    sim.openWindow();
    sim.runUntil(QStringLiteral("2026-04-10T10:00:59"));
    const int a = sim.create(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
    sim.runFor(2 * kMin);
    sim.closeWindow();
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QVERIFY(sim.at(a).rings > 0);
    QVERIFY(sim.at(a).tells.isEmpty() || sim.reasons(a) == QList<Reason>{Reason::RangUnanswered});
}

// Stored dates that are no date ("9999-99-99", "2026-02-30") are told at the load and done;
// the second does not ring on 28 February, whose text range it sorts in.
void TestSchedulerSim::datesThatAreNoDate()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-02-28T09:55:00")));
    const int today = sim.alarm(QStringLiteral("2026-02-28"), QStringLiteral("10:10"));
    sim.exec(QStringLiteral("insert into kiv_master (t_id, t_desc, t_grade, t_alarm, t_date,"
                            " t_time, t_snooze) values ('odd1', 'Odd 1', 'Normal', 'Yes',"
                            " '9999-99-99', '10:00', '0'), ('odd2', 'Odd 2', 'Normal', 'Yes',"
                            " '2026-02-30', '10:00', '0')"));
    sim.start();
    QStringList odd;
    for (const MissedLine& line : sim.scheduler()->missed()) {
        if (line.reason == Reason::NotADate)
            odd << line.taskIds;
    }
    std::sort(odd.begin(), odd.end());
    QCOMPARE(odd, (QStringList{QStringLiteral("odd1"), QStringLiteral("odd2")}));
    sim.runUntil(QStringLiteral("2026-02-28T10:20:00"));
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QVERIFY(sim.at(today).rings > 0);
    QVERIFY(sim.at(today).onTime);
}

// 10:00 rings its minute and nobody snoozes it: told once as rung unanswered. 10:05 is
// snoozed in its minute: not told.
void TestSchedulerSim::rangUnansweredIsTold()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:59:00")));
    const int a = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
    const int b = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:05"));
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T10:00:59"));
    QVERIFY(sim.at(a).tells.isEmpty());
    sim.runUntil(QStringLiteral("2026-04-10T10:01:05"));
    QCOMPARE(sim.reasons(a), QList<Reason>{Reason::RangUnanswered});
    sim.runUntil(QStringLiteral("2026-04-10T10:05:10"));
    sim.press();
    sim.runUntil(QStringLiteral("2026-04-10T10:10:00"));
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QCOMPARE(sim.reasons(a), QList<Reason>{Reason::RangUnanswered});
    QVERIFY(sim.at(b).rings > 0);
    QVERIFY(sim.at(b).tells.isEmpty());
}

// An hour in which nothing rings, with a mark the full disk refuses and alarms on the days to
// come: the program wakes for the mark's retries only, at most twice a minute.
void TestSchedulerSim::idleHourWakesRarely()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:59:00")));
    const int rang = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
    sim.batch([&] {
        for (int k = 0; k < 300; ++k)
            sim.alarm(QDate(2026, 4, 11 + k % 5), timeText(k * 7 % 1440));
    });
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T10:00:30"));
    sim.refuse(true);
    sim.runUntil(QStringLiteral("2026-04-10T10:02:00"));
    const qint64 before = sim.stats().wakes;
    sim.runUntil(QStringLiteral("2026-04-10T11:02:00"));
    const qint64 wakes = sim.stats().wakes - before;
    QCOMPARE(sim.snoozeOf(rang), QStringLiteral("0"));
    QVERIFY2(wakes >= 55 && wakes <= 120, qPrintable(QString::number(wakes)));
    QVERIFY2(sim.stats().maxIdleWakes <= 2, qPrintable(QString::number(sim.stats().maxIdleWakes)));
    sim.allow();
    sim.runFor(2 * kMin);
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QCOMPARE(sim.snoozeOf(rang), QStringLiteral("1"));
}

// The autumn hour that runs twice, the program started in its second pass with an alarm of
// that hour pending: the clock reads the pass it is in, the alarm rings in that pass, and
// the program sleeps until then (it neither reads an hour early nor wakes in a loop).
void TestSchedulerSim::repeatedAutumnHour_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QDateTime>("start"); // UTC, in the second pass
    QTest::addColumn<QString>("time");
    // Dublin: 02:00 Irish summer time is 01:00 GMT again.
    QTest::newRow("Europe/Dublin")
        << QStringLiteral("Europe/Dublin")
        << QDateTime(QDate(2026, 10, 25), QTime(1, 5), QTimeZone::utc()) << "01:40";
    // St. John's: 01:00 to 02:00 local twice, at -02:30 and then at -03:30.
    QTest::newRow("America/St_Johns")
        << QStringLiteral("America/St_Johns")
        << QDateTime(QDate(2026, 11, 1), QTime(4, 35), QTimeZone::utc()) << "01:40";
    // Lord Howe: half an hour, 01:30 to 02:00, twice.
    QTest::newRow("Australia/Lord_Howe")
        << QStringLiteral("Australia/Lord_Howe")
        << QDateTime(QDate(2026, 4, 4), QTime(15, 2), QTimeZone::utc()) << "01:50";
}

void TestSchedulerSim::repeatedAutumnHour()
{
    QFETCH(QString, zone);
    QFETCH(QDateTime, start);
    QFETCH(QString, time);
    const QTimeZone tz(zone.toLatin1());
    QVERIFY(tz.isValid());
    const QDateTime at = start.toTimeZone(tz);
    Sim sim(tz, at);
    const int a = sim.alarm(at.date(), time);
    sim.start();
    QCOMPARE(sim.scheduler()->nextBellTime(), time);
    sim.runFor(kHour);
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QVERIFY(sim.at(a).rings > 0);
    QVERIFY(sim.at(a).onTime);
    QVERIFY2(sim.stats().wakes < 80, qPrintable(QString::number(sim.stats().wakes)));
    QCOMPARE(sim.stats().prepares, qint64(1));
}

// Apia skipped 30 December 2011 (the 29th ends at 24:00 -10:00, the 31st begins +14:00): the
// 29th's last alarm rings, the program sleeps over its end, the 31st's alarm rings, and the
// alarm of the day that never was is told as left pending.
void TestSchedulerSim::dayBeforeASkippedDay()
{
    const QTimeZone tz("Pacific/Apia");
    Sim sim(tz, local(tz, QStringLiteral("2011-12-29T23:20:00")));
    const int last = sim.alarm(QStringLiteral("2011-12-29"), QStringLiteral("23:30"));
    const int never = sim.alarm(QStringLiteral("2011-12-30"), QStringLiteral("12:00"));
    const int next = sim.alarm(QStringLiteral("2011-12-31"), QStringLiteral("00:30"));
    sim.start();
    sim.runFor(2 * kHour);
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QCOMPARE(sim.scheduler()->alarmDay(), QDate(2011, 12, 31));
    for (int i : {last, next}) {
        QVERIFY(sim.at(i).rings > 0);
        QVERIFY(sim.at(i).onTime);
    }
    QCOMPARE(sim.reasons(never), QList<Reason>{Reason::EarlierDay});
    QCOMPARE(sim.snoozeOf(never), QStringLiteral("0"));
    QVERIFY2(sim.stats().wakes < 200, qPrintable(QString::number(sim.stats().wakes)));
}

// At 20:00 the clock jumps ahead across midnight and is set right a minute later; then an
// alarm is written for later that evening or for tomorrow, and the program is off or the
// machine asleep until after its time. The days the clock only visited were not finished:
// the alarm is told when the program comes back.
void TestSchedulerSim::clockAheadAcrossMidnightAndBack_data()
{
    QTest::addColumn<qint64>("ahead");
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("time");
    QTest::addColumn<bool>("asleep");  // else the program is off
    QTest::addColumn<QString>("away"); // from then, local
    QTest::addColumn<QString>("back");
    QTest::newRow("5 h ahead, off overnight") << 5 * kHour << "2026-04-10"
                                              << "22:00" << false << "2026-04-10T21:30:00"
                                              << "2026-04-11T09:00:00";
    QTest::newRow("5 h ahead, asleep overnight") << 5 * kHour << "2026-04-10"
                                                 << "22:00" << true << "2026-04-10T21:30:00"
                                                 << "2026-04-11T09:00:00";
    QTest::newRow("2 days ahead, off all tomorrow") << 2 * kDay << "2026-04-11"
                                                    << "10:00" << false << "2026-04-10T20:05:00"
                                                    << "2026-04-12T09:00:00";
    QTest::newRow("2 days ahead, asleep all tomorrow") << 2 * kDay << "2026-04-11"
                                                       << "10:00" << true << "2026-04-10T20:05:00"
                                                       << "2026-04-12T09:00:00";
}

void TestSchedulerSim::clockAheadAcrossMidnightAndBack()
{
    QFETCH(qint64, ahead);
    QFETCH(QString, day);
    QFETCH(QString, time);
    QFETCH(bool, asleep);
    QFETCH(QString, away);
    QFETCH(QString, back);
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T19:59:00")));
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T20:00:00"));
    sim.jump(ahead);
    sim.runFor(kMin);
    sim.jump(-ahead);
    sim.runFor(10 * kSec);
    sim.openWindow();
    const int a = sim.create(day, time);
    sim.closeWindow();
    sim.runUntil(away);
    if (asleep) {
        sim.sleep(local(tz, back).toMSecsSinceEpoch() - sim.now().toMSecsSinceEpoch());
    } else {
        sim.stop();
        sim.runUntil(back);
        sim.start();
    }
    sim.runFor(5 * kMin);
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QCOMPARE(sim.at(a).rings, 0);
    QCOMPARE(sim.reasons(a).size(), 1);
}

// With the clock two days ahead, tomorrow's 10:00 is told as left pending; the clock is set
// right (and the task saved again, unchanged, or not). Tomorrow the machine sleeps over 10:00,
// or it rings its minute unanswered: that is told too.
void TestSchedulerSim::leftPendingIsNotTheLastWord_data()
{
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("asleep"); // else it rings unanswered
    QTest::newRow("saved again, asleep over it") << true << true;
    QTest::newRow("saved again, rang unanswered") << true << false;
    QTest::newRow("asleep over it") << false << true;
    QTest::newRow("rang unanswered") << false << false;
}

void TestSchedulerSim::leftPendingIsNotTheLastWord()
{
    QFETCH(bool, saved);
    QFETCH(bool, asleep);
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T19:59:00")));
    int a = sim.alarm(QStringLiteral("2026-04-11"), QStringLiteral("10:00"));
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T20:00:00"));
    sim.jump(2 * kDay);
    sim.runFor(kMin);
    QCOMPARE(sim.reasons(a), QList<Reason>{Reason::EarlierDay});
    sim.jump(-2 * kDay);
    sim.runFor(kMin);
    if (saved) {
        sim.openWindow();
        a = sim.move(a, QDate(2026, 4, 11), QStringLiteral("10:00"));
        sim.closeWindow();
    }
    sim.runUntil(QStringLiteral("2026-04-11T09:55:00"));
    if (asleep)
        sim.sleep(10 * kMin);
    sim.runUntil(QStringLiteral("2026-04-11T10:10:00"));
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QCOMPARE(sim.snoozeOf(a), QStringLiteral("1"));
    QVERIFY(!sim.reasons(a).isEmpty());
    QCOMPARE(sim.reasons(a).last(), asleep ? Reason::Asleep : Reason::RangUnanswered);
}

// Two rows share an id on the 9th: 10:00 rings and is snoozed, 11:00 is still pending when
// the program is killed and its state file lost. The next start, two days later, sums up the
// 9th's pending alarms in a line that names the id once: it stands for 11:00, not for the row
// already done.
void TestSchedulerSim::repeatedIdsOnAnEarlierDay()
{
    const QTimeZone tz("America/Santiago");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-09T09:55:00")));
    const int later = sim.alarm(QStringLiteral("2026-04-09"), QStringLiteral("11:00"));
    const int rung =
        sim.alarmWithId(QStringLiteral("2026-04-09"), QStringLiteral("10:00"), sim.at(later).id);
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-09T10:00:20"));
    sim.press();
    sim.runUntil(QStringLiteral("2026-04-09T10:05:00"));
    sim.stop(End::KillStateDeleted);
    sim.runUntil(QStringLiteral("2026-04-11T09:00:00"));
    sim.start();
    sim.runFor(kMin);
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QCOMPARE(sim.reasons(later), QList<Reason>{Reason::EarlierDay});
    QVERIFY(sim.reasons(rung).isEmpty());
    QCOMPARE(sim.snoozeOf(rung), QStringLiteral("1"));
    QCOMPARE(sim.snoozeOf(later), QStringLiteral("0"));
}

// 10:00 rings; at 10:00:20 the date is set back a day: the ringing ends, the alarm is done and
// told as set back while it rang; the day before's 10:30 rings by the clock.
void TestSchedulerSim::clockSetBackADayWhileRinging()
{
    const QTimeZone tz("Europe/Berlin");
    Sim sim(tz, local(tz, QStringLiteral("2026-04-10T09:59:00")));
    const int a = sim.alarm(QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
    const int before = sim.alarm(QStringLiteral("2026-04-09"), QStringLiteral("10:30"));
    sim.start();
    sim.runUntil(QStringLiteral("2026-04-10T10:00:20"));
    QVERIFY(sim.at(a).rings > 0);
    sim.jump(-kDay);
    sim.runFor(kMin);
    QCOMPARE(sim.snoozeOf(a), QStringLiteral("1"));
    QCOMPARE(sim.reasons(a), QList<Reason>{Reason::RingingSetBack});
    sim.runUntil(QStringLiteral("2026-04-09T10:40:00"));
    sim.finish();
    QVERIFY2(sim.faultCount() == 0, qPrintable(verdict(sim)));
    QVERIFY(sim.at(before).rings > 0);
}

QTEST_GUILESS_MAIN(TestSchedulerSim)
#include "tst_scheduler_sim.moc"
