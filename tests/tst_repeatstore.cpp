// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// A repeating alarm's rule in kiv.mdb: it follows its task, the next occurrence is written in
// one transaction, and a reader of only the design's two tables sees a pending one-time alarm.
#include "base/error.h"
#include "store/connection.h"
#include "store/repeat.h"
#include "store/tasks.h"
#include "support/corefakes.h"

#include <QTest>

using namespace kiv;
using namespace kiv::store;
using Fixture = kiv::test::TaskFolder;

namespace
{
// The start matches the 2027-01-01 09:00 alarm that the tests give their tasks, so the rule's
// first occurrence is the one already in the task row.
const repeat::Rule kDaily{QStringLiteral("FREQ=DAILY;WKST=MO"), QStringLiteral("2027-01-01T09:00")};

// Counts the rows of every id, read with plain SQL instead of through repeat, so a rule left
// behind under any id shows up. The table has to exist or the query fails, so call this only after
// a writeRule.
QString ruleCount(Fixture& fx)
{
    return fx.value(QStringLiteral("select count(*) from kiv_repeat"));
}
} // namespace

// Qt Test runs the private slots as tests. Each test builds its own Fixture, so none depends on
// what another left in the database. The Fixture is declared before the Connection, so the
// connection is destroyed first. Changes made through repeat and tasks are checked with the
// fixture's own SQL, and the other way round.
class TestRepeatStore : public QObject
{
    Q_OBJECT

private slots:
    // The rule table is made by the first writeRule, not by opening the file. Reading or removing
    // rules before that must cope with the missing table and must not create it.
    void newFileHasTheTwoTablesOnly()
    {
        Fixture fx;
        auto db = Connection::Open(fx.databasePath());
        QVERIFY(!repeat::hasTable(*db));
        // A missing table reads as "no rule", an empty optional, not as an error.
        QVERIFY(!repeat::rule(*db, QStringLiteral("a")));
        QVERIFY(repeat::tasksWithRules(*db).isEmpty());
        repeat::removeRule(*db, QStringLiteral("a")); // nothing to remove, no table made
        QVERIFY(!repeat::hasTable(*db));
    }

    void ruleIsWrittenReadAndReplaced()
    {
        Fixture fx;
        fx.addTask(QStringLiteral("a"), QStringLiteral("Call"), QStringLiteral("Normal"),
                   QStringLiteral("Yes"), QStringLiteral("2027-01-01"), QStringLiteral("09:00"));
        // Task b never gets a rule, so it shows that a lookup goes by id and that tasksWithRules
        // leaves out plain tasks.
        fx.addTask(QStringLiteral("b"), QStringLiteral("Read"));
        auto db = Connection::Open(fx.databasePath());
        repeat::writeRule(*db, QStringLiteral("a"), kDaily);
        QVERIFY(repeat::hasTable(*db));
        QCOMPARE(repeat::rule(*db, QStringLiteral("a")), std::optional<repeat::Rule>(kDaily));
        QVERIFY(!repeat::rule(*db, QStringLiteral("b")));
        const repeat::Rule weekly{QStringLiteral("FREQ=WEEKLY;BYDAY=FR;WKST=MO"),
                                  QStringLiteral("2027-01-01T09:00")};
        // A second write for the same id replaces the first rule. 2027-01-01 is a Friday, so the
        // start also fits BYDAY=FR.
        repeat::writeRule(*db, QStringLiteral("a"), weekly);
        QCOMPARE(repeat::rule(*db, QStringLiteral("a")), std::optional<repeat::Rule>(weekly));
        QCOMPARE(repeat::tasksWithRules(*db), QStringList{QStringLiteral("a")});
        repeat::removeRule(*db, QStringLiteral("a"));
        QVERIFY(!repeat::rule(*db, QStringLiteral("a")));
        // The count works only because removing the last rule empties the table without dropping
        // it.
        QCOMPARE(ruleCount(fx), QStringLiteral("0"));
    }

