// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The tasks of a program folder and a folder of .ics files kept equal both ways.
#include "alarm/expanderlibrary.h"
#include "alarm/occurrences.h"
#include "alarm/repeatingalarms.h"
#include "base/error.h"
#include "calendar/ical.h"
#include "calendar/sync.h"
#include "store/connection.h"
#include "store/repeat.h"
#include "store/schema.h"
#include "store/synctables.h"
#include "store/tasks.h"
#include "support/child.h"
#include "support/faultlog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace kiv;
using kiv::calendar::Entry;
using kiv::calendar::FolderSync;
using kiv::calendar::Task;
using kiv::test::Child;
using kiv::test::FaultRecord;
using kiv::test::runInChild;
using kiv::test::waitChild;

namespace
{

// Runs the two-way sync between a kiv.mdb database and a folder of .ics files, then compares both
// sides. A test builds a Sides, changes the database by SQL or the folder by rewriting files,
// calls sync() and reads both sides back through tasks() and files(). The first sync leaves a
// memory file in the program folder, and later tests build on the state it left. Times are fixed
// values counted from kStart, and the database file's modification time stands for the program's
// last change. The last test repeats all this with random edits and works out the expected result
// on its own.
const QDateTime kStart(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());

// A program folder and its .ics folder.
struct Sides {
    // Has to stay the first member: the two paths below are built from it, and members are
    // initialised in the order they are declared. The folder and everything in it goes away with
    // the Sides object.
    QTemporaryDir root;
    QString program = root.filePath(u"program"_s);
    QString ics = root.filePath(u"ics"_s);

