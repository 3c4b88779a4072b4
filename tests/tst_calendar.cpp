// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Run once with TZ=Europe/Berlin and once with TZ=America/New_York: the alarm times a file
// gives are local ones.
#include "alarm/expanderlibrary.h"
#include "alarm/repeatrule.h"
#include "base/error.h"
#include "calendar/conflict.h"
#include "calendar/ical.h"
#include "calendar/icsvalidate.h"
#include "calendar/sync.h"
#include "calendar/transfer.h"
#include "calendar/uidmap.h"
#include "store/connection.h"
#include "store/repeat.h"
#include "support/corefakes.h"
#include "support/rfc5545.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <libical/ical.h>

using namespace Qt::StringLiterals;
using namespace kiv;
using namespace kiv::calendar;
using Fixture = kiv::test::TaskFolder;

namespace
{

// The expected local value in the zone the test runs in.
QString inZone(const QString& berlin, const QString& newYork)
{
    // The zone is read on each call and nothing is cached. In any other zone the result is a text
    // that starts with "(", so a comparison against it fails and shows the reason. initTestCase
    // looks for that bracket to stop the run early, so the text has to keep it.
    const QByteArray zone = qgetenv("TZ");
    if (zone == "Europe/Berlin")
        return berlin;
    if (zone == "America/New_York")
        return newYork;
    return u"(the test runs with TZ=Europe/Berlin or TZ=America/New_York, not %1)"_s.arg(
        QString::fromLatin1(zone));
}

// Every row exactly: each column's type and bytes, in the table's order.
QStringList exactRows(Fixture& folder)
{
    // typeof stands beside hex because SQLite gives hex(null) and hex('') the same empty text: a
    // null column reads "null" and an empty one reads "text". An integer 0 and the text '0' are
    // told apart the same way. Ordering by rowid compares tasks in the order they were inserted,
    // so an import that adds them in another order than the file's would fail.
    return folder.rows(u"select typeof(t_id) || hex(t_id), typeof(t_desc) || hex(t_desc),"
                       " typeof(t_grade) || hex(t_grade), typeof(t_alarm) || hex(t_alarm),"
                       " typeof(t_date) || hex(t_date), typeof(t_time) || hex(t_time),"
                       " typeof(t_snooze) || hex(t_snooze) from kiv_master order by rowid"_s);
}

// QVERIFY and QCOMPARE return from the function they stand in, which is why this helper returns
// void. After a failure here the failure is recorded, but the calling test runs on. The bytes go
// out without a text mode, so CR LF, lone LF and bytes that are no UTF-8 reach the disk as given.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened reads as an empty array, the same as an empty file. Callers
// therefore compare with content they know, or check that the result is not empty before they
// change it.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lines joined by CR LF, as iCalendar writes them.
QByteArray ics(const QByteArrayList& lines)
{
    // join puts CR LF between the lines only, so the last line gets its own here. A line passed in
    // must not carry an ending itself.
    return lines.join("\r\n") + "\r\n";
}

// The TZID has to stay at index 1, because evolutionZone() and the "zone of its own" row replace
// that element to rename a zone. In 2026 these rules put the changes on 29 March and 25 October,
// the days many of the expected times below are built around.
const QByteArrayList kBerlinZone = {
    "BEGIN:VTIMEZONE",
    "TZID:Europe/Berlin",
    "BEGIN:DAYLIGHT",
    "TZOFFSETFROM:+0100",
    "TZOFFSETTO:+0200",
    "TZNAME:CEST",
    "DTSTART:19700329T020000",
    "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3",
    "END:DAYLIGHT",
    "BEGIN:STANDARD",
    "TZOFFSETFROM:+0200",
    "TZOFFSETTO:+0100",
    "TZNAME:CET",
    "DTSTART:19701025T030000",
    "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10",
    "END:STANDARD",
    "END:VTIMEZONE",
};

// In 2026 these rules change the clock on 8 March and 1 November, not on Berlin's days. From 8 to
// 29 March and from 25 October to 1 November the two zones are therefore five hours apart, and
// otherwise six, which is why the expected New York times do not keep one distance from the Berlin
// ones.
const QByteArrayList kNewYorkZone = {
    "BEGIN:VTIMEZONE",
    "TZID:America/New_York",
    "BEGIN:DAYLIGHT",
    "TZOFFSETFROM:-0500",
    "TZOFFSETTO:-0400",
    "TZNAME:EDT",
    "DTSTART:19700308T020000",
    "RRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTH=3",
    "END:DAYLIGHT",
    "BEGIN:STANDARD",
    "TZOFFSETFROM:-0400",
    "TZOFFSETTO:-0500",
    "TZNAME:EST",
    "DTSTART:19701101T020000",
    "RRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=11",
    "END:STANDARD",
    "END:VTIMEZONE",
};

// Evolution names its zones after its own tz library.
QByteArrayList evolutionZone()
{
    // A copy, so the shared Berlin block stays as it is for the other rows.
    QByteArrayList zone = kBerlinZone;
    zone[1] = "TZID:/freeassociation.sourceforge.net/Europe/Berlin";
    // Inserted at index 2, directly after the TZID and before BEGIN:DAYLIGHT, so that the property
    // belongs to the zone and not to its first subcomponent.
    zone.insert(2, "X-LIC-LOCATION:Europe/Berlin");
    return zone;
}

QByteArray vcalendar(const QByteArray& prodid, const QByteArrayList& zones,
                     const QByteArrayList& items)
{
    // The zones go before the items that name them. Each item is given as its single lines, so
    // several tasks or events can be joined in one flat list, and an empty zone list leaves a
    // calendar without VTIMEZONE.
    return ics(QByteArrayList{"BEGIN:VCALENDAR", "PRODID:" + prodid, "VERSION:2.0"} + zones +
               items + QByteArrayList{"END:VCALENDAR"});
}

// Sunday 1 March 2026 at noon, local: before both spring changes.
QDateTime now()
{
    // Built without a time zone, so it is noon on the computer's clock: 11:00 UTC in Berlin and
    // 17:00 UTC in New York. "Next occurrence" and fresh ids are counted from here, and a fixed
    // value keeps the results the same on any day the tests run.
    return QDateTime(QDate(2026, 3, 1), QTime(12, 0));
}

// A task of another client, after RFC 5545's VTODO examples (3.6.2): due at 08:00 New York
// time, an alarm 15 minutes before it, notes of its own and properties kiv does not know.
QByteArray phoneTask(bool withAlarm)
{
    // Due at 08:00 in New York on 15 May 2030 is 12:00 UTC, so 14:00 in Berlin. The alarm 15
    // minutes earlier is at 11:45 UTC: 13:45 in Berlin and 07:45 in New York. Tests replace some
    // of these lines by their exact text, so a change here must be made there too.
    QByteArrayList todo = {
        "BEGIN:VTODO",
        "UID:20070313T123432Z-456553@example.com",
        "DTSTAMP:20300501T120000Z",
        "CREATED:20300501T120000Z",
        "DTSTART;TZID=America/New_York:20300515T070000",
        "DUE;TZID=America/New_York:20300515T080000",
        "SUMMARY:Submit Quebec Income Tax Return for 2006",
        "DESCRIPTION:Bring the receipts\\, all of them",
        "CATEGORIES:FAMILY",
        "CLASS:CONFIDENTIAL",
        "STATUS:NEEDS-ACTION",
        "X-PHONE-COLOR:#ff8800",
        "X-PHONE-LIST;X-PHONE-ORDER=3:Errands",
    };
    // Without the alarm the task has a due time alone, which the sync takes as the date of a task
    // whose alarm is "No".
    if (withAlarm)
        todo << "BEGIN:VALARM"
             << "ACTION:DISPLAY"
             << "TRIGGER;RELATED=END:-PT15M"
             << "DESCRIPTION:Reminder"
             << "X-PHONE-ALARM-ID:7"
             << "END:VALARM";
    // The end comes after the optional alarm, since a VALARM belongs inside its VTODO.
    todo << "END:VTODO";
    return vcalendar("-//Example Phone//Tasks 1.0//EN", kNewYorkZone, todo);
}

// A file's content lines unfolded, each after the path of components it is in
// ("VCALENDAR/VTODO/VALARM|TRIGGER;RELATED=END:-PT15M"), read without libical.
QStringList pathLines(const QByteArray& data)
{
    // First pass: physical lines become content lines. This has to be finished before the
    // components are followed, because a folded line may continue with text that looks like a
    // BEGIN or an END.
    QByteArrayList lines;
    for (const QByteArray& physical : data.split('\n')) {
        QByteArray line = physical.endsWith('\r') ? physical.chopped(1) : physical;
        // One blank or tab marks a continuation and only that one character is dropped: a second
        // blank is part of the text. A blank at the start of the very first line has nothing to
        // continue, so that line is kept as it stands.
        if (!line.isEmpty() && (line.at(0) == ' ' || line.at(0) == '\t') && !lines.isEmpty())
            lines.last() += line.mid(1);
        else if (!line.isEmpty())
            lines << line;
    }
    // Second pass: the path grows at each BEGIN and shrinks at each END, so a DESCRIPTION of the
    // task and one of its alarm give different lines.
    QStringList out;
    QByteArrayList path;
    for (const QByteArray& line : std::as_const(lines)) {
        if (line.startsWith("BEGIN:")) {
            path << line.mid(6);
            continue;
        }
        // The name after END is not compared with the open component. The function expects a well
        // nested file; the tests hand it files whose nesting the checker or the text itself shows.
        if (line.startsWith("END:")) {
            path.removeLast();
            continue;
        }
        out << QString::fromUtf8(path.join('/') + '|' + line);
    }
    return out;
}

// The fields follow the order of addTask's arguments. Date and time are QVariants so that {} can
// stand for no value, which is something else than an empty text; the other columns are plain
// texts.
struct Row {
    QString id, desc, grade, alarm;
    QVariant date, time;
    QString snooze;
};

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills a
// table, and the slot of the same name then runs once per row, reading the columns with QFETCH by
// their names. initTestCase runs before them all, and when it fails no test follows. Each test
// makes its own folders, so none depends on what another left behind; the expander loader is the
// one thing set for the whole run.
class TestCalendar : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void roundTripKeepsEveryByte();
    void plainTasksNeedNothingBesideTheStandard();
    void exportedTaskIsTheMapping();
    void exportPassesLibicalsRestrictions();
    void otherProgramsFiles_data();
    void otherProgramsFiles();
    void repeatingEvents_data();
    void repeatingEvents();
    void notTakenSaysWhy();
    void notICalendarNamesTheLine_data();
    void notICalendarNamesTheLine();
    void onePassReadsAsTheCheckingPass_data();
    void onePassReadsAsTheCheckingPass();
    void knownUidsUpdateNewOnesAdd();
    void changedElsewhereTakesTheStandardProperties();
    void importIsAllOrNothing();
    void freshIdsAreUniqueKivIds();
    void sideFileIsReadDefensively();
    void writtenFilesKeepRfc5545_data();
    void writtenFilesKeepRfc5545();
    void checkerFindsEachFault_data();
    void checkerFindsEachFault();
    void anotherClientsTaskKeepsWhatKivDoesNotOwn_data();
    void anotherClientsTaskKeepsWhatKivDoesNotOwn();
    void dueWithoutAlarmIsTheDate();
    void aServersUtcZoneStaysValid();
    void resolveEndsAsTheSyncDoes();
    void conflictingCopyDoesNotRingAgain();
    void kivRulesRoundTrip_data();
    void kivRulesRoundTrip();
    void otherClientsRules_data();
    void otherClientsRules();
    void hostileRulesAreBounded();
    void rewriteKeepsOtherClientsSeries();
};

void TestCalendar::initTestCase()
{
    // Rules are kept with the program's own expander, the build's here.
    kiv::calendar::setExpanderLoader([]() -> const kiv::alarm::Expander& {
        // The return type written on the lambda matters: without it the type would be deduced as a
        // plain Expander and not as a reference to the loaded one.
        return kiv::alarm::ExpanderLibrary::load(QStringLiteral(KIVRECUR_PATH));
    });
    // Both zones are the point of the test; a run outside them says so in every row.
    QVERIFY2(!inZone(u"b"_s, u"n"_s).startsWith(u'('), qPrintable(inZone({}, {})));
}

// Two folders are compared through the file alone: one is exported, the other imports it, and
// exactRows must be equal down to the type of each column. Importing a second time shows that the
// UIDs lead back to the same tasks.
void TestCalendar::roundTripKeepsEveryByte()
{
    Fixture from;
    QString big;
    big.reserve(1024 * 1024);
    // size() counts UTF-16 units, so the text ends at least 1,048,576 units long, by up to one
    // line more. In the file it is larger still, since each umlaut takes two bytes in UTF-8 and
    // each line end is escaped.
    while (big.size() < 1024 * 1024)
        big += u"Zeile\tmit Tab, Umlaut äöü, Semikolon; Backslash \\ und CR LF\r\n"_s;
    // Several values have no exact form in the standard properties. 30 February is no day that a
    // DATE-TIME can hold, "9:5" would come back as "09:05", and 02:30 on 29 March is skipped by
    // the Berlin clock. They must still return byte for byte.
    const QList<Row> rows = {
        {u"20261225090507"_s, u"Buy milk\r\nand eggs"_s, u"Hot"_s, u"Yes"_s, u"2026-12-26"_s,
         u"09:05"_s, u"0"_s},
        {u"20261225090508"_s,
         u"Tabs\tand\nnewlines\n\nend\n"_s,
         u"Important"_s,
         u"No"_s,
         {},
         {},
         u"0"_s},
        {u"20261225090509"_s, u"Größe: 日本語, ;:\"\\ 🙂"_s, u"Normal"_s, u"Yes"_s,
         u"2026-07-01"_s, u"23:59"_s, u"1"_s},
        {u"20261225090510"_s, big, u"Hot"_s, u"Yes"_s, u"2027-01-01"_s, u"00:00"_s, u"0"_s},
        // What other databases may hold: odd ids, grades, times, empty and Null text.
        {u"legacy-7"_s, u""_s, u"Urgent, maybe"_s, u"Yes"_s, u"2026-03-29"_s, u"02:30"_s, u"0"_s},
        {u"20261225090511"_s, u"No alarm, a date"_s, u""_s, u"No"_s, u"2026-05-05"_s, u"9:5"_s,
         u"0"_s},
        {u"20261225090512"_s, u"Odd flags"_s, u"Normal"_s, u""_s, u"2026-02-30"_s, u"12:00"_s,
         u"1"_s},
    };
    for (const Row& r : rows)
        from.addTask(r.id, r.desc, r.grade, r.alarm, r.date, r.time, r.snooze);
    // Null text is put in with SQL, where it is plainly null and not empty. This is the one task
    // beyond rows, so the counts below add 1.
    from.exec(u"insert into kiv_master (t_id, t_desc, t_grade, t_alarm, t_snooze)"
              " values ('20261225090513', null, null, 'No', null)"_s);
    const QString file = from.folder() + u"/tasks.ics"_s;
    exportFolder(from.folder(), file);
    const QByteArray bytes = readFile(file);
    QVERIFY(bytes.startsWith("BEGIN:VCALENDAR\r\n"));
    // RFC 5545's rules, checked without libical: a megabyte of text folded, escaped, CR-free.
    QCOMPARE(kiv::test::rfc5545Problems(bytes), QStringList());

    Fixture to;
    // Emptied first, so that the rows compared afterwards are the ones the file gave.
    to.exec(u"delete from kiv_master"_s);
    const ImportResult result = importFile(to.folder(), file, now());
    QCOMPARE(result.added, int(rows.size()) + 1);
    QCOMPARE(result.updated, 0);
    // No note may be given: a value kept in another form or left out would have to be reported
    // here.
    QCOMPARE(result.notes, QStringList());
    QCOMPARE(exactRows(to), exactRows(from));

    // Again into the same folder: the same UIDs, so the same tasks, updated and unchanged.
    const ImportResult again = importFile(to.folder(), file, now());
    QCOMPARE(again.added, 0);
    // The seven rows and the null one, eight in all, are found again by their UIDs. An import that
    // made new ids would report eight added and double the table.
    QCOMPARE(again.updated, int(rows.size()) + 1);
    QCOMPARE(exactRows(to), exactRows(from));
}

