// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>

// The expansion of a repeat rule, behind a small interface: its one real implementation is
// libical's (recur/icalexpander.cpp), in a library of its own that the program loads only when
// a task has a rule (alarm/expanderlibrary.h), so that a start without one links no libical.
namespace kiv::alarm
{

// A reading of the wall clock: a date and a time of day in no zone (RFC 5545's floating
// time). A rule repeats on the wall clock; where such a reading rings is occurrences.h's.
struct WallTime {
    QDate date;
    QTime time;

    // Seconds since 1970-01-01 00:00 of the same clock: the order of wall times.
    qint64 seconds() const { return QDateTime(date, time, Qt::UTC).toSecsSinceEpoch(); }
    static WallTime fromSeconds(qint64 seconds)
    {
        const QDateTime t = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        return {t.date(), t.time()};
    }
    bool isValid() const { return date.isValid() && time.isValid(); }
    friend bool operator==(const WallTime& a, const WallTime& b)
    {
        return a.date == b.date && a.time == b.time;
    }
};

class Expander
{
public:
    struct Result {
        // The wall times found, in order.
        QList<WallTime> times;
        // No occurrence follows the last one (the rule's UNTIL or COUNT is reached).
        bool ended = false;
        // Empty unless the rule cannot be expanded; then it says why, naming the rule.
        QString error;
    };

    virtual ~Expander() = default;
    // The occurrences of rule (an RRULE value, "RRULE:" before it allowed) whose DTSTART is
    // start, from `from` on (inclusive), at most max of them. A start that the rule does not
    // match is not an occurrence (libical's reading; kiv's windows start a rule on a day it
    // matches).
    virtual Result expand(const QString& rule, const WallTime& start, const WallTime& from,
                          int max) const = 0;
};

// The library's one entry point, a C function so that it is found by name: returns its
// expander (which lives as long as the library) when abi is kExpanderAbi, else null.
inline constexpr int kExpanderAbi = 1;
inline constexpr const char* kExpanderEntry = "kiv_recur_expander";
using ExpanderEntry = const Expander* (*)(int abi);

} // namespace kiv::alarm
