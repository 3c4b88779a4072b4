#include "app/singleinstance.h"

#include "app/app.h"
#include "mainwindow/kiv.h"
#include "store/folder.h"

#include <QLocalSocket>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace kiv
{

namespace
{

constexpr int kConnectMs = 1000;
// Long enough for the running program to show its window before this one ends.
constexpr int kAnswerMs = 5000;
// A later start sends its request at once; a connection still silent after this is dropped.
constexpr int kRequestMs = 2000;
const QByteArray kRequest = QByteArrayLiteral("show\n");
const QByteArray kAnswer = QByteArrayLiteral("ok\n");

} // namespace

SingleInstance::SingleInstance(const QString& programFolder)
    : name_(serverName(programFolder, ::getuid()))
{
    // Only this user may connect; a path, so not the abstract namespace that anyone reaches.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const QString& programFolder, unsigned userId)
{
    return store::instanceSocketName(programFolder, userId);
}

bool SingleInstance::claim()
{
    if (askRunning())
        return false;
    listen();
    return true;
}

bool SingleInstance::askRunning()
{
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(kConnectMs))
        return false;
    socket.write(kRequest);
    socket.waitForBytesWritten(kConnectMs);
    // The answer comes once the window is back; an old process that never answers still
    // holds the name, so this start ends all the same.
    while (!socket.canReadLine() && socket.waitForReadyRead(kAnswerMs)) {
    }
    return true;
}

void SingleInstance::listen()
{
    // Nobody answered: a socket file still there belongs to a process that was killed.
    QLocalServer::removeServer(name_);
    if (!server_.listen(name_)) {
        std::fprintf(stderr, "kiv: %s: %s\n", name_.toLocal8Bit().constData(),
                     server_.errorString().toLocal8Bit().constData());
        return;
    }
    QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // Anything but a prompt, short request is dropped unanswered: a client that says
            // nothing, or sends more than a request line, can hold nothing here.
            QTimer::singleShot(kRequestMs, socket, [socket] { socket->abort(); });
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > kRequest.size())
                        socket->abort();
                    return;
                }
                const QByteArray line = socket->readLine(kRequest.size() + 1);
                if (line != kRequest) {
                    socket->abort();
                    return;
                }
                if (onRequest)
                    onRequest();
                socket->write(kAnswer);
                socket->disconnectFromServer();
            });
        }
    });
}

void bringBack(App& app)
{
    for (Form* form : {&app.newtask, &app.kiv1}) {
        if (form->isLoaded() && form->widget()) {
            QWidget* window = form->widget();
            window->show();
            window->raise();
            window->activateWindow();
            return;
        }
    }
    if (app.kiv.isLoaded() && !app.kiv.isLoading())
        if (auto* kiv = app.kiv.get<KivWindow>())
            kiv->TrayIcon_MouseMove(NotifyIcon::Activation::DoubleClick);
}

} // namespace kiv