void TestCalendar::plainTasksNeedNothingBesideTheStandard()
{
    // The standard properties alone carry a task the program itself writes.
    Entry entry;
    // The entry has no UID of its own, so it gets one made from its id. The time 02:30 on 25
    // October comes twice in Berlin, at 00:30 and at 01:30 UTC, yet both read 02:30 on the clock,
    // and that is what must come back. The text holds a semicolon, a comma, a tab and a three-byte
    // character.
    entry.task = {u"20261225090507"_s,
                  u"Buy milk\nand eggs; 2 € ,\tok"_s,
                  u"Important"_s,
                  u"Yes"_s,
                  u"2026-10-25"_s,
                  u"02:30"_s,
                  u"0"_s};
    const QByteArray bytes = toIcs({entry});
    QVERIFY2(!bytes.contains("X-KIV"), bytes.constData());
    const Parsed parsed = fromIcs(bytes, u"tasks.ics"_s, now());
    QCOMPARE(parsed.entries.size(), 1);
    Task expected = entry.task;
    // Reading a file does not settle an id. The task comes back without one, and the id found in
    // its UID is given beside it as the origin, so the expected task is compared with an empty id.
    expected.id.clear();
    QCOMPARE(parsed.entries.first().task, expected);
    QCOMPARE(parsed.entries.first().uid, u"20261225090507@kiv"_s);
    QCOMPARE(parsed.entries.first().origin, u"20261225090507"_s);

    // Another program's folds, one inside a character, and a byte order mark first.
    QByteArray folded = "\xEF\xBB\xBF" + bytes;
    // The euro sign is E2 82 AC in UTF-8, and the fold is put after E2. Unfolding therefore has to
    // work on bytes before anything is decoded; a reader that decodes each physical line first
    // would lose the character.
    folded.replace("2 \xE2\x82\xAC", "2 \xE2\r\n \x82\xAC");
    // replace() does nothing when it finds no match, for instance if the writer's own fold fell at
    // this place. Without this check the test could pass on a file that was never changed.
    QVERIFY(folded.contains("\xE2\r\n \x82"));
    const Parsed other = fromIcs(folded, u"tasks.ics"_s, now());
    QCOMPARE(other.entries.size(), 1);
    QCOMPARE(other.entries.first().task, expected);
}

void TestCalendar::exportedTaskIsTheMapping()
{
    // The two tasks are opposites: one has an alarm that has been dealt with and a UID made from
    // its id, the other has no date and a UID from elsewhere. Between them they show which lines
    // appear and which must be absent.
    Entry hot;
    hot.task = {u"20260101080000"_s,
                u"First line\nsecond"_s,
                u"Hot"_s,
                u"Yes"_s,
                u"2026-07-01"_s,
                u"09:05"_s,
                u"1"_s};
    // The two stamps are a minute apart so that a writer that swaps DTSTAMP and LAST-MODIFIED is
    // noticed.
    hot.lastModified = QDateTime(QDate(2026, 6, 30), QTime(10, 0), QTimeZone::utc());
    hot.dtstamp = QDateTime(QDate(2026, 6, 30), QTime(10, 1), QTimeZone::utc());
    Entry normal;
    // This UID does not contain the task's id, so the id has to be carried in X-KIV-COLUMNS. The
    // first task's id can be read from its UID.
    normal.uid = u"elsewhere-42"_s;
    normal.task = {u"20260101080001"_s, u"Plain"_s, u"Normal"_s, u"No"_s, {}, {}, u"0"_s};
    const QByteArray bytes = toIcs({hot, normal});
    const QString zone = QString::fromLatin1(qgetenv("TZ"));
    // Each piece ends in CR LF, so it has to run to the end of a line. Pieces of several lines
    // also check that these stand next to each other: the TZID opens its VTIMEZONE, and PRIORITY
    // follows CATEGORIES. The acknowledged time is 09:05 local in UTC, 07:05 from summer time in
    // Berlin and 13:05 from summer time in New York.
    for (const QByteArray& line : QByteArrayList{
             QByteArray("BEGIN:VTIMEZONE\r\nTZID:" + zone.toLatin1() + "\r\n"),
             QByteArray("UID:20260101080000@kiv\r\n"),
             QByteArray("DTSTAMP:20260630T100100Z\r\n"),
             QByteArray("LAST-MODIFIED:20260630T100000Z\r\n"),
             QByteArray("SUMMARY:First line\r\n"),
             QByteArray("DESCRIPTION:First line\\nsecond\r\n"),
             QByteArray("CATEGORIES:Hot\r\nPRIORITY:1\r\n"),
             QByteArray("DUE;TZID=" + zone.toLatin1() + ":20260701T090500\r\n"),
             QByteArray("BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;RELATED=END:PT0S\r\n"),
             // Acknowledged no earlier than the alarm's time: 09:05 local.
             inZone(u"ACKNOWLEDGED:20260701T070500Z\r\n"_s, u"ACKNOWLEDGED:20260701T130500Z\r\n"_s)
                 .toLatin1(),
             QByteArray("UID:elsewhere-42\r\n"),
             QByteArray("CATEGORIES:Normal\r\nPRIORITY:9\r\n"),
         })
        QVERIFY2(bytes.contains(line), line.constData());
    // One alarm: the task without one has neither DUE nor VALARM.
    QCOMPARE(bytes.count("BEGIN:VALARM"), 1);
    // With the semicolon the count takes a DUE that has a parameter, which is how a time in a
    // named zone is written.
    QCOMPARE(bytes.count("DUE;"), 1);
    // The id that is not in the UID travels beside it.
    QVERIFY(QString::fromLatin1(QByteArray(bytes).replace("\r\n ", ""))
                .contains(QRegularExpression(
                    u"\r\nX-KIV-COLUMNS;X-KIV-READ=[0-9a-f]{16}:t_id="_s +
                    QString::fromLatin1(QByteArray("20260101080001").toBase64()) + u"\r\n"_s)));

    Entry important = normal;
    // The middle grade completes the mapping: Hot is 1, Important 5 and Normal 9.
    important.task.grade = u"Important"_s;
    QVERIFY(toIcs({important}).contains("CATEGORIES:Important\r\nPRIORITY:5\r\n"));
}

void TestCalendar::exportPassesLibicalsRestrictions()
{
    Entry a;
    a.task = {u"20260101080000"_s, u"With alarm"_s, u"Hot"_s, u"Yes"_s,
              u"2026-07-01"_s,     u"09:05"_s,      u"1"_s};
    Entry b;
    // A grade of the user's own and a text ending in CR LF make the writer use its extra
    // properties too, so libical's rules are tried on those as well.
    b.task = {u"20260101080001"_s, u"Without\r\n"_s, u"Mine"_s, u"No"_s, {}, {}, u"0"_s};
    const QByteArray bytes = toIcs({a, b});
    // libical's own rules (VERSION and PRODID once, no property more often than it may be),
    // and what RFC 5545 asks of each component that libical does not check.
    const auto check = [](const QByteArray& ics) {
        // The parsed tree is owned here and must reach icalcomponent_free below. After this point
        // the lambda has no early return.
        icalcomponent* root = icalparser_parse_string(ics.constData());
        if (!root)
            return QByteArray("not parsed");
        // icalrestriction_check gives 1 for a valid tree. The complaint starts empty and the later
        // checks add to it, so one call can name several faults.
        QByteArray complaint = icalrestriction_check(root) == 1 ? QByteArray() : "restrictions";
        const auto count = [](icalcomponent* c, icalproperty_kind kind) {
            return icalcomponent_count_properties(c, kind);
        };
        // The zone names are collected before the tasks are looked at, because a DUE is judged by
        // whether its TZID is among them. The names are copied into the set and do not depend on
        // libical's memory.
        QSet<QByteArray> zones;
        for (icalcomponent* z = icalcomponent_get_first_component(root, ICAL_VTIMEZONE_COMPONENT);
             z; z = icalcomponent_get_next_component(root, ICAL_VTIMEZONE_COMPONENT))
            zones << icalproperty_get_tzid(icalcomponent_get_first_property(z, ICAL_TZID_PROPERTY));
        for (icalcomponent* t = icalcomponent_get_first_component(root, ICAL_VTODO_COMPONENT); t;
             t = icalcomponent_get_next_component(root, ICAL_VTODO_COMPONENT)) {
            // The counts are compared with 1, so a property that is missing and one given twice
            // are both found.
            if (count(t, ICAL_UID_PROPERTY) != 1 || count(t, ICAL_DTSTAMP_PROPERTY) != 1)
                complaint += " VTODO without one UID and DTSTAMP";
            // A DUE without a TZID is skipped: a UTC, floating or plain date value needs no
            // VTIMEZONE.
            if (icalproperty* due = icalcomponent_get_first_property(t, ICAL_DUE_PROPERTY))
                if (const char* tzid = icalproperty_get_parameter_as_string(due, "TZID"))
                    if (!zones.contains(tzid))
                        complaint += " DUE in a zone without its VTIMEZONE";
            for (icalcomponent* al = icalcomponent_get_first_component(t, ICAL_VALARM_COMPONENT);
                 al; al = icalcomponent_get_next_component(t, ICAL_VALARM_COMPONENT))
                if (count(al, ICAL_ACTION_PROPERTY) != 1 || count(al, ICAL_TRIGGER_PROPERTY) != 1 ||
                    count(al, ICAL_DESCRIPTION_PROPERTY) != 1)
                    complaint += " VALARM without its ACTION, TRIGGER and DESCRIPTION";
        }
        // libical's parser does not fail on a bad line; it puts an X-LIC-ERROR property into the
        // tree. Writing the tree out makes these visible. It has to happen before the tree is
        // freed, and the QByteArray keeps a copy of libical's temporary text.
        const QByteArray checked = icalcomponent_as_ical_string(root);
        icalcomponent_free(root);
        if (checked.contains("X-LIC-ERROR"))
            complaint += " parse errors";
        // Empty means valid. Otherwise the file's text follows the complaint, so a failing run
        // shows what was checked.
        return complaint.isEmpty() ? complaint : complaint + "\n" + checked;
    };
    const QByteArray complaint = check(bytes);
    QVERIFY2(complaint.isEmpty(), complaint.constData());
    // Each check finds its fault.
    for (const auto& [from, to] :
         {std::pair{"VERSION:2.0\r\n", ""}, std::pair{"TRIGGER;RELATED=END:PT0S\r\n", ""},
          std::pair{"UID:20260101080001@kiv\r\n", ""}, std::pair{"TZID:", "TZID:Other"}}) {
        // In the last pair "TZID:" occurs in the VTIMEZONE alone, as DUE writes "TZID=". The zone
        // becomes, for example, "OtherEurope/Berlin", and the DUE then names a zone that is not in
        // the file.
        QByteArray broken = bytes;
        broken.replace(from, to);
        // Shows that the text to be broken was really there; otherwise an unchanged file would be
        // checked and the wrong thing blamed.
        QVERIFY(broken != bytes);
        QVERIFY2(!check(broken).isEmpty(), from);
    }
}

