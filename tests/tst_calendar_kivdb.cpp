// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The real kivdb's export and import on program folders of its own making.
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

// Runs the kivdb program as a child process and checks its exit codes, its output and the files
// and database rows it leaves behind. Tests that need folders have kivdb prepare them under a
// temporary directory, fill or empty the task table through the sqlite3 command-line tool, then
// export or import and compare. The helper that starts kivdb hands back a plain result and asserts
// nothing, so each test decides what counts as success. Across the tests, exit code 0 is expected
// for success, 1 for a file that cannot be used and 2 for a wrong command line.
class TestCalendarKivdb : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void exportThenImportIntoANewFolder();
    void secondParserReadsTheExport();
    void notICalendarIsRefused();
    void wrongCommandLines_data();
    void wrongCommandLines();

private:
    struct Run {
        // The exit code, or -1 when the process did not start, timed out or crashed; no test
        // expects -1, so those cases always fail a comparison.
        int code;
        QString out;
        QString err;
    };
    Run kivdb(const QStringList& args);
    // Owns the current test's directory; replacing the pointer deletes the previous directory with
    // everything in it.
    std::unique_ptr<QTemporaryDir> dir;
};

TestCalendarKivdb::Run TestCalendarKivdb::kivdb(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral(KIVDB_PATH), args);
    // False on a failed start as well as after 60 seconds, so both end in the same error text.
    if (!process.waitForFinished(60000))
        return {-1, {}, u"kivdb did not finish"_s};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

