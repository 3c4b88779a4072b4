// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The running program's folder sync: at the start, on a change of either side, and a failure
// told once; each sync a kivdb child, one at a time, ended when it runs too long; sync.txt with
// "~" and one written while the program runs.
#include "app/filewatch.h"
#include "app/syncwatch.h"
#include "calendar/ical.h"
#include "calendar/sync.h"
#include "store/connection.h"
#include "store/schema.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace kiv;

namespace
{

struct Folder {
    QTemporaryDir root;
    QString program = root.filePath(u"program"_s);
    QString ics = root.filePath(u"program/ics"_s);
    QStringList told;
    int runs = 0;
    int good = 0;
    int recovered = 0;

    // A program folder with its task database; with a setting, its sync.txt names "ics".
    explicit Folder(bool withSetting = true)
    {
        QDir().mkpath(ics);
        store::createDatabase(QDir(program).filePath(u"kiv.mdb"_s));
        QFile setting(SyncWatch::settingPath(program));
        if (withSetting && setting.open(QIODevice::WriteOnly))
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
    QString database() const { return QDir(program).filePath(u"kiv.mdb"_s); }
    // A watch wired as the program wires it: the one watch of kiv.mdb feeds it.
    std::unique_ptr<SyncWatch> watch(const QString& kivdb = QStringLiteral(KIVDB_PATH))
    {
        auto w = std::make_unique<SyncWatch>(program, kivdb,
                                             [this](const QString& why) { told << why; });
        w->ended = [this](bool ok) {
            ++runs;
            good += ok ? 1 : 0;
        };
        w->recovered = [this] { ++recovered; };
        fileWatch = std::make_unique<FileWatch>(database());
        SyncWatch* raw = w.get();
        fileWatch->touched = [raw] { raw->databaseChanged(); };
        return w;
    }
    std::unique_ptr<FileWatch> fileWatch;
};

// A sync's own writes reach the watch of kiv.mdb once they have settled (200 ms) and make a
// run 300 ms after that: a quiet time of three times that chain, with no child running and no
// run ending, means that nothing more is coming.
constexpr int kQuietMs = 1500;

// Waits until the watch has settled (kQuietMs without a run), at most timeoutMs; false when it
// never does (a sync whose own writes made syncs without end).
bool settles(const Folder& f, const SyncWatch& watch, int timeoutMs = 20000)
{
    int last = f.runs;
    QElapsedTimer quiet;
    quiet.start();
    return QTest::qWaitFor(
        [&] {
            if (f.runs != last || watch.running()) {
                last = f.runs;
                quiet.restart();
            }
            return quiet.elapsed() >= kQuietMs;
        },
        timeoutMs);
}

} // namespace

class TestSyncWatch : public QObject
{
    Q_OBJECT

private slots:
    void syncsAtStartAndOnChanges();
    void walModeWritesReachTheFolder();
    void failureToldOnce();
    void noSettingNoSync();
    void settingFollowedWhileRunning();
    void settingThatIsAFifo();
    void oneChildAtATime();
};

void TestSyncWatch::syncsAtStartAndOnChanges()
{
    Folder f;
    f.addTask(u"20260301100000"_s, u"first"_s);
    auto watch = f.watch();
    watch->start();
    QCOMPARE(watch->folder(), QDir(f.program).filePath(u"ics"_s));
    // Off the window thread: the start returns before the child has synced.
    QVERIFY(watch->running());
    QTRY_COMPARE_WITH_TIMEOUT(f.fileCount(), 1, 5000);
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
    // Its own writes end in a sync that finds nothing to do: then nothing runs any more. The
    // last sync's writes may still make one more (a burst makes one sync, a while later), and
    // then nothing comes.
    QVERIFY2(settles(f, *watch), qPrintable(QString::number(f.runs)));
    QVERIFY(!watch->running());
}

void TestSyncWatch::walModeWritesReachTheFolder()
{
    // Another program's writes in WAL mode touch kiv.mdb-wal alone: the one watch of the
    // database sees them.
    Folder f;
    store::Connection::Open(f.database())->Execute(u"PRAGMA journal_mode=WAL"_s);
    auto watch = f.watch();
    watch->start();
    QTRY_COMPARE_WITH_TIMEOUT(f.runs, 1, 5000);
    auto db = store::Connection::Open(f.database());
    db->Execute(u"insert into kiv_master (t_id, t_desc, t_grade, t_alarm, t_snooze) values"
                " ('20260301100002', 'in WAL', 'Normal', 'No', '0')"_s);
    QTRY_COMPARE_WITH_TIMEOUT(f.fileCount(), 1, 5000);
}

void TestSyncWatch::failureToldOnce()
{
    Folder f;
    auto watch = f.watch();
    watch->start();
    QTRY_COMPARE_WITH_TIMEOUT(f.runs, 1, 5000);
    QVERIFY(QDir(f.ics).removeRecursively());
    f.addTask(u"20260301100000"_s, u"first"_s);
    QTRY_COMPARE_WITH_TIMEOUT(f.told.size(), 1, 5000);
    QVERIFY2(f.told.first().contains(f.ics.section(u'/', -1)), qPrintable(f.told.first()));
    const int failed = f.runs;
    f.addTask(u"20260301100001"_s, u"second"_s);
    // The write makes a sync of its own, which fails again without a word.
    QTRY_VERIFY_WITH_TIMEOUT(f.runs > failed && !watch->running(), 5000);
    QCOMPARE(f.told.size(), 1);
    const int runs = f.runs;
    watch->syncNow();
    QTRY_COMPARE_WITH_TIMEOUT(f.runs, runs + 1, 5000);
    QCOMPARE(f.told.size(), 1);
    // Back again: synced, and a later failure is told again.
    QVERIFY(QDir().mkpath(f.ics));
    QTRY_COMPARE_WITH_TIMEOUT(f.fileCount(), 2, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!watch->running(), 5000);
    // The run that worked again says so once, and its notification can be withdrawn.
    QCOMPARE(f.recovered, 1);
    watch->syncNow();
    QTRY_VERIFY_WITH_TIMEOUT(!watch->running(), 5000);
    QCOMPARE(f.recovered, 1);
    QVERIFY(QDir(f.ics).removeRecursively());
    watch->syncNow();
    QTRY_COMPARE_WITH_TIMEOUT(f.told.size(), 2, 5000);
    QCOMPARE(f.recovered, 1);
}

void TestSyncWatch::noSettingNoSync()
{
    Folder f(false);
    f.addTask(u"20260301100000"_s, u"first"_s);
    auto watch = f.watch();
    watch->start();
    QVERIFY(watch->folder().isEmpty());
    watch->syncNow();
    QVERIFY(!watch->running());
    // Nothing runs later either. Bounded on purpose, the wait being the check: a run that
    // should not be would start within the 500 ms of a change's way to a sync; 200 ms more.
    QVERIFY(!QTest::qWaitFor([&] { return watch->running() || f.runs > 0; }, 700));
    QCOMPARE(f.runs, 0);
    QCOMPARE(f.fileCount(), 0);
}

void TestSyncWatch::settingFollowedWhileRunning()
{
    // Written while the program runs, with the home folder as "~": followed at once.
    Folder f(false);
    f.addTask(u"20260301100000"_s, u"first"_s);
    auto watch = f.watch();
    watch->start();
    QVERIFY(watch->folder().isEmpty());
    const QString home = QDir::homePath();
    QCOMPARE(SyncWatch::folderOf(u"~/x/tasks"_s, f.program, home), home + u"/x/tasks"_s);
    QCOMPARE(SyncWatch::folderOf(u"~"_s, f.program, home), home);
    QCOMPARE(SyncWatch::folderOf(u"/abs/~x"_s, f.program, home), u"/abs/~x"_s);
    QCOMPARE(SyncWatch::folderOf(u"ics"_s, f.program, home), f.ics);
    QCOMPARE(SyncWatch::folderOf(u"~other/x"_s, f.program, home), f.program + u"/~other/x"_s);
    QSaveFile setting(SyncWatch::settingPath(f.program));
    QVERIFY(setting.open(QIODevice::WriteOnly));
    setting.write("ics\n");
    QVERIFY(setting.commit());
    QTRY_COMPARE_WITH_TIMEOUT(f.fileCount(), 1, 5000);
    // Changed in place to another folder: that one is synced.
    const QString other = f.root.filePath(u"other"_s);
    QVERIFY(QDir().mkpath(other));
    QFile again(SyncWatch::settingPath(f.program));
    QVERIFY(again.open(QIODevice::WriteOnly | QIODevice::Truncate));
    again.write(other.toUtf8() + "\n");
    again.close();
    QTRY_COMPARE_WITH_TIMEOUT(watch->folder(), other, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(QDir(other).entryList({u"*.ics"_s}, QDir::Files).size(), 1, 5000);
}

void TestSyncWatch::settingThatIsAFifo()
{
    // A FIFO named sync.txt holds nothing up.
    Folder f(false);
    QCOMPARE(::mkfifo(QFile::encodeName(SyncWatch::settingPath(f.program)).constData(), 0600), 0);
    auto watch = f.watch();
    watch->start();
    QVERIFY(watch->folder().isEmpty());
}

void TestSyncWatch::oneChildAtATime()
{
    // Changes while a sync runs make one more run after it, never two at once; a child that
    // runs too long is ended and told.
    Folder f;
    const QString slow = f.root.filePath(u"slow-kivdb"_s);
    QFile script(slow);
    QVERIFY(script.open(QIODevice::WriteOnly));
    const QString marks = f.root.filePath(u"marks"_s);
    script.write(QStringLiteral("#!/bin/sh\n"
                                "echo start >> '%1'\n"
                                "[ -e '%1.hang' ] && sleep 30\n"
                                "sleep 0.5\n"
                                "echo end >> '%1'\n"
                                "exec '%2' \"$@\"\n")
                     .arg(marks, QStringLiteral(KIVDB_PATH))
                     .toUtf8());
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    auto watch = f.watch(slow);
    watch->start();
    for (int i = 0; i < 5; ++i) {
        watch->syncNow();
        // Asks spread over the first run (a pace, not a wait for anything).
        QTest::qWait(50);
    }
    QTRY_VERIFY_WITH_TIMEOUT(f.runs >= 2, 10000);
    // Settled: the five asks made one run after the first (and the first run's own writes
    // one more, at most), each child ended before the next began.
    QVERIFY2(settles(f, *watch), qPrintable(QString::number(f.runs)));
    QVERIFY2(f.runs >= 2 && f.runs <= 3, qPrintable(QString::number(f.runs)));
    QFile log(marks);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(), QByteArray("start\nend\n").repeated(f.runs));
    const int before = f.runs;
    // Hung: ended at the limit, and told.
    QFile hang(marks + u".hang"_s);
    QVERIFY(hang.open(QIODevice::WriteOnly));
    hang.close();
    watch->timeLimitMs = 1000;
    watch->syncNow();
    QTRY_COMPARE_WITH_TIMEOUT(f.runs, before + 1, 5000);
    QCOMPARE(f.told.size(), 1);
    QVERIFY2(f.told.first().contains(u"did not end within"_s), qPrintable(f.told.first()));
}

QTEST_GUILESS_MAIN(TestSyncWatch)
#include "tst_syncwatch.moc"
