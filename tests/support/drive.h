// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/fakes.h"

namespace kiv
{
class KivWindow;
class NewTaskWindow;
class Kiv1Window;
} // namespace kiv

// What a user does to reach a window, on a Fixture's program.
namespace kiv::test
{

// Starts the program (Main) with the main window's timers stopped: tests run them.
KivWindow* loadMain(Fixture& fx);
// Starts the program and presses "Create Task".
NewTaskWindow* openNewTask(Fixture& fx);
// Starts the program, selects the task's row and presses "Edit"; null when it is not listed.
Kiv1Window* openEditor(Fixture& fx, const QString& id);

} // namespace kiv::test
