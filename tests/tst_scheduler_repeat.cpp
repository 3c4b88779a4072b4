// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The scheduler and repeating alarms: an occurrence dealt with or passed moves the row on to the
// next one (never marked done), a run of missed ones is one line, a refused advance is kept and
// tried again, and a rule that cannot be used is told once and its alarm done as a one-time one.
#include "alarm/expanderlibrary.h"
#include "alarm/scheduler.h"
#include "base/error.h"
#include "store/connection.h"
#include "store/repeat.h"
#include "support/fakes.h"
#include "support/schedulerdriver.h"

#include <QTest>

using namespace Qt::StringLiterals;

using namespace kiv;
using namespace kiv::test;

namespace
{
const QString kDaily = u"20261220090000"_s;

// The task's row as "t_date t_time t_snooze".
QString row(SchedulerDriver& s, const QString& id)
{
    return s.fx.value(u"select substr(t_date, 1, 10) || ' ' || t_time || ' ' || t_snooze from"
                      " kiv_master where t_id = ?"_s,
                      {id});
}

void giveRule(SchedulerDriver& s, const QString& id, const QString& rule, const QString& start)
{
    const auto db = store::Connection::Open(s.fx.databasePath());
    store::repeat::writeRule(*db, id, {rule, start});
}

// The expander of the build's module, counting the loads.
struct CountingLoader {
    int calls = 0;
    alarm::RepeatingAlarms::Loader loader()
    {
        return [this]() -> const alarm::Expander& {
            ++calls;
            return alarm::ExpanderLibrary::load(QStringLiteral(KIVRECUR_PATH));
        };
    }
};

const alarm::MissedLine* lineOf(SchedulerDriver& s, const QString& id)
{
    for (const alarm::MissedLine& line : s.fx.app().scheduler().missed()) {
        if (line.taskIds.contains(id))
            return &line;
    }
    return nullptr;
}
} // namespace

class TestSchedulerRepeat : public QObject
{
    Q_OBJECT
private slots:
    void dismissedOccurrenceMovesToTheNext();
    void unansweredOccurrenceMovesToTheNext();
    void weekAwayIsOneLineAndRingsOnce();
    void noRuleLoadsNothing();
    void unusableRuleToldOnceAndDone_data();
    void unusableRuleToldOnceAndDone();
    void refusedAdvanceIsTriedAgain();
    void nextOccurrenceTodayRings();
};

void TestSchedulerRepeat::dismissedOccurrenceMovesToTheNext()
{
    SchedulerDriver s;
    CountingLoader counting;
    s.alarm(kDaily, u"09:00"_s, u"2026-12-22"_s);
    giveRule(s, kDaily, u"FREQ=DAILY;WKST=MO"_s, u"2026-12-20T09:00"_s);
    s.fx.app().scheduler().setExpanderLoader(counting.loader());
    QVERIFY(s.load(u"2026-12-22T08:59:58"_s));
    QCOMPARE(s.pollRung(u"2026-12-22T09:00:01"_s), Rung(1, kDaily));
    s.pressSnooze(u"2026-12-22T09:00:10"_s);
    // "S n o o z e" ends this occurrence only: the row holds tomorrow's, pending.
    QCOMPARE(row(s, kDaily), u"2026-12-23 09:00 0"_s);
    QCOMPARE(counting.calls, 1);
    QVERIFY(s.fx.app().scheduler().missed().isEmpty());
    QCOMPARE(s.pollRung(u"2026-12-22T09:00:12"_s).rings, 1);
    // Tomorrow it rings again, once.
    s.poll(u"2026-12-23T00:00:01"_s);
    QCOMPARE(s.nextBellTime(), u"09:00"_s);
    QCOMPARE(s.pollRung(u"2026-12-23T09:00:00"_s), Rung(2, kDaily));
    s.pressSnooze(u"2026-12-23T09:00:30"_s);
    QCOMPARE(row(s, kDaily), u"2026-12-24 09:00 0"_s);
}