    // Deleted by kiv or by any other program: the rule goes with the task's last row; a new id
    // takes it along.
    void ruleFollowsItsTask()
    {
        Fixture fx;
        // One task for each way an id can go: a is removed by kiv, b is deleted with plain SQL,
        // and c gets a new id.
        for (const char* id : {"a", "b", "c"})
            fx.addTask(QString::fromLatin1(id), QStringLiteral("Task"), QStringLiteral("Normal"),
                       QStringLiteral("Yes"), QStringLiteral("2027-01-01"),
                       QStringLiteral("09:00"));
        auto db = Connection::Open(fx.databasePath());
        for (const char* id : {"a", "b", "c"})
            repeat::writeRule(*db, QString::fromLatin1(id), kDaily);
        tasks::remove(*db, QStringLiteral("a"));
        QVERIFY(!repeat::rule(*db, QStringLiteral("a")));
        // Looks at the table itself, because rule() alone would not show whether a row was left
        // behind.
        QCOMPARE(fx.value(QStringLiteral("select count(*) from kiv_repeat where t_id = 'a'")),
                 QStringLiteral("0"));
        // Another program that knows only kiv_master.
        fx.exec(QStringLiteral("delete from kiv_master where t_id = ?"), {QStringLiteral("b")});
        // No repeat function runs between the delete and this count, so the database itself has to
        // drop the rule.
        QCOMPARE(fx.value(QStringLiteral("select count(*) from kiv_repeat where t_id = 'b'")),
                 QStringLiteral("0"));
        // Changing the id must move the rule and not delete it: c then has none and d holds the
        // same rule.
        fx.exec(QStringLiteral("update kiv_master set t_id = ? where t_id = ?"),
                {QStringLiteral("d"), QStringLiteral("c")});
        QVERIFY(!repeat::rule(*db, QStringLiteral("c")));
        QCOMPARE(repeat::rule(*db, QStringLiteral("d")), std::optional<repeat::Rule>(kDaily));
        // Of the three rules written, only the one now under d is left.
        QCOMPARE(ruleCount(fx), QStringLiteral("1"));
    }

    // An old file whose ids repeat: the rule stays while a row of the id is left.
    void ruleStaysWhileARowOfTheIdIsLeft()
    {
        Fixture fx;
        fx.exec(QStringLiteral("create table kiv_old as select * from kiv_master"));
        fx.exec(QStringLiteral("drop table kiv_master"));
        // Plain text columns with no key, so two rows may share the id a. The rebuild comes before
        // writeRule because dropping a table in SQLite also drops its triggers.
        fx.exec(QStringLiteral(
            "create table kiv_master (t_id text, t_desc text, t_grade text, t_alarm text,"
            " t_date text, t_time text, t_snooze text)"));
        fx.addTask(QStringLiteral("a"), QStringLiteral("One"), QStringLiteral("Normal"),
                   QStringLiteral("Yes"), QStringLiteral("2027-01-01"), QStringLiteral("09:00"));
        // Both rows have the id a, so the deletes below tell them apart by description.
        fx.addTask(QStringLiteral("a"), QStringLiteral("Two"));
        auto db = Connection::Open(fx.databasePath());
        repeat::writeRule(*db, QStringLiteral("a"), kDaily);
        // One row of a is left after this delete, so the rule must stay. The next delete takes the
        // last row, and the rule goes with it.
        fx.exec(QStringLiteral("delete from kiv_master where t_desc = 'Two'"));
        QCOMPARE(repeat::rule(*db, QStringLiteral("a")), std::optional<repeat::Rule>(kDaily));
        fx.exec(QStringLiteral("delete from kiv_master where t_desc = 'One'"));
        QCOMPARE(ruleCount(fx), QStringLiteral("0"));
    }