void TestCalendar::otherProgramsFiles_data()
{
    // Each row holds a whole file and the one task it must become. The two time columns give the
    // same instant on the two clocks, written "yyyy-MM-dd HH:mm"; the floating and all-day rows
    // have the same text in both, since such times follow the reader's clock.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("desc");
    QTest::addColumn<QString>("grade");
    // Traced for "Thunderbird task": 10:00 in Berlin on 29 March is already summer time, so 08:00
    // UTC. 15 minutes before is 07:45 UTC, which is 09:45 in Berlin and 03:45 in New York, where
    // summer time began on 8 March.
    QTest::addColumn<QString>("berlin");
    // The two Evolution rows show why a day is not 24 hours. -P1D from 29 March 09:00 is the same
    // clock time on the 28th, 09:00 in winter time, 08:00 UTC and 04:00 in New York. -PT24H from
    // 25 October 12:00, 11:00 UTC, is 11:00 UTC on the 24th, which is 13:00 in Berlin because
    // summer time still holds there.
    QTest::addColumn<QString>("newYork");
    // "1" is expected where the alarm has been dealt with: by an ACKNOWLEDGED at or after the
    // alarm's time, or by a task that is completed. An ACKNOWLEDGED of 07:29:59 for an alarm at
    // 07:30:00 is one second too early and gives "0".
    QTest::addColumn<QString>("snooze");

    // Thunderbird: a task whose alarm is 15 minutes before it is due, on the first day of
    // summer time in Europe.
    QTest::newRow("Thunderbird task")
        << vcalendar("-//Mozilla.org/NONSGML Mozilla Calendar V1.1//EN", kBerlinZone,
                     {"BEGIN:VTODO", "CREATED:20260301T100000Z", "LAST-MODIFIED:20260301T100500Z",
                      "DTSTAMP:20260301T100500Z", "UID:0b1f7a52-3c1e-4d5e-9a3f-1c2d3e4f5a6b",
                      "SUMMARY:Call the bank", "PRIORITY:1", "STATUS:NEEDS-ACTION",
                      "CATEGORIES:Business", "DTSTART;TZID=Europe/Berlin:20260329T090000",
                      "DUE;TZID=Europe/Berlin:20260329T100000", "X-MOZ-GENERATION:2",
                      "BEGIN:VALARM", "ACTION:DISPLAY", "TRIGGER;VALUE=DURATION;RELATED=END:-PT15M",
                      "DESCRIPTION:Mozilla Alarm: Call the bank", "END:VALARM", "END:VTODO"})
        << u"Call the bank"_s << u"Hot"_s << u"2026-03-29 09:45"_s << u"2026-03-29 03:45"_s
        << u"0"_s;
    // Thunderbird: an event in New York on its first day of summer time, 12 exact hours
    // before, so across the change.
    QTest::newRow("Thunderbird event")
        << vcalendar("-//Mozilla.org/NONSGML Mozilla Calendar V1.1//EN", kNewYorkZone,
                     {"BEGIN:VEVENT", "CREATED:20260301T100000Z", "LAST-MODIFIED:20260301T100000Z",
                      "DTSTAMP:20260301T100000Z", "UID:3c5e1d2a-9f8b-4c7d-a6e5-f4d3c2b1a098",
                      "SUMMARY:Dentist", "DESCRIPTION:Bring the card",
                      "DTSTART;TZID=America/New_York:20260308T090000",
                      "DTEND;TZID=America/New_York:20260308T100000", "TRANSP:OPAQUE",
                      "BEGIN:VALARM", "ACTION:DISPLAY", "TRIGGER;VALUE=DURATION:-PT12H",
                      "DESCRIPTION:Default Mozilla Description", "END:VALARM", "END:VEVENT"})
        << u"Dentist\nBring the card"_s << u"Normal"_s << u"2026-03-08 02:00"_s
        << u"2026-03-07 20:00"_s << u"0"_s;
    // Evolution: a day before, counted on the clock (the day before has another offset).
    QTest::newRow("Evolution one day")
        << vcalendar("-//Ximian//NONSGML Evolution Calendar//EN", evolutionZone(),
                     {"BEGIN:VEVENT", "UID:20260301T100000Z-1234-1000-1-7@example.org",
                      "DTSTAMP:20260301T100000Z",
                      "DTSTART;TZID=/freeassociation.sourceforge.net/Europe/Berlin:"
                      "20260329T090000",
                      "DTEND;TZID=/freeassociation.sourceforge.net/Europe/Berlin:20260329T100000",
                      "SEQUENCE:2", "SUMMARY:Flight to Rome", "CLASS:PUBLIC", "PRIORITY:5",
                      "CREATED:20260301T100000Z", "LAST-MODIFIED:20260301T100000Z", "BEGIN:VALARM",
                      "X-EVOLUTION-ALARM-UID:20260301T100000Z-1234-1000-1-8@example.org",
                      "ACTION:DISPLAY", "TRIGGER;VALUE=DURATION;RELATED=START:-P1D",
                      "DESCRIPTION:Flight to Rome", "END:VALARM", "END:VEVENT"})
        << u"Flight to Rome"_s << u"Important"_s << u"2026-03-28 09:00"_s << u"2026-03-28 04:00"_s
        << u"0"_s;
    // Evolution: 24 exact hours before a time just after the autumn change.
    QTest::newRow("Evolution 24 hours")
        << vcalendar("-//Ximian//NONSGML Evolution Calendar//EN", evolutionZone(),
                     {"BEGIN:VEVENT", "UID:20260301T100000Z-1234-1000-1-9@example.org",
                      "DTSTAMP:20260301T100000Z",
                      "DTSTART;TZID=/freeassociation.sourceforge.net/Europe/Berlin:20261025T120000",
                      "DTEND;TZID=/freeassociation.sourceforge.net/Europe/Berlin:20261025T130000",
                      "SUMMARY:Lunch", "BEGIN:VALARM",
                      "X-EVOLUTION-ALARM-UID:20260301T100000Z-1234-1000-1-10@example.org",
                      "ACTION:DISPLAY", "TRIGGER;VALUE=DURATION;RELATED=START:-PT24H",
                      "DESCRIPTION:Lunch", "END:VALARM", "END:VEVENT"})
        << u"Lunch"_s << u"Normal"_s << u"2026-10-24 13:00"_s << u"2026-10-24 07:00"_s << u"0"_s;
    // GNOME Calendar: an all-day event, its alarm 15 minutes before the day begins, wherever
    // the user is.
    QTest::newRow("GNOME all day")
        << vcalendar("-//GNOME//Calendar 43//EN", {},
                     {"BEGIN:VEVENT", "UID:9d3a1c5e7f0b2d4a6c8e0f1a3b5c7d9e@gnome-calendar",
                      "DTSTAMP:20260301T100000Z", "DTSTART;VALUE=DATE:20260329",
                      "DTEND;VALUE=DATE:20260330", "SUMMARY:Mum's birthday", "CATEGORIES:Family",
                      "BEGIN:VALARM", "X-EVOLUTION-ALARM-UID:a1b2c3d4e5f6@gnome-calendar",
                      "ACTION:DISPLAY", "TRIGGER;VALUE=DURATION;RELATED=START:-PT15M",
                      "DESCRIPTION:Mum's birthday", "END:VALARM", "END:VEVENT"})
        << u"Mum's birthday"_s << u"Family"_s << u"2026-03-28 23:45"_s << u"2026-03-28 23:45"_s
        << u"0"_s;
    // GNOME Calendar: UTC times, the alarm at the end, in the hour Berlin has twice.
    QTest::newRow("GNOME UTC end")
        << vcalendar("-//GNOME//Calendar 43//EN", {},
                     {"BEGIN:VEVENT", "UID:0e2c4a6b8d0f1e3c5a7b9d1f3e5c7a9b@gnome-calendar",
                      "DTSTAMP:20260301T100000Z", "DTSTART:20261024T233000Z",
                      "DTEND:20261025T003000Z", "SUMMARY:Night train", "BEGIN:VALARM",
                      "ACTION:DISPLAY", "TRIGGER;VALUE=DURATION;RELATED=END:PT0S",
                      "DESCRIPTION:Night train", "END:VALARM", "END:VEVENT"})
        << u"Night train"_s << u"Normal"_s << u"2026-10-25 02:30"_s << u"2026-10-24 20:30"_s
        << u"0"_s;
    // KAlarm: the message in the alarm, an absolute trigger in UTC.
    QTest::newRow("KAlarm")
        << vcalendar("-//K Desktop Environment//NONSGML KAlarm 3.5.4//EN", kBerlinZone,
                     {"BEGIN:VEVENT", "DTSTAMP:20260301T100000Z", "CREATED:20260301T100000Z",
                      "UID:KAlarm-1772359200.123", "LAST-MODIFIED:20260301T100000Z", "SUMMARY:",
                      "DTSTART;TZID=Europe/Berlin:20260329T030000", "X-KDE-KALARM-TYPE:ACTIVE",
                      "X-KDE-KALARM-FLAGS:BEEP", "BEGIN:VALARM", "DESCRIPTION:Take the pills",
                      "ACTION:DISPLAY", "TRIGGER;VALUE=DATE-TIME:20260329T010000Z",
                      "X-KDE-KALARM-TYPE:MAIN", "END:VALARM", "END:VEVENT"})
        << u"Take the pills"_s << u"Normal"_s << u"2026-03-29 03:00"_s << u"2026-03-28 21:00"_s
        << u"0"_s;
    // A zone known by its VTIMEZONE alone, under a name of the program's own.
    QByteArrayList ownZone = kNewYorkZone;
    // With this name the offsets have to come from the VTIMEZONE in the file.
    ownZone[1] = "TZID:Eastern Standard Time";
    // 01:30 on 1 November comes twice in New York, and the first one is meant: 01:30 in summer
    // time is 05:30 UTC. One hour later is 06:30 UTC, which the New York clock shows as 01:30
    // again, now in winter time, and Berlin as 07:30. The local date and time therefore look
    // unchanged although the alarm is an hour after the start.
    QTest::newRow("zone of its own")
        << vcalendar("-//Example//Hand written//EN", ownZone,
                     {"BEGIN:VEVENT", "UID:own-zone-1", "DTSTAMP:20260301T100000Z",
                      "SUMMARY:Call Boston", "DTSTART;TZID=Eastern Standard Time:20261101T013000",
                      "BEGIN:VALARM", "ACTION:DISPLAY", "TRIGGER:PT1H", "DESCRIPTION:Call Boston",
                      "END:VALARM", "END:VEVENT"})
        << u"Call Boston"_s << u"Normal"_s << u"2026-11-01 07:30"_s << u"2026-11-01 01:30"_s
        << u"0"_s;
    // A floating time is the wall clock wherever it is read; a done alarm stays done.
    QTest::newRow("floating, acknowledged")
        << vcalendar("-//Example//Hand written//EN", {},
                     {"BEGIN:VTODO", "UID:floating-1", "DTSTAMP:20260301T100000Z",
                      "SUMMARY:Stretch", "DUE:20260401T073000", "BEGIN:VALARM", "ACTION:AUDIO",
                      "TRIGGER;RELATED=END:-PT30M", "ACKNOWLEDGED:20260401T120000Z", "END:VALARM",
                      "END:VTODO"})
        << u"Stretch"_s << u"Normal"_s << u"2026-04-01 07:00"_s << u"2026-04-01 07:00"_s << u"1"_s;
    // Acknowledged before its time: the alarm was moved since, and rings.
    QTest::newRow("acknowledged, moved")
        << vcalendar("-//Example//Hand written//EN", {},
                     {"BEGIN:VTODO", "UID:moved-1", "DTSTAMP:20260301T100000Z", "SUMMARY:Stretch",
                      "DUE:20260401T073000Z", "BEGIN:VALARM", "ACTION:AUDIO",
                      "TRIGGER;RELATED=END:PT0S", "ACKNOWLEDGED:20260401T072959Z", "END:VALARM",
                      "END:VTODO"})
        << u"Stretch"_s << u"Normal"_s << u"2026-04-01 09:30"_s << u"2026-04-01 03:30"_s << u"0"_s;
    // Relative to a start the task does not have: to its due time.
    QTest::newRow("start-relative, due only")
        << vcalendar("-//Example//Hand written//EN", {},
                     {"BEGIN:VTODO", "UID:due-only-1", "DTSTAMP:20260301T100000Z",
                      "SUMMARY:Pay rent", "DUE:20260401T100000Z", "BEGIN:VALARM", "ACTION:DISPLAY",
                      "TRIGGER:-PT1H", "DESCRIPTION:Pay rent", "END:VALARM", "END:VTODO"})
        << u"Pay rent"_s << u"Normal"_s << u"2026-04-01 11:00"_s << u"2026-04-01 05:00"_s << u"0"_s;
    // A completed task does not ring.
    QTest::newRow("completed") << vcalendar("-//Mozilla.org/NONSGML Mozilla Calendar V1.1//EN", {},
                                            {"BEGIN:VTODO", "UID:done-1",
                                             "DTSTAMP:20260301T100000Z", "SUMMARY:Tax return",
                                             "STATUS:COMPLETED", "COMPLETED:20260302T100000Z",
                                             "PRIORITY:9", "DUE:20260315T170000Z", "BEGIN:VALARM",
                                             "ACTION:DISPLAY", "TRIGGER;RELATED=END:PT0S",
                                             "DESCRIPTION:Tax return", "END:VALARM", "END:VTODO"})
                               << u"Tax return"_s << u"Normal"_s << u"2026-03-15 18:00"_s
                               << u"2026-03-15 13:00"_s << u"1"_s;
}

// Takes the file the whole way through importFile into a database, and not just through the
// parser, so the columns are compared as they are stored.
void TestCalendar::otherProgramsFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, desc);
    QFETCH(QString, grade);
    QFETCH(QString, berlin);
    QFETCH(QString, newYork);
    QFETCH(QString, snooze);

    Fixture folder;
    folder.exec(u"delete from kiv_master"_s);
    const QString path = folder.folder() + u"/other.ics"_s;
    writeFile(path, file);
    const ImportResult result = importFile(folder.folder(), path, now());
    QCOMPARE(result.added, 1);
    const QString at = inZone(berlin, newYork);
    const QStringList tasks = folder.tasks();
    QCOMPARE(tasks.size(), 1);
    const QString id = tasks.first().section(u'|', 0, 0);
    // None of these UIDs names an id of kiv's, so the import has to make one: fourteen digits, in
    // the form of a date and time. Its value is not known to the row, so it is read from the
    // table.
    QVERIFY2(QRegularExpression(u"^\\d{14}$"_s).match(id).hasMatch(), qPrintable(id));
    // The alarm column is "Yes" in each row, the finished ones included: a task that is done keeps
    // its alarm and is marked by the last column. left(10) takes the date and mid(11) the time,
    // skipping the blank between them.
    QCOMPARE(folder.task(id), QStringList{u"%1|%2|Yes|%3|%4|%5"_s.arg(desc, grade, at.left(10),
                                                                      at.mid(11), snooze)});
}

void TestCalendar::repeatingEvents_data()
{
    QTest::addColumn<QByteArrayList>("rules");
    // In the "too often" row 02:43 on 11 January lies 499,980 seconds after the first alarm at
    // 07:50 on 5 January. With the seconds cut off, the count up to now() stops after about half a
    // million steps, and the task takes the time reached.
    QTest::addColumn<QString>("berlin");
    QTest::addColumn<QString>("newYork");
    // In Berlin, the file's own zone: the rule kept (its text), or empty and why not.
    QTest::addColumn<QString>("kept");
    // A list, because a rule may be refused for one reason and the occurrence taken for another,
    // each with its own note. A rule that is kept gives no note.
    QTest::addColumn<QStringList>("berlinNotes");
    // In New York the rule repeats on another clock than this computer's: never kept.
    QTest::addColumn<QString>("newYorkNote");

    // Expected in New York alone: there the rule is dropped for its zone, and the user is told
    // that one occurrence is all that was taken.
    const QString kNext = u"it repeats: its next occurrence"_s;
    // The meeting is at 08:00 and the alarm ten minutes before. The Monday after Sunday 1 March is
    // the 2nd, so 07:50 in Berlin, 06:50 UTC and 01:50 in New York. The kept text has WKST=MO
    // added, as it is the rule in kiv's own wording and not the file's.
    QTest::newRow("next Monday") << QByteArrayList{"RRULE:FREQ=WEEKLY;BYDAY=MO"}
                                 << u"2026-03-02 07:50"_s << u"2026-03-02 01:50"_s
                                 << u"FREQ=WEEKLY;BYDAY=MO;WKST=MO"_s << QStringList{} << kNext;
    // The meeting of 2 March is taken out, so the 9th is next. It is still 06:50 UTC, but New York
    // has changed its clock on the 8th, hence 02:50 and not 01:50.
    QTest::newRow("Monday skipped")
        << QByteArrayList{"RRULE:FREQ=WEEKLY;BYDAY=MO", "EXDATE;TZID=Europe/Berlin:20260302T080000"}
        << u"2026-03-09 07:50"_s << u"2026-03-09 02:50"_s << u"FREQ=WEEKLY;BYDAY=MO;WKST=MO"_s
        << QStringList{} << kNext;
    // Starts fall on the hour and half hour, so alarms fall at :20 and :50. The first after noon
    // is 12:20, and on both clocks, since now() is noon in each zone and they differ by whole
    // hours.
    QTest::newRow("every half hour")
        << QByteArrayList{"RRULE:FREQ=MINUTELY;INTERVAL=30"} << u"2026-03-01 12:20"_s
        << u"2026-03-01 12:20"_s << u"FREQ=MINUTELY;INTERVAL=30"_s << QStringList{} << kNext;
    // Every second since January: not counted up to March.
    QTest::newRow("too often") << QByteArrayList{"RRULE:FREQ=SECONDLY"} << u"2026-01-11 02:43"_s
                               << u"2026-01-10 20:43"_s << QString()
                               << QStringList{u"it repeats every few seconds"_s,
                                              u"it repeats too often to count"_s}
                               << u"it repeats too often to count"_s;
    // Three days from 5 January end on the 7th. With nothing left to come, the last occurrence is
    // taken and the rule is not kept.
    QTest::newRow("ended") << QByteArrayList{"RRULE:FREQ=DAILY;COUNT=3"} << u"2026-01-07 07:50"_s
                           << u"2026-01-07 01:50"_s << QString()
                           << QStringList{u"no occurrence is to come"_s}
                           << u"no occurrence is to come"_s;
}

