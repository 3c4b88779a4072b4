// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/connection.h"
#include "store/synctables.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>

namespace kiv::calendar
{

// What iCalendar keeps beside the tasks of a program folder, per t_id: its UID, LAST-MODIFIED
// and DTSTAMP. Kept in kiv.mdb, in a table of its own (store/synctables.h), written in the
// transaction that writes the tasks. Earlier the side file "kiv.calendar" of the folder kept
// it: that file is read once into the table (load), and left as it is. A side file that cannot
// be read, or a record in it that makes no sense, counts as not there.
class UidMap
{
public:
    struct Record {
        QString uid;
        QDateTime lastModified;
        QDateTime dtstamp;
    };

    static QString pathIn(const QString& folder);
    // The map of a database: its table, or the side file while the table is not there.
    static UidMap inDatabase(store::Connection& db, const QString& folder);
    // The same for a program folder's kiv.mdb.
    static UidMap inFolder(const QString& folder);
    static UidMap fromLinks(const QList<store::calendar::Link>& links);
    QList<store::calendar::Link> links() const;
    static UidMap load(const QString& path);
    // False when the file could not be written (the old one is kept).
    bool save(const QString& path) const;

    bool contains(const QString& id) const { return records_.contains(id); }
    Record record(const QString& id) const { return records_.value(id); }
    void set(const QString& id, const Record& record) { records_.insert(id, record); }
    void remove(const QString& id) { records_.remove(id); }
    // The t_id recorded for a UID; empty when none is.
    QString idOf(const QString& uid) const;
    const QMap<QString, Record>& records() const { return records_; }

    // Other users' part of the file, under keys of their own.
    QJsonObject& other() { return other_; }
    const QJsonObject& other() const { return other_; }

private:
    QMap<QString, Record> records_;
    QJsonObject other_;
};

} // namespace kiv::calendar
