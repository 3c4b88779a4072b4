// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calendar/ical.h"

#include <QDateTime>
#include <QString>

namespace kiv::calendar
{

// The losing version of a task both sides changed, kept as a task of its own: its description
// begins with FolderSync::conflictMark(), and its alarm is done, since the winner's alarm is
// the one that rings (the copy keeps its date and time to be read).
Task conflictingCopy(const Task& loser);

struct Resolution {
    QString winner; // "a" or "b"
    QString copy;   // the file the conflicting copy was written to; empty when none was needed
};

// "kivdb resolve ICSFOLDER A B", vdirsyncer's conflict resolution (conflict_resolution =
// ["command", "kivdb", "resolve", ICSFOLDER]; vdirsyncer adds the two versions' files, and
// takes the result when both files are equal at the end). Ends as FolderSync does: the later
// LAST-MODIFIED (else DTSTAMP) wins and is written into both files; the other version, when
// its task differs, becomes a new file of ICSFOLDER under a UID of its own, written over its
// own component (see toIcs), which the next vdirsyncer sync sends to the server. Throws
// kiv::Error naming the file that cannot be read, is not iCalendar or cannot be written.
Resolution resolveConflict(const QString& icsFolder, const QString& a, const QString& b,
                           const QDateTime& now = QDateTime::currentDateTime());

} // namespace kiv::calendar
