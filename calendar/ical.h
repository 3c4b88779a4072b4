// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm/expander.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Tasks as iCalendar (RFC 5545) through libical: a task is a VTODO, its alarm a VALARM.
namespace kiv::calendar
{

// A repeating task's rule as kiv_repeat keeps it (store/repeat.h), and what its VALARM's
// ACKNOWLEDGED says.
struct Repeat {
    QString rule;        // the RRULE value, in kiv's form where it is one of kiv's rules
    QString start;       // the first occurrence on the wall clock, "yyyy-MM-ddTHH:mm"
    QStringList skipped; // occurrences that do not ring (EXDATE), as wall times, in order
    // Every occurrence whose alarm is at or before it has been dealt with (RFC 9074); invalid
    // while the row holds the first occurrence. Of a task: the second before the occurrence
    // the row holds; of a file: its ACKNOWLEDGED.
    QDateTime acknowledged;
    bool operator==(const Repeat& other) const;
};

// A task as kiv_master stores it, every column as text; a null string is Null. A repeating
// task has its rule beside it: t_date and t_time then hold the occurrence to come.
struct Task {
    QString id, desc, grade, alarm /* "Yes"/"No" */, date /* t_date */, time /* t_time */,
        snooze /* t_snooze */;
    std::optional<Repeat> repeat = std::nullopt;
    bool operator==(const Task& other) const;
};

// The expander repeat rules are kept with (the same as the program's, so that both agree on
// what a rule is): by default the library beside the program
// (alarm::ExpanderLibrary::loadBesideProgram), loaded at the first rule read.
using ExpanderLoader = std::function<const alarm::Expander&()>;
void setExpanderLoader(ExpanderLoader loader);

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

// The columns of a task but t_id, hashed (hex SHA-256): the same exactly when they are. For a
// repeating task, its rule, start, skipped occurrences and acknowledgement stand for t_date and
// t_time (which a file gives as the occurrence to come from now, and so changes with time).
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
// An alarm's moment becomes the local date and time. A repeating one whose rule the expander
// takes keeps it (Task::repeat) and holds its first occurrence after now (and after its
// ACKNOWLEDGED); one whose rule cannot be kept gets its next occurrence after now, with a note.
// Throws kiv::Error naming the file and the line that is wrong when it is not iCalendar.
Parsed fromIcs(const QByteArray& data, const QString& fileName,
               const QDateTime& now = QDateTime::currentDateTime());

} // namespace kiv::calendar
