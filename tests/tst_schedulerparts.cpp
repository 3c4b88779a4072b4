// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The scheduler's parts on their own, where a fault would hide behind the whole.
#include "alarm/clockgaps.h"
#include "alarm/dayalarms.h"
#include "alarm/markqueue.h"
#include "alarm/missed.h"
#include "alarm/statefile.h"
#include "store/connection.h"
#include "support/corefakes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace kiv::alarm;
using kiv::store::Connection;
using kiv::test::FakeClock;
using kiv::test::TaskFolder;

// Registers the optional with Qt's meta-type system, through which a data table hands its cells to
// the test. An empty optional then stands for "no reason", which gaps() compares directly.
Q_DECLARE_METATYPE(std::optional<Reason>)

namespace
{

// Builds a row as the loader would leave it, without a database. The text, minute and key are
// worked out from the same id, day and time by the program's own keys functions, so the fields
// agree with each other.
AlarmRow alarmAt(const QString& id, const QDate& day, const QString& time)
{
    AlarmRow alarm;
    // Rows made here share one rowid, so id, day and time have to tell them apart. A test that
    // writes to a real table has to put the table's own rowid in afterwards.
    alarm.rowid = 7;
    alarm.id = id;
    alarm.day = day;
    alarm.dayText = day.toString(Qt::ISODate);
    alarm.time = time;
    alarm.description = QStringLiteral("Task ") + id;
    alarm.minute = keys::minuteOfDay(time);
    // Made last, from fields already set. A field changed later leaves the old key in place, which
    // the mark test relies on when it sets only the rowid anew.
    alarm.key = keys::alarmKey(keys::idKey(alarm.id, alarm.rowid), alarm.dayText, time);
    return alarm;
}

} // namespace

// The class holds no state, so each slot builds the part it tests, with a temporary folder where a
// file or database is needed. Instants are fixed values or come from FakeClock and not from the
// computer's clock, so the results do not depend on when the tests run.
class TestSchedulerParts : public QObject
{
    Q_OBJECT
private slots:
    void gaps_data();
    void gaps();
    void stateFileGivesBackWhatItKept();
    void stateFileDropsWhatCannotHaveHappened_data();
    void stateFileDropsWhatCannotHaveHappened();
    void refusedMarksAreKeptAndRetriedEachMinute();
    void missedAlarmIsToldOnce();
    void manyLinesAreSummedPerDayAndReason_data();
    void manyLinesAreSummedPerDayAndReason();
    void nextMoment_data();
    void nextMoment();
    void laterAlarmMinute();
    void noWakeWhileRinging();
};

// Seconds passed on the wall, boot-time and monotonic clocks between two readings.
void TestSchedulerParts::gaps_data()
{
    // The figures are added to millisecond readings in gaps(), so 2500 is two and a half seconds.
    QTest::addColumn<qint64>("wall");
    QTest::addColumn<qint64>("boottime");
    QTest::addColumn<qint64>("monotonic");
    QTest::addColumn<std::optional<Reason>>("reason");
    const std::optional<Reason> none;
    QTest::newRow("a late timer") << qint64(2500) << qint64(2400) << qint64(2400) << none;
    // The wall clock ran 7000 - 2000 = 5000 ms ahead of the boot-time clock, which still counts as
    // no gap. One millisecond more, in the next row, is a clock set forward.
    QTest::newRow("at the tolerance") << qint64(7000) << qint64(2000) << qint64(2000) << none;
    QTest::newRow("forward") << qint64(7001) << qint64(2000) << qint64(2000)
                             << std::optional(Reason::ClockForward);
    // Wall and boot-time clocks agree, and only the monotonic one, which stands still in sleep,
    // lags by 598000 ms. That lag is what tells sleep from a clock set forward.
    QTest::newRow("asleep") << qint64(600000) << qint64(600000) << qint64(2000)
                            << std::optional(Reason::Asleep);
    // Both happened: 598000 ms of sleep, and a wall clock 300000 ms ahead of the boot-time one.
    // The change of the clock wins over the sleep.
    QTest::newRow("asleep, then set forward")
        << qint64(900000) << qint64(600000) << qint64(2000) << std::optional(Reason::ClockForward);
    QTest::newRow("back") << qint64(-60000) << qint64(2000) << qint64(2000)
                          << std::optional(Reason::ClockBack);
    // Against the boot-time clock the wall lost 3000 + 2000 = 5000 ms, and that is still no
    // reason. A small correction backwards is let pass like a small one forwards.
    QTest::newRow("a little back") << qint64(-3000) << qint64(2000) << qint64(2000) << none;
}

