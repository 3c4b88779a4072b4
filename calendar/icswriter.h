// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm/expander.h"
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

// p (a time property) given wall, a time of the local zone: with its TZID, or floating.
icalproperty* wallProperty(icalproperty* p, const alarm::WallTime& wall, const LocalZone& local);

// A rule's RRULE (none when libical cannot read it), and DTSTART, RRULE and EXDATEs of repeat
// added to item.
icalproperty* rruleProperty(const QString& rule, const LocalZone& local);
void addRepeat(icalcomponent* item, const Repeat& repeat, const LocalZone& local);

// An RRULE value as kiv keeps it: kiv's own form (its parts in kiv's order, WKST=MO said, a UTC
// UNTIL on this computer's wall clock) where it is one of kiv's rules, else as given.
QString keptRuleText(const QString& libicalText);

} // namespace kiv::calendar::detail
