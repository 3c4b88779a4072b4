// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/synctables.h"

#include "store/tasks.h"

#include <QMap>
#include <algorithm>

namespace kiv::store::calendar
{

namespace
{
// A null string becomes SQL Null, while an empty one stays ''. text() does the reverse when
// reading, so the difference survives a round trip.
QVariant bound(const QString& s)
{
    return s.isNull() ? QVariant() : QVariant(s);
}

QString text(const Recordset& rows, const QString& column)
{
    const QVariant v = rows.Fields(column);
    return v.isNull() ? QString() : v.toString();
}

// QString's == takes null and empty as equal, so a link that differs only in that is not written
// again.
bool sameLink(const Link& a, const Link& b)
{
    return a.id == b.id && a.uid == b.uid && a.lastModified == b.lastModified &&
           a.dtstamp == b.dtstamp;
}

// Compares without regard to order; the lists are taken by value because they are sorted here.
// Pairs with the same id and file but different prints may sort either way, which at worst makes
// equal lists look different and costs a rewrite.
bool samePairs(QList<Pair> a, QList<Pair> b)
{
    const auto key = [](const Pair& p) { return std::make_pair(p.id, p.file); };
    const auto less = [&](const Pair& x, const Pair& y) { return key(x) < key(y); };
    std::sort(a.begin(), a.end(), less);
    std::sort(b.begin(), b.end(), less);
    // With both ends given, std::equal returns false for lists of different length instead of
    // reading past the shorter one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Pair& x, const Pair& y) {
        return x.id == y.id && x.file == y.file && x.taskPrint == y.taskPrint &&
               x.filePrint == y.filePrint;
    });
}
} // namespace

bool hasTables(Connection& db)
{
    Recordset rows =
        db.Execute(QStringLiteral("select count(*) as n from sqlite_master where"
                                  " type = 'table' and name in (?, ?)"),
                   {QStringLiteral("kiv_calendar_link"), QStringLiteral("kiv_calendar_pair")});
    // Both tables must be there. With only one of them the readers return nothing, and
    // createTables() adds the other.
    return !rows.Eof() && rows.Fields(QStringLiteral("n")).toInt() == 2;
}

void createTables(Connection& db)
{
    db.requireUndamaged();
    db.Execute(QStringLiteral("create table if not exists kiv_calendar_link (t_id text primary"
                              " key not null, uid text not null, last_modified text,"
                              " dtstamp text)"));
    // There is no key here, so the table itself does not refuse a repeated pair; pairs() reads the
    // rows in rowid order.
    db.Execute(QStringLiteral("create table if not exists kiv_calendar_pair (folder text not"
                              " null, t_id text not null, file text not null, task_print text,"
                              " file_print text)"));
}

QList<Link> links(Connection& db)
{
    QList<Link> result;
    if (!hasTables(db))
        return result;
    for (Recordset rows = db.Execute(QStringLiteral(
             "select t_id, uid, last_modified, dtstamp from kiv_calendar_link order by t_id"));
         !rows.Eof(); rows.MoveNext())
        result << Link{text(rows, QStringLiteral("t_id")), text(rows, QStringLiteral("uid")),
                       text(rows, QStringLiteral("last_modified")),
                       text(rows, QStringLiteral("dtstamp"))};
    return result;
}

void writeLinks(Connection& db, const QList<Link>& before, const QList<Link>& after)
{
    // Keyed by id, so when a list holds an id twice, its last link counts.
    QMap<QString, Link> old, now;
    for (const Link& l : before)
        old.insert(l.id, l);
    for (const Link& l : after)
        now.insert(l.id, l);
    bool created = false;
    // Puts off createTables(), and with it the damage check, until the first real difference.
    // Equal lists therefore neither write nor make tables.
    const auto ensure = [&] {
        if (!created)
            createTables(db);
        created = true;
    };
    // With a and b before, and a changed b and a new c after, this loop deletes a, and the next
    // one replaces b and inserts c.
    for (auto it = old.cbegin(); it != old.cend(); ++it)
        if (!now.contains(it.key())) {
            ensure();
            db.Execute(QStringLiteral("delete from kiv_calendar_link where t_id = ?"), {it.key()});
        }
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (old.contains(it.key()) && sameLink(old.value(it.key()), it.value()))
            continue;
        ensure();
        // t_id is the primary key, so "insert or replace" serves both new and changed links.
        db.Execute(QStringLiteral("insert or replace into kiv_calendar_link (t_id, uid,"
                                  " last_modified, dtstamp) values (?, ?, ?, ?)"),
                   {it->id, it->uid, bound(it->lastModified), bound(it->dtstamp)});
    }
}

QList<Pair> pairs(Connection& db, const QString& folder)
{
    QList<Pair> result;
    if (!hasTables(db))
        return result;
    for (Recordset rows = db.Execute(QStringLiteral("select t_id, file, task_print, file_print"
                                                    " from kiv_calendar_pair where folder = ?"
                                                    " order by rowid"),
                                     {folder});
         !rows.Eof(); rows.MoveNext())
        result << Pair{text(rows, QStringLiteral("t_id")), text(rows, QStringLiteral("file")),
                       text(rows, QStringLiteral("task_print")),
                       text(rows, QStringLiteral("file_print"))};
    return result;
}

void writePairs(Connection& db, const QString& folder, const QList<Pair>& before,
                const QList<Pair>& after)
{
    // Equal lists are not enough to stop here: rows of another folder must still be dropped, so
    // the function returns early only when there are none.
    if (samePairs(before, after)) {
        // Memory of other folders says nothing of this one.
        Recordset rows = hasTables(db) ? db.Execute(QStringLiteral("select count(*) as n from"
                                                                   " kiv_calendar_pair where"
                                                                   " folder <> ?"),
                                                    {folder})
                                       : Recordset();
        if (rows.Eof() || rows.Fields(QStringLiteral("n")).toInt() == 0)
            return;
    }
    createTables(db);
    // Deletes the rows of every folder, not just this one: after writing for folder A and then for
    // B, pairs() for A is empty. The delete and the inserts are separate statements and no
    // transaction is opened here, so the caller's must span them, or a stop in between would lose
    // pairs.
    db.Execute(QStringLiteral("delete from kiv_calendar_pair"));
    for (const Pair& p : after)
        db.Execute(QStringLiteral("insert into kiv_calendar_pair (folder, t_id, file, task_print,"
                                  " file_print) values (?, ?, ?, ?, ?)"),
                   {folder, p.id, p.file, p.taskPrint, p.filePrint});
}

// Sets all six columns at once, so the caller must fill in those that should stay; a null string
// clears its column to Null. An id that is not there changes nothing.
void updateTask(Connection& db, const QString& id, const Columns& c)
{
    db.requireUndamaged();
    db.Execute(QStringLiteral("update kiv_master set t_desc = ?, t_grade = ?, t_alarm = ?,"
                              " t_date = ?, t_time = ?, t_snooze = ? where t_id = ?"),
               {bound(c.desc), bound(c.grade), bound(c.alarm), bound(c.date), bound(c.time),
                bound(c.snooze), id});
}

void insertTask(Connection& db, const QString& id, const Columns& c)
{
    // The values go by position: desc, grade, alarm, date, time, snooze. The damage check is made
    // in tasks::insertTask, so it is not repeated here.
    tasks::insertTask(db, id,
                      {bound(c.desc), bound(c.grade), bound(c.alarm), bound(c.date), bound(c.time),
                       bound(c.snooze)});
}

} // namespace kiv::store::calendar