void TestSchedulerParts::gaps()
{
    QFETCH(qint64, wall);
    QFETCH(qint64, boottime);
    QFETCH(qint64, monotonic);
    QFETCH(std::optional<Reason>, reason);
    // Readings take wall, monotonic, boot-time in this order, while the columns come as wall,
    // boot-time, monotonic. Exchanging the last two would show only in the two rows with sleep,
    // where they differ.
    const ClockGaps::Readings before{1'800'000'000'000, 5'000'000, 9'000'000};
    const ClockGaps::Readings after{before.utcMs + wall, before.monotonicMs + monotonic,
                                    before.boottimeMs + boottime};
    QCOMPARE(ClockGaps::between(before, after), reason);

    // The reason holds from the begin of an operation to its end, measured from the last poll.
    FakeClock clock;
    ClockGaps gaps(clock);
    // The poll gives the baseline and begin() gets the later readings by hand, so the fake clock
    // does not have to move.
    gaps.polled(before);
    gaps.begin(after);
    QCOMPARE(gaps.reason(), reason);
    gaps.end();
    // Gone after end() even where a gap was found, so that the reason of one operation is not
    // given to the next.
    QCOMPARE(gaps.reason(), std::optional<Reason>());
}

// Writes one entry of each kind and reads the file back through the same class. The texts hold
// tabs, a newline, a comma and percent signs, which would break a format of tab-separated lines if
// they went in as they are.
void TestSchedulerParts::stateFileGivesBackWhatItKept()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kiv.state"));
    const QTimeZone zone("Europe/Berlin");
    // Each entry below lies at or before this instant, as read() drops alarms still to come: 09:00
    // and 10:30 today, 23:59 yesterday and 08:00 two days ago.
    const QDateTime now(QDate(2026, 4, 10), QTime(10, 30), zone);
    const QDate today = now.date();

    const AlarmRow told = alarmAt(QStringLiteral("a\tb%c"), today, QStringLiteral("09:00"));
    const AlarmRow rang = alarmAt(QStringLiteral("2026"), today, QStringLiteral("10:30"));
    const AlarmRow kept =
        alarmAt(QStringLiteral("2027"), today.addDays(-1), QStringLiteral("23:59"));
    const AlarmRow pending =
        alarmAt(QStringLiteral("2028"), today.addDays(-2), QStringLiteral("08:00"));
    // Has to be the very minute that the alarm's day and time name, 10:30 in Berlin. An entry
    // whose minute and time disagree is dropped on reading.
    const qint64 rangMinute = keys::utcMinute(now.toMSecsSinceEpoch());
    MissedLine line;
    line.day = today;
    line.time = QStringLiteral("09:00");
    line.description = QStringLiteral("tab\tand newline\nand 100%");
    line.reason = Reason::Asleep;
    line.count = 2;
    // An empty id in front and an id with a comma in it: the list has to come back with both,
    // neither dropping the first nor splitting the second.
    line.taskIds = {QString(), QStringLiteral("x,y")};

    StateFile file(path);
    // The rung entry goes in with its last member true, which makes the check of thisRun below
    // worth something: the flag is to come back false.
    file.write(today.addDays(-1), today, {told.key}, {pending.key},
               {{rang.key, {rangMinute, rang, true}}}, {{kept.key, kept}}, {line});
    const StateFile::Contents back = file.read(now);
    QCOMPARE(back.accounted, today.addDays(-1));
    QCOMPARE(back.told, QSet<QString>{told.key});
    QCOMPARE(back.leftPending, QSet<QString>{pending.key});
    // Comparing the whole key list also shows that nothing else was read as rung.
    QCOMPARE(back.rang.keys(), QList<QString>{rang.key});
    QCOMPARE(back.rang.value(rang.key).minute, rangMinute);
    QCOMPARE(back.rang.value(rang.key).alarm.rowid, rang.rowid);
    QCOMPARE(back.rang.value(rang.key).alarm.id, rang.id);
    // Known from the file: not rung in this run.
    QVERIFY(!back.rang.value(rang.key).thisRun);
    QCOMPARE(back.unwritten.keys(), QList<QString>{kept.key});
    QCOMPARE(back.unwritten.value(kept.key).time, kept.time);
    QCOMPARE(back.lines.size(), 1);
    QCOMPARE(back.lines[0].text(), line.text());
    QCOMPARE(back.lines[0].taskIds, line.taskIds);
    QCOMPARE(back.lines[0].count, 2);
}

