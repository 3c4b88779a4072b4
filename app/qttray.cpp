#include "app/qttray.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QMenu>

namespace kiv
{

namespace
{

// The test Qt makes once, when it first needs a tray, to choose StatusNotifierItem over
// XEmbed: a watcher on the session bus with a host registered.
bool statusNotifierHost()
{
    static const bool host = [] {
        const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || !bus.interface()->isServiceRegistered(watcher))
            return false;
        QDBusInterface watcherObject(watcher, QStringLiteral("/StatusNotifierWatcher"), watcher,
                                     bus);
        return watcherObject.isValid() &&
               watcherObject.property("IsStatusNotifierHostRegistered").toBool();
    }();
    return host;
}

class QtNotifyIcon : public NotifyIcon
{
public:
    explicit QtNotifyIcon(bool statusNotifier) : statusNotifier_(statusNotifier)
    {
        // Queued: the receiver may hide the icon, which destroys the widget that is still
        // inside its mouse handler on X11.
        QObject::connect(
            &icon_, &QSystemTrayIcon::activated, &icon_,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (onActivated)
                    onActivated(trayActivation(reason, statusNotifier_));
            },
            Qt::QueuedConnection);
    }

    void show(const QIcon& icon, const QString& toolTip) override
    {
        icon_.setIcon(icon);
        icon_.setToolTip(toolTip);
        icon_.show();
    }
    void hide() override { icon_.hide(); }
    bool isShown() const override { return icon_.isVisible(); }

    void setMenu(QMenu* menu) override
    {
        // Qt exports a context menu to a StatusNotifierItem host as dbusmenu; in an XEmbed
        // tray it would open it by itself on every right press, beside the program's own.
        // The host gets a menu of its own with the same actions, so that the program's menu
        // stays an ordinary pop-up.
        if (!statusNotifier_ || !menu)
            return;
        exported_ = std::make_unique<QMenu>();
        exported_->addActions(menu->actions());
        icon_.setContextMenu(exported_.get());
    }

private:
    bool statusNotifier_;
    std::unique_ptr<QMenu> exported_;
    QSystemTrayIcon icon_;
};

} // namespace

NotifyIcon::Activation trayActivation(QSystemTrayIcon::ActivationReason reason,
                                      bool statusNotifierHost)
{
    switch (reason) {
    case QSystemTrayIcon::DoubleClick:
        return NotifyIcon::Activation::DoubleClick;
    case QSystemTrayIcon::Context:
        return NotifyIcon::Activation::Context;
    case QSystemTrayIcon::Trigger:
        return statusNotifierHost ? NotifyIcon::Activation::Activate
                                  : NotifyIcon::Activation::Other;
    default:
        return NotifyIcon::Activation::Other;
    }
}

bool QtTrayHost::isAvailable() const
{
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    statusNotifierHost();
    return available;
}

std::unique_ptr<NotifyIcon> QtTrayHost::createIcon()
{
    return std::make_unique<QtNotifyIcon>(statusNotifierHost());
}

} // namespace kiv
