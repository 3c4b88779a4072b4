// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The tasks of a program folder and a folder of .ics files kept equal both ways.
#include "base/error.h"
#include "calendar/ical.h"
#include "calendar/sync.h"
#include "store/connection.h"
#include "store/schema.h"
#include "store/synctables.h"
#include "store/tasks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <map>
#include <optional>

using namespace Qt::StringLiterals;
using namespace kiv;
using kiv::calendar::Entry;
using kiv::calendar::FolderSync;
using kiv::calendar::Task;

namespace
{

const QDateTime kStart(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());

// A program folder and its .ics folder.
struct Sides {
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

Entry newEntry(const QString& uid, const QString& desc, const QDateTime& modified)
{
    Entry e;
    e.uid = uid;
    e.task = {QString(), desc, u"Normal"_s, u"Yes"_s, u"2026-03-02"_s, u"09:30"_s, u"0"_s};
    e.lastModified = modified;
    e.dtstamp = modified;
    return e;
}

QString fileOf(const Sides& s, const QString& desc)
{
    for (const auto& [name, e] : s.files())
        if (e.task.desc == desc)
            return name;
    return {};
}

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
    list.sort();
    return list;
}

// Both sides hold the same tasks, column for column.
void verifyEqual(const Sides& s)
{
    QStringList db, folder;
    const auto line = [](const Task& t) {
        return QStringList{t.desc, t.grade, t.alarm, t.date, t.time, t.snooze}.join(u'|');
    };
    for (const auto& [id, t] : s.tasks())
        db << line(t);
    for (const auto& [name, e] : s.files())
        folder << line(e.task);
    db.sort();
    folder.sort();
    QCOMPARE(folder, db);
}

} // namespace

class TestSync : public QObject
{
    Q_OBJECT

private slots:
    void firstSyncWritesAndTakesBoth();
    void oneSideChangedWins();
    void conflictKeepsBoth_data();
    void conflictKeepsBoth();
    void deletion_data();
    void deletion();
    void badFileIsLeftAlone();
    void missingFolderChangesNothing();
    void randomEditsLoseNothing();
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
    // A second run finds nothing to do.
    const auto again = s.sync();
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
    QCOMPARE(r.conflicts, 0);
    verifyEqual(s);
    const auto tasks = s.tasks();
    QCOMPARE(tasks.at(u"20260301100000"_s).desc, u"a2"_s);
    QCOMPARE(tasks.at(u"20260301100001"_s).snooze, u"1"_s);
    QCOMPARE(tasks.size(), std::size_t(2));
}

void TestSync::conflictKeepsBoth_data()
{
    QTest::addColumn<int>("fileOffset");
    QTest::addColumn<bool>("fileWins");
    QTest::newRow("file later") << 3600 << true;
    QTest::newRow("program later") << -3600 << false;
}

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
    const auto again = s.sync(dbTime.addSecs(7300));
    QCOMPARE(again.conflicts + again.toFolder + again.fromFolder, 0);
}

void TestSync::deletion_data()
{
    QTest::addColumn<bool>("deleteInProgram");
    QTest::addColumn<bool>("otherChanged");
    QTest::addColumn<QStringList>("expected");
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
    s.addTask(u"20260301100009"_s, u"bystander"_s);
    s.sync();
    const QString name = fileOf(s, u"old"_s);
    if (deleteInProgram) {
        s.exec(u"delete from kiv_master where t_id = ?"_s, {u"20260301100000"_s});
        if (otherChanged) {
            Entry e = s.files().at(name);
            e.task.desc = u"new"_s;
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
    expected << u"bystander"_s;
    expected.sort();
    QCOMPARE(descs(s.tasks()), expected);
}

void TestSync::badFileIsLeftAlone()
{
    Sides s;
    s.addTask(u"20260301100000"_s, u"kept"_s);
    s.sync();
    const QString name = fileOf(s, u"kept"_s);
    const QString path = QDir(s.ics).filePath(name);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("this is no calendar\n");
    f.close();
    s.addTask(u"20260301100005"_s, u"more"_s);
    const auto r = s.sync();
    QCOMPARE(r.notes.size(), 1);
    QVERIFY2(r.notes.first().contains(name), qPrintable(r.notes.first()));
    // The file is not taken for a deletion, and not overwritten; the rest goes on.
    QCOMPARE(descs(s.tasks()), QStringList({u"kept"_s, u"more"_s}));
    QFile back(path);
    QVERIFY(back.open(QIODevice::ReadOnly));
    QCOMPARE(back.readAll(), QByteArray("this is no calendar\n"));
    QVERIFY(!fileOf(s, u"more"_s).isEmpty());
}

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

// Random edits, additions and deletions on both sides between syncs, against what the rules
// say must be left: every version that was not deleted over an unchanged one survives, once.
void TestSync::randomEditsLoseNothing()
{
    // Every rule is met somewhere in the runs.
    FolderSync::Result seen;
    for (quint32 seed = 1; seed <= 30; ++seed) {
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
            expected.sort();
            s.setDatabaseTime(dbTime);
            const auto r = s.sync(clock.addSecs(5000));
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
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(where));
        }
    }
    QVERIFY(seen.conflicts > 10);
    QVERIFY(seen.deletedFiles > 5);
    QVERIFY(seen.deletedTasks > 5);
    QVERIFY(seen.fromFolder > 5);
    QVERIFY(seen.toFolder > 5);
    qInfo("%d conflicts, %d files and %d tasks deleted", seen.conflicts, seen.deletedFiles,
          seen.deletedTasks);
}

QTEST_GUILESS_MAIN(TestSync)
#include "tst_sync.moc"
