// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Tasks another program writes into kiv.mdb while kiv runs: the alarms and the list follow.
#include "mainwindow/kiv.h"
#include "store/connection.h"
#include "support/drive.h"
#include "support/fakes.h"
#include "windows/newtask.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace kiv;
using namespace kiv::test;

class TestWatch : public QObject
{
    Q_OBJECT
private slots:
    void othersAlarmRingsAndListGainsIt_data();
    void othersAlarmRingsAndListGainsIt();
    void refillKeepsOrderAndRow();
    void typingKeptInAnOpenTaskWindow();
    void replacedFileIsFollowed();
};

namespace
{
int rows(KivWindow* kiv)
{
    return kiv->ListView1->topLevelItemCount();
}

// Another program puts a new kiv.mdb in place by rename (a restore, a sync tool, an editor):
// a copy of the file as it is, changed by the statements, renamed over it.
bool replaceByRename(Fixture& fx, const QStringList& statements)
{
    const QString next = fx.databasePath() + u".next"_s;
    QFile::remove(next);
    if (!QFile::copy(fx.databasePath(), next))
        return false;
    {
        auto db = store::Connection::Open(next);
        for (const QString& sql : statements)
            db->Execute(sql);
    }
    return std::rename(QFile::encodeName(next).constData(),
                       QFile::encodeName(fx.databasePath()).constData()) == 0;
}
} // namespace

void TestWatch::othersAlarmRingsAndListGainsIt_data()
{
    QTest::addColumn<QString>("journal");
    QTest::newRow("rollback journal") << "delete";
    QTest::newRow("write-ahead log") << "wal";
}

void TestWatch::othersAlarmRingsAndListGainsIt()
{
    QFETCH(QString, journal);
    Fixture fx;
    // The mode is set before the program opens the database. With "delete" a commit changes the
    // main file; with "wal" it goes to a separate log file first, so watching the main file alone
    // would miss it.
    fx.exec(u"pragma journal_mode = "_s + journal);
    fx.addTask(u"20261220000001"_s, u"first"_s);
    fx.clock.set(u"2026-12-22T10:00:20"_s);
    KivWindow* kiv = loadMain(fx);
    QVERIFY(kiv);
    QCOMPARE(rows(kiv), 1);
    QCOMPARE(kiv->Label4->text(), u"1"_s);
    // Another program writes an alarm for this minute: it rings, and the list shows the row.
    fx.addTask(u"20261222100000"_s, u"written elsewhere"_s, u"Hot"_s, u"Yes"_s, u"2026-12-22"_s,
               u"10:00"_s);
    QTRY_COMPARE_WITH_TIMEOUT(fx.sound.calls.size(), 1, 5000);
    QCOMPARE(fx.app().ringingTaskId(), u"20261222100000"_s);
    // Only the row count is polled. Label4 is compared at once, so the refill has to update both
    // together.
    QTRY_COMPARE_WITH_TIMEOUT(rows(kiv), 2, 5000);
    QCOMPARE(kiv->Label4->text(), u"2"_s);
    // A row another program deletes leaves the list.
    fx.exec(u"delete from kiv_master where t_id = ?"_s, {u"20261220000001"_s});
    QTRY_COMPARE_WITH_TIMEOUT(rows(kiv), 1, 5000);
    QCOMPARE(kiv->ListView1->topLevelItem(0)->text(0), u"20261222100000"_s);
}

