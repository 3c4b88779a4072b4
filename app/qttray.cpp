#include "app/qttray.h"

#include <QSystemTrayIcon>

namespace kiv
{

namespace
{

class QtNotifyIcon : public NotifyIcon
{
public:
    QtNotifyIcon()
    {
        // Queued: the receiver may hide the icon, which destroys the widget that is still
        // inside its mouse handler on X11.
        QObject::connect(
            &icon_, &QSystemTrayIcon::activated, &icon_,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (onActivated)
                    onActivated(map(reason));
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

private:
    static Activation map(QSystemTrayIcon::ActivationReason reason)
    {
        switch (reason) {
        case QSystemTrayIcon::DoubleClick:
            return Activation::DoubleClick;
        case QSystemTrayIcon::Context:
            return Activation::Context;
        default:
            return Activation::Other;
        }
    }

    QSystemTrayIcon icon_;
};

} // namespace

bool QtTrayHost::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

std::unique_ptr<NotifyIcon> QtTrayHost::createIcon()
{
    return std::make_unique<QtNotifyIcon>();
}

} // namespace kiv
