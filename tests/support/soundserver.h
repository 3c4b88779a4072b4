// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>
#include <memory>
#include <vector>

class QProcess;

namespace kiv::test
{

// A private sound server with a null sink whose monitor is recorded, as the desktop's sound
// server would play it: PulseAudio itself, or PipeWire with its Pulse server
// (pipewire-pulse). The recorder asks for 20 ms (Short), which keeps the sink at a short
// latency, or leaves the latency to the server (Long): then, with no player asking for less,
// the sink renders far ahead, as a timer-scheduled hardware sink does.
class SoundServer
{
public:
    enum Kind { PulseAudio, PipeWire };
    enum Latency { Long, Short };

    SoundServer(Kind kind, Latency latency) : kind_(kind), latency_(latency) {}

    ~SoundServer();

    // Empty when it runs, else what failed.
    QString start();

    // The environment that plays to this server.
    const QProcessEnvironment& environment() const { return env_; }

    // Samples recorded so far: a mark to cut the recording at.
    qint64 mark() const { return QFileInfo(file_).size() / 2; }

    QVector<qint16> recording(qint64 from, qint64 to) const;

    // Waits until the recording has grown by SECONDS more than now (a recorder at a long
    // latency writes in big pieces).
    void recordFor(double seconds) const;

private:
    QProcess* spawn(const QString& program, const QStringList& args, const QString& out = {});
    bool pactl(const QStringList& args) const;

    bool answers() const { return pactl({QStringLiteral("info")}); }

    Kind kind_;
    Latency latency_;
    QTemporaryDir dir_;
    QProcessEnvironment env_;
    std::vector<std::unique_ptr<QProcess>> processes_;
    QString file_;
};

} // namespace kiv::test
