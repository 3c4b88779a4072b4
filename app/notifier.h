// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm/missed.h"
#include "kit/services.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <chrono>
#include <memory>

namespace kiv
{

class NotificationSignals;

// Desktop notifications through org.freedesktop.Notifications on a D-Bus connection (the
// session bus unless told). No call is ever waited for: a server that is busy, missing or
// still being started by the bus holds nothing up. The id a server gives a tagged
// notification arrives later, and a withdrawal asked for meanwhile waits for it.
class QtNotifier : public Notifier
{
public:
    QtNotifier();
    explicit QtNotifier(const QDBusConnection& connection);
    ~QtNotifier() override;
    // A notification with actions first asks the server for its capabilities (not waited
    // for either): the actions go with it only where the server announces "actions".
    void notify(const QString& summary, const QString& body, const QString& tag = {},
                Urgency urgency = Urgency::Normal, const QList<Action>& actions = {}) override;
    void withdraw(const QString& tag) override;
    // For a program that is ending: an untagged notification whose call is waited for, at
    // most for `wait`, so that it has left before the process has; also from an exit handler.
    void notifyAndWait(const QString& summary, const QString& body, Urgency urgency,
                       std::chrono::milliseconds wait);
    // Takes every tagged notification still shown off the screen: what a program that has
    // ended told is out of date. The destructor does it.
    void withdrawAll();

private:
    QDBusMessage notifyCall(const QString& summary, const QString& body, uint replaces,
                            Urgency urgency, const QList<Action>& actions = {}) const;
    // Sends a tagged notification's call, the serial'th of its tag, and keeps the id.
    void sendTagged(const QDBusMessage& call, const QString& tag, int serial, uint replaces);
    void close(uint id);
    // A server's ActionInvoked: an action of a notification still shown is the program's.
    void invoked(const QString& sender, uint id, const QString& key);
    QDBusConnection connection_;
    // Receives the servers' answers; none arrives after it is gone.
    std::unique_ptr<QObject> replies_;
    // Hands this notifier the server's ActionInvoked while it is alive.
    NotificationSignals* signals_ = nullptr;
    struct Tagged {
        QList<uint> ids;              // shown by the server, not yet withdrawn
        QHash<uint, QString> servers; // the unique bus name of the server that gave each id
        int sent = 0;                 // Notify calls made with the tag
        int withdrawn = 0;            // of those, the ones a withdrawal covers
    };
    QHash<QString, Tagged> tagged_;
};

// The actions of a ringing alarm's notification: "In 10 minutes" and "Done".
inline constexpr auto kActionRemind10 = "remind-10";
inline constexpr auto kActionDone = "done";
// The missed-alarm notification: its summary, then the first descriptions. Its tag: "OK"
// withdraws it, and a later report replaces it.
inline constexpr auto kMissedTitle = "Missed alarms";
inline constexpr auto kMissedTag = "missed";
// The tag of a sync's failure: withdrawn when the sync works again.
inline constexpr auto kSyncTag = "sync";
QString missedNotificationBody(const QList<alarm::MissedLine>& lines);

} // namespace kiv
