// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/notifier.h"

#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QThread>
#include <QVariantMap>

#include <algorithm>

namespace kiv
{

namespace
{

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// As many descriptions as a notification shows without being cut.
constexpr int kNamedDescriptions = 3;

} // namespace

// What the notifiers hear from a bus connection arrives at a slot of this object. There is
// one for each connection, and it is never deleted: the bus's thread may still hand it a
// signal while a notifier goes, so it is the notifiers that come and go from its list.
class NotificationSignals : public QObject, protected QDBusContext
{
    Q_OBJECT
public:
    // The one of the connection, made and connected on first use.
    static NotificationSignals* of(QDBusConnection& connection)
    {
        // Kept to the end of the process, as the objects are.
        static auto* all = new QHash<QString, NotificationSignals*>;
        NotificationSignals*& one = (*all)[connection.name()];
        if (!one) {
            one = new NotificationSignals;
            // From any sender: the bus's tracking of a name's owner is not needed, as a
            // notifier takes only the server that gave the id.
            connection.connect(QString(), kPath, kService, QStringLiteral("ActionInvoked"), one,
                               SLOT(ActionInvoked(uint, QString)));
        }
        return one;
    }
    QList<QtNotifier*> listeners;
    std::function<void(QtNotifier*, const QString&, uint, const QString&)> deliver;
public slots:
    void ActionInvoked(uint id, const QString& key)
    {
        const QString sender = message().service();
        for (QtNotifier* listener : QList<QtNotifier*>(listeners))
            if (listeners.contains(listener) && deliver)
                deliver(listener, sender, id, key);
    }
};

QtNotifier::QtNotifier() : QtNotifier(QDBusConnection::sessionBus()) {}

QtNotifier::QtNotifier(const QDBusConnection& connection)
    : connection_(connection), replies_(std::make_unique<QObject>())
{
    if (!connection_.isConnected())
        return;
    signals_ = NotificationSignals::of(connection_);
    signals_->deliver = [](QtNotifier* notifier, const QString& sender, uint id,
                           const QString& key) { notifier->invoked(sender, id, key); };
    signals_->listeners << this;
}

QtNotifier::~QtNotifier()
{
    if (signals_)
        signals_->listeners.removeAll(this);
    withdrawAll();
}

void QtNotifier::withdrawAll()
{
    for (auto it = tagged_.begin(); it != tagged_.end(); ++it) {
        for (uint id : std::as_const(it->ids))
            close(id);
        it->ids.clear();
        it->servers.clear();
        it->withdrawn = it->sent;
    }
}

QDBusMessage QtNotifier::notifyCall(const QString& summary, const QString& body, uint replaces,
                                    Urgency urgency, const QList<Action>& actions) const
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // A server the bus starts on demand (mako, xfce4-notifyd) is started by the first call;
    // but for a program's last word (notifyAndWait) the call is not waited for, so its start
    // holds nothing up.
    call.setAutoStartService(true);
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), QStringLiteral("kiv")},
        // Critical (a ringing alarm): the server keeps it until the user has seen it, as the
        // alarm window does, and shows it over a full-screen window where it can. Normal
        // news goes when the server's time for it is up.
        {QStringLiteral("urgency"),
         QVariant::fromValue(uchar(urgency == Urgency::Critical ? 2 : 1))},
    };
    // Servers read the body as markup; a task's description is shown as it was typed.
    QStringList actionList;
    for (const Action& action : actions)
        actionList << action.key << action.label;
    call << QStringLiteral("kiv") << replaces << QStringLiteral("kiv") << summary
         << body.toHtmlEscaped() << actionList << hints << int(-1);
    return call;
}

