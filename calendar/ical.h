// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// Tasks as iCalendar (RFC 5545) through libical: a task is a VTODO, its alarm a VALARM.
namespace kiv::calendar
{

// A task as kiv_master stores it, every column as text; a null string is Null.
struct Task {
    QString id, desc, grade, alarm /* "Yes"/"No" */, date /* t_date */, time /* t_time */,
        snooze /* t_snooze */;
    bool operator==(const Task& other) const;
};

// A task with what iCalendar keeps beside it.
struct Entry {
    Task task;
    QString uid;
    QDateTime lastModified;
    QDateTime dtstamp;
    // Read from a file: the t_id the task had where it was written, when the file says (its
    // UID is of defaultUid's form, or kiv kept the id beside it); empty otherwise.
    QString origin;
};

// The UID a task has until another one is recorded for it: made from its t_id, so that it is
// the same wherever the task goes.
QString defaultUid(const QString& id);
// The t_id a UID of defaultUid's form was made from; empty for any other UID.
QString idOfDefaultUid(const QString& uid);

// The columns of a task but t_id, hashed (hex SHA-256): the same exactly when they are.
QByteArray fingerprint(const Task& t);

// One VCALENDAR holding the local VTIMEZONE and one VTODO per entry. Columns the standard
// properties cannot carry exactly (a carriage return, a time that is no time of day) travel
// in an X-KIV-COLUMNS property as well.
QByteArray toIcs(const QList<Entry>& entries);

// The file existing (the one the folder holds for the task, maybe of another client) with
// entry's task written into its first task: only the properties of the columns that differ
// from what the file says are changed, the rest stays as it was (what kiv owns of a task is
// written down in icsrewrite.cpp). The task is given entry's UID. toIcs({entry}) when existing
// holds no task kiv can read.
QByteArray toIcs(const Entry& entry, const QByteArray& existing,
                 const QDateTime& now = QDateTime::currentDateTime());

struct Parsed {
    QList<Entry> entries;
    // What was not taken, and why, or how it was changed; a line each.
    QStringList notes;
};

// VTODOs and VEVENTs (with or without VALARM) of one file; entries have uid set, task.id empty.
// An alarm's moment becomes the local date and time; a repeating one its next occurrence
// after now. Throws kiv::Error naming the file and the line that is wrong when it is not
// iCalendar.
Parsed fromIcs(const QByteArray& data, const QString& fileName,
               const QDateTime& now = QDateTime::currentDateTime());

} // namespace kiv::calendar
