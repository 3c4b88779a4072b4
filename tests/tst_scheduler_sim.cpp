// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// A month of alarms against the real scheduler over a real task database, seeded: task windows,
// restarts, suspends, clock changes and daylight saving. An oracle that sees only the clock
// readings, the rings, the missed report and the database judges every alarm; a failing seed
// prints the events that led to its first fault. Named scenarios, one table, drive the same
// machinery by hand: each row is a world's start and its steps, what is stored, what happens
// and what must then hold.
#include "alarm/expanderlibrary.h"
#include "support/repeatworld.h"
#include "support/simworld.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <algorithm>
#include <initializer_list>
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

// --- the named scenarios' world and steps ---------------------------------------------------

// One scenario's world: the simulation, and its alarms by the names the scenario gives them.
struct World {
    World(const QTimeZone& zone, const QString& start)
        : tz(zone), sim(zone, start.endsWith(QLatin1Char('Z'))
                                  ? QDateTime::fromString(start, Qt::ISODate).toTimeZone(zone)
                                  : local(zone, start))
    {
    }
    int operator[](const QString& name) const
    {
        const auto it = named.constFind(name);
        if (it == named.constEnd())
            qFatal("the scenario names no alarm %s", qPrintable(name));
        return *it;
    }
    const Inst& at(const QString& name) const { return sim.at((*this)[name]); }
    qint64 secs(const QString& iso) const
    {
        return iso.endsWith(QLatin1Char('Z'))
                   ? QDateTime::fromString(iso, Qt::ISODate).toSecsSinceEpoch()
                   : local(tz, iso).toSecsSinceEpoch();
    }

    QTimeZone tz;
    Sim sim;
    QHash<QString, int> named;
    QHash<QString, int> heldRings; // rings counted at holdRings
    qint64 heldWakes = 0;
    QElapsedTimer real; // real time, from realTimeFrom
    std::unique_ptr<QTemporaryDir> elsewhere;
    bool finished = false;
};

struct Step {
    QString what;
    std::function<void(World&)> act;
};

struct Scenario {
    QList<Step> steps;
};

// One alarm's name, or several: a check judges each.
struct Names {
    Names(const char* one) : list{QString::fromLatin1(one)} {}
    Names(std::initializer_list<const char*> many)
    {
        for (const char* name : many)
            list << QString::fromLatin1(name);
    }
    QString joined() const { return list.join(QLatin1Char(' ')); }
    QStringList list;
};

QString q(const char* text)
{
    return QString::fromLatin1(text);
}

QString reasonList(const QList<Reason>& reasons)
{
    QStringList names;
    for (Reason r : reasons)
        names << reasonName(r);
    return names.join(QLatin1Char(','));
}

// What is stored before or while the program runs.

Step alarm(const char* name, const char* day, const char* time)
{
    return {q("alarm %1 %2 %3").arg(q(name), q(day), q(time)),
            [=](World& w) { w.named[q(name)] = w.sim.alarm(q(day), q(time)); }};
}

Step nullIdAlarm(const char* name, const char* day, const char* time)
{
    return {q("alarm %1 %2 %3 with a Null t_id").arg(q(name), q(day), q(time)),
            [=](World& w) { w.named[q(name)] = w.sim.alarm(q(day), q(time), true); }};
}

// A row under the id of another alarm's row (no key on t_id).
Step alarmWithIdOf(const char* name, const char* day, const char* time, const char* other)
{
    return {q("alarm %1 %2 %3 with the id of %4").arg(q(name), q(day), q(time), q(other)),
            [=](World& w) {
                w.named[q(name)] = w.sim.alarmWithId(q(day), q(time), w.at(q(other)).id);
            }};
}

Step sql(const char* statement)
{
    return {q("SQL: %1").arg(q(statement)), [=](World& w) { w.sim.exec(q(statement)); }};
}

// The new task window's "Create".
Step create(const char* name, const char* day, const char* time)
{
    return {q("create %1 %2 %3").arg(q(name), q(day), q(time)),
            [=](World& w) { w.named[q(name)] = w.sim.create(q(day), q(time)); }};
}

// The editor's "Update" of an alarm to a day and time; `to` names the alarm it becomes.
Step move(const char* from, const char* to, const char* day, const char* time)
{
    return {q("move %1 to %2 %3 as %4").arg(q(from), q(day), q(time), q(to)), [=](World& w) {
                w.named[q(to)] =
                    w.sim.move(w[q(from)], QDate::fromString(q(day), Qt::ISODate), q(time));
            }};
}

// "End Task", and a new task takes the row number at once, for `time`.
Step endAndReuse(const char* from, const char* to, const char* time)
{
    return {q("end %1, its row reused by %2 at %3").arg(q(from), q(to), q(time)),
            [=](World& w) { w.named[q(to)] = w.sim.remove(w[q(from)], true, q(time)); }};
}

// What happens.

Step start()
{
    return {q("start"), [](World& w) { w.sim.start(); }};
}

Step stop(End how = End::Exit)
{
    return {q("stop (%1)").arg(int(how)), [=](World& w) { w.sim.stop(how); }};
}

Step until(const char* iso)
{
    return {q("until %1").arg(q(iso)), [=](World& w) { w.sim.runUntil(q(iso)); }};
}

Step runFor(qint64 ms)
{
    return {q("run for %1 s").arg(ms / kSec), [=](World& w) { w.sim.runFor(ms); }};
}

Step jump(qint64 ms)
{
    return {q("clock moved %1 s").arg(ms / kSec), [=](World& w) { w.sim.jump(ms); }};
}

Step sleep(qint64 ms)
{
    return {q("asleep for %1 s").arg(ms / kSec), [=](World& w) { w.sim.sleep(ms); }};
}

Step sleepUntil(const char* iso)
{
    return {q("asleep until %1").arg(q(iso)), [=](World& w) {
                w.sim.sleep(local(w.tz, q(iso)).toMSecsSinceEpoch() -
                            w.sim.now().toMSecsSinceEpoch());
            }};
}

Step openWindow()
{
    return {q("a task window opens"), [](World& w) { w.sim.openWindow(); }};
}

Step closeWindow()
{
    return {q("the task window closes"), [](World& w) { w.sim.closeWindow(); }};
}

Step press()
{
    return {q("snooze pressed"), [](World& w) { w.sim.press(); }};
}