    Sides()
    {
        QDir().mkpath(program);
        QDir().mkpath(ics);
        store::createDatabase(QDir(program).filePath(u"kiv.mdb"_s));
    }
    QString database() const { return QDir(program).filePath(u"kiv.mdb"_s); }
    void exec(const QString& sql, const QVariantList& values = {}) const
    {
        store::Connection::Open(database())->Execute(sql, values);
    }
    void addTask(const QString& id, const QString& desc) const
    {
        exec(u"insert into kiv_master (t_id, t_desc, t_grade, t_alarm, t_date, t_time, t_snooze)"
             " values (?, ?, 'Normal', 'Yes', '2026-03-02', '09:30', '0')"_s,
             {id, desc});
    }
    // id -> task, every row.
    std::map<QString, Task> tasks() const
    {
        std::map<QString, Task> result;
        auto db = store::Connection::Open(database());
        for (auto rows = store::tasks::selectAll(*db); !rows.Eof(); rows.MoveNext()) {
            Task t;
            t.id = rows.Fields(u"t_id"_s).toString();
            t.desc = rows.Fields(u"t_desc"_s).toString();
            t.snooze = rows.Fields(u"t_snooze"_s).toString();
            t.time = rows.Fields(u"t_time"_s).toString();
            t.date = rows.Fields(u"t_date"_s).toString();
            t.alarm = rows.Fields(u"t_alarm"_s).toString();
            t.grade = rows.Fields(u"t_grade"_s).toString();
            result.emplace(t.id, t);
        }
        return result;
    }
    // file name -> its first entry.
    std::map<QString, Entry> files() const
    {
        std::map<QString, Entry> result;
        const QDir dir(ics);
        for (const QString& name : dir.entryList({u"*.ics"_s}, QDir::Files)) {
            QFile f(dir.filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            try {
                const auto parsed = calendar::fromIcs(f.readAll(), name, kStart);
                if (!parsed.entries.isEmpty())
                    result.emplace(name, parsed.entries.first());
            } catch (const Error&) {
                // Not a task: the test that wrote it looks at it itself.
            }
        }
        return result;
    }
    void writeFile(const QString& name, const Entry& entry) const
    {
        QFile f(QDir(ics).filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(calendar::toIcs({entry}));
    }
    // When the program's side was last changed, as the sync reads it.
    void setDatabaseTime(const QDateTime& when) const
    {
        QFile f(database());
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
    }
    int pairCount() const
    {
        auto db = store::Connection::Open(database());
        return int(store::calendar::pairs(*db, QFileInfo(ics).absoluteFilePath()).size());
    }
    FolderSync::Result sync(const QDateTime& now = kStart) const
    {
        return FolderSync(program, ics).run(now);
    }
};

// An entry as another calendar program might write it: it has a uid but no task id. The task's
// values stand in the order id, description, grade, alarm, date, time, snooze.
Entry newEntry(const QString& uid, const QString& desc, const QDateTime& modified)
{
    Entry e;
    e.uid = uid;
    e.task = {QString(), desc, u"Normal"_s, u"Yes"_s, u"2026-03-02"_s, u"09:30"_s, u"0"_s};
    e.lastModified = modified;
    e.dtstamp = modified;
    return e;
}

// Returns the first file in name order whose entry has this description, or an empty name. Tests
// therefore keep their descriptions distinct.
QString fileOf(const Sides& s, const QString& desc)
{
    for (const auto& [name, e] : s.files())
        if (e.task.desc == desc)
            return name;
    return {};
}

// The database's counterpart to fileOf(), with the same limit: the first match by id, or an empty
// string.
QString idOf(const Sides& s, const QString& desc)
{
    for (const auto& [id, t] : s.tasks())
        if (t.desc == desc)
            return id;
    return {};
}

QStringList descs(const std::map<QString, Task>& tasks)
{
    QStringList list;
    for (const auto& [id, t] : tasks)
        list << t.desc;
    // The map comes in id order, and an id given during a sync is not known to the test, so the
    // texts are sorted to be comparable.
    list.sort();
    return list;
}

// Both sides hold the same tasks, column for column.
void verifyEqual(const Sides& s)
{
    QStringList db, folder;
    // Leaves out the id and the file name, which differ between the sides by nature. All other
    // columns count, so a mark or a time lost on the way shows as well.
    const auto line = [](const Task& t) {
        return QStringList{t.desc, t.grade, t.alarm, t.date, t.time, t.snooze}.join(u'|');
    };
    for (const auto& [id, t] : s.tasks())
        db << line(t);
    for (const auto& [name, e] : s.files())
        folder << line(e.task);
    db.sort();
    folder.sort();
    // Lists are compared, not sets, so a task doubled on one side is found. A failure leaves only
    // this function; a caller that must stop has to ask QTest::currentTestFailed().
    QCOMPARE(folder, db);
}

// Both sides hold the same rules: each task's (kiv_repeat) is its file's, and a task marked
// done has none in its file.
int verifyRulesEqual(const Sides& s)
{
    QStringList db, folder;
    auto conn = store::Connection::Open(s.database());
    for (const auto& [id, t] : s.tasks()) {
        const auto rule = store::repeat::rule(*conn, id);
        if (rule && t.snooze != u"1"_s)
            db << t.desc + u' ' + rule->text + u' ' + rule->start + u' ' +
                      store::repeat::skipped(*conn, id).join(u',');
    }
    for (const auto& [name, e] : s.files())
        if (e.task.repeat)
            folder << e.task.desc + u' ' + e.task.repeat->rule + u' ' + e.task.repeat->start +
                          u' ' + e.task.repeat->skipped.join(u',');
    db.sort();
    folder.sort();
    [&] { QCOMPARE(folder, db); }();
    return int(db.size());
}

// One sync in a child process of the test, killed (SIGKILL) at its step killAt (counted from 0
// over every step it passes; negative: never). Not waited for.
pid_t startChild(const Sides& s, const QDateTime& now, int killAt, int lockWaitMs = 10000)
{
    return kiv::test::startChild([&s, &now, killAt, lockWaitMs] {
        int seen = 0;
        FolderSync sync(s.program, s.ics);
        sync.lockWaitMs = lockWaitMs;
        sync.killPoint = [&](const QString&) {
            if (seen++ == killAt)
                ::raise(SIGKILL);
        };
        try {
            sync.run(now);
        } catch (const Error& error) {
            return error.kind() == Error::Kind::Locked ? 4 : 1;
        }
        return 0;
    });
}

Child syncInChild(const Sides& s, const QDateTime& now, int killAt)
{
    return waitChild(startChild(s, now, killAt));
}

// After a killed run: the database rolled back (by the next reader, as the program's next
// start does) and its time set again as the test has it.
void afterKill(const Sides& s, const QDateTime& dbTime)
{
    (void)s.tasks();
    s.setDatabaseTime(dbTime);
}

// What a killed writer may have left in the folder.
QStringList leftovers(const Sides& s)
{
    return QDir(s.ics).entryList({u"*.new-*"_s}, QDir::Files | QDir::Hidden | QDir::System);
}

// A file of the folder with its times, as another client writes it.
QByteArray icsOf(const QString& uid, const QString& summary, const QByteArrayList& more = {})
{
    QByteArrayList lines{"BEGIN:VCALENDAR",
                         "VERSION:2.0",
                         "PRODID:-//test//EN",
                         "BEGIN:VTODO",
                         "UID:" + uid.toUtf8(),
                         "DTSTAMP:20260301T100000Z",
                         "SUMMARY:" + summary.toUtf8()};
    lines << more << "END:VTODO"
          << "END:VCALENDAR";
    return lines.join("\r\n") + "\r\n";
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Both sides after a first sync, then changed on both: an edit on each side, an edit on both
// (the folder's later), a deletion on each side, a new task on each side.
void prepareBusyRound(Sides& s)
{
    for (const QString& d :
         {u"edit here"_s, u"edit there"_s, u"edit both"_s, u"delete here"_s, u"delete there"_s})
        s.addTask(u"2026030110%1"_s.arg(s.tasks().size(), 4, 10, QLatin1Char('0')), d);
    s.writeFile(u"phone-1.ics"_s, newEntry(u"phone-1"_s, u"from the phone"_s, kStart));
    s.sync();
    s.exec(u"update kiv_master set t_desc = 'edited here' where t_desc = 'edit here'"_s);
    s.exec(u"update kiv_master set t_desc = 'both, here' where t_desc = 'edit both'"_s);
    s.exec(u"delete from kiv_master where t_desc = 'delete here'"_s);
    s.addTask(u"20260301200000"_s, u"new here"_s);
    const QDateTime later(QDate(2030, 1, 1), QTime(0, 0), QTimeZone::utc());
    for (const auto& [name, e] : s.files()) {
        Entry changed = e;
        changed.lastModified = later;
        if (e.task.desc == u"edit there"_s) {
            changed.task.desc = u"edited there"_s;
            s.writeFile(name, changed);
        } else if (e.task.desc == u"edit both"_s) {
            changed.task.desc = u"both, there"_s;
            s.writeFile(name, changed);
        } else if (e.task.desc == u"delete there"_s) {
            QFile::remove(QDir(s.ics).filePath(name));
        }
    }
    s.writeFile(u"new-there.ics"_s, newEntry(u"new-there"_s, u"new there"_s, later));
    s.setDatabaseTime(kStart.addDays(1));
}

} // namespace

class TestSync : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstSyncWritesAndTakesBoth();
    void oneSideChangedWins();
    void conflictKeepsBoth_data();
    void conflictKeepsBoth();
    void deletion_data();
    void deletion();
    void badFileIsLeftAlone();
    void missingFolderChangesNothing();
    void randomEditsLoseNothing();
    void randomRunsKilledAndRacing();
    void hostileFilesAreNamed_data();
    void hostileFilesAreNamed();
    void killedAtEveryStep();
    void twoSyncsAtOnce();
    void secondSyncWaitsOrIsBusy();
    void fullAndReadOnlyDisk();
    void repeatingTasksKeepTheirRule();
    void sideFilesReadOnceThenLost();
    void sideFilesThatAreFifos();
    void blankDescriptionSyncs();
    void filesArePrivate();
};

void TestSync::firstSyncWritesAndTakesBoth()
{
    Sides s;
    s.addTask(u"20260301100000"_s, u"mine\r\nsecond line\tand ä"_s);
    s.writeFile(u"other.ics"_s, newEntry(u"other-1@elsewhere"_s, u"theirs"_s, kStart));
    const auto r = s.sync();
    QVERIFY2(r.notes.isEmpty(), qPrintable(r.notes.join(u'\n')));
    QCOMPARE(r.toFolder, 1);
    QCOMPARE(r.fromFolder, 1);
    verifyEqual(s);
    QCOMPARE(descs(s.tasks()), QStringList({u"mine\r\nsecond line\tand ä"_s, u"theirs"_s}));
    // A second run finds nothing to do, and writes nothing: the program's watch of kiv.mdb
    // sees no write of its own sync.
    const QDateTime written = QFileInfo(s.database()).lastModified();
    // Time passes, so that a write would show in the file's time: a wait that is the point.
    QTest::qWait(20);
    const auto again = s.sync();
    QCOMPARE(QFileInfo(s.database()).lastModified(), written);
    QCOMPARE(again.toFolder + again.fromFolder + again.deletedFiles + again.deletedTasks, 0);
    // What it remembers is in kiv.mdb, in a table of its own; no side file is written.
    QCOMPARE(s.pairCount(), 2);
    QVERIFY(!QFile::exists(FolderSync::memoryPathIn(s.program)));
}

void TestSync::oneSideChangedWins()
{
    Sides s;
    s.addTask(u"20260301100000"_s, u"a"_s);
    s.addTask(u"20260301100001"_s, u"b"_s);
    s.sync();
    // a changed in the program, b in the folder: snoozed there (ACKNOWLEDGED).
    s.exec(u"update kiv_master set t_desc = ? where t_id = ?"_s, {u"a2"_s, u"20260301100000"_s});
    Entry b = s.files().at(fileOf(s, u"b"_s));
    b.task.snooze = u"1"_s;
    b.lastModified = kStart.addSecs(-86400); // older than the program's change: alone, it wins
    s.writeFile(fileOf(s, u"b"_s), b);
    const auto r = s.sync();
    // Both sides were changed, but not the same task. Conflicts are counted per task, so there is
    // none here.
    QCOMPARE(r.conflicts, 0);
    verifyEqual(s);
    const auto tasks = s.tasks();
    QCOMPARE(tasks.at(u"20260301100000"_s).desc, u"a2"_s);
    QCOMPARE(tasks.at(u"20260301100001"_s).snooze, u"1"_s);
    // Still two tasks: a change on one side replaces the old version and leaves no copy.
    QCOMPARE(tasks.size(), std::size_t(2));
}

void TestSync::conflictKeepsBoth_data()
{
    QTest::addColumn<int>("fileOffset");
    QTest::addColumn<bool>("fileWins");
    // The offset is in seconds from the program's change, so the file's version is one hour later
    // or one hour earlier.
    QTest::newRow("file later") << 3600 << true;
    QTest::newRow("program later") << -3600 << false;
}

// Changes one task on both sides between two syncs. With kStart at 12:00, the program's change
// counts as 14:00, the file's as 15:00 or 13:00, and the sync runs at 16:00. The later version
// wins, and the other stays as a separate task with the conflict mark before its text.
void TestSync::conflictKeepsBoth()
{
    QFETCH(int, fileOffset);
    QFETCH(bool, fileWins);
    Sides s;
    s.addTask(u"20260301100000"_s, u"base"_s);
    s.sync();
    const QString name = fileOf(s, u"base"_s);
    s.exec(u"update kiv_master set t_desc = ?"_s, {u"program"_s});
    const QDateTime dbTime = kStart.addSecs(7200);
    // Has to follow the update, which sets the file's time to the real present and would make the
    // comparison with the entry's time meaningless.
    s.setDatabaseTime(dbTime);
    Entry e = s.files().at(name);
    e.task.desc = u"folder"_s;
    e.lastModified = dbTime.addSecs(fileOffset);
    s.writeFile(name, e);
    const auto r = s.sync(dbTime.addSecs(7200));
    QCOMPARE(r.conflicts, 1);
    verifyEqual(s);
    const QString winner = fileWins ? u"folder"_s : u"program"_s;
    const QString loser = fileWins ? u"program"_s : u"folder"_s;
    QStringList both{winner, FolderSync::conflictMark() + loser};
    both.sort();
    QCOMPARE(descs(s.tasks()), both);
    // The winner keeps the task's identity on both sides.
    QCOMPARE(idOf(s, winner), u"20260301100000"_s);
    QCOMPARE(fileOf(s, winner), name);
    // The marked copy was written to both sides in the run before. It must now count as known, or
    // each sync would produce more copies.
    const auto again = s.sync(dbTime.addSecs(7300));
    QCOMPARE(again.conflicts + again.toFolder + again.fromFolder, 0);
}

void TestSync::deletion_data()
{
    QTest::addColumn<bool>("deleteInProgram");
    QTest::addColumn<bool>("otherChanged");
    QTest::addColumn<QStringList>("expected");
    // The last column lists what is left besides the bystander. A deletion goes through only if
    // the other side left the task unchanged; otherwise the changed version comes back on both
    // sides.
    QTest::newRow("program deletes, folder unchanged") << true << false << QStringList();
    QTest::newRow("program deletes, folder changed") << true << true << QStringList{u"new"_s};
    QTest::newRow("folder deletes, program unchanged") << false << false << QStringList();
    QTest::newRow("folder deletes, program changed") << false << true << QStringList{u"new"_s};
}

void TestSync::deletion()
{
    QFETCH(bool, deleteInProgram);
    QFETCH(bool, otherChanged);
    QFETCH(QStringList, expected);
    Sides s;
    s.addTask(u"20260301100000"_s, u"old"_s);
    // Never touched, so it must survive all four cases. It also keeps both sides from being empty
    // after a deletion.
    s.addTask(u"20260301100009"_s, u"bystander"_s);
    s.sync();
    // Looked up before anything is deleted or renamed, because fileOf() searches by the
    // description.
    const QString name = fileOf(s, u"old"_s);
    if (deleteInProgram) {
        s.exec(u"delete from kiv_master where t_id = ?"_s, {u"20260301100000"_s});
        if (otherChanged) {
            Entry e = s.files().at(name);
            e.task.desc = u"new"_s;
            // The entry keeps the lastModified it was read with, so the sync has to notice the new
            // text without a newer time in the entry.
            s.writeFile(name, e);
        }
    } else {
        QVERIFY(QFile::remove(QDir(s.ics).filePath(name)));
        if (otherChanged)
            s.exec(u"update kiv_master set t_desc = ? where t_id = ?"_s,
                   {u"new"_s, u"20260301100000"_s});
    }
    s.sync();
    verifyEqual(s);
    // QFETCH makes a local copy, so adding to it does not alter the test's data.
    expected << u"bystander"_s;
    expected.sort();
    QCOMPARE(descs(s.tasks()), expected);
}

void TestSync::badFileIsLeftAlone()
{
    Sides s;
    s.addTask(u"20260301100000"_s, u"kept"_s);
    s.sync();
    // Has to be fetched while the file is still a calendar: files() skips what it cannot parse, so
    // the name could not be found afterwards.
    const QString name = fileOf(s, u"kept"_s);
    const QString path = QDir(s.ics).filePath(name);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("this is no calendar\n");
    f.close();
    // A new task beside the bad file shows that the run carries on: it must reach the folder in
    // the same sync.
    s.addTask(u"20260301100005"_s, u"more"_s);
    const auto r = s.sync();
    // Exactly one note, and it names the file, so the user can tell which one was passed over.
    QCOMPARE(r.notes.size(), 1);
    QVERIFY2(r.notes.first().contains(name), qPrintable(r.notes.first()));
    // The file is not taken for a deletion, and not overwritten; the rest goes on.
    QCOMPARE(descs(s.tasks()), QStringList({u"kept"_s, u"more"_s}));
    QFile back(path);
    QVERIFY(back.open(QIODevice::ReadOnly));
    QCOMPARE(back.readAll(), QByteArray("this is no calendar\n"));
    QVERIFY(!fileOf(s, u"more"_s).isEmpty());
}

// A folder that is gone is not an empty folder. The sync has to throw, and must neither create the
// folder nor write its memory: a memory made now would record a state that the two sides never
// shared.
void TestSync::missingFolderChangesNothing()
{
    Sides s;
    s.addTask(u"20260301100000"_s, u"kept"_s);
    QVERIFY(QDir(s.ics).removeRecursively());
    QVERIFY_THROWS_EXCEPTION(Error, s.sync());
    QVERIFY(!QFile::exists(FolderSync::memoryPathIn(s.program)));
    QVERIFY(!QFileInfo::exists(s.ics));
    QCOMPARE(descs(s.tasks()), QStringList{u"kept"_s});
}

// How one round's sync is run: the plain run, or one killed and run again, or two at once.
// What a runner adds itself (a third party's file between two runs) goes into expected.
using Runner =
    std::function<FolderSync::Result(const Sides& s, const QDateTime& now, const QDateTime& dbTime,
                                     QRandomGenerator& rng, QStringList& expected)>;

FolderSync::Result plainRun(const Sides& s, const QDateTime& now, const QDateTime&,
                            QRandomGenerator&, QStringList&)
{
    return s.sync(now);
}

// Random edits, additions and deletions on both sides between syncs, against what the rules
// say must be left: every version that was not deleted over an unchanged one survives, once.
// countRules: every rule must be met somewhere (the plain runs; a killed run's work is done
// by a child the counts do not see).
void simulate(quint32 seeds, const Runner& runner, bool countRules)
{
    // Every rule is met somewhere in the runs.
    FolderSync::Result seen;
    int repeating = 0; // repeating tasks seen after the rounds
    for (quint32 seed = 1; seed <= seeds; ++seed) {
        QRandomGenerator rng(seed);
        Sides s;
        int serial = 0;
        const auto fresh = [&] { return u"v%1"_s.arg(++serial); };
        qint64 nextId = 20250101000000;
        QDateTime clock = kStart;
        for (int round = 0; round < 25; ++round) {
            // What both sides held after the last sync: desc -> (id, file).
            std::map<QString, std::pair<QString, QString>> base;
            for (const auto& [id, t] : s.tasks())
                base[t.desc].first = id;
            for (const auto& [name, e] : s.files())
                base[e.task.desc].second = name;
            std::map<QString, QString> dbNow, fileNow; // id -> desc, file -> desc
            for (const auto& [desc, where] : base) {
                dbNow[where.first] = desc;
                fileNow[where.second] = desc;
            }
            QStringList created;
            clock = clock.addSecs(10000);
            const QDateTime dbTime = clock;
            const int ops = rng.bounded(5);
            for (int op = 0; op < ops; ++op) {
                const int kind = rng.bounded(6);
                if (kind == 0) {
                    const QString id = QString::number(nextId++), d = fresh();
                    s.addTask(id, d);
                    // Some repeat: every day, or on weekdays with one skipped, from 2030 on.
                    if (const int repeats = rng.bounded(3); repeats > 0) {
                        s.exec(u"update kiv_master set t_date = '2030-05-15' where t_id = ?"_s,
                               {id});
                        auto db = store::Connection::Open(s.database());
                        store::repeat::writeRule(
                            *db, id,
                            {repeats == 1 ? u"FREQ=DAILY;WKST=MO"_s
                                          : u"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;WKST=MO"_s,
                             u"2030-05-15T09:30"_s});
                        if (repeats == 2)
                            store::repeat::writeSkipped(*db, id, {u"2030-05-16T09:30"_s});
                    }
                    created << d;
                } else if (kind == 1 && !dbNow.empty()) {
                    auto it = std::next(dbNow.begin(), rng.bounded(int(dbNow.size())));
                    it->second = fresh();
                    s.exec(u"update kiv_master set t_desc = ?, t_snooze = ? where t_id = ?"_s,
                           {it->second, rng.bounded(2) ? u"1"_s : u"0"_s, it->first});
                } else if (kind == 2 && !dbNow.empty()) {
                    auto it = std::next(dbNow.begin(), rng.bounded(int(dbNow.size())));
                    s.exec(u"delete from kiv_master where t_id = ?"_s, {it->first});
                    dbNow.erase(it);
                } else if (kind == 3) {
                    const QString d = fresh();
                    s.writeFile(u"x%1.ics"_s.arg(serial),
                                newEntry(u"x%1@elsewhere"_s.arg(serial), d, clock));
                    created << d;
                } else if (kind == 4 && !fileNow.empty()) {
                    auto it = std::next(fileNow.begin(), rng.bounded(int(fileNow.size())));
                    Entry e = s.files().at(it->first);
                    it->second = e.task.desc = fresh();
                    e.task.snooze = rng.bounded(2) ? u"1"_s : u"0"_s;
                    // Earlier or later than the program's side, never the same second.
                    const int offset = 1 + rng.bounded(3600);
                    e.lastModified = dbTime.addSecs(rng.bounded(2) ? offset : -offset);
                    s.writeFile(it->first, e);
                } else if (kind == 5 && !fileNow.empty()) {
                    auto it = std::next(fileNow.begin(), rng.bounded(int(fileNow.size())));
                    QFile::remove(QDir(s.ics).filePath(it->first));
                    fileNow.erase(it);
                }
            }
            // What must be left: desc -> true, and the files' versions that win or lose.
            QStringList expected = created;
            for (const auto& [desc, where] : base) {
                const auto d = dbNow.find(where.first);
                const auto f = fileNow.find(where.second);
                const bool hasD = d != dbNow.end(), hasF = f != fileNow.end();
                const bool dChanged = hasD && d->second != desc;
                const bool fChanged = hasF && f->second != desc;
                if (dChanged && fChanged) {
                    const Entry e = s.files().at(where.second);
                    const bool fileWins = e.lastModified > dbTime;
                    expected << (fileWins ? f->second : d->second)
                             << FolderSync::conflictMark() + (fileWins ? d->second : f->second);
                } else if (dChanged) {
                    expected << d->second;
                } else if (fChanged) {
                    expected << f->second;
                } else if (hasD && hasF) {
                    expected << desc;
                }
            }
            s.setDatabaseTime(dbTime);
            const auto r = runner(s, clock.addSecs(5000), dbTime, rng, expected);
            expected.sort();
            QVERIFY2(r.notes.isEmpty(), qPrintable(r.notes.join(u'\n')));
            seen.conflicts += r.conflicts;
            seen.deletedFiles += r.deletedFiles;
            seen.deletedTasks += r.deletedTasks;
            seen.fromFolder += r.fromFolder;
            seen.toFolder += r.toFolder;
            const QString where = u"seed %1 round %2"_s.arg(seed).arg(round);
            const QStringList actual = descs(s.tasks());
            if (actual != expected)
                QFAIL(qPrintable(where + u": "_s + actual.join(u',') + u" != "_s +
                                 expected.join(u',')));
            verifyEqual(s);
            repeating += verifyRulesEqual(s);
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(where));
            if (!leftovers(s).isEmpty())
                QFAIL(qPrintable(where + u": left behind: "_s + leftovers(s).join(u',')));
        }
    }
    QVERIFY(repeating > 20);
    if (!countRules)
        return;
    QVERIFY(seen.conflicts > 10);
    QVERIFY(seen.deletedFiles > 5);
    QVERIFY(seen.deletedTasks > 5);
    QVERIFY(seen.fromFolder > 5);
    QVERIFY(seen.toFolder > 5);
    qInfo("%d conflicts, %d files and %d tasks deleted", seen.conflicts, seen.deletedFiles,
          seen.deletedTasks);
}

void TestSync::randomEditsLoseNothing()
{
    simulate(30, plainRun, true);
}

void TestSync::randomRunsKilledAndRacing()
{
    // Each round's sync is killed at a random step and run again, or run twice at once, with
    // the other side's files written between runs (the simulation's third party): the end is
    // what one plain run leaves.
    int killed = 0, raced = 0, thirds = 0;
    simulate(
        12,
        [&](const Sides& s, const QDateTime& now, const QDateTime& dbTime, QRandomGenerator& rng,
            QStringList& expected) {
            if (rng.bounded(2) == 0) {
                if (syncInChild(s, now, int(rng.bounded(12))) == Child::Killed) {
                    ++killed;
                    afterKill(s, dbTime);
                }
                // Between the killed run and the next, another client adds a file.
                if (rng.bounded(2) == 0) {
                    const QString d = u"third %1"_s.arg(++thirds);
                    s.writeFile(u"third-%1.ics"_s.arg(thirds),
                                newEntry(u"third-%1@elsewhere"_s.arg(thirds), d, now));
                    expected << d;
                }
            } else {
                const pid_t a = startChild(s, now, -1);
                const pid_t b = startChild(s, now, -1);
                const Child ea = waitChild(a), eb = waitChild(b);
                if (ea != Child::Done || eb != Child::Done)
                    qWarning("a racing sync failed");
                ++raced;
                // The second of the two ran on what the first had done: its time is the test's.
                s.setDatabaseTime(dbTime);
            }
            // Whatever the children did, a plain run now ends the round as the rules say.
            return s.sync(now);
        },
        false);
    QVERIFY(killed > 20);
    QVERIFY(raced > 20);
    QVERIFY(thirds > 10);
}

void TestSync::hostileFilesAreNamed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    QTest::newRow("200,000 nested components") << u"nested"_s << u"nests components deeper"_s;
    QTest::newRow("symlink to /dev/zero") << u"zero"_s << u"not a regular file"_s;
    QTest::newRow("FIFO") << u"fifo"_s << u"not a regular file"_s;
    QTest::newRow("symlink to a FIFO") << u"fifolink"_s << u"not a regular file"_s;
    QTest::newRow("24 MB line") << u"line24"_s << u"larger than 16 MB"_s;
    QTest::newRow("9 MB line") << u"line9"_s << u"is longer than"_s;
    QTest::newRow("30,000 components") << u"many"_s << u"more than 20000 components"_s;
    QTest::newRow("minutely since 2000, 2,000 EXDATEs") << u"exdates"_s << QString();
}

