// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/app.h"
#include "kit/services.h"
#include "kit/tray.h"
#include "support/corefakes.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace kiv::test
{

// The box a task saved by "Create Task" is told with.
inline const QString kTaskAdded =
    QStringLiteral("Task added to database successfully. Now you can forget about this task.");

// Message boxes answered in advance; every box shown is recorded.
class FakeMessageBox : public MessageBox
{
public:
    struct Shown {
        QString text;
        Icon icon;
        Buttons buttons;
    };
    Answer show(const QString& text, Icon icon, Buttons buttons) override;
    void setNextAnswer(Answer answer) { answers_ << answer; }
    // Runs while a box is "open" (before it returns), as a user could act meanwhile.
    std::function<void(const Shown&)> onShow;

    QList<Shown> shown;
    QStringList texts() const;

private:
    QList<Answer> answers_;
};

// Records every desktop notification.
class FakeNotifier : public Notifier
{
public:
    void notify(const QString& summary, const QString& body, const QString& tag, Urgency urgency,
                const QList<Action>& offered) override
    {
        sent << QStringList{summary, body};
        tags << tag;
        urgencies << urgency;
        actions << offered;
    }
    void withdraw(const QString& tag) override { withdrawn << tag; }
    QList<QStringList> sent;
    QStringList tags;
    QList<Urgency> urgencies;
    QList<QList<Action>> actions;
    QStringList withdrawn;
};

// A notification area that is there unless a test says otherwise; its icons are never drawn.
class FakeTray;
class FakeNotifyIcon : public NotifyIcon
{
public:
    explicit FakeNotifyIcon(FakeTray& host) : host_(host) {}
    ~FakeNotifyIcon() override;
    void show(const QIcon& icon, const QString& toolTip) override;
    void hide() override { shown = false; }
    bool isShown() const override { return shown; }
    void setMenu(QMenu* m) override { menu = m; }
    // What the user does on the icon.
    void activate(Activation reason)
    {
        if (onActivated)
            onActivated(reason);
    }

    bool shown = false;
    QIcon icon;
    QString toolTip;
    QMenu* menu = nullptr;

private:
    FakeTray& host_;
};

class FakeTray : public TrayHost
{
public:
    bool isAvailable() const override { return available; }
    std::unique_ptr<NotifyIcon> createIcon() override;
    // A tray that appears or goes while the program runs.
    void setAvailable(bool now)
    {
        available = now;
        if (onAvailabilityChanged)
            onAvailabilityChanged();
    }
    // The icons shown right now; a desktop would draw each of them.
    QList<FakeNotifyIcon*> shownIcons() const;

    bool available = true;
    // Every icon object alive, shown or not.
    QList<FakeNotifyIcon*> icons;
    int created = 0;
};

// What the test's exit service throws: it ends the handler that ended the program, as the
// end of the process would.
struct Exited {
    int code = 0;
};

// The program over a task folder, with fake services.
class Fixture : public TaskFolder
{
public:
    Fixture() = default;
    ~Fixture();
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    // The program over this folder, with fake services. exitCodes records App exits; each
    // exit then throws Exited.
    App& app();
    // The program ended and started again over the same folder (the next app() is new).
    void restart();
    FakeClock clock;
    FakeMessageBox messages;
    FakeSound sound;
    FakeNotifier notifier;
    FakeTray tray;
    // Given to the program when set before app(); without it the program polls all the time.
    FakeWake* wake = nullptr;
    QList<int> exitCodes;
    // Qt's widgets are built without exceptions: an exit reached through a widget's own event
    // handler (a key on a menu) must return instead, or the handler's locals leak.
    bool exitUnwinds = true;

private:
    std::unique_ptr<App> app_;
};

// Finds a window's child by objectName.
template <class T> T* child(QWidget* window, const char* name)
{
    return window ? window->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// Runs the deferred deletes of unloaded windows.
void flushDeletes();

// Runs the application's event loop, as main does, with body called from it, until the
// program ends it: its status, or -1 when it has not ended within timeoutMs.
int runUntilEnd(const std::function<void()>& body, int timeoutMs = 5000);

} // namespace kiv::test