void TestSchedulerParts::stateFileDropsWhatCannotHaveHappened_data()
{
    // One raw line of the state file: fields parted by tabs, the colon of a time written as %3A.
    // Each row is wrong in one respect, so that no other check can be what drops it.
    QTest::addColumn<QByteArray>("line");
    // Now is 2026-04-10 10:30 in Berlin (08:30 UTC, minute 29596830 of the epoch).
    QTest::newRow("told of an alarm to come") << QByteArray("told\t2026\t2026-04-10\t10%3A31");
    QTest::newRow("told of tomorrow") << QByteArray("told\t2026\t2026-04-11\t09%3A00");
    // The minute given is that of 10:30 while the alarm's time is 10:00, so the two are 30 minutes
    // apart.
    QTest::newRow("rang in another minute")
        << QByteArray("rang\t2026\t2026-04-10\t10%3A00\t29596830\t7");
    // Day, time and minute agree here, as 29596830 - 4 * 1440 = 29591070. Age alone is what drops
    // it.
    QTest::newRow("rang four days ago")
        << QByteArray("rang\t2026\t2026-04-06\t10%3A30\t29591070\t7");
    // Minute and time agree with now, and only the last field, the rowid, is 0 instead of 7.
    QTest::newRow("rang, no row") << QByteArray("rang\t2026\t2026-04-10\t10%3A30\t29596830\t0");
    QTest::newRow("kept mark of an alarm to come")
        << QByteArray("unwritten\t2026\t2026-04-10\t11%3A00\t7");
    // The number 99 stands where the next row has 1, a reason that exists. The rest is complete,
    // down to the dot that ends it.
    QTest::newRow("a line of no reason")
        << QByteArray("line\t2026-04-10\t09%3A00\t99\t1\tx\t=1\t.");
    // Lacks the closing dot, as a line cut short would. The fields before it are all readable, so
    // only the end mark can give it away.
    QTest::newRow("a line without its end") << QByteArray("line\t2026-04-10\t09%3A00\t1\t1\tx\t=1");
}

void TestSchedulerParts::stateFileDropsWhatCannotHaveHappened()
{
    QFETCH(QByteArray, line);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kiv.state"));
    const QTimeZone zone("Europe/Berlin");
    const QDateTime now(QDate(2026, 4, 10), QTime(10, 30), zone);
    // The rows carry this minute as a literal. Should the zone or the rounding give another one,
    // the test stops here, before a row could be dropped for a different reason than its own.
    QCOMPARE(keys::utcMinute(now.toMSecsSinceEpoch()), qint64(29596830));
    // Beside a line that is kept, so that the file itself is read.
    const QByteArray good = "told\t2026\t2026-04-10\t09%3A00\n";
    {
        // The inner block closes the file, which writes out what QFile still buffers before
        // StateFile opens the same path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kiv-alarms 1\n" + good + line + '\n');
    }
    const StateFile::Contents back = StateFile(path).read(now);
    // Exactly the good line: none would mean that the whole file was refused, two that a bad
    // "told" line got in.
    QCOMPARE(back.told.size(), 1);
    QVERIFY(back.rang.isEmpty());
    QVERIFY(back.unwritten.isEmpty());
    QVERIFY(back.lines.isEmpty());

    // Another program's file: nothing of it.
    QFile file(path);
    // Opening for writing empties the file, so nothing of the first round is left. The same good
    // line now stands under a first line with another number.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("kiv-alarms 2\n" + good);
    // Closed by hand, since the object lives to the end of the function and its buffer would not
    // yet be on disk for the read.
    file.close();
    QVERIFY(StateFile(path).read(now).told.isEmpty());
}