void TestSync::hostileFilesAreNamed()
{
    // Beside a normal file, each hostile one is refused by name, the normal one synced, and
    // the run ends in bounded time.
    QFETCH(QString, kind);
    QFETCH(QString, said);
    FaultRecord record(u"sync folder holds a hostile file: "_s +
                       QString::fromLatin1(QTest::currentDataTag()));
    Sides s;
    s.writeFile(u"normal.ics"_s, newEntry(u"normal-1"_s, u"normal"_s, kStart));
    const QString path = QDir(s.ics).filePath(u"hostile.ics"_s);
    const QByteArray head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n";
    if (kind == u"nested"_s) {
        writeBytes(path, head + QByteArray("BEGIN:VTODO\r\n").repeated(200000) +
                             QByteArray("END:VTODO\r\n").repeated(200000) + "END:VCALENDAR\r\n");
        // Within the size bound, so that the nesting itself is what is refused.
        QVERIFY(QFileInfo(path).size() < 16 * 1024 * 1024);
    } else if (kind == u"zero"_s) {
        QCOMPARE(::symlink("/dev/zero", QFile::encodeName(path).constData()), 0);
    } else if (kind == u"fifo"_s) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == u"fifolink"_s) {
        const QByteArray fifo = QFile::encodeName(s.root.filePath(u"fifo"_s));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        QCOMPARE(::symlink(fifo.constData(), QFile::encodeName(path).constData()), 0);
    } else if (kind == u"line24"_s || kind == u"line9"_s) {
        const int mb = kind == u"line24"_s ? 24 : 9;
        writeBytes(path, icsOf(u"long"_s, QString(mb * 1024 * 1024, u'a')));
    } else if (kind == u"many"_s) {
        QByteArray items;
        for (int i = 0; i < 30000; ++i)
            items += "BEGIN:VTODO\r\nUID:m" + QByteArray::number(i) + "\r\nEND:VTODO\r\n";
        writeBytes(path, head + items + "END:VCALENDAR\r\n");
    } else if (kind == u"exdates"_s) {
        QByteArrayList more{"DTSTART:20000101T000000Z", "RRULE:FREQ=MINUTELY"};
        for (int i = 0; i < 2000; ++i)
            more << QStringLiteral("EXDATE:2000%1T%2Z")
                        .arg(QDate(2000, 1, 1).addDays(i / 1440).toString(u"MMdd"_s),
                             QTime(0, 0).addSecs(60 * (i % 1440)).toString(u"HHmmss"_s))
                        .toLatin1();
        more << "BEGIN:VALARM"
             << "ACTION:DISPLAY"
             << "TRIGGER:PT0M"
             << "DESCRIPTION:x"
             << "END:VALARM";
        writeBytes(path, icsOf(u"often"_s, u"often"_s, more));
    }
    QElapsedTimer timer;
    timer.start();
    // In a child: a crash or a hang is seen as one, not as the test's end.
    const Child ended = runInChild(
        [&s] {
            const auto r = s.sync();
            QFile out(s.root.filePath(u"notes"_s));
            if (!out.open(QIODevice::WriteOnly))
                return 2;
            out.write(r.notes.join(u'\n').toUtf8());
            out.close();
            return 0;
        },
        60);
    QCOMPARE(ended, Child::Done);
    qInfo("%s: %lld ms", qPrintable(kind), qint64(timer.elapsed()));
    QVERIFY(timer.elapsed() < 20000);
    QFile in(s.root.filePath(u"notes"_s));
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QString notes = QString::fromUtf8(in.readAll());
    QVERIFY(descs(s.tasks()).contains(u"normal"_s));
    if (said.isEmpty()) {
        // Bounded, and taken.
        QVERIFY(descs(s.tasks()).contains(u"often"_s));
    } else {
        QVERIFY2(notes.contains(u"hostile.ics"_s) && notes.contains(said), qPrintable(notes));
        QCOMPARE(int(s.tasks().size()), 1);
    }
}