void TestWatch::refillKeepsOrderAndRow()
{
    Fixture fx;
    for (const char* id : {"20261220000001", "20261220000002", "20261220000003"})
        fx.addTask(QString::fromLatin1(id), u"task"_s);
    fx.clock.set(u"2026-12-22T10:00:20"_s);
    KivWindow* kiv = loadMain(fx);
    QVERIFY(kiv);
    // "Job ID" clicked twice: descending; the user is on the middle row.
    kiv->ListView1_ColumnClick(0);
    kiv->ListView1_ColumnClick(0);
    kiv->ListView1->setCurrentItem(kiv->ListView1->topLevelItem(1));
    QCOMPARE(kiv->ListView1->currentItem()->text(0), u"20261220000002"_s);
    fx.addTask(u"20261220000004"_s, u"written elsewhere"_s);
    QTRY_COMPARE_WITH_TIMEOUT(rows(kiv), 4, 5000);
    QStringList ids;
    for (int i = 0; i < rows(kiv); ++i)
        ids << kiv->ListView1->topLevelItem(i)->text(0);
    QCOMPARE(ids, (QStringList{u"20261220000004"_s, u"20261220000003"_s, u"20261220000002"_s,
                               u"20261220000001"_s}));
    // The new id sorts first, so 20261220000002 has moved from index 1 to index 2. A refill that
    // restored the row number would select 20261220000003.
    QCOMPARE(kiv->ListView1->currentItem()->text(0), u"20261220000002"_s);
    QCOMPARE(kiv->Label4->text(), u"4"_s);
}

void TestWatch::typingKeptInAnOpenTaskWindow()
{
    Fixture fx;
    fx.clock.set(u"2026-12-22T10:00:20"_s);
    NewTaskWindow* window = openNewTask(fx);
    QVERIFY(window);
    auto* text = child<QPlainTextEdit>(window, "Text1");
    text->setPlainText(u"half typed"_s);
    fx.addTask(u"20261222100000"_s, u"written elsewhere"_s, u"Hot"_s, u"Yes"_s, u"2026-12-22"_s,
               u"10:00"_s);
    QTRY_COMPARE_WITH_TIMEOUT(fx.sound.calls.size(), 1, 5000);
    QVERIFY(fx.app().form(u"bell")->isLoaded());
    QVERIFY(fx.app().form(u"newtask")->isLoaded());
    QCOMPARE(text->toPlainText(), u"half typed"_s);
}

void TestWatch::replacedFileIsFollowed()
{
    Fixture fx;
    fx.addTask(u"20261220000001"_s, u"only in the old file"_s);
    fx.clock.set(u"2026-12-22T10:00:20"_s);
    KivWindow* kiv = loadMain(fx);
    QVERIFY(kiv);
    QCOMPARE(rows(kiv), 1);
    // The new file has an alarm of this minute and not the old row: the alarm rings, the list
    // shows the new file's rows.
    QVERIFY(replaceByRename(
        fx, {u"delete from kiv_master"_s,
             u"insert into kiv_master values ('20261222100000', 'only in the new file', 'Hot', "
             "'Yes', '2026-12-22', '10:00', '0')"_s}));
    QTRY_COMPARE_WITH_TIMEOUT(fx.sound.calls.size(), 1, 5000);
    QCOMPARE(fx.app().ringingTaskId(), u"20261222100000"_s);
    QTRY_COMPARE_WITH_TIMEOUT(kiv->ListView1->topLevelItem(0)->text(0), u"20261222100000"_s, 5000);
    QCOMPARE(rows(kiv), 1);
    // The snooze's mark goes into the new file.
    fx.app().snooze();
    QCOMPARE(fx.value(u"select t_snooze from kiv_master where t_id = '20261222100000'"_s), u"1"_s);
    // Replaced again while a task window is open: what it holds is kept, and its "Create"
    // writes into the newest file.
    NewTaskWindow* window = openNewTask(fx);
    QVERIFY(window);
    auto* text = child<QPlainTextEdit>(window, "Text1");
    text->setPlainText(u"half typed"_s);
    QVERIFY(replaceByRename(
        fx, {u"insert into kiv_master values ('20261222100100', 'the newest file', 'Hot', "
             "'Yes', '2026-12-22', '10:01', '0')"_s}));
    fx.clock.set(u"2026-12-22T10:01:00"_s);
    QTRY_COMPARE_WITH_TIMEOUT(fx.app().ringingTaskId(), u"20261222100100"_s, 5000);
    QVERIFY(fx.app().form(u"newtask")->isLoaded());
    QCOMPARE(text->toPlainText(), u"half typed"_s);
    child<QPushButton>(window, "Command1")->click();
    QCOMPARE(fx.value(u"select count(*) from kiv_master where t_desc = 'half typed'"_s), u"1"_s);
}

QTEST_MAIN(TestWatch)
#include "tst_watch.moc"