void TestCalendar::repeatingEvents()
{
    QFETCH(QByteArrayList, rules);
    QFETCH(QString, berlin);
    QFETCH(QString, newYork);
    QFETCH(QString, kept);
    QFETCH(QStringList, berlinNotes);
    QFETCH(QString, newYorkNote);
    // The row's lines are put after DTEND and before BEGIN:VALARM, so RRULE and EXDATE belong to
    // the event and not to its alarm.
    const QByteArray file = vcalendar(
        "-//K Desktop Environment//NONSGML KAlarm 3.5.4//EN", kBerlinZone,
        QByteArrayList{"BEGIN:VEVENT", "UID:weekly-1", "DTSTAMP:20260101T100000Z",
                       "SUMMARY:Team meeting", "DTSTART;TZID=Europe/Berlin:20260105T080000",
                       "DTEND;TZID=Europe/Berlin:20260105T090000"} +
            rules +
            QByteArrayList{"BEGIN:VALARM", "ACTION:DISPLAY", "TRIGGER:-PT10M",
                           "DESCRIPTION:Team meeting", "END:VALARM", "END:VEVENT"});
    const Parsed parsed = fromIcs(file, u"weekly.ics"_s, now());
    QCOMPARE(parsed.entries.size(), 1);
    const QString at = inZone(berlin, newYork);
    const Task& task = parsed.entries.first().task;
    QCOMPARE(task.date, at.left(10));
    QCOMPARE(task.time, at.mid(11));
    // Asks inZone itself which zone it chose, so this test does not read the environment in a
    // second way.
    const bool inBerlin = inZone(u"b"_s, u"n"_s) == u"b"_s;
    QStringList notes = berlinNotes;
    // Outside the file's zone the rule is refused for its zone first, and the note about the
    // occurrence follows. The order counts, as the notes are compared one by one.
    if (!inBerlin) {
        notes = QStringList{newYorkNote};
        notes.prepend(u"its DTSTART is in the zone \"Europe/Berlin\", not this computer's"_s);
    }
    // Checked before the loop, so that each index below exists in both lists.
    QCOMPARE(parsed.notes.size(), notes.size());
    for (qsizetype i = 0; i < notes.size(); ++i) {
        QVERIFY2(parsed.notes.at(i).contains(notes.at(i)), qPrintable(parsed.notes.at(i)));
        QVERIFY2(parsed.notes.at(i).contains(u"\"Team meeting\""_s),
                 qPrintable(parsed.notes.at(i)));
    }
    // Even in Berlin some rows keep no rule: an empty text stands for that, and the task must then
    // have no repeat at all.
    if (inBerlin && !kept.isEmpty()) {
        QVERIFY(task.repeat);
        QCOMPARE(task.repeat->rule, kept);
        // The alarm's first time, ten minutes before the first meeting.
        QCOMPARE(task.repeat->start, u"2026-01-05T07:50"_s);
        // Of the rows that reach this point, the one with a second line is the one with an EXDATE.
        // The file excludes the meeting at 08:00, while kiv keeps the skipped alarm, ten minutes
        // earlier at 07:50.
        QCOMPARE(task.repeat->skipped,
                 rules.size() > 1 ? QStringList{u"2026-03-02T07:50"_s} : QStringList{});
    } else {
        QVERIFY(!task.repeat);
    }
}

void TestCalendar::notTakenSaysWhy()
{
    // One file mixes items that are left out, items taken in part and a property that is dropped,
    // to show that one bad item does not cost the others. It gives no VTIMEZONE, so the zone named
    // in the last event cannot be found in it.
    const QByteArray file = vcalendar("-//Example//Hand written//EN", {},
                                      {"BEGIN:VJOURNAL",
                                       "UID:journal-1",
                                       "DTSTAMP:20260301T100000Z",
                                       "SUMMARY:Diary",
                                       "END:VJOURNAL",
                                       "BEGIN:VTODO",
                                       "DTSTAMP:20260301T100000Z",
                                       "SUMMARY:No uid",
                                       "END:VTODO",
                                       "BEGIN:VTODO",
                                       "UID:twice",
                                       "DTSTAMP:20260301T100000Z",
                                       "SUMMARY:First",
                                       "END:VTODO",
                                       "BEGIN:VTODO",
                                       "UID:twice",
                                       "DTSTAMP:20260301T100000Z",
                                       "SUMMARY:Second",
                                       "END:VTODO",
                                       "BEGIN:VTODO",
                                       "UID:relative",
                                       "DTSTAMP:20260301T100000Z",
                                       "SUMMARY:Nothing to count from",
                                       "FOO:bar",
                                       "BEGIN:VALARM",
                                       "ACTION:DISPLAY",
                                       "TRIGGER:-PT5M",
                                       "DESCRIPTION:x",
                                       "END:VALARM",
                                       "END:VTODO",
                                       "BEGIN:VEVENT",
                                       "UID:zone",
                                       "DTSTAMP:20260301T100000Z",
                                       "SUMMARY:Nowhere",
                                       "DTSTART;TZID=Atlantis/Capital:20260401T100000",
                                       "BEGIN:VALARM",
                                       "ACTION:DISPLAY",
                                       "TRIGGER:PT0S",
                                       "DESCRIPTION:x",
                                       "END:VALARM",
                                       "END:VEVENT"});
    const Parsed parsed = fromIcs(file, u"mixed.ics"_s, now());
    QStringList uids;
    for (const Entry& e : parsed.entries)
        uids << e.uid + u'=' + e.task.desc + u'/' + e.task.alarm + u'/' + e.task.time;
    // Three items remain. The first of the two with one UID is taken, the task whose alarm has
    // nothing to count from is taken without it, and the one in an unknown zone keeps the clock
    // time of the file, 10:00.
    QCOMPARE(uids, (QStringList{u"twice=First/No/"_s, u"relative=Nothing to count from/No/"_s,
                                u"zone=Nowhere/Yes/10:00"_s}));
    // The notes are joined so that each reason can be looked for without fixing their order.
    const QString notes = parsed.notes.join(u'\n');
    for (const QString& why :
         {u"\"Diary\" (UID journal-1): a VJOURNAL is no task or event: not taken"_s,
          u"\"No uid\" (UID ): it has no UID: not taken"_s,
          u"\"Second\" (UID twice): its UID is in the file twice: the first is taken"_s,
          u"\"Nothing to count from\" (UID relative): its alarm is relative to a time it does "
          "not have"_s,
          u"\"Nowhere\" (UID zone): its time zone \"Atlantis/Capital\" is neither in the file nor "
          "known here"_s,
          u"the property FOO is not known here: left out"_s})
        QVERIFY2(notes.contains(why), qPrintable(notes));
}

void TestCalendar::notICalendarNamesTheLine_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("line");

    const QByteArrayList head = {"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//x//y//EN",
                                 "BEGIN:VTODO", "UID:a"};
    const QByteArrayList tail = {"END:VTODO", "END:VCALENDAR"};
    QTest::newRow("plain text") << QByteArray("Shopping list\nmilk\n") << u"line 1 "_s;
    QTest::newRow("empty") << QByteArray() << u"line 1 "_s;
    QTest::newRow("no name") << ics(head + QByteArrayList{"GARBAGE LINE"} + tail) << u"line 6 "_s;
    QTest::newRow("bad value") << ics(head + QByteArrayList{"DUE:tomorrow"} + tail) << u"line 6 "_s;
    QTest::newRow("bad parameter")
        << ics(head + QByteArrayList{"SUMMARY;LANGUAGE:x"} + tail) << u"line 6 "_s;
    // The open component is the VTODO, so the END of another name is the fault.
    QTest::newRow("wrong end") << ics(head + QByteArrayList{"END:VEVENT", "END:VCALENDAR"})
                               << u"line 6 "_s;
    // The file stops with two components open, and the last line that is there gets the blame.
    QTest::newRow("not ended") << ics(head + QByteArrayList{"SUMMARY:x"}) << u"line 6 "_s;
    // FC is no byte that UTF-8 uses, while it is a letter in Latin-1. The file is refused and not
    // read in another encoding.
    QTest::newRow("not UTF-8") << ics(head + QByteArrayList{"SUMMARY:M\xfcller"} + tail)
                               << u"line 6 "_s;
    // The line numbers are the file's, folded lines counted.
    QTest::newRow("after a folded line")
        << ics(QByteArrayList{"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//x//y//EN", "BEGIN:VTODO",
                              "UID:a", "DESCRIPTION:a long", "  text folded", " twice",
                              "DUE;VALUE=DATE:the first"} +
               tail)
        << u"line 9 "_s;
}

void TestCalendar::notICalendarNamesTheLine()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, line);
    Fixture folder;
    const QString path = folder.folder() + u"/broken.ics"_s;
    writeFile(path, file);
    const QStringList before = folder.tasks();
    try {
        importFile(folder.folder(), path, now());
        QFAIL("a file that is not iCalendar was taken");
    } catch (const kiv::Error& error) {
        const QString message = error.message();
        // The message has to begin with the path and the line, since that is what tells the user
        // which file and which place to look at.
        QVERIFY2(message.startsWith(path + u" is not an iCalendar file: "_s + line),
                 qPrintable(message));
    }
    // A refused file must leave the tasks as they were, so the reading has to be complete before
    // anything is stored.
    QCOMPARE(folder.tasks(), before);
}

void TestCalendar::onePassReadsAsTheCheckingPass_data()
{
    QTest::addColumn<QByteArray>("file");

    const QByteArrayList head = {"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//x//y//EN",
                                 "BEGIN:VTODO", "UID:a"};
    const QByteArrayList tail = {"END:VTODO", "END:VCALENDAR"};
    // Puts the lines into an otherwise good task, so that they alone decide which way the file is
    // read.
    const auto with = [&](const QByteArrayList& lines) { return ics(head + lines + tail); };
    Entry entry;
    entry.task = {u"20260301120000"_s,
                  u"Call the bank\r\nat nine"_s,
                  u"Hot"_s,
                  u"Yes"_s,
                  u"2026-03-29"_s,
                  u"10:30"_s,
                  u"1"_s};
    // Read in one pass: libical notes nothing.
    QTest::newRow("kiv's own") << toIcs({entry});
    QTest::newRow("another client's") << vcalendar(
        "-//x//y//EN", kBerlinZone,
        {"BEGIN:VEVENT", "UID:e", "DTSTAMP:20260301T100000Z", "SUMMARY:Dentist",
         "DTSTART;TZID=Europe/Berlin:20260329T090000", "RRULE:FREQ=WEEKLY", "BEGIN:VALARM",
         "ACTION:DISPLAY", "TRIGGER:-PT15M", "END:VALARM", "END:VEVENT"});
    QTest::newRow("an empty value") << with({"SUMMARY:", "DESCRIPTION:  "});
    // A file may hold more than one VCALENDAR, and the result is a list. The calendars are
    // compared joined, so their number and order count too.
    QTest::newRow("two calendars") << ics(head + tail + head + tail);
    // Read again by the checking pass.
    QTest::newRow("a property not known") << with({"SUMMARY:x", "COLOR-SCHEME:dark"});
    QTest::newRow("a bad value") << with({"DUE:tomorrow"});
    QTest::newRow("a bad parameter") << with({"SUMMARY;LANGUAGE:x"});
    QTest::newRow("no name") << with({"GARBAGE LINE"});
    QTest::newRow("an error written in") << with({"X-LIC-ERROR:made up"});
    QTest::newRow("a component not known") << with({"BEGIN:VTHING", "END:VTHING"});
    QTest::newRow("a BEGIN with a parameter") << with({"BEGIN;X=1:VALARM"});
    QTest::newRow("an END with a parameter")
        << ics(head + QByteArrayList{"END;X=1:VTODO", "END:VCALENDAR"});
    // The length is given because the text holds a NUL: without it the array would end after
    // "SUMMARY:a". The eleven bytes are the eight of "SUMMARY:", then a, NUL and b.
    QTest::newRow("a NUL") << with({QByteArray("SUMMARY:a\0b", 11)});
    QTest::newRow("a carriage return inside") << with({"SUMMARY:a\rb"});
    QTest::newRow("a form feed at the end") << with({"SUMMARY:\f"});
    // Blanks at the end of a text and at the end of a time are separate cases, since in one they
    // may belong to the value.
    QTest::newRow("blanks at the end") << with({"SUMMARY:milk  ", "DUE:20260301T100000 "});
    // The name begins with END but is another name, so a reader that compares three letters alone
    // would close the task here.
    QTest::newRow("a name of END") << with({"ENDING:x"});
    QTest::newRow("wrong end") << ics(head + QByteArrayList{"END:VEVENT", "END:VCALENDAR"});
    QTest::newRow("not ended") << ics(head + QByteArrayList{"SUMMARY:x"});
    // Ten alarms inside one another are balanced and still not a normal file; both passes must
    // agree on what to do with such nesting.
    QTest::newRow("too deep") << ics(head + QByteArrayList(10, "BEGIN:VALARM") +
                                     QByteArrayList(10, "END:VALARM") + tail);
    QTest::newRow("empty") << QByteArray();
}

// Both passes give the same calendars and notes, or refuse the file with the same words.
void TestCalendar::onePassReadsAsTheCheckingPass()
{
    QFETCH(QByteArray, file);
    // Turns either outcome into one list so that a plain comparison covers both: the calendars as
    // text followed by the notes, or "refused", the message and the notes gathered up to then. The
    // parser is a parameter, so both passes go through the same code.
    const auto read = [&](auto parse) {
        QStringList notes;
        try {
            QByteArrayList calendars;
            for (const detail::Component& calendar : parse(file, u"a.ics"_s, &notes))
                calendars << detail::serialized(calendar.get());
            return QStringList{QString::fromUtf8(calendars.join('|'))} + notes;
        } catch (const kiv::Error& error) {
            return QStringList{u"refused"_s, error.message()} + notes;
        }
    };
    const QStringList once = read(detail::parseCalendars);
    QCOMPARE(once, read(detail::parseCalendarsCheckingEachLine));
    // Two passes that both gave nothing would be equal too. An empty result is therefore let
    // through for the empty file alone.
    QVERIFY(!once.first().isEmpty() || file.isEmpty());
}

void TestCalendar::knownUidsUpdateNewOnesAdd()
{
    Fixture folder;
    folder.exec(u"delete from kiv_master"_s);
    folder.addTask(u"20260101000000"_s, u"Mine"_s);
    const QString path = folder.folder() + u"/in.ics"_s;
    // The first task has a UID kiv has not seen, the second the UID kiv makes from the id of a
    // task already there. The first import therefore adds one and updates one without any side
    // file to look in.
    const auto file = [](const QByteArray& summary) {
        return vcalendar("-//x//y//EN", {},
                         {"BEGIN:VTODO", "UID:abc", "DTSTAMP:20260301T100000Z",
                          "LAST-MODIFIED:20260301T100000Z", "SUMMARY:" + summary, "END:VTODO",
                          "BEGIN:VTODO", "UID:20260101000000@kiv", "DTSTAMP:20260301T100000Z",
                          "SUMMARY:Mine, changed elsewhere", "END:VTODO"});
    };
    writeFile(path, file("Water the plants"));
    ImportResult result = importFile(folder.folder(), path, now());
    QCOMPARE(result.added, 1);
    QCOMPARE(result.updated, 1);
    // The update takes the whole row and not only the description: the file gives no grade, date
    // or alarm, so the row has Normal, No and nulls.
    QCOMPARE(folder.task(u"20260101000000"_s),
             QStringList{u"Mine, changed elsewhere|Normal|No|<null>|<null>|0"_s});
    // The id was made by the import, so it is looked up by the UID in the folder's side file. The
    // same id must still belong to that UID after the second import.
    const QString id = UidMap::inFolder(folder.folder()).idOf(u"abc"_s);
    QCOMPARE(folder.task(id), QStringList{u"Water the plants|Normal|No|<null>|<null>|0"_s});

    // Now both UIDs are known, one through the side file and one through its form, so nothing may
    // be added.
    writeFile(path, file("Water the plants twice"));
    result = importFile(folder.folder(), path, now());
    QCOMPARE(result.added, 0);
    QCOMPARE(result.updated, 2);
    QCOMPARE(folder.tasks().size(), 2);
    QCOMPARE(folder.task(id), QStringList{u"Water the plants twice|Normal|No|<null>|<null>|0"_s});
    // Loaded again from disk, so this shows what the second import saved.
    const UidMap map = UidMap::inFolder(folder.folder());
    QCOMPARE(map.record(id).lastModified,
             QDateTime(QDate(2026, 3, 1), QTime(10, 0), QTimeZone::utc()));

    // Exported again, the task keeps the UID it came with.
    const QString out = folder.folder() + u"/out.ics"_s;
    // The export has to use the side file as well. If it made UIDs from the ids, the other program
    // would see "abc" vanish and a new task appear in its place.
    exportFolder(folder.folder(), out);
    const QByteArray back = readFile(out);
    QVERIFY(back.contains("UID:abc\r\n"));
    QVERIFY(back.contains("LAST-MODIFIED:20260301T100000Z\r\n"));
    QVERIFY(back.contains("UID:20260101000000@kiv\r\n"));
}

