// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QString>
#include <functional>
#include <memory>

class QMenu;

// The desktop's notification area, behind an interface so that tests can press on an icon
// that no shell ever sees.
namespace kiv
{

// One icon in the notification area. Destroying it takes it off the desktop.
class NotifyIcon
{
public:
    // What the user did on the icon, as far as the program cares.
    enum class Activation {
        DoubleClick, // left-button double-click
        Activate,    // the host's activation: a StatusNotifierItem host's left click
        Context,     // right-button press
        Other,       // single left click, middle button, anything else
    };
    virtual ~NotifyIcon() = default;
    virtual void show(const QIcon& icon, const QString& toolTip) = 0;
    virtual void hide() = 0;
    virtual bool isShown() const = 0;
    // The icon's menu, for a host that draws the menu itself (a StatusNotifierItem host);
    // elsewhere the program opens it on Context. The menu outlives the icon.
    virtual void setMenu(QMenu* /*menu*/) {}

    // Called from the event loop, never from inside the platform's own mouse handling, so
    // the receiver may hide or destroy the icon.
    std::function<void(Activation)> onActivated;
};

class TrayHost
{
public:
    virtual ~TrayHost() = default;
    // False on a desktop without a notification area (right now; it may come later).
    virtual bool isAvailable() const = 0;
    // A new, hidden icon.
    virtual std::unique_ptr<NotifyIcon> createIcon() = 0;

    // Called from the event loop when isAvailable() changes: a tray appeared or went away.
    std::function<void()> onAvailabilityChanged;
};

} // namespace kiv
