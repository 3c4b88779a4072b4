// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <ctime>
#include <libical/ical.h>

// Time zones of the iCalendar files: the local one as libical knows it, and times on a zone's
// clock.
namespace kiv::calendar::detail
{

// The local time zone as libical knows it; none (times are written in UTC) when libical does
// not know it or it is UTC itself.
struct LocalZone {
    QByteArray tzid;
    icaltimezone* zone = nullptr;
};

LocalZone localZone();

// The zone's VTIMEZONE under the plain name the DUE values use.
icalcomponent* timezoneComponent(const LocalZone& local);

// The calendar's VTIMEZONE of the local zone, added when it has none.
void needLocalZone(icalcomponent* root, const LocalZone& local);

// A local moment as a DUE or DTSTART value: in the local zone, or UTC when it has none.
icalproperty* localTimeProperty(icalproperty_kind kind, const QDateTime& at, icalcomponent* root,
                                const LocalZone& local);

icaltimetype utcTime(const QDateTime& moment);

// A wall-clock time of a zone as a moment. The hour that repeats when summer time ends is
// its first occurrence (RFC 5545 3.3.5); libical takes the second.
time_t firstOccurrence(const icaltimetype& tt, icaltimezone* zone);

// The zone a property's TZID names: the calendar's VTIMEZONE of that name, else one libical
// knows by it; nullptr when it names none, or none is known.
icaltimezone* zoneNamed(icalcomponent* root, icalproperty* p);

} // namespace kiv::calendar::detail
