// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/qttray.h"

#include "app/x11.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>

namespace kiv
{

namespace
{

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
// A watcher that has not answered is asked again this often: it may only have been busy.
constexpr int kDeafRetryMs = 30000;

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

bool TrayPresence::available() const
{
    if (qtChoseStatusNotifier)
        return *qtChoseStatusNotifier ? watcherOwned && watcherAnswered && hostRegistered
                                      : xembedManager;
    return qtMayDecide() && ((watcherAnswered && hostRegistered) || xembedManager);
}

// The asking and listening behind QtTrayHost.
class TrayWatch : public QObject
{
    Q_OBJECT
public:
    TrayWatch(TrayHost& host, const QDBusConnection& bus, bool watchXEmbed) : host_(host), bus_(bus)
    {
        if (bus_.isConnected())
            watchStatusNotifier();
        else
            state.ownerKnown = true;
        if (watchXEmbed)
            xembed_ = std::make_unique<x11::TraySelection>(
                [this](bool owned) { update([this, owned] { state.xembedManager = owned; }); });
    }
    ~TrayWatch() override
    {
        if (bus_.isConnected()) {
            bus_.disconnect(QString(), kWatcherPath, kWatcher,
                            QStringLiteral("StatusNotifierHostRegistered"), this,
                            SLOT(hostRegistered()));
            bus_.disconnect(QString(), kWatcherPath, kWatcher,
                            QStringLiteral("StatusNotifierHostUnregistered"), this,
                            SLOT(hostUnregistered()));
        }
    }

    TrayPresence state;

private slots:
    void hostRegistered()
    {
        // A signal is an answer: the owner is alive.
        update([this] {
            if (state.watcherOwned) {
                state.watcherAnswered = true;
                state.hostRegistered = true;
            }
        });
    }
    void hostUnregistered() { askHost(); }

private:
    void watchStatusNotifier()
    {
        auto* owners =
            new QDBusServiceWatcher(kWatcher, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(owners, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& owner) {
                    ownerIs(!owner.isEmpty());
                });
        bus_.connect(QString(), kWatcherPath, kWatcher,
                     QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(hostRegistered()));
        bus_.connect(QString(), kWatcherPath, kWatcher,
                     QStringLiteral("StatusNotifierHostUnregistered"), this,
                     SLOT(hostUnregistered()));
        // The bus itself answers this one, but not even it is waited for.
        QDBusMessage hasOwner = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        hasOwner << kWatcher;
        const int asked = generation_;
        onReply(bus_.asyncCall(hasOwner), [this, asked](const QDBusMessage& reply) {
            // An owner change seen meanwhile is newer than this answer.
            if (asked == generation_ && reply.type() == QDBusMessage::ReplyMessage)
                ownerIs(reply.arguments().value(0).toBool());
        });
    }

    void ownerIs(bool owned)
    {
        update([this, owned] {
            ++generation_;
            state.ownerKnown = true;
            state.watcherOwned = owned;
            state.watcherAnswered = false;
            state.hostRegistered = false;
        });
        if (owned)
            askHost();
    }

    void askHost()
    {
        if (!state.watcherOwned)
            return;
        QDBusMessage get = QDBusMessage::createMethodCall(
            kWatcher, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        get << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
        get.setAutoStartService(false);
        const int asked = generation_;
        onReply(bus_.asyncCall(get), [this, asked](const QDBusMessage& reply) {
            if (asked != generation_)
                return;
            if (reply.type() == QDBusMessage::ErrorMessage &&
                (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
                 reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout"))) {
                // Deaf: no tray from it until it answers or another owner comes.
                QTimer::singleShot(kDeafRetryMs, this, [this, asked] {
                    if (asked == generation_ && !state.watcherAnswered)
                        askHost();
                });
                return;
            }
            update([this, &reply] {
                state.watcherAnswered = true;
                if (reply.type() == QDBusMessage::ReplyMessage)
                    state.hostRegistered =
                        qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant().toBool();
                else
                    state.hostRegistered = false;
            });
        });
    }

    template <class F> void onReply(const QDBusPendingCall& call, F&& handle)
    {
        auto* watcher = new QDBusPendingCallWatcher(call, this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [watcher, handle = std::forward<F>(handle)] {
                    watcher->deleteLater();
                    handle(watcher->reply());
                });
    }

    // Changes the state and tells the host's listener when the answer of isAvailable changed.
    template <class F> void update(F&& change)
    {
        const bool before = state.available();
        change();
        if (state.available() != before && host_.onAvailabilityChanged)
            host_.onAvailabilityChanged();
    }

    TrayHost& host_;
    QDBusConnection bus_;
    // Counts the watcher's owners: an answer of an earlier one is not this one's.
    int generation_ = 0;
    // The XEmbed manager selection, on X11.
    std::unique_ptr<x11::TraySelection> xembed_;
};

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

QtTrayHost::QtTrayHost()
    : QtTrayHost(QDBusConnection::sessionBus(),
                 QGuiApplication::platformName() == QLatin1String("xcb"))
{
}

QtTrayHost::QtTrayHost(const QDBusConnection& bus, bool watchXEmbed)
    : watch_(std::make_unique<TrayWatch>(*this, bus, watchXEmbed))
{
}

QtTrayHost::~QtTrayHost() = default;

bool QtTrayHost::isAvailable() const
{
    return watch_->state.available();
}

const TrayPresence& QtTrayHost::state() const
{
    return watch_->state;
}

std::unique_ptr<NotifyIcon> QtTrayHost::createIcon()
{
    // Qt's first icon makes its one choice, asking the watcher as this state did.
    TrayPresence& state = watch_->state;
    if (!state.qtChoseStatusNotifier)
        state.qtChoseStatusNotifier = state.watcherAnswered && state.hostRegistered;
    return std::make_unique<QtNotifyIcon>(*state.qtChoseStatusNotifier);
}

} // namespace kiv

#include "qttray.moc"
