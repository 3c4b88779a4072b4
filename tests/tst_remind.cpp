// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// "Remind me again" through the whole program with a fake clock: the ringing ends without a
// mark, and the alarm rings again at the minute it was moved to, also after a restart.
#include "alarm/remindagain.h"
#include "app/notifier.h"
#include "store/repeat.h"
#include "store/tasks.h"
#include "support/schedulerdriver.h"
#include "windows/bell.h"

#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;

using namespace kiv;
using namespace kiv::test;

Q_DECLARE_METATYPE(kiv::alarm::RemindAgain)

namespace
{
const QString kPlants = QStringLiteral("20261220090000");
const QString kDentist = QStringLiteral("20261220100000");
} // namespace

class TestRemind : public QObject
{
    Q_OBJECT
private slots:
    void momentOfEachChoice_data();
    void momentOfEachChoice();
    void theRingingEndsAndTheAlarmRingsAgainThen_data();
    void theRingingEndsAndTheAlarmRingsAgainThen();
    void theReminderRingsAfterARestart();
    void aRepeatingTaskKeepsItsRule();
    void theNotificationsActions_data();
    void theNotificationsActions();

private:
    static QString alarmOf(SchedulerDriver& s, const QString& id)
    {
        return s.fx.value(u"select t_date || '|' || t_time || '|' || t_snooze from kiv_master"
                          " where t_id = ?"_s,
                          {id});
    }
    static void choose(SchedulerDriver& s, alarm::RemindAgain choice)
    {
        BellWindow* bell = s.bell();
        QVERIFY(bell);
        const int index = int(alarm::remindAgainChoices().indexOf(choice));
        QVERIFY(index >= 0);
        bell->RemindMenu->actions().at(index)->trigger();
    }
};

void TestRemind::momentOfEachChoice_data()
{
    using C = alarm::RemindAgain;
    QTest::addColumn<C>("choice");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    const QTimeZone berlin("Europe/Berlin");
    const QTimeZone newYork("America/New_York");
    const QTimeZone lordHowe("Australia/Lord_Howe");
    const auto at = [](int y, int mo, int d, int h, int mi, int s, const QTimeZone& zone) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), zone);
    };
    QTest::newRow("5 minutes, seconds dropped")
        << C::In5Minutes << at(2026, 12, 22, 9, 0, 59, berlin) << "2026-12-22"
        << "09:05";
    QTest::newRow("30 minutes across midnight")
        << C::In30Minutes << at(2026, 12, 22, 23, 45, 0, berlin) << "2026-12-23"
        << "00:15";
    // Forward at 02:00 on 28 March 2027 (Berlin) and 14 March 2027 (New York): real time.
    QTest::newRow("1 hour across the spring change")
        << C::In1Hour << at(2027, 3, 28, 1, 30, 0, berlin) << "2027-03-28"
        << "03:30";
    QTest::newRow("10 minutes into the gap, New York")
        << C::In10Minutes << at(2027, 3, 14, 1, 55, 0, newYork) << "2027-03-14"
        << "03:05";
    // Back at 03:00 on 31 October 2027: an hour from 01:45 is 02:45 of the first pass.
    QTest::newRow("1 hour in the repeated hour")
        << C::In1Hour << at(2027, 10, 31, 1, 45, 0, berlin) << "2027-10-31"
        << "02:45";
    // 02:50 of the first pass and half an hour is 02:20 of the second: a wall time the row
    // cannot hold as later than now, so half an hour on the wall clock.
    QTest::newRow("30 minutes into the second pass of the repeated hour")
        << C::In30Minutes
        << QDateTime(QDate(2027, 10, 31), QTime(0, 50), QTimeZone::utc()).toTimeZone(berlin)
        << "2027-10-31"
        << "03:20";
    QTest::newRow("tomorrow across the spring change")
        << C::Tomorrow << at(2027, 3, 27, 9, 0, 10, berlin) << "2027-03-28"
        << "09:00";
    QTest::newRow("tomorrow across the autumn change")
        << C::Tomorrow << at(2027, 10, 30, 9, 0, 10, berlin) << "2027-10-31"
        << "09:00";
    // Lord Howe goes back half an hour at 02:00 on 4 April 2027: from 01:50 of the first pass
    // (14:50 UTC), a quarter of an hour is 01:35 of the second, which the row cannot hold as
    // later than now: a quarter of an hour on the wall clock.
    QTest::newRow("15 minutes across Lord Howe's half hour")
        << C::In15Minutes
        << QDateTime(QDate(2027, 4, 3), QTime(14, 50), QTimeZone::utc()).toTimeZone(lordHowe)
        << "2027-04-04"
        << "02:05";
    QTest::newRow("tomorrow on 29 February")
        << C::Tomorrow << at(2028, 2, 28, 7, 15, 0, newYork) << "2028-02-29"
        << "07:15";
}