void TestSync::killedAtEveryStep()
{
    // A kill at every step of a busy run, then a run to its end: the same tasks and files as
    // one run left alone, none lost, doubled or brought back, and nothing left behind.
    Sides plain;
    prepareBusyRound(plain);
    plain.sync(kStart.addDays(2));
    const QStringList expected = descs(plain.tasks());
    QVERIFY(expected.contains(FolderSync::conflictMark() + u"both, here"_s));
    QVERIFY(!expected.contains(u"delete here"_s) && !expected.contains(u"delete there"_s));
    int step = 0;
    for (;; ++step) {
        FaultRecord record(u"sync killed at its step %1"_s.arg(step + 1));
        Sides s;
        prepareBusyRound(s);
        const Child child = syncInChild(s, kStart.addDays(2), step);
        if (child == Child::Done)
            break;
        QCOMPARE(child, Child::Killed);
        afterKill(s, kStart.addDays(1));
        const auto r = s.sync(kStart.addDays(2));
        QVERIFY2(r.notes.isEmpty(), qPrintable(r.notes.join(u'\n')));
        const QStringList actual = descs(s.tasks());
        QVERIFY2(actual == expected, qPrintable(u"step %1: "_s.arg(step) + actual.join(u',')));
        verifyEqual(s);
        QVERIFY2(leftovers(s).isEmpty(), qPrintable(leftovers(s).join(u',')));
        // And nothing more to do.
        const auto again = s.sync(kStart.addDays(2));
        QCOMPARE(again.toFolder + again.fromFolder + again.deletedFiles + again.deletedTasks, 0);
    }
    // Every step was met: the folder read, the tasks, each file, each deletion, the commit.
    QVERIFY2(step >= 8, qPrintable(QString::number(step)));
}

