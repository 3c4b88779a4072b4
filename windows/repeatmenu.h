// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm/expander.h"
#include "alarm/occurrences.h"
#include "alarm/repeatrule.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <functional>
#include <optional>

namespace kiv
{

class FormHost;
class RepeatDialog;

// The first occurrence of rule for an alarm set at chosen: chosen itself when the rule matches
// it, else the next day it matches; none when the rule ends before. Throws kiv::Error.
std::optional<alarm::Occurrence> firstOccurrence(const alarm::Expander& expander,
                                                 const QString& rule,
                                                 const alarm::WallTime& chosen);

// A task window's repeat rule: the "Repeat" button in the window's free room, whose menu offers
// the rules (does not repeat, every day, every weekday, every week, month or year on the
// alarm's day, and "Custom..." for the rest), and the same menu in the context menu of the
// alarm's controls (right button, Menu key, Shift+F10). Without an alarm the button is
// disabled and its tooltip says why.
class RepeatChoice : public QObject
{
    Q_OBJECT
public:
    struct Alarm {
        // The alarm's date and time of day as the window holds them now (an invalid time when
        // the boxes hold no time of day).
        std::function<alarm::WallTime()> chosen;
        // Shows the day the rule first rings on in the window's date control.
        std::function<void(const QDate&)> moveDate;
        std::function<const alarm::Expander&()> expander;
    };
    RepeatChoice(FormHost& app, QWidget* window, const QRect& place, Alarm alarm);

    QPushButton* button = nullptr;
    // The rules offered, rebuilt at each opening for the alarm's date.
    QMenu* menu = nullptr;

    // The context menus of control (an alarm date, hour or minute) offer the rules too.
    void offerOn(QWidget* control);
    // The alarm is on or off: without one the rule is not offered.
    void setAlarmOn(bool on);
    // The rule for the alarm's date as RRULE text; empty: the alarm does not repeat.
    QString ruleText() const;
    // A task's stored rule as the editor loads it, for an alarm on date; nothing chosen yet.
    void setLoaded(const QString& text, const QDate& date);
    // The user chose a rule since the window opened or loaded.
    bool chosenByUser() const { return chosenByUser_; }
    // Does not repeat, or the rule of choices; the date moves to the first day it rings.
    void choose(const std::optional<alarm::RepeatRule::Choices>& choices);
    // The custom dialog, open (window-modal) until answered; its OK chooses its rule.
    RepeatDialog* openCustom();
    // The caption and the tooltip follow the alarm's date and time.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillMenu();
    void popupAt(QWidget* control, const QPoint& global);
    FormHost& app_;
    Alarm alarm_;
    bool alarmOn_ = false;
    std::optional<alarm::RepeatRule::Choices> choices_;
    // The rule as loaded (the editor), kept as it is while the date it was loaded for holds.
    QString loadedText_;
    QDate loadedDate_;
    bool chosenByUser_ = false;
    QPointer<RepeatDialog> dialog_;
};

} // namespace kiv