void TestRemind::momentOfEachChoice()
{
    QFETCH(alarm::RemindAgain, choice);
    QFETCH(QDateTime, now);
    QFETCH(QString, date);
    QFETCH(QString, time);
    QVERIFY(now.isValid());
    const alarm::RemindAt at = alarm::remindAgainAt(now, choice);
    QCOMPARE(store::tasks::dateText(at.date), date);
    QCOMPARE(at.time, time);
}

void TestRemind::theRingingEndsAndTheAlarmRingsAgainThen_data()
{
    using C = alarm::RemindAgain;
    QTest::addColumn<C>("choice");
    QTest::addColumn<QString>("again");
    QTest::newRow("5 minutes") << C::In5Minutes << "2026-12-22T09:05:00";
    QTest::newRow("10 minutes") << C::In10Minutes << "2026-12-22T09:10:00";
    QTest::newRow("15 minutes") << C::In15Minutes << "2026-12-22T09:15:00";
    QTest::newRow("30 minutes") << C::In30Minutes << "2026-12-22T09:30:00";
    QTest::newRow("1 hour, beside the 10:00 alarm") << C::In1Hour << "2026-12-22T10:00:00";
    QTest::newRow("tomorrow") << C::Tomorrow << "2026-12-23T09:00:00";
}

// Rung at 09:00, moved at 09:00:20: the rest of the minute is quiet, the end of the minute
// marks and tells nothing, the polls until the new minute ring nothing, and then it rings as
// a first ring; its snooze then marks it done.
void TestRemind::theRingingEndsAndTheAlarmRingsAgainThen()
{
    QFETCH(alarm::RemindAgain, choice);
    QFETCH(QString, again);
    SchedulerDriver s;
    s.alarm(kPlants, u"Water the plants"_s, u"09:00"_s, {}, u"0"_s);
    s.alarm(kDentist, u"Call the dentist"_s, u"10:00"_s, {}, u"0"_s);
    QVERIFY(s.load(u"2026-12-22T08:59:58"_s));
    s.poll(u"2026-12-22T09:00:00"_s);
    QCOMPARE(s.rung(), Rung(1, kPlants));
    s.fx.clock.set(u"2026-12-22T09:00:20"_s);
    choose(s, choice);
    QVERIFY(!s.fx.app().form(u"bell")->isLoaded());
    const QDateTime then = QDateTime::fromString(again, Qt::ISODate);
    // The rest of the ringing minute, its end, and a poll after it.
    for (const QString& t : {u"09:00:22"_s, u"09:00:58"_s, u"09:01:00"_s, u"09:01:02"_s}) {
        s.poll(QString(u"2026-12-22T"_s + t));
        QCOMPARE(s.rings(), 1);
        QVERIFY2(s.toldWhy(kPlants).isEmpty(), qPrintable(t));
        QCOMPARE(alarmOf(s, kPlants).section(u'|', 2), u"0"_s);
    }
    // Up to just before the new minute (the machine asleep meanwhile, as it is while
    // nothing rings).
    s.sleepUntil(then.addSecs(-2));
    s.poll(then.addSecs(-2));
    QVERIFY(s.toldWhy(kPlants).isEmpty());
    QCOMPARE(alarmOf(s, kPlants).section(u'|', 2), u"0"_s);
    const qsizetype before = s.rings();
    s.poll(then);
    QCOMPARE(s.rings(), before + 1);
    QCOMPARE(s.bellTaskId(), kPlants);
    QVERIFY(s.bell());
    QCOMPARE(s.bell()->shownTaskId(), kPlants);
    QVERIFY(s.toldWhy(kPlants).isEmpty());
    s.pressSnooze(then.addSecs(5));
    QCOMPARE(s.snooze(kPlants), u"1"_s);
}