void TestSync::twoSyncsAtOnce()
{
    // Two runs of one program folder at once (the running program and a kivdb sync): one
    // after the other, nothing doubled.
    for (int round = 0; round < 10; ++round) {
        FaultRecord record(u"two syncs at once, round %1"_s.arg(round + 1));
        Sides s;
        prepareBusyRound(s);
        for (int i = 0; i < 10; ++i)
            s.writeFile(u"more-%1.ics"_s.arg(i),
                        newEntry(u"more-%1"_s.arg(i), u"more %1"_s.arg(i), kStart));
        const pid_t a = startChild(s, kStart.addDays(2), -1);
        const pid_t b = startChild(s, kStart.addDays(2), -1);
        QCOMPARE(waitChild(a), Child::Done);
        QCOMPARE(waitChild(b), Child::Done);
        const QStringList all = descs(s.tasks());
        QCOMPARE(QSet<QString>(all.begin(), all.end()).size(), all.size());
        QCOMPARE(int(all.size()), 10 + 7);
        verifyEqual(s);
    }
}

void TestSync::secondSyncWaitsOrIsBusy()
{
    Sides s;
    s.addTask(u"20260301100000"_s, u"kept"_s);
    // Another sync holds the program folder.
    const int fd = ::open(QFile::encodeName(s.program).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(fd >= 0);
    QCOMPARE(::flock(fd, LOCK_EX), 0);
    FolderSync sync(s.program, s.ics);
    sync.lockWaitMs = 300;
    try {
        sync.run(kStart);
        QFAIL("a second sync ran beside the first");
    } catch (const Error& error) {
        QCOMPARE(error.kind(), Error::Kind::Locked);
        QVERIFY2(error.message().contains(u"Another sync"_s), qPrintable(error.message()));
    }
    QCOMPARE(int(s.files().size()), 0);
    // Let go while the second waits: it runs.
    sync.lockWaitMs = 5000;
    const pid_t child = kiv::test::startChild([] {
        ::usleep(300 * 1000);
        return 0;
    });
    bool letGo = false;
    QTimer::singleShot(300, [fd, &letGo] {
        ::close(fd);
        letGo = true;
    });
    QTRY_VERIFY(letGo);
    waitChild(child);
    QCOMPARE(sync.run(kStart).toFolder, 1);
}

void TestSync::fullAndReadOnlyDisk()
{
    // The sync folder on a small file system of its own, filled up, then made read-only:
    // the files fail by name with the system's words, good files stay whole, no empty file
    // is written, and a later run with room writes them all.
    Sides s;
    const QString disk = s.root.filePath(u"disk"_s);
    QVERIFY(QDir().mkpath(disk));
    QProcess mount;
    mount.start(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=512k"_s, u"tmpfs"_s, disk});
    QVERIFY(mount.waitForFinished());
    QVERIFY2(mount.exitCode() == 0, "cannot mount a tmpfs (root needed)");
    const auto unmount = qScopeGuard([&] { QProcess::execute(u"umount"_s, {u"-l"_s, disk}); });
    FaultRecord record(u"sync folder on a full, then read-only disk"_s);
    const QString ics = QDir(disk).filePath(u"ics"_s);
    QVERIFY(QDir().mkpath(ics));
    s.addTask(u"20260301100000"_s, u"first"_s);
    QVERIFY(FolderSync(s.program, ics).run(kStart).notes.isEmpty());
    const QStringList before = QDir(ics).entryList({u"*.ics"_s}, QDir::Files);
    QCOMPARE(before.size(), 1);
    QFile good(QDir(ics).filePath(before.first()));
    QVERIFY(good.open(QIODevice::ReadOnly));
    const QByteArray goodBytes = good.readAll();
    good.close();
    // Full.
    {
        QFile fill(QDir(disk).filePath(u"fill"_s));
        QVERIFY(fill.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (fill.write(block) == block.size() && fill.flush()) {
        }
    }
    for (int i = 1; i <= 40; ++i)
        s.addTask(u"202603011001%1"_s.arg(i, 2, 10, QLatin1Char('0')), u"task %1"_s.arg(i));
    s.exec(u"update kiv_master set t_desc = 'first changed' where t_desc = 'first'"_s);
    const auto full = FolderSync(s.program, ics).run(kStart);
    QVERIFY(!full.notes.isEmpty());
    QVERIFY2(full.notes.first().contains(u"No space left on device"_s),
             qPrintable(full.notes.first()));
    QVERIFY(full.toFolder < 41);
    for (const QFileInfo& f : QDir(ics).entryInfoList({u"*"_s}, QDir::Files | QDir::Hidden))
        QVERIFY2(f.size() > 0 && !f.fileName().contains(u".new-"_s), qPrintable(f.fileName()));
    QFile still(good.fileName());
    QVERIFY(still.open(QIODevice::ReadOnly));
    QCOMPARE(still.readAll(), goodBytes);
    still.close();
    // kivdb export on the full disk: refused, non-zero, the old backup whole.
    const QString backup = QDir(disk).filePath(u"backup.ics"_s);
    QProcess kivdb;
    kivdb.start(QStringLiteral(KIVDB_PATH), {u"export"_s, backup, s.program});
    QVERIFY(kivdb.waitForFinished());
    QVERIFY(kivdb.exitCode() != 0);
    QVERIFY2(kivdb.readAllStandardError().contains("No space left on device"), "export");
    QVERIFY(!QFileInfo::exists(backup));
    // Read-only.
    QVERIFY(QFile::remove(QDir(disk).filePath(u"fill"_s)));
    QCOMPARE(QProcess::execute(u"mount"_s, {u"-o"_s, u"remount,ro"_s, disk}), 0);
    const auto ro = FolderSync(s.program, ics).run(kStart);
    QVERIFY(!ro.notes.isEmpty());
    QVERIFY2(ro.notes.join(u'\n').contains(u"Read-only file system"_s),
             qPrintable(ro.notes.join(u'\n')));
    // Room again: every task reaches the folder, the changed one too, nothing doubled.
    QCOMPARE(QProcess::execute(u"mount"_s, {u"-o"_s, u"remount,rw"_s, disk}), 0);
    const auto after = FolderSync(s.program, ics).run(kStart);
    QVERIFY2(after.notes.isEmpty(), qPrintable(after.notes.join(u'\n')));
    QCOMPARE(QDir(ics).entryList({u"*.ics"_s}, QDir::Files).size(), 41);
    QCOMPARE(int(s.tasks().size()), 41);
    QVERIFY(still.open(QIODevice::ReadOnly));
    const QByteArray changed = still.readAll();
    QVERIFY2(changed.contains("first changed"), changed.constData());
}

void TestSync::sideFilesReadOnceThenLost()
{
    // A program folder synced by an earlier version keeps its links in kiv.calendar and
    // kiv.sync: they are read once into kiv.mdb, nothing is doubled, and losing both files
    // afterwards changes nothing.
    FaultRecord record(u"both sync side files lost"_s);
    Sides s;
    s.addTask(u"20260301100000"_s, u"mine"_s);
    // The phone's task, taken by an earlier version under a new id.
    s.addTask(u"20260301100001"_s, u"from the phone"_s);
    Entry phone = newEntry(u"phone-77"_s, u"from the phone"_s, kStart);
    phone.task.alarm = u"Yes"_s;
    s.writeFile(u"phone-77.ics"_s, phone);
    writeBytes(QDir(s.program).filePath(u"kiv.calendar"_s),
               "{\"tasks\": {\"20260301100001\": {\"uid\": \"phone-77\"}}}");
    QCOMPARE(s.sync().fromFolder, 0);
    QCOMPARE(descs(s.tasks()), QStringList({u"from the phone"_s, u"mine"_s}));
    QVERIFY(QFile::remove(QDir(s.program).filePath(u"kiv.calendar"_s)));
    QFile::remove(FolderSync::memoryPathIn(s.program));
    const auto again = s.sync();
    QCOMPARE(again.toFolder + again.fromFolder + again.deletedFiles + again.deletedTasks, 0);
    QCOMPARE(int(s.tasks().size()), 2);
    QCOMPARE(int(s.files().size()), 2);
}

void TestSync::sideFilesThatAreFifos()
{
    // FIFOs named kiv.sync and kiv.calendar hold nothing up.
    FaultRecord record(u"sync side files are FIFOs"_s);
    Sides s;
    s.addTask(u"20260301100000"_s, u"mine"_s);
    for (const QString& name : {u"kiv.sync"_s, u"kiv.calendar"_s})
        QCOMPARE(::mkfifo(QFile::encodeName(QDir(s.program).filePath(name)).constData(), 0600), 0);
    const Child ended = runInChild(
        [&s] {
            s.sync();
            return 0;
        },
        20);
    QCOMPARE(ended, Child::Done);
    QCOMPARE(int(s.files().size()), 1);
}

void TestSync::blankDescriptionSyncs()
{
    // A description of blanks alone is written so that it reads back; the others sync too.
    FaultRecord record(u"a description of blanks alone"_s);
    Sides s;
    s.addTask(u"20260301100000"_s, u"   "_s);
    s.addTask(u"20260301100001"_s, u"fine"_s);
    const auto r = s.sync();
    QVERIFY2(r.notes.isEmpty(), qPrintable(r.notes.join(u'\n')));
    QCOMPARE(r.toFolder, 2);
    verifyEqual(s);
    const auto again = s.sync();
    QCOMPARE(again.toFolder + again.fromFolder, 0);
}

void TestSync::filesArePrivate()
{
    Sides s;
    s.addTask(u"20260301100000"_s, u"mine"_s);
    // A killed writer's leftover (of a process that is gone) is cleared by the next run.
    const QString stale = QDir(s.ics).filePath(u"x.ics.new-999999999"_s);
    writeBytes(stale, "half");
    s.sync();
    QVERIFY(!QFileInfo::exists(stale));
    const auto files = QDir(s.ics).entryInfoList({u"*.ics"_s}, QDir::Files);
    QCOMPARE(files.size(), 1);
    QCOMPARE(int(files.first().permissions() &
                 (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)),
             0);
}

QTEST_GUILESS_MAIN(TestSync)
namespace
{

const kiv::alarm::Expander& buildExpander()
{
    return kiv::alarm::ExpanderLibrary::load(QStringLiteral(KIVRECUR_PATH));
}

// "rule start skipped" of a task, "(none)" without a rule.
QString ruleOf(const QString& program, const QString& id)
{
    auto db = store::Connection::Open(QDir(program).filePath(u"kiv.mdb"_s));
    const auto rule = store::repeat::rule(*db, id);
    return rule
               ? rule->text + u' ' + rule->start + u' ' + store::repeat::skipped(*db, id).join(u',')
               : u"(none)"_s;
}

QString rowOf(const QString& program, const QString& id)
{
    auto db = store::Connection::Open(QDir(program).filePath(u"kiv.mdb"_s));
    const auto rows = db->Execute(u"select t_desc, t_date, t_time, t_snooze from kiv_master where"
                                  " t_id = ?"_s,
                                  {id});
    return rows.Eof() ? QString()
                      : QStringList{rows.Fields(u"t_desc"_s).toString(),
                                    rows.Fields(u"t_date"_s).toString(),
                                    rows.Fields(u"t_time"_s).toString(),
                                    rows.Fields(u"t_snooze"_s).toString()}
                            .join(u'|');
}

// The instant the local wall time rings (UTC), as the scheduler's clock has it.
QDateTime at(const QString& wall)
{
    const QDateTime t = QDateTime::fromString(wall, u"yyyy-MM-dd HH:mm"_s);
    return QDateTime::fromMSecsSinceEpoch(kiv::alarm::ringInstant({t.date(), t.time()}),
                                          QTimeZone::utc());
}

} // namespace

void TestSync::initTestCase()
{
    // Rules are kept with the program's own expander, the build's here.
    calendar::setExpanderLoader(buildExpander);
}

// Two machines share a folder: a rule made on one arrives whole on the other and stays so
// both ways; an occurrence dealt with on one (ACKNOWLEDGED) moves the other's row past that
// occurrence only, a skipped one included.
void TestSync::repeatingTasksKeepTheirRule()
{
    Sides a;
    Sides b;
    const QString id = u"20260301100000"_s;
    a.addTask(id, u"Stretch"_s); // 2026-03-02 09:30
    {
        auto db = store::Connection::Open(a.database());
        store::repeat::writeRule(*db, id, {u"FREQ=DAILY;WKST=MO"_s, u"2026-03-02T09:30"_s});
        store::repeat::writeSkipped(*db, id, {u"2026-03-04T09:30"_s});
    }
    const QString rule = u"FREQ=DAILY;WKST=MO 2026-03-02T09:30 2026-03-04T09:30"_s;
    const auto syncA = [&](const QDateTime& now) { return FolderSync(a.program, a.ics).run(now); };
    const auto syncB = [&](const QDateTime& now) { return FolderSync(b.program, a.ics).run(now); };
    auto r = syncA(kStart);
    QVERIFY2(r.notes.isEmpty(), qPrintable(r.notes.join(u'\n')));
    r = syncB(kStart);
    QVERIFY2(r.notes.isEmpty(), qPrintable(r.notes.join(u'\n')));
    QCOMPARE(r.fromFolder, 1);
    QCOMPARE(ruleOf(b.program, id), rule);
    QCOMPARE(rowOf(b.program, id), u"Stretch|2026-03-02|09:30|0"_s);
    // Time passes and nothing changes: neither side writes.
    for (const QDateTime& later : {kStart.addSecs(3600), at(u"2026-03-02 09:30"_s)}) {
        const auto ra = syncA(later);
        const auto rb = syncB(later);
        QCOMPARE(ra.toFolder + ra.fromFolder + rb.toFolder + rb.fromFolder, 0);
    }

    // Dealt with on A in its minute: A's row holds tomorrow's, B's (still ringing) follows.
    kiv::alarm::RepeatingAlarms repeating(buildExpander);
    {
        auto db = store::Connection::Open(a.database());
        QVERIFY(repeating
                    .dealtWith(*db, id, QDate(2026, 3, 2), u"09:30"_s,
                               at(u"2026-03-02 09:30"_s).toMSecsSinceEpoch() + 20'000)
                    .written);
    }
    const QDateTime ringing = at(u"2026-03-02 09:30"_s).addSecs(40);
    QCOMPARE(syncA(ringing).toFolder, 1);
    QCOMPARE(syncB(ringing).fromFolder, 1);
    QCOMPARE(rowOf(b.program, id), u"Stretch|2026-03-03|09:30|0"_s);
    QCOMPARE(ruleOf(b.program, id), rule);

    // Dealt with on B the next day: A's row passes the skipped 4 March to the 5th, not beyond.
    {
        auto db = store::Connection::Open(b.database());
        QVERIFY(repeating
                    .dealtWith(*db, id, QDate(2026, 3, 3), u"09:30"_s,
                               at(u"2026-03-03 09:31"_s).toMSecsSinceEpoch())
                    .written);
    }
    QCOMPARE(rowOf(b.program, id), u"Stretch|2026-03-05|09:30|0"_s);
    const QDateTime nextDay = at(u"2026-03-03 09:32"_s);
    QCOMPARE(syncB(nextDay).toFolder, 1);
    QCOMPARE(syncA(nextDay).fromFolder, 1);
    QCOMPARE(rowOf(a.program, id), u"Stretch|2026-03-05|09:30|0"_s);
    QCOMPARE(ruleOf(a.program, id), rule);

    // An edit of the description on B keeps the rule and the row on A.
    b.exec(u"update kiv_master set t_desc = 'Stretch well' where t_id = ?"_s, {id});
    b.setDatabaseTime(nextDay.addSecs(60));
    QCOMPARE(syncB(nextDay.addSecs(120)).toFolder, 1);
    QCOMPARE(syncA(nextDay.addSecs(120)).fromFolder, 1);
    QCOMPARE(rowOf(a.program, id), u"Stretch well|2026-03-05|09:30|0"_s);
    QCOMPARE(ruleOf(a.program, id), rule);

    // The rule removed on A: B's task becomes the one alarm the row holds.
    {
        auto db = store::Connection::Open(a.database());
        store::repeat::removeRule(*db, id);
    }
    a.exec(u"update kiv_master set t_grade = 'Hot' where t_id = ?"_s, {id});
    a.setDatabaseTime(nextDay.addSecs(180));
    QCOMPARE(syncA(nextDay.addSecs(240)).toFolder, 1);
    QCOMPARE(syncB(nextDay.addSecs(240)).fromFolder, 1);
    QCOMPARE(ruleOf(b.program, id), u"(none)"_s);
    QCOMPARE(rowOf(b.program, id), u"Stretch well|2026-03-05|09:30|0"_s);
}

#include "tst_sync.moc"
