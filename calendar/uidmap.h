// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>

namespace kiv::calendar
{

// What iCalendar keeps beside the tasks of a program folder, per t_id: its UID, LAST-MODIFIED
// and DTSTAMP. Kept in the side file "kiv.calendar" of the folder (kiv.mdb keeps its format),
// replaced whole. A file that cannot be read, or a record in it that makes no sense, counts as
// not there. Keys it does not know are kept as they were, for other users of the file.
class UidMap
{
public:
    struct Record {
        QString uid;
        QDateTime lastModified;
        QDateTime dtstamp;
    };

    static QString pathIn(const QString& folder);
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
