// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The single instance's socket: a later start's request, and the running program's answer.
#include "app/singleinstance.h"

#include "app/instanceio.h"

#include <QFile>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv
{

using namespace instance;

void SingleInstance::askRunning()
{
    // The lock says that a kiv of this folder runs: this start ends whatever the socket does.
    // While that program's socket is down (it listens again soon) the request waits.
    const qint64 deadline = now() + kAnswerMs;
    while (now() < deadline) {
        // The running program may be of another session, its socket in another folder; until
        // it has written where, its lock names none.
        const QString running = runningName();
        sockaddr_un address{};
        if (!toAddress(running, address))
            return;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return;
        const auto done = [fd] { ::close(fd); };
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            done();
            ::usleep(50 * 1000);
            continue;
        }
        const long long peer = peerUser(fd);
        if (peer != userId_) {
            problem(QStringLiteral("%1 answers for user id %2, not this user; not asked")
                        .arg(running)
                        .arg(peer));
            done();
            return;
        }
        qsizetype sent = 0;
        while (sent < kRequest.size() && waitFor(fd, POLLOUT, deadline)) {
            const ssize_t n = ::send(fd, kRequest.constData() + sent,
                                     size_t(kRequest.size() - sent), MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;
            sent += std::max<ssize_t>(n, 0);
        }
        // The answer comes once the window is back; a program that never answers still
        // holds the lock, so this start ends all the same.
        char answer[8];
        while (sent == kRequest.size() && waitFor(fd, POLLIN, deadline)) {
            const ssize_t n = ::recv(fd, answer, sizeof(answer), 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                break;
            if (n > 0 && std::memchr(answer, '\n', size_t(n)))
                break;
        }
        done();
        return;
    }
}

void SingleInstance::listen()
{
    if (listenFd_ >= 0 || name_.isEmpty())
        return;
    sockaddr_un address{};
    if (!toAddress(name_, address))
        return;
    const QByteArray path = QFile::encodeName(name_);
    // With the lock held nobody of this user's listens there: a socket left is a killed
    // program's; anything else is in the way and goes.
    struct stat st {
    };
    if (::lstat(path.constData(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            problem(QStringLiteral("%1 is not a socket; replaced").arg(name_));
        removeAny(name_);
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int error = errno;
    bool listening = false;
    if (fd >= 0) {
        listening = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                    ::chmod(path.constData(), 0600) == 0 && ::listen(fd, kBacklog) == 0 &&
                    ::lstat(path.constData(), &st) == 0;
        error = errno;
    }
    if (!listening) {
        if (fd >= 0)
            ::close(fd);
        problem(
            QStringLiteral("cannot listen on %1: %2; trying again").arg(name_, errorText(error)));
        retryListen_.start();
        return;
    }
    listenFd_ = fd;
    socketInode_ = st.st_ino;
    acceptNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(acceptNotifier_.get(), &QSocketNotifier::activated,
                     [this] { acceptClients(); });
}

void SingleInstance::stopListening()
{
    acceptNotifier_.reset();
    resumeAccept_.stop();
    if (listenFd_ < 0)
        return;
    ::close(listenFd_);
    listenFd_ = -1;
    // Only the file this program bound: not one a later program put there.
    struct stat st {
    };
    const QByteArray path = QFile::encodeName(name_);
    if (::lstat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == socketInode_)
        ::unlink(path.constData());
}

void SingleInstance::acceptClients()
{
    for (int i = 0; i < kAcceptBatch && listenFd_ >= 0; ++i) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            // No descriptor free (EMFILE, ENFILE) or another passing failure: the socket
            // stays, the connection waits in the queue, and accepting starts again shortly.
            acceptNotifier_->setEnabled(false);
            resumeAccept_.start();
            return;
        }
        if (peerUser(fd) != userId_) {
            ::close(fd);
            continue;
        }
        // A flood holds no more than a few descriptors: the oldest connection goes, after its
        // request, if it sent one, is served.
        if (int(clients_.size()) >= kMaxClients) {
            const int oldest = clients_.front().fd;
            readClient(oldest);
            dropClient(oldest);
        }
        Client client;
        client.fd = fd;
        client.deadline = now() + kRequestMs;
        client.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(client.notifier.get(), &QSocketNotifier::activated,
                         [this, fd] { readClient(fd); });
        clients_.push_back(std::move(client));
        if (!dropTimer_.isActive())
            dropTimer_.start();
        // A later start has usually sent its request already.
        readClient(fd);
    }
}

void SingleInstance::readClient(int fd)
{
    const auto it = std::find_if(clients_.begin(), clients_.end(),
                                 [fd](const Client& c) { return c.fd == fd; });
    if (it == clients_.end())
        return;
    char buffer[64];
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        dropClient(fd);
        return;
    }
    it->received.append(buffer, n);
    // Anything but a prompt, short request is dropped unanswered.
    const qsizetype end = it->received.indexOf('\n');
    if (end < 0) {
        if (it->received.size() >= kRequest.size())
            dropClient(fd);
        return;
    }
    const bool asked = it->received == kRequest;
    if (asked)
        ::send(fd, kAnswer.constData(), size_t(kAnswer.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    // Dropped before the request runs: what it opens may spin the event loop.
    dropClient(fd);
    if (asked && onRequest)
        onRequest();
}

void SingleInstance::dropClient(int fd)
{
    const auto it = std::find_if(clients_.begin(), clients_.end(),
                                 [fd](const Client& c) { return c.fd == fd; });
    if (it == clients_.end())
        return;
    it->notifier.reset();
    ::close(fd);
    clients_.erase(it);
    if (clients_.empty())
        dropTimer_.stop();
}

void SingleInstance::dropSilent()
{
    const qint64 t = now();
    std::vector<int> late;
    for (const Client& client : clients_)
        if (client.deadline <= t)
            late.push_back(client.fd);
    for (int fd : late)
        dropClient(fd);
}

} // namespace kiv
