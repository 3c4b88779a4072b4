// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/repeat.h"

#include "store/tasks.h"

namespace kiv::store::repeat
{

namespace
{
bool hasSkippedColumn(Connection& db)
{
    const Recordset rows = db.Execute(QStringLiteral("select count(*) as n from"
                                                     " pragma_table_info('kiv_repeat') where"
                                                     " name = ?"),
                                      {QStringLiteral("skipped")});
    return !rows.Eof() && rows.Fields(QStringLiteral("n")).toInt() == 1;
}

// Each step is skipped when its result is already there, so writeRule and writeSkipped can call
// this before every write. That also brings an older table up to date, with the column and both
// triggers.
void createTable(Connection& db)
{
    db.Execute(QStringLiteral("create table if not exists kiv_repeat (t_id text primary key not"
                              " null, rule text not null, start text not null, skipped text not"
                              " null default '')"));
    // Made by a version that kept no skipped occurrences.
    if (!hasSkippedColumn(db))
        db.Execute(QStringLiteral("alter table kiv_repeat add column skipped text not null"
                                  " default ''"));
    // The rule follows its task: gone with its last row (ids may repeat in an old file), moved
    // with a new id.
    db.Execute(QStringLiteral("create trigger if not exists kiv_repeat_deleted after delete on"
                              " kiv_master when not exists (select 1 from kiv_master where t_id ="
                              " old.t_id) begin delete from kiv_repeat where t_id = old.t_id;"
                              " end"));
    // The trigger compares with "is not", which also works when an id is null. Renaming the only
    // row "a" to "b" moves the rule to "b"; while another row "a" remains, the rule stays with
    // "a".
    db.Execute(QStringLiteral("create trigger if not exists kiv_repeat_renamed after update of"
                              " t_id on kiv_master when new.t_id is not old.t_id and not exists"
                              " (select 1 from kiv_master where t_id = old.t_id) begin update"
                              " kiv_repeat set t_id = new.t_id where t_id = old.t_id; end"));
}

// Only the first ten characters of t_date are compared, so "2026-03-01 00:00" still counts as
// 2026-03-01, while t_time must match exactly. Several rows may share an id in an old file, hence
// "more than 0" and not "exactly 1". The snooze flag is not looked at.
bool holds(Connection& db, const QString& id, const QDate& day, const QString& time)
{
    const Recordset rows = db.Execute(
        QStringLiteral("select count(*) as n from kiv_master where t_id = ? and t_alarm = 'Yes'"
                       " and substr(t_date, 1, 10) = ? and t_time = ?"),
        {id, tasks::dateText(day), time});
    return !rows.Eof() && rows.Fields(QStringLiteral("n")).toInt() > 0;
}
} // namespace

// Readers ask this first, because a select on a missing kiv_repeat would be an SQL error; a file
// without the table simply has no rules.
bool hasTable(Connection& db)
{
    const Recordset rows = db.Execute(QStringLiteral("select count(*) as n from sqlite_master"
                                                     " where type = 'table' and name = ?"),
                                      {QStringLiteral("kiv_repeat")});
    return !rows.Eof() && rows.Fields(QStringLiteral("n")).toInt() == 1;
}

std::optional<Rule> rule(Connection& db, const QString& id)
{
    if (!hasTable(db))
        return std::nullopt;
    // The exists clause hides a rule whose task is gone, should its row still be in kiv_repeat.
    const Recordset rows = db.Execute(
        QStringLiteral("select rule, start from kiv_repeat where t_id = ? and exists (select 1"
                       " from kiv_master where kiv_master.t_id = kiv_repeat.t_id)"),
        {id});
    if (rows.Eof())
        return std::nullopt;
    return Rule{rows.Fields(QStringLiteral("rule")).toString(),
                rows.Fields(QStringLiteral("start")).toString()};
}

// Unlike rule() and tasksWithRules(), this does not check kiv_master, so the hash may hold an id
// that has no task. It is meant for lookup by the ids of known rows, not as a list of repeating
// tasks.
QHash<QString, Rule> allRules(Connection& db)
{
    QHash<QString, Rule> rules;
    if (!hasTable(db))
        return rules;
    db.forEachRow(QStringLiteral("select t_id, rule, start from kiv_repeat"),
                  {QStringLiteral("t_id"), QStringLiteral("rule"), QStringLiteral("start")},
                  [&](const QStringList& texts) {
                      // The texts are used in the order of the column list above: id, rule, start.
                      rules.insert(texts[0], {texts[1], texts[2]});
                  });
    return rules;
}

QStringList tasksWithRules(Connection& db)
{
    if (!hasTable(db))
        return {};
    return columnTexts(db.Execute(QStringLiteral(
                           "select t_id from kiv_repeat where exists (select 1 from kiv_master"
                           " where kiv_master.t_id = kiv_repeat.t_id) order by t_id")),
                       QStringLiteral("t_id"));
}

// In the upsert, SQLite reads the right-hand sides from the row as it was, so skipped is judged by
// the old rule and start although the same statement replaces them. With "2026-03-03T09:00"
// skipped, writing the same rule and start keeps it; moving the start from 09:00 to 10:00 empties
// it.
void writeRule(Connection& db, const QString& id, const Rule& rule)
{
    db.requireUndamaged();
    // Must come before the insert, whose conflict branch names the column skipped.
    createTable(db);
    // The skipped occurrences stay with the same rule and start, and go with another.
    db.Execute(QStringLiteral("insert into kiv_repeat (t_id, rule, start) values (?, ?, ?) on"
                              " conflict (t_id) do update set skipped = case when rule ="
                              " excluded.rule and start = excluded.start then skipped else ''"
                              " end, rule = excluded.rule, start = excluded.start"),
               {id, rule.text, rule.start});
}

QStringList skipped(Connection& db, const QString& id)
{
    // A read does not alter the file: a table without the column is taken as having nothing
    // skipped, and the column waits for the next write.
    if (!hasTable(db) || !hasSkippedColumn(db))
        return {};
    const Recordset rows =
        db.Execute(QStringLiteral("select skipped from kiv_repeat where t_id = ?"), {id});
    if (rows.Eof())
        return {};
    // The column's default '' must give an empty list, not a list with one empty string.
    return rows.Fields(QStringLiteral("skipped")).toString().split(u' ', Qt::SkipEmptyParts);
}

void writeSkipped(Connection& db, const QString& id, const QStringList& wallTimes)
{
    db.requireUndamaged();
    // Without the table no task has a rule, so there is nothing to attach the times to and the
    // table is not made for them.
    if (!hasTable(db))
        return;
    createTable(db);
    // An update, not an insert, so an id without a rule changes no row. The times are parted by
    // one space, which their format does not contain: "2026-03-03T09:00 2026-03-05T09:00" is read
    // back by skipped() as two entries.
    db.Execute(QStringLiteral("update kiv_repeat set skipped = ? where t_id = ?"),
               {wallTimes.join(u' '), id});
}

void removeRule(Connection& db, const QString& id)
{
    db.requireUndamaged();
    if (hasTable(db))
        db.Execute(QStringLiteral("delete from kiv_repeat where t_id = ?"), {id});
}

bool advance(Connection& db, const QString& id, const QDate& ringDay, const QString& ringTime,
             const std::optional<Next>& next)
{
    bool written = false;
    // The check and the writes share one transaction, so the row cannot be changed by another
    // program between them.
    db.transaction([&] {
        if (!holds(db, id, ringDay, ringTime))
            return;
        // For a ring on 2026-03-01 at 09:00 with a next one on 2026-03-02, the row moves to that
        // day and is pending again. A second call for the same ring then finds another day in
        // holds() and returns false.
        if (next) {
            db.Execute(QStringLiteral("update kiv_master set t_date = ?, t_time = ?, t_snooze ="
                                      " '0' where t_id = ?"),
                       {tasks::dateText(next->date), next->time, id});
        } else {
            // The row keeps the day and time of its last occurrence and is only marked done.
            db.Execute(QStringLiteral("update kiv_master set t_snooze = '1' where t_id = ?"), {id});
            if (hasTable(db))
                db.Execute(QStringLiteral("delete from kiv_repeat where t_id = ?"), {id});
        }
        written = true;
    });
    return written;
}

} // namespace kiv::store::repeat
