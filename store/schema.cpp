// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/schema.h"

#include "base/error.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kiv::store
{

void createDatabase(const QString& path)
{
    if (QFileInfo::exists(path))
        throw Error(QStringLiteral("Refusing to overwrite the existing file %1").arg(path));
    // Made empty first, readable by its owner only (a task list is private); SQLite keeps the
    // mode and gives its journal the same.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Error(QStringLiteral("Cannot create the task database %1: %2")
                        .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    ::close(fd);

    // A name of its own: two folders may be prepared at once, in two threads.
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("kiv-create-%1").arg(++serial);
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open()) {
            failure = db.lastError().text();
        } else {
            const char* statements[] = {
                ("create table kiv_master (t_id text primary key not null, t_desc text,"
                 " t_grade text, t_alarm text, t_date text, t_time text, t_snooze text)"),
                // The alarm queries: a day's pending rows in time order.
                "create index kiv_master_day on kiv_master (t_date, t_snooze, t_time)",
                "create table kiv_grade (t_grade text)",
                "insert into kiv_grade (t_grade) values ('Normal'), ('Important'), ('Hot')",
            };
            QSqlQuery query(db);
            for (const char* sql : statements) {
                if (!query.exec(QString::fromLatin1(sql))) {
                    failure = query.lastError().text();
                    break;
                }
            }
            query.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (!failure.isEmpty()) {
        QFile::remove(path);
        throw Error(QStringLiteral("Cannot create the task database %1: %2").arg(path, failure));
    }
}

} // namespace kiv::store
