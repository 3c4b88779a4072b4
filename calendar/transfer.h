// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calendar/ical.h"
#include "calendar/uidmap.h"
#include "store/connection.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// Tasks of a program folder to and from iCalendar entries.
namespace kiv::calendar
{

// Every task of the database, in its order, with what map keeps beside it.
QList<Entry> entriesOf(store::Connection& db, const UidMap& map);

struct ImportResult {
    int added = 0;
    int updated = 0;
    QStringList notes;
};

// Adds entries whose UID the folder does not know as new tasks, and updates the task of each
// UID it knows; all in one transaction (on a failure nothing is written and kiv::Error is
// thrown). The UIDs and times are recorded in the same transaction, in kiv.mdb. A new task keeps
// the id it had where it came from when that is free, else gets a new one (freshId).
ImportResult storeEntries(store::Connection& db, const QString& folder, const QList<Entry>& entries,
                          const QDateTime& now);

// The rule of a task as kiv_repeat is to keep it: written (with its skipped occurrences), or
// removed when the task has none.
void storeRepeat(store::Connection& db, const QString& id, const std::optional<Repeat>& repeat);

// A task id as the program makes them (14 digits of the local date and time), of now or the
// first second after it that taken says is free.
QString freshId(const QDateTime& now, const std::function<bool(const QString&)>& taken);

// "kivdb export": writes every task of the program folder to file, whole or not at all, with
// mode 0600, every byte checked to the disk. Throws kiv::Error naming the file and why (a full
// disk: "No space left on device"); a file that was there is then left as it was.
void exportFolder(const QString& folder, const QString& file);
// "kivdb import": reads file into the program folder. Throws kiv::Error naming the file when it
// cannot be read or is not iCalendar; nothing is written then.
ImportResult importFile(const QString& folder, const QString& file,
                        const QDateTime& now = QDateTime::currentDateTime());

} // namespace kiv::calendar
