#pragma once

#include <QLocalServer>
#include <QString>
#include <functional>

namespace kiv
{

class App;

// One running program per program folder and user: the first start listens on a local
// socket, a second start finds it there, asks it to come forward and ends.
class SingleInstance
{
public:
    explicit SingleInstance(const QString& programFolder);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // The socket file for a folder and a user id: only that user can reach it.
    static QString serverName(const QString& programFolder, unsigned userId);

    // True when this process is now the running one. False when another one answered and
    // has been asked to bring its window back.
    bool claim();

    // Runs for every request of a later start, from the event loop.
    std::function<void()> onRequest;

    // Stops listening and removes the socket file (the program ends without destructors).
    void release() { server_.close(); }

    QString name() const { return name_; }
    bool isListening() const { return server_.isListening(); }

private:
    bool askRunning();
    void listen();

    QString name_;
    QLocalServer server_;
};

// What a second start asks for: the window back as a double-click on the icon would bring
// it, or, while the new task window or the editor is open, that window raised.
void bringBack(App& app);

} // namespace kiv
