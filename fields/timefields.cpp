// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "fields/timefields.h"

namespace kiv::timefields
{

namespace
{
// Only space and tab count, so a line break or no-break space makes a text not numeric.
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// ASCII digits only; QChar::isDigit would also accept the digits of other scripts.
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isSign(QChar c)
{
    return c == QLatin1Char('+') || c == QLatin1Char('-');
}

// The number part of a numeric text without its blanks, or a null string.
QString numberPart(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    qsizetype i = begin;
    if (i < end && isSign(text[i]))
        ++i;
    int digits = 0;
    bool point = false;
    // A second point ends the scan, so "1.2.3" stops before ".3" and fails the end check below.
    for (; i < end; ++i) {
        if (isDigit(text[i])) {
            ++digits;
        } else if (text[i] == QLatin1Char('.') && !point) {
            point = true;
        } else {
            break;
        }
    }
    // Rejects an empty text, a lone sign and a lone point, while "5." and ".5" pass.
    if (digits == 0)
        return {};
    // Once an exponent letter is there it needs digits: "1e2" passes, "1e" and "1e+" do not.
    if (i < end && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        ++i;
        if (i < end && isSign(text[i]))
            ++i;
        int exponentDigits = 0;
        while (i < end && isDigit(text[i])) {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return {};
    }
    if (i != end)
        return {};
    // Holds at least one digit here, so it is never null and callers can test isNull for failure.
    return text.mid(begin, end - begin);
}

const QString kHourFallback = QStringLiteral("00");
const QString kMinuteFallback = QStringLiteral("0");
} // namespace

bool isNumeric(const QString& text)
{
    return !numberPart(text).isNull();
}

double numericValue(const QString& text)
{
    const QString number = numberPart(text);
    if (number.isNull())
        return 0;
    // Out of range gives an infinity (or 0 for a tiny magnitude), which the bounds handle.
    return number.toDouble();
}

Decision hourRule(const QString& text)
{
    if (text.isEmpty() || !isNumeric(text))
        return {std::nullopt, kHourFallback};
    // The comparison is on the number, not the whole hour: "23.5" becomes "23", while "22.5" and
    // "-1" pass.
    if (numericValue(text) > 23)
        return {QString::fromLatin1(kHourMessage), QStringLiteral("23")};
    return {};
}

Decision minuteRule(const QString& text)
{
    if (text.isEmpty() || !isNumeric(text))
        return {std::nullopt, kMinuteFallback};
    const double value = numericValue(text);
    if (value > 59)
        return {QString::fromLatin1(kMinuteMessage), QStringLiteral("59")};
    // Minute 0 is a real minute: only values below it are replaced.
    if (value < 0)
        return {std::nullopt, kMinuteFallback};
    return {};
}

QString fillPart(const QString& part)
{
    // Adds one zero at most: "5" gives "05", but an empty part gives "0", not "00".
    return part.size() < 2 ? QLatin1Char('0') + part : part;
}

std::optional<QString> fillOnLeaving(const QString& text)
{
    if (text.size() < 2)
        return fillPart(text);
    return std::nullopt;
}

QString alarmTimeOf(const QString& hour, const QString& minute)
{
    return hour + QLatin1Char(':') + minute;
}

QString storedTime(const QString& alarmTime)
{
    // Splits at the first colon only: "7:5" gives "07:05", and in "7:5:3" the second part "5:3" is
    // already long enough.
    const qsizetype colon = alarmTime.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return fillPart(alarmTime);
    return alarmTimeOf(fillPart(alarmTime.left(colon)), fillPart(alarmTime.mid(colon + 1)));
}

// alarmTime is held by reference, so the string must outlive this object; it is not written until
// a handler or recompute runs.
TimeFields::TimeFields(Field hour, Field minute, Notify critical, QString& alarmTime)
    : hour_(std::move(hour)), minute_(std::move(minute)), critical_(std::move(critical)),
      alarmTime_(alarmTime)
{
}

// Each replacement passes its own rule, so nesting ends. For minute "75" the message comes first,
// then "59" is written, whose nested run finds nothing to correct; both runs end in recompute.
void TimeFields::run(const Decision& decision, const Field& field)
{
    if (decision.message)
        critical_(*decision.message);
    if (decision.replacement)
        field.setText(*decision.replacement);
    // Read both fields afresh: a nested run may have changed them meanwhile.
    recompute();
}

void TimeFields::hourChanged()
{
    run(hourRule(hour_.text()), hour_);
}

void TimeFields::minuteChanged()
{
    run(minuteRule(minute_.text()), minute_);
}

void TimeFields::hourLeft()
{
    // The alarm time is not recomputed here; that is left to the change event setText raises.
    if (const auto filled = fillOnLeaving(hour_.text()))
        hour_.setText(*filled);
}

void TimeFields::minuteLeft()
{
    if (const auto filled = fillOnLeaving(minute_.text()))
        minute_.setText(*filled);
}

void TimeFields::recompute()
{
    alarmTime_ = alarmTimeOf(hour_.text(), minute_.text());
}

QString taskId(const QDateTime& moment)
{
    return moment.toString(QStringLiteral("yyyyMMddHHmmss"));
}

QString newTaskId(const QDateTime& now, const std::function<bool(const QString&)>& taken)
{
    QDateTime moment = now;
    QString id = taskId(moment);
    // Ends only once taken returns false. Stepping the moment rather than the digits carries over
    // correctly: 20260131235959 is followed by 20260201000000.
    while (taken(id)) {
        moment = moment.addSecs(1);
        id = taskId(moment);
    }
    return id;
}

} // namespace kiv::timefields
