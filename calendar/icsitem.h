// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calendar/ical.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <libical/ical.h>
#include <optional>

// What reading one item of a file takes: for calendar/ alone, callers use calendar/ical.h.
namespace kiv::calendar::detail
{

// One file being read: its items' times, alarms, repetitions and tasks.
struct Reader {
    icalcomponent* root = nullptr;
    QDateTime now;
    QStringList* notes = nullptr;
    QString label; // the item being read, as the notes name it
    // Shared by every item of the file; nullptr: no bound (a file kiv wrote itself).
    qint64* work = nullptr;

    // A note about the item being read, once.
    void note(const QString& why) const;
    // The zone of a time's TZID: the file's or a known one, else none (with a note).
    icaltimezone* zoneOf(icalproperty* property) const;

    // The times of an item and its alarms (icsalarms.cpp). A time of the file as a moment: UTC, in
    // a zone, or floating (the local wall clock).
    static QDateTime moment(const icaltimetype& tt, icaltimezone* zone);

    // A time with the zone it is read in, so that whole days can be added on its own clock.
    struct When {
        icaltimetype tt = icaltime_null_time();
        icaltimezone* zone = nullptr;
        bool valid() const { return !icaltime_is_null_time(tt); }
        QDateTime moment() const { return Reader::moment(tt, zone); }
    };

    When when(icalcomponent* item, icalproperty_kind kind) const;
    // A duration added as RFC 5545 asks: weeks and days on the clock of the time, hours,
    // minutes and seconds exactly.
    static QDateTime plus(const When& base, const icaldurationtype& d);
    // The end of an event or the due time of a task, as a relative trigger with RELATED=END
    // means it.
    When end(icalcomponent* item, const When& start) const;
    // The alarm's moment for one occurrence (start and end), or why there is none.
    std::optional<QDateTime> alarmMoment(icalcomponent* alarm, const When& start, const When& end,
                                         QString* why) const;
    // The earliest alarm of an occurrence.
    std::optional<QDateTime> earliestAlarm(icalcomponent* item, const When& start,
                                           const When& finish, icalcomponent** chosen,
                                           QStringList* whys) const;

    // The task of an item (icsreader.cpp). The grade: a kiv grade among the categories, else the
    // priority's, else the first category, else Normal.
    static QString grade(icalcomponent* item);
    static QString description(icalcomponent* item);
    // The task the standard properties of a VTODO or VEVENT say.
    Task task(icalcomponent* item) const;

    // Its repetitions (icsrepeat.cpp). Why its RRULE is not to be expanded at all (libical would
    // spend seconds on each occurrence it looks for: days no month has, a rule within the day
    // on some days of the year only); empty when it may be.
    static QString unexpandable(icalcomponent* item);
    // A rule kiv keeps, with the occurrence the row is to hold:
    // the first after now (less the minute it rings in) and after the alarm's ACKNOWLEDGED;
    // none, with a note naming the property, when it cannot be kept (or has no alarm to repeat).
    struct Kept {
        Repeat repeat;
        QDate date;
        QString time;
    };
    std::optional<Kept> keepRule(icalcomponent* item, const When& start, const When& finish) const;
    // keepRule's steps: why the item's shape cannot be kept (several rules or alarms, RDATE, a
    // fixed TRIGGER), or empty; its EXDATEs as wall times, none with why set when one is no
    // occurrence; the rule as kept with the occurrence the row is to hold (throws kiv::Error
    // when the rule cannot be expanded).
    static QString shapeRefusal(icalcomponent* item, icalcomponent* alarm);
    std::optional<QList<alarm::WallTime>>
    skippedOf(icalcomponent* item, const alarm::Expander& expander, const QString& rule,
              const alarm::WallTime& first, qint64 offset, QString* why) const;
    std::optional<Kept> keptAt(icalcomponent* alarm, const alarm::Expander& expander,
                               const QString& rule, const alarm::WallTime& first,
                               const QList<alarm::WallTime>& skipped) const;
    // Moves start and end to the first occurrence whose alarm (or
    // start, when it has none) is not past; the last one when all are.
    void nextOccurrence(icalcomponent* item, When* start, When* finish) const;
};

} // namespace kiv::calendar::detail