Step clearMissed()
{
    return {q("the missed report's OK"), [](World& w) { w.sim.clearMissed(); }};
}

Step refuse(bool full)
{
    return {q("kiv.mdb refuses writes (%1)").arg(full ? q("disk full") : q("read-only")),
            [=](World& w) { w.sim.refuse(full); }};
}

Step allow()
{
    return {q("kiv.mdb takes writes again"), [](World& w) { w.sim.allow(); }};
}

// The run's last checks: the oracle finds no fault.
Step finish()
{
    return {q("finish"), [](World& w) {
                w.sim.finish();
                w.finished = true;
                QVERIFY2(w.sim.faultCount() == 0, qPrintable(verdict(w.sim)));
            }};
}

// What must hold.

Step rings(const Names& names)
{
    return {q("%1 rang").arg(names.joined()), [=](World& w) {
                for (const QString& n : names.list)
                    QVERIFY2(w.at(n).rings > 0, qPrintable(n));
            }};
}

Step ringsOnTime(const Names& names)
{
    return {q("%1 rang on time").arg(names.joined()), [=](World& w) {
                for (const QString& n : names.list) {
                    QVERIFY2(w.at(n).rings > 0, qPrintable(n));
                    QVERIFY2(w.at(n).onTime, qPrintable(n));
                }
            }};
}

Step silent(const Names& names)
{
    return {q("%1 never rang").arg(names.joined()), [=](World& w) {
                for (const QString& n : names.list)
                    QCOMPARE(w.at(n).rings, 0);
            }};
}

// The rings so far, for sameRings.
Step holdRings(const char* name)
{
    return {q("rings of %1 counted").arg(q(name)),
            [=](World& w) { w.heldRings[q(name)] = w.at(q(name)).rings; }};
}

Step sameRings(const char* name)
{
    return {q("%1 rang no more").arg(q(name)), [=](World& w) {
                QVERIFY(w.heldRings.contains(q(name)));
                QCOMPARE(w.at(q(name)).rings, w.heldRings.value(q(name)));
            }};
}

// The first ring came before a moment.
Step firstRingBefore(const char* name, const char* iso)
{
    return {q("%1 rang first before %2").arg(q(name), q(iso)),
            [=](World& w) { QVERIFY(w.at(q(name)).firstRingSecs < w.secs(q(iso))); }};
}

Step lastRingBefore(const Names& names, const char* iso)
{
    return {q("%1 rang last before %2").arg(names.joined(), q(iso)), [=](World& w) {
                for (const QString& n : names.list)
                    QVERIFY2(w.at(n).lastRingSecs < w.secs(q(iso)), qPrintable(n));
            }};
}

// Told in the missed report, for exactly these reasons in this order.
Step told(const Names& names, std::initializer_list<Reason> reasons)
{
    const QList<Reason> expected(reasons);
    return {q("%1 told: %2").arg(names.joined(), reasonList(expected)), [=](World& w) {
                for (const QString& n : names.list)
                    QCOMPARE(w.sim.reasons(w[n]), expected);
            }};
}

Step toldTimes(const char* name, int times)
{
    return {q("%1 told %2 times").arg(q(name)).arg(times),
            [=](World& w) { QCOMPARE(w.sim.reasons(w[q(name)]).size(), times); }};
}

Step toldLastFor(const char* name, Reason reason)
{
    return {q("%1 told last: %2").arg(q(name), reasonName(reason)), [=](World& w) {
                QVERIFY(!w.sim.reasons(w[q(name)]).isEmpty());
                QCOMPARE(w.sim.reasons(w[q(name)]).last(), reason);
            }};
}

Step notTold(const Names& names)
{
    return {q("%1 not told").arg(names.joined()), [=](World& w) {
                for (const QString& n : names.list)
                    QVERIFY2(w.at(n).tells.isEmpty(), qPrintable(reasonList(w.sim.reasons(w[n]))));
            }};
}

// Its row's t_snooze: "1" done, "0" pending.
Step snooze(const Names& names, const char* value)
{
    return {q("%1 has t_snooze %2").arg(names.joined(), q(value)), [=](World& w) {
                for (const QString& n : names.list)
                    QCOMPARE(w.sim.snoozeOf(w[n]), q(value));
            }};
}

Step done(const Names& names)
{
    return snooze(names, "1");
}
Step pending(const Names& names)
{
    return snooze(names, "0");
}

// Of these alarms, so many rang; so many were told for a reason.
Step ringCount(const Names& names, int count)
{
    return {q("%1 of %2 rang").arg(count).arg(names.joined()), [=](World& w) {
                int rang = 0;
                for (const QString& n : names.list)
                    rang += w.at(n).rings > 0 ? 1 : 0;
                QCOMPARE(rang, count);
            }};
}

Step toldCount(const Names& names, Reason reason, int count)
{
    return {q("%1 of %2 told: %3").arg(count).arg(names.joined(), reasonName(reason)),
            [=](World& w) {
                int told = 0;
                for (const QString& n : names.list)
                    told += w.sim.reasons(w[n]) == QList<Reason>{reason} ? 1 : 0;
                QCOMPARE(told, count);
            }};
}

Step windowShows(const char* name)
{
    return {q("the alarm window shows %1").arg(q(name)),
            [=](World& w) { QVERIFY(w.sim.windowShows(w[q(name)])); }};
}

Step sameRow(const char* name, const char* other)
{
    return {q("%1 has the row of %2").arg(q(name), q(other)),
            [=](World& w) { QCOMPARE(w.at(q(name)).rowid, w.at(q(other)).rowid); }};
}

Step alarmDay(const char* iso)
{
    return {q("the loaded day is %1").arg(q(iso)), [=](World& w) {
                QCOMPARE(w.sim.scheduler()->alarmDay(), QDate::fromString(q(iso), Qt::ISODate));
            }};
}

Step nextBell(const char* time)
{
    return {q("the next bell is at %1").arg(q(time)),
            [=](World& w) { QCOMPARE(w.sim.scheduler()->nextBellTime(), q(time)); }};
}

Step missedLines(int count)
{
    return {q("the missed report has %1 lines").arg(count),
            [=](World& w) { QCOMPARE(w.sim.scheduler()->missed().size(), count); }};
}

