// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The running program's folder sync: at the start, on a change of either side, and a failure
// told once.
#include "app/syncwatch.h"
#include "calendar/ical.h"
#include "calendar/sync.h"
#include "store/connection.h"
#include "store/schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace kiv;

namespace
{

struct Folder {
    QTemporaryDir root;
    QString program = root.filePath(u"program"_s);
    QString ics = root.filePath(u"program/ics"_s);
    QStringList told;

    Folder()
    {
        QDir().mkpath(ics);
        store::createDatabase(QDir(program).filePath(u"kiv.mdb"_s));
        QFile setting(SyncWatch::settingPath(program));
        if (setting.open(QIODevice::WriteOnly))
            setting.write("ics\n");
    }
    void addTask(const QString& id, const QString& desc) const
    {
        store::Connection::Open(QDir(program).filePath(u"kiv.mdb"_s))
            ->Execute(u"insert into kiv_master (t_id, t_desc, t_grade, t_alarm, t_date, t_time,"
                      " t_snooze) values (?, ?, 'Normal', 'No', '2026-03-02', '09:30', '0')"_s,
                      {id, desc});
    }
    int taskCount() const
    {
        auto rows = store::Connection::Open(QDir(program).filePath(u"kiv.mdb"_s))
                        ->Execute(u"select count(*) as n from kiv_master"_s);
        return rows.Fields(u"n"_s).toInt();
    }
    int fileCount() const { return int(QDir(ics).entryList({u"*.ics"_s}, QDir::Files).size()); }
};

} // namespace

class TestSyncWatch : public QObject
{
    Q_OBJECT

private slots:
    void syncsAtStartAndOnChanges();
    void failureToldOnce();
    void noSettingNoSync();
};

void TestSyncWatch::syncsAtStartAndOnChanges()
{
    Folder f;
    f.addTask(u"20260301100000"_s, u"first"_s);
    SyncWatch watch(f.program, [&](const QString& why) { f.told << why; });
    watch.start();
    QCOMPARE(watch.folder(), QDir(f.program).filePath(u"ics"_s));
    QCOMPARE(f.fileCount(), 1);
    // A write to kiv.mdb by anyone reaches the folder.
    f.addTask(u"20260301100001"_s, u"second"_s);
    QTRY_COMPARE_WITH_TIMEOUT(f.fileCount(), 2, 5000);
    // A file that comes into the folder (written and renamed, as vdirsyncer does) reaches the
    // tasks.
    calendar::Entry other;
    other.uid = u"other-1@elsewhere"_s;
    other.task = {{}, u"theirs"_s, u"Normal"_s, u"No"_s, u"2026-03-02"_s, u"10:00"_s, u"0"_s};
    other.lastModified = QDateTime::currentDateTimeUtc();
    const QByteArray copy = calendar::toIcs({other});
    QSaveFile out(QDir(f.ics).filePath(u"other.ics"_s));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(copy);
    QVERIFY(out.commit());
    QTRY_COMPARE_WITH_TIMEOUT(f.taskCount(), 3, 5000);
    QVERIFY2(f.told.isEmpty(), qPrintable(f.told.join(u'\n')));
    // Its own writes end in a sync that finds nothing to do: then nothing runs any more (each
    // sync replaces kiv.sync).
    const QString memory = calendar::FolderSync::memoryPathIn(f.program);
    QTest::qWait(1500);
    const QDateTime settled = QFileInfo(memory).lastModified();
    QTest::qWait(1500);
    QCOMPARE(QFileInfo(memory).lastModified(), settled);
}

void TestSyncWatch::failureToldOnce()
{
    Folder f;
    SyncWatch watch(f.program, [&](const QString& why) { f.told << why; });
    watch.start();
    QVERIFY(QDir(f.ics).removeRecursively());
    f.addTask(u"20260301100000"_s, u"first"_s);
    QTRY_COMPARE_WITH_TIMEOUT(f.told.size(), 1, 5000);
    QVERIFY2(f.told.first().contains(f.ics.section(u'/', -1)), qPrintable(f.told.first()));
    f.addTask(u"20260301100001"_s, u"second"_s);
    QTest::qWait(1000);
    QVERIFY(!watch.syncNow());
    QCOMPARE(f.told.size(), 1);
    // Back again: synced, and a later failure is told again.
    QVERIFY(QDir().mkpath(f.ics));
    QTRY_COMPARE_WITH_TIMEOUT(f.fileCount(), 2, 5000);
    QVERIFY(QDir(f.ics).removeRecursively());
    QVERIFY(!watch.syncNow());
    QCOMPARE(f.told.size(), 2);
}

void TestSyncWatch::noSettingNoSync()
{
    Folder f;
    QVERIFY(QFile::remove(SyncWatch::settingPath(f.program)));
    f.addTask(u"20260301100000"_s, u"first"_s);
    SyncWatch watch(f.program, [&](const QString& why) { f.told << why; });
    watch.start();
    QVERIFY(watch.folder().isEmpty());
    QVERIFY(watch.syncNow());
    QCOMPARE(f.fileCount(), 0);
}

QTEST_GUILESS_MAIN(TestSyncWatch)
#include "tst_syncwatch.moc"
