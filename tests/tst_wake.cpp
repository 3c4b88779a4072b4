// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// While no alarm rings the program sleeps until the scheduler's next moment: no timer ticks,
// one wake-up is armed. The real wake-up is the kernel's real-time timer.
#include "alarm/driver.h"
#include "app/timerwake.h"
#include "mainwindow/kiv.h"
#include "support/drive.h"
#include "support/fakes.h"
#include "windows/newtask.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace kiv;
using namespace kiv::test;

class TestWake : public QObject
{
    Q_OBJECT
private slots:
    void idleArmsTheNextMoment_data();
    void idleArmsTheNextMoment();
    void wakeRingsAndPollsThroughTheMinute();
    void startedJustBeforeTheMinuteMakesReadyAtOnce();
    void wakeWhileATaskWindowIsOpen();
    void withoutWakeThePollRuns();
    void timerfdFiresAtTheMoment();
    void timerfdFiresAtOnceForAPastMoment();
    void timerfdDisarmed();
};

namespace
{
QDateTime local(const QString& iso)
{
    return QDateTime::fromString(iso, Qt::ISODate);
}

struct Program {
    Fixture fx;
    FakeWake wake;
    KivWindow* kiv = nullptr;
    Program() { fx.wake = &wake; }
    void start(const QString& at)
    {
        fx.clock.set(at);
        // The timers as the program left them (loadMain stops them for tests that tick them).
        fx.app().Main();
        kiv = fx.app().form(u"kiv")->get<KivWindow>();
    }
    void alarm(const QString& id, const QString& date, const QString& time)
    {
        fx.addTask(id, u"Task "_s + id, u"Normal"_s, u"Yes"_s, date, time);
    }
    bool polling() const { return kiv->Timer1->isActive() && kiv->Timer2->isActive(); }
    bool sleeping() const { return !kiv->Timer1->isActive() && !kiv->Timer2->isActive(); }
};
} // namespace

void TestWake::idleArmsTheNextMoment_data()
{
    QTest::addColumn<QStringList>("alarms"); // date and time, in pairs
    QTest::addColumn<QString>("at");
    QTest::addColumn<QString>("moment");
    QTest::newRow("no task") << QStringList{} << "2026-12-22T10:00:00"
                             << "2026-12-23T00:00:00";
    QTest::newRow("alarm later today")
        << QStringList{u"2026-12-22"_s, u"10:05"_s, u"2026-12-22"_s, u"11:00"_s}
        << "2026-12-22T10:00:00"
        // A few seconds ahead: the sound is made ready before the minute.
        << "2026-12-22T10:04:55";
    QTest::newRow("alarm tomorrow only")
        << QStringList{u"2026-12-23"_s, u"06:00"_s} << "2026-12-22T23:59:00"
        << "2026-12-23T00:00:00";
    QTest::newRow("past alarm marked, next one armed")
        << QStringList{u"2026-12-22"_s, u"09:00"_s, u"2026-12-22"_s, u"12:30"_s}
        << "2026-12-22T10:00:00"
        << "2026-12-22T12:29:55";
}

void TestWake::idleArmsTheNextMoment()
{
    QFETCH(QStringList, alarms);
    QFETCH(QString, at);
    QFETCH(QString, moment);
    Program p;
    for (qsizetype i = 0; i + 1 < alarms.size(); i += 2)
        p.alarm(QStringLiteral("2026122000000%1").arg(i / 2), alarms[i], alarms[i + 1]);
    p.start(at);
    QVERIFY(p.kiv);
    QVERIFY(p.sleeping());
    QVERIFY(p.wake.armed);
    QCOMPARE(*p.wake.armed, local(moment));
    QCOMPARE(p.fx.sound.calls.size(), 0);
}

