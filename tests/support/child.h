// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <sys/types.h>

namespace kiv::test
{

// How a piece of work run in a child process of the test ended: it returned 0, it returned
// another number or threw, or a signal ended it (a kill, an abort, the alarm of a hang).
enum class Child { Done, Failed, Killed };

// Runs WORK in a forked child of the test, so that a crash, a hang or a kill at a chosen
// moment is seen as the child's end, not as the test's. The child ends with WORK's number
// (1 when it throws) and runs none of the parent's exit handlers; with alarmSeconds, SIGALRM
// ends it after that long. Not waited for: waitChild.
pid_t startChild(const std::function<int()>& work, unsigned alarmSeconds = 0);

// Waits for the child PID to end and tells how.
Child waitChild(pid_t pid);

// startChild, then waitChild.
Child runInChild(const std::function<int()>& work, unsigned alarmSeconds = 0);

} // namespace kiv::test
