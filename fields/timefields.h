// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

// The hour and minute fields of the new task window and the task editor: the rules that
// correct them while they are typed, the fills, and the id of a new task. No widgets here:
// both windows and the tests drive the same code.
namespace kiv::timefields
{

inline constexpr auto kHourMessage =
    "There is no clock in this poor world that support clock in 25 Hours";
inline constexpr auto kMinuteMessage =
    "There is no clock in this poor world that support clock in 61 Minutes";

// The whole text reads as one number: blanks, an optional sign, digits with at most one
// decimal point among them (at least one digit), an optional exponent, blanks.
bool isNumeric(const QString& text);
// The number a numeric text spells (0 for any other text).
double numericValue(const QString& text);

// What a rule makes of a field's text: a critical message to show first, then a text to
// write into the field. Neither means the text passes.
struct Decision {
    std::optional<QString> message;
    std::optional<QString> replacement;
    bool operator==(const Decision&) const = default;
};

// Empty or not numeric: "00"; above 23: the 25 Hours message, then "23"; else it passes
// (negative and fractional hours included).
Decision hourRule(const QString& text);
// Empty, not numeric or below 0: "0"; above 59: the 61 Minutes message, then "59"; else it
// passes (0 to 59, fractions included).
Decision minuteRule(const QString& text);

// A text shorter than two characters gets a "0" in front; longer texts are left alone.
QString fillPart(const QString& part);
// The fill on leaving a field: the new text, or none when the text is long enough.
std::optional<QString> fillOnLeaving(const QString& text);
// The hour text, ":" and the minute text, nothing trimmed or filled.
QString alarmTimeOf(const QString& hour, const QString& minute);
// An alarm time as stored: each part around the colon filled to two characters.
QString storedTime(const QString& alarmTime);

// A text box as the rules see it. Writing a different text raises the box's change event,
// so setText may run the field's rule again, nested, before it returns.
struct Field {
    std::function<QString()> text;
    std::function<void(const QString&)> setText;
};

// The hour and minute fields of one window with the window's alarm time.
class TimeFields
{
public:
    using Notify = std::function<void(const QString& message)>;
    // alarmTime is the window's own member; critical shows a modal message box.
    TimeFields(Field hour, Field minute, Notify critical, QString& alarmTime);

    // One run of a change handler: the rule's message, its text written (which re-enters),
    // and at the end alarmTime recomputed from both fields as they are then.
    void hourChanged();
    void minuteChanged();
    // The fill on leaving; the new text runs the field's rule through its change event.
    void hourLeft();
    void minuteLeft();
    // alarmTime from both fields as they are now.
    void recompute();

private:
    void run(const Decision& decision, const Field& field);
    Field hour_;
    Field minute_;
    Notify critical_;
    QString& alarmTime_;
};

// The id of a task created at a moment: yyyyMMddhhmmss, 14 digits.
QString taskId(const QDateTime& moment);
// The id for a task created now: when that id is taken, the next second's that is free.
QString newTaskId(const QDateTime& now, const std::function<bool(const QString&)>& taken);

} // namespace kiv::timefields
