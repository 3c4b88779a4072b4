// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/corefakes.h"

#include "store/connection.h"
#include "store/schema.h"

#include <QDir>
#include <QFile>

namespace kiv::test
{

QStringList FakeSound::names() const
{
    QStringList list;
    for (const auto& c : calls)
        list << c.name;
    return list;
}

TaskFolder::TaskFolder()
{
    store::createDatabase(databasePath());
    QFile bell(bellFilePath());
    if (bell.open(QIODevice::WriteOnly))
        bell.write("Bell 1\r\n");
}

// Finds the page through SQL, then writes to the database file directly. SQLite numbers pages from
// 1, so page n begins at byte (n - 1) * page size: with 4096-byte pages and root page 5, the write
// starts at 16384.
bool TaskFolder::damageGradePage()
{
    const int page = value(QStringLiteral("pragma page_size")).toInt();
    const int root = value(QStringLiteral("select rootpage from sqlite_master where name = ?"),
                           {QStringLiteral("kiv_grade")})
                         .toInt();
    // ReadWrite keeps the file's content; WriteOnly alone would truncate it.
    QFile file(databasePath());
    // A missing table gives an empty value and so root 0. Page 1 is refused too, as it holds the
    // file header and sqlite_master.
    if (page <= 0 || root <= 1 || !file.open(QIODevice::ReadWrite) ||
        !file.seek(qint64(root - 1) * page))
        return false;
    return file.write(QByteArray(64, '\x5a')) == 64;
}

QString TaskFolder::databasePath() const
{
    return QDir(folder()).filePath(QStringLiteral("kiv.mdb"));
}

QString TaskFolder::bellFilePath() const
{
    return QDir(folder()).filePath(QStringLiteral("bell.txt"));
}

void TaskFolder::exec(const QString& sql, const QVariantList& values)
{
    // Each call opens its own connection, as the class keeps nothing but the folder between calls.
    auto db = store::Connection::Open(databasePath());
    db->Execute(sql, values);
}

QStringList TaskFolder::rows(const QString& sql, const QVariantList& values)
{
    auto db = store::Connection::Open(databasePath());
    store::Recordset result = db->Execute(sql, values);
    QStringList out;
    while (!result.Eof()) {
        QStringList cells;
        for (const auto& column : result.columns()) {
            const QVariant v = result.Fields(column);
            // A Null stays distinct from an empty text: the cells "a", Null and "" give
            // "a|<null>|".
            cells << (v.isNull() ? QStringLiteral("<null>") : v.toString());
        }
        out << cells.join(QLatin1Char('|'));
        // Without this step Eof() would stay false and the loop would not end.
        result.MoveNext();
    }
    return out;
}

// Gives the whole first row, so a query for several columns comes back joined by "|". No row and a
// single empty text both give an empty string, while a Null gives "<null>"; toInt() turns all
// three into 0.
QString TaskFolder::value(const QString& sql, const QVariantList& values)
{
    const QStringList r = rows(sql, values);
    return r.isEmpty() ? QString() : r.first();
}

QStringList TaskFolder::tasks()
{
    // The fixed order lets a test compare the whole list, whatever order the tasks were added in.
    return rows(QStringLiteral("select t_id, t_desc, t_grade, t_alarm, t_date, t_time, t_snooze"
                               " from kiv_master order by t_id"));
}

QStringList TaskFolder::task(const QString& id)
{
    return rows(QStringLiteral("select t_desc, t_grade, t_alarm, t_date, t_time, t_snooze"
                               " from kiv_master where t_id = ?"),
                {id});
}

void TaskFolder::addTask(const QString& id, const QString& desc, const QString& grade,
                         const QString& alarm, const QVariant& date, const QVariant& time,
                         const QString& snooze)
{
    exec(QStringLiteral("insert into kiv_master (t_id, t_desc, t_grade, t_alarm, t_date, t_time,"
                        " t_snooze) values (?, ?, ?, ?, ?, ?, ?)"),
         {id, desc, grade, alarm, date, time, snooze});
}

} // namespace kiv::test
