// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// kivplay: the program's sound player, a process of its own. The program starts it when a bell
// is made ready or played and ends it (by closing its input) a few quiet seconds after the last
// sound: Qt Multimedia cannot be unloaded from a process, so its threads, its connection to the
// sound server and its memory live and go with this process, never with the program. It reads
// the lines of sound/protocol.h on its standard input and answers each on its standard output.
#include "alarm/bellsynth.h"
#include "sound/output.h"
#include "sound/protocol.h"
#include "sound/wave.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace kiv
{
namespace
{

void say(const QByteArray& line)
{
    for (qsizetype at = 0; at < line.size();) {
        const ssize_t n = ::write(STDOUT_FILENO, line.constData() + at, size_t(line.size() - at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            std::_Exit(1); // the program has gone
        at += n;
    }
}

class Player
{
public:
    Player() : output_(makeQtSoundOutput()) {}

    void handle(const QByteArray& line)
    {
        const soundproto::Said said = soundproto::parse(line);
        if (said.verb != "play" && said.verb != "prepare")
            return;
        const auto [wave, isDefault] = soundOf(said.text());
        if (said.verb == "play") {
            const bool ok = output_->play(wave);
            tellNoDevice(ok);
            say(soundproto::numbers(
                "played", {ok, isDefault, wave->durationMs(), qint64(output_->streamsAlive())}));
        } else {
            const bool ok = output_->prepare(*wave);
            tellNoDevice(ok);
            say(soundproto::numbers("prepared", {ok, qint64(output_->streamsAlive())}));
        }
    }

    // The end of the input: the process ends at once, and the sound server drops its streams
    // with the connection. Nothing of Qt's is torn down: a sink's destructor runs an event loop
    // of its own, and libpulse now and then aborts in Qt's teardown of its client.
    [[noreturn]] static void end() { std::_Exit(0); }

private:
    struct Cached {
        qint64 size = -1;
        QDateTime modified;
        std::shared_ptr<const Wave> wave;
    };

    std::pair<std::shared_ptr<const Wave>, bool> soundOf(const QString& path)
    {
        if (!path.isEmpty()) {
            // Each bell is read once; read again only when its file changed.
            const QFileInfo info(path);
            Cached& c = bells_[path];
            if (c.size != info.size() || c.modified != info.lastModified()) {
                c.size = info.size();
                c.modified = info.lastModified();
                Bell bell = readBell(path);
                c.wave = bell.wave ? std::make_shared<const Wave>(std::move(*bell.wave)) : nullptr;
                if (!bell.refused.isEmpty())
                    say(soundproto::line("problem", bell.refused));
            }
            if (c.wave)
                return {c.wave, false};
        }
        // A missing bell, and one that does not decode or is refused, give the default sound.
        if (!chime_)
            chime_ = std::make_shared<const Wave>(*readWave(bellsynth::wave(0)));
        return {chime_, true};
    }

    void tellNoDevice(bool ok)
    {
        if (ok || toldNoDevice_)
            return;
        toldNoDevice_ = true;
        say(soundproto::line(
            "problem",
            QStringLiteral("The bell could not be played: no sound server or sound device "
                           "answers.")));
    }

    std::unique_ptr<SoundOutput> output_;
    QHash<QString, Cached> bells_;
    std::shared_ptr<const Wave> chime_;
    bool toldNoDevice_ = false;
};

} // namespace
} // namespace kiv

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    kiv::Player player;
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (n <= 0)
            kiv::Player::end();
        pending.append(buffer, n);
        // Qt Multimedia may run an event loop inside a call (opening or closing a sink): no
        // line is read in it before this one is answered.
        input.setEnabled(false);
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            player.handle(line);
        }
        input.setEnabled(true);
    });
    return app.exec();
}
