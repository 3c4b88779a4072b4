// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QPixmap>

// The program's own pictures as kivart drew them when the program was built: the same pixels
// as the drawings in artwork.h, without drawing them at every start.
namespace kiv::artwork
{

QPixmap prerenderedBackground();
QIcon prerenderedProgramIcon();

} // namespace kiv::artwork
