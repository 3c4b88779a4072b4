// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Faults tried on the real store and windows: another program's lock, a read-only file or
// folder, a killed process, a damaged file, odd descriptions, odd bell.txt files. Each case
// writes a line of the fault suite's closing table.
#include "mainwindow/kiv.h"
#include "store/connection.h"
#include "support/drive.h"
#include "support/fakes.h"
#include "support/faultlog.h"
#include "support/guitest.h"
#include "support/stderrcapture.h"
#include "windows/bell.h"
#include "windows/bellsetup.h"
#include "windows/kiv1.h"
#include "windows/newtask.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace kiv;
using namespace kiv::test;

namespace
{
// The id of the task that the editor, the alarm and the expected rows share. It is later than the
// ids of the twenty earlier tasks, which lie in November.
const QString kEdited = QStringLiteral("20261201090000");

// Twenty tasks written before the fault, and the one the editor and the alarm work on.
void addTasks(Fixture& fx)
{
    // The ids run from 20261101080000 (i = 0, day 01) to 20261120080000 (i = 19, day 20), so they
    // are distinct and 14 digits long. The quotes and the semicolon put characters that mean
    // something to SQL into rows that must come through each fault unchanged.
    for (int i = 0; i < 20; ++i)
        fx.addTask(QStringLiteral("202611%1080000").arg(i + 1, 2, 10, QLatin1Char('0')),
                   QStringLiteral("Earlier task %1 ' \" ;").arg(i), QStringLiteral("Hot"));
    // The alarm is due on 2026-12-22 at 09:00, the minute start() sets the clock to, so that a
    // later tick of the timer can make it ring.
    fx.addTask(kEdited, QStringLiteral("Water the plants"), QStringLiteral("Normal"),
               QStringLiteral("Yes"), QStringLiteral("2026-12-22"), QStringLiteral("09:00"));
}

// Sets the clock, then loads the main window; the result is null if the load fails, which callers
// check.
KivWindow* start(Fixture& fx)
{
    // Before the load, because the load looks at the time. The same moment gives the id a new task
    // gets, 20261222090000, which rowsAfter() and descriptions() expect.
    fx.clock.set(QStringLiteral("2026-12-22T09:00:00"));
    return loadMain(fx);
}

// How the list shows a description: a text longer than a thousand characters by its first
// line (cut there), any other whole.
QString listedForm(const QString& desc)
{
    // Exactly 1000 characters still count as short and keep their line breaks; 1001 characters are
    // cut.
    if (desc.size() <= 1000)
        return desc;
    // The text has more than 1000 characters here, so desc[end] stays inside it. Without a line
    // break among the first 1000 the loop stops at 1000 and the result is that many characters;
    // with one at position 12 the result is the 12 characters before it.
    qsizetype end = 0;
    while (end < 1000 && !QStringLiteral("\n\r\u2028\u2029").contains(desc[end]))
        ++end;
    return desc.left(end);
}

// The list's description of a task, as the main window shows it.
QString listedDesc(Fixture& fx, const QString& id)
{
    // A missing window or row comes back as a marker text in angle brackets, so that a failed
    // comparison shows which of the two was missing.
    auto* kiv = fx.app().form(u"kiv")->get<KivWindow>();
    if (!kiv)
        return QStringLiteral("<no main window>");
    // Column 0 holds the id and column 1 the description. Two rows with the same id are reported
    // as "<not listed>" too, since exactly one match is asked for.
    const QList<QTreeWidgetItem*> found = kiv->ListView1->findItems(id, Qt::MatchExactly, 0);
    return found.size() == 1 ? found.first()->text(1) : QStringLiteral("<not listed>");
}

// Another process that holds the database's write lock for a while.
class LockHolder
{
public:
    // Returns true once the other process has the lock. "begin immediate" takes the write lock at
    // once instead of at the first write, and isolation_level=None keeps Python's module from
    // starting transactions of its own. The line "locked" must be flushed: output to a pipe is
    // buffered, and it would otherwise arrive after the sleep, when the lock is nearly over.
    bool start(const QString& database, int ms)
    {
        holder_.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-c"),
                       QStringLiteral("import sqlite3, sys, time\n"
                                      "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                      "c.execute('begin immediate')\n"
                                      "c.execute(\"update kiv_master set t_desc = t_desc\")\n"
                                      "print('locked', flush=True)\n"
                                      "time.sleep(float(sys.argv[2]))\n"
                                      "c.execute('commit')\n"),
                       database, QString::number(ms / 1000.0)});
        // A wait without result covers a Python that is absent, and one that could not get the
        // lock within ten seconds. Going on without this check would let the press run ahead of
        // the lock.
        if (!holder_.waitForReadyRead(10000))
            return false;
        return holder_.readAllStandardOutput().startsWith("locked");
    }
    // A test that returns early from a failed check still lets go of the lock here.
    ~LockHolder() { stop(); }
    // Ends the lock ahead of its time. The system drops the file locks of a killed process, and
    // the wait makes sure that this has happened before the caller writes. A second call, as from
    // the destructor after an explicit stop, finds no process and does nothing.
    void stop()
    {
        holder_.kill();
        holder_.waitForFinished();
    }