void TestSchedulerRepeat::unansweredOccurrenceMovesToTheNext()
{
    SchedulerDriver s;
    CountingLoader counting;
    s.alarm(kDaily, u"09:00"_s, u"2026-12-22"_s);
    giveRule(s, kDaily, u"FREQ=WEEKLY;BYDAY=TU,TH;WKST=MO"_s, u"2026-12-22T09:00"_s);
    s.fx.app().scheduler().setExpanderLoader(counting.loader());
    QVERIFY(s.load(u"2026-12-22T08:59:58"_s));
    QCOMPARE(s.pollRung(u"2026-12-22T09:00:01"_s), Rung(1, kDaily));
    // Rang its minute unanswered: told as ever, and Thursday's is armed.
    s.poll(u"2026-12-22T09:01:00"_s);
    QCOMPARE(s.toldWhy(kDaily), u"rang for a minute without a snooze"_s);
    QCOMPARE(row(s, kDaily), u"2026-12-24 09:00 0"_s);
}

void TestSchedulerRepeat::weekAwayIsOneLineAndRingsOnce()
{
    SchedulerDriver s;
    CountingLoader counting;
    // Held the occurrence of a week ago, the program off since.
    s.alarm(kDaily, u"Water the plants"_s, u"09:00"_s, u"2026-12-15"_s, u"0"_s);
    giveRule(s, kDaily, u"FREQ=DAILY;WKST=MO"_s, u"2026-12-01T09:00"_s);
    s.fx.app().scheduler().setExpanderLoader(counting.loader());
    QVERIFY(s.load(u"2026-12-22T12:00:00"_s));
    QCOMPARE(s.rings(), 0);
    // One line for the run, with its days; the next occurrence armed.
    int lines = 0;
    for (const alarm::MissedLine& line : s.fx.app().scheduler().missed())
        lines += line.taskIds.contains(kDaily);
    QCOMPARE(lines, 1);
    const alarm::MissedLine* line = lineOf(s, kDaily);
    QVERIFY(line);
    QCOMPARE(line->count, 8);
    QVERIFY2(line->text().contains(u"missed 8 times, 2026-12-15 to 2026-12-22"_s),
             qPrintable(line->text()));
    QCOMPARE(row(s, kDaily), u"2026-12-23 09:00 0"_s);
    // It rings tomorrow, once.
    QCOMPARE(s.pollRung(u"2026-12-23T09:00:00"_s), Rung(1, kDaily));
}

void TestSchedulerRepeat::noRuleLoadsNothing()
{
    SchedulerDriver s;
    CountingLoader counting;
    s.alarm(u"20261220070000"_s, u"07:00"_s);
    s.alarm(u"20261220090000"_s, u"09:00"_s);
    s.alarm(u"20261220100000"_s, u"10:00"_s, u"2026-12-20"_s);
    s.fx.app().scheduler().setExpanderLoader(counting.loader());
    QVERIFY(s.load(u"2026-12-22T08:59:58"_s));
    QCOMPARE(s.pollRung(u"2026-12-22T09:00:01"_s).rings, 1);
    s.pressSnooze(u"2026-12-22T09:00:10"_s);
    s.poll(u"2026-12-23T00:00:01"_s);
    // Done as ever; the expander never loaded.
    QCOMPARE(s.snooze(u"20261220070000"_s), u"1"_s);
    QCOMPARE(s.snooze(u"20261220090000"_s), u"1"_s);
    QCOMPARE(s.toldWhy(u"20261220100000"_s),
             u"the program was not running that day; left pending"_s);
    QCOMPARE(counting.calls, 0);
}

void TestSchedulerRepeat::unusableRuleToldOnceAndDone_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QString>("named");
    QTest::newRow("no module") << u"FREQ=DAILY;WKST=MO"_s << false << u"libkivrecur.so"_s;
    QTest::newRow("bad rule") << u"FREQ=SOMETIMES"_s << true << u"FREQ=SOMETIMES"_s;
}

