// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <span>

class QWidget;

namespace kiv::test
{

// A window or a control as the design places it, in the design's own unit, the twip (1/1440
// inch, 15 to a pixel at the usual density): left and top inside the window's client area,
// width and height. Written here from the design's text, not from the windows' code.
struct Place {
    const char* name;
    int left, top, width, height;
};

constexpr int kTwipsPerPixel = 15;

// The place in pixels, inside a window whose client area starts at origin.
constexpr QRect pixels(const Place& p, QPoint origin = {})
{
    return QRect(p.left / kTwipsPerPixel + origin.x(), p.top / kTwipsPerPixel + origin.y(),
                 p.width / kTwipsPerPixel, p.height / kTwipsPerPixel);
}

// Every number of a table is a whole number of pixels, so that no rounding rule is assumed.
constexpr bool wholePixels(std::span<const Place> table)
{
    for (const Place& p : table)
        if (p.left % kTwipsPerPixel || p.top % kTwipsPerPixel || p.width % kTwipsPerPixel ||
            p.height % kTwipsPerPixel)
            return false;
    return true;
}

// One table per window: the window first (its size; it is centred on the screen), then its
// controls by their names.
namespace design
{

// The main window: its client area and its visible controls.
inline constexpr Place mainWindow[] = {
    {"kiv", 0, 0, 10935, 6615},          {"ListView1", 0, 0, 10935, 5895},
    {"Label5", 4200, 5880, 2655, 255},   {"Command1", 0, 6240, 3255, 375},
    {"Command2", 3360, 6240, 3375, 375}, {"cmdmenu", 6840, 6240, 1815, 375},
    {"Command4", 8760, 6240, 2175, 375},
};
// Its hidden value labels, below the client area.
inline constexpr Place mainWindowValues[] = {
    {"Label4", 10200, 6840, 615, 375}, {"Label1", 360, 6840, 855, 375},
    {"Label2", 1320, 6840, 855, 375},  {"Label3", 2280, 6840, 855, 375},
    {"Label7", 8160, 6840, 855, 375},  {"Label8", 9240, 6840, 855, 375},
};

// The alarm window.
inline constexpr Place bell[] = {
    {"bell", 0, 0, 6735, 2295},
    {"Text1", 0, 0, 6735, 1695},
    {"Label1", 0, 1680, 6735, 135},
    {"Command1", 0, 1800, 6735, 495},
};

// The bell setup window: its client area and controls.
inline constexpr Place bellSetup[] = {
    {"bellsetup", 0, 0, 4350, 2220},     {"Label3", 120, 120, 1575, 255},
    {"Label1", 240, 360, 1935, 255},     {"Option1", 2520, 120, 855, 255},
    {"Option2", 2520, 480, 855, 255},    {"Option3", 2520, 840, 855, 195},
    {"Option4", 2520, 1200, 855, 195},   {"Command3", 3480, 120, 735, 1335},
    {"Label2", 120, 1320, 1815, 255},    {"Command2", 120, 1560, 2055, 495},
    {"Command1", 2280, 1560, 1935, 495},
};

// The new task window: its outer size, then the controls in its client area.
inline constexpr Place newTask[] = {
    {"newtask", 0, 0, 6285, 3000},       {"Text1", 0, 0, 6255, 1455},
    {"Option1", 120, 1560, 1335, 255},   {"Option2", 1440, 1560, 1095, 255},
    {"Option3", 2880, 1560, 975, 255},   {"Check1", 4920, 1560, 975, 255},
    {"DTPicker1", 120, 2040, 1335, 315}, {"Text2", 1560, 2040, 495, 285},
    {"Text3", 2280, 2040, 495, 285},     {"Frame1", 4320, 2040, 1815, 255},
    {"Command1", 120, 2520, 3735, 375},  {"Command2", 4320, 2520, 1815, 375},
};

// The task editor: its client area and controls.
inline constexpr Place kiv1[] = {
    {"kiv1", 0, 0, 9015, 2790},           {"task", 0, 0, 9015, 1335},
    {"d", 120, 1440, 1935, 315},          {"h", 2160, 1440, 735, 315},
    {"m", 3000, 1440, 615, 315},          {"b", 7920, 1440, 975, 255},
    {"DataCombo1", 120, 1920, 1935, 315}, {"Label4", 4320, 1800, 615, 255},
    {"Label1", 5160, 1800, 615, 255},     {"Label2", 6000, 1800, 615, 375},
    {"Label3", 6840, 1800, 495, 255},     {"Command2", 120, 2400, 3495, 375},
    {"Command3", 3720, 2400, 1335, 375},  {"Command1", 5160, 2400, 3735, 375},
};

static_assert(wholePixels(mainWindow) && wholePixels(mainWindowValues) && wholePixels(bell) &&
              wholePixels(bellSetup) && wholePixels(newTask) && wholePixels(kiv1));

} // namespace design

// The place named NAME in TABLE (a test's failure when there is none).
const Place& placeOf(std::span<const Place> table, const char* name);

// Where WINDOW differs from TABLE, one line per difference (empty: it is as the design has
// it): its size against the first row, each control found by its object name against the
// rows after it, inside a client area that starts at origin. With controlsOnly, the first
// row is a control too.
QString layoutDifferences(const QWidget* window, std::span<const Place> table, QPoint origin = {},
                          bool controlsOnly = false);

} // namespace kiv::test