private:
    QProcess holder_;
};

// Makes a file or folder unwritable for this process: as root file modes stop nothing, so
// the immutable flag; otherwise the write bits.
class ReadOnly
{
public:
    // Mode 0555 keeps reading possible and, for a folder, entering it, so that only writes fail.
    // The result of the command or call is kept for ok(), because chattr works neither on every
    // file system nor in every container, and the test would then try no fault at all.
    explicit ReadOnly(QString path) : path_(std::move(path))
    {
        if (::geteuid() == 0)
            ok_ = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path_}) == 0;
        else
            ok_ = ::chmod(QFile::encodeName(path_).constData(), 0555) == 0;
    }
    // Tests declare this object after their Fixture, so it is destroyed first and the path is
    // writable again before the fixture ends. The mode afterwards is a fixed 0755, not the one the
    // path had before.
    ~ReadOnly()
    {
        if (::geteuid() == 0)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path_});
        else
            ::chmod(QFile::encodeName(path_).constData(), 0755);
    }
    bool ok() const { return ok_; }

private:
    QString path_;
    bool ok_ = false;
};

// One of the writes a user asks for, set up and pressed. Returns the window that stays open
// when the write fails.
QWidget* press(Fixture& fx, const QString& action)
{
    // Callers use the returned pointer to see whether the windows could be opened. A write that
    // goes through may close the window, and flushDeletes() then deletes it, so the window is
    // fetched anew with openWindowOf() before it is used.
    if (action == QLatin1String("Create")) {
        NewTaskWindow* w = openNewTask(fx);
        if (!w)
            return nullptr;
        // These entries are the ones rowsAfter() spells out for "Create": the alarm on,
        // 2026-12-24, and hour 10 with minute 30 as "10:30". The grade is left at its default,
        // Normal.
        control<QPlainTextEdit>(w, "Text1")->setPlainText(QStringLiteral("Call the plumber"));
        control<QCheckBox>(w, "Check1")->setChecked(true);
        w->DTPicker1->setDate(QDate(2026, 12, 24));
        control<QLineEdit>(w, "Text2")->setText(QStringLiteral("10"));
        control<QLineEdit>(w, "Text3")->setText(QStringLiteral("30"));
        control<QPushButton>(w, "Command1")->click();
        flushDeletes();
        return w;
    }
    if (action == QLatin1String("Update") || action == QLatin1String("End Task")) {
        Kiv1Window* w = openEditor(fx, kEdited);
        if (!w)
            return nullptr;
        // Only the hour is changed, from 09 to 18; the minutes stay, hence 18:00 in the expected
        // row.
        if (action == QLatin1String("Update")) {
            w->task->setPlainText(QStringLiteral("Water the garden"));
            w->d->setDate(QDate(2026, 12, 28));
            w->h->setText(QStringLiteral("18"));
            w->DataCombo1->setEditText(QStringLiteral("Hot"));
            control<QPushButton>(w, "Command2")->click();
        } else {
            // The answer has to be queued before the click, because the question is asked and
            // answered while click() is still running.
            fx.messages.setNextAnswer(MessageBox::Answer::Ok);
            control<QPushButton>(w, "Command3")->click();
        }
        flushDeletes();
        return w;
    }
    // The snooze of the ringing alarm.
    auto* kiv = fx.app().form(u"kiv")->get<KivWindow>();
    if (!kiv)
        return nullptr;
    // Two seconds past the alarm's minute, and the timer's handler is called directly, so the
    // alarm rings without a real wait. The clock must move first, as the handler compares against
    // it.
    fx.clock.set(QStringLiteral("2026-12-22T09:00:02"));
    kiv->Timer1_Timer();
    auto* bell = fx.app().form(u"bell")->get<BellWindow>();
    if (!bell)
        return nullptr;
    control<QPushButton>(bell, "Command1")->click();
    flushDeletes();
    return bell;
}

// The rows after a write that went through.
QStringList rowsAfter(const QStringList& before, const QString& action)
{
    // Rows read id|description|grade|alarm|date|time|snoozes. The list in before must hold the row
    // of kEdited: the position found here is used unchecked by the three actions that change or
    // remove that row.
    QStringList rows = before;
    const QString edited = rows.filter(kEdited).value(0);
    const qsizetype at = rows.indexOf(edited);
    if (action == QLatin1String("Create"))
        rows << QStringLiteral("20261222090000|Call the plumber|Normal|Yes|2026-12-24|10:30|0");
    else if (action == QLatin1String("Update"))
        rows[at] = QStringLiteral("%1|Water the garden|Hot|Yes|2026-12-28|18:00|0").arg(kEdited);
    else if (action == QLatin1String("End Task"))
        rows.removeAt(at);
    else
        rows[at] = QStringLiteral("%1|Water the plants|Normal|Yes|2026-12-22|09:00|1").arg(kEdited);
    // The lists are compared position by position, so a row that was appended has to stand where
    // its id puts it.
    rows.sort();
    return rows;
}

