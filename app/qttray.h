// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "kit/tray.h"

#include <QDBusConnection>
#include <QSystemTrayIcon>
#include <memory>
#include <optional>

namespace kiv
{

// What is known about the desktop's trays at one moment, and what Qt may be asked of then.
struct TrayPresence {
    // org.kde.StatusNotifierWatcher on the session bus: the bus said whether it has an owner
    // (or there is no bus), it has one, the owner has answered since it took the name, and it
    // said (or signalled) that a host is registered.
    bool ownerKnown = false;
    bool watcherOwned = false;
    bool watcherAnswered = false;
    bool hostRegistered = false;
    // The XEmbed manager selection _NET_SYSTEM_TRAY_Sn has an owner.
    bool xembedManager = false;
    // Qt decides once per process, at its first tray icon, between StatusNotifierItem and
    // XEmbed, and asks the watcher synchronously to do so. Empty until then.
    std::optional<bool> qtChoseStatusNotifier;

    // Whether Qt's decision can be made now without waiting on a watcher that does not
    // answer.
    bool qtMayDecide() const { return ownerKnown && (!watcherOwned || watcherAnswered); }
    // A tray that an icon made now would be shown in.
    bool available() const;
};

class TrayWatch;

// The notification area through QSystemTrayIcon. It follows the trays' coming and going for
// the whole run (the watcher's owner changing, its host registering, the XEmbed manager
// selection getting an owner), and asks only asynchronously: a watcher that never answers
// holds nothing up, it only counts as no tray.
class QtTrayHost : public TrayHost
{
public:
    // On the session bus; the XEmbed selection is watched when Qt runs on X11.
    QtTrayHost();
    QtTrayHost(const QDBusConnection& bus, bool watchXEmbed);
    ~QtTrayHost() override;
    bool isAvailable() const override;
    std::unique_ptr<NotifyIcon> createIcon() override;
    const TrayPresence& state() const;

private:
    std::unique_ptr<TrayWatch> watch_;
};

// What a platform activation means here. A StatusNotifierItem host's left click (Activate,
// reported as Trigger) is its way to open the program; in an XEmbed tray a single click
// comes before every double-click and means nothing.
NotifyIcon::Activation trayActivation(QSystemTrayIcon::ActivationReason reason,
                                      bool statusNotifierHost);

} // namespace kiv
