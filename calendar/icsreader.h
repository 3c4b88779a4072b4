// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calendar/ical.h"

#include <QDateTime>
#include <QList>
#include <libical/ical.h>

// Tasks read from VTODOs and VEVENTs (fromIcs, in icsreader.cpp, with icsalarms.cpp for their
// times and alarms and icsrepeat.cpp for their repetitions; icsitem.h): their alarms, times,
// zones, repetitions and grades as kiv's columns.
namespace kiv::calendar::detail
{

// The tasks the standard properties of the calendar's VTODOs give back once written out and
// read again (no X-KIV-COLUMNS applied).
QList<Task> standardTasks(icalcomponent* calendar, const QDateTime& now);

} // namespace kiv::calendar::detail