// Takes one mark through a refusal and a later success on a real SQLite file. The pushed alarm
// moves from the queue to the kept marks when the write fails, and leaves them on the first retry
// that is due and gets through.
void TestSchedulerParts::refusedMarksAreKeptAndRetriedEachMinute()
{
    TaskFolder folder;
    folder.addTask(QStringLiteral("t1"), QStringLiteral("Call"), QStringLiteral("Normal"),
                   QStringLiteral("Yes"), QStringLiteral("2026-12-22"), QStringLiteral("07:00"));
    std::shared_ptr<Connection> db = Connection::Open(folder.databasePath());
    FakeClock clock;
    MarkQueue marks(
        clock, [&]() -> Connection& { return *db; }, QStringLiteral("kiv.mdb"));
    QStringList written;
    // Notes the key and whether the mark had been kept first, so that one list shows how many
    // marks got through and by which way.
    marks.written = [&](const QString& key, bool wasKept) {
        written << key + (wasKept ? QStringLiteral(" kept") : QString());
    };
    AlarmRow alarm = alarmAt(QStringLiteral("t1"), QDate(2026, 12, 22), QStringLiteral("07:00"));
    // The made-up rowid would match no row of this table, so it is replaced by the one the
    // database gave. The key stays as it is; here it only names the entry.
    alarm.rowid = folder.value(QStringLiteral("select rowid from kiv_master")).toLongLong();

    // SQLite then refuses each change on this connection but still reads, which gives a write
    // error without touching the file's permissions.
    db->Execute(QStringLiteral("pragma query_only = 1"));
    marks.push(alarm);
    // Returns true although nothing reached the file. Whether the mark was refused shows in
    // isKept() and problem(), not in this result.
    QVERIFY(marks.writeQueued());
    QVERIFY(marks.isKept(alarm.key));
    QVERIFY2(marks.problem().contains(QStringLiteral("read-only")), qPrintable(marks.problem()));
    // Asking takes the flag away, so a change of the problem is reported once and the second call
    // says no.
    QVERIFY(marks.takeProblemChanged());
    QVERIFY(!marks.takeProblemChanged());
    // Counted on the monotonic clock, so setting the wall clock neither hastens nor delays the
    // retry.
    QCOMPARE(marks.nextRetryMs(), std::optional<qint64>(clock.monotonicMs() + 60000));
    QVERIFY(written.isEmpty());

    // A second mark waits with the first while the file refuses.
    AlarmRow second = alarm;
    // Only the key differs. That is enough for an entry of its own, as the marks are kept by key.
    second.key += QStringLiteral("2");
    marks.push(second);
    QVERIFY(marks.writeQueued());
    QCOMPARE(marks.kept().size(), 2);
    // Taken out again, so that the retry below has one mark to write and the list of written keys
    // one entry.
    marks.forget(second.key);

    // Not before a minute has passed.
    db->Execute(QStringLiteral("pragma query_only = 0"));
    // At 59 seconds the file would take the write again, yet retry() does nothing; the one second
    // more makes the 60000 ms full.
    clock.advance(59);
    QVERIFY(!marks.retry());
    QVERIFY(marks.isKept(alarm.key));
    clock.advance(1);
    QVERIFY(marks.retry());
    QCOMPARE(written, QStringList{alarm.key + QStringLiteral(" kept")});
    QVERIFY(marks.kept().isEmpty());
    QCOMPARE(marks.nextRetryMs(), std::optional<qint64>());
    QVERIFY(marks.problem().isEmpty());
    // A problem that goes away is a change as well, so whoever shows it learns that it can be
    // taken down.
    QVERIFY(marks.takeProblemChanged());
    // Looks into the table itself: from the sixth field on the row has to read "1", so the mark is
    // in the database and not merely reported as written.
    QCOMPARE(folder.task(QStringLiteral("t1")).value(0).section(QLatin1Char('|'), 5),
             QStringLiteral("1"));
}

