#include "app/app.h"
#include "app/notifier.h"
#include "app/qtservices.h"
#include "app/qttray.h"
#include "app/singleinstance.h"
#include "app/soundplayer.h"
#include "store/error.h"
#include "store/folder.h"

#include <QApplication>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>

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

} // namespace

int main(int argc, char* argv[])
{
    chooseDisplay();
    QApplication application(argc, argv);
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
        folder = kiv::store::chooseProgramFolder(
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
    kiv::SystemClock clock;
    kiv::SoundPlayer sound(folder);
    kiv::QtNotifier notifier;
    kiv::Services services;
    services.clock = &clock;
    services.messages = &messages;
    services.sound = &sound;
    services.notifier = &notifier;
    // The session's compositor decides how a window comes back on top, also under XWayland.
    services.remapToRaise = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    kiv::QtTrayHost tray;
    services.tray = &tray;
    services.exit = [&instance](int status) {
        instance.release();
        std::fflush(nullptr);
        std::_Exit(status);
    };

    kiv::App app(folder, services);
    instance.onRequest = [&app] { kiv::bringBack(app); };
    app.fatalGuard([&] { app.Main(); });
    return QApplication::exec();
}
