// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm/expander.h"

#include <QString>
#include <QStringList>

// The library that expands repeat rules (libkivrecur.so, libical's expander), loaded on demand:
// only when a task has a rule, so that a start without one pays nothing for libical.
namespace kiv::alarm
{

class ExpanderLibrary
{
public:
    // The file's name.
    static QString fileName();
    // Where it is looked for: modules/ beside the program (the build's program folder, a
    // portable install's lib/kiv), then ../lib/kiv/modules/ from the program's folder (the
    // package's /usr/bin; its kivplay is in /usr/lib/kiv).
    static QStringList candidates();
    // The expander of the library at path, loaded once and kept for the life of the process.
    // Throws kiv::Error naming the file when it cannot be loaded or is not kiv's.
    static const Expander& load(const QString& path);
    // The expander of the first candidate that exists; throws kiv::Error naming the file looked
    // for when none does or it cannot be loaded.
    static const Expander& loadBesideProgram();
};

} // namespace kiv::alarm