// Rows of `before` missing from `after`, by id.
int lostRows(const QStringList& before, const QStringList& after)
{
    // A row counts as lost when its id is gone; a row whose other fields changed does not, and is
    // caught by the callers' comparison of whole rows. The bar after the id ties the match to the
    // id field, as in "20261201090000|".
    int lost = 0;
    for (const QString& row : before)
        if (after.filter(row.section(QLatin1Char('|'), 0, 0) + QLatin1Char('|')).isEmpty())
            ++lost;
    return lost;
}

// Looks the window up by its form, which gives null if the form has none. "Update" and "End Task"
// share the editor, so both take the last line.
QWidget* openWindowOf(Fixture& fx, const QString& action)
{
    if (action == QLatin1String("Create"))
        return fx.app().form(u"newtask")->widget();
    if (action == QLatin1String("Snooze"))
        return fx.app().form(u"bell")->widget();
    return fx.app().form(u"kiv1")->widget();
}

} // namespace

// Cases fill a Fixture of their own, bring in the fault, act through the real windows, and compare
// the rows before and after. No case relies on what another left behind, so they can run singly or
// in any order.
class TestFaults : public QObject
{
    Q_OBJECT
private slots:
    // Windows closed by the previous row may still wait for deletion; they go before the next
    // Fixture is made.
    void init() { flushDeletes(); }
    void lockedDatabase_data();
    void lockedDatabase();
    void readOnly_data();
    void readOnly();
    void killedInBurst();
    void damagedPageFoundBeforeAnyWrite();
    void descriptions_data();
    void descriptions();
    void bellFile_data();
    void bellFile();
    void messagesInWords_data();
    void messagesInWords();
};

// The two times lie on either side of the five seconds the program waits for a lock: 2 s must end
// in a write, 30 s in a refusal.
void TestFaults::lockedDatabase_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("holdMs");
    for (const char* action : {"Create", "Update", "Snooze"}) {
        QTest::addRow("%s, locked 2 s", action) << QString::fromLatin1(action) << 2000;
        QTest::addRow("%s, locked 30 s", action) << QString::fromLatin1(action) << 30000;
    }
}

// Takes the lock after the load, so that the press is what meets it. A short lock must delay the
// write, a long one must stop it without a trace and leave the window ready for a second try.
void TestFaults::lockedDatabase()
{
    QFETCH(QString, action);
    QFETCH(int, holdMs);
    FaultRecord record(QStringLiteral("database write-locked by another process %1 s: %2")
                           .arg(holdMs / 1000)
                           .arg(action));
    Fixture fx;
    addTasks(fx);
    QVERIFY(start(fx));
    const QStringList before = fx.tasks();
    LockHolder holder;
    QElapsedTimer waited;
    // Started before the lock holder, so the time includes Python's start. The lower bound for the
    // short lock therefore has slack of half a second, and the upper bound of 15 s covers up to
    // ten seconds of start plus the program's five.
    waited.start();
    QVERIFY(holder.start(fx.databasePath(), holdMs));
    QVERIFY(press(fx, action));
    // In the long case the other process still holds the lock here. SQLite lets others read beside
    // a write lock that has been taken but is not yet committing.
    QStringList after = fx.tasks();
    record.rowsLost = lostRows(before, after);

    if (holdMs < 5000) {
        // The program waits the lock out and writes.
        QVERIFY(waited.elapsed() >= holdMs - 500);
        QCOMPARE(after, rowsAfter(before, action));
        // The success itself may bring a message, as "Create" does, so what is ruled out is the
        // one naming the database file, not messages altogether.
        QVERIFY(!fx.messages.texts()
                     .join(QLatin1Char('\n'))
                     .contains(QStringLiteral("kiv.mdb in ") + fx.folder()));
        return;
    }
    // It gives up after a few seconds with a message naming the file, and nothing is
    // written, not even in part.
    QVERIFY(waited.elapsed() < 15000);
    const QStringList texts = fx.messages.texts();
    // One message for one press: a write made of several statements must not report each of them.
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts.first().contains(QStringLiteral("kiv.mdb in ") + fx.folder()),
             qPrintable(texts.first()));
    QVERIFY2(texts.first().contains(QStringLiteral("locked by another program")),
             qPrintable(texts.first()));
    QCOMPARE(fx.messages.shown.first().icon, MessageBox::Icon::Critical);
    QCOMPARE(after, before);
    QVERIFY(fx.exitCodes.isEmpty());
    // The window and the typing are still there; once the lock is gone the same press works.
    QWidget* window = openWindowOf(fx, action);
    QVERIFY(window);
    // Without this the second press would wait for the rest of the 30 seconds and fail again.
    holder.stop();
    if (action == QLatin1String("Create"))
        static_cast<NewTaskWindow*>(window)->Command1->click();
    else if (action == QLatin1String("Update"))
        static_cast<Kiv1Window*>(window)->Command2->click();
    else
        static_cast<BellWindow*>(window)->Command1->click();
    flushDeletes();
    // Nothing was typed again, so the full expected row shows that the entries outlived the
    // failure. For the snooze it also shows a count of 1, not 2: the failed press did not count.
    QCOMPARE(fx.tasks(), rowsAfter(before, action));
}