// The report's first line: its time, its reason and the tasks it names.
Step missedFirstIs(const char* time, Reason reason, const Names& names)
{
    return {q("the report's first line: %1 %2 %3").arg(q(time), reasonName(reason), names.joined()),
            [=](World& w) {
                const QList<MissedLine> shown = w.sim.scheduler()->missed();
                QVERIFY(!shown.isEmpty());
                QCOMPARE(shown.first().reason, reason);
                QCOMPARE(shown.first().time, q(time));
                QStringList ids;
                for (const QString& n : names.list)
                    ids << w.at(n).id;
                QCOMPARE(shown.first().taskIds, ids);
            }};
}

// The report's first line: its time, and how its words end.
Step missedFirstSays(const char* time, const char* ending)
{
    return {q("the report's first line: %1 ... %2").arg(q(time), q(ending)), [=](World& w) {
                const QList<MissedLine> shown = w.sim.scheduler()->missed();
                QVERIFY(!shown.isEmpty());
                QCOMPARE(shown.first().time, q(time));
                QVERIFY2(shown.first().text().endsWith(q(ending)),
                         qPrintable(shown.first().text()));
            }};
}

// The ids the report's lines for a reason name, sorted.
Step missedIdsFor(Reason reason, std::initializer_list<const char*> ids)
{
    QStringList expected;
    for (const char* id : ids)
        expected << q(id);
    return {q("the report names %1 for %2").arg(expected.join(u' '), reasonName(reason)),
            [=](World& w) {
                QStringList found;
                for (const MissedLine& line : w.sim.scheduler()->missed()) {
                    if (line.reason == reason)
                        found << line.taskIds;
                }
                std::sort(found.begin(), found.end());
                QCOMPARE(found, expected);
            }};
}

Step writeProblemSays(const char* words)
{
    return {q("the write problem says %1").arg(q(words)), [=](World& w) {
                QVERIFY2(w.sim.scheduler()->writeProblem().contains(q(words)),
                         qPrintable(w.sim.scheduler()->writeProblem()));
            }};
}

Step noWriteProblem()
{
    return {q("no write problem"),
            [](World& w) { QVERIFY(w.sim.scheduler()->writeProblem().isEmpty()); }};
}

Step wakesBelow(qint64 most)
{
    return {q("fewer than %1 wake-ups").arg(most), [=](World& w) {
                QVERIFY2(w.sim.stats().wakes < most,
                         qPrintable(QString::number(w.sim.stats().wakes)));
            }};
}

Step holdWakes()
{
    return {q("wake-ups counted"), [](World& w) { w.heldWakes = w.sim.stats().wakes; }};
}

Step wakesSinceHeld(qint64 least, qint64 most)
{
    return {q("%1 to %2 wake-ups since they were counted").arg(least).arg(most), [=](World& w) {
                const qint64 wakes = w.sim.stats().wakes - w.heldWakes;
                QVERIFY2(wakes >= least && wakes <= most, qPrintable(QString::number(wakes)));
            }};
}

Step idleWakesAtMost(qint64 most)
{
    return {q("at most %1 wake-ups in an idle minute").arg(most), [=](World& w) {
                QVERIFY2(w.sim.stats().maxIdleWakes <= most,
                         qPrintable(QString::number(w.sim.stats().maxIdleWakes)));
            }};
}

Step prepares(qint64 count)
{
    return {q("the bell made ready %1 times").arg(count),
            [=](World& w) { QCOMPARE(w.sim.stats().prepares, count); }};
}

Step realTimeFrom()
{
    return {q("real time counted"), [](World& w) { w.real.start(); }};
}

Step realTimeBelow(qint64 ms)
{
    return {q("less than %1 ms of real time").arg(ms),
            [=](World& w) { QVERIFY(w.real.elapsed() < ms); }};
}

// The scenarios' own stores and checks.

// Alarms on the days to come: 300 rows at minutes spread over 11 to 15 April.
Step alarmsOnTheDaysToCome()
{
    return {q("300 alarms on the days to come"), [](World& w) {
                w.sim.batch([&] {
                    for (int k = 0; k < 300; ++k)
                        w.sim.alarm(QDate(2026, 4, 11 + k % 5), timeText(k * 7 % 1440));
                });
            }};
}

// Damaged but plausible lines in kiv.state: an accounted day in the future, a ring and a
// waiting mark for alarms still to come (ten, tenTen), under their keys and under row numbers
// of other rows, and a "told" for one to come (asleep).
Step damagedStateFile()
{
    return {q("a damaged state file"), [](World& w) {
                const QString key = w.at(q("ten")).id + QStringLiteral("\t2026-04-10\t10%3A00");
                const QString key10 =
                    w.at(q("tenTen")).id + QStringLiteral("\t2026-04-10\t10%3A10");
                const QString key20 =
                    w.at(q("asleep")).id + QStringLiteral("\t2026-04-10\t10%3A20");
                const qint64 tenUtcMinute = w.secs(q("2026-04-10T10:00:00")) / 60;
                QFile file(w.sim.statePath());
                QVERIFY(file.open(QIODevice::WriteOnly));
                // Joined, not formatted: the keys hold percent signs.
                const QStringList lines = {
                    QStringLiteral("kiv-alarms 1"),
                    QStringLiteral("accounted\t2026-05-01"),
                    QStringLiteral("rang\t") + key + u'\t' + QString::number(tenUtcMinute + 5) +
                        u'\t' + QString::number(w.at(q("ten")).rowid),
                    QStringLiteral("unwritten\t") + key10 + u'\t' +
                        QString::number(w.at(q("tenTen")).rowid),
                    QStringLiteral("unwritten\t") + key20 + QStringLiteral("\t77"),
                    QStringLiteral("told\t") + key20,
                };
                file.write((lines.join(u'\n') + u'\n').toUtf8());
            }};
}

Step stateFileLacks(const char* text)
{
    return {q("kiv.state has no %1").arg(q(text)), [=](World& w) {
                QFile file(w.sim.statePath());
                QVERIFY(file.open(QIODevice::ReadOnly));
                QVERIFY(!file.readAll().contains(text));
            }};
}

Step stateFileIsAFifo()
{
    return {q("kiv.state is a FIFO"), [](World& w) {
                QVERIFY(::mkfifo(QFile::encodeName(w.sim.statePath()).constData(), 0600) == 0);
            }};
}