void TestCalendar::changedElsewhereTakesTheStandardProperties()
{
    // A CR LF description needs its exact copy beside DESCRIPTION; once another program
    // changed the text, the copy is stale and the changed text is taken.
    Entry entry;
    entry.task = {
        u"20260101000000"_s, u"Line one\r\nline two"_s, u"Hot"_s, u"No"_s, {}, {}, u"0"_s};
    // toIcs writes both forms: DESCRIPTION, in which a line end is a plain \n, and the exact
    // column, in which CR LF survives.
    QByteArray bytes = toIcs({entry});
    QVERIFY(
        QString::fromLatin1(QByteArray(bytes).replace("\r\n ", ""))
            .contains(QRegularExpression(u"\r\nX-KIV-COLUMNS;X-KIV-READ=[0-9a-f]{16}:t_desc="_s)));
    QCOMPARE(fromIcs(bytes, u"a.ics"_s, now()).entries.first().task.desc, entry.task.desc);
    // Only DESCRIPTION is edited and X-KIV-COLUMNS stays in the file, as it would with a program
    // that does not know it. The result then has a single LF: the text comes from the standard
    // property and not from the old copy.
    bytes.replace("DESCRIPTION:Line one\\nline two", "DESCRIPTION:Line one\\nline 2");
    QCOMPARE(fromIcs(bytes, u"a.ics"_s, now()).entries.first().task.desc, u"Line one\nline 2"_s);
}

void TestCalendar::importIsAllOrNothing()
{
    Fixture folder;
    folder.exec(u"delete from kiv_master"_s);
    folder.addTask(u"20260101000000"_s, u"Before"_s);
    // The database refuses the third task; the two before it must not stay.
    folder.exec(u"create trigger refuse before insert on kiv_master when new.t_desc = 'Third'"
                " begin select raise(abort, 'refused'); end"_s);
    const QString path = folder.folder() + u"/three.ics"_s;
    QByteArrayList items;
    // The task that exists already comes last in the file, after the one that is refused. The
    // change must therefore be undone, or not begun, whichever order the import works in.
    for (const QByteArray& name : {QByteArray("First"), QByteArray("Second"), QByteArray("Third")})
        items << "BEGIN:VTODO"
              << "UID:" + name << "DTSTAMP:20260301T100000Z"
              << "SUMMARY:" + name << "END:VTODO";
    items << "BEGIN:VTODO"
          << "UID:20260101000000@kiv"
          << "DTSTAMP:20260301T100000Z"
          << "SUMMARY:After"
          << "END:VTODO";
    writeFile(path, vcalendar("-//x//y//EN", {}, items));
    const QStringList before = folder.tasks();
    QVERIFY_THROWS_EXCEPTION(kiv::Error, importFile(folder.folder(), path, now()));
    // Covers both kinds of change: "First" and "Second" are gone, and the old task still reads
    // "Before" and not "After".
    QCOMPARE(folder.tasks(), before);
    // The side file must not be written when the tasks were not, or it would give UIDs to ids that
    // the database does not have.
    QVERIFY(!QFile::exists(UidMap::pathIn(folder.folder())));
}

void TestCalendar::freshIdsAreUniqueKivIds()
{
    Fixture folder;
    folder.exec(u"delete from kiv_master"_s);
    // The second of the import and the next are taken already.
    folder.addTask(u"20260301120000"_s, u"Old"_s);
    // Fresh ids are counted up from now(), 2026-03-01 12:00:00. With :00 and :01 taken, the three
    // new tasks get :02, :03 and :04, so an id given earlier in the same import also counts as
    // taken.
    folder.addTask(u"20260301120001"_s, u"Old too"_s);
    QByteArrayList items;
    for (int i = 0; i < 3; ++i)
        items << "BEGIN:VTODO"
              << "UID:new-" + QByteArray::number(i) << "DTSTAMP:20260301T100000Z"
              << "SUMMARY:New"
              << "END:VTODO";
    // An id from elsewhere that is free is kept; one that is taken is not.
    items << "BEGIN:VTODO"
          << "UID:20250101000000@kiv"
          << "DTSTAMP:20260301T100000Z"
          << "SUMMARY:Kept id"
          << "END:VTODO";
    const QString path = folder.folder() + u"/new.ics"_s;
    writeFile(path, vcalendar("-//x//y//EN", {}, items));
    // Three with UIDs from elsewhere and one whose UID names an id. All four are new to the
    // folder, the last one too, although it brings its own id.
    QCOMPARE(importFile(folder.folder(), path, now()).added, 4);
    QCOMPARE(folder.rows(u"select t_id from kiv_master where t_desc = 'New' order by t_id"_s),
             (QStringList{u"20260301120002"_s, u"20260301120003"_s, u"20260301120004"_s}));
    QCOMPARE(folder.rows(u"select t_id from kiv_master where t_desc = 'Kept id'"_s),
             QStringList{u"20250101000000"_s});
}

void TestCalendar::sideFileIsReadDefensively()
{
    Fixture folder;
    const QString path = UidMap::pathIn(folder.folder());
    QCOMPARE(path, folder.folder() + u"/kiv.calendar"_s);
    // The junk goes from the outside in: no JSON at all, JSON that is no object, "tasks" that is
    // no object, and then single records that are a number, have an empty id or a UID that is no
    // text. Each must read as no records, without an error.
    for (const QByteArray& junk :
         {QByteArray("not json"), QByteArray("[1,2]"), QByteArray("{\"tasks\": 5}"),
          QByteArray("{\"tasks\": {\"1\": 5, \"\": {\"uid\": \"x\"}, \"2\": {\"uid\": 7}}}")}) {
        writeFile(path, junk);
        QVERIFY2(UidMap::load(path).records().isEmpty(), junk.constData());
    }
    // Other users' keys are kept through a save.
    writeFile(path, "{\"sync\": {\"state\": 3}, \"tasks\": {\"1\": {\"uid\": \"u1\", "
                    "\"lastModified\": \"2026-03-01T10:00:00Z\", \"dtstamp\": \"nonsense\"}}}");
    UidMap map = UidMap::load(path);
    // One bad field does not cost the record: the UID and the valid time are kept and only the
    // stamp that is no time stays invalid.
    QCOMPARE(map.record(u"1"_s).uid, u"u1"_s);
    QCOMPARE(map.record(u"1"_s).lastModified,
             QDateTime(QDate(2026, 3, 1), QTime(10, 0), QTimeZone::utc()));
    QVERIFY(!map.record(u"1"_s).dtstamp.isValid());
    map.set(u"2"_s, {u"u2"_s, {}, {}});
    QVERIFY(map.save(path));
    const UidMap again = UidMap::load(path);
    QCOMPARE(again.idOf(u"u2"_s), u"2"_s);
    // Keys beside "tasks" are carried along from load to save. Without that, saving the map would
    // wipe what the sync keeps in the same file.
    QCOMPARE(again.other().value(u"sync"_s).toObject().value(u"state"_s).toInt(), 3);
}

void TestCalendar::writtenFilesKeepRfc5545_data()
{
    QTest::addColumn<QString>("desc");
    QTest::addColumn<QString>("grade");
    QTest::addColumn<QString>("alarm");
    QTest::addColumn<QString>("snooze");
    // The defaults are a Hot task with an alarm that has not rung, so that a row names only what
    // it is about.
    const auto add = [](const char* name, const QString& desc, const QString& grade = u"Hot"_s,
                        const QString& alarm = u"Yes"_s, const QString& snooze = u"0"_s) {
        QTest::newRow(name) << desc << grade << alarm << snooze;
    };
    add("U+0001", u"Before\u0001after"_s);
    add("ESC", u"Colour \u001B[31mred\u001B[0m"_s);
    add("DEL", u"Delete\u007F me"_s);
    // The 32 characters from U+0000 to U+001F, among them NUL, tab, LF and CR. Text stands before
    // and after them, so a loss at the start or the end of a value is not mistaken for one in the
    // middle.
    add("every C0 control", []() -> QString {
        QString all;
        for (char16_t c = 0; c < 0x20; ++c)
            all += QChar(c);
        return u"All"_s + all + u"end"_s;
    }());
    add("lone CR", u"One\rtwo"_s);
    add("CR LF and tabs", u"Line\tone\r\nline two\r\n"_s, u"Important"_s, u"No"_s);
    add("only controls", u"\u0001\u0002"_s);
    add("text escapes", u"a;b,c\\d:e\"f"_s, u"Normal"_s, u"Yes"_s, u"1"_s);
    // 400 euro signs are 1,200 bytes, which needs many folds, as a line may have at most 75
    // octets. Characters of three bytes seldom end exactly at the limit, so the writer has to
    // break earlier. The two at the end take two and four bytes.
    add("long UTF-8", QString(400, QChar(0x20AC)) + u"\u00E4\U0001F600"_s);
    add("a grade with controls", u"Graded"_s, u"My\u0007grade"_s, u"No"_s);
}

void TestCalendar::writtenFilesKeepRfc5545()
{
    // Every file kiv writes keeps RFC 5545's rules (checked without libical), and the exact
    // columns still come back through X-KIV-COLUMNS.
    QFETCH(QString, desc);
    QFETCH(QString, grade);
    QFETCH(QString, alarm);
    QFETCH(QString, snooze);
    Entry entry;
    entry.task = {u"20261225090507"_s, desc, grade, alarm, u"2030-05-15"_s, u"13:45"_s, snooze};
    entry.lastModified = QDateTime(QDate(2030, 5, 1), QTime(10, 0), QTimeZone::utc());
    Task expected = entry.task;
    expected.id.clear();

    const QByteArray own = toIcs({entry});
    QCOMPARE(kiv::test::rfc5545Problems(own), QStringList());
    // value(0) gives an empty entry when none was read, so a failed reading shows as a difference
    // and does not end the run with an index out of range.
    QCOMPARE(fromIcs(own, u"own.ics"_s, now()).entries.value(0).task, expected);

    // The same over another client's task, through the folder sync.
    Fixture program;
    program.exec(u"delete from kiv_master"_s);
    const QString ics = program.folder() + u"/ics"_s;
    QVERIFY(QDir().mkpath(ics));
    // Now the writer works on a file that is already there and holds properties of its own, a
    // different path from toIcs with a single entry.
    writeFile(ics + u"/phone.ics"_s, phoneTask(true));
    FolderSync(program.folder(), ics).run(now());
    QCOMPARE(program.rows(u"select count(*) from kiv_master"_s), QStringList{u"1"_s});
    // The values are bound and not put into the SQL text, so the control characters and quotes
    // reach the columns as they are.
    program.exec(u"update kiv_master set t_desc = ?, t_grade = ?, t_alarm = ?, t_snooze = ?"_s,
                 {desc, grade, alarm, snooze});
    // The first run took the task from the file; this one has to notice that the row has changed
    // and write it back over the same file. The result is read by name, so a sync that made a
    // second file would be noticed.
    FolderSync(program.folder(), ics).run(now());
    const QByteArray over = readFile(ics + u"/phone.ics"_s);
    QCOMPARE(kiv::test::rfc5545Problems(over), QStringList());
    // Only the text columns of the row are compared. The date and time come from the phone's task
    // and its alarm, not from this table.
    const Task back = fromIcs(over, u"phone.ics"_s, now()).entries.value(0).task;
    QCOMPARE(back.desc, desc);
    QCOMPARE(back.grade, grade);
    QCOMPARE(back.alarm, alarm);
    QCOMPARE(back.snooze, snooze);
}

void TestCalendar::checkerFindsEachFault_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QString>("found");
    // Each row replaces one piece of a good file and names a part of the message expected for it.
    // "from" must match the file in checkerFindsEachFault letter by letter.
    const auto add = [](const char* name, const QByteArray& from, const QByteArray& to,
                        const QString& found) { QTest::newRow(name) << from << to << found; };
    // The literal is cut after \x01 because a hexadecimal escape takes in every hexadecimal digit
    // that follows: with "ain" attached, the a would become part of the number.
    add("a control character", "SUMMARY:Plain",
        "SUMMARY:Pl\x01"
        "ain",
        u"control character 0x01"_s);
    add("DEL", "SUMMARY:Plain",
        "SUMMARY:Pl\x7F"
        "ain",
        u"control character 0x7f"_s);
    add("a bare LF", "SUMMARY:Plain\r\n", "SUMMARY:Plain\n", u"CR or LF"_s);
    // Eight octets for "SUMMARY:" and 80 more make 88, above the limit of 75.
    add("a line too long", "SUMMARY:Plain", "SUMMARY:" + QByteArray(80, 'x'), u"more than 75"_s);
    // "SUMMARY:" and 65 letters are 73 octets, and E2 82 makes exactly 75. The line is as long as
    // it may be, so the split character is the one fault to find; its last byte stands alone after
    // the fold.
    add("a fold inside a character", "SUMMARY:Plain",
        "SUMMARY:" + QByteArray(65, 'x') + "\xE2\x82\r\n \xAC", u"splits a UTF-8"_s);
    add("no DTSTAMP", "DTSTAMP:20300501T120000Z\r\n", "", u"DTSTAMP, not one"_s);
    add("two UIDs", "UID:u1\r\n", "UID:u1\r\nUID:u2\r\n", u"2 UID, not one"_s);
    // The task names Paris while the file describes Berlin only. The name is a real zone, which is
    // not enough: its VTIMEZONE has to be in the file.
    add("a zone without VTIMEZONE", "DUE;TZID=Europe/Berlin", "DUE;TZID=Europe/Paris",
        u"no VTIMEZONE"_s);
    // Month 13 has the right number of digits, so the check must look at the values and not just
    // at the form.
    add("a wrong DATE-TIME", "20300515T080000", "20301315T080000", u"no DATE-TIME"_s);
    add("a local DTSTAMP", "DTSTAMP:20300501T120000Z", "DTSTAMP:20300501T120000",
        u"must be in UTC"_s);
    add("an unescaped semicolon", "SUMMARY:Plain", "SUMMARY:Pl;ain", u"unescaped ';'"_s);
    add("a stray backslash", "SUMMARY:Plain", "SUMMARY:Pl\\ain", u"escapes nothing"_s);
    add("a PRIORITY out of range", "PRIORITY:1", "PRIORITY:10", u"PRIORITY"_s);
    // The VTODO of the good file has no DESCRIPTION, so this text is the alarm's.
    add("a DISPLAY alarm without DESCRIPTION", "DESCRIPTION:Remind\r\n", "",
        u"DESCRIPTION, not one"_s);
    add("a wrong TRIGGER", "TRIGGER:-PT15M", "TRIGGER:-15M", u"no DURATION"_s);
    add("no VERSION", "VERSION:2.0\r\n", "", u"VERSION, not one"_s);
    add("an unended component", "END:VCALENDAR\r\n", "", u"not ended"_s);
    add("CR LF missing at the end", "END:VCALENDAR\r\n", "END:VCALENDAR", u"end with CRLF"_s);
}