void TestSchedulerParts::missedAlarmIsToldOnce()
{
    MissedReport report;
    const AlarmRow alarm =
        alarmAt(QStringLiteral("t1"), QDate(2026, 4, 10), QStringLiteral("10:00"));
    QVERIFY(report.tell(alarm, Reason::Asleep));
    // The key alone decides, so a second reason for the same alarm is turned away and the first
    // one stands.
    QVERIFY(!report.tell(alarm, Reason::ClockForward));
    QVERIFY(report.isTold(alarm.key));
    const QList<MissedLine> added = report.takeAdded();
    QCOMPARE(added.size(), 1);
    QCOMPARE(added[0].reason, Reason::Asleep);
    QCOMPARE(added[0].taskIds, QStringList{QStringLiteral("t1")});
    // takeAdded() hands each new line out once, while lines() goes on holding it for the list.
    QVERIFY(report.takeAdded().isEmpty());
    QCOMPARE(report.lines().size(), 1);
    // Set again by the user: told again.
    report.forget(alarm.key);
    QVERIFY(report.tell(alarm, Reason::AlreadyPassed));
    report.takeAdded();
    // The line told first stays beside the new one: forget() clears the key for telling, not the
    // line already shown.
    QCOMPARE(report.lines().size(), 2);
    report.clear();
    QVERIFY(report.lines().isEmpty());
}

void TestSchedulerParts::manyLinesAreSummedPerDayAndReason_data()
{
    QTest::addColumn<int>("asleep");
    QTest::addColumn<int>("forward");
    QTest::addColumn<QStringList>("expected");
    // An empty list stands for "not summed", which is how the test knows that it should find one
    // line for each alarm.
    QTest::newRow("twenty: each") << 20 << 0 << QStringList();
    QTest::newRow("twenty-one: summed")
        << 21 << 0 << QStringList{QStringLiteral("21|00:00 Task 0; 00:01 Task 1; 00:02 Task 2; …")};
    // Neither reason has more than twenty, but together they make 19 + 2 = 21, so the total
    // decides and the sums are then made for each reason. A sum names three tasks at most before
    // the dots; two fit in full.
    QTest::newRow("two reasons")
        << 19 << 2
        << QStringList{QStringLiteral("19|00:00 Task 0; 00:01 Task 1; 00:02 Task 2; …"),
                       QStringLiteral("2|00:19 Task 19; 00:20 Task 20")};
}

void TestSchedulerParts::manyLinesAreSummedPerDayAndReason()
{
    QFETCH(int, asleep);
    QFETCH(int, forward);
    QFETCH(QStringList, expected);
    MissedReport report;
    const QDate day(2026, 4, 10);
    // Each alarm gets its own id and minute, so no key repeats. With 19 and 2, numbers 0 to 18
    // were slept through and 19 and 20 fall to the clock, hence 00:19 and 00:20 in the second sum.
    for (int i = 0; i < asleep + forward; ++i) {
        const QString time = QTime(0, i).toString(QStringLiteral("HH:mm"));
        QVERIFY(report.tell(alarmAt(QString::number(i), day, time),
                            i < asleep ? Reason::Asleep : Reason::ClockForward));
    }
    const QList<MissedLine> added = report.takeAdded();
    if (expected.isEmpty()) {
        QCOMPARE(added.size(), asleep + forward);
        return;
    }
    QStringList got;
    QStringList ids;
    for (const MissedLine& line : added) {
        got << QString::number(line.count) + QLatin1Char('|') + line.description;
        // A sum covers several times, so it has none of its own; the times are in its description.
        QVERIFY(line.time.isEmpty());
        ids << line.taskIds;
    }
    QCOMPARE(got, expected);
    // The sums together still carry every id, so no alarm is lost by summing.
    QCOMPARE(ids.size(), asleep + forward);
}

