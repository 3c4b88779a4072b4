// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The repeat rules' expansion by libical, built as a library of its own (libkivrecur.so) that
// the program loads only when a task has a rule: kiv itself never links libical.
#include "alarm/expander.h"

#include <libical/ical.h>

#include <QByteArray>
#include <cstdlib>
#include <ctime>

namespace
{

using kiv::alarm::Expander;
using kiv::alarm::WallTime;

// Iterator steps one expansion may take before it gives up: a daily rule begun a century ago
// and counted from its start takes under 40,000.
constexpr int kMaxSteps = 2'000'000;

icaltimetype floating(const WallTime& w)
{
    icaltimetype t = icaltime_null_time();
    t.year = w.date.year();
    t.month = w.date.month();
    t.day = w.date.day();
    t.hour = w.time.hour();
    t.minute = w.time.minute();
    t.second = w.time.second();
    t.is_date = 0;
    t.zone = nullptr;
    return t;
}

WallTime wall(const icaltimetype& t)
{
    return {QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second)};
}

// An UNTIL in UTC (as calendars write it) read on this computer's wall clock, so that it
// compares with the floating occurrences.
void untilOnWallClock(icalrecurrencetype& rule)
{
    if (icaltime_is_null_time(rule.until) || rule.until.is_date || !icaltime_is_utc(rule.until))
        return;
    const time_t instant = icaltime_as_timet(rule.until);
    struct tm local {
    };
    if (!localtime_r(&instant, &local))
        return;
    icaltimetype t = icaltime_null_time();
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    rule.until = t;
}

QString ruleText(QString rule)
{
    rule = rule.trimmed();
    if (rule.startsWith(QLatin1String("RRULE:"), Qt::CaseInsensitive))
        rule = rule.mid(6);
    return rule;
}

class IcalExpander final : public Expander
{
public:
    Result expand(const QString& ruleValue, const WallTime& start, const WallTime& from,
                  int max) const override
    {
        Result result;
        const QString text = ruleText(ruleValue);
        const auto refuse = [&](const QString& why) {
            result.error =
                QStringLiteral("The repeat rule \"%1\" cannot be used: %2").arg(text, why);
            return result;
        };
        if (text.isEmpty())
            return refuse(QStringLiteral("it is empty"));
        if (!start.isValid())
            return refuse(QStringLiteral("it has no valid first occurrence"));
        // libical reports a rule it cannot read in icalerrno; nothing of it is fatal here.
        const icalerrorstate before = icalerror_get_error_state(ICAL_MALFORMEDDATA_ERROR);
        icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, ICAL_ERROR_NONFATAL);
        icalerror_clear_errno();
        const QByteArray utf8 = text.toUtf8();
        icalrecurrencetype rule = icalrecurrencetype_from_string(utf8.constData());
        const bool unreadable = rule.freq == ICAL_NO_RECURRENCE || icalerrno != ICAL_NO_ERROR;
        icalerror_clear_errno();
        icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, before);
        // RSCALE=GREGORIAN says what no RSCALE says; another calendar is not kiv's.
        bool otherCalendar = false;
        if (rule.rscale) {
            otherCalendar = qstricmp(rule.rscale, "GREGORIAN") != 0;
            free(rule.rscale);
            rule.rscale = nullptr;
        }
        if (unreadable)
            return refuse(QStringLiteral("libical cannot read it"));
        if (otherCalendar)
            return refuse(QStringLiteral("it counts in another calendar (RSCALE)"));
        // An alarm rings in its minute: a rule of seconds is not one kiv can keep.
        if (rule.freq == ICAL_SECONDLY_RECURRENCE)
            return refuse(QStringLiteral("it repeats every few seconds"));
        if (rule.by_second[0] != ICAL_RECURRENCE_ARRAY_MAX &&
            (rule.by_second[0] != 0 || rule.by_second[1] != ICAL_RECURRENCE_ARRAY_MAX))
            return refuse(QStringLiteral("it names seconds (BYSECOND)"));
        untilOnWallClock(rule);

        const icaltimetype dtstart = floating(start);
        icalrecur_iterator* it = icalrecur_iterator_new(rule, dtstart);
        if (!it) {
            icalerror_clear_errno();
            return refuse(QStringLiteral("libical cannot expand it"));
        }
        struct Done {
            icalrecur_iterator* i;
            ~Done() { icalrecur_iterator_free(i); }
        } done{it};
        const qint64 fromSeconds = from.seconds();
        // A rule without COUNT is started near `from`; with COUNT every earlier occurrence
        // must be counted.
        if (rule.count == 0 && fromSeconds > start.seconds())
            icalrecur_iterator_set_start(it, floating(from));
        for (int step = 0; result.times.size() < max; ++step) {
            if (step == kMaxSteps)
                return refuse(QStringLiteral("it has too many occurrences before %1")
                                  .arg(from.date.toString(Qt::ISODate)));
            const icaltimetype t = icalrecur_iterator_next(it);
            if (icaltime_is_null_time(t) || t.year > 9999) {
                result.ended = true;
                break;
            }
            const WallTime w = wall(t);
            if (!w.isValid())
                continue;
            if (w.seconds() >= fromSeconds)
                result.times << w;
        }
        icalerror_clear_errno();
        return result;
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) const kiv::alarm::Expander*
kiv_recur_expander(int abi)
{
    static const IcalExpander expander;
    return abi == kiv::alarm::kExpanderAbi ? &expander : nullptr;
}
