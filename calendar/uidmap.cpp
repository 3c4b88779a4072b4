// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/uidmap.h"

#include "calendar/safefile.h"
#include "store/folder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace kiv::calendar
{

namespace
{
// These names are the format of the side file: with one changed, load would no longer find that
// value in files already saved.
const QString kTasks = QStringLiteral("tasks");
const QString kUid = QStringLiteral("uid");
const QString kLastModified = QStringLiteral("lastModified");
const QString kDtstamp = QStringLiteral("dtstamp");
// Larger files are not this program's.
constexpr qint64 kMaxSize = 256 * 1024 * 1024;

// Text that is missing, not a string or not a date gives an invalid time, not an error. A valid
// one is brought to UTC: 2026-03-01T10:00:00+01:00 becomes 09:00 UTC.
QDateTime readTime(const QJsonValue& value)
{
    const QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODate);
    return time.isValid() ? time.toUTC() : QDateTime();
}

// The counterpart of readTime, to the whole second. An invalid time becomes a JSON null, whose
// toString is a null string; links relies on that for times that are not known.
QJsonValue timeValue(const QDateTime& time)
{
    return time.isValid() ? QJsonValue(time.toUTC().toString(Qt::ISODate)) : QJsonValue();
}
} // namespace

QString UidMap::pathIn(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("kiv.calendar"));
}

UidMap UidMap::load(const QString& path)
{
    UidMap map;
    QString why;
    const std::optional<QByteArray> data = readRegularFile(path, kMaxSize, &why);
    if (!data)
        return map;
    const QJsonDocument document = QJsonDocument::fromJson(*data);
    if (!document.isObject())
        return map;
    map.other_ = document.object();
    // Taking the tasks out leaves in other_ only the keys of others, which save writes back beside
    // the tasks.
    const QJsonObject tasks = map.other_.take(kTasks).toObject();
    for (auto it = tasks.begin(); it != tasks.end(); ++it) {
        const QJsonObject record = it.value().toObject();
        const QString uid = record.value(kUid).toString();
        // A record needs both an id and a UID; one bad record is passed over and the rest are
        // still read.
        if (it.key().isEmpty() || uid.isEmpty())
            continue;
        map.records_.insert(it.key(), {uid, readTime(record.value(kLastModified)),
                                       readTime(record.value(kDtstamp))});
    }
    return map;
}

bool UidMap::save(const QString& path) const
{
    QJsonObject tasks;
    for (auto it = records_.begin(); it != records_.end(); ++it) {
        QJsonObject record;
        record.insert(kUid, it->uid);
        // Unknown times are left out of the record; load reads a missing key as an invalid time,
        // so nothing is lost on the way.
        if (it->lastModified.isValid())
            record.insert(kLastModified, timeValue(it->lastModified));
        if (it->dtstamp.isValid())
            record.insert(kDtstamp, timeValue(it->dtstamp));
        tasks.insert(it.key(), record);
    }
    // Works on a copy, as other_ must stay without the tasks key.
    QJsonObject document = other_;
    document.insert(kTasks, tasks);
    return store::replacePrivateFile(path, QJsonDocument(document).toJson(QJsonDocument::Indented));
}

UidMap UidMap::inDatabase(store::Connection& db, const QString& folder)
{
    // Once the tables are there they alone count, even when empty; the side file is no longer
    // looked at.
    if (!store::calendar::hasTables(db))
        return load(pathIn(folder));
    return fromLinks(store::calendar::links(db));
}

UidMap UidMap::inFolder(const QString& folder)
{
    const auto db = store::Connection::Open(QDir(folder).filePath(QStringLiteral("kiv.mdb")));
    return inDatabase(*db, folder);
}

// Fills the records only: other_ stays empty, since links carry nothing but the id, the UID and
// the two times.
UidMap UidMap::fromLinks(const QList<store::calendar::Link>& links)
{
    UidMap map;
    for (const store::calendar::Link& link : links)
        if (!link.id.isEmpty() && !link.uid.isEmpty())
            map.records_.insert(link.id,
                                {link.uid, readTime(link.lastModified), readTime(link.dtstamp)});
    return map;
}

QList<store::calendar::Link> UidMap::links() const
{
    QList<store::calendar::Link> result;
    // Goes through the map in order of id, so equal maps give equal lists. The times are written
    // in the form that fromLinks reads back.
    for (auto it = records_.begin(); it != records_.end(); ++it)
        result << store::calendar::Link{it.key(), it->uid, timeValue(it->lastModified).toString(),
                                        timeValue(it->dtstamp).toString()};
    return result;
}

QString UidMap::idOf(const QString& uid) const
{
    // Searches all records, and gives the lowest id when several share the UID. For many lookups
    // an index by UID is cheaper, as storeEntries builds.
    for (auto it = records_.begin(); it != records_.end(); ++it)
        if (it->uid == uid)
            return it.key();
    return {};
}

} // namespace kiv::calendar