void TestCalendar::checkerFindsEachFault()
{
    // The checker is no rubber stamp: a good file passes, and each fault is named.
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QString, found);
    const QByteArray good = vcalendar(
        "-//x//y//EN", kBerlinZone,
        {"BEGIN:VTODO", "UID:u1", "DTSTAMP:20300501T120000Z", "SUMMARY:Plain", "PRIORITY:1",
         "DUE;TZID=Europe/Berlin:20300515T080000", "BEGIN:VALARM", "ACTION:DISPLAY",
         "TRIGGER:-PT15M", "DESCRIPTION:Remind", "END:VALARM", "END:VTODO"});
    QCOMPARE(kiv::test::rfc5545Problems(good), QStringList());
    QByteArray bad = good;
    // A row whose text is no longer in the file would test nothing, so that is a failure of its
    // own.
    QVERIFY2(bad.contains(from), from.constData());
    // Only the first match is replaced, by position; QByteArray's replace by text would change
    // them all.
    bad.replace(bad.indexOf(from), from.size(), to);
    const QStringList problems = kiv::test::rfc5545Problems(bad);
    // Contained and not equal, because one change can break several rules at once.
    QVERIFY2(problems.join(u'\n').contains(found), qPrintable(problems.join(u'\n')));
}

void TestCalendar::anotherClientsTaskKeepsWhatKivDoesNotOwn_data()
{
    QTest::addColumn<bool>("withAlarm");
    QTest::addColumn<QString>("change");
    // Lines the change gives (the others of the file stay as they were) and lines it takes away.
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("removed");
    // The prefixes are the paths pathLines() writes, so a line that lands in the wrong component
    // does not match.
    const QString todo = u"VCALENDAR/VTODO|"_s;
    const QString alarm = u"VCALENDAR/VTODO/VALARM|"_s;
    // Only PRIORITY is new. CATEGORIES:FAMILY is not in the list of removed lines, so the other
    // client's category has to stay although the grade in kiv is now Hot.
    QTest::newRow("the grade") << true << u"t_grade = 'Hot'"_s
                               << QStringList{todo + u"PRIORITY:1"_s} << QStringList();
    QTest::newRow("the grade, no alarm") << false << u"t_grade = 'Important'"_s
                                         << QStringList{todo + u"PRIORITY:5"_s} << QStringList();
    // The alarm is at 07:45 in New York, 11:45 UTC, and it is acknowledged at exactly that time,
    // not at the time of the sync.
    QTest::newRow("a snooze") << true << u"t_snooze = '1'"_s
                              << QStringList{alarm + u"ACKNOWLEDGED:20300515T114500Z"_s}
                              << QStringList();
    // The part of t_desc before the first line feed is SUMMARY and the rest is DESCRIPTION. The
    // notes are the same as before, so their line must not change.
    QTest::newRow("the first line")
        << true
        << u"t_desc = 'Submit the return' || char(10) || 'Bring the receipts, all of them'"_s
        << QStringList{todo + u"SUMMARY:Submit the return"_s}
        << QStringList{todo + u"SUMMARY:Submit Quebec Income Tax Return for 2006"_s};
    QTest::newRow("the notes")
        << true
        << u"t_desc = 'Submit Quebec Income Tax Return for 2006' || char(10) || 'Receipts'"_s
        << QStringList{todo + u"DESCRIPTION:Receipts"_s}
        << QStringList{todo + u"DESCRIPTION:Bring the receipts\\, all of them"_s};
    // An hour later: the task moves, its alarm stays 15 minutes before it, in its own zone.
    QTest::newRow("the time") << true << inZone(u"t_time = '14:45'"_s, u"t_time = '08:45'"_s)
                              << QStringList{todo +
                                                 u"DTSTART;TZID=America/New_York:20300515T080000"_s,
                                             todo + u"DUE;TZID=America/New_York:20300515T090000"_s}
                              << QStringList{todo +
                                                 u"DTSTART;TZID=America/New_York:20300515T070000"_s,
                                             todo + u"DUE;TZID=America/New_York:20300515T080000"_s};
    // Turning the alarm off removes the whole VALARM with the phone's own property in it, since an
    // alarm cannot be left half there. The DUE line stays.
    QTest::newRow("the alarm off")
        << true << u"t_alarm = 'No'"_s << QStringList()
        << QStringList{alarm + u"ACTION:DISPLAY"_s, alarm + u"TRIGGER;RELATED=END:-PT15M"_s,
                       alarm + u"DESCRIPTION:Reminder"_s, alarm + u"X-PHONE-ALARM-ID:7"_s};
}

void TestCalendar::anotherClientsTaskKeepsWhatKivDoesNotOwn()
{
    // A task another client made, taken by the sync, changed in kiv and written back: only
    // the properties of what changed differ, beside DTSTAMP, LAST-MODIFIED and X-KIV-COLUMNS.
    QFETCH(bool, withAlarm);
    QFETCH(QString, change);
    QFETCH(QStringList, added);
    QFETCH(QStringList, removed);
    Fixture program;
    program.exec(u"delete from kiv_master"_s);
    const QString ics = program.folder() + u"/ics"_s;
    QVERIFY(QDir().mkpath(ics));
    const QByteArray original = phoneTask(withAlarm);
    writeFile(ics + u"/phone.ics"_s, original);
    FolderSync(program.folder(), ics).run(now());
    const QStringList rows = program.tasks();
    QCOMPARE(rows.size(), 1);
    // The alarm 15 minutes before 08:00 in New York; without one, the due time itself.
    const QString id = rows.first().section(u'|', 0, 0);
    // The columns are text, grade, alarm, date, time and snooze. With the alarm the time is the
    // alarm's, 13:45 or 07:45; without it the due time itself, 14:00 or 08:00.
    QCOMPARE(program.task(id),
             QStringList{withAlarm ? inZone(u"Submit Quebec Income Tax Return for 2006\nBring "
                                            "the receipts, all of them|FAMILY|Yes|2030-05-15|"
                                            "13:45|0"_s,
                                            u"Submit Quebec Income Tax Return for 2006\nBring "
                                            "the receipts, all of them|FAMILY|Yes|2030-05-15|"
                                            "07:45|0"_s)
                                   : inZone(u"Submit Quebec Income Tax Return for 2006\nBring "
                                            "the receipts, all of them|FAMILY|No|2030-05-15|"
                                            "14:00|0"_s,
                                            u"Submit Quebec Income Tax Return for 2006\nBring "
                                            "the receipts, all of them|FAMILY|No|2030-05-15|"
                                            "08:00|0"_s)});
    // The row's text is an SQL assignment. No "where" is needed, as the folder holds this one
    // task.
    program.exec(u"update kiv_master set "_s + change);
    const QStringList changed = program.task(id);
    // Written after the alarm's minute has been dealt with.
    const QDateTime later(QDate(2030, 5, 15), QTime(11, 50), QTimeZone::utc());
    // 11:50 UTC is five minutes after the unchanged alarm at 11:45 UTC. The row is changed before
    // the sync runs, so this run writes to the file.
    FolderSync(program.folder(), ics).run(later);
    const QByteArray written = readFile(ics + u"/phone.ics"_s);
    QCOMPARE(kiv::test::rfc5545Problems(written), QStringList());

    // The name starts after the "|" that ends the path. These three properties are kiv's to write,
    // so they are taken out of both lists; a difference in any other line counts.
    const auto owned = [](const QString& line) {
        const QString property = line.section(u'|', 1);
        return property.startsWith(u"DTSTAMP:"_s) || property.startsWith(u"LAST-MODIFIED:"_s) ||
               property.startsWith(u"X-KIV-COLUMNS;"_s);
    };
    QStringList before = pathLines(original);
    QStringList after = pathLines(written);
    before.removeIf(owned);
    after.removeIf(owned);
    QStringList expected = before;
    // removeOne takes away a single line and tells whether it was there, so a table entry that no
    // longer fits the original is reported and not passed over.
    for (const QString& line : std::as_const(removed))
        QVERIFY2(expected.removeOne(line), qPrintable(line));
    expected += added;
    // Both lists are sorted because the order of properties within a component has no meaning. A
    // line that occurs twice still counts twice.
    expected.sort();
    after.sort();
    QCOMPARE(after, expected);
    // And kiv reads back what it wrote.
    FolderSync(program.folder(), ics).run(later);
    // The sync after the writing must find nothing to do: if kiv read its own output differently,
    // the row would drift with each run.
    QCOMPARE(program.task(id), changed);
}

void TestCalendar::dueWithoutAlarmIsTheDate()
{
    // A task with a due time and no alarm (as todoman writes them) keeps its date in kiv.
    const QByteArray file = vcalendar(
        "-//pimutils//todoman//EN", {},
        {"BEGIN:VTODO", "UID:t1", "DTSTAMP:20300501T120000Z", "SUMMARY:Due at noon UTC",
         "DUE:20300515T120000Z", "END:VTODO", "BEGIN:VTODO", "UID:t2", "DTSTAMP:20300501T120000Z",
         "SUMMARY:Due on a day", "DUE;VALUE=DATE:20300516", "END:VTODO"});
    const Parsed parsed = fromIcs(file, u"todo.ics"_s, now());
    QCOMPARE(parsed.entries.size(), 2);
    const Task noon = parsed.entries.at(0).task;
    QCOMPARE(noon.alarm, u"No"_s);
    QCOMPARE(noon.date, u"2030-05-15"_s);
    // 12:00 UTC on 15 May is 14:00 in Berlin and 08:00 in New York, both in summer time.
    QCOMPARE(noon.time, inZone(u"14:00"_s, u"08:00"_s));
    const Task day = parsed.entries.at(1).task;
    // A DUE that is a date has no zone. It becomes midnight at the start of that day on any clock,
    // so the day does not shift in New York.
    QCOMPARE(day.date, u"2030-05-16"_s);
    QCOMPARE(day.time, u"00:00"_s);
}

void TestCalendar::aServersUtcZoneStaysValid()
{
    // Radicale gives kiv's times in its UTC zone back with both the TZID and a "Z" (RFC 5545
    // forbids the pair); written over, the file must not keep that.
    Fixture program;
    program.exec(u"delete from kiv_master"_s);
    const QString ics = program.folder() + u"/ics"_s;
    QVERIFY(QDir().mkpath(ics));
    // The UID is one that kiv made, so for kiv this is a task of its own that a server has handed
    // back in another form. The DUE carries the zone's name and the "Z" together.
    writeFile(ics + u"/r.ics"_s,
              vcalendar("-//kiv//kiv 1.1//EN",
                        {"BEGIN:VTIMEZONE", "TZID:Etc/UTC", "X-LIC-LOCATION:Etc/UTC",
                         "BEGIN:STANDARD", "DTSTART:19011213T204552", "TZNAME:UTC",
                         "TZOFFSETFROM:+0000", "TZOFFSETTO:+0000", "END:STANDARD", "END:VTIMEZONE"},
                        {"BEGIN:VTODO", "UID:20300515090000@kiv", "DTSTAMP:20300501T120000Z",
                         "SUMMARY:Call the dentist", "DUE;TZID=Etc/UTC:20300515T090000Z",
                         "BEGIN:VALARM", "ACTION:DISPLAY", "DESCRIPTION:Call the dentist",
                         "TRIGGER;RELATED=END:PT0S", "END:VALARM", "END:VTODO"}));
    FolderSync(program.folder(), ics).run(now());
    // Marking the alarm as done gives the sync a reason to write the file again; the DUE itself is
    // not changed.
    program.exec(u"update kiv_master set t_snooze = '1'"_s);
    FolderSync(program.folder(), ics).run(now());
    const QByteArray written = readFile(ics + u"/r.ics"_s);
    // Shows that the file was really rewritten. The check that follows then judges kiv's output
    // and not the text put there above.
    QVERIFY(written.contains("ACKNOWLEDGED:"));
    QCOMPARE(kiv::test::rfc5545Problems(written), QStringList());
}

void TestCalendar::resolveEndsAsTheSyncDoes()
{
    // vdirsyncer's two versions of one task: the later one wins in both files, the other is
    // a new file of the folder, marked, its alarm done, the phone's own properties kept.
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"tasks"_s);
    QVERIFY(QDir().mkpath(folder));
    const QString a = dir.filePath(u"a.ics"_s), b = dir.filePath(u"b.ics"_s);
    // The two versions are made from one task, and their LAST-MODIFIED is a day apart. phoneTask()
    // has none, so the line is added after DTSTAMP, and "newer" then replaces it. DTSTAMP is equal
    // in both and cannot decide.
    QByteArray older = phoneTask(true);
    older.replace("DTSTAMP:20300501T120000Z",
                  "DTSTAMP:20300501T120000Z\r\nLAST-MODIFIED:20300510T080000Z");
    QByteArray newer = older;
    newer.replace("LAST-MODIFIED:20300510T080000Z", "LAST-MODIFIED:20300511T080000Z");
    newer.replace("SUMMARY:Submit Quebec", "SUMMARY:Send Quebec");
    const QDateTime at(QDate(2030, 5, 12), QTime(9, 0), QTimeZone::utc());
    // The later version is tried as the first and as the second file, so that a rule such as "the
    // second one wins" would fail.
    for (const bool newerFirst : {false, true}) {
        // Empties the folder between the two rounds, because each expects exactly one file in it.
        for (const QString& f : QDir(folder).entryList(QDir::Files))
            QVERIFY(QFile::remove(QDir(folder).filePath(f)));
        writeFile(a, newerFirst ? newer : older);
        writeFile(b, newerFirst ? older : newer);
        const Resolution r = resolveConflict(folder, a, b, at);
        QCOMPARE(r.winner, newerFirst ? u"a"_s : u"b"_s);
        // Both files must end as the winner's bytes exactly, not as a new writing of the same
        // task.
        QCOMPARE(readFile(a), newer);
        QCOMPARE(readFile(b), newer);
        const QStringList files = QDir(folder).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QCOMPARE(r.copy, QDir(folder).filePath(files.first()));
        // The copy is written by kiv and has a new UID, so it is checked as a file of its own.
        // With the old UID the next sync would see two files for one task.
        const QByteArray copy = readFile(r.copy);
        QCOMPARE(kiv::test::rfc5545Problems(copy), QStringList());
        const Parsed parsed = fromIcs(copy, files.first(), at);
        QCOMPARE(parsed.entries.size(), 1);
        QVERIFY(parsed.entries.first().uid != u"20070313T123432Z-456553@example.com"_s);
        QVERIFY(parsed.entries.first().uid.endsWith(u"@kiv"_s));
        QVERIFY2(parsed.entries.first().task.desc.startsWith(
                     u"[Conflicting copy] Submit Quebec Income Tax Return"_s),
                 qPrintable(parsed.entries.first().task.desc));
        // The time given is 12 May and the alarm is on the 15th, so the alarm has not rung yet. It
        // is marked as done because this is the copy; otherwise the user would be reminded twice
        // of one task.
        QCOMPARE(parsed.entries.first().task.snooze, u"1"_s);
        for (const QByteArray& kept :
             {QByteArray("X-PHONE-COLOR:#ff8800"), QByteArray("TRIGGER;RELATED=END:-PT15M"),
              QByteArray("DUE;TZID=America/New_York:20300515T080000")})
            QVERIFY2(copy.contains(kept), kept.constData());
    }
    // The same task both ways: nothing to keep.
    writeFile(a, older);
    writeFile(b, older);
    // An empty path says that no copy was made. The file is compared as well, so equal versions
    // are not written again in another form.
    QVERIFY(resolveConflict(folder, a, b, at).copy.isEmpty());
    QCOMPARE(readFile(b), older);
    // A version that is not iCalendar is refused, naming it; both files stay.
    writeFile(b, "not a calendar");
    // The good version is in a, the bad one in b. Nothing may be settled from one side alone, so b
    // still has its text after the error.
    QVERIFY_THROWS_EXCEPTION(kiv::Error, resolveConflict(folder, a, b, at));
    QCOMPARE(readFile(b), QByteArray("not a calendar"));
}