// Two places times four actions give eight rows. The folder matters although the file in it stays
// writable, since SQLite creates its journal beside the database for a write.
void TestFaults::readOnly_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("action");
    for (const char* what : {"kiv.mdb", "program folder"})
        for (const char* action : {"Create", "Update", "End Task", "Snooze"})
            QTest::addRow("read-only %s: %s", what, action)
                << QString::fromLatin1(what) << QString::fromLatin1(action);
}

// Checks that a store that can be read but not written still starts without a message, and that
// each write then fails whole, with its window left open.
void TestFaults::readOnly()
{
    QFETCH(QString, what);
    QFETCH(QString, action);
    FaultRecord record(QStringLiteral("read-only %1: %2").arg(what, action));
    Fixture fx;
    addTasks(fx);
    const QStringList before = fx.tasks();
    // In place before the start, unlike the lock in lockedDatabase(), so the load has to manage on
    // reading alone. The rows were read before it for the comparison.
    ReadOnly readOnly(what == QLatin1String("kiv.mdb") ? fx.databasePath() : fx.folder());
    QVERIFY(readOnly.ok());
    QVERIFY(start(fx));
    QVERIFY(fx.messages.shown.isEmpty());
    QVERIFY(press(fx, action));

    // "End Task" asks first; then the one message of the failure.
    const QStringList texts = fx.messages.texts();
    // The question of "End Task" comes first in the list, which is why the checks below look at
    // the last message.
    QCOMPARE(texts.size(), action == QLatin1String("End Task") ? 2 : 1);
    QVERIFY2(texts.last().contains(QStringLiteral("kiv.mdb in ") + fx.folder()),
             qPrintable(texts.last()));
    QVERIFY2(texts.last().contains(QStringLiteral("cannot be written")), qPrintable(texts.last()));
    QCOMPARE(fx.messages.shown.last().icon, MessageBox::Icon::Critical);
    QVERIFY(fx.exitCodes.isEmpty());
    QVERIFY(openWindowOf(fx, action));
    const QStringList after = fx.tasks();
    record.rowsLost = lostRows(before, after);
    QCOMPARE(after, before);
    // A journal left behind would be taken by the next open for an interrupted write.
    QVERIFY(!QFile::exists(fx.databasePath() + QStringLiteral("-journal")));
}

