#include "alarm/sound.h"
#include "app/app.h"
#include "app/qtservices.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kiv"));
    QApplication::setApplicationDisplayName(QString::fromLatin1(kiv::kAppTitle));
    // Hidden and unloaded windows never end the program; only "&Exit" does.
    QApplication::setQuitOnLastWindowClosed(false);

    const QString folder = QApplication::applicationDirPath();
    kiv::SystemClock clock;
    kiv::QtMessageBox messages;
    kiv::SoundPlayer sound(folder);
    kiv::Services services;
    services.clock = &clock;
    services.messages = &messages;
    services.sound = &sound;
    services.exit = [](int status) {
        std::fflush(nullptr);
        std::_Exit(status);
    };

    kiv::App app(folder, services);
    app.fatalGuard([&] { app.Main(); });
    return QApplication::exec();
}
