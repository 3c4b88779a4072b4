// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/folder.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace kiv
{

// One running program, so one scheduler, per task database and user. The first start holds an
// advisory lock (flock) on a file named after kiv.mdb's device and inode, in a folder only its
// user can reach that no session setting moves ("kiv-UID" in the temporary folder): the sure
// sign that it runs on that database, by whatever path or from whatever session a later start
// reaches it. It listens on a local socket in the session's folder and writes that socket's
// path into the lock file; a later start finds the lock held, asks the running one over that
// socket to bring its window back, and ends. Both ends check that the other is the same user
// (SO_PEERCRED).
class SingleInstance
{
public:
    // runtimeDir: the session's XDG_RUNTIME_DIR (empty when unset); tmpRoot: the shared
    // temporary folder used without it.
    SingleInstance(const QString& programFolder, const QString& runtimeDir,
                   const QString& tmpRoot = QStringLiteral("/tmp"));
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // The socket file for a folder and a user id in the user's instance folder.
    static QString serverName(const QString& instanceFolder, const QString& programFolder,
                              unsigned userId);

    // True when this process is now the running one. False when another one runs: it has
    // been asked to bring its window back.
    bool claim();

    // Runs for every request of a later start, from the event loop.
    std::function<void()> onRequest;

    // kiv.mdb was replaced by another file of its name (the program has followed it): the
    // lock of the new file is taken, so that a later start on it finds this program.
    void follow();

    // Stops listening and removes the socket file (the program ends without destructors; the
    // lock goes with the process).
    void release();

    QString name() const { return name_; }
    // The lock file of the database (of the program folder while it has no kiv.mdb).
    QString lockName() const;
    bool isListening() const { return listenFd_ >= 0; }
    // Connections accepted and not yet answered or dropped.
    int clientCount() const { return int(clients_.size()); }

    // At most this many connections are held at once; one more drops the oldest.
    static constexpr int kMaxClients = 8;

private:
    struct Client {
        int fd = -1;
        std::unique_ptr<QSocketNotifier> notifier;
        QByteArray received;
        qint64 deadline = 0;
    };

    void locate();
    bool takeLock();
    void askRunning();
    // The running program's socket, as its lock file names it (name_ when it names none).
    QString runningName() const;
    // Writes the socket's path into the held lock file, for later starts of other sessions.
    void writeOwner();
    void listen();
    void stopListening();
    void acceptClients();
    void readClient(int fd);
    void dropClient(int fd);
    void dropSilent();
    void checkGuard();
    // Watches the folder of the lock and the socket for what checkGuard looks at.
    void watchGuard();
    void problem(const QString& line);

    QString programFolder_;
    QString runtimeDir_;
    QString tmpRoot_;
    unsigned userId_;
    QString folder_;
    // The folder of the lock: the same for every session of the user.
    QString guardFolder_;
    QString databasePath_;
    std::optional<store::FileIdentity> database_;
    QString name_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    // The socket file as bound, to tell it from one put in its place.
    unsigned long long socketInode_ = 0;
    std::unique_ptr<QSocketNotifier> acceptNotifier_;
    std::vector<Client> clients_;
    QTimer retryListen_;
    QTimer resumeAccept_;
    QTimer dropTimer_;
    QTimer guardTimer_;
    QFileSystemWatcher guardWatch_;
    QStringList told_;
};

} // namespace kiv
