// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The alarm driver on its own, over a real scheduler and task database, with a fake clock and a
// fake wake-up: when it sleeps and until what moment, when it polls and on whose timers, and
// when the bell is made ready.
#include "alarm/driver.h"
#include "alarm/scheduler.h"
#include "store/connection.h"
#include "support/corefakes.h"

#include <QDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace kiv;
using namespace kiv::alarm;
using kiv::store::Connection;
using kiv::test::FakeClock;
using kiv::test::FakeSound;
using kiv::test::FakeWake;
using kiv::test::TaskFolder;

namespace
{

// One thing done to the program, and what it is in after it.
struct Step {
    enum Act {
        Start,     // the main window's first load
        Fire,      // the wake-up comes (its moment, a clock set, a resume)
        Poll,      // a tick of the 2 s poll
        DayCheck,  // a tick of the 3 s day check
        Write,     // a task window wrote tasks
        Unload,    // a task window unloaded the main window
        Load,      // the main window is loaded again
        WaitRings, // real time passes until the running poll rings again
    };
    Act act = Start;
    // The clock before the act: "HH:MM:SS" of 22 December 2026 or a full date and time; time
    // passes to it, or with "set " the clock is set to it, or with "sleep " the computer
    // sleeps until it. Empty: as it is.
    QString clock;
    // After the act: the moment the wake-up waits for (as the clock reads), or empty: no
    // wake-up, the poll and the day check run.
    QString armed;
    int prepared = 0; // bells made ready so far
    int rings = 0;    // rings so far
    int told = 0;     // missed report lines
    // Before the act, kiv.mdb refuses writes from now on (1), takes them again (0), or is as
    // it was (-1).
    int refuse = -1;
};

// A step: what is done and the clock before it; after it, the moment armed (none: polling),
// the bells made ready, the rings and the lines told; kiv.mdb's refusal set before it.
Step step(Step::Act act, const QString& clock, const QString& armed = {}, int prepared = 0,
          int rings = 0, int told = 0, int refuse = -1)
{
    Step made;
    made.act = act;
    made.clock = clock;
    made.armed = armed;
    made.prepared = prepared;
    made.rings = rings;
    made.told = told;
    made.refuse = refuse;
    return made;
}

enum class WakeKind {
    Kept,    // a wake-up that keeps its moment
    Refused, // one that cannot be armed (no real-time timer)
    Without, // none at all
};

QDateTime moment(const QString& text)
{
    return text.contains(QLatin1Char('T'))
               ? QDateTime::fromString(text, Qt::ISODate)
               : QDateTime(QDate(2026, 12, 22), QTime::fromString(text, Qt::ISODate));
}

// The program as the driver sees it: the scheduler on a task folder, the main window's two
// timers while it is loaded, and the driver's own.
struct Rig {
    TaskFolder folder;
    FakeClock clock;
    FakeSound sound;
    FakeWake wake;
    std::shared_ptr<Connection> db;
    // The main window's Timer1 and Timer2.
    QTimer timer1;
    QTimer timer2;
    bool mainLoaded = false;
    bool loading = false;
    std::unique_ptr<Scheduler> scheduler;
    std::unique_ptr<Driver> driver;

    explicit Rig(WakeKind kind)
    {
        wake.keeps = kind != WakeKind::Refused;
        db = Connection::Open(folder.databasePath());
        scheduler = std::make_unique<Scheduler>(
            clock, sound, [this]() -> Connection& { return *db; },
            [] { return QStringLiteral("Bell 1"); },
            QDir(folder.folder()).filePath(QStringLiteral("kiv.state")), QStringLiteral("kiv.mdb"));
        driver = std::make_unique<Driver>(
            clock, sound, [] { return QStringLiteral("Bell 1"); }, *scheduler,
            kind == WakeKind::Without ? nullptr : &wake);
        scheduler->hooks.changed = [this] { driver->follow(mainTimers()); };
        timer1.setInterval(2000);
        timer2.setInterval(3000);
        QObject::connect(&timer1, &QTimer::timeout, &timer1, [this] { driver->poll(); });
        QObject::connect(&timer2, &QTimer::timeout, &timer2, [this] { driver->dayCheck(); });
    }
    std::optional<MainTimers> mainTimers()
    {
        if (!mainLoaded)
            return std::nullopt;
        return MainTimers{&timer1, &timer2, loading};
    }
    void load()
    {
        mainLoaded = true;
        loading = true;
        scheduler->load();
        loading = false;
    }
    void moveClock(const QString& text)
    {
        if (text.startsWith(QLatin1String("set ")))
            clock.jump(moment(text.mid(4)));
        else if (text.startsWith(QLatin1String("sleep ")))
            clock.suspend(int(clock.now().secsTo(moment(text.mid(6)))));
        else if (!text.isEmpty())
            clock.set(moment(text));
    }
    // The poll and the day check run, on the main window's timers while it is loaded and on
    // the driver's own while it is not, and nothing else does.
    bool polling() const
    {
        const bool main = timer1.isActive() && timer2.isActive();
        const bool own = driver->ownPoll().isActive() && driver->ownDayCheck().isActive();
        const bool mainIdle = !timer1.isActive() && !timer2.isActive();
        const bool ownIdle = !driver->ownPoll().isActive() && !driver->ownDayCheck().isActive();
        return mainLoaded ? main && ownIdle : own && mainIdle;
    }
    bool sleeping() const
    {
        return !timer1.isActive() && !timer2.isActive() && !driver->ownPoll().isActive() &&
               !driver->ownDayCheck().isActive();
    }
};

} // namespace

