// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm/expander.h"
#include "alarm/occurrences.h"
#include "alarm/repeatrule.h"
#include "store/connection.h"
#include "store/repeat.h"

#include <QTimeZone>
#include <functional>
#include <optional>

// What the scheduler asks of a repeating alarm, in one call: after an occurrence has rung and
// was dealt with ("S n o o z e"), or passed and was told, the row is moved to the next one and
// the occurrences that passed meanwhile are named, so that a week away rings once and tells the
// rest on one line. The expander is loaded at the first task that has a rule, never before.
namespace kiv::alarm
{

class RepeatingAlarms
{
public:
    using Loader = std::function<const Expander&()>;
    // loader gives the expander (ExpanderLibrary::loadBesideProgram in the program); zone as
    // for wallAt.
    explicit RepeatingAlarms(Loader loader, const QTimeZone* zone = nullptr);

    struct Outcome {
        // The task has a rule. When false nothing was read of the expander nor written: the
        // alarm is a one-time alarm, marked done as before.
        bool repeats = false;
        // The row was moved on. False when it holds another alarm by now (edited, deleted).
        bool written = false;
        // The occurrence the row holds now; none when the rule has ended (the task is then
        // done, its rule removed).
        std::optional<Occurrence> next;
        // The occurrences after the one dealt with whose minute had passed by then, at most
        // maxMissed of them (more is set when there were more).
        Occurrences::Run missed;
    };
    // The occurrence the row of task id holds (ringDay, ringTime as t_date and t_time) was
    // dealt with at nowUtcMs. An occurrence still in its minute then is the next one, not a
    // missed one. Throws kiv::Error when the expander cannot be loaded (naming the file) or
    // the rule cannot be expanded (naming the rule), or the database refuses; nothing is
    // written then.
    Outcome dealtWith(store::Connection& db, const QString& id, const QDate& ringDay,
                      const QString& ringTime, qint64 nowUtcMs, int maxMissed = 31);

    // A rule as stored for a task whose first occurrence is first.
    static store::repeat::Rule stored(const RepeatRule& rule, const WallTime& first);
    // The first occurrence of a stored rule; invalid when its text is not one.
    static WallTime startOf(const store::repeat::Rule& rule);

private:
    const Expander& expander();

    Loader loader_;
    const Expander* expander_ = nullptr;
    const QTimeZone* zone_;
};

} // namespace kiv::alarm
