// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstdio>

namespace kiv::test
{

// This process's standard error (descriptor 2), written to an anonymous file while the capture
// lives; text() ends the capture and reads back what was written. The file is open before the
// capture begins, so a test may take every descriptor left afterwards.
class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    QString text();

private:
    void restore();

    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

} // namespace kiv::test
