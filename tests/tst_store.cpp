// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/error.h"
#include "store/connection.h"
#include "store/damagecheck.h"
#include "store/schema.h"
#include "store/tasks.h"
#include "support/corefakes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

using namespace kiv;
using namespace kiv::store;
using Fixture = kiv::test::TaskFolder;

// Runs the task store against real SQLite files in temporary folders: a test opens a Connection,
// calls functions of tasks on it, and checks the outcome through the Recordset returned or through
// the fixture's own reads of the file. Qt Test calls the private slots; one ending in _data fills
// the table from which the slot of the same name fetches a row per run. Since the tests build
// their own folders, they share no state and need no order. A failed QVERIFY, QCOMPARE or QFAIL
// returns from the function it stands in, so whatever must be released has to be released before
// it.
class TestStore : public QObject
{
    Q_OBJECT
private slots:
    void boundValuesRoundTrip_data();
    void boundValuesRoundTrip();
    void nullAndNoRowBindShowEmpty();
    void countOnEmptyTableIsZero();
    void snapshotOutlivesConnection();
    void dayComparisonIgnoresTimePart();
    void openNeverCreatesTheFile();
    void openFailures_data();
    void openFailures();
    void createRefusesExistingFile();
    void busyDatabaseIsWaitedFor();
    void transactionIsAllOrNothing();
    void damagedFileRefusesEveryWrite_data();
    void damagedFileRefusesEveryWrite();
    void damageCheckRunsOnce();
    void marksLeaveChangedRowsAlone();
    void fullDiskIsARefusedWrite();
    void datesThatAreNoDate();
    void dataVersionMovesOnOthersWrites();
    void eachTaskReadsWhatSelectAllReads();
};

namespace
{
// Returns the raw bytes for a before-and-after comparison. A file that cannot be opened gives an
// empty array, the same as an empty file, and no error.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

using Write = std::function<void(Connection&)>;
} // namespace

// Lets a std::function travel through the test table, where QFETCH looks the column's type up
// again. The macro has to stand at global scope, hence its place after the closed namespace.
Q_DECLARE_METATYPE(Write)

void TestStore::boundValuesRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("apostrophe") << QStringLiteral("Bob's 'quoted' task");
    // Holds both quotes and a whole statement: pasted into SQL text it could end the literal,
    // while as a bound value it is only text.
    QTest::newRow("double quotes") << QStringLiteral("say \"hi\"; drop table kiv_master; --");
    // Mixes a bare line feed with a carriage return and line feed, so any normalising of line ends
    // would show.
    QTest::newRow("line breaks") << QStringLiteral("first\nsecond\r\nthird");
    QTest::newRow("non-ASCII") << QStringLiteral("Grüße, 日本, ñ, €");
    // QString() is a null string, not just an empty one, which gives the "is null" query at the
    // end of the test its point: it must still be stored as ''.
    QTest::newRow("empty") << QString();
    QTest::newRow("long") << QString(100000, QLatin1Char('x'));
}

void TestStore::boundValuesRoundTrip()
{
    QFETCH(QString, text);
    Fixture fx;
    auto db = Connection::Open(fx.databasePath());
    // The text goes in twice, as description and as grade, so two bound parameters carry it in one
    // statement.
    tasks::insertWithoutAlarm(*db, QStringLiteral("20260101000000"), text, text,
                              QStringLiteral("No"));
    const Recordset desc =
        tasks::readColumn(*db, tasks::Column::Desc, QStringLiteral("20260101000000"));
    QCOMPARE(boundText(desc, QStringLiteral("t_desc")), text);
    // One row in a table that still exists: the "drop table" row was stored, not run.
    QCOMPARE(fx.value(u"select count(*) from kiv_master"_s), QStringLiteral("1"));
    // Empty text is stored as empty text, not Null.
    QCOMPARE(fx.value(u"select t_desc is null from kiv_master"_s), QStringLiteral("0"));
}

