// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/connection.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// A repeating alarm's rule, in a table of its own in kiv.mdb: kiv_repeat (t_id, rule, start).
// The task's row always holds the next occurrence as a one-time alarm (t_date, t_time,
// t_snooze "0"), so a reader that knows only kiv_master and kiv_grade sees a normal alarm.
// The table is made with the first rule written (a new file has the two tables alone), and
// with it a trigger that removes a task's rule when its last row is deleted, by whatever
// program deletes it. Every value is bound.
namespace kiv::store::repeat
{

struct Rule {
    // The RRULE value.
    QString text;
    // The first occurrence on the wall clock, "yyyy-MM-ddTHH:mm" (DTSTART, floating).
    QString start;
    friend bool operator==(const Rule&, const Rule&) = default;
};

// Whether the table is there.
bool hasTable(Connection& db);
// The rule of a task; none when it has none or the task is gone.
std::optional<Rule> rule(Connection& db, const QString& id);
// Every task's rule by its id, in one read: what the task list shows beside its rows.
QHash<QString, Rule> allRules(Connection& db);
// The tasks that have a rule, in id order: whether the program needs its expander at all.
QStringList tasksWithRules(Connection& db);
// Gives a task its rule (the one it had is replaced). Makes the table when it is not there.
void writeRule(Connection& db, const QString& id, const Rule& rule);
// The task repeats no more.
void removeRule(Connection& db, const QString& id);

// The occurrences of a task's rule that are skipped (a calendar's EXDATE), as wall times
// "yyyy-MM-ddTHH:mm", in the column skipped beside the rule: a file whose kiv_repeat was made
// before that column has none. Writing a rule again keeps them while its text and start stay.
QStringList skipped(Connection& db, const QString& id);
// Sets them (a task without a rule keeps none); adds the column to a table made without it.
void writeSkipped(Connection& db, const QString& id, const QStringList& wallTimes);

// The alarm's next occurrence, as the row stores it (t_time "HH:MM").
struct Next {
    QDate date;
    QString time;
};
// After an occurrence has rung and was dealt with, or passed and was told: in one transaction,
// when the row still holds that occurrence (its alarm on, at ringDay and ringTime), writes the
// next one into t_date and t_time with t_snooze "0"; without a next one (the rule has ended)
// sets t_snooze "1" and removes the rule. Returns false and writes nothing when the row holds
// another alarm (edited, deleted, moved by another program meanwhile).
bool advance(Connection& db, const QString& id, const QDate& ringDay, const QString& ringTime,
             const std::optional<Next>& next);

} // namespace kiv::store::repeat
