// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QTime>
#include <optional>

// The scheduler's decisions on alarm times, apart from the window that keeps its state.
namespace kiv::schedule
{

// A stored alarm time "HH:MM" (two-digit hour 00-23, colon, two-digit minute 00-59) as a
// time of day with seconds 00; nothing for any other text ("-3:01", "7.5:30", "1e1:05").
std::optional<QTime> timeOfDay(const QString& text);

// The poll's clock text: the hour and the minute of a time, two digits each ("09:05").
QString clockText(const QTime& time);

} // namespace kiv::schedule
