// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the single instance's files share: its times and words, and the small calls on
// descriptors, sockets and paths that its lock, its socket and its guard all make.

#include <QByteArray>
#include <QString>
#include <sys/un.h>

namespace kiv::instance
{

// Long enough for the running program to show its window before this one ends.
inline constexpr int kAnswerMs = 5000;
// A later start sends its request at once; a connection still silent after this is dropped.
inline constexpr int kRequestMs = 2000;
inline constexpr int kListenRetryMs = 1000;
// After an accept that found no free descriptor.
inline constexpr int kAcceptRetryMs = 100;
// The lock and the socket file are looked at this long after their folder changed: a folder
// cleaned away under the running program is made again.
inline constexpr int kGuardMs = 100;
inline constexpr int kBacklog = 16;
// Taken per wake-up, so that the clients' own requests are read in between.
inline constexpr int kAcceptBatch = 4;
inline const QByteArray kRequest = QByteArrayLiteral("show\n");
inline const QByteArray kAnswer = QByteArrayLiteral("ok\n");

QString errorText(int error);
// The wall clock in milliseconds.
qint64 now();
// A socket address for path; false when the path is too long for one.
bool toAddress(const QString& path, sockaddr_un& address);
// The user id of the process at the other end of a connected socket, or -1.
long long peerUser(int fd);
// Waits for events on fd until the deadline; false on time-out or failure.
bool waitFor(int fd, short events, qint64 deadline);
// Whatever stands at path that is not the user's socket is taken away.
bool removeAny(const QString& path);
// Whether the file at path is the one open as fd (not one put in its place, nor gone).
bool isFileAt(int fd, const QString& path);

} // namespace kiv::instance
