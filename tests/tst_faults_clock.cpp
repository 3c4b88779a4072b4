// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The clock misbehaving while the program runs: the date set forward and back, daylight
// saving changes, a suspended machine. The timers are run as the event loop would run them
// (every 2 and 3 seconds of running time) across hours of a set clock, and every ring is
// recorded: alarms ring or are marked as the scheduler's rules say, and none rings twice.
#include "support/faultlog.h"
#include "support/guitest.h"

#include <QTest>
#include <QTimeZone>
#include <map>
#include <set>

using namespace Qt::StringLiterals;

using namespace kiv;
using namespace kiv::test;

namespace
{

// A stretch of running time: the clock reads `from` at its start and runs for `seconds`.
// Between stretches the clock jumps (set forward or back) or the machine sleeps (no timer
// fires: the running time stands still, as the timers' own clock does in a suspend).
struct Stretch {
    QDateTime from;
    int seconds;
    enum How { Jump, Sleep } how = Jump;
};

// What a task does over the run: in how many distinct minutes it rang, and its t_snooze.
struct Outcome {
    int rings;
    QString snooze;
    bool operator==(const Outcome&) const = default;
};

struct Task {
    QString id;
    QString date;
    QString time;
    Outcome expected;
    // Why the missed report says it did not ring; empty: it is not in the report.
    QString told = {};
};

} // namespace

Q_DECLARE_METATYPE(QList<Stretch>)
Q_DECLARE_METATYPE(QList<Task>)

class TestFaultsClock : public GuiTest
{
    Q_OBJECT
private slots:
    void clockFaults_data();
    void clockFaults();
};

void TestFaultsClock::clockFaults_data()
{
    QTest::addColumn<QList<Stretch>>("run");
    QTest::addColumn<QList<Task>>("tasks");
    const QTimeZone utc = QTimeZone::utc();
    const QTimeZone berlin("Europe/Berlin");
    const auto at = [](const QString& iso, const QTimeZone& zone) {
        return QDateTime(QDateTime::fromString(iso, Qt::ISODate).date(),
                         QDateTime::fromString(iso, Qt::ISODate).time(), zone);
    };
    const int hour = 3600;

    const QString forward = QStringLiteral("the clock was set forward");
    const QString asleep = QStringLiteral("the computer was asleep");

    // Forward a day at 11:00: the old day is over (what was left of it is told and marked),
    // the new day is loaded at once and its past alarm told and marked.
    QTest::newRow("date set forward a day")
        << QList<Stretch>{{at(u"2026-12-22T08:00:00"_s, utc), 3 * hour},
                          {at(u"2026-12-23T11:00:00"_s, utc), 2 * hour}}
        << QList<Task>{{u"20261201100000"_s, u"2026-12-22"_s, u"10:00"_s, {1, u"1"_s}},
                       {u"20261201140000"_s, u"2026-12-22"_s, u"14:00"_s, {0, u"1"_s}, forward},
                       {u"20261201090000"_s, u"2026-12-23"_s, u"09:00"_s, {0, u"1"_s}, forward},
                       {u"20261201120000"_s, u"2026-12-23"_s, u"12:00"_s, {1, u"1"_s}}};

    // Back a day at 10:30, then forward again to the real day: each change of date loads
    // that day's alarms, so the earlier day's 11:00 rings by the clock; back on the real
    // day, 12:00 (passed while the clock was behind) is told and 12:45 rings.
    QTest::newRow("date set back a day")
        << QList<Stretch>{{at(u"2026-12-22T09:00:00"_s, utc), 90 * 60},
                          {at(u"2026-12-21T10:30:00"_s, utc), 2 * hour},
                          {at(u"2026-12-22T12:30:00"_s, utc), hour}}
        << QList<Task>{{u"20261201100000"_s, u"2026-12-22"_s, u"10:00"_s, {1, u"1"_s}},
                       {u"20261201120000"_s, u"2026-12-22"_s, u"12:00"_s, {0, u"1"_s}, forward},
                       {u"20261201124500"_s, u"2026-12-22"_s, u"12:45"_s, {1, u"1"_s}},
                       // Told at the start as an earlier day's pending alarm.
                       {u"20261201110000"_s,
                        u"2026-12-21"_s,
                        u"11:00"_s,
                        {1, u"1"_s},
                        QStringLiteral("the program was not running that day; left pending")}};

    // 02:00 becomes 03:00: an alarm in the skipped hour is over at the first poll after it.
    QTest::newRow("daylight saving starts")
        << QList<Stretch>{{at(u"2026-03-29T01:00:00"_s, berlin), 3 * hour}}
        << QList<Task>{{u"20260301013000"_s, u"2026-03-29"_s, u"01:30"_s, {1, u"1"_s}},
                       {u"20260301023000"_s,
                        u"2026-03-29"_s,
                        u"02:30"_s,
                        {0, u"1"_s},
                        QStringLiteral("the daylight-saving change skipped its time")},
                       {u"20260301030000"_s, u"2026-03-29"_s, u"03:00"_s, {1, u"1"_s}},
                       {u"20260301033000"_s, u"2026-03-29"_s, u"03:30"_s, {1, u"1"_s}}};

    // 03:00 becomes 02:00: the hour runs twice, its alarms ring in the first pass only.
    QTest::newRow("daylight saving ends")
        << QList<Stretch>{{at(u"2026-10-25T01:30:00"_s, berlin), 3 * hour}}
        << QList<Task>{{u"20261001021500"_s, u"2026-10-25"_s, u"02:15"_s, {1, u"1"_s}},
                       {u"20261001024500"_s, u"2026-10-25"_s, u"02:45"_s, {1, u"1"_s}},
                       {u"20261001031500"_s, u"2026-10-25"_s, u"03:15"_s, {1, u"1"_s}}};

    // Asleep from 09:30 to 11:30:20: what fell into the sleep is marked without ringing, the
    // alarm of the minute the machine wakes in rings.
    QTest::newRow("two hours without a poll")
        << QList<Stretch>{{at(u"2026-12-22T08:55:00"_s, utc), 35 * 60},
                          {at(u"2026-12-22T11:30:20"_s, utc), hour, Stretch::Sleep}}
        << QList<Task>{{u"20261201090000"_s, u"2026-12-22"_s, u"09:00"_s, {1, u"1"_s}},
                       {u"20261201100000"_s, u"2026-12-22"_s, u"10:00"_s, {0, u"1"_s}, asleep},
                       {u"20261201103000"_s, u"2026-12-22"_s, u"10:30"_s, {0, u"1"_s}, asleep},
                       {u"20261201113000"_s, u"2026-12-22"_s, u"11:30"_s, {1, u"1"_s}},
                       {u"20261201120000"_s, u"2026-12-22"_s, u"12:00"_s, {1, u"1"_s}}};

    // Set back 50 s while 10:00 rings: its ringing ends there, it does not ring again when
    // 10:00 shows once more, and it is told as set back while it rang, not as a minute's ring.
    QTest::newRow("set back while it rings")
        << QList<Stretch>{{at(u"2026-12-22T09:59:00"_s, utc), 80},
                          {at(u"2026-12-22T09:59:30"_s, utc), 5 * 60}}
        << QList<Task>{{u"20261201100000"_s,
                        u"2026-12-22"_s,
                        u"10:00"_s,
                        {1, u"1"_s},
                        QStringLiteral("the clock was set back while it rang")},
                       {u"20261201100300"_s, u"2026-12-22"_s, u"10:03"_s, {1, u"1"_s}}};

    // Asleep over midnight: the old day's alarm is told, the new day is loaded at the first
    // poll after waking.
    QTest::newRow("asleep over midnight")
        << QList<Stretch>{{at(u"2026-12-22T22:50:00"_s, utc), 5 * 60},
                          {at(u"2026-12-23T02:00:00"_s, utc), 6 * hour + 5 * 60, Stretch::Sleep}}
        << QList<Task>{{u"20261201230000"_s, u"2026-12-22"_s, u"23:00"_s, {0, u"1"_s}, asleep},
                       {u"20261201003000"_s, u"2026-12-23"_s, u"00:30"_s, {0, u"1"_s}, asleep},
                       {u"20261201080000"_s, u"2026-12-23"_s, u"08:00"_s, {1, u"1"_s}}};
}