    // The task starts with t_snooze 1, so the first advance has to set it back to 0 as well as
    // move the date.
    void advanceWritesTheNextOccurrence()
    {
        Fixture fx;
        fx.addTask(QStringLiteral("a"), QStringLiteral("Call"), QStringLiteral("Normal"),
                   QStringLiteral("Yes"), QStringLiteral("2027-01-01"), QStringLiteral("09:00"),
                   QStringLiteral("1"));
        auto db = Connection::Open(fx.databasePath());
        repeat::writeRule(*db, QStringLiteral("a"), kDaily);
        // The date and time passed first are those of the occurrence that rang and must match the
        // row. The result is true when the row was written.
        QVERIFY(repeat::advance(*db, QStringLiteral("a"), QDate(2027, 1, 1),
                                QStringLiteral("09:00"),
                                repeat::Next{QDate(2027, 1, 2), QStringLiteral("09:00")}));
        QCOMPARE(fx.task(QStringLiteral("a")),
                 QStringList{QStringLiteral("Call|Normal|Yes|2027-01-02|09:00|0")});
        // Only the task row moves. The rule keeps its start of 2027-01-01 although the alarm is
        // now on 2027-01-02.
        QCOMPARE(repeat::rule(*db, QStringLiteral("a")), std::optional<repeat::Rule>(kDaily));
        // The rule has ended: done for good, and no rule left.
        QVERIFY(repeat::advance(*db, QStringLiteral("a"), QDate(2027, 1, 2),
                                QStringLiteral("09:00"), std::nullopt));
        // With no next occurrence the date and time stay as they are and only t_snooze changes,
        // from 0 to 1.
        QCOMPARE(fx.task(QStringLiteral("a")),
                 QStringList{QStringLiteral("Call|Normal|Yes|2027-01-02|09:00|1")});
        QCOMPARE(ruleCount(fx), QStringLiteral("0"));
    }

    // The row no longer holds the occurrence that rang (edited, moved by another program,
    // its alarm turned off, deleted): nothing is written.
    void advanceLeavesAChangedRowAlone_data()
    {
        QTest::addColumn<QString>("change");
        // Each statement runs on a table with a single task, so it needs no where clause. This one
        // changes only the time and the next only the day, so advance has to compare both.
        QTest::newRow("moved") << "update kiv_master set t_time = '10:00'";
        QTest::newRow("another day") << "update kiv_master set t_date = '2027-01-05'";
        QTest::newRow("alarm off")
            << "update kiv_master set t_alarm = 'No', t_date = null, t_time = null";
        QTest::newRow("deleted") << "delete from kiv_master";
    }
    // Runs once for each row of the data function above.
    void advanceLeavesAChangedRowAlone()
    {
        QFETCH(QString, change);
        Fixture fx;
        fx.addTask(QStringLiteral("a"), QStringLiteral("Call"), QStringLiteral("Normal"),
                   QStringLiteral("Yes"), QStringLiteral("2027-01-01"), QStringLiteral("09:00"));
        auto db = Connection::Open(fx.databasePath());
        repeat::writeRule(*db, QStringLiteral("a"), kDaily);
        fx.exec(change);
        // Taken after the change, so the comparison shows only what advance does. In the deleted
        // case it also shows that the row is not put back.
        const QStringList before = fx.tasks();
        QVERIFY(!repeat::advance(*db, QStringLiteral("a"), QDate(2027, 1, 1),
                                 QStringLiteral("09:00"),
                                 repeat::Next{QDate(2027, 1, 2), QStringLiteral("09:00")}));
        QCOMPARE(fx.tasks(), before);
    }

