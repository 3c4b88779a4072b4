// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calendar/ical.h"
#include "calendar/zones.h"

#include <libical/ical.h>

// Tasks written as VTODOs (toIcs of a list, in icswriter.cpp).
namespace kiv::calendar::detail
{

// The VTODO of an entry, its times in the local zone; without X-KIV-COLUMNS.
icalcomponent* vtodoOf(const Entry& entry, const LocalZone& local);

// kiv's display alarm at the task's time (TRIGGER 0, RELATED=END when relatedToEnd), saying
// the description's first line.
icalcomponent* kivAlarm(const QString& desc, bool relatedToEnd);

} // namespace kiv::calendar::detail