// The moment a poll can next change anything, for one pending alarm of the day loaded, and
// what comes then.
void TestSchedulerParts::nextMoment_data()
{
    QTest::addColumn<QString>("zone");
    // Local time of the zone, or UTC with a "Z" at its end. The repeated hour needs the second
    // form, since 01:20 alone would name two instants there.
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("time"); // empty: no alarm
    QTest::addColumn<QString>("wake"); // UTC
    QTest::addColumn<int>("behind");   // days the day loaded lies behind the clock's
    QTest::addColumn<NextMoment::Kind>("kind");
    const QString berlin = QStringLiteral("Europe/Berlin");
    const QString york = QStringLiteral("America/New_York");
    using Kind = NextMoment::Kind;
    QTest::newRow("the alarm's minute") << berlin << "2026-04-10T09:00:10"
                                        << "10:00"
                                        << "2026-04-10T08:00:00" << 0 << Kind::AlarmMinute;
    // The answer can lie behind the clock: at 10:00:30 it is the start of the running minute, 30
    // seconds ago, and still of the kind AlarmMinute.
    QTest::newRow("its minute now") << berlin << "2026-04-10T10:00:30"
                                    << "10:00"
                                    << "2026-04-10T08:00:00" << 0 << Kind::AlarmMinute;
    QTest::newRow("none: midnight") << berlin << "2026-04-10T09:00:10" << QString()
                                    << "2026-04-10T22:00:00" << 0 << Kind::Midnight;
    // One second after 10:00:59 the minute is over, so the answer is the present instant and the
    // kind changes to CatchUp.
    QTest::newRow("over: at once") << berlin << "2026-04-10T10:01:00"
                                   << "10:00"
                                   << "2026-04-10T08:01:00" << 0 << Kind::CatchUp;
    // The wall clock never reads 02:30: the poll at the change marks it, nothing rings.
    QTest::newRow("skipped: at the change") << berlin << "2026-03-29T01:50:00"
                                            << "02:30"
                                            << "2026-03-29T01:00:00" << 0 << Kind::CatchUp;
    QTest::newRow("repeated hour, first") << york << "2026-11-01T05:20:00Z"
                                          << "01:30"
                                          << "2026-11-01T05:30:00" << 0 << Kind::AlarmMinute;
    // 01:10 in standard time, the hour again: 01:30 comes once more.
    QTest::newRow("repeated hour, again") << york << "2026-11-01T06:10:00Z"
                                          << "01:30"
                                          << "2026-11-01T06:30:00" << 0 << Kind::AlarmMinute;
    // 01:40 in daylight time: 01:30 is over, though it comes again in standard time.
    QTest::newRow("repeated hour, over") << york << "2026-11-01T05:40:00Z"
                                         << "01:30"
                                         << "2026-11-01T05:40:00" << 0 << Kind::CatchUp;
    // The clock goes from 23:59:59 on the 5th to 01:00 on the 6th, so the day begins at 01:00
    // local time, which at three hours behind UTC is 04:00.
    QTest::newRow("midnight skipped") << QStringLiteral("America/Santiago") << "2026-09-05T20:00:00"
                                      << QString() << "2026-09-06T04:00:00" << 0 << Kind::Midnight;
    // Apia skipped 30 December 2011: the 29th ends at the first moment of the 31st.
    QTest::newRow("the day before a skipped day")
        << QStringLiteral("Pacific/Apia") << "2011-12-29T20:00:00" << QString()
        << "2011-12-30T10:00:00" << 0 << Kind::Midnight;
    // The clock is on the day after the one loaded: the day check moves at once.
    QTest::newRow("another day") << berlin << "2026-04-11T00:00:02" << QString()
                                 << "2026-04-10T22:00:02" << 1 << Kind::CatchUp;
}

void TestSchedulerParts::nextMoment()
{
    QFETCH(QString, zone);
    QFETCH(QString, now);
    QFETCH(QString, time);
    QFETCH(QString, wake);
    QFETCH(int, behind);
    QFETCH(NextMoment::Kind, kind);
    const QTimeZone tz(zone.toLatin1());
    QVERIFY(tz.isValid());
    // Without a "Z" the parsed value would be in the computer's own zone, so just its date and
    // time are taken and set into the zone of the row.
    const QDateTime at = now.endsWith(QLatin1Char('Z'))
                             ? QDateTime::fromString(now, Qt::ISODate).toTimeZone(tz)
                             : QDateTime(QDateTime::fromString(now, Qt::ISODate).date(),
                                         QDateTime::fromString(now, Qt::ISODate).time(), tz);
    // The day is taken from the clock in the row's zone, not in UTC. Only the last row sets it
    // back by one.
    const QDate loaded = at.date().addDays(-behind);
    TaskFolder folder;
    if (!time.isEmpty())
        folder.addTask(QStringLiteral("t1"), QStringLiteral("Call"), QStringLiteral("Normal"),
                       QStringLiteral("Yes"), loaded.toString(Qt::ISODate), time);
    std::shared_ptr<Connection> db = Connection::Open(folder.databasePath());
    DayAlarms day;
    day.load(*db, loaded, [](const QString&) { return false; });
    // Makes sure that the task reached the day's list; with none there, each row would get the
    // answer for midnight.
    QCOMPARE(day.alarms().size(), time.isEmpty() ? 0 : 1);
    day.firstPending();
    const std::optional<NextMoment> next = day.nextMoment(at);
    QVERIFY(next);
    // QDateTime compares instants, so the UTC value matches an answer given in the zone of the
    // row.
    QCOMPARE(next->at, QDateTime::fromString(wake + QLatin1Char('Z'), Qt::ISODate));
    QCOMPARE(next->kind, kind);
}

