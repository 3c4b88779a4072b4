// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QRect>
#include <QSize>

class QPainter;

// The program's own pictures as kivart drew them when the program was built: the same pixels
// as the drawings in artwork.h, without drawing them at every start.
namespace kiv::artwork
{

// The main window's background, opaque (no pixel of it is transparent).
QSize prerenderedBackgroundSize();
// Draws the part of the background inside area, unscaled from the top left, with no whole
// copy of its pixels: they are kept in runs of one colour (a twentieth of their size) and
// made a few rows at a time.
void drawPrerenderedBackground(QPainter& painter, const QRect& area);
// The whole background as a pixmap of its own.
QPixmap prerenderedBackground();
QIcon prerenderedProgramIcon();

} // namespace kiv::artwork
