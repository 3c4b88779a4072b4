// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QPixmap>

// The program's own pictures, drawn in code.
namespace kiv::artwork
{

// The main window's 730 x 500 background.
QPixmap backgroundPicture();
// The sizes the program icon holds.
inline constexpr int programIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
// The program icon: a bell on a dark round face, at 16, 32 and larger sizes.
QPixmap programIconPixmap(int size);
QIcon programIcon();
// The 10 x 10 sort marks of the list headers: 1 for descending, 2 for ascending.
QPixmap sortMark(int image);

} // namespace kiv::artwork