// The loaded alarm marked done and left loaded (as LoadBellTime leaves one it found past): the
// next pending one's minute is told apart from the loaded alarm's, until it is loaded.
void TestSchedulerParts::laterAlarmMinute()
{
    const QTimeZone tz("Europe/Berlin");
    TaskFolder folder;
    for (const char* time : {"10:00", "10:30"})
        folder.addTask(QString::fromLatin1(time), QStringLiteral("Call"), QStringLiteral("Normal"),
                       QStringLiteral("Yes"), QStringLiteral("2026-04-10"),
                       QString::fromLatin1(time));
    std::shared_ptr<Connection> db = Connection::Open(folder.databasePath());
    DayAlarms day;
    day.load(*db, QDate(2026, 4, 10), [](const QString&) { return false; });
    QCOMPARE(day.alarms().size(), 2);
    const QDateTime at(QDate(2026, 4, 10), QTime(9, 0), tz);
    // 10:30 in Berlin's summer time, written in UTC; 1800 seconds earlier is 10:00, the first
    // alarm.
    const QDateTime half(QDate(2026, 4, 10), QTime(8, 30), QTimeZone::utc());
    // Nothing loaded yet: still an alarm's minute, its bell made ready ahead.
    QCOMPARE(day.nextMoment(at)->kind, NextMoment::Kind::AlarmMinute);
    day.firstPending();
    QCOMPARE(day.nextMoment(at),
             std::optional(NextMoment{half.addSecs(-1800), NextMoment::Kind::AlarmMinute}));
    // The loaded one found past and left loaded: the next alarm's minute is one too.
    day.alarms()[0].done = true;
    QCOMPARE(day.nextMoment(at), std::optional(NextMoment{half, NextMoment::Kind::AlarmMinute}));
    // Takes up the 10:30 alarm. The answer stays the same as before it was loaded, so moving on
    // does not shift the wake.
    day.firstPending();
    QCOMPARE(day.nextMoment(at), std::optional(NextMoment{half, NextMoment::Kind::AlarmMinute}));
}

// While an alarm rings, and until it is marked done, nextMoment() gives nothing: there is no later
// moment to sleep towards, as the polling goes on.
void TestSchedulerParts::noWakeWhileRinging()
{
    const QTimeZone tz("Europe/Berlin");
    TaskFolder folder;
    folder.addTask(QStringLiteral("t1"), QStringLiteral("Call"), QStringLiteral("Normal"),
                   QStringLiteral("Yes"), QStringLiteral("2026-04-10"), QStringLiteral("10:00"));
    std::shared_ptr<Connection> db = Connection::Open(folder.databasePath());
    DayAlarms day;
    day.load(*db, QDate(2026, 4, 10), [](const QString&) { return false; });
    day.firstPending();
    bool recorded = false;
    // Two seconds before the minute nothing rings, and the flag passed by reference stays as it
    // was.
    QVERIFY(!day.ring(QDateTime(QDate(2026, 4, 10), QTime(9, 59, 58), tz), recorded));
    QVERIFY(!recorded);
    const QDateTime ringing(QDate(2026, 4, 10), QTime(10, 0, 2), tz);
    const std::optional<DayAlarms::Ring> ring = day.ring(ringing, recorded);
    QVERIFY(ring && ring->first && recorded);
    QCOMPARE(day.nextMoment(ringing), std::optional<NextMoment>());
    // Its ringing is over once its minute is, but it is not marked yet: still polled.
    QCOMPARE(day.nextMoment(ringing.addSecs(60)), std::optional<NextMoment>());
    // Every poll of that minute rings it again, not as a first ring.
    const std::optional<DayAlarms::Ring> again = day.ring(ringing.addSecs(30), recorded);
    QVERIFY(again && !again->first);
    // Two rings in the same minute leave a single entry, so the alarm is recorded once however
    // many polls fall into it.
    QCOMPARE(day.rang().size(), 1);
}

// No widget is used here, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestSchedulerParts)
#include "tst_schedulerparts.moc"
