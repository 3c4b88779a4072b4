// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>

class QWidget;

// The program's one place that speaks to the X server itself (xcb), beside what Qt does. Each
// call does nothing when Qt does not run on X11.
namespace kiv::x11
{

// Qt runs on X11 and its connection to the X server has broken (the server went away).
bool connectionBroken();

// Sets the ICCCM urgency hint (WM_HINTS) of a shown window. Qt's alert sets only
// _NET_WM_STATE_DEMANDS_ATTENTION, which XWayland's window manager (sway's) does not read;
// WM_HINTS' urgency it does, and panels and window managers on plain X11 read both.
void setUrgencyHint(QWidget* window);

// Follows the owner of the XEmbed tray manager selection (_NET_SYSTEM_TRAY_Sn of the
// display's screen) for as long as it lives. No polling: a new manager announces itself with
// a MANAGER message to the root window, and the one that goes away destroys its window.
class TraySelection
{
public:
    // Tells whether the selection has an owner: once at the start, then at each change.
    explicit TraySelection(std::function<void(bool owned)> changed);
    ~TraySelection();
    TraySelection(const TraySelection&) = delete;
    TraySelection& operator=(const TraySelection&) = delete;

private:
    class Watch;
    std::unique_ptr<Watch> watch_;
};

} // namespace kiv::x11
