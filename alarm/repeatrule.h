// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <algorithm>
#include <optional>

// A repeating alarm's rule, kept as RFC 5545 RRULE text so that it is standard and exact, and
// built from the choices a task window offers. The rule repeats on the wall clock (floating
// time): its first occurrence is the task's alarm as set, its expansion is occurrences.h's.
//
// Where a month or a year lacks the day, the last day of that month takes its place, and the
// text says so in the standard's words: monthly on the 31st is
// FREQ=MONTHLY;BYMONTHDAY=28,29,30,31;BYSETPOS=-1 (the last of those days the month has), and
// yearly on 29 February is FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=28,29;BYSETPOS=-1 (28 February in
// the other years). Weeks begin on Monday (WKST=MO), which matters for every N weeks. An end
// date is inclusive: UNTIL is that day's 23:59:59 on the wall clock.
namespace kiv::alarm
{

class RepeatRule
{
public:
    enum class Frequency { Daily, Weekdays, Weekly, Monthly, Yearly };
    struct Choices {
        Frequency frequency = Frequency::Daily;
        // Every N days, weeks (also for Weekdays), months or years.
        int interval = 1;
        // Weekly: the days (Qt::Monday 1 .. Qt::Sunday 7); none: the first occurrence's day.
        QList<int> days;
        // The last day an occurrence may fall on; invalid: no end date.
        QDate until;
        // How many times it rings in all, the first one counted; 0: no count.
        int count = 0;
        // By hand: Qt 6.4 compares two empty lists with memcmp on null pointers.
        friend bool operator==(const Choices& a, const Choices& b)
        {
            return a.frequency == b.frequency && a.interval == b.interval &&
                   std::equal(a.days.cbegin(), a.days.cend(), b.days.cbegin(), b.days.cend()) &&
                   a.until == b.until && a.count == b.count;
        }
    };

    // The rule of choices for an alarm whose first occurrence is on first: its weekday (Weekly
    // without days), day of the month (Monthly) or day and month (Yearly). The interval is at
    // least 1; a count and an end date together keep the count.
    static RepeatRule fromChoices(const Choices& choices, const QDate& first);
    // A rule as stored or imported ("RRULE:" before it allowed). Whether it can be expanded is
    // the expander's to say.
    static RepeatRule fromText(const QString& text);
    // Why libical would take seconds for each step of a rule (one within the day on some days
    // of the year only, or on days no month it names has), or empty: such a rule is not
    // expanded, by the program nor by the calendars' reader.
    static QString unexpandable(const QString& text);

    // The RRULE value, without "RRULE:".
    const QString& text() const { return text_; }
    bool isEmpty() const { return text_.isEmpty(); }
    // The choices and the day the rule was made for, when the text is one kiv writes (a
    // calendar's rule in another form has none).
    std::optional<Choices> choices() const { return choices_; }
    // The rule in plain words, for a tooltip: "Every weekday", "Every 2 weeks on Monday and
    // Thursday", "Monthly on day 31 (the last day in shorter months)", "Every day until
    // 2027-03-01", "Every day, 5 times".
    QString describe() const;

private:
    QString text_;
    std::optional<Choices> choices_;
    // Monthly: the day of the month; Yearly: the month and the day.
    int monthDay_ = 0;
    int month_ = 0;
};

} // namespace kiv::alarm
