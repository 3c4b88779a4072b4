#pragma once

#include <QDateTime>
#include <QString>

// The platform services the windows use, each behind a small interface so that tests can
// set the clock, answer message boxes in advance and hear what was played.
namespace kiv
{

inline constexpr auto kAppTitle = "ZarvikTaskReminder";

class Clock
{
public:
    virtual ~Clock() = default;
    // Local date and time of day, whole seconds.
    virtual QDateTime now() const = 0;
    // Milliseconds of the monotonic clock, which stops while the computer sleeps, and of the
    // boot-time clock, which counts the sleep too. Beside the wall clock's advance they tell
    // a suspend from a clock change.
    virtual qint64 monotonicMs() const = 0;
    virtual qint64 boottimeMs() const = 0;
};

class MessageBox
{
public:
    enum class Icon { None, Critical, Information };
    enum class Buttons { Ok, OkCancel };
    enum class Answer { Ok, Cancel };
    virtual ~MessageBox() = default;
    // Modal; the caption is always the application title.
    virtual Answer show(const QString& text, Icon icon, Buttons buttons = Buttons::Ok) = 0;
};

class Sound
{
public:
    static constexpr unsigned SND_ASYNC = 1;
    virtual ~Sound() = default;
    // Starts a sound by bell name or wave file path and returns at once; a new call cuts off
    // a sound still playing; a name that finds no sound plays the default sound.
    virtual bool sndPlaySound(const QString& name, unsigned flags) = 0;
};

// Desktop notifications: seen on another workspace or over a full-screen window. Without a
// notification server nothing happens and nothing fails.
class Notifier
{
public:
    virtual ~Notifier() = default;
    virtual void notify(const QString& summary, const QString& body) = 0;
};

} // namespace kiv