void TestWake::wakeRingsAndPollsThroughTheMinute()
{
    Program p;
    p.alarm(u"20261220000001"_s, u"2026-12-22"_s, u"10:05"_s);
    p.start(u"2026-12-22T10:00:00"_s);
    QCOMPARE(*p.wake.armed, local(u"2026-12-22T10:04:55"_s));
    // A few seconds ahead the sound is made ready, and the wait goes on to the minute.
    p.fx.clock.set(u"2026-12-22T10:04:55"_s);
    p.wake.fire();
    QCOMPARE(p.fx.sound.prepared.size(), 1);
    QCOMPARE(p.fx.sound.calls.size(), 0);
    QVERIFY(p.sleeping());
    QCOMPARE(*p.wake.armed, local(u"2026-12-22T10:05:00"_s));
    // The moment comes: the alarm rings at once, and the 2 s poll rings it through its minute.
    p.fx.clock.set(u"2026-12-22T10:05:00"_s);
    p.wake.fire();
    QCOMPARE(p.fx.sound.calls.size(), 1);
    QVERIFY(p.fx.app().form(u"bell")->isLoaded());
    QVERIFY(p.polling());
    QVERIFY(!p.wake.armed);
    QCOMPARE(p.kiv->Timer1->interval(), 2000);
    QCOMPARE(p.kiv->Timer2->interval(), 3000);
    p.fx.clock.set(u"2026-12-22T10:05:02"_s);
    p.kiv->Timer1_Timer();
    QCOMPARE(p.fx.sound.calls.size(), 2);
    QVERIFY(p.polling());
    // Its minute is over: asleep again until midnight.
    p.fx.clock.set(u"2026-12-22T10:06:00"_s);
    p.kiv->Timer1_Timer();
    QCOMPARE(p.fx.sound.calls.size(), 2);
    QVERIFY(p.sleeping());
    QCOMPARE(*p.wake.armed, local(u"2026-12-23T00:00:00"_s));
}

void TestWake::startedJustBeforeTheMinuteMakesReadyAtOnce()
{
    Program p;
    p.alarm(u"20261220000001"_s, u"2026-12-22"_s, u"10:05"_s);
    p.start(u"2026-12-22T10:04:57"_s);
    // Too close for a wake of its own: the bell is made ready now, once, and the wait is for
    // the minute.
    QCOMPARE(p.fx.sound.prepared.size(), 1);
    QCOMPARE(*p.wake.armed, local(u"2026-12-22T10:05:00"_s));
    p.fx.clock.set(u"2026-12-22T10:04:58"_s);
    p.fx.app().tasksWritten({});
    QCOMPARE(p.fx.sound.prepared.size(), 1);
    p.fx.clock.set(u"2026-12-22T10:05:00"_s);
    p.wake.fire();
    QCOMPARE(p.fx.sound.calls.size(), 1);
}

void TestWake::wakeWhileATaskWindowIsOpen()
{
    Program p;
    p.alarm(u"20261220000001"_s, u"2026-12-22"_s, u"10:05"_s);
    p.start(u"2026-12-22T10:00:00"_s);
    NewTaskWindow* window = openNewTask(p.fx);
    QVERIFY(window);
    QVERIFY(!p.fx.app().form(u"kiv")->isLoaded());
    // Unloading the main window keeps the wait for 10:05 (made ready at 10:04:55); no poll of
    // the driver's own runs, so nothing can ring or re-arm before the wake-up.
    QCOMPARE(*p.wake.armed, local(u"2026-12-22T10:04:55"_s));
    const alarm::Driver& driver = p.fx.app().alarmDriver();
    QVERIFY(driver.sleeping());
    QVERIFY(!driver.ownPoll().isActive());
    QVERIFY(!driver.ownDayCheck().isActive());
    const int armsBefore = p.wake.arms;
    QCoreApplication::processEvents();
    QCOMPARE(p.fx.sound.calls.size(), 0);
    QCOMPARE(p.wake.arms, armsBefore);
    p.fx.clock.set(u"2026-12-22T10:05:00"_s);
    p.wake.fire();
    QCOMPARE(p.fx.sound.calls.size(), 1);
    QVERIFY(p.fx.app().form(u"bell")->isLoaded());
    // Through the minute the program's own poll rings it again.
    p.fx.clock.set(u"2026-12-22T10:05:01"_s);
    QTRY_COMPARE_WITH_TIMEOUT(p.fx.sound.calls.size(), 2, 3000);
}