void TestFaultsClock::clockFaults()
{
    QFETCH(QList<Stretch>, run);
    QFETCH(QList<Task>, tasks);
    FaultRecord record(QStringLiteral("clock: %1").arg(QString::fromUtf8(QTest::currentDataTag())));
    QVERIFY(run.first().from.isValid());

    for (const Task& t : tasks)
        sched->alarm(t.id, t.time, t.date);
    QVERIFY(sched->load(run.first().from));

    std::map<QString, std::set<qint64>> rangIn; // task -> minutes (since the epoch) it rang in
    qint64 running = 0;
    for (const Stretch& stretch : run) {
        if (stretch.how == Stretch::Sleep)
            sched->sleepUntil(stretch.from);
        else
            sched->jumpTo(stretch.from);
        for (int s = 0; s < stretch.seconds; ++s, ++running) {
            const QDateTime now = stretch.from.addSecs(s);
            if (running % 2 == 1) {
                const qsizetype before = sched->rings();
                sched->poll(now);
                if (sched->rings() > before) {
                    const QString id = sched->bellTaskId();
                    // A ring is for a task still pending, never for one marked done.
                    QVERIFY2(sched->snooze(id) == QLatin1String("0"), qPrintable(id));
                    rangIn[id].insert(now.toSecsSinceEpoch() / 60);
                }
            } else {
                fx->clock.set(now);
            }
            if (running % 3 == 2)
                sched->dayCheck(now);
            QVERIFY(fx->exitCodes.isEmpty());
        }
    }
    QVERIFY(fx->messages.shown.isEmpty());
    for (const Task& t : tasks) {
        const QString state = sched->snooze(t.id);
        if (state.isEmpty())
            ++record.rowsLost;
        const Outcome got{int(rangIn[t.id].size()), state};
        QVERIFY2(got == t.expected, qPrintable(QStringLiteral("task %1 at %2 %3: %4 ring(s), "
                                                              "t_snooze %5")
                                                   .arg(t.id, t.date, t.time)
                                                   .arg(got.rings)
                                                   .arg(state)));
        // Nobody snoozes here: an alarm that rang its minute out is told as such.
        const QString expectedTold = t.told.isEmpty() && got.rings > 0 && state == u"1"_s
                                         ? u"rang for a minute without a snooze"_s
                                         : t.told;
        const QString told = sched->toldWhy(t.id);
        QVERIFY2(
            told == expectedTold,
            qPrintable(
                QStringLiteral("task %1 at %2 %3 told as \"%4\"").arg(t.id, t.date, t.time, told)));
    }
}

QTEST_MAIN(TestFaultsClock)
#include "tst_faults_clock.moc"
