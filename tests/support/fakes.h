#pragma once

#include "app/app.h"
#include "app/services.h"
#include "app/tray.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace kiv::test
{

// A clock the test sets and moves. set() and advance() are time passing (the monotonic and
// boot-time clocks move with it); jump() is the clock being changed, suspend() a sleep.
class FakeClock : public Clock
{
public:
    QDateTime now() const override { return now_; }
    qint64 monotonicMs() const override { return monotonic_; }
    qint64 boottimeMs() const override { return boottime_; }
    void set(const QDateTime& now)
    {
        pass(now_.msecsTo(now));
        now_ = now;
    }
    void set(const QString& isoDateTime) { set(QDateTime::fromString(isoDateTime, Qt::ISODate)); }
    void advance(int seconds) { set(now_.addSecs(seconds)); }
    // The clock set to another time; no time passes.
    void jump(const QDateTime& now) { now_ = now; }
    void jump(const QString& isoDateTime) { jump(QDateTime::fromString(isoDateTime, Qt::ISODate)); }
    // Asleep for some seconds: the monotonic clock stands still.
    void suspend(int seconds)
    {
        now_ = now_.addSecs(seconds);
        boottime_ += qint64(seconds) * 1000;
    }

private:
    void pass(qint64 ms)
    {
        // Time set back is a clock change, not time passing.
        if (ms > 0) {
            monotonic_ += ms;
            boottime_ += ms;
        }
    }
    QDateTime now_ = QDateTime(QDate(2026, 12, 22), QTime(8, 0, 0));
    qint64 monotonic_ = 1000000;
    qint64 boottime_ = 1000000;
};

// Message boxes answered in advance; every box shown is recorded.
class FakeMessageBox : public MessageBox
{
public:
    struct Shown {
        QString text;
        Icon icon;
        Buttons buttons;
    };
    Answer show(const QString& text, Icon icon, Buttons buttons) override;
    void setNextAnswer(Answer answer) { answers_ << answer; }
    // Runs while a box is "open" (before it returns), as a user could act meanwhile.
    std::function<void(const Shown&)> onShow;

    QList<Shown> shown;
    QStringList texts() const;

private:
    QList<Answer> answers_;
};

// Records every sound call.
class FakeSound : public Sound
{
public:
    struct Call {
        QString name;
        unsigned flags;
    };
    bool sndPlaySound(const QString& name, unsigned flags) override
    {
        calls << Call{name, flags};
        return true;
    }
    QStringList names() const;
    QList<Call> calls;
};

// Records every desktop notification.
class FakeNotifier : public Notifier
{
public:
    void notify(const QString& summary, const QString& body) override
    {
        sent << QStringList{summary, body};
    }
    QList<QStringList> sent;
};

// A notification area that is there unless a test says otherwise; its icons are never drawn.
class FakeTray;
class FakeNotifyIcon : public NotifyIcon
{
public:
    explicit FakeNotifyIcon(FakeTray& host) : host_(host) {}
    ~FakeNotifyIcon() override;
    void show(const QIcon& icon, const QString& toolTip) override;
    void hide() override { shown = false; }
    bool isShown() const override { return shown; }
    void setMenu(QMenu* m) override { menu = m; }
    // What the user does on the icon.
    void activate(Activation reason)
    {
        if (onActivated)
            onActivated(reason);
    }

    bool shown = false;
    QIcon icon;
    QString toolTip;
    QMenu* menu = nullptr;

private:
    FakeTray& host_;
};

class FakeTray : public TrayHost
{
public:
    bool isAvailable() const override { return available; }
    std::unique_ptr<NotifyIcon> createIcon() override;
    // The icons shown right now; a desktop would draw each of them.
    QList<FakeNotifyIcon*> shownIcons() const;

    bool available = true;
    // Every icon object alive, shown or not.
    QList<FakeNotifyIcon*> icons;
    int created = 0;
};

// A program folder in a temporary directory, with a task database made in code.
class Fixture
{
public:
    // Creates kiv.mdb (both tables, three grades) and bell.txt holding "Bell 1".
    Fixture();
    ~Fixture();

    QString folder() const { return dir_.path(); }
    QString databasePath() const;
    QString bellFilePath() const;

    // Runs SQL directly on kiv.mdb, outside the program (values bound in order).
    void exec(const QString& sql, const QVariantList& values = {});
    // Rows of a query as text (Null as "<null>"), columns joined by "|".
    QStringList rows(const QString& sql, const QVariantList& values = {});
    QString value(const QString& sql, const QVariantList& values = {});
    void addTask(const QString& id, const QString& desc,
                 const QString& grade = QStringLiteral("Normal"),
                 const QString& alarm = QStringLiteral("No"), const QVariant& date = {},
                 const QVariant& time = {}, const QString& snooze = QStringLiteral("0"));

    // The program over this folder, with fake services. exitCodes records App exits.
    App& app();
    // The program ended and started again over the same folder (the next app() is new).
    void restart();
    FakeClock clock;
    FakeMessageBox messages;
    FakeSound sound;
    FakeNotifier notifier;
    FakeTray tray;
    QList<int> exitCodes;

private:
    QTemporaryDir dir_;
    std::unique_ptr<App> app_;
};

// Finds a window's child by objectName.
template <class T> T* child(QWidget* window, const char* name)
{
    return window ? window->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// Runs the deferred deletes of unloaded windows.
void flushDeletes();

} // namespace kiv::test
