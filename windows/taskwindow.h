// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "fields/timefields.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>

namespace kiv
{

class FormHost;

namespace taskwindow
{

// The hour and minute rules of a task window over its two boxes. The boxes are made after
// the rules, so each call reads the window's pointer afresh.
timefields::TimeFields alarmFields(FormHost& app, QLineEdit* const& hour, QLineEdit* const& minute,
                                   QString& alarmTime);

// Shift+Enter in a description starts a new line as Enter does: the text keeps "\n", never
// the box's own line separator (U+2028), which other programs show as no line break.
void typedNewLines(QPlainTextEdit* box);

// The task windows' layout is measured for an 8-point dialog font.
void useLayoutFont(QWidget* window);

} // namespace taskwindow
} // namespace kiv