// Covers two kinds of nothing: a row whose field is Null, and no row at all. boundText gives empty
// text for both, so a caller who must tell them apart has to look at the Recordset.
void TestStore::nullAndNoRowBindShowEmpty()
{
    Fixture fx;
    fx.addTask(u"1"_s, u"no alarm"_s);
    auto db = Connection::Open(fx.databasePath());
    const Recordset none = tasks::earliestPendingTime(*db, QDate(2026, 12, 22));
    // With no alarm pending the answer is still one row, with tt Null. Testing Eof() would
    // therefore not reveal that there is no alarm; testing the field for Null does.
    QCOMPARE(none.rowCount(), std::size_t(1));
    QVERIFY(none.Fields(QStringLiteral("tt")).isNull());
    QCOMPARE(boundText(none, QStringLiteral("tt")), QString());

    const Recordset noRow = tasks::readColumn(*db, tasks::Column::Desc, QStringLiteral("404"));
    QVERIFY(noRow.Eof());
    QCOMPARE(boundText(noRow, QStringLiteral("t_desc")), QString());

    // A task without alarm reads back with Null date and time.
    QCOMPARE(fx.value(u"select t_alarm, t_date, t_time from kiv_master"_s),
             QStringLiteral("No|<null>|<null>"));
}

void TestStore::countOnEmptyTableIsZero()
{
    Fixture fx;
    auto db = Connection::Open(fx.databasePath());
    QCOMPARE(boundText(tasks::countAll(*db), QStringLiteral("TotalRecord")), QStringLiteral("0"));
    // The row is added through the fixture after db was opened, and the next count on db must
    // already include it.
    fx.addTask(u"123"_s, u"short id"_s);
    QCOMPARE(boundText(tasks::countAll(*db), QStringLiteral("TotalRecord")), QStringLiteral("1"));
}

void TestStore::snapshotOutlivesConnection()
{
    Fixture fx;
    fx.addTask(u"a"_s, u"one"_s);
    fx.addTask(u"b"_s, u"two"_s);
    // Declared outside the block so that it lives on after db is gone. The rows must be held by
    // the Recordset itself, not fetched through the connection as it is walked.
    Recordset all;
    {
        auto db = Connection::Open(fx.databasePath());
        all = tasks::selectAll(*db);
    }
    QStringList ids;
    while (!all.Eof()) {
        ids << valueText(all.Fields(QStringLiteral("t_id")));
        all.MoveNext();
    }
    QCOMPARE(ids, QStringList({u"a"_s, u"b"_s}));
    all.Close();
    QVERIFY(all.Eof());
}

void TestStore::dayComparisonIgnoresTimePart()
{
    Fixture fx;
    // The four rows are built so that each wrong comparison gives its own wrong answer. Comparing
    // t_date as plain text would miss "timed" and give 09:00, ignoring the day would give 07:00,
    // and counting the snoozed row would give 06:00. Only 08:00 is right.
    fx.addTask(u"plain"_s, u"d"_s, u"Normal"_s, u"Yes"_s, u"2026-12-22"_s, u"09:00"_s);
    fx.addTask(u"timed"_s, u"d"_s, u"Normal"_s, u"Yes"_s, u"2026-12-22 00:00:00"_s, u"08:00"_s);
    fx.addTask(u"other day"_s, u"d"_s, u"Normal"_s, u"Yes"_s, u"2026-12-23"_s, u"07:00"_s);
    fx.addTask(u"snoozed"_s, u"d"_s, u"Normal"_s, u"Yes"_s, u"2026-12-22"_s, u"06:00"_s, u"1"_s);
    auto db = Connection::Open(fx.databasePath());
    const QDate day(2026, 12, 22);
    QCOMPARE(boundText(tasks::earliestPendingTime(*db, day), QStringLiteral("tt")),
             QStringLiteral("08:00"));
    // The time found by earliestPendingTime is used to look the task up, so both queries must
    // treat the stored date alike; otherwise a time would be found that has no task.
    QCOMPARE(
        boundText(tasks::taskAtTime(*db, day, QStringLiteral("08:00")), QStringLiteral("t_id")),
        QStringLiteral("timed"));
    QCOMPARE(tasks::parseDate(QStringLiteral("2026-12-22 00:00:00")), day);
}

