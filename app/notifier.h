#pragma once

#include "app/services.h"

#include <QDBusConnection>

namespace kiv
{

// Desktop notifications through org.freedesktop.Notifications on a D-Bus connection (the
// session bus unless told). The call is sent and never waited for: a server that is busy or
// missing holds nothing up. A server that is not running is not started for it.
class QtNotifier : public Notifier
{
public:
    QtNotifier();
    explicit QtNotifier(const QDBusConnection& connection);
    void notify(const QString& summary, const QString& body) override;

private:
    QDBusConnection connection_;
};

} // namespace kiv