Q_DECLARE_METATYPE(QList<Step>)
Q_DECLARE_METATYPE(WakeKind)

class TestAlarmDriver : public QObject
{
    Q_OBJECT
private slots:
    void drive_data();
    void drive();
    void bellIsMadeReadyOnce();
    void errorsGoToTheProgram();
};

void TestAlarmDriver::drive_data()
{
    QTest::addColumn<WakeKind>("wake");
    QTest::addColumn<QStringList>("alarms"); // "date time", 22 December without a date
    QTest::addColumn<QList<Step>>("steps");
    using S = Step;
    const auto midnight = QStringLiteral("2026-12-23T00:00:00");

    // 5 s short of the minute the bell is made ready, then the minute itself; the 2 s poll
    // rings it through its minute; then asleep until midnight.
    QTest::newRow("alarm minute ahead") << WakeKind::Kept << QStringList{u"10:05"_s}
                                        << QList<Step>{
                                               step(S::Start, u"10:00:00"_s, u"10:04:55"_s),
                                               step(S::Fire, u"10:04:55"_s, u"10:05:00"_s, 1),
                                               step(S::Fire, u"10:05:00"_s, QString(), 1, 1),
                                               step(S::Poll, u"10:05:02"_s, QString(), 1, 2),
                                               step(S::DayCheck, u"10:05:03"_s, QString(), 1, 2),
                                               step(S::Poll, u"10:06:00"_s, midnight, 1, 2, 1),
                                           };
    // Within 5 s of the minute already: made ready at once, once; a write meanwhile changes
    // nothing of it.
    QTest::newRow("start just before the minute")
        << WakeKind::Kept << QStringList{u"10:05"_s}
        << QList<Step>{
               step(S::Start, u"10:04:57"_s, u"10:05:00"_s, 1),
               step(S::Write, u"10:04:58"_s, u"10:05:00"_s, 1),
               step(S::Fire, u"10:05:00"_s, QString(), 1, 1),
           };
    // Midnight's wake-up enters the next day, whose alarm is waited for.
    QTest::newRow("midnight") << WakeKind::Kept << QStringList{u"2026-12-23 06:00"_s}
                              << QList<Step>{
                                     step(S::Start, u"23:59:00"_s, midnight),
                                     step(S::Fire, midnight, u"2026-12-23T05:59:55"_s),
                                 };
    // A mark kept while kiv.mdb refuses it: the wake-up is its retry, a minute on (and a
    // second, the clock reading whole seconds), then midnight once it is written.
    QTest::newRow("retry") << WakeKind::Kept << QStringList{u"10:05"_s}
                           << QList<Step>{
                                  step(S::Start, u"10:04:58"_s, u"10:05:00"_s, 1),
                                  step(S::Fire, u"10:05:00"_s, QString(), 1, 1),
                                  step(S::Poll, u"10:06:00"_s, u"10:07:01"_s, 1, 1, 1, 1),
                                  step(S::Fire, u"10:07:01"_s, midnight, 1, 1, 1, 0),
                              };
    // The clock set back before the bell's moment ends the wait early: the bell is made ready
    // then, and the wait is for the minute itself, never for the bell's moment again.
    QTest::newRow("clock set back") << WakeKind::Kept << QStringList{u"10:05"_s}
                                    << QList<Step>{
                                           step(S::Start, u"10:00:00"_s, u"10:04:55"_s),
                                           step(S::Fire, u"set 09:00:00"_s, u"10:05:00"_s, 1),
                                           step(S::Fire, u"10:05:00"_s, QString(), 1, 1),
                                       };
    // Set forward past the minute: the wake-up polls at once, the alarm is told as passed by
    // the clock change, and it sleeps until midnight; no bell was made ready.
    QTest::newRow("clock set forward")
        << WakeKind::Kept << QStringList{u"10:05"_s, u"11:00"_s}
        << QList<Step>{
               step(S::Start, u"10:00:00"_s, u"10:04:55"_s),
               step(S::Fire, u"set 10:07:00"_s, u"10:59:55"_s, 0, 0, 1),
           };
    // A resume after the minute: the same, told as slept through.
    QTest::newRow("resume") << WakeKind::Kept << QStringList{u"10:05"_s}
                            << QList<Step>{
                                   step(S::Start, u"10:00:00"_s, u"10:04:55"_s),
                                   step(S::Fire, u"sleep 10:30:00"_s, midnight, 0, 0, 1),
                               };
    // Behind a task window the wait goes on; the alarm then rings on the driver's own poll,
    // which gives way to the main window's timers when it is loaded again.
    QTest::newRow("ringing behind a task window")
        << WakeKind::Kept << QStringList{u"10:05"_s}
        << QList<Step>{
               step(S::Start, u"10:04:58"_s, u"10:05:00"_s, 1),
               step(S::Unload, QString(), u"10:05:00"_s, 1),
               step(S::Fire, u"10:05:00"_s, QString(), 1, 1),
               step(S::WaitRings, u"10:05:01"_s, QString(), 1, 2),
               step(S::Load, u"10:05:03"_s, QString(), 1, 2),
               step(S::Poll, u"10:05:04"_s, QString(), 1, 3),
               step(S::Poll, u"10:06:00"_s, midnight, 1, 3, 1),
           };
    // A wake-up that cannot be armed, or none: the poll runs all the time.
    QTest::newRow("wake-up refused") << WakeKind::Refused << QStringList{u"10:05"_s}
                                     << QList<Step>{
                                            step(S::Start, u"10:00:00"_s),
                                            step(S::Poll, u"10:05:00"_s, QString(), 0, 1),
                                            step(S::Poll, u"10:06:00"_s, QString(), 0, 1, 1),
                                        };
    QTest::newRow("no wake-up") << WakeKind::Without << QStringList{u"10:05"_s}
                                << QList<Step>{
                                       step(S::Start, u"10:00:00"_s),
                                       step(S::Unload, QString()),
                                       step(S::WaitRings, u"10:05:00"_s, QString(), 0, 1),
                                   };
}

