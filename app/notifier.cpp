#include "app/notifier.h"

#include <QDBusMessage>
#include <QVariantMap>

namespace kiv
{

QtNotifier::QtNotifier() : QtNotifier(QDBusConnection::sessionBus()) {}

QtNotifier::QtNotifier(const QDBusConnection& connection) : connection_(connection) {}

void QtNotifier::notify(const QString& summary, const QString& body)
{
    if (!connection_.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Activating a server that is not running would put a stranger's windows on screen in
    // the middle of a ring; desktops that have one keep it running.
    call.setAutoStartService(false);
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), QStringLiteral("kiv")},
        // Critical: the server keeps it until the user has seen it, as the alarm window does.
        {QStringLiteral("urgency"), QVariant::fromValue(uchar(2))},
    };
    // Servers read the body as markup; a task's description is shown as it was typed.
    call << QStringLiteral("kiv") << uint(0) << QStringLiteral("kiv") << summary
         << body.toHtmlEscaped() << QStringList() << hints << int(-1);
    // The reply (an id, or an error when no server owns the name) is not needed.
    connection_.send(call);
}

} // namespace kiv