// Moved, then the program ends (its exit marks what rings) and starts again before the new
// minute: it is a pending alarm like any other, and rings.
void TestRemind::theReminderRingsAfterARestart()
{
    SchedulerDriver s;
    s.alarm(kPlants, u"Water the plants"_s, u"09:00"_s, {}, u"0"_s);
    QVERIFY(s.load(u"2026-12-22T08:59:58"_s));
    s.poll(u"2026-12-22T09:00:00"_s);
    s.fx.clock.set(u"2026-12-22T09:00:30"_s);
    choose(s, alarm::RemindAgain::In10Minutes);
    QCOMPARE(alarmOf(s, kPlants), u"2026-12-22|09:10|0"_s);
    s.fx.app().exitProgram();
    QCOMPARE(alarmOf(s, kPlants), u"2026-12-22|09:10|0"_s);
    s.fx.restart();
    SchedulerDriver again(s.fx);
    QVERIFY(again.load(u"2026-12-22T09:04:00"_s));
    QVERIFY(again.toldWhy(kPlants).isEmpty());
    QCOMPARE(again.nextBellTime(), u"09:10"_s);
    const qsizetype before = again.rings();
    again.poll(u"2026-12-22T09:09:58"_s);
    QCOMPARE(again.rings(), before);
    QCOMPARE(again.pollRung(u"2026-12-22T09:10:00"_s), Rung(before + 1, kPlants));
}

// A daily task: the reminder moves the row only; its rule stays as it was.
void TestRemind::aRepeatingTaskKeepsItsRule()
{
    SchedulerDriver s;
    s.alarm(kPlants, u"Water the plants"_s, u"09:00"_s, {}, u"0"_s);
    const store::repeat::Rule rule{u"FREQ=DAILY"_s, u"2026-12-20T09:00"_s};
    {
        auto db = store::Connection::Open(s.fx.databasePath());
        store::repeat::writeRule(*db, kPlants, rule);
    }
    QVERIFY(s.load(u"2026-12-22T08:59:58"_s));
    s.poll(u"2026-12-22T09:00:00"_s);
    s.fx.clock.set(u"2026-12-22T09:00:30"_s);
    choose(s, alarm::RemindAgain::In15Minutes);
    QCOMPARE(alarmOf(s, kPlants), u"2026-12-22|09:15|0"_s);
    auto db = store::Connection::Open(s.fx.databasePath());
    QCOMPARE(store::repeat::rule(*db, kPlants), std::optional(rule));
}

void TestRemind::theNotificationsActions_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("windowStays");
    QTest::newRow("In 10 minutes")
        << QString::fromLatin1(kActionRemind10) << "2026-12-22|09:10|0" << false;
    // "Done" is "S n o o z e": done, and the window closes.
    QTest::newRow("Done") << QString::fromLatin1(kActionDone) << "2026-12-22|09:00|1" << false;
    QTest::newRow("an action of no meaning") << "default"
                                             << "2026-12-22|09:00|0" << true;
}

void TestRemind::theNotificationsActions()
{
    QFETCH(QString, key);
    QFETCH(QString, row);
    QFETCH(bool, windowStays);
    SchedulerDriver s;
    s.alarm(kPlants, u"Water the plants"_s, u"09:00"_s, {}, u"0"_s);
    QVERIFY(s.load(u"2026-12-22T08:59:58"_s));
    s.poll(u"2026-12-22T09:00:00"_s);
    QVERIFY(s.fx.notifier.actionInvoked);
    s.fx.clock.set(u"2026-12-22T09:00:40"_s);
    s.fx.notifier.actionInvoked(kPlants, key);
    QCOMPARE(alarmOf(s, kPlants), row);
    QCOMPARE(s.fx.app().form(u"bell")->isLoaded(), windowStays);
    QCOMPARE(s.fx.notifier.withdrawn.contains(kPlants), !windowStays);
    QVERIFY(s.fx.messages.shown.isEmpty());
    if (key == QLatin1String(kActionRemind10))
        QCOMPARE(s.pollRung(u"2026-12-22T09:10:00"_s), Rung(2, kPlants));
}

QTEST_MAIN(TestRemind)
#include "tst_remind.moc"