// kiv.state is a symlink to a file elsewhere.
Step stateFileIsALink()
{
    return {q("kiv.state is a link to a precious file"), [](World& w) {
                w.elsewhere = std::make_unique<QTemporaryDir>();
                const QString target = w.elsewhere->filePath(QStringLiteral("precious"));
                {
                    QFile file(target);
                    QVERIFY(file.open(QIODevice::WriteOnly));
                    file.write("keep me\n");
                }
                QVERIFY(QFile::link(target, w.sim.statePath()));
            }};
}

Step linkReplacedTargetKept()
{
    return {q("the link is replaced, its target kept"), [](World& w) {
                QVERIFY(w.elsewhere);
                QFile file(w.elsewhere->filePath(QStringLiteral("precious")));
                QVERIFY(file.open(QIODevice::ReadOnly));
                QCOMPARE(file.readAll(), QByteArray("keep me\n"));
                QVERIFY(!QFileInfo(w.sim.statePath()).isSymLink());
            }};
}

// Saved in its minute's last second: not told, or told only as rung unanswered.
Step toldAtMostAsUnanswered(const char* name)
{
    return {q("%1 not told but as rung unanswered").arg(q(name)), [=](World& w) {
                QVERIFY(w.at(q(name)).tells.isEmpty() ||
                        w.sim.reasons(w[q(name)]) == QList<Reason>{Reason::RangUnanswered});
            }};
}

void row(const char* tag, const char* zone, const char* start, QList<Step> steps)
{
    QTest::newRow(tag) << q(zone) << q(start) << Scenario{std::move(steps)};
}

} // namespace

Q_DECLARE_METATYPE(Scenario)

class TestSchedulerSim : public QObject
{
    Q_OBJECT
private slots:
    void month_data();
    void month();
    void cleanupTestCase();

    void named_data();
    void named();

    void repeating_data();
    void repeating();
    void weekdaysOverALongWeekendAsleep();
};

