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

} // namespace kiv