void TestAlarmDriver::drive()
{
    QFETCH(WakeKind, wake);
    QFETCH(QStringList, alarms);
    QFETCH(QList<Step>, steps);
    Rig rig(wake);
    for (qsizetype i = 0; i < alarms.size(); ++i) {
        const QStringList parts = alarms[i].split(QLatin1Char(' '));
        rig.folder.addTask(QStringLiteral("2026122000000%1").arg(i), QStringLiteral("Task"),
                           QStringLiteral("Normal"), QStringLiteral("Yes"),
                           parts.size() > 1 ? parts[0] : QStringLiteral("2026-12-22"),
                           parts.last());
    }
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Step& it = steps[i];
        const QByteArray where = "step " + QByteArray::number(i + 1);
        rig.moveClock(it.clock);
        if (it.refuse >= 0)
            rig.db->Execute(QStringLiteral("pragma query_only = %1").arg(it.refuse));
        switch (it.act) {
        case Step::Start:
        case Step::Load:
            rig.load();
            break;
        case Step::Fire:
            QVERIFY2(rig.wake.armed, where.constData());
            rig.wake.fire();
            break;
        case Step::Poll:
            rig.driver->poll();
            break;
        case Step::DayCheck:
            rig.driver->dayCheck();
            break;
        case Step::Write:
            rig.scheduler->tasksWritten({});
            break;
        case Step::Unload:
            // As the main window's unload: its timers stop and go.
            rig.timer1.stop();
            rig.timer2.stop();
            rig.mainLoaded = false;
            rig.driver->mainUnloaded();
            break;
        case Step::WaitRings:
            QTRY_VERIFY2_WITH_TIMEOUT(rig.sound.calls.size() >= it.rings, where.constData(), 5000);
            break;
        }
        const auto count = [&](const char* what, qsizetype n) {
            return QByteArray(where + ' ' + what + ' ' + QByteArray::number(n));
        };
        QVERIFY2(rig.sound.prepared.size() == it.prepared,
                 count("prepared", rig.sound.prepared.size()).constData());
        QVERIFY2(rig.sound.calls.size() == it.rings,
                 count("rings", rig.sound.calls.size()).constData());
        QVERIFY2(rig.scheduler->missed().size() == it.told,
                 count("told", rig.scheduler->missed().size()).constData());
        if (it.armed.isEmpty()) {
            // No wake-up: the poll runs, on the timers of the moment.
            QVERIFY2(!rig.wake.armed, where.constData());
            QVERIFY2(rig.polling(), where.constData());
            QVERIFY2(!rig.driver->sleeping(), where.constData());
        } else {
            // Asleep: one wake-up armed, and no timer runs.
            QVERIFY2(rig.wake.armed, where.constData());
            QCOMPARE(rig.wake.armed->toMSecsSinceEpoch(), moment(it.armed).toMSecsSinceEpoch());
            QVERIFY2(rig.sleeping(), where.constData());
            QVERIFY2(rig.driver->sleeping(), where.constData());
        }
    }
}