void TestWake::withoutWakeThePollRuns()
{
    Fixture fx;
    fx.clock.set(u"2026-12-22T10:00:00"_s);
    fx.app().Main();
    auto* kiv = fx.app().form(u"kiv")->get<KivWindow>();
    QVERIFY(kiv);
    QVERIFY(kiv->Timer1->isActive());
    QVERIFY(kiv->Timer2->isActive());
}

namespace
{
// Follows the wake-up as the program does: a call before the moment (the clock was set) is
// answered by arming it again. Returns when the moment was seen, by the wall clock.
struct Follower {
    TimerWake wake;
    QDateTime moment;
    QDateTime came;
    int calls = 0;
    explicit Follower(const QDateTime& at) : moment(at)
    {
        wake.fired = [this] {
            ++calls;
            const QDateTime now = QDateTime::currentDateTimeUtc();
            if (now < moment)
                wake.arm(moment);
            else if (!came.isValid())
                came = now;
        };
    }
};

// Runs the event loop until the wall clock has passed a moment, as a second real-time wake-up
// tells: whatever another wake-up was to do by then it has done (the events ready with the
// second one are handled before this returns). False when it never came.
bool waitPast(const QDateTime& moment)
{
    Follower sentinel(moment);
    if (!sentinel.wake.arm(moment) ||
        !QTest::qWaitFor([&] { return sentinel.came.isValid(); }, 5000))
        return false;
    QCoreApplication::processEvents();
    return true;
}
} // namespace

void TestWake::timerfdFiresAtTheMoment()
{
    Follower f(QDateTime::currentDateTimeUtc().addMSecs(600));
    QVERIFY(f.wake.arm(f.moment));
    QTRY_VERIFY_WITH_TIMEOUT(f.came.isValid(), 3000);
    const qint64 late = f.moment.msecsTo(f.came);
    QVERIFY2(late >= 0 && late < 1500, QByteArray::number(late).constData());
    // Once: it is not a periodic timer, and nothing more comes.
    const int calls = f.calls;
    QVERIFY(waitPast(f.came.addMSecs(700)));
    QCOMPARE(f.calls, calls);
}

void TestWake::timerfdFiresAtOnceForAPastMoment()
{
    // A moment slept through (a resume after it): at once.
    Follower f(QDateTime::currentDateTimeUtc().addSecs(-3600));
    QVERIFY(f.wake.arm(f.moment));
    QTRY_VERIFY_WITH_TIMEOUT(f.came.isValid(), 1000);
}

void TestWake::timerfdDisarmed()
{
    // A later moment replaces an earlier one, and disarming leaves none.
    Follower f(QDateTime::currentDateTimeUtc().addMSecs(300));
    QVERIFY(f.wake.arm(f.moment));
    const QDateTime replaced = f.moment;
    f.moment = QDateTime::currentDateTimeUtc().addSecs(60);
    QVERIFY(f.wake.arm(f.moment));
    // Past the replaced moment, and nothing came.
    QVERIFY(waitPast(replaced.addMSecs(500)));
    QVERIFY(!f.came.isValid());
    f.moment = QDateTime::currentDateTimeUtc().addMSecs(200);
    QVERIFY(f.wake.arm(f.moment));
    f.wake.disarm();
    // Past the disarmed moment, and nothing came.
    QVERIFY(waitPast(f.moment.addMSecs(500)));
    QVERIFY(!f.came.isValid());
}

QTEST_MAIN(TestWake)
#include "tst_wake.moc"
