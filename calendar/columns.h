// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calendar/ical.h"
#include "calendar/zones.h"

#include <QDateTime>
#include <libical/ical.h>

// X-KIV-COLUMNS: the exact columns of a task beside the standard properties, for what those
// cannot carry exactly (a carriage return, a time that is no time of day). Its value is
// "t_desc=BASE64 t_time=-": each column that differs, base64 of its UTF-8 text, "-" for Null.
// Its parameter X-KIV-READ keeps what the standard properties said when it was written: the
// exact columns are taken while they still say that (a program that changed the task changed
// those alone).
namespace kiv::calendar::detail
{

// Adds X-KIV-COLUMNS to item for the columns of exact that standard (what the item's standard
// properties give back) does not hold; t_id among them unless idInUid (the UID says it).
void addColumns(icalcomponent* item, const Task& exact, const Task& standard, bool idInUid);

// The task to take of item, whose standard properties gave read: its X-KIV-COLUMNS applied
// while they still agree with the standard properties, read otherwise.
Task takeColumns(icalcomponent* item, const Entry& read, const LocalZone& local,
                 const QDateTime& now);

void removeColumns(icalcomponent* item);

} // namespace kiv::calendar::detail