// 5 s short of an alarm's minute the bell is made ready once; after that the wake is the
// minute itself, also with a clock that reads the bell's moment as still to come (an hour
// early), so a past moment is never armed again and again.
void TestAlarmDriver::bellIsMadeReadyOnce()
{
    using Kind = NextMoment::Kind;
    const QDateTime minute(QDate(2026, 10, 25), QTime(1, 40), QTimeZone::utc());
    const NextMoment alarm{minute, Kind::AlarmMinute};
    const QDateTime early = minute.addSecs(-3600);
    bool prepareNow = true;
    BellLead lead;
    QCOMPARE(lead.plan(alarm, early, prepareNow), std::optional(minute.addSecs(-5)));
    QVERIFY(!prepareNow);
    QVERIFY(lead.fired(early));
    QCOMPARE(lead.plan(alarm, early, prepareNow), std::optional(minute));
    QVERIFY(!prepareNow);
    // The minute's wake-up is the scheduler's.
    QVERIFY(!lead.fired(early));

    // Already within 5 s of the minute: made ready at once, once.
    BellLead close;
    QCOMPARE(close.plan(alarm, minute.addSecs(-3), prepareNow), std::optional(minute));
    QVERIFY(prepareNow);
    QCOMPARE(close.plan(alarm, minute.addSecs(-2), prepareNow), std::optional(minute));
    QVERIFY(!prepareNow);
    // No alarm's minute (midnight, a catch-up, a retry) or no moment at all: as the scheduler
    // says.
    for (const Kind kind : {Kind::Midnight, Kind::CatchUp, Kind::Retry}) {
        BellLead other;
        const NextMoment next{minute.addSecs(600), kind};
        QCOMPARE(other.plan(next, minute, prepareNow), std::optional(minute.addSecs(600)));
        QVERIFY(!prepareNow);
        QVERIFY(!other.fired(minute));
    }
    QCOMPARE(close.plan(std::nullopt, minute, prepareNow), std::optional<QDateTime>());
    QVERIFY(!prepareNow);
}

// A scheduler error in a tick goes to the program's handler, which ends it; without one it is
// thrown on to the caller.
void TestAlarmDriver::errorsGoToTheProgram()
{
    Rig rig(WakeKind::Kept);
    rig.folder.addTask(QStringLiteral("20261220000001"), QStringLiteral("Task"),
                       QStringLiteral("Normal"), QStringLiteral("Yes"),
                       QStringLiteral("2026-12-22"), QStringLiteral("10:05"));
    rig.clock.set(moment(u"10:04:58"_s));
    rig.load();
    // The task table is gone: the poll's read of the day fails.
    rig.clock.set(moment(u"2026-12-23T00:00:01"_s));
    rig.folder.exec(QStringLiteral("drop table kiv_master"));
    QVERIFY_THROWS_EXCEPTION(Error, rig.driver->dayCheck());
    QStringList failures;
    rig.driver->failed = [&](const Error& error) { failures << error.message(); };
    rig.driver->dayCheck();
    rig.wake.fire();
    QCOMPARE(failures.size(), 3);
}

QTEST_GUILESS_MAIN(TestAlarmDriver)
#include "tst_alarmdriver.moc"