void TestSchedulerSim::month_data()
{
    addMonthColumns();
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
    const std::optional<Month> month = runRowMonth();
    QVERIFY(month);
    table << Row{QString::fromLatin1(QTest::currentDataTag()), month->stats, month->ms};
    QVERIFY2(month->stats.due > 1000, "the month had too few alarms to judge");
    QVERIFY2(month->stats.maxIdleWakes <= 2, "more than 2 wake-ups in a minute without a ring");
    QVERIFY2(month->faults == 0, qPrintable(month->verdict));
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

// Each row: the zone, the start (local, or UTC when it ends in "Z") and the steps. Every row
// ends with finish (the oracle finds no fault) and the checks on what it is about.
void TestSchedulerSim::named_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("start");
    QTest::addColumn<Scenario>("scenario");
    const char* const berlin = "Europe/Berlin";
    const char* const york = "America/New_York";

    // New York, 1 November: 01:30 and 01:59 ring once in daylight time and not again when the
    // hour repeats in standard time. The start, 01:20:10 daylight time, is given in UTC (a
    // local 01:20 alone would be read as standard time).
    row("lastMinuteBeforeDaylightSavingEnds", york, "2026-11-01T05:20:10Z",
        {alarm("early", "2026-11-01", "01:30"), alarm("last", "2026-11-01", "01:59"), start(),
         runFor(2 * kHour + 20 * kMin), // to 02:40 standard time
         finish(), ringsOnTime({"early", "last"}),
         lastRingBefore({"early", "last"}, "2026-11-01T06:00:00Z"), done({"early", "last"}),
         told({"early", "last"}, {Reason::RangUnanswered})});

    // 10:00 rings; at 10:00:20 the clock goes back 30 s: the ringing ends, there is no ring
    // when 10:00 shows again, the alarm is done and told as set back while it rang (it did not
    // ring for a minute).
    row("clockSetBackWhileRinging", berlin, "2026-04-10T09:59:00",
        {alarm("a", "2026-04-10", "10:00"), start(), until("2026-04-10T10:00:20"), rings("a"),
         holdRings("a"), jump(-30 * kSec), runFor(45 * kSec), sameRings("a"),
         runFor(30 * kSec), // wall 10:01:05
         done("a"), runFor(2 * kMin), finish(), sameRings("a"), told("a", {Reason::RingingSetBack}),
         missedLines(1), missedFirstSays("10:00", "(the clock was set back while it rang)")});

    // 00:00 rings at the first poll after midnight: running since before, started at 23:59,
    // and with a task window closed at 23:59:58.
    for (const char* startAt :
         {"2026-04-10T23:50:00", "2026-04-10T23:59:00", "2026-04-10T23:59:59"}) {
        row(qPrintable(q("midnightAlarm from %1").arg(q(startAt))), berlin, startAt,
            {alarm("a", "2026-04-11", "00:00"), start(), until("2026-04-11T00:05:00"), finish(),
             ringsOnTime("a"), firstRingBefore("a", "2026-04-11T00:00:03"), done("a")});
    }
    row("midnightAlarm from 2026-04-10T23:59:30, a task window to 23:59:58", berlin,
        "2026-04-10T23:59:30",
        {alarm("a", "2026-04-11", "00:00"), start(), openWindow(), until("2026-04-10T23:59:58"),
         closeWindow(), until("2026-04-11T00:05:00"), finish(), ringsOnTime("a"),
         firstRingBefore("a", "2026-04-11T00:00:03"), done("a")});

    // On the 11th at 10:00 the date is set back a day and, four minutes later, forward again:
    // 10:02 of the 11th (passed while the clock showed the 10th) is told and done, 10:30 rings.
    row("dateBackADayAndForward", york, "2026-11-11T09:59:30",
        {alarm("passed", "2026-11-11", "10:02"), alarm("later", "2026-11-11", "10:30"), start(),
         until("2026-11-11T10:00:30"), jump(-kDay), runFor(4 * kMin), alarmDay("2026-11-10"),
         jump(kDay), until("2026-11-11T10:40:00"), finish(), alarmDay("2026-11-11"),
         silent("passed"), toldTimes("passed", 1), done("passed"), ringsOnTime("later")});

    // An alarm does not wait for a task window: open across 10:00 and closed inside its
    // minute, or open across 10:10 and closed after it, both ring in their minute and are done.
    row("taskWindowAcrossTheMinute", berlin, "2026-04-10T09:58:00",
        {alarm("inside", "2026-04-10", "10:00"), alarm("after", "2026-04-10", "10:10"), start(),
         until("2026-04-10T09:59:40"), openWindow(), until("2026-04-10T10:00:30"), closeWindow(),
         until("2026-04-10T10:09:40"), openWindow(), until("2026-04-10T10:11:10"), closeWindow(),
         runFor(kMin), finish(), ringsOnTime({"inside", "after"}),
         told({"inside", "after"}, {Reason::RangUnanswered}), done({"inside", "after"})});

    // A row with a Null t_id at 10:00 neither hangs the scheduler nor keeps 10:10 from ringing.
    row("nullIdRow", berlin, "2026-04-10T09:55:00",
        {nullIdAlarm("null", "2026-04-10", "10:00"), alarm("later", "2026-04-10", "10:10"),
         realTimeFrom(), start(), until("2026-04-10T10:20:00"), finish(), realTimeBelow(5000),
         ringsOnTime("later"), rings("null"), done("null")});

    // Stored times that are no time of day ("-3:01" sorts before every time, "1e1:05" between
    // 19:59 and 20:00, "7.5:30" after 23:59) are told and done at the load; 10:10 rings.
    row("timesThatAreNoTimeOfDay", berlin, "2026-04-10T09:55:00",
        {alarm("odd1", "2026-04-10", "-3:01"), alarm("odd2", "2026-04-10", "1e1:05"),
         alarm("odd3", "2026-04-10", "7.5:30"), alarm("later", "2026-04-10", "10:10"), start(),
         until("2026-04-10T10:20:00"), finish(), rings("later"),
         told({"odd1", "odd2", "odd3"}, {Reason::NotATime}), done({"odd1", "odd2", "odd3"})});

    // Asleep from 09:59:30 to 10:03:00: 10:00 is told (the computer was asleep), 10:03 rings.
    row("suspendOverAnAlarm", york, "2026-11-05T09:58:00",
        {alarm("slept", "2026-11-05", "10:00"), alarm("woke", "2026-11-05", "10:03"), start(),
         until("2026-11-05T09:59:30"), sleep(3 * kMin + 30 * kSec), runFor(2 * kMin), finish(),
         silent("slept"), told("slept", {Reason::Asleep}), done("slept"), ringsOnTime("woke")});

    // Berlin, 29 March: 02:30 never shows (02:00 becomes 03:00); it is told for daylight
    // saving and done, 03:00 rings.
    row("springGap", berlin, "2026-03-29T01:50:00",
        {alarm("gap", "2026-03-29", "02:30"), alarm("three", "2026-03-29", "03:00"), start(),
         runFor(20 * kMin), finish(), silent("gap"), told("gap", {Reason::DaylightSaving}),
         done("gap"), ringsOnTime("three")});

    // Three alarms at 10:00: the first is snoozed at 10:00:20, so the second rings; nobody
    // snoozes that one, so the third is told once the minute is over.
    row("sameMinuteSnoozedInTime", berlin, "2026-04-10T09:59:00",
        {alarm("x", "2026-04-10", "10:00"), alarm("y", "2026-04-10", "10:00"),
         alarm("z", "2026-04-10", "10:00"), start(), until("2026-04-10T10:00:20"), press(),
         runFor(2 * kMin), finish(), done({"x", "y", "z"}), ringCount({"x", "y", "z"}, 2),
         toldCount({"x", "y", "z"}, Reason::SameMinute, 1)});

    // The new task window writes an alarm already past, one for this minute and one for
    // later: at its close the past one is told and done, this minute's rings, the later one
    // rings.
    row("alarmsWrittenInATaskWindow", berlin, "2026-04-10T09:58:00",
        {start(), until("2026-04-10T10:00:05"), openWindow(), until("2026-04-10T10:00:10"),
         alarm("past", "2026-04-10", "09:50"), alarm("now", "2026-04-10", "10:00"),
         alarm("later", "2026-04-10", "10:05"), until("2026-04-10T10:00:30"), closeWindow(),
         until("2026-04-10T10:10:00"), finish(), silent("past"), toldTimes("past", 1), done("past"),
         rings("now"), ringsOnTime("later")});

    // A task window open from 23:52 to 00:01:30, in which an alarm for 23:59 is written: 23:57
    // rings behind it, so does 23:59, and 00:05 of the new day rings.
    row("taskWindowOverMidnight", berlin, "2026-04-10T23:50:00",
        {alarm("before", "2026-04-10", "23:57"), alarm("after", "2026-04-11", "00:05"), start(),
         until("2026-04-10T23:52:00"), openWindow(), until("2026-04-10T23:58:10"),
         create("written", "2026-04-10", "23:59"), until("2026-04-11T00:01:30"), closeWindow(),
         until("2026-04-11T00:10:00"), finish(), ringsOnTime({"before", "written", "after"})});

    // The date set back a day; then a task window writes an alarm already past on the day the
    // clock shows, and one for later: the past one is told and done, the later one rings.
    row("alarmWrittenAfterTheDateWasSetBack", york, "2026-11-11T09:00:00",
        {start(), runFor(30 * kSec), jump(-kDay), runFor(kMin), openWindow(), runFor(20 * kSec),
         alarm("past", "2026-11-10", "08:30"), alarm("later", "2026-11-10", "09:10"),
         runFor(20 * kSec), closeWindow(), until("2026-11-10T09:15:00"), finish(),
         told("past", {Reason::AlreadyPassed}), done("past"), rings("later")});

    // 10:00 rings; the program ends at 10:00:20 and starts the next morning: the alarm rang,
    // so it is not reported as missed.
    row("ringingCutByTheProgramsEnd", berlin, "2026-04-10T09:59:00",
        {alarm("a", "2026-04-10", "10:00"), start(), until("2026-04-10T10:00:20"), rings("a"),
         stop(), until("2026-04-11T09:00:00"), start(), runFor(kMin), finish(), notTold("a")});

    // 10:00 rings; inside its minute the editor moves it to 10:30, or to 09:00 tomorrow: the
    // old ring's mark leaves the moved alarm alone, and it rings at its new time. The next
    // exit and the next midnight come before the moved alarm's time.
    for (const auto& [tag, day, time] :
         {std::tuple{"editorMovesARingingAlarm later that day", "2026-04-10", "10:30"},
          std::tuple{"editorMovesARingingAlarm to tomorrow", "2026-04-11", "09:00"}}) {
        row(tag, berlin, "2026-04-10T09:59:00",
            {alarm("a", "2026-04-10", "10:00"), start(), until("2026-04-10T10:00:20"), rings("a"),
             openWindow(), move("a", "moved", day, time), closeWindow(),
             until("2026-04-10T10:05:00"), stop(), runFor(kMin), start(),
             until("2026-04-11T09:10:00"), finish(), ringsOnTime("moved"), done("moved")});
    }

    // The task of a ringing alarm is moved while its window stays open; a snooze pressed then
    // only closes the window: the moved alarm rings at its new time.
    row("snoozeAfterTheTaskWasChanged", berlin, "2026-04-10T09:59:00",
        {alarm("a", "2026-04-10", "10:00"), start(), until("2026-04-10T10:00:10"), openWindow(),
         move("a", "moved", "2026-04-10", "10:20"), runFor(20 * kSec), windowShows("a"), press(),
         pending("moved"), closeWindow(), until("2026-04-10T10:30:00"), finish(),
         ringsOnTime("moved")});

    // The ringing task is ended and a new task takes its row number at once, for 10:45: the
    // old ring's mark and its snooze leave the new row alone, and it rings.
    row("ringingTaskEndedAndItsRowReused", berlin, "2026-04-10T09:59:00",
        {alarm("a", "2026-04-10", "10:00"), start(), until("2026-04-10T10:00:10"), openWindow(),
         endAndReuse("a", "later", "10:45"), sameRow("later", "a"), runFor(10 * kSec), press(),
         closeWindow(), until("2026-04-10T11:00:00"), finish(), ringsOnTime("later")});

    // Task windows store alarms for moments already past: yesterday, a year ago, earlier
    // today, and an unchanged Update of one told before. Each is told as set after its time
    // and done.
    row("alarmsSetInThePast", berlin, "2026-04-10T09:58:00",
        {start(), until("2026-04-10T10:00:30"), openWindow(),
         create("yesterday", "2026-04-09", "09:00"), create("lastYear", "2025-04-10", "11:00"),
         create("earlier", "2026-04-10", "08:00"), create("aMinuteAgo", "2026-04-10", "09:59"),
         closeWindow(), runFor(kMin),
         // The editor's Update of the 08:00 one, unchanged: armed again, told again.
         openWindow(), move("earlier", "again", "2026-04-10", "08:00"), closeWindow(), runFor(kMin),
         finish(),
         told({"yesterday", "lastYear", "earlier", "aMinuteAgo", "again"}, {Reason::AlreadyPassed}),
         done({"yesterday", "lastYear", "earlier", "aMinuteAgo", "again"})});

    // A snooze behind the new task window loads the main window hidden; the window then
    // creates an alarm for 10:20 and the editor moves 10:40 to 10:30: both ring at their times.
    row("snoozeBehindATaskWindowThenWrites", berlin, "2026-04-10T09:58:00",
        {alarm("ten", "2026-04-10", "10:00"), alarm("moving", "2026-04-10", "10:40"), start(),
         openWindow(), until("2026-04-10T10:00:10"), press(), runFor(30 * kSec),
         create("created", "2026-04-10", "10:20"), move("moving", "moved", "2026-04-10", "10:30"),
         until("2026-04-10T10:50:00"), closeWindow(), finish(), ringsOnTime({"created", "moved"}),
         silent("moving")});

    // 09:00 passed while the program was not running: told. Killed before "OK", the next
    // start shows the line again with its reason; after "OK" and another kill it does not.
    row("missedReportSurvivesAKill", berlin, "2026-04-10T09:30:00",
        {alarm("a", "2026-04-10", "09:00"), start(), told("a", {Reason::NotRunning}), runFor(kMin),
         stop(End::Kill), runFor(kMin), start(), missedLines(1),
         missedFirstIs("09:00", Reason::NotRunning, "a"), toldTimes("a", 1), clearMissed(),
         stop(End::Kill), start(), missedLines(0), finish()});

    // Damaged but plausible lines in the state file: nothing is marked that did not ring or
    // pass, 10:00 and 10:10 ring, and the earlier day's alarm is told. Asleep over 10:20: told,
    // although a damaged line claimed it was told.
    row("stateFileIsOnlyAHint", berlin, "2026-04-10T09:50:00",
        {alarm("earlier", "2026-04-08", "09:00"), alarm("ten", "2026-04-10", "10:00"),
         alarm("tenTen", "2026-04-10", "10:10"), alarm("asleep", "2026-04-10", "10:20"),
         damagedStateFile(), start(), told("earlier", {Reason::EarlierDay}),
         pending({"ten", "tenTen"}), until("2026-04-10T10:15:00"), sleep(10 * kMin), runFor(kMin),
         finish(), ringsOnTime({"ten", "tenTen"}), told("asleep", {Reason::Asleep}),
         stateFileLacks("2026-05-01")});

    // kiv.state as a FIFO: the start does not wait for a writer. As a symlink: the link is
    // replaced, its target stays as it was.
    row("stateFileNeverFollowed, a FIFO", berlin, "2026-04-10T09:59:00",
        {alarm("a", "2026-04-10", "10:00"), stateFileIsAFifo(), realTimeFrom(), start(),
         realTimeBelow(5000), until("2026-04-10T10:02:00"), finish(), rings("a")});
    row("stateFileNeverFollowed, a symlink", berlin, "2026-04-10T09:59:00",
        {alarm("a", "2026-04-10", "10:00"), stateFileIsALink(), start(),
         until("2026-04-10T10:02:00"), finish(), linkReplacedTargetKept()});

    // The disk fills up while 10:00 rings: the program goes on, its mark waits (the note
    // names a full disk), 10:05 rings, and once there is room again both are written.
    row("diskFullDuringAMark", berlin, "2026-04-10T09:59:00",
        {alarm("a", "2026-04-10", "10:00"), alarm("b", "2026-04-10", "10:05"), start(),
         until("2026-04-10T10:00:30"), refuse(true), until("2026-04-10T10:03:00"), pending("a"),
         writeProblemSays("the disk holding it is full"), until("2026-04-10T10:06:30"), rings("b"),
         allow(), runFor(2 * kMin), finish(), done({"a", "b"}), noWriteProblem()});

    // Two rows share an id (no key on t_id): snoozing 10:00 marks only that row; 10:05 rings.
    row("repeatedIds", berlin, "2026-04-10T09:59:00",
        {alarm("first", "2026-04-10", "10:00"),
         alarmWithIdOf("second", "2026-04-10", "10:05", "first"), start(),
         until("2026-04-10T10:00:10"), press(), done("first"), pending("second"),
         until("2026-04-10T10:10:00"), finish(), ringsOnTime("second")});

    // The new task window stays open from 09:00 for the day: 10:00 and 11:00 ring behind it.
    row("alarmsRingWhileATaskWindowStaysOpen", berlin, "2026-04-10T08:59:00",
        {alarm("ten", "2026-04-10", "10:00"), alarm("eleven", "2026-04-10", "11:00"), start(),
         until("2026-04-10T09:00:00"), openWindow(), until("2026-04-10T11:05:00"), finish(),
         ringsOnTime({"ten", "eleven"})});

    // An alarm for 10:00 saved at 10:00:59 rings at once, in its minute.
    row("savedInTheLastSecondOfItsMinute", berlin, "2026-04-10T09:58:00",
        {start(), openWindow(), until("2026-04-10T10:00:59"), create("a", "2026-04-10", "10:00"),
         runFor(2 * kMin), closeWindow(), finish(), rings("a"), toldAtMostAsUnanswered("a")});

    // Stored dates that are no date ("9999-99-99", "2026-02-30") are told at the load and
    // done; the second does not ring on 28 February, whose text range it sorts in.
    row("datesThatAreNoDate", berlin, "2026-02-28T09:55:00",
        {alarm("today", "2026-02-28", "10:10"),
         sql("insert into kiv_master (t_id, t_desc, t_grade, t_alarm, t_date, t_time, t_snooze)"
             " values ('odd1', 'Odd 1', 'Normal', 'Yes', '9999-99-99', '10:00', '0'),"
             " ('odd2', 'Odd 2', 'Normal', 'Yes', '2026-02-30', '10:00', '0')"),
         start(), missedIdsFor(Reason::NotADate, {"odd1", "odd2"}), until("2026-02-28T10:20:00"),
         finish(), ringsOnTime("today")});

    // 10:00 rings its minute and nobody snoozes it: told once as rung unanswered. 10:05 is
    // snoozed in its minute: not told.
    row("rangUnansweredIsTold", berlin, "2026-04-10T09:59:00",
        {alarm("a", "2026-04-10", "10:00"), alarm("b", "2026-04-10", "10:05"), start(),
         until("2026-04-10T10:00:59"), notTold("a"), until("2026-04-10T10:01:05"),
         told("a", {Reason::RangUnanswered}), until("2026-04-10T10:05:10"), press(),
         until("2026-04-10T10:10:00"), finish(), told("a", {Reason::RangUnanswered}), rings("b"),
         notTold("b")});

    // An hour in which nothing rings, with a mark the full disk refuses and alarms on the
    // days to come: the program wakes for the mark's retries only, at most twice a minute.
    row("idleHourWakesRarely", berlin, "2026-04-10T09:59:00",
        {alarm("rang", "2026-04-10", "10:00"), alarmsOnTheDaysToCome(), start(),
         until("2026-04-10T10:00:30"), refuse(true), until("2026-04-10T10:02:00"), holdWakes(),
         until("2026-04-10T11:02:00"), pending("rang"), wakesSinceHeld(55, 120), idleWakesAtMost(2),
         allow(), runFor(2 * kMin), finish(), done("rang")});

    // The autumn hour that runs twice, the program started in its second pass (given in UTC)
    // with an alarm of that hour pending: the clock reads the pass it is in, the alarm rings
    // in that pass, and the program sleeps until then (it neither reads an hour early nor
    // wakes in a loop).
    // Dublin: 02:00 Irish summer time is 01:00 GMT again. St. John's: 01:00 to 02:00 local
    // twice, at -02:30 and then at -03:30. Lord Howe: half an hour, 01:30 to 02:00, twice.
    for (const auto& [zone, startUtc, day, time] :
         {std::tuple{"Europe/Dublin", "2026-10-25T01:05:00Z", "2026-10-25", "01:40"},
          std::tuple{"America/St_Johns", "2026-11-01T04:35:00Z", "2026-11-01", "01:40"},
          std::tuple{"Australia/Lord_Howe", "2026-04-04T15:02:00Z", "2026-04-05", "01:50"}}) {
        row(qPrintable(q("repeatedAutumnHour %1").arg(q(zone))), zone, startUtc,
            {alarm("a", day, time), start(), nextBell(time), runFor(kHour), finish(),
             ringsOnTime("a"), wakesBelow(80), prepares(1)});
    }

    // Apia skipped 30 December 2011 (the 29th ends at 24:00 -10:00, the 31st begins +14:00):
    // the 29th's last alarm rings, the program sleeps over its end, the 31st's alarm rings,
    // and the alarm of the day that never was is told as left pending.
    row("dayBeforeASkippedDay", "Pacific/Apia", "2011-12-29T23:20:00",
        {alarm("last", "2011-12-29", "23:30"), alarm("never", "2011-12-30", "12:00"),
         alarm("next", "2011-12-31", "00:30"), start(), runFor(2 * kHour), finish(),
         alarmDay("2011-12-31"), ringsOnTime({"last", "next"}), told("never", {Reason::EarlierDay}),
         pending("never"), wakesBelow(200)});

    // At 20:00 the clock jumps ahead across midnight and is set right a minute later; then an
    // alarm is written for later that evening or for tomorrow, and the program is off or the
    // machine asleep until after its time. The days the clock only visited were not finished:
    // the alarm is told when the program comes back.
    for (const auto& [tag, ahead, day, time, asleep, away, back] :
         {std::tuple{"5 h ahead, off overnight", 5 * kHour, "2026-04-10", "22:00", false,
                     "2026-04-10T21:30:00", "2026-04-11T09:00:00"},
          std::tuple{"5 h ahead, asleep overnight", 5 * kHour, "2026-04-10", "22:00", true,
                     "2026-04-10T21:30:00", "2026-04-11T09:00:00"},
          std::tuple{"2 days ahead, off all tomorrow", 2 * kDay, "2026-04-11", "10:00", false,
                     "2026-04-10T20:05:00", "2026-04-12T09:00:00"},
          std::tuple{"2 days ahead, asleep all tomorrow", 2 * kDay, "2026-04-11", "10:00", true,
                     "2026-04-10T20:05:00", "2026-04-12T09:00:00"}}) {
        QList<Step> steps = {start(),       until("2026-04-10T20:00:00"),
                             jump(ahead),   runFor(kMin),
                             jump(-ahead),  runFor(10 * kSec),
                             openWindow(),  create("a", day, time),
                             closeWindow(), until(away)};
        if (asleep)
            steps << sleepUntil(back);
        else
            steps << stop() << until(back) << start();
        steps << runFor(5 * kMin) << finish() << silent("a") << toldTimes("a", 1);
        row(qPrintable(q("clockAheadAcrossMidnightAndBack %1").arg(q(tag))), berlin,
            "2026-04-10T19:59:00", steps);
    }

    // With the clock two days ahead, tomorrow's 10:00 is told as left pending; the clock is
    // set right (and the task saved again, unchanged, or not). Tomorrow the machine sleeps
    // over 10:00, or it rings its minute unanswered: that is told too.
    for (const auto& [tag, saved, asleep] :
         {std::tuple{"saved again, asleep over it", true, true},
          std::tuple{"saved again, rang unanswered", true, false},
          std::tuple{"asleep over it", false, true}, std::tuple{"rang unanswered", false, false}}) {
        QList<Step> steps = {alarm("a", "2026-04-11", "10:00"),
                             start(),
                             until("2026-04-10T20:00:00"),
                             jump(2 * kDay),
                             runFor(kMin),
                             told("a", {Reason::EarlierDay}),
                             jump(-2 * kDay),
                             runFor(kMin)};
        if (saved)
            steps << openWindow() << move("a", "a", "2026-04-11", "10:00") << closeWindow();
        steps << until("2026-04-11T09:55:00");
        if (asleep)
            steps << sleep(10 * kMin);
        steps << until("2026-04-11T10:10:00") << finish() << done("a")
              << toldLastFor("a", asleep ? Reason::Asleep : Reason::RangUnanswered);
        row(qPrintable(q("leftPendingIsNotTheLastWord %1").arg(q(tag))), berlin,
            "2026-04-10T19:59:00", steps);
    }

    // Two rows share an id on the 9th: 10:00 rings and is snoozed, 11:00 is still pending when
    // the program is killed and its state file lost. The next start, two days later, sums up
    // the 9th's pending alarms in a line that names the id once: it stands for 11:00, not for
    // the row already done.
    row("repeatedIdsOnAnEarlierDay", "America/Santiago", "2026-04-09T09:55:00",
        {alarm("later", "2026-04-09", "11:00"),
         alarmWithIdOf("rung", "2026-04-09", "10:00", "later"), start(),
         until("2026-04-09T10:00:20"), press(), until("2026-04-09T10:05:00"),
         stop(End::KillStateDeleted), until("2026-04-11T09:00:00"), start(), runFor(kMin), finish(),
         told("later", {Reason::EarlierDay}), notTold("rung"), done("rung"), pending("later")});

    // 10:00 rings; at 10:00:20 the date is set back a day: the ringing ends, the alarm is done
    // and told as set back while it rang; the day before's 10:30 rings by the clock.
    row("clockSetBackADayWhileRinging", berlin, "2026-04-10T09:59:00",
        {alarm("a", "2026-04-10", "10:00"), alarm("before", "2026-04-09", "10:30"), start(),
         until("2026-04-10T10:00:20"), rings("a"), jump(-kDay), runFor(kMin), done("a"),
         told("a", {Reason::RingingSetBack}), until("2026-04-09T10:40:00"), finish(),
         rings("before")});
}