void TestSchedulerRepeat::unusableRuleToldOnceAndDone()
{
    QFETCH(QString, rule);
    QFETCH(bool, loads);
    QFETCH(QString, named);
    SchedulerDriver s;
    const QString other = u"20261220093000"_s;
    s.alarm(kDaily, u"09:00"_s, u"2026-12-22"_s);
    s.alarm(other, u"09:30"_s, u"2026-12-22"_s);
    giveRule(s, kDaily, rule, u"2026-12-20T09:00"_s);
    giveRule(s, other, rule, u"2026-12-20T09:30"_s);
    int calls = 0;
    s.fx.app().scheduler().setExpanderLoader([&]() -> const alarm::Expander& {
        ++calls;
        if (!loads)
            throw Error(u"/nowhere/modules/libkivrecur.so cannot be loaded"_s);
        return alarm::ExpanderLibrary::load(QStringLiteral(KIVRECUR_PATH));
    });
    QVERIFY(s.load(u"2026-12-22T10:00:00"_s));
    // Both done as one-time alarms, the problem told once, naming what failed.
    QCOMPARE(s.snooze(kDaily), u"1"_s);
    QCOMPARE(s.snooze(other), u"1"_s);
    int problems = 0;
    for (const alarm::MissedLine& line : s.fx.app().scheduler().missed()) {
        if (line.reason == alarm::Reason::RepeatFailed) {
            ++problems;
            QVERIFY2(line.text().contains(named), qPrintable(line.text()));
        }
    }
    QCOMPARE(problems, 1);
    QVERIFY(calls >= 1);
}

void TestSchedulerRepeat::refusedAdvanceIsTriedAgain()
{
    SchedulerDriver s;
    CountingLoader counting;
    s.alarm(kDaily, u"09:00"_s, u"2026-12-22"_s);
    giveRule(s, kDaily, u"FREQ=DAILY;WKST=MO"_s, u"2026-12-20T09:00"_s);
    s.fx.app().scheduler().setExpanderLoader(counting.loader());
    QVERIFY(s.load(u"2026-12-22T08:59:58"_s));
    QCOMPARE(s.pollRung(u"2026-12-22T09:00:01"_s).rings, 1);
    {
        const auto other = store::Connection::Open(s.fx.databasePath());
        other->Execute(QStringLiteral("BEGIN IMMEDIATE"));
        s.poll(u"2026-12-22T09:01:00"_s);
        QVERIFY(s.fx.exitCodes.isEmpty());
        QVERIFY(s.fx.app().scheduler().writeProblem().contains(u"locked"_s));
        other->Execute(QStringLiteral("ROLLBACK"));
    }
    QCOMPARE(row(s, kDaily), u"2026-12-22 09:00 0"_s);
    // A minute later the advance is tried again and written; the row is never marked done.
    s.poll(u"2026-12-22T09:02:10"_s);
    QCOMPARE(row(s, kDaily), u"2026-12-23 09:00 0"_s);
    QVERIFY(s.fx.app().scheduler().writeProblem().isEmpty());
    QCOMPARE(s.pollRung(u"2026-12-23T09:00:00"_s).rings, 2);
}

void TestSchedulerRepeat::nextOccurrenceTodayRings()
{
    SchedulerDriver s;
    CountingLoader counting;
    s.alarm(kDaily, u"09:00"_s, u"2026-12-22"_s);
    giveRule(s, kDaily, u"FREQ=HOURLY;INTERVAL=2;WKST=MO"_s, u"2026-12-22T09:00"_s);
    s.fx.app().scheduler().setExpanderLoader(counting.loader());
    QVERIFY(s.load(u"2026-12-22T08:59:58"_s));
    QCOMPARE(s.pollRung(u"2026-12-22T09:00:01"_s).rings, 1);
    s.pressSnooze(u"2026-12-22T09:00:10"_s);
    // The day read again: 11:00 is loaded and rings.
    QCOMPARE(row(s, kDaily), u"2026-12-22 11:00 0"_s);
    QCOMPARE(s.nextBellTime(), u"11:00"_s);
    QCOMPARE(s.pollRung(u"2026-12-22T11:00:00"_s), Rung(2, kDaily));
}

QTEST_MAIN(TestSchedulerRepeat)
#include "tst_scheduler_repeat.moc"
