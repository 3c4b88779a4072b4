// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/zones.h"

#include <QTimeZone>

namespace kiv::calendar::detail
{

LocalZone localZone()
{
    LocalZone local;
    QByteArray id = QTimeZone::systemTimeZoneId();
    if (id.startsWith(':'))
        id.remove(0, 1);
    if (id.isEmpty() || !QTimeZone(id).isValid())
        return local;
    icaltimezone* zone = icaltimezone_get_builtin_timezone(id.constData());
    if (!zone || !icaltimezone_get_component(zone))
        return local;
    local.tzid = id;
    local.zone = zone;
    return local;
}

// The zone's VTIMEZONE under the plain name the DUE values use.
icalcomponent* timezoneComponent(const LocalZone& local)
{
    icalcomponent* tz = icalcomponent_new_clone(icaltimezone_get_component(local.zone));
    icalproperty* tzid = icalcomponent_get_first_property(tz, ICAL_TZID_PROPERTY);
    if (tzid)
        icalproperty_set_tzid(tzid, local.tzid.constData());
    else
        icalcomponent_add_property(tz, icalproperty_new_tzid(local.tzid.constData()));
    return tz;
}

// The calendar's VTIMEZONE of the local zone, added when it has none.
void needLocalZone(icalcomponent* root, const LocalZone& local)
{
    if (local.zone && !icalcomponent_get_timezone(root, local.tzid.constData()))
        icalcomponent_add_component(root, timezoneComponent(local));
}

// A local moment as a DUE or DTSTART value: in the local zone, or UTC when it has none.
icalproperty* localTimeProperty(icalproperty_kind kind, const QDateTime& at, icalcomponent* root,
                                const LocalZone& local)
{
    icaltimetype tt = utcTime(at);
    if (local.zone) {
        tt = icaltime_from_timet_with_zone(at.toSecsSinceEpoch(), 0, local.zone);
        needLocalZone(root, local);
    }
    icalproperty* p =
        kind == ICAL_DUE_PROPERTY ? icalproperty_new_due(tt) : icalproperty_new_dtstart(tt);
    if (local.zone)
        icalproperty_add_parameter(p, icalparameter_new_tzid(local.tzid.constData()));
    return p;
}

icaltimetype utcTime(const QDateTime& moment)
{
    return icaltime_from_timet_with_zone(moment.toSecsSinceEpoch(), 0,
                                         icaltimezone_get_utc_timezone());
}

// A wall-clock time of a zone as a moment. The hour that repeats when summer time ends is
// its first occurrence (RFC 5545 3.3.5); libical takes the second.
time_t firstOccurrence(const icaltimetype& tt, icaltimezone* zone)
{
    const time_t moment = icaltime_as_timet_with_zone(tt, zone);
    time_t first = moment;
    for (const int earlier : {1800, 3600, 7200}) {
        const icaltimetype back = icaltime_from_timet_with_zone(moment - earlier, 0, zone);
        if (back.year == tt.year && back.month == tt.month && back.day == tt.day &&
            back.hour == tt.hour && back.minute == tt.minute && back.second == tt.second)
            first = moment - earlier;
    }
    return first;
}

icaltimezone* zoneNamed(icalcomponent* root, icalproperty* p)
{
    const char* tzid = icalproperty_get_parameter_as_string(p, "TZID");
    if (!tzid)
        return nullptr;
    if (icaltimezone* zone = icalcomponent_get_timezone(root, tzid))
        return zone;
    if (icaltimezone* zone = icaltimezone_get_builtin_timezone_from_tzid(tzid))
        return zone;
    return icaltimezone_get_builtin_timezone(tzid);
}

} // namespace kiv::calendar::detail