void TestStore::openNeverCreatesTheFile()
{
    QTemporaryDir dir;
    // The folder exists and only the file is missing, so a create by SQLite, its default on
    // opening, would succeed and be caught by the last check.
    const QString path = dir.filePath(QStringLiteral("kiv.mdb"));
    try {
        Connection::Open(path);
        QFAIL("opening a missing database succeeded");
    } catch (const Error& error) {
        QVERIFY2(error.message().contains(QStringLiteral("kiv.mdb in ") + dir.path()),
                 qPrintable(error.message()));
    }
    QVERIFY(!QFile::exists(path));
}

void TestStore::openFailures_data()
{
    QTest::addColumn<QByteArray>("content");
    // SQLite takes a file of no bytes for a valid database without tables, so the failure may come
    // only when a statement names a table.
    QTest::newRow("empty file") << QByteArray();
    // 37 bytes repeated 200 times make 7400, well beyond SQLite's 100-byte header, so the file is
    // refused for its content and not for being short.
    QTest::newRow("not a database")
        << QByteArray("This is a text file, not a database.\n").repeated(200);
}

void TestStore::openFailures()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kiv.mdb"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // QFile buffers what is written; closing puts the bytes in the file before the connection
    // reads it.
    file.close();
    // Whether open or the first statement notices, the error names the file.
    try {
        auto db = Connection::Open(path);
        tasks::selectAll(*db);
        QFAIL("a broken database served a query");
    } catch (const Error& error) {
        QVERIFY2(error.message().contains(QStringLiteral("kiv.mdb in ") + dir.path()),
                 qPrintable(error.message()));
    }
}

void TestStore::createRefusesExistingFile()
{
    Fixture fx;
    fx.addTask(u"keep"_s, u"me"_s);
    QVERIFY_THROWS_EXCEPTION(Error, createDatabase(fx.databasePath()));
    QCOMPARE(fx.value(u"select t_id from kiv_master"_s), QStringLiteral("keep"));
    // The exact list matters: filling the grades a second time would leave the task in place but
    // show up here as repeated entries.
    QCOMPARE(fx.rows(u"select t_grade from kiv_grade"_s),
             QStringList({u"Normal"_s, u"Important"_s, u"Hot"_s}));
}

void TestStore::busyDatabaseIsWaitedFor()
{
    Fixture fx;
    // Set by the holder once it has the lock, and polled below, so that the insert under test
    // cannot run before there is something to wait for.
    std::atomic<bool> locked{false};
    // Another connection holds the write lock for a moment, as another process would.
    std::thread holder([&] {
        {
            // A QSqlDatabase may be used only in the thread that created it, so the holder makes
            // its own. The inner block destroys the handle and the query before removeDatabase,
            // which needs the name to be out of use.
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), u"holder"_s);
            other.setDatabaseName(fx.databasePath());
            if (other.open()) {
                QSqlQuery lock(other);
                // "immediate" takes the write lock at once; a plain begin would take it only at
                // the first write.
                lock.exec(u"begin immediate"_s);
                lock.exec(u"insert into kiv_grade values ('Locked')"_s);
                locked = true;
                // The lock held a while: the sleep is the point.
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                lock.exec(u"commit"_s);
            }
            other.close();
        }
        QSqlDatabase::removeDatabase(u"holder"_s);
    });
    while (!locked)
        std::this_thread::yield();
    auto db = Connection::Open(fx.databasePath());
    QElapsedTimer timer;
    timer.start();
    // The outcome is kept in a flag, and errors are swallowed, so that holder.join() is reached in
    // every case. Destroying a std::thread that has not been joined ends the whole program, so no
    // check that can return may come before the join.
    bool written = false;
    try {
        tasks::insertWithoutAlarm(*db, u"x"_s, u"d"_s, u"Normal"_s, u"No"_s);
        written = true;
    } catch (const Error&) {
    }
    holder.join();
    QVERIFY(written);
    // The holder sleeps 400 ms, but the timer starts a little after the lock was taken; the 100 ms
    // of slack allow for that. A much shorter time would mean that the insert never waited.
    QVERIFY(timer.elapsed() >= 300);
    QCOMPARE(fx.value(u"select count(*) from kiv_grade where t_grade = 'Locked'"_s), u"1"_s);
}