void TestCalendar::conflictingCopyDoesNotRingAgain()
{
    // Both sides changed a task with an alarm: the winner rings, the kept copy does not.
    Fixture program;
    program.exec(u"delete from kiv_master"_s);
    const QString ics = program.folder() + u"/ics"_s;
    QVERIFY(QDir().mkpath(ics));
    program.addTask(u"20300515090000"_s, u"Call the dentist"_s, u"Hot"_s, u"Yes"_s, u"2030-05-15"_s,
                    u"09:00"_s, u"0"_s);
    // The first run writes the task to the folder and gives both sides a common state. A later
    // change on both sides can be told from a change on one side only against that.
    FolderSync(program.folder(), ics).run(now());
    const QStringList written = QDir(ics).entryList(QDir::Files);
    QCOMPARE(written.size(), 1);
    const QString path = QDir(ics).filePath(written.first());
    QByteArray file = readFile(path);
    QVERIFY(!file.isEmpty());
    // The alarm's DESCRIPTION repeats the text, so both properties are edited, as another program
    // would keep them together.
    file.replace("SUMMARY:Call the dentist", "SUMMARY:Call the dentist (file)");
    file.replace("DESCRIPTION:Call the dentist", "DESCRIPTION:Call the dentist (file)");
    writeFile(path, file);
    program.exec(u"update kiv_master set t_desc = 'Call the dentist (kiv)'"_s);
    FolderSync(program.folder(), ics).run(now());
    // Sorting by text puts the winner first: "C" comes before "[" in the order of the character
    // codes.
    const QStringList rows = program.rows(
        u"select t_desc || '|' || t_alarm || '|' || t_snooze from kiv_master order by t_desc"_s);
    QCOMPARE(rows.size(), 2);
    // The test does not fix which side wins; the text may end in "(file)" or "(kiv)". What counts
    // is that the winner's alarm still rings, and that the copy below keeps its alarm but is
    // marked as done.
    QVERIFY2(rows.at(0).startsWith(u"Call the dentist ("_s) && rows.at(0).endsWith(u"|Yes|0"_s),
             qPrintable(rows.join(u", "_s)));
    QVERIFY2(rows.at(1).startsWith(u"[Conflicting copy] Call the dentist ("_s) &&
                 rows.at(1).endsWith(u"|Yes|1"_s),
             qPrintable(rows.join(u", "_s)));
}

// Runs the tests under a QCoreApplication, so no display is needed. The macro defines main() and
// needs the class alone; the test functions that follow are joined to it by the linker.
QTEST_GUILESS_MAIN(TestCalendar)
namespace
{

// The local zone's VTIMEZONE and TZID, so that a rule of another client repeats on the clock
// the test runs on.
QByteArrayList localZoneBlock()
{
    // Anything but New York gives Berlin, which is sufficient because initTestCase has already
    // ended a run in another zone. localTzid() must choose the same way, or the rules would name a
    // zone that is not in the file.
    return qgetenv("TZ") == "America/New_York" ? kNewYorkZone : kBerlinZone;
}

QByteArray localTzid()
{
    return qgetenv("TZ") == "America/New_York" ? "America/New_York" : "Europe/Berlin";
}

// The UTC form of a wall time of the local zone, as a calendar writes ACKNOWLEDGED.
QByteArray utcOf(const QString& wall)
{
    // The text is read as local time and then converted. 2026-02-26 08:50, for example, is
    // 20260226T075000Z in Berlin and 20260226T135000Z in New York. The quotes in the format keep T
    // and Z as plain letters.
    return QDateTime::fromString(wall, u"yyyy-MM-dd HH:mm"_s)
        .toUTC()
        .toString(u"yyyyMMdd'T'HHmmss'Z'"_s)
        .toLatin1();
}

QString repeatRow(Fixture& folder, const QString& id)
{
    // Reads the rule from the database itself, so the tests see what was stored and not what the
    // importer held in memory.
    const auto db = store::Connection::Open(folder.databasePath());
    const std::optional<store::repeat::Rule> rule = store::repeat::rule(*db, id);
    if (!rule)
        return u"(none)"_s;
    // The three parts are joined by single blanks. When nothing is skipped the blank after the
    // start remains, which is why such an expected text ends in one.
    return rule->text + u' ' + rule->start + u' ' + store::repeat::skipped(*db, id).join(u',');
}

} // namespace

void TestCalendar::kivRulesRoundTrip_data()
{
    using F = kiv::alarm::RepeatRule::Frequency;
    using C = kiv::alarm::RepeatRule::Choices;
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("start");
    // The occurrence the row holds (a later one: the earlier ones were dealt with).
    QTest::addColumn<QString>("held");
    QTest::addColumn<QStringList>("skipped");

    // The choices are, in order, the frequency, the interval, the weekdays with Monday as 1, the
    // last day and the number of times, 0 for no number. The rule text comes from RepeatRule
    // itself, so the round trip is compared with kiv's own wording.
    const auto text = [](const C& c, const QDate& first) {
        return kiv::alarm::RepeatRule::fromChoices(c, first).text();
    };
    QTest::newRow("daily") << text({}, QDate(2026, 3, 2)) << u"2026-03-02T09:00"_s
                           << u"2026-03-02 09:00"_s << QStringList{};
    // Ten days lie between the start and the occurrence in the row. The file must carry both: the
    // start in the rule and the position in ACKNOWLEDGED.
    QTest::newRow("daily, moved on") << text({}, QDate(2026, 2, 20)) << u"2026-02-20T09:00"_s
                                     << u"2026-03-02 09:00"_s << QStringList{};
    // 23 February is a Monday. The following Monday, 2 March, is skipped, so the row is at Tuesday
    // the 3rd.
    QTest::newRow("weekdays, one skipped")
        << text({F::Weekdays, 1, {}, {}, 0}, QDate(2026, 2, 23)) << u"2026-02-23T07:30"_s
        << u"2026-03-03 07:30"_s << QStringList{u"2026-03-02T07:30"_s};
    // 16 February is a Monday. The week of the 23rd is left out by the interval, so after Thursday
    // the 19th comes Monday 2 March.
    QTest::newRow("every 2 weeks on Monday and Thursday")
        << text({F::Weekly, 2, {1, 4}, {}, 0}, QDate(2026, 2, 16)) << u"2026-02-16T18:15"_s
        << u"2026-03-02 18:15"_s << QStringList{};
    // Not every month has a 31st; the next one after now() is 31 March, and the day of the start
    // must not be lost on the way.
    QTest::newRow("monthly on the 31st")
        << text({F::Monthly, 1, {}, {}, 0}, QDate(2026, 1, 31)) << u"2026-01-31T08:00"_s
        << u"2026-03-31 08:00"_s << QStringList{};
    // 2027 has no 29 February, and the occurrence of that year is on the 28th. A reader that used
    // the day of the held row as the new start would turn the rule into one for the 28th.
    QTest::newRow("yearly on 29 February")
        << text({F::Yearly, 1, {}, {}, 0}, QDate(2024, 2, 29)) << u"2024-02-29T12:00"_s
        << u"2027-02-28 12:00"_s << QStringList{};
    // The occurrences of the 3rd and 4th are skipped and the row is at the 5th. The one of the 2nd
    // is neither, so it counts as dealt with.
    QTest::newRow("until a day") << text({F::Daily, 1, {}, QDate(2026, 3, 20), 0},
                                         QDate(2026, 3, 2))
                                 << u"2026-03-02T21:00"_s << u"2026-03-05 21:00"_s
                                 << QStringList{u"2026-03-03T21:00"_s, u"2026-03-04T21:00"_s};
    // Every three days from 26 February: 1 March and then 4 March. 06:00 on the 1st is before
    // now(), so the third of the ten is the one held.
    QTest::newRow("for a count") << text({F::Daily, 3, {}, {}, 10}, QDate(2026, 2, 26))
                                 << u"2026-02-26T06:00"_s << u"2026-03-04 06:00"_s << QStringList{};
}

// A rule made in kiv goes out as RRULE (EXDATE, ACKNOWLEDGED) in a valid file and comes back
// as the same rule text, start and skipped occurrences, the row at the same occurrence.
void TestCalendar::kivRulesRoundTrip()
{
    QFETCH(QString, rule);
    QFETCH(QString, start);
    QFETCH(QString, held);
    QFETCH(QStringList, skipped);
    Fixture from;
    from.exec(u"delete from kiv_master"_s);
    from.addTask(u"20260101080000"_s, u"Stretch"_s, u"Normal"_s, u"Yes"_s, held.left(10),
                 held.mid(11));
    {
        // The block ends the use of this handle before the export opens the folder. The task has
        // to be there already, since the rule and the skipped times are stored under its id.
        const auto db = store::Connection::Open(from.databasePath());
        store::repeat::writeRule(*db, u"20260101080000"_s, {rule, start});
        store::repeat::writeSkipped(*db, u"20260101080000"_s, skipped);
    }
    const QString file = from.folder() + u"/out.ics"_s;
    exportFolder(from.folder(), file);
    const QByteArray bytes = readFile(file);
    QCOMPARE(kiv::test::rfc5545Problems(bytes), QStringList());
    QVERIFY2(bytes.contains("\r\nRRULE:FREQ="), bytes.constData());
    // Each skipped occurrence has an EXDATE line of its own.
    QCOMPARE(bytes.count("\r\nEXDATE"), skipped.size());
    // ACKNOWLEDGED appears exactly when the row has moved past the start. In "daily" both are 2
    // March at 09:00, so nothing has been acknowledged; in "daily, moved on" they differ. The
    // times are compared as text, so the "T" is put in first.
    QCOMPARE(bytes.contains("ACKNOWLEDGED:"), held.left(10) + u'T' + held.mid(11) != start);
    // A task with a rule is written without DUE.
    QVERIFY(!bytes.contains("\r\nDUE"));

    Fixture to;
    to.exec(u"delete from kiv_master"_s);
    const ImportResult result = importFile(to.folder(), file, now());
    QCOMPARE(result.added, 1);
    QCOMPARE(result.notes, QStringList());
    // The id is in the UID and free in the empty folder, so the task has the same id here and can
    // be looked up by it.
    QCOMPARE(to.task(u"20260101080000"_s),
             QStringList{u"Stretch|Normal|Yes|%1|%2|0"_s.arg(held.left(10), held.mid(11))});
    QCOMPARE(repeatRow(to, u"20260101080000"_s), rule + u' ' + start + u' ' + skipped.join(u','));
    // Exported again: the same file but its DTSTAMP.
    const QString again = to.folder() + u"/again.ics"_s;
    exportFolder(to.folder(), again);
    // DTSTAMP tells when a file was written and differs between the two exports. The other lines
    // must be equal and in the same order.
    const auto withoutStamp = [](QByteArray b) {
        QByteArrayList lines = b.split('\n');
        lines.removeIf([](const QByteArray& l) { return l.startsWith("DTSTAMP"); });
        return lines;
    };
    QCOMPARE(withoutStamp(readFile(again)), withoutStamp(bytes));
}

