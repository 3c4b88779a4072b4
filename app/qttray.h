#pragma once

#include "app/tray.h"

namespace kiv
{

// The notification area through QSystemTrayIcon.
class QtTrayHost : public TrayHost
{
public:
    bool isAvailable() const override;
    std::unique_ptr<NotifyIcon> createIcon() override;
};

} // namespace kiv