void TestStore::transactionIsAllOrNothing()
{
    Fixture fx;
    auto db = Connection::Open(fx.databasePath());
    tasks::insertWithoutAlarm(*db, QStringLiteral("1"), QStringLiteral("one"),
                              QStringLiteral("Normal"), QStringLiteral("No"));
    const QString row = QStringLiteral("select t_desc, t_grade from kiv_master");
    // The second statement fails: the first is rolled back with it.
    fx.exec(QStringLiteral("create trigger refuse before update of t_grade on kiv_master"
                           " begin select raise(abort, 'refused'); end"));
    // The trigger fires only on t_grade, so the description update succeeds first and there is
    // something to roll back when the grade update aborts.
    QVERIFY_THROWS_EXCEPTION(Error, db->transaction([&] {
        tasks::updateColumn(*db, tasks::Column::Desc, QStringLiteral("1"), QStringLiteral("two"));
        tasks::updateColumn(*db, tasks::Column::Grade, QStringLiteral("1"), QStringLiteral("Hot"));
    }));
    QCOMPARE(fx.rows(row), QStringList{u"one|Normal"_s});
    // The connection is usable again, and a transaction that succeeds is written whole.
    fx.exec(QStringLiteral("drop trigger refuse"));
    // Runs the same two updates again; a transaction left open by the failure above would get in
    // the way here.
    db->transaction([&] {
        tasks::updateColumn(*db, tasks::Column::Desc, QStringLiteral("1"), QStringLiteral("two"));
        tasks::updateColumn(*db, tasks::Column::Grade, QStringLiteral("1"), QStringLiteral("Hot"));
    });
    QCOMPARE(fx.rows(row), QStringList{u"two|Hot"_s});
}

void TestStore::damagedFileRefusesEveryWrite_data()
{
    // Each row carries the write as a function of the connection, because the damaged database is
    // built only when the test itself runs.
    QTest::addColumn<Write>("write");
    const QString id = QStringLiteral("20261222090000");
    QTest::newRow("insert with alarm") << Write([](Connection& db) {
        tasks::insertWithAlarm(db, QStringLiteral("2"), QStringLiteral("two"),
                               QStringLiteral("Hot"), QStringLiteral("Yes"), QDate(2026, 12, 22),
                               QStringLiteral("10:00"));
    });
    QTest::newRow("insert without alarm") << Write([](Connection& db) {
        tasks::insertWithoutAlarm(db, QStringLiteral("2"), QStringLiteral("two"),
                                  QStringLiteral("Hot"), QStringLiteral("No"));
    });
    // id is captured by value: this function has returned by the time the lambda is called.
    QTest::newRow("update") << Write([id](Connection& db) {
        tasks::updateColumn(db, tasks::Column::Desc, id, QStringLiteral("changed"));
    });
    QTest::newRow("snooze") << Write(
        [id](Connection& db) { tasks::setSnooze(db, id, QStringLiteral("1")); });
    QTest::newRow("mark done") << Write([id](Connection& db) { tasks::markDone(db, id); });
    // Reads the alarm first to get its row number, then marks it. The read has to work on the
    // damaged file, and only markDoneRows may be refused.
    QTest::newRow("mark rows") << Write([](Connection& db) {
        const Recordset alarms = tasks::pendingAlarms(db, QDate(2026, 12, 22));
        tasks::markDoneRows(db, {{alarms.Fields(QStringLiteral("rid")).toLongLong(),
                                  alarms.Fields(QStringLiteral("t_id")), false,
                                  QStringLiteral("2026-12-22"), QStringLiteral("09:00")}});
    });
    QTest::newRow("delete") << Write([id](Connection& db) { tasks::remove(db, id); });
    // The body is empty, so the refusal must come from starting a transaction and not from a
    // statement inside it.
    QTest::newRow("transaction") << Write([](Connection& db) { db.transaction([] {}); });
}