    // A failure inside the transaction leaves the row and the rule as they were.
    void advanceIsOneTransaction()
    {
        Fixture fx;
        fx.addTask(QStringLiteral("a"), QStringLiteral("Call"), QStringLiteral("Normal"),
                   QStringLiteral("Yes"), QStringLiteral("2027-01-01"), QStringLiteral("09:00"));
        auto db = Connection::Open(fx.databasePath());
        repeat::writeRule(*db, QStringLiteral("a"), kDaily);
        // The rule's removal fails after the row was marked done.
        fx.exec(QStringLiteral("create trigger refuse before delete on kiv_repeat begin select"
                               " raise(abort, 'refused'); end"));
        // Passing nullopt makes advance remove the rule, which fires the trigger.
        QVERIFY_THROWS_EXCEPTION(Error, repeat::advance(*db, QStringLiteral("a"), QDate(2027, 1, 1),
                                                        QStringLiteral("09:00"), std::nullopt));
        // In SQLite raise(abort) undoes only the failing statement and leaves the transaction
        // open. The final 0 therefore shows that advance rolled back the done mark too; otherwise
        // the row would end in 1.
        QCOMPARE(fx.task(QStringLiteral("a")),
                 QStringList{QStringLiteral("Call|Normal|Yes|2027-01-01|09:00|0")});
        QCOMPARE(ruleCount(fx), QStringLiteral("1"));
        // Another program holds the write lock: nothing is written.
        fx.exec(QStringLiteral("drop trigger refuse"));
        auto other = Connection::Open(fx.databasePath());
        // BEGIN IMMEDIATE takes SQLite's single write lock at once, without changing anything, so
        // a write through db has to fail while it is held.
        other->Execute(QStringLiteral("BEGIN IMMEDIATE"));
        QVERIFY_THROWS_EXCEPTION(
            Error,
            repeat::advance(*db, QStringLiteral("a"), QDate(2027, 1, 1), QStringLiteral("09:00"),
                            repeat::Next{QDate(2027, 1, 2), QStringLiteral("09:00")}));
        other->Execute(QStringLiteral("ROLLBACK"));
        QCOMPARE(fx.task(QStringLiteral("a")),
                 QStringList{QStringLiteral("Call|Normal|Yes|2027-01-01|09:00|0")});
    }

    // What a reader that knows only kiv_master and kiv_grade finds: a pending one-time alarm
    // at the next occurrence, by the design's own queries, in the design's seven columns.
    void readerOfTheTwoTablesSeesAOneTimeAlarm()
    {
        Fixture fx;
        // The stored create statement would change if a column were added to kiv_master, so
        // comparing it later shows that the design's table was not altered.
        const QString masterBefore =
            fx.value(QStringLiteral("select sql from sqlite_master where name = 'kiv_master'"));
        fx.addTask(QStringLiteral("a"), QStringLiteral("Call"), QStringLiteral("Normal"),
                   QStringLiteral("Yes"), QStringLiteral("2027-01-01"), QStringLiteral("09:00"));
        {
            // The inner scope closes the connection before the checks, so they see what is left in
            // the file.
            auto db = Connection::Open(fx.databasePath());
            repeat::writeRule(*db, QStringLiteral("a"), kDaily);
            tasks::markDone(*db, QStringLiteral("a")); // "S n o o z e" on the first occurrence
            // The row is already marked done here, yet advance accepts it because its date and
            // time still match.
            QVERIFY(repeat::advance(*db, QStringLiteral("a"), QDate(2027, 1, 1),
                                    QStringLiteral("09:00"),
                                    repeat::Next{QDate(2027, 1, 2), QStringLiteral("09:00")}));
        }
        QCOMPARE(
            fx.value(QStringLiteral("select sql from sqlite_master where name = 'kiv_master'")),
            masterBefore);
        // min over no rows gives null, so 09:00 comes back only if a pending alarm exists on the
        // new day.
        QCOMPARE(
            fx.value(QStringLiteral("select min(t_time) as tt from kiv_master where t_date = ? and"
                                    " t_alarm = 'Yes' and t_snooze = '0'"),
                     {QStringLiteral("2027-01-02")}),
            QStringLiteral("09:00"));
        QCOMPARE(fx.value(QStringLiteral(
                              "select t_id from kiv_master where t_date = ? and t_time = ? and"
                              " t_snooze = '0'"),
                          {QStringLiteral("2027-01-02"), QStringLiteral("09:00")}),
                 QStringLiteral("a"));
        // Selecting every column would also reveal an eighth one or a changed order.
        QCOMPARE(fx.rows(QStringLiteral("select * from kiv_master")),
                 QStringList{QStringLiteral("a|Call|Normal|Yes|2027-01-02|09:00|0")});
        // The extra parentheses keep the commas of the list from splitting the QCOMPARE macro's
        // arguments.
        QCOMPARE(fx.rows(QStringLiteral("select t_grade from kiv_grade")),
                 (QStringList{QStringLiteral("Normal"), QStringLiteral("Important"),
                              QStringLiteral("Hot")}));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRepeatStore)
#include "tst_repeatstore.moc"