// Runs the burst program six times on the same folder and kills it in the middle of its writes.
// After each kill, what it reported on its output must be in the file, and whatever is in the file
// must be whole. The reported versions are carried over, so later rounds also check the tasks of
// earlier ones.
void TestFaults::killedInBurst()
{
#ifndef KIV_BURST_PATH
    // A failure and not a skip, so that a build lacking the program cannot pass for a tested one.
    QFAIL("built without the burst program");
#else
    Fixture fx;
    addTasks(fx);
    const QStringList earlier = fx.tasks();
    // What each task must hold: the last version the burst reported, or a later one that
    // it wrote but had no time to report.
    QHash<QString, int> reported;
    auto* random = QRandomGenerator::global();
    int serial = 0;
    for (int round = 0; round < 6; ++round) {
        FaultRecord record(
            QStringLiteral("SIGKILL in a burst of creates and updates, round %1").arg(round + 1));
        QProcess burst;
        // Standard error goes straight to the test's own; standard output is kept apart, since it
        // is read as the list of finished writes.
        burst.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The burst needs no display this way.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        burst.setProcessEnvironment(env);
        burst.start(QStringLiteral(KIV_BURST_PATH), {fx.folder(), QString::number(serial)});
        QVERIFY(burst.waitForStarted());
        // Kill it at a random moment after its first few writes.
        QByteArray out;
        // From 20 to 79 lines, as bounded(60) gives 0 to 59.
        const int writes = 20 + int(random->bounded(60));
        QElapsedTimer limit;
        limit.start();
        // If the 60 seconds run out first, the loop ends with too few lines and the check of lines
        // against writes below fails.
        while (out.count('\n') < writes && limit.elapsed() < 60000) {
            QVERIFY2(burst.state() == QProcess::Running, "the burst ended by itself");
            // Returns after 100 ms at the latest, so that the state and the time limit are looked
            // at again even when the burst is silent.
            burst.waitForReadyRead(100);
            out += burst.readAllStandardOutput();
        }
        // Killed at a random moment of its writes: the wait is the point.
        QTest::qWait(int(random->bounded(40)));
        // kill() sends SIGKILL on Unix, which a process cannot catch, so no destructor or rollback
        // of the burst's own runs.
        burst.kill();
        QVERIFY(burst.waitForFinished());
        // What was reported between the last read and the kill is still in the pipe. Those writes
        // were declared done, so they have to be held to as well.
        out += burst.readAllStandardOutput();

        int lines = 0;
        for (const QByteArray& line : out.split('\n')) {
            // A finished line has five fields, with the id second and the version third. Even a
            // line cut inside its fifth field has these two complete, so it may be counted.
            const QList<QByteArray> f = line.split(' ');
            if (f.size() != 5)
                continue; // the last, unfinished line
            ++lines;
            const QString id = QString::fromLatin1(f[1]);
            // Keeps the highest version seen for an id, over all rounds. An id that is new starts
            // from -1, below version 0.
            reported[id] = std::max(reported.value(id, -1), f[2].toInt());
        }
        QVERIFY(lines >= writes);
        // Moves the next burst's start number past this one's, with 10 to spare for writes that
        // were made but not reported: 60 lines in the first round give 70 for the second.
        serial += lines + 10;

        // SQLite undoes an interrupted transaction from its journal when the file is next read, so
        // the check sees the recovered state. A sound file gives the single row "ok".
        QCOMPARE(fx.value(QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
        const QStringList rows = fx.tasks();
        record.rowsLost = lostRows(earlier, rows);
        for (auto it = reported.cbegin(); it != reported.cend(); ++it) {
            // No row means that a reported write is gone, and two rows mean a doubled id; both are
            // added to the record, and the loop goes on to the next task.
            const QStringList row = rows.filter(it.key() + QLatin1Char('|'));
            if (row.size() != 1) {
                ++record.rowsLost;
                continue;
            }
            // Whole: the description names the date and time the row holds.
            const QStringList f = row.first().split(QLatin1Char('|'));
            // The burst writes its facts twice: the words of the description are "burst", the id,
            // a letter with the version, the date and the time. Comparing them with the row's own
            // columns shows an update that was stored in part.
            const QStringList words = f[1].split(QLatin1Char(' '));
            QCOMPARE(words.value(0), QStringLiteral("burst"));
            QCOMPARE(words.value(1), it.key());
            // mid(1) drops the letter, so a word like "x7" gives 7. A higher version than reported
            // is allowed, for a write whose report the kill cut off. Messages show 80 characters
            // of the row at most.
            QVERIFY2(words.value(2).mid(1).toInt() >= it.value(), qPrintable(row.first().left(80)));
            QCOMPARE(f.mid(2), (QStringList{QStringLiteral("Normal"), QStringLiteral("Yes"),
                                            words.value(3), words.value(4), QStringLiteral("0")}));
        }
        // Anything else is either an earlier task, untouched, or a whole burst task.
        for (const QString& row : rows) {
            // The whole row is compared, not the id. An earlier task that was altered is therefore
            // not passed over here, and fails at the next check because its id begins with 2026.
            if (earlier.contains(row))
                continue;
            QVERIFY2(row.startsWith(QStringLiteral("2027")), qPrintable(row.left(80)));
            const QStringList f = row.split(QLatin1Char('|'));
            const QStringList words = f[1].split(QLatin1Char(' '));
            // Covers burst tasks that were stored but never reported, which the loop over the
            // reported ids does not reach.
            QCOMPARE(words.value(1), f[0]);
            QCOMPARE(f[4], words.value(3));
            QCOMPARE(f[5], words.value(4));
        }
    }
#endif
}

// Damages a table that an ordinary start would not touch, and checks that the program refuses the
// file before it writes a byte to it.
void TestFaults::damagedPageFoundBeforeAnyWrite()
{
    FaultRecord record(QStringLiteral("damaged page the start does not read: refused at once"));
    Fixture fx;
    // The ids are "2026110" and seven digits, 14 in all. The alarms lie between 00:00 and 07:00 (i
    // % 8) on the day of the start at 09:00, so all 300 are past and the load would have rows to
    // mark.
    for (int i = 0; i < 300; ++i)
        fx.addTask(QStringLiteral("2026110%1").arg(i, 7, 10, QLatin1Char('0')),
                   QStringLiteral("Task %1").arg(i), QStringLiteral("Normal"),
                   QStringLiteral("Yes"), QStringLiteral("2026-12-22"),
                   QStringLiteral("%1:00").arg(i % 8, 2, 10, QLatin1Char('0')));
    // The damage is in the grade table, which the start reads nothing of: without a check the
    // load's scan would go on to mark the past alarms done in a damaged file.
    const int page = fx.value(QStringLiteral("pragma page_size")).toInt();
    const int root = fx.value(QStringLiteral("select rootpage from sqlite_master where name = ?"),
                              {QStringLiteral("kiv_grade")})
                         .toInt();
    // Page 1 holds the file header and the schema; damage there would be a different fault,
    // noticed at the first read. A 0 means that a query gave no number.
    QVERIFY(page > 0 && root > 1);
    QFile file(fx.databasePath());
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Pages are numbered from 1: with a page size of 4096, root page 3 begins at byte 8192.
    QVERIFY(file.seek(qint64(root - 1) * page));
    // SQLite keeps a page's own header at its start, so the page can no longer be read as part of
    // a table.
    file.write(QByteArray(64, '\x5a'));
    file.close();
    // Read after the damage, so the comparison at the end is with the file as the program found
    // it.
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    fx.clock.set(QStringLiteral("2026-12-22T09:00:00"));
    App& app = fx.app();
    // The fixture turns the program's exit into the exception Exited and notes the code, so the
    // test can go on after a fatal end.
    QVERIFY_THROWS_EXCEPTION(Exited, app.fatalGuard([&] { app.Main(); }));
    QCOMPARE(fx.exitCodes, QList<int>{1});
    const QString text = fx.messages.texts().value(0);
    QVERIFY2(text.startsWith(QStringLiteral("kiv.mdb in %1 is damaged.").arg(fx.folder())),
             qPrintable(text));
    // A few of SQLite's complaints, not all of them.
    QVERIFY2(!text.contains(QLatin1Char('\n')), qPrintable(text));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compared to a bool so that a failure does not print the contents of a database file.
    QCOMPARE(file.readAll() == before, true);
    QVERIFY(!QFile::exists(fx.databasePath() + QStringLiteral("-journal")));
}

void TestFaults::messagesInWords_data()
{
    // The key by which messagesInWords() chooses the setup. The two read-only rows are recognised
    // by their common beginning, so a new key must not start the same way by accident.
    QTest::addColumn<QString>("fault");
    // The box's text (%1 is the program folder), and what standard error adds beside it.
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("detail");
    QTest::newRow("missing")
        << "missing"
        << "kiv.mdb in %1 is missing. kiv keeps its tasks in that file: make a new, empty one "
           "with \"kivdb init %1/kiv.mdb\", or put a copy of your old one there."
        << "unable to open database file";
    QTest::newRow("locked")
        << "locked"
        << "kiv.mdb in %1 is locked by another program: kiv waited 5 seconds and wrote "
           "nothing. Try again once the other program has let go of it."
        << "database is locked";
    QTest::newRow("read-only file")
        << "read-only file"
        << "kiv.mdb in %1 cannot be written: the file is read-only. Nothing was written."
        << "[insert into kiv_master";
    QTest::newRow("read-only folder")
        << "read-only folder"
        << "kiv.mdb in %1 cannot be written: its folder is read-only. Nothing was written."
        << "[insert into kiv_master";
    QTest::newRow("damaged") << "damaged"
                             << "kiv.mdb in %1 is damaged. kiv has not changed it; restore it "
                                "from a copy."
                             << "database disk image is malformed";
    QTest::newRow("not a database")
        << "not a database"
        << "kiv.mdb in %1 is not a database (it is damaged, or another kind of file). kiv has "
           "not changed it; restore it from a copy."
        << "file is not a database";
    QTest::newRow("no task tables") << "no tables"
                                    << "kiv.mdb in %1 is not a task database of kiv: its tables "
                                       "are missing or different. kiv has not changed it."
                                    << "no such table: kiv_master";
    QTest::newRow("bell.txt") << "bell.txt"
                              << "bell.txt in %1 cannot be written: a folder of that name is in "
                                 "its place. The bell stays as it was."
                              << "";
}

// The faults come in three kinds. One in the database file itself is made before the start and
// ends the program with code 1. A lock or a read-only path is made after the load and met by
// "Create". The one in bell.txt is met by the bell setup window. The same checks of box and
// standard error then follow for all.
void TestFaults::messagesInWords()
{
    QFETCH(QString, fault);
    QFETCH(QString, words);
    QFETCH(QString, detail);
    Fixture fx;
    addTasks(fx);
    // arg() replaces each %1, so the text for the missing file, which names the folder twice, is
    // filled in completely.
    const QString shown = words.arg(fx.folder());
    // Held outside the branches so that the fault lasts until the checks are done, and declared
    // after the fixture so that it is lifted before the fixture ends.
    std::unique_ptr<LockHolder> lock;
    std::unique_ptr<ReadOnly> readOnly;
    if (fault == QLatin1String("missing")) {
        QVERIFY(QFile::remove(fx.databasePath()));
    } else if (fault == QLatin1String("damaged")) {
        QVERIFY(fx.damageGradePage());
    } else if (fault == QLatin1String("not a database")) {
        QFile file(fx.databasePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // 3200 bytes that do not begin with SQLite's signature: long enough that the file cannot
        // be taken for an empty database, which SQLite would accept.
        file.write(QByteArray("Standard Jet DB, or so it says\r\n").repeated(100));
    } else if (fault == QLatin1String("no tables")) {
        fx.exec(QStringLiteral("drop table kiv_master"));
    }

    // Has to begin before the program starts, since the fatal faults write to standard error
    // during the start.
    StderrCapture stderrText;
    if (fault == QLatin1String("bell.txt")) {
        QVERIFY(start(fx));
        fx.app().form(u"bellsetup")->show();
        auto* setup = fx.app().form(u"bellsetup")->get<BellSetupWindow>();
        QVERIFY(setup);
        control<QRadioButton>(setup, "Option2")->click();
        // Only now, after the start and the opening of the window, which both read the file. A
        // folder in its place stops the write for root as well, whom file modes would not stop.
        QVERIFY(QFile::remove(fx.bellFilePath()));
        QVERIFY(QDir().mkpath(fx.bellFilePath()));
        control<QPushButton>(setup, "Command2")->click();
    } else if (fault == QLatin1String("locked") || fault.startsWith(QLatin1String("read-only"))) {
        QVERIFY(start(fx));
        if (fault == QLatin1String("locked")) {
            lock = std::make_unique<LockHolder>();
            // Far longer than the program's wait, so the lock cannot end by itself before the
            // refusal.
            QVERIFY(lock->start(fx.databasePath(), 30000));
        } else {
            readOnly = std::make_unique<ReadOnly>(
                fault == QLatin1String("read-only file") ? fx.databasePath() : fx.folder());
            QVERIFY(readOnly->ok());
        }
        QVERIFY(press(fx, QStringLiteral("Create")));
    } else {
        fx.clock.set(QStringLiteral("2026-12-22T09:00:00"));
        QVERIFY_THROWS_EXCEPTION(Exited, fx.app().fatalGuard([&] { fx.app().Main(); }));
        QCOMPARE(fx.exitCodes, QList<int>{1});
    }
    const QString err = stderrText.text();

    // The complete list and the complete text: one message, with nothing added to the words.
    QCOMPARE(fx.messages.texts(), QStringList{shown});
    QCOMPARE(fx.messages.shown.first().icon, MessageBox::Icon::Critical);
    // The same words on standard error, the technical detail beside them.
    QVERIFY2(err.contains(QStringLiteral("kiv: ") + shown + QLatin1Char('\n')), qPrintable(err));
    QVERIFY2(err.contains(detail), qPrintable(err));
    // Words for the user: nothing of the statement or the driver's wording.
    for (const char* technical : {"[", "Unable to", "insert into", "select ", "SQLite"})
        QVERIFY2(!shown.contains(QLatin1String(technical)), technical);
}

void TestFaults::descriptions_data()
{
    QTest::addColumn<QString>("desc");
    QString big;
    big.reserve(1 << 20);
    // Fills up to 1048576 UTF-16 units; in UTF-8 the text is larger still. The last characters of
    // the lines run through 500 code points from U+4E00, each a single unit, so the cut below
    // cannot split a pair.
    for (int i = 0; big.size() < (1 << 20); ++i)
        big +=
            QStringLiteral("line %1: ünïcödé ' \" ; -- %2\n").arg(i).arg(QChar(0x4e00 + i % 500));
    big.truncate(1 << 20);
    QTest::newRow("1 MB") << big;
    // Pasted into a statement, the quote would close the string and the rest would run as SQL.
    QTest::newRow("SQL syntax") << QStringLiteral("x'); drop table kiv_master; --");
    QTest::newRow("SQL in quotes")
        << QStringLiteral("\" or 1=1; delete from kiv_master where \"\"=\"");
    QTest::newRow("non-ASCII") << QStringLiteral("Grüße, Ærøskøbing, 日本語のタスク, Ελληνικά, "
                                                 "עברית, emoji 🔔⏰, combining e\u0301");
    QTest::newRow("lone quote") << QStringLiteral("'");
    QTest::newRow("lone double quote") << QStringLiteral("\"");
    // Text that a bound statement, QString::arg() or printf would replace if the description ever
    // passed through them as a pattern.
    QTest::newRow("placeholders") << QStringLiteral("? :id %1 %s \\ \\\\");
}

// Sends a description through the whole way, from the new task window to the file, the list and
// the editor, and back through an update. It must come out equal at each stop.
void TestFaults::descriptions()
{
    QFETCH(QString, desc);
    FaultRecord record(
        QStringLiteral("description: %1").arg(QString::fromUtf8(QTest::currentDataTag())));
    Fixture fx;
    addTasks(fx);
    QVERIFY(start(fx));
    const QStringList before = fx.tasks();
    NewTaskWindow* w = openNewTask(fx);
    QVERIFY(w);
    control<QPlainTextEdit>(w, "Text1")->setPlainText(desc);
    control<QPushButton>(w, "Command1")->click();
    QCOMPARE(fx.messages.texts(), QStringList{kTaskAdded});
    control<QPushButton>(w, "Command2")->click();
    flushDeletes();

    // The digits of the moment start() set the clock to.
    const QString id = QStringLiteral("20261222090000");
    const QString sql = QStringLiteral("select t_desc from kiv_master where t_id = ?");
    QCOMPARE(fx.value(sql, {id}), desc);
    QCOMPARE(listedDesc(fx, id), listedForm(desc));
    Kiv1Window* e = openEditor(fx, id);
    QVERIFY(e);
    QCOMPARE(e->task->toPlainText(), desc);
    // Edited and stored again, still exact.
    const QString edited = desc + QStringLiteral("'");
    e->task->setPlainText(edited);
    control<QPushButton>(e, "Command2")->click();
    flushDeletes();
    QCOMPARE(fx.value(sql, {id}), edited);
    QCOMPARE(listedDesc(fx, id), listedForm(edited));
    const QStringList after = fx.tasks();
    record.rowsLost = lostRows(before, after);
    // From 21 rows to 22: one was added, and no description that looks like SQL was run.
    QCOMPARE(after.size(), before.size() + 1);
}

void TestFaults::bellFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("name");
    QByteArray garbage(4096, Qt::Uninitialized);
    // The same bytes in each run. As 7919 is odd, every 256 bytes in a row hold each value once,
    // CR, LF, comma and NUL among them. The first byte is 13, a CR, so the search below gives 0
    // and the expected name is empty.
    for (qsizetype i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919 + 13) % 256);
    // Its first value: up to the first CR, LF or comma.
    const qsizetype end = [&] {
        for (qsizetype i = 0; i < garbage.size(); ++i)
            if (garbage[i] == '\r' || garbage[i] == '\n' || garbage[i] == ',')
                return i;
        return garbage.size();
    }();
    QTest::newRow("binary garbage") << garbage << QString::fromLocal8Bit(garbage.left(end));
    // Only the first line is the name; the ten megabytes after it must neither change it nor stop
    // the start.
    QByteArray tenMb = "Bell 2\r\n";
    tenMb += QByteArray(10 * 1024 * 1024, 'z');
    QTest::newRow("10 MB") << tenMb << "Bell 2";
    // Without a line end the whole content is the name, and it is expected uncut.
    QTest::newRow("10 MB in one line")
        << QByteArray(10 * 1024 * 1024, 'z') << QString(10 * 1024 * 1024, QLatin1Char('z'));
    QTest::newRow("no line end") << QByteArray("Bell 3") << "Bell 3";
    // The literal is in two pieces because a hex escape takes as many hex digits as follow, and
    // the B and e of "Bell" are such digits.
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF"
                                                   "Bell 4\r\n")
                                     << "Bell 4";
    QTest::newRow("only a CR") << QByteArray("\r") << "";
    QTest::newRow("CR line ends") << QByteArray("Bell 4\rBell 1\r") << "Bell 4";
    // The lengths are given because a literal without one ends at its first NUL. 9 counts the
    // bytes with CR and LF, 7 the name without them.
    QTest::newRow("NUL bytes") << QByteArray("Bell\0 1\r\n", 9)
                               << QString::fromLatin1("Bell\0 1", 7);
}