void TestStore::damagedFileRefusesEveryWrite()
{
    QFETCH(Write, write);
    Fixture fx;
    fx.addTask(QStringLiteral("20261222090000"), QStringLiteral("one"), QStringLiteral("Normal"),
               QStringLiteral("Yes"), QStringLiteral("2026-12-22"), QStringLiteral("09:00"));
    QVERIFY(fx.damageGradePage());
    // Taken after the damage is done, so that the comparison at the end covers only what the
    // refused writes did.
    const QByteArray before = contents(fx.databasePath());
    const auto check = std::make_shared<DamageCheck>(fx.databasePath());
    auto db = Connection::Open(fx.databasePath(), check);
    check->start();
    // Reading still works: the damage is in a page the task list does not use.
    QCOMPARE(boundText(tasks::countAll(*db), QStringLiteral("TotalRecord")), QStringLiteral("1"));
    // The second attempt shows that the finding is kept: a refusal does not use it up and let the
    // next write through.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            write(*db);
            QFAIL("a write went through on a damaged file");
        } catch (const Error& error) {
            QCOMPARE(error.kind(), Error::Kind::Damaged);
            QCOMPARE(
                error.message(),
                QStringLiteral("%1 is damaged. kiv has not changed it; restore it from a copy.")
                    .arg(fileInFolder(fx.databasePath())));
            // SQLite's findings, or the check's own statement that it stopped at.
            QVERIFY2(error.detail().contains(QStringLiteral("quick_check")) ||
                         error.detail().startsWith(QStringLiteral("SQLite's check found: ")),
                     qPrintable(error.detail()));
        }
    }
    // Compared as a bool, so a mismatch does not print the bytes of a database file.
    QCOMPARE(contents(fx.databasePath()) == before, true);
    // SQLite keeps its rollback journal under this name while a write transaction is open, so none
    // may remain after the refusals.
    QVERIFY(!QFile::exists(fx.databasePath() + QStringLiteral("-journal")));
    // Without a check the same write goes through: the check refuses it, not SQLite.
    auto unchecked = Connection::Open(fx.databasePath());
    tasks::markDone(*unchecked, QStringLiteral("20261222090000"));
    QCOMPARE(fx.value(QStringLiteral("select t_snooze from kiv_master")), QStringLiteral("1"));
}

void TestStore::damageCheckRunsOnce()
{
    Fixture fx;
    fx.addTask(QStringLiteral("1"), QStringLiteral("one"));
    const auto check = std::make_shared<DamageCheck>(fx.databasePath());
    auto db = Connection::Open(fx.databasePath(), check);
    // Waited for by the first write, run in place when it was never started.
    tasks::setSnooze(*db, QStringLiteral("1"), QStringLiteral("1"));
    QCOMPARE(fx.value(QStringLiteral("select t_snooze from kiv_master")), QStringLiteral("1"));
    // Damage after the check is not looked for again by this check, nor by a later start of
    // it or another connection sharing it: once per start of the program.
    QVERIFY(fx.damageGradePage());
    check->start();
    auto again = Connection::Open(fx.databasePath(), check);
    // Sets the value back to 0, as the first write left it at 1; otherwise the check below could
    // not tell this write from the earlier one.
    tasks::setSnooze(*again, QStringLiteral("1"), QStringLiteral("0"));
    QCOMPARE(fx.value(QStringLiteral("select t_snooze from kiv_master")), QStringLiteral("0"));
    // A new start checks afresh.
    DamageCheck next(fx.databasePath());
    next.start();
    // start() is called outside the assertion: the finding reaches the caller as an Error from
    // require().
    QVERIFY_THROWS_EXCEPTION(Error, next.require());
}