// Qt Test calls this before every test function and every data row, and skips the test body if the
// check here fails.
void TestCalendarKivdb::init()
{
    // Folders of its own for each test.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestCalendarKivdb::exportThenImportIntoANewFolder()
{
    const QString a = dir->filePath(u"a"_s);
    const QString b = dir->filePath(u"b"_s);
    QCOMPARE(kivdb({u"prepare"_s, a}).code, 0);
    QCOMPARE(kivdb({u"prepare"_s, b}).code, 0);
    QProcess sql;
    // The rows cover a CR LF inside a description, non-ASCII letters, a tab, and null date and
    // time. They must be in place before the export below.
    sql.start(u"sqlite3"_s,
              {a + u"/kiv.mdb"_s,
               u"delete from kiv_master; insert into kiv_master values"
               " ('20261225090507', 'Buy milk' || char(13) || char(10) || 'and eggs', 'Hot',"
               " 'Yes', '2026-12-26', '09:05', '0'),"
               " ('20261225090508', 'Ünïcödé	tab', 'Important', 'No', null, null, '0');"_s});
    QVERIFY(sql.waitForFinished());
    QCOMPARE(sql.exitCode(), 0);
    QProcess clear;
    // Emptying the second folder lets the import report exactly 2 added and lets the two tables
    // match row for row.
    clear.start(u"sqlite3"_s, {b + u"/kiv.mdb"_s, u"delete from kiv_master"_s});
    QVERIFY(clear.waitForFinished());

    const QString file = dir->filePath(u"tasks.ics"_s);
    const Run out = kivdb({u"export"_s, file, a});
    QCOMPARE(out.code, 0);
    QCOMPARE(out.err, QString());
    const Run in = kivdb({u"import"_s, file, b});
    // Compared before the exit code because QCOMPARE leaves the function on a mismatch, so a
    // failed import shows its message.
    QCOMPARE(in.err, QString());
    QCOMPARE(in.code, 0);
    // Every report names the program folder it worked on first.
    QCOMPARE(out.out, u"Program folder: %1\n"_s.arg(a));
    QCOMPARE(in.out, u"Program folder: %1\n%2: 2 added, 0 updated\n"_s.arg(b, file));

    // Uses hex() so that a changed line ending or encoding shows up byte by byte, and quote() so
    // that a null differs from an empty string.
    const auto dump = [](const QString& folder) {
        QProcess p;
        p.start(u"sqlite3"_s, {folder + u"/kiv.mdb"_s,
                               u"select quote(t_id), hex(t_desc), quote(t_grade), quote(t_alarm),"
                               " quote(t_date), quote(t_time), quote(t_snooze) from kiv_master"
                               " order by rowid"_s});
        p.waitForFinished();
        return p.readAllStandardOutput();
    };
    // Without this check, two failed sqlite3 runs would give two empty outputs that compare equal.
    QVERIFY(!dump(a).isEmpty());
    QCOMPARE(dump(b), dump(a));
    // The UIDs are kept in kiv.mdb itself, beside the tasks; no side file is written.
    QVERIFY(!QFile::exists(b + u"/kiv.calendar"_s));
    QProcess links;
    links.start(u"sqlite3"_s, {b + u"/kiv.mdb"_s, u"select count(*) from kiv_calendar_link"_s});
    QVERIFY(links.waitForFinished());
    QCOMPARE(links.readAllStandardOutput().trimmed(), QByteArray("2"));
}

void TestCalendarKivdb::secondParserReadsTheExport()
{
    // python3-icalendar, a parser that shares nothing with libical, reads every task back.
    const QString a = dir->filePath(u"a"_s);
    QCOMPARE(kivdb({u"prepare"_s, a}).code, 0);
    const QString file = dir->filePath(u"tasks.ics"_s);
    QCOMPARE(kivdb({u"export"_s, file, a}).code, 0);
    // The script passes any recorded parse error to sys.exit, which prints it to stderr and ends
    // with code 1. It also indexes the first VTIMEZONE, so even an export without tasks must
    // contain one.
    QProcess python;
    // The Debian package's interpreter, whatever else is first on PATH.
    python.start(
        u"/usr/bin/python3"_s,
        {u"-c"_s,
         u"import sys, icalendar\n"
         "cal = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())\n"
         "for c in cal.walk():\n"
         "    for e in getattr(c, 'errors', []): sys.exit('error: %s' % (e,))\n"
         "todos = cal.walk('VTODO')\n"
         "zone = cal.walk('VTIMEZONE')[0]['TZID']\n"
         "for t in todos:\n"
         "    due = t.get('DUE')\n"
         "    print(t['UID'], t['SUMMARY'], t['PRIORITY'], due.dt.isoformat() if due else '-',"
         " len(t.walk('VALARM')), zone)\n"_s,
         file});
    QVERIFY(python.waitForFinished(60000));
    const QString err = QString::fromUtf8(python.readAllStandardError());
    QVERIFY2(python.exitCode() == 0, qPrintable(err));
    // The folder kivdb prepares has no tasks; add some the same way the program would.
    QProcess sql;
    sql.start(u"sqlite3"_s,
              {a + u"/kiv.mdb"_s,
               u"insert into kiv_master values ('20260101080000', 'Call' || char(10) || 'x',"
               " 'Hot', 'Yes', '2026-07-01', '09:05', '1'),"
               " ('20260101080001', 'Plain', 'Normal', 'No', null, null, '0')"_s});
    QVERIFY(sql.waitForFinished());
    QCOMPARE(kivdb({u"export"_s, file, a}).code, 0);
    // Same script and same path, now reading the file that the second export has overwritten.
    python.start(python.program(), python.arguments());
    QVERIFY(python.waitForFinished(60000));
    const QString printed = QString::fromUtf8(python.readAllStandardOutput());
    QVERIFY2(python.exitCode() == 0, qPrintable(QString::fromUtf8(python.readAllStandardError())));
    const QString zone = QString::fromLatin1(qgetenv("TZ"));
    // The expected offset is the July one, so the test needs TZ to be Europe/Berlin or a zone at
    // -04:00 in summer.
    const QString summer = zone == u"Europe/Berlin"_s ? u"+02:00"_s : u"-04:00"_s;
    // For the first task, 'Call', newline, 'x' gives the summary Call, Hot gives priority 1, and
    // the alarm gives one VALARM. The second has priority 9, no due date and no alarm.
    QCOMPARE(printed, u"20260101080000@kiv Call 1 2026-07-01T09:05:00%1 1 %2\n"
                      "20260101080001@kiv Plain 9 - 0 %2\n"_s.arg(summer, zone));
}

void TestCalendarKivdb::notICalendarIsRefused()
{
    const QString a = dir->filePath(u"a"_s);
    QCOMPARE(kivdb({u"prepare"_s, a}).code, 0);
    const QString file = dir->filePath(u"notes.ics"_s);
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nthis is not a content line\r\nEND:VCALENDAR\r\n");
    // Closing flushes the text to disk before kivdb opens the file.
    f.close();
    const Run run = kivdb({u"import"_s, file, a});
    QCOMPARE(run.code, 1);
    QCOMPARE(run.out, u"Program folder: %1\n"_s.arg(a));
    // The third line has no colon, so it is no content line; the space after the 3 keeps a number
    // such as 30 from matching.
    QVERIFY2(run.err.startsWith(u"kivdb: %1 is not an iCalendar file: line 3 "_s.arg(file)),
             qPrintable(run.err));
    const Run missing = kivdb({u"import"_s, dir->filePath(u"none.ics"_s), a});
    QCOMPARE(missing.code, 1);
    QVERIFY2(missing.err.contains(dir->filePath(u"none.ics"_s)), qPrintable(missing.err));
    const Run unwritable = kivdb({u"export"_s, dir->filePath(u"no/such/dir/x.ics"_s), a});
    QCOMPARE(unwritable.code, 1);
    QVERIFY2(unwritable.err.contains(dir->filePath(u"no/such/dir/x.ics"_s)),
             qPrintable(unwritable.err));
}

void TestCalendarKivdb::wrongCommandLines_data()
{
    // The column name must match the one given to QFETCH in wrongCommandLines().
    QTest::addColumn<QStringList>("args");
    QTest::newRow("export without file") << QStringList{u"export"_s};
    QTest::newRow("import, too much") << QStringList{u"import"_s, u"a"_s, u"b"_s, u"c"_s};
    QTest::newRow("unknown") << QStringList{u"sync-all"_s, u"a"_s};
}

void TestCalendarKivdb::wrongCommandLines()
{
    QFETCH(QStringList, args);
    const Run run = kivdb(args);
    QCOMPARE(run.code, 2);
    QVERIFY2(run.err.contains(u"kivdb export FILE.ics [FOLDER]"_s), qPrintable(run.err));
}

// Needs no display, since it creates only a QCoreApplication.
QTEST_GUILESS_MAIN(TestCalendarKivdb)
#include "tst_calendar_kivdb.moc"
