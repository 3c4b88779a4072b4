// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "kit/services.h"

namespace kiv
{

// Implements the clock and message box interfaces on the system's clocks and a Qt dialog; neither
// class holds state of its own.
class SystemClock : public Clock
{
public:
    QDateTime now() const override;
    qint64 monotonicMs() const override;
    qint64 boottimeMs() const override;
};

class QtMessageBox : public MessageBox
{
public:
    Answer show(const QString& text, Icon icon, Buttons buttons) override;
};

} // namespace kiv
