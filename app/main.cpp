#include "alarm/sound.h"
#include "app/app.h"
#include "app/qtservices.h"
#include "app/qttray.h"
#include "app/singleinstance.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kiv"));
    // Hidden and unloaded windows never end the program; only "&Exit" does.
    QApplication::setQuitOnLastWindowClosed(false);

    const QString folder = QApplication::applicationDirPath();
    // A second start only brings the running program forward.
    kiv::SingleInstance instance(folder);
    if (!instance.claim())
        return 0;
    kiv::SystemClock clock;
    kiv::QtMessageBox messages;
    kiv::SoundPlayer sound(folder);
    kiv::Services services;
    services.clock = &clock;
    services.messages = &messages;
    services.sound = &sound;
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
