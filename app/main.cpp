// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/app.h"
#include "app/notifier.h"
#include "app/qtservices.h"
#include "app/qttray.h"
#include "app/singleinstance.h"
#include "app/soundplayer.h"
#include "app/timerwake.h"
#include "app/x11.h"
#include "base/error.h"
#include "setup/programfolder.h"

#include <QApplication>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <unistd.h>

namespace
{

// In a Wayland session that also runs XWayland, kiv uses XWayland: there it can centre its
// windows and bring a ringing alarm to the front, which a Wayland client cannot do itself.
// Without XWayland it is a Wayland client. Either falls back to the other when it does not
// answer; a platform the user chose for Qt is kept.
void chooseDisplay()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") ||
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return;
    qputenv("QT_QPA_PLATFORM",
            qEnvironmentVariableIsEmpty("DISPLAY") ? "wayland;xcb" : "xcb;wayland");
}

// Qt ends the process with exit(1) when the X server's connection breaks. In a Wayland
// session that is XWayland going away while the compositor runs on: kiv starts again in its
// place (the same program folder, its alarms loaded afresh), as a Wayland client if it can,
// so that the alarms go on ringing. Anywhere else it says why it ended.
struct DisplayLoss {
    std::function<void()> releaseInstance;
    QByteArray program;
    char** argv = nullptr;
    std::chrono::steady_clock::time_point started;
    kiv::QtNotifier* notifier = nullptr;
};
DisplayLoss displayLoss;

// A start that loses its display at once again is not started a third time.
constexpr std::chrono::seconds kShortestRun{10};

void afterDisplayLoss()
{
    if (!displayLoss.argv || !kiv::x11::connectionBroken())
        return;
    std::fflush(nullptr);
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (wayland && std::chrono::steady_clock::now() - displayLoss.started >= kShortestRun) {
        std::fprintf(stderr, "kiv: the X display is gone; starting again on Wayland\n");
        if (displayLoss.releaseInstance)
            displayLoss.releaseInstance();
        qputenv("QT_QPA_PLATFORM", "wayland;xcb");
        execv(displayLoss.program.constData(), displayLoss.argv);
        std::fprintf(stderr, "kiv: could not start again: %s\n", std::strerror(errno));
    }
    std::fprintf(stderr, "kiv: the X display is gone; kiv has ended and rings no alarm until "
                         "it is started again\n");
    std::fflush(nullptr);
    // Also on the desktop, where a notification server is left to show it; waited for a
    // moment only, since nothing else is left to do. Normal urgency: critical is for a ringing
    // alarm, and this one is news to read, not an alarm.
    if (displayLoss.notifier)
        displayLoss.notifier->notifyAndWait(
            QStringLiteral("kiv has ended"),
            QStringLiteral("Its display is gone: no alarm rings until kiv is started again."),
            kiv::Notifier::Urgency::Normal, std::chrono::seconds(1));
}

} // namespace

int main(int argc, char* argv[])
{
    // One heap for all of kiv's threads. They allocate little (the database's check at the
    // start, the readers of X and D-Bus, two paint threads), and a heap of a thread's own
    // keeps the pages it once took: the check's, about 250 KB, for as long as kiv runs.
    mallopt(M_ARENA_MAX, 1);
    chooseDisplay();
    QApplication application(argc, argv);
    displayLoss.program = QFile::encodeName(QCoreApplication::applicationFilePath());
    displayLoss.argv = argv;
    displayLoss.started = std::chrono::steady_clock::now();
    // Made before the handler is registered: Qt closes the session bus in its clean-up at
    // exit, and what was first opened after the handler's registration is closed before the
    // handler runs.
    kiv::QtNotifier notifier;
    displayLoss.notifier = &notifier;
    const auto forgetNotifier = qScopeGuard([] { displayLoss.notifier = nullptr; });
    std::atexit(afterDisplayLoss);
    QApplication::setApplicationName(QStringLiteral("kiv"));
    QApplication::setDesktopFileName(QStringLiteral("kiv"));
    // Hidden and unloaded windows never end the program; only "&Exit" does.
    QApplication::setQuitOnLastWindowClosed(false);
    kiv::limitPaintThreads();

    kiv::QtMessageBox messages;
    // A folder holding kiv.mdb beside the executable is a portable program folder; an
    // installed program keeps each user's tasks in the user's data folder.
    QString folder;
    try {
        folder = kiv::setup::chooseProgramFolder(
            QApplication::applicationDirPath(),
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    } catch (const kiv::Error& error) {
        std::fprintf(stderr, "kiv: %s\n", error.what());
        messages.show(error.message(), kiv::MessageBox::Icon::Critical,
                      kiv::MessageBox::Buttons::Ok);
        return 1;
    }

    // A second start only brings the running program forward.
    // Its socket and lock in the session's runtime folder, where only this user reaches them.
    kiv::SingleInstance instance(folder, qEnvironmentVariable("XDG_RUNTIME_DIR"));
    if (!instance.claim())
        return 0;
    displayLoss.releaseInstance = [&instance] { instance.release(); };
    kiv::SystemClock clock;
    kiv::SoundPlayer sound(folder);
    kiv::TimerWake wake;
    kiv::Services services;
    services.clock = &clock;
    services.wake = &wake;
    services.messages = &messages;
    services.sound = &sound;
    services.notifier = &notifier;
    // The session's compositor decides how a window comes back on top, also under XWayland.
    services.remapToRaise = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    kiv::QtTrayHost tray;
    services.tray = &tray;
    // Only for a failure; "&Exit" returns from the event loop below.
    services.exit = [&instance](int status) {
        instance.release();
        std::fflush(nullptr);
        std::_Exit(status);
    };

    services.databaseReplaced = [&instance] { instance.follow(); };
    kiv::App app(folder, services);
    instance.onRequest = [&app] { app.bringBack(); };
    app.fatalGuard([&] { app.Main(); });
    return QApplication::exec();
}
