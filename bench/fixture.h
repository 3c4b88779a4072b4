// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDate>
#include <QString>

// Program folders for the benchmark: kiv.mdb filled in one transaction, and bell.txt.
namespace kivbench
{

enum class Rows {
    // A task list as people keep one: mixed grades and descriptions, some alarms on other
    // days and one alarm still to come today (23:59), so the load finds something to keep.
    List,
    // Every task has a pending alarm today, spread evenly over the day.
    PendingToday,
    // The same rows as PendingToday, all already dealt with.
    DoneToday,
    // The List rows of a database kept for years by rules that left the alarms of earlier
    // days pending: one task in ten has such an alarm, still pending.
    History,
};

// Creates folder (which must not exist yet) with count tasks of the given kind.
void makeProgramFolder(const QString& folder, Rows rows, int count, const QDate& today);

} // namespace kivbench
