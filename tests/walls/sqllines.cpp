// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqllines.h"

#include <QRegularExpression>

// Decides line by line whether source text holds SQL, and supplies the sample lines that pin that
// decision down. A line counts as soon as one pattern matches anywhere in it. Most patterns need a
// double quote right before the keyword, so a bare SQL word in code is not enough. Nothing is
// carried from one line to the next: a statement split over several strings is found by the line
// that starts it. A change to a pattern belongs with a sample for it.
bool looksLikeSql(const QString& line)
{
    // Static, so the patterns are built on the first call and not again for each scanned line. The
    // last two look for calls and driver names, and unlike the others they are case-sensitive.
    static const QRegularExpression patterns[] = {
        QRegularExpression(
            QStringLiteral(
                R"x("\s*(insert\s+into|replace\s+into|delete\s+from|pragma\s)x"
                R"x(|update\s+\w+\s+set\s|alter\s+table\s|drop\s+(table|index|view|trigger)\s)x"
                R"x(|create\s+(table|index|unique|view|trigger|temp)))x"),
            QRegularExpression::CaseInsensitiveOption),
        // A select on one line, or one whose text goes on in the next string.
        QRegularExpression(QStringLiteral(R"x("\s*select\s[^"]*(\sfrom\s|"\s*$))x"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(
            QStringLiteral(
                R"x("\s*(begin|commit|rollback|savepoint)(\s+(immediate|exclusive|deferred|transaction))?\s*")x"),
            QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral(R"x((\.|->)\s*(Execute|forEachRow)\s*\()x")),
        QRegularExpression(QStringLiteral(R"x(\bQSql\w+|\bQtSql\b)x")),
    };
    // Must come before the patterns, since a comment quoting "select * from kiv_master" would
    // match. Code with a comment after it is still tested.
    if (line.trimmed().startsWith(QLatin1String("//")))
        return false;
    for (const QRegularExpression& p : patterns) {
        // An invalid expression matches nothing, so without this stop a mistyped pattern would let
        // SQL through unnoticed.
        if (!p.isValid())
            qFatal("invalid pattern %s", qPrintable(p.pattern()));
        if (p.match(line).hasMatch())
            return true;
    }
    return false;
}

const std::vector<SqlSample>& sqlSamples()
{
    // The false rows are near misses: "Create Task" lacks a word such as table after create, and
    // "committed" has no closing quote straight after commit.
    static const std::vector<SqlSample> samples = {
        {"pragma", R"x(rows = db->Execute(QStringLiteral("PRAGMA data_version"));)x", true},
        {"select all", R"x(listQuery_ = QStringLiteral("select * from kiv_master");)x", true},
        {"select split", R"x(QStringLiteral("select t_id, t_desc")x", true},
        {"count", R"x(  "select count(t_id) as TotalRecord from kiv_master")x", true},
        {"insert", R"x("insert into kiv_master (t_id, t_desc) values (?, ?)")x", true},
        {"update", R"x(QStringLiteral("update kiv_master set t_snooze = ? where t_id = ?"))x",
         true},
        {"delete", R"x(QStringLiteral("delete from kiv_master where t_id = ?"))x", true},
        {"create", R"x(QStringLiteral("create table if not exists x (a text)"))x", true},
        {"begin", R"x(QStringLiteral("BEGIN IMMEDIATE"))x", true},
        {"commit", R"x(Execute(QStringLiteral("commit"));)x", true},
        {"run text", R"x(db.forEachRow(query, names, sink);)x", true},
        {"driver", R"x(QSqlQuery query(db);)x", true},
        {"caption update", R"x(QStringLiteral("Update"), twips(120, 1560, 2055, 495));)x", false},
        {"caption create", R"x(twips(3360, 6240, 3375, 375), QStringLiteral("Create Task"));)x",
         false},
        {"caption end", R"x(QStringLiteral("End Task"), twips(3720, 2400, 1335, 375));)x", false},
        {"calendar", R"x(const QByteArray probe = "BEGIN:VCALENDAR\r\n" + line;)x", false},
        {"step", R"x(step("committed");)x", false},
        {"store call", R"x(store::tasks::eachTask(db, names, sink);)x", false},
        {"comment", R"x(// Runs "select * from kiv_master" row by row.)x", false},
        {"words", R"x(QStringLiteral("Select the bell to play"))x", false},
    };
    return samples;
}
