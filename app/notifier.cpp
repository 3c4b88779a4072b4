// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/notifier.h"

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

QtNotifier::QtNotifier() : QtNotifier(QDBusConnection::sessionBus()) {}

QtNotifier::QtNotifier(const QDBusConnection& connection)
    : connection_(connection), replies_(std::make_unique<QObject>())
{
}

QtNotifier::~QtNotifier()
{
    withdrawAll();
}

void QtNotifier::withdrawAll()
{
    for (auto it = tagged_.begin(); it != tagged_.end(); ++it) {
        for (uint id : std::as_const(it->ids))
            close(id);
        it->ids.clear();
        it->withdrawn = it->sent;
    }
}

QDBusMessage QtNotifier::notifyCall(const QString& summary, const QString& body, uint replaces,
                                    Urgency urgency) const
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
    call << QStringLiteral("kiv") << replaces << QStringLiteral("kiv") << summary
         << body.toHtmlEscaped() << QStringList() << hints << int(-1);
    return call;
}

void QtNotifier::notify(const QString& summary, const QString& body, const QString& tag,
                        Urgency urgency)
{
    if (!connection_.isConnected())
        return;
    // A later notification of a tag takes the place of the one shown, so they never pile up.
    const auto shown = tag.isEmpty() ? tagged_.end() : tagged_.find(tag);
    const uint replaces =
        shown != tagged_.end() && !shown->ids.isEmpty() ? shown->ids.last() : uint(0);
    const QDBusMessage call = notifyCall(summary, body, replaces, urgency);
    if (tag.isEmpty()) {
        connection_.send(call);
        return;
    }
    const int serial = ++tagged_[tag].sent;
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
                         }
                     });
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