// A mark names the row as it was read: one moved to another time or day, re-armed after a
// mark, turned off, or deleted with its row number taken by another task keeps its t_snooze.
void TestStore::marksLeaveChangedRowsAlone()
{
    Fixture fx;
    for (const char* id : {"1", "2", "3", "4", "5"})
        fx.addTask(QString::fromLatin1(id), u"task"_s, u"Normal"_s, u"Yes"_s, u"2026-12-22"_s,
                   u"09:00"_s);
    auto db = Connection::Open(fx.databasePath());
    // Holds the alarms as they stood before the changes below, which is what makes the marks out
    // of date.
    QList<tasks::Row> read;
    Recordset alarms = tasks::pendingAlarms(*db, QDate(2026, 12, 22));
    while (!alarms.Eof()) {
        read.push_back({alarms.Fields(u"rid"_s).toLongLong(), alarms.Fields(u"t_id"_s), false,
                        u"2026-12-22"_s, alarms.Fields(u"t_time"_s).toString()});
        alarms.MoveNext();
    }
    QCOMPARE(read.size(), 5);
    fx.exec(u"update kiv_master set t_time = '09:30' where t_id = '1'"_s);
    fx.exec(u"update kiv_master set t_date = '2026-12-23' where t_id = '2'"_s);
    fx.exec(u"update kiv_master set t_alarm = 'No', t_date = null, t_time = null"
            " where t_id = '3'"_s);
    fx.exec(u"delete from kiv_master where t_id = '4'"_s);
    // The new task takes over the freed row number and has the same day, time and alarm setting,
    // so only its id tells it from task 4. read[3] must be task 4's row; the number of a task
    // still present would make the insert fail.
    fx.exec(u"insert into kiv_master (rowid, t_id, t_desc, t_grade, t_alarm, t_date, t_time,"
            " t_snooze) values (?, '6', 'new', 'Normal', 'Yes', '2026-12-22', '09:00', '0')"_s,
            {read[3].rowid});
    tasks::markDoneRows(*db, read);
    // Of the five marks only task 5's still matches its row: 1 has another time, 2 another day, 3
    // no alarm, 4 is gone, and 6 was never read.
    QCOMPARE(fx.rows(u"select t_id, t_snooze from kiv_master order by t_id"_s),
             (QStringList{u"1|0"_s, u"2|0"_s, u"3|0"_s, u"5|1"_s, u"6|0"_s}));
}

// "database or disk is full": its own kind, which the scheduler rides out, and words that
// name the cause for the windows' writes.
void TestStore::fullDiskIsARefusedWrite()
{
    Fixture fx;
    auto db = Connection::Open(fx.databasePath());
    const QString pages = db->Execute(u"pragma page_count"_s).Fields(u"page_count"_s).toString();
    // Caps the file at its present size, so the next page SQLite needs gives its "full" error
    // without filling a disk. The limit belongs to this connection, so the insert must go through
    // db as well.
    db->Execute(u"pragma max_page_count = %1"_s.arg(pages));
    try {
        // The text must be too long for the space left in existing pages; with pages of 4096
        // bytes, 20000 characters take nearly five.
        tasks::insertWithoutAlarm(*db, u"1"_s, QString(20000, u'x'), u"Normal"_s, u"No"_s);
        QFAIL("the insert went through");
    } catch (const Error& error) {
        QCOMPARE(error.kind(), Error::Kind::DiskFull);
        QVERIFY(error.notWritable());
        QCOMPARE(error.message(),
                 u"%1 cannot be written: the disk is full. Nothing was written."_s.arg(
                     fileInFolder(fx.databasePath())));
    }
    QCOMPARE(fx.rows(u"select t_id from kiv_master"_s), QStringList());
}

