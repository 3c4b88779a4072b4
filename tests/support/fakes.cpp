// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/fakes.h"

#include "alarm/expanderlibrary.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

namespace kiv::test
{

MessageBox::Answer FakeMessageBox::show(const QString& text, Icon icon, Buttons buttons)
{
    // Recorded before onShow runs, so the hook finds this box in the list. The answer is taken
    // only afterwards: the hook can still queue one, and a box shown from inside it takes its
    // answer first.
    shown << Shown{text, icon, buttons};
    if (onShow)
        onShow(shown.last());
    if (answers_.isEmpty())
        return Answer::Ok;
    return answers_.takeFirst();
}

QStringList FakeMessageBox::texts() const
{
    QStringList list;
    for (const auto& s : shown)
        list << s.text;
    return list;
}

FakeNotifyIcon::~FakeNotifyIcon()
{
    // Keeps the tray's list free of dead pointers; the tray must therefore outlive its icons.
    host_.icons.removeOne(this);
}

void FakeNotifyIcon::show(const QIcon& newIcon, const QString& newToolTip)
{
    icon = newIcon;
    toolTip = newToolTip;
    shown = true;
}

std::unique_ptr<NotifyIcon> FakeTray::createIcon()
{
    // The caller owns the icon; the tray keeps a plain pointer for the tests to look at.
    auto icon = std::make_unique<FakeNotifyIcon>(*this);
    icons << icon.get();
    ++created;
    return icon;
}

QList<FakeNotifyIcon*> FakeTray::shownIcons() const
{
    QList<FakeNotifyIcon*> list;
    for (FakeNotifyIcon* icon : icons)
        if (icon->shown)
            list << icon;
    return list;
}

Fixture::~Fixture()
{
    // The program ends while the fakes it points to still exist, and before the flush, which then
    // also deletes what its end left to deleteLater.
    app_.reset();
    flushDeletes();
}

App& Fixture::app()
{
    if (!app_) {
        Services services;
        services.clock = &clock;
        services.messages = &messages;
        services.sound = &sound;
        services.notifier = &notifier;
        services.tray = &tray;
        // Read when the program is built: a wake set later counts only after restart().
        services.wake = wake;
        services.expander = []() -> const alarm::Expander& {
            return alarm::ExpanderLibrary::load(QStringLiteral(KIVRECUR_PATH));
        };
        services.exit = [this](int code) {
            exitCodes << code;
            if (exitUnwinds)
                throw Exited{code};
        };
        app_ = std::make_unique<App>(folder(), services);
    }
    return *app_;
}

void Fixture::restart()
{
    // The fakes stay, so the clock's time and all records carry over to the next program.
    app_.reset();
    flushDeletes();
}

void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int runUntilEnd(const std::function<void()>& body, int timeoutMs)
{
    QObject context;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &context, [] { QCoreApplication::exit(-1); });
    guard.start(timeoutMs);
    // Started from inside the loop, because an exit called before exec() would be lost. The guard
    // needs a running loop too: it cannot interrupt a body that blocks.
    QTimer::singleShot(0, &context, body);
    return QCoreApplication::exec();
}

} // namespace kiv::test
