// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/child.h"

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace kiv::test
{

pid_t startChild(const std::function<int()>& work, unsigned alarmSeconds)
{
    // What the parent has buffered is not written twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    // Only the child goes past this line; the parent returns at once and still has to wait for the
    // pid.
    if (pid != 0)
        return pid;
    // Set after the fork, so the SIGALRM goes to the child and not to the test.
    if (alarmSeconds > 0)
        ::alarm(alarmSeconds);
    int code = 1;
    // An exception that got out would unwind into the child's copy of the test's own callers.
    try {
        code = work();
    } catch (...) {
        code = 1;
    }
    ::_exit(code);
}

Child waitChild(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return Child::Failed;
    if (WIFSIGNALED(status))
        return Child::Killed;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Child::Done : Child::Failed;
}

Child runInChild(const std::function<int()>& work, unsigned alarmSeconds)
{
    return waitChild(startChild(work, alarmSeconds));
}

} // namespace kiv::test
