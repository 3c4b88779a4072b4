// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <cstdlib>

// A broken property ends the run, so that libFuzzer keeps the input. Each target names itself
// in kFuzzTarget before it uses CHECK.
[[noreturn]] inline void finding(const char* target, const char* what, int line)
{
    std::fprintf(stderr, "%s:%d: broken: %s\n", target, line, what);
    std::abort();
}

#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond))                                                                               \
            finding(kFuzzTarget, #cond, __LINE__);                                                 \
    } while (0)
