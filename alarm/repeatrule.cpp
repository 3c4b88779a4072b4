// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/repeatrule.h"

#include <QMap>
#include <QStringList>
#include <algorithm>
#include <cstdlib>

namespace kiv::alarm
{

namespace
{
// Builds repeat rules as iCalendar text from a set of choices, recognises such text again and puts
// a rule into English. fromChoices normalises the choices and writes the parts in one fixed order.
// fromText relies on that: it rebuilds a rule from what it parsed and takes it as kiv's own only
// if the texts agree. Other rules keep just their text, which describe then quotes. unexpandable
// is a separate check on raw text, for rules that must not reach the expander.
const char* const kDayCodes[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
const char* const kDayNames[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                 "Friday", "Saturday", "Sunday"};
const char* const kMonthNames[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

// "28,29,30,31" for day 31: the days from 28 up to day, whose last the month has.
QString lastDayList(int day)
{
    QStringList days;
    for (int d = 28; d <= day; ++d)
        days << QString::number(d);
    return days.join(QLatin1Char(','));
}

// Day 31 becomes 28,29,30,31 with BYSETPOS=-1, which takes the last of these that the month has:
// 30 in April, 28 or 29 in February. A plain BYMONTHDAY=31 would leave the shorter months out.
QString monthDayPart(int day)
{
    return day <= 28 ? QStringLiteral("BYMONTHDAY=%1").arg(day)
                     : QStringLiteral("BYMONTHDAY=%1;BYSETPOS=-1").arg(lastDayList(day));
}

// "Monday", "Monday and Thursday", "Monday, Wednesday and Friday".
QString dayList(const QList<int>& days)
{
    QStringList names;
    // Days run from 1 for Monday to 7 for Sunday; another number would index outside the names.
    // fromChoices has dropped those by the time describe calls this.
    for (const int d : days)
        names << QString::fromLatin1(kDayNames[d - 1]);
    if (names.size() <= 1)
        return names.join(QString());
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

QString every(int interval, const QString& one, const QString& many)
{
    return interval == 1 ? one : QStringLiteral("Every %1 %2").arg(interval).arg(many);
}
} // namespace

// first supplies what the choices do not hold: the weekday of a weekly rule without days, the day
// of a monthly rule, the day and month of a yearly one. If it is invalid, Monday, day 1 or 1
// January is used.
RepeatRule RepeatRule::fromChoices(const Choices& given, const QDate& first)
{
    RepeatRule rule;
    Choices c = given;
    c.interval = std::max(1, c.interval);
    c.count = std::max(0, c.count);
    // iCalendar does not allow COUNT and UNTIL in one rule; the count wins.
    if (c.count > 0)
        c.until = QDate();
    if (c.frequency == Frequency::Weekly) {
        c.days.removeIf([](int d) { return d < 1 || d > 7; });
        if (c.days.isEmpty())
            c.days << (first.isValid() ? first.dayOfWeek() : 1);
        // The same set of days must give the same text however it was picked: 5,1,5 becomes MO,FR.
        // The comparison with Monday to Friday below needs the order too.
        std::sort(c.days.begin(), c.days.end());
        c.days.erase(std::unique(c.days.begin(), c.days.end()), c.days.end());
        if (c.days == QList<int>{1, 2, 3, 4, 5})
            c.frequency = Frequency::Weekdays;
    }
    if (c.frequency != Frequency::Weekly)
        c.days.clear();

    QStringList parts;
    switch (c.frequency) {
    case Frequency::Daily:
        parts << QStringLiteral("FREQ=DAILY");
        break;
    // Weekdays are a weekly rule with five days, so an interval of 2 means every second week, not
    // every second weekday.
    case Frequency::Weekdays:
    case Frequency::Weekly:
        parts << QStringLiteral("FREQ=WEEKLY");
        break;
    case Frequency::Monthly:
        parts << QStringLiteral("FREQ=MONTHLY");
        break;
    case Frequency::Yearly:
        parts << QStringLiteral("FREQ=YEARLY");
        break;
    }
    if (c.interval > 1)
        parts << QStringLiteral("INTERVAL=%1").arg(c.interval);
    if (c.frequency == Frequency::Weekdays) {
        parts << QStringLiteral("BYDAY=MO,TU,WE,TH,FR");
    } else if (c.frequency == Frequency::Weekly) {
        QStringList codes;
        for (const int d : c.days)
            codes << QString::fromLatin1(kDayCodes[d - 1]);
        parts << QStringLiteral("BYDAY=") + codes.join(QLatin1Char(','));
    } else if (c.frequency == Frequency::Monthly) {
        rule.monthDay_ = first.isValid() ? first.day() : 1;
        parts << monthDayPart(rule.monthDay_);
    } else if (c.frequency == Frequency::Yearly) {
        rule.month_ = first.isValid() ? first.month() : 1;
        rule.monthDay_ = first.isValid() ? first.day() : 1;
        // Only February is shorter in some years than in others.
        parts << QStringLiteral("BYMONTH=%1").arg(rule.month_)
              << (rule.month_ == 2 && rule.monthDay_ == 29
                      ? QStringLiteral("BYMONTHDAY=28,29;BYSETPOS=-1")
                      : QStringLiteral("BYMONTHDAY=%1").arg(rule.monthDay_));
    }
    // The start of the week decides which days an interval above 1 groups into the same week.
    parts << QStringLiteral("WKST=MO");
    // The end date is inclusive: 5 March 2026 gives UNTIL=20260305T235959, so a ring late on that
    // day still belongs to the rule.
    if (c.count > 0)
        parts << QStringLiteral("COUNT=%1").arg(c.count);
    else if (c.until.isValid())
        parts
            << QStringLiteral("UNTIL=%1T235959").arg(c.until.toString(QStringLiteral("yyyyMMdd")));
    rule.text_ = parts.join(QLatin1Char(';'));
    // The normalised choices are kept, not the given ones: describe counts on sorted days in range
    // and on a count and an end date never being set together.
    rule.choices_ = c;
    return rule;
}

// Returns the reason a rule must not be expanded, or an empty string if neither check objects.
// This is no full validation: a text without FREQ can pass.
QString RepeatRule::unexpandable(const QString& text)
{
    QMap<QString, QString> parts;
    // A part without = is kept with an empty value; of a part given twice, the last counts.
    for (const QString& part : text.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(u'=');
        parts.insert(part.left(eq).trimmed().toUpper(), eq < 0 ? QString() : part.mid(eq + 1));
    }
    const QString freq = parts.value(QStringLiteral("FREQ")).trimmed().toUpper();
    const bool withinDay = freq == QLatin1String("SECONDLY") || freq == QLatin1String("MINUTELY") ||
                           freq == QLatin1String("HOURLY");
    for (const char* by : {"BYMONTH", "BYMONTHDAY", "BYYEARDAY", "BYWEEKNO", "BYSETPOS"})
        if (withinDay && parts.contains(QLatin1String(by)))
            return QStringLiteral("it repeats within the day on some days of the year only (%1)")
                .arg(QLatin1String(by));
    if (!parts.contains(QStringLiteral("BYMONTHDAY")))
        return {};
    // A day of the month no month of the rule has.
    QList<int> months;
    for (const QString& m : parts.value(QStringLiteral("BYMONTH")).split(u',', Qt::SkipEmptyParts))
        months << m.toInt();
    if (months.isEmpty())
        months = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // One day that fits one month is enough. 2024 is a leap year, so 29 February passes, while
    // BYMONTH=2;BYMONTHDAY=30 is refused (30 > 29). Negative days count from the month's end, so
    // their size is compared: -31 fits no April.
    for (const QString& d :
         parts.value(QStringLiteral("BYMONTHDAY")).split(u',', Qt::SkipEmptyParts))
        for (const int month : std::as_const(months))
            if (month >= 1 && month <= 12 && d.toInt() != 0 &&
                std::abs(d.toInt()) <= QDate(2024, month, 1).daysInMonth())
                return {};
    return QStringLiteral("no month it names has the days of BYMONTHDAY");
}

RepeatRule RepeatRule::fromText(const QString& given)
{
    QString text = given.trimmed();
    if (text.startsWith(QLatin1String("RRULE:"), Qt::CaseInsensitive))
        text = text.mid(6);
    // The result whenever reading fails below: the text without its prefix, in its own spelling,
    // and no choices.
    RepeatRule foreign;
    foreign.text_ = text;
    // Read as kiv's own when making it again from what it says gives the same text.
    QMap<QString, QString> parts;
    for (const QString& part : text.split(QLatin1Char(';'))) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        // An empty part, as after a trailing semicolon, also ends here. A repeated name does too,
        // since the map could hold only one of its values.
        if (eq <= 0 || parts.contains(part.left(eq).toUpper()))
            return foreign;
        parts.insert(part.left(eq).toUpper(), part.mid(eq + 1).toUpper());
    }
    Choices c;
    QDate first(2024, 1, 1); // a leap year's January has every day
    const QString freq = parts.value(QStringLiteral("FREQ"));
    bool ok = true;
    if (parts.contains(QStringLiteral("INTERVAL")))
        c.interval = parts.value(QStringLiteral("INTERVAL")).toInt(&ok);
    if (!ok)
        return foreign;
    const QString byDay = parts.value(QStringLiteral("BYDAY"));
    // The last entry is the day that was chosen: 28,29,30,31 stands for 31. Without BYMONTHDAY the
    // number read below is 0, which makes no valid date, so a monthly or yearly rule stays
    // foreign.
    const QString monthDay =
        parts.value(QStringLiteral("BYMONTHDAY")).split(QLatin1Char(',')).last();
    if (freq == QLatin1String("DAILY")) {
        c.frequency = Frequency::Daily;
    } else if (freq == QLatin1String("WEEKLY")) {
        c.frequency = Frequency::Weekly;
        // A code with a number, such as 1MO, matches nothing, and a missing BYDAY yields one empty
        // code; either way the rule stays foreign.
        for (const QString& code : byDay.split(QLatin1Char(','))) {
            const auto* at = std::find_if(std::begin(kDayCodes), std::end(kDayCodes),
                                          [&](const char* k) { return code == QLatin1String(k); });
            if (at == std::end(kDayCodes))
                return foreign;
            c.days << int(at - std::begin(kDayCodes)) + 1;
        }
    } else if (freq == QLatin1String("MONTHLY")) {
        c.frequency = Frequency::Monthly;
        first = QDate(2024, 1, monthDay.toInt());
    } else if (freq == QLatin1String("YEARLY")) {
        c.frequency = Frequency::Yearly;
        first = QDate(2024, parts.value(QStringLiteral("BYMONTH")).toInt(), monthDay.toInt());
    } else {
        return foreign;
    }
    if (!first.isValid())
        return foreign;
    // A count that is no number becomes 0 and an unreadable end date is invalid. fromChoices
    // writes neither, so the texts then differ and the rule stays foreign.
    if (parts.contains(QStringLiteral("COUNT")))
        c.count = parts.value(QStringLiteral("COUNT")).toInt();
    if (parts.contains(QStringLiteral("UNTIL")))
        c.until = QDate::fromString(parts.value(QStringLiteral("UNTIL")).left(8),
                                    QStringLiteral("yyyyMMdd"));
    // The comparison catches what was not looked at above: unknown parts, another order,
    // INTERVAL=1 written out, COUNT beside UNTIL. FREQ=DAILY;WKST=MO is accepted, FREQ=DAILY alone
    // is not. A lower-case text can match as well; the rule returned then holds it in capitals.
    RepeatRule own = fromChoices(c, first);
    return own.text_ == text.toUpper() ? own : foreign;
}

QString RepeatRule::describe() const
{
    // Without choices the month and day were not set either, so nothing below could be worded.
    if (!choices_)
        return QStringLiteral("Repeats by the calendar rule %1").arg(text_);
    const Choices& c = *choices_;
    QString words;
    const QString dayWords =
        monthDay_ > 28 ? QStringLiteral("on day %1 (the last day in shorter months)").arg(monthDay_)
                       : QStringLiteral("on day %1").arg(monthDay_);
    switch (c.frequency) {
    case Frequency::Daily:
        words = every(c.interval, QStringLiteral("Every day"), QStringLiteral("days"));
        break;
    case Frequency::Weekdays:
        words = c.interval == 1 ? QStringLiteral("Every weekday")
                                : QStringLiteral("Every %1 weeks on weekdays").arg(c.interval);
        break;
    case Frequency::Weekly:
        words = every(c.interval, QStringLiteral("Every week"), QStringLiteral("weeks")) +
                QStringLiteral(" on ") + dayList(c.days);
        break;
    case Frequency::Monthly:
        words = (c.interval == 1 ? QStringLiteral("Monthly")
                                 : QStringLiteral("Every %1 months").arg(c.interval)) +
                QLatin1Char(' ') + dayWords;
        break;
    case Frequency::Yearly: {
        const QString date = QStringLiteral("%1 %2").arg(monthDay_).arg(
            QString::fromLatin1(kMonthNames[month_ - 1]));
        words = every(c.interval, QStringLiteral("Every year"), QStringLiteral("years")) +
                QStringLiteral(" on ") + date;
        if (month_ == 2 && monthDay_ == 29)
            words += QStringLiteral(" (28 February in other years)");
        break;
    }
    }
    if (c.count == 1)
        words += QStringLiteral(", once");
    else if (c.count > 1)
        words += QStringLiteral(", %1 times").arg(c.count);
    else if (c.until.isValid())
        words += QStringLiteral(" until %1").arg(c.until.toString(Qt::ISODate));
    return words;
}

} // namespace kiv::alarm