// Writes the file before the start and follows the name from there to the sound and to the bell
// setup window. None of the contents may bring up a message.
void TestFaults::bellFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, name);
    FaultRecord record(
        QStringLiteral("bell.txt: %1").arg(QString::fromUtf8(QTest::currentDataTag())));
    Fixture fx;
    addTasks(fx);
    {
        QFile bell(fx.bellFilePath());
        QVERIFY(bell.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(bell.write(content), content.size());
    }
    KivWindow* kiv = start(fx);
    QVERIFY(kiv);
    QVERIFY(fx.messages.shown.isEmpty());
    QCOMPARE(fx.app().bellName(), name);
    // The title label plays it; the bell setup window reads it again and selects what it names.
    kiv->Label5_Click();
    QCOMPARE(fx.sound.names().value(0), name);
    control<QPushButton>(kiv, "Command4")->click();
    flushDeletes();
    auto* setup = fx.app().form(u"bellsetup")->get<BellSetupWindow>();
    QVERIFY(setup);
    // Called directly, so that the second reading does not depend on the window getting the focus.
    setup->Form_Activate();
    QCOMPARE(fx.app().bellName(), name);
    // A name selects a button when it is "Bell " and one more character: "Bell 3" gives 3 and so
    // Option3. The name with the NUL has seven characters and gives 0, for which the loop below
    // expects all four buttons to be off.
    const int expected =
        name.startsWith(QStringLiteral("Bell ")) && name.size() == 6 ? name.right(1).toInt() : 0;
    const QList<QRadioButton*> options = {setup->Option1, setup->Option2, setup->Option3,
                                          setup->Option4};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(options[i]->isChecked(), expected == i + 1);
    // The twenty earlier tasks and the edited one: a strange bell file leaves the store as it was.
    QCOMPARE(fx.tasks().size(), 21);
}

// Makes the application object the windows need and runs the slots. The moc output is included
// after it because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