void QtNotifier::notify(const QString& summary, const QString& body, const QString& tag,
                        Urgency urgency, const QList<Action>& actions)
{
    if (!connection_.isConnected())
        return;
    // A later notification of a tag takes the place of the one shown, so they never pile up.
    const auto shown = tag.isEmpty() ? tagged_.end() : tagged_.find(tag);
    const uint replaces =
        shown != tagged_.end() && !shown->ids.isEmpty() ? shown->ids.last() : uint(0);
    if (tag.isEmpty()) {
        // An action of an untagged notification could name nothing: it has none.
        connection_.send(notifyCall(summary, body, replaces, urgency));
        return;
    }
    const int serial = ++tagged_[tag].sent;
    if (actions.isEmpty()) {
        sendTagged(notifyCall(summary, body, replaces, urgency), tag, serial, replaces);
        return;
    }
    // Asked every time: the server that answers may have been replaced since.
    QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kService,
                                                      QStringLiteral("GetCapabilities"));
    ask.setAutoStartService(true);
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(ask), replies_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, replies_.get(),
                     [this, watcher, summary, body, tag, serial, replaces, urgency, actions] {
                         watcher->deleteLater();
                         // Withdrawn meanwhile: never shown.
                         if (serial <= tagged_[tag].withdrawn)
                             return;
                         const QDBusPendingReply<QStringList> reply = *watcher;
                         const bool offered =
                             !reply.isError() && reply.value().contains(QStringLiteral("actions"));
                         sendTagged(notifyCall(summary, body, replaces, urgency,
                                               offered ? actions : QList<Action>{}),
                                    tag, serial, replaces);
                     });
}

void QtNotifier::sendTagged(const QDBusMessage& call, const QString& tag, int serial, uint replaces)
{
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call), replies_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, replies_.get(),
                     [this, watcher, tag, serial, replaces] {
                         watcher->deleteLater();
                         const QDBusPendingReply<uint> reply = *watcher;
                         if (reply.isError())
                             return;
                         Tagged& entry = tagged_[tag];
                         if (serial <= entry.withdrawn)
                             close(reply.value());
                         else {
                             // The one replaced is gone, whatever id the server gave.
                             entry.ids.removeAll(replaces);
                             if (!entry.ids.contains(reply.value()))
                                 entry.ids << reply.value();
                             entry.servers[reply.value()] = reply.reply().service();
                         }
                     });
}

void QtNotifier::invoked(const QString& sender, uint id, const QString& key)
{
    if (!actionInvoked)
        return;
    for (auto it = tagged_.cbegin(); it != tagged_.cend(); ++it) {
        if (it->ids.contains(id) && it->servers.value(id) == sender) {
            // Copied: the handler may withdraw it, and more.
            const QString tag = it.key();
            actionInvoked(tag, key);
            return;
        }
    }
}

void QtNotifier::notifyAndWait(const QString& summary, const QString& body, Urgency urgency,
                               std::chrono::milliseconds wait)
{
    if (!connection_.isConnected())
        return;
    const QDBusMessage call = notifyCall(summary, body, 0, urgency);
    const QDBusMessage reply = connection_.call(call, QDBus::Block, int(wait.count()));
    // In the process's exit handlers Qt can no longer wait for an answer: libdbus refuses the
    // call (Qt reports it as out of memory) and it never leaves. Sent as it is, it leaves at
    // once.
    if (reply.type() == QDBusMessage::ErrorMessage &&
        reply.errorName() == QDBusError::errorString(QDBusError::NoMemory) &&
        connection_.send(call)) {
        // Qt's D-Bus thread writes it; the process ends right after this, so it is given a
        // moment to (nothing tells when the message has left).
        QThread::msleep(
            static_cast<unsigned long>(std::min(wait, std::chrono::milliseconds(500)).count()));
    }
}

void QtNotifier::withdraw(const QString& tag)
{
    const auto found = tagged_.find(tag);
    if (found == tagged_.end())
        return;
    for (uint id : std::as_const(found->ids))
        close(id);
    found->ids.clear();
    found->servers.clear();
    found->withdrawn = found->sent;
}

void QtNotifier::close(uint id)
{
    if (!connection_.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService,
                                                       QStringLiteral("CloseNotification"));
    // A server that has gone has nothing left on the screen to close.
    call.setAutoStartService(false);
    call << id;
    connection_.send(call);
}

QString missedNotificationBody(const QList<alarm::MissedLine>& lines)
{
    QStringList text{alarm::missedSummary(lines)};
    int named = 0;
    for (const alarm::MissedLine& line : lines) {
        if (line.description.isEmpty())
            continue;
        if (named == kNamedDescriptions) {
            text << QStringLiteral("…");
            break;
        }
        text << (line.time.isEmpty() ? line.description
                                     : QStringLiteral("%1 %2").arg(line.time, line.description));
        ++named;
    }
    return text.join(QLatin1Char('\n'));
}

} // namespace kiv

#include "notifier.moc"
