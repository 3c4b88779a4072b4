// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm/clock.h"
#include "alarm/sound.h"

#include <QList>
#include <QString>
#include <functional>

// The platform services the windows use, each behind a small interface so that tests can
// answer message boxes in advance and see what was sent. The clock and the sound, which the
// scheduler uses too, are the core's own (alarm/).
namespace kiv
{

inline constexpr auto kAppTitle = "ZarvikTaskReminder";

class MessageBox
{
public:
    enum class Icon { None, Critical, Information };
    enum class Buttons { Ok, OkCancel };
    enum class Answer { Ok, Cancel };
    virtual ~MessageBox() = default;
    // Modal; the caption is always the application title.
    virtual Answer show(const QString& text, Icon icon, Buttons buttons = Buttons::Ok) = 0;
};

// Desktop notifications: seen on another workspace or over a full-screen window. Without a
// notification server nothing happens and nothing fails.
class Notifier
{
public:
    // Critical only while an alarm rings: servers keep those on the screen until closed.
    enum class Urgency { Normal, Critical };
    virtual ~Notifier() = default;
    // A button the server may show on a notification: the key it is reported by, its label.
    struct Action {
        QString key;
        QString label;
        bool operator==(const Action&) const = default;
    };
    // A notification with a tag (an alarm's task id, kMissedTag, kSyncTag) can be taken off
    // the screen again, and a later one with the same tag takes its place. A tagged one may
    // offer actions: shown where the server says it can, else it is shown without them.
    virtual void notify(const QString& summary, const QString& body, const QString& tag = {},
                        Urgency urgency = Urgency::Normal, const QList<Action>& actions = {}) = 0;
    // Takes every notification sent with this tag off the screen, also one whose server has
    // not yet said which it is.
    virtual void withdraw(const QString& tag) = 0;
    // Set by the program: the user chose the action with this key on a notification of
    // this tag that is still shown.
    std::function<void(const QString& tag, const QString& key)> actionInvoked;
};

} // namespace kiv