// A stored date that is no date is no day's alarm; the days that hold pending alarms leave
// it out.
void TestStore::datesThatAreNoDate()
{
    Fixture fx;
    fx.addTask(u"1"_s, u"odd"_s, u"Normal"_s, u"Yes"_s, u"2026-02-30"_s, u"09:00"_s);
    fx.addTask(u"2"_s, u"odd"_s, u"Normal"_s, u"Yes"_s, u"9999-99-99"_s, u"09:00"_s);
    fx.addTask(u"3"_s, u"fine"_s, u"Normal"_s, u"Yes"_s, u"2026-02-28T08:00"_s, u"09:00"_s);
    // The same odd day on rows that are no pending alarm, on another pending one, and a
    // second pending alarm of the good day; a pending alarm with no date at all.
    fx.addTask(u"4"_s, u"no bell"_s, u"Normal"_s, u"No"_s, u"2026-02-30"_s, u"09:00"_s);
    fx.addTask(u"5"_s, u"done"_s, u"Normal"_s, u"Yes"_s, u"2026-02-30"_s, u"09:00"_s, u"1"_s);
    fx.addTask(u"6"_s, u"odd"_s, u"Normal"_s, u"Yes"_s, u"2026-02-30 10:00"_s, u"10:00"_s);
    fx.addTask(u"7"_s, u"fine"_s, u"Normal"_s, u"Yes"_s, u"2026-02-28"_s, u"10:00"_s);
    fx.addTask(u"8"_s, u"done"_s, u"Normal"_s, u"Yes"_s, u"2026-02-27"_s, u"10:00"_s, u"1"_s);
    // The empty QVariant stores Null, which counts neither as a day nor as a date that is wrong.
    fx.addTask(u"9"_s, u"no day"_s, u"Normal"_s, u"Yes"_s, QVariant(), u"10:00"_s);
    auto db = Connection::Open(fx.databasePath());
    QCOMPARE(columnTexts(tasks::pendingAlarms(*db, QDate(2026, 2, 28)), u"t_id"_s),
             (QStringList{u"3"_s, u"7"_s}));
    // Tasks 4 and 5 hold the same impossible day but are not pending, and 9 has no date, so 1, 2
    // and 6 remain.
    QCOMPARE(columnTexts(tasks::pendingNotADate(*db), u"t_id"_s),
             (QStringList{u"1"_s, u"2"_s, u"6"_s}));
    // The null first date sets no lower limit here, so 27 February is left out because its alarm
    // is done, not because of the range.
    QCOMPARE(columnTexts(tasks::pendingDays(*db, QDate(), QDate(2026, 3, 10)), u"d"_s),
             QStringList{u"2026-02-28"_s});
    // Tasks 3 and 7 fall into one group of two, although one date is stored with a time and the
    // other without.
    QCOMPARE(columnTexts(tasks::pendingDays(*db, QDate(), QDate(2026, 3, 10)), u"n"_s),
             QStringList{u"2"_s});
}

// The data version moves when another connection writes, not for the connection's own writes
// nor for reads: what the running program uses to see a sync's or another program's commit.
void TestStore::dataVersionMovesOnOthersWrites()
{
    Fixture fx;
    auto db = Connection::Open(fx.databasePath());
    const std::optional<qint64> first = dataVersion(*db);
    QVERIFY(first.has_value());
    tasks::insertWithoutAlarm(*db, u"own"_s, u"own write"_s, u"A"_s, u"No"_s);
    tasks::countAll(*db);
    QCOMPARE(dataVersion(*db), first);
    fx.addTask(u"other"_s, u"another connection's write"_s);
    const std::optional<qint64> after = dataVersion(*db);
    QVERIFY(after.has_value());
    // Only inequality is checked: the number has no meaning in itself and can be compared only
    // with one read on the same connection.
    QVERIFY(after != first);
    // Asking again gives the same number, so reading the version does not use the change up.
    QCOMPARE(dataVersion(*db), after);
}

// The list's rows, read one by one, are the rows and order the snapshot has, Null as empty.
void TestStore::eachTaskReadsWhatSelectAllReads()
{
    Fixture fx;
    // Added in the order b, a, so that order of insertion and order of id differ and the two ways
    // of reading cannot agree by accident.
    fx.addTask(u"b"_s, u"two"_s);
    fx.addTask(u"a"_s, u"one"_s);
    auto db = Connection::Open(fx.databasePath());
    tasks::insertWithAlarm(*db, u"c"_s, u"three"_s, u"B"_s, u"Yes"_s, QDate(2026, 5, 1),
                           u"09:30"_s);
    const QStringList names = {u"t_id"_s, u"t_desc"_s, u"t_date"_s, u"t_time"_s};
    QList<QStringList> streamed;
    tasks::eachTask(*db, names, [&](const QStringList& texts) { streamed << texts; });
    QList<QStringList> kept;
    for (Recordset all = tasks::selectAll(*db); !all.Eof(); all.MoveNext()) {
        QStringList texts;
        for (const QString& name : names)
            texts << valueText(all.Fields(name));
        kept << texts;
    }
    // Checked first, because two empty lists would also be equal and the at() calls below need
    // three rows.
    QCOMPARE(streamed.size(), 3);
    QCOMPARE(streamed, kept);
    QCOMPARE(streamed.at(2), QStringList({u"c"_s, u"three"_s, u"2026-05-01"_s, u"09:30"_s}));
    // Index 2 is t_date, following the order of names; the first task has no alarm, so its Null
    // must arrive as empty text.
    QCOMPARE(streamed.at(0).at(2), QString());
}

// Starts a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
