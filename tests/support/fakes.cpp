#include "support/fakes.h"

#include "store/connection.h"
#include "store/schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>

namespace kiv::test
{

MessageBox::Answer FakeMessageBox::show(const QString& text, Icon icon, Buttons buttons)
{
    shown << Shown{text, icon, buttons};
    if (onShow)
        onShow(shown.last());
    if (answers_.isEmpty())
        return Answer::Ok;
    return answers_.takeFirst();
}

QStringList FakeMessageBox::texts() const
{
    QStringList list;
    for (const auto& s : shown)
        list << s.text;
    return list;
}

QStringList FakeSound::names() const
{
    QStringList list;
    for (const auto& c : calls)
        list << c.name;
    return list;
}

FakeNotifyIcon::~FakeNotifyIcon()
{
    host_.icons.removeOne(this);
}

void FakeNotifyIcon::show(const QIcon& newIcon, const QString& newToolTip)
{
    icon = newIcon;
    toolTip = newToolTip;
    shown = true;
}

std::unique_ptr<NotifyIcon> FakeTray::createIcon()
{
    auto icon = std::make_unique<FakeNotifyIcon>(*this);
    icons << icon.get();
    ++created;
    return icon;
}

QList<FakeNotifyIcon*> FakeTray::shownIcons() const
{
    QList<FakeNotifyIcon*> list;
    for (FakeNotifyIcon* icon : icons)
        if (icon->shown)
            list << icon;
    return list;
}

Fixture::Fixture()
{
    store::createDatabase(databasePath());
    QFile bell(bellFilePath());
    if (bell.open(QIODevice::WriteOnly))
        bell.write("Bell 1\r\n");
}

Fixture::~Fixture()
{
    app_.reset();
    flushDeletes();
}

QString Fixture::databasePath() const
{
    return QDir(folder()).filePath(QStringLiteral("kiv.mdb"));
}

QString Fixture::bellFilePath() const
{
    return QDir(folder()).filePath(QStringLiteral("bell.txt"));
}

void Fixture::exec(const QString& sql, const QVariantList& values)
{
    auto db = store::Connection::open(databasePath());
    db->Execute(sql, values);
}

QStringList Fixture::rows(const QString& sql, const QVariantList& values)
{
    auto db = store::Connection::open(databasePath());
    store::Recordset result = db->Execute(sql, values);
    QStringList out;
    while (!result.isEOF()) {
        QStringList cells;
        for (const auto& column : result.columns()) {
            const QVariant v = result.field(column);
            cells << (v.isNull() ? QStringLiteral("<null>") : v.toString());
        }
        out << cells.join(QLatin1Char('|'));
        result.MoveNext();
    }
    return out;
}

QString Fixture::value(const QString& sql, const QVariantList& values)
{
    const QStringList r = rows(sql, values);
    return r.isEmpty() ? QString() : r.first();
}

void Fixture::addTask(const QString& id, const QString& desc, const QString& grade,
                      const QString& alarm, const QVariant& date, const QVariant& time,
                      const QString& snooze)
{
    exec(QStringLiteral("insert into kiv_master (t_id, t_desc, t_grade, t_alarm, t_date, t_time,"
                        " t_snooze) values (?, ?, ?, ?, ?, ?, ?)"),
         {id, desc, grade, alarm, date, time, snooze});
}

App& Fixture::app()
{
    if (!app_) {
        Services services;
        services.clock = &clock;
        services.messages = &messages;
        services.sound = &sound;
        services.notifier = &notifier;
        services.tray = &tray;
        services.exit = [this](int code) {
            exitCodes << code;
            throw Exited{code};
        };
        app_ = std::make_unique<App>(folder(), services);
    }
    return *app_;
}

void Fixture::restart()
{
    app_.reset();
    flushDeletes();
}

void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace kiv::test