void TestSchedulerSim::named()
{
    QFETCH(QString, zone);
    QFETCH(QString, start);
    QFETCH(Scenario, scenario);
    const QTimeZone tz(zone.toLatin1());
    QVERIFY(tz.isValid());
    World world(tz, start);
    for (qsizetype n = 0; n < scenario.steps.size(); ++n) {
        scenario.steps[n].act(world);
        if (QTest::currentTestFailed()) {
            qWarning("failed at step %lld: %s", qint64(n + 1), qPrintable(scenario.steps[n].what));
            return;
        }
    }
    QVERIFY2(world.finished, "the scenario has no finish step");
}

namespace
{
const kiv::alarm::Expander& buildExpander()
{
    return kiv::alarm::ExpanderLibrary::load(QStringLiteral(KIVRECUR_PATH));
}
} // namespace

void TestSchedulerSim::repeating_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<quint64>("seed");
    // From before the spring change to after the next 29 February: both changes, months of
    // 30, 31 and 28 days, a leap day and a year without one.
    for (const char* zone : {"Europe/Berlin", "America/New_York"}) {
        for (quint64 seed : {51, 52, 53})
            QTest::addRow("%s-%llu", zone, seed) << QString::fromLatin1(zone) << seed;
    }
}

void TestSchedulerSim::repeating()
{
    QFETCH(QString, zone);
    QFETCH(quint64, seed);
    const QTimeZone tz(zone.toLatin1());
    QVERIFY(tz.isValid());
    const RepeatRun run =
        runRepeating(tz, QDate(2027, 2, 20), QDate(2028, 3, 10), seed, buildExpander);
    QVERIFY2(run.faults == 0, qPrintable(run.verdict));
    QVERIFY2(run.judged > 1000, "too few occurrences to judge");
    QVERIFY2(run.rang > 100 && run.told > 100, "the world rang or told too little");
}

void TestSchedulerSim::weekdaysOverALongWeekendAsleep()
{
    const QTimeZone tz("Europe/Berlin");
    // Friday 30 April 2027, 17:00; asleep until Tuesday 4 May 06:00 (Monday the 3rd a workday
    // passed asleep, the weekend none).
    RepeatWorld world(tz, QDateTime(QDate(2027, 4, 30), QTime(17, 0), tz), 7, buildExpander);
    world.task(RepeatWorld::Pattern::Weekdays, QDate(2027, 4, 26), QTime(8, 0));
    world.start();
    world.sleep(85 * kiv::sim::kHour);
    world.runFor(3 * kiv::sim::kHour);
    world.finish();
    QVERIFY2(world.faults() == 0, qPrintable(world.verdict()));
    // Mon 26 ... Fri 30 passed before the start (told), Mon 3 asleep (told), Tue 4 rang.
    QCOMPARE(world.rang(), 1);
    QCOMPARE(world.told(), 6);
    // One line for each run: the five before the start, and Monday's.
    QCOMPARE(world.missedLines(), 2);
}

QTEST_GUILESS_MAIN(TestSchedulerSim)
#include "tst_scheduler_sim.moc"