void TestCalendar::otherClientsRules_data()
{
    QTest::addColumn<QByteArrayList>("item");
    // The rule kept ("rule start skipped"), or "(none)".
    QTest::addColumn<QString>("kept");
    // Traced for "Thunderbird VTODO": the alarm is at 08:45 on Mondays and Thursdays. 08:50 on
    // Thursday 26 February acknowledges that day's alarm, Monday 2 March is skipped, and Thursday
    // 5 March is the next.
    QTest::addColumn<QString>("row");
    // Empty when the rule is kept whole; then no note at all may be given.
    QTest::addColumn<QString>("note");

    // The files are in the zone the test runs in, since a rule on another clock would be refused
    // for that reason before the case in question is reached.
    const QByteArray tz = ";TZID=" + localTzid();
    // Thunderbird: a task on Mondays and Thursdays, 15 minutes before its start, one Monday
    // skipped, the last Thursday acknowledged.
    QTest::newRow("Thunderbird VTODO")
        << QByteArrayList{"BEGIN:VTODO",
                          "UID:tb-1",
                          "DTSTAMP:20260220T100000Z",
                          "SUMMARY:Water the plants",
                          "DTSTART" + tz + ":20260223T090000",
                          "DUE" + tz + ":20260223T100000",
                          "RRULE:FREQ=WEEKLY;BYDAY=MO,TH",
                          "EXDATE" + tz + ":20260302T090000",
                          "X-MOZ-GENERATION:3",
                          "BEGIN:VALARM",
                          "ACTION:DISPLAY",
                          "TRIGGER;VALUE=DURATION:-PT15M",
                          "DESCRIPTION:Water the plants",
                          "ACKNOWLEDGED:" + utcOf(u"2026-02-26 08:50"_s),
                          "END:VALARM",
                          "END:VTODO"}
        << u"FREQ=WEEKLY;BYDAY=MO,TH;WKST=MO 2026-02-23T08:45 2026-03-02T08:45"_s
        << u"Water the plants|Normal|Yes|2026-03-05|08:45|0"_s << QString();
    // Evolution: a daily event until a day (UNTIL in UTC), two days skipped in one EXDATE.
    QTest::newRow("Evolution VEVENT")
        << QByteArrayList{"BEGIN:VEVENT",
                          "UID:evo-1",
                          "DTSTAMP:20260220T100000Z",
                          "SUMMARY:Stand-up",
                          "DTSTART" + tz + ":20260223T093000",
                          "DTEND" + tz + ":20260223T094500",
                          "RRULE:FREQ=DAILY;UNTIL=" + utcOf(u"2026-03-10 23:59"_s),
                          "EXDATE" + tz + ":20260302T093000,20260303T093000",
                          "BEGIN:VALARM",
                          "ACTION:DISPLAY",
                          "TRIGGER;RELATED=START:-PT5M",
                          "DESCRIPTION:Stand-up",
                          "END:VALARM",
                          "END:VEVENT"}
        << u"FREQ=DAILY;UNTIL=%1 2026-02-23T09:25 2026-03-02T09:25,2026-03-03T09:25"_s.arg(
               QString::fromLatin1(utcOf(u"2026-03-10 23:59"_s)))
        << u"Stand-up|Normal|Yes|2026-03-04|09:25|0"_s << QString();
    // Acknowledged after tomorrow's occurrence (a snooze on another machine): the one after.
    QTest::newRow("acknowledged ahead")
        << QByteArrayList{"BEGIN:VTODO",
                          "UID:ack-1",
                          "DTSTAMP:20260220T100000Z",
                          "SUMMARY:Pills",
                          "DTSTART" + tz + ":20260201T090000",
                          "RRULE:FREQ=DAILY",
                          "BEGIN:VALARM",
                          "ACTION:DISPLAY",
                          "TRIGGER:PT0S",
                          "DESCRIPTION:Pills",
                          "ACKNOWLEDGED:" + utcOf(u"2026-03-02 09:01"_s),
                          "END:VALARM",
                          "END:VTODO"}
        << u"FREQ=DAILY;WKST=MO 2026-02-01T09:00 "_s << u"Pills|Normal|Yes|2026-03-03|09:00|0"_s
        << QString();
    // A daily or other series from 23 February at 10:00 with the alarm at the start. The rows
    // differ in the added lines alone, so the note expected is caused by those. Without its rule
    // such a task stands at one time, for a daily one 2 March at 10:00, the first after noon on 1
    // March.
    const auto refused = [&](const QByteArrayList& extra) {
        return QByteArrayList{"BEGIN:VEVENT", "UID:no-1", "DTSTAMP:20260220T100000Z",
                              "SUMMARY:Refused", "DTSTART" + tz + ":20260223T100000"} +
               extra + QByteArrayList{"BEGIN:VALARM",        "ACTION:DISPLAY", "TRIGGER:PT0S",
                                      "DESCRIPTION:Refused", "END:VALARM",     "END:VEVENT"};
    };
    QTest::newRow("RDATE") << refused({"RRULE:FREQ=DAILY", "RDATE" + tz + ":20260301T150000"})
                           << u"(none)"_s << u"Refused|Normal|Yes|2026-03-02|10:00|0"_s
                           << u"its repeat rule cannot be kept (RDATE is not kept)"_s;
    // The series is at 10:00 and the excluded time at 11:00, so it takes nothing away. The rule is
    // dropped with a note, and the row is at the same occurrence as if the EXDATE were not there.
    QTest::newRow("EXDATE of no occurrence")
        << refused({"RRULE:FREQ=DAILY", "EXDATE" + tz + ":20260302T110000"}) << u"(none)"_s
        << u"Refused|Normal|Yes|2026-03-02|10:00|0"_s
        << u"its EXDATE 20260302T110000 is no occurrence of it"_s;
    // 3,600 seconds is an hour, but the frequency decides and not the distance. The occurrence at
    // exactly 12:00 counts as the next, so now() itself is included.
    QTest::newRow("seconds") << refused({"RRULE:FREQ=SECONDLY;INTERVAL=3600"}) << u"(none)"_s
                             << u"Refused|Normal|Yes|2026-03-01|12:00|0"_s
                             << u"it repeats every few seconds"_s;
    // The rule ends before it begins. With no occurrence to choose, the start itself is taken,
    // although it is in the past.
    QTest::newRow("UNTIL before DTSTART")
        << refused({"RRULE:FREQ=DAILY;UNTIL=20200101T000000Z"}) << u"(none)"_s
        << u"Refused|Normal|Yes|2026-02-23|10:00|0"_s << u"it has no occurrence"_s;
    QTest::newRow("two rules") << refused({"RRULE:FREQ=DAILY", "RRULE:FREQ=WEEKLY"}) << u"(none)"_s
                               << u"Refused|Normal|Yes|2026-03-02|10:00|0"_s
                               << u"it has more than one RRULE"_s;
}

// Other clients' rules are kept where the expander takes them; the rest are named, and the
// task gets its next occurrence only.
void TestCalendar::otherClientsRules()
{
    QFETCH(QByteArrayList, item);
    QFETCH(QString, kept);
    QFETCH(QString, row);
    QFETCH(QString, note);
    Fixture folder;
    folder.exec(u"delete from kiv_master"_s);
    const QString path = folder.folder() + u"/other.ics"_s;
    writeFile(path, vcalendar("-//Other//Client//EN", localZoneBlock(), item));
    const ImportResult result = importFile(folder.folder(), path, now());
    QCOMPARE(result.added, 1);
    const QStringList tasks = folder.tasks();
    QCOMPARE(tasks.size(), 1);
    const QString id = tasks.first().section(u'|', 0, 0);
    QCOMPARE(folder.task(id), QStringList{row});
    QCOMPARE(repeatRow(folder, id), kept);
    // Two kinds of row: a rule that is kept must not be commented on, and one that is dropped must
    // be explained first and with the item's name, so the user can find it.
    if (note.isEmpty()) {
        QCOMPARE(result.notes, QStringList());
    } else {
        // What is not kept, and which occurrence is taken (none is told when there is none).
        QVERIFY(!result.notes.isEmpty() && result.notes.size() <= 2);
        QVERIFY2(result.notes.first().contains(note), qPrintable(result.notes.join(u'\n')));
        QVERIFY2(result.notes.first().startsWith(u"\"Refused\" (UID no-1)"_s),
                 qPrintable(result.notes.first()));
    }
}

// Rules that ask for much: bounded work, a note, never a hang.
void TestCalendar::hostileRulesAreBounded()
{
    QByteArrayList items;
    QByteArray many = "BYMONTHDAY=";
    // The values run from 1 to 31 and start over, so each is a valid day of the month: the length
    // of the list is what is tried. The last one gets no comma, as an empty value would be a fault
    // of another kind.
    for (int i = 0; i < 5000; ++i)
        many += QByteArray::number(i % 31 + 1) + (i < 4999 ? "," : "");
    // A list of thousands is no RECUR value libical reads: the file is refused, naming the line.
    try {
        fromIcs(vcalendar("-//Hostile//EN", {},
                          {"BEGIN:VEVENT", "UID:list", "DTSTAMP:20260220T100000Z",
                           "DTSTART:20000101T000000", "RRULE:FREQ=MONTHLY;" + many, "END:VEVENT"}),
                u"list.ics"_s, now());
        QFAIL("a list of thousands was read");
    } catch (const Error& error) {
        QVERIFY2(error.message().contains(u"line 8 is wrong"_s), qPrintable(error.message()));
    }
    // Each rule asks for much in another way: a huge count, a very short step, an end before the
    // start, or a day that never comes. February has no 31st, so a search for the next occurrence
    // would not end by finding one.
    const QList<QByteArray> rules = {
        "FREQ=MINUTELY;COUNT=2000000000",      "FREQ=SECONDLY",
        "FREQ=HOURLY;BYMONTHDAY=31;BYMONTH=2", "FREQ=DAILY;UNTIL=19990101",
        "FREQ=DAILY;BYMONTHDAY=31;BYMONTH=2",  "FREQ=YEARLY;COUNT=999999999;BYSETPOS=-1"};
    // 40 copies of the six rules are 240 events in one file. The UIDs stay distinct because r is
    // below 10, so copy * 10 + r gives no number twice; equal UIDs would be left out as
    // duplicates.
    for (int copy = 0; copy < 40; ++copy)
        for (qsizetype r = 0; r < rules.size(); ++r)
            items << "BEGIN:VEVENT"
                  << "UID:hostile-" + QByteArray::number(copy * 10 + r)
                  << "DTSTAMP:20260220T100000Z"
                  << "SUMMARY:Hostile"
                  << "DTSTART:20000101T000000"
                  << "RRULE:" + rules.at(r) << "BEGIN:VALARM"
                  << "ACTION:DISPLAY"
                  << "TRIGGER:PT0S"
                  << "DESCRIPTION:Hostile"
                  << "END:VALARM"
                  << "END:VEVENT";
    QElapsedTimer timer;
    timer.start();
    // Declared outside the try block because it is used after it.
    Parsed parsed;
    try {
        parsed = fromIcs(vcalendar("-//Hostile//EN", {}, items), u"h.ics"_s, now());
    } catch (const Error& error) {
        QFAIL(qPrintable(error.message()));
    }
    QVERIFY2(timer.elapsed() < 60'000, qPrintable(QString::number(timer.elapsed())));
    // Each event still gives a task. A rule that cannot be counted costs the event its rule, not
    // its place in the list.
    QCOMPARE(parsed.entries.size(), 40 * rules.size());
    int kept = 0;
    for (const Entry& e : parsed.entries)
        kept += e.task.repeat ? 1 : 0;
    // The minutely rule counted to two thousand million is never kept, nor the one of seconds.
    for (const Entry& e : parsed.entries)
        if (e.task.repeat)
            QVERIFY2(!e.task.repeat->rule.contains(u"SECONDLY"_s) &&
                         !e.task.repeat->rule.contains(u"COUNT=2000000000"_s),
                     qPrintable(e.task.repeat->rule));
    // At least one rule must have been refused. How many are kept is left open, as it depends on
    // what the expander takes.
    QVERIFY(kept < parsed.entries.size());
    // Each alone, forty times in a file: refused or kept, in bounded time.
    for (const QByteArray& rule : rules) {
        // The mixed file shows the total alone. With one rule per file, a rule that takes too long
        // is named by the failing check.
        QByteArrayList alone;
        for (int copy = 0; copy < 40; ++copy)
            alone << "BEGIN:VEVENT"
                  << "UID:alone-" + QByteArray::number(copy) << "DTSTAMP:20260220T100000Z"
                  << "SUMMARY:Alone"
                  << "DTSTART:20000101T000000"
                  << "RRULE:" + rule << "BEGIN:VALARM"
                  << "ACTION:DISPLAY"
                  << "TRIGGER:PT0S"
                  << "DESCRIPTION:Alone"
                  << "END:VALARM"
                  << "END:VEVENT";
        QElapsedTimer each;
        each.start();
        const Parsed one = fromIcs(vcalendar("-//Hostile//EN", {}, alone), u"a.ics"_s, now());
        QVERIFY2(each.elapsed() < 20'000, rule.constData());
        QCOMPARE(one.entries.size(), 40);
        // Printed for the reader of the log: the time per rule and the first note. value(0) is
        // empty when there is no note, so a rule that is kept prints without a reason.
        qInfo("%s: %lld ms, %s", rule.constData(), qint64(each.elapsed()),
              qPrintable(one.notes.value(0).left(160)));
    }
    QVERIFY2(parsed.notes.join(u'\n').contains(u"cannot be kept"_s),
             qPrintable(parsed.notes.join(u'\n').left(2000)));
}

// A repeating task of another client written back: its rule and times stay, the occurrences
// the row moved past are acknowledged, its own properties stay.
void TestCalendar::rewriteKeepsOtherClientsSeries()
{
    const QByteArray tz = ";TZID=" + localTzid();
    const QByteArray existing = vcalendar(
        "-//Other//Client//EN", localZoneBlock(),
        {"BEGIN:VTODO", "UID:tb-2", "DTSTAMP:20260220T100000Z", "SUMMARY:Plants",
         "DTSTART" + tz + ":20260223T090000", "DUE" + tz + ":20260223T100000",
         "RRULE:FREQ=WEEKLY;BYDAY=MO,TH", "X-MOZ-GENERATION:3", "BEGIN:VALARM", "ACTION:DISPLAY",
         "TRIGGER:-PT15M", "DESCRIPTION:Plants", "END:VALARM", "END:VTODO"});
    Parsed parsed = fromIcs(existing, u"tb.ics"_s, now());
    QCOMPARE(parsed.entries.size(), 1);
    Entry entry = parsed.entries.first();
    QVERIFY(entry.task.repeat);
    // Monday 2 March is the first alarm after now(): at 08:45, 15 minutes before the start.
    QCOMPARE(entry.task.date, u"2026-03-02"_s);
    // Dealt with on this machine: the row holds Thursday's, Monday's is acknowledged.
    entry.task.id = u"20260101080000"_s;
    entry.task.date = u"2026-03-05"_s;
    // One second before the alarm of the row, so at 08:44:59 local. That covers Monday's alarm and
    // leaves Thursday's at 08:45:00 open; the full 08:45:00 would acknowledge Thursday as well.
    entry.task.repeat->acknowledged =
        QDateTime(QDate(2026, 3, 5), QTime(8, 45)).toUTC().addSecs(-1);
    // Given the existing file, toIcs changes it and does not write a new one. The other client's
    // properties can only survive this way.
    const QByteArray bytes = toIcs(entry, existing, now());
    QVERIFY2(kiv::test::rfc5545Problems(bytes).isEmpty(),
             qPrintable(kiv::test::rfc5545Problems(bytes).join(u'\n') + u'\n' +
                        QString::fromUtf8(bytes)));
    // The lines must be the other client's own. RRULE stands without the WKST=MO of kiv's wording,
    // and DTSTART is still the first Monday and not the occurrence of the row.
    for (const QByteArray& kept :
         {QByteArray("X-MOZ-GENERATION:3"), QByteArray("RRULE:FREQ=WEEKLY;BYDAY=MO,TH"),
          QByteArray("DTSTART" + tz + ":20260223T090000"),
          QByteArray("DUE" + tz + ":20260223T100000"), QByteArray("TRIGGER:-PT15M")})
        QVERIFY2(bytes.contains(kept), bytes.constData());
    // The first 13 characters are the date, the T, the hour and the minute. The seconds are cut
    // off because the stamp is at 59 and utcOf() writes 00.
    QVERIFY2(bytes.contains(QByteArray("ACKNOWLEDGED:" + utcOf(u"2026-03-05 08:44"_s).left(13))),
             bytes.constData());
    // Read on another machine: Monday is done, Thursday is not.
    parsed = fromIcs(bytes, u"tb.ics"_s, now());
    // now() is again 1 March, before Monday's alarm. Without the ACKNOWLEDGED line the result
    // would be 2 March, so the date shows that the position travels in the file.
    QCOMPARE(parsed.entries.first().task.date, u"2026-03-05"_s);
    QCOMPARE(parsed.entries.first().task.time, u"08:45"_s);
    QCOMPARE(parsed.entries.first().task.repeat->rule, u"FREQ=WEEKLY;BYDAY=MO,TH;WKST=MO"_s);
    // The rule removed in kiv: the file's task becomes one alarm at the row's time.
    entry.task.repeat.reset();
    // Starts from the original file once more and not from the one just written, so no
    // ACKNOWLEDGED is there to help. The date and time have to come from the row.
    const QByteArray once = toIcs(entry, existing, now());
    QVERIFY2(
        kiv::test::rfc5545Problems(once).isEmpty(),
        qPrintable(kiv::test::rfc5545Problems(once).join(u'\n') + u'\n' + QString::fromUtf8(once)));
    QVERIFY(!once.contains("RRULE:FREQ=WEEKLY"));
    QVERIFY(once.contains("X-MOZ-GENERATION:3"));
    parsed = fromIcs(once, u"tb.ics"_s, now());
    QVERIFY(!parsed.entries.first().task.repeat);
    // Not the file's first date, 23 February, and not its next occurrence, 2 March, but the time
    // the task had in kiv when its rule was removed.
    QCOMPARE(parsed.entries.first().task.date, u"2026-03-05"_s);
    QCOMPARE(parsed.entries.first().task.time, u"08:45"_s);
}

#include "tst_calendar.moc"
