#pragma once

#include "app/tray.h"

#include <QSystemTrayIcon>

namespace kiv
{

// The notification area through QSystemTrayIcon.
class QtTrayHost : public TrayHost
{
public:
    bool isAvailable() const override;
    std::unique_ptr<NotifyIcon> createIcon() override;
};

// What a platform activation means here. A StatusNotifierItem host's left click (Activate,
// reported as Trigger) is its way to open the program; in an XEmbed tray a single click
// comes before every double-click and means nothing.
NotifyIcon::Activation trayActivation(QSystemTrayIcon::ActivationReason reason,
                                      bool statusNotifierHost);

} // namespace kiv
