// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/transfer.h"

#include "store/error.h"
#include "store/tasks.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QSet>

namespace kiv::calendar
{

namespace
{
// A column's value as text; Null stays a null string, empty text an empty one.
QString columnText(const store::Recordset& rows, const QString& name)
{
    const QVariant value = rows.Fields(name);
    if (value.isNull())
        return {};
    const QString s = value.toString();
    // A value that is not Null can still turn into a null string. Making it an empty one keeps
    // bound() from writing it back as Null.
    return s.isNull() ? QStringLiteral("") : s;
}

// The counterpart of columnText(): a null string is stored as Null, an empty one as empty text.
QVariant bound(const QString& s)
{
    return s.isNull() ? QVariant() : QVariant(s);
}

QString databaseIn(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("kiv.mdb"));
}

// The UID the folder gives a task now.
QString uidOf(const UidMap& map, const QString& id)
{
    // A task without a record gets the UID derived from its id, so it has the same one on each
    // call without being stored.
    return map.contains(id) ? map.record(id).uid : defaultUid(id);
}
} // namespace

QList<Entry> entriesOf(store::Connection& db, const UidMap& map)
{
    QList<Entry> entries;
    for (store::Recordset rows = store::tasks::selectAll(db); !rows.Eof(); rows.MoveNext()) {
        Entry entry;
        Task& t = entry.task;
        t.id = columnText(rows, QStringLiteral("t_id"));
        t.desc = columnText(rows, QStringLiteral("t_desc"));
        t.grade = columnText(rows, QStringLiteral("t_grade"));
        t.alarm = columnText(rows, QStringLiteral("t_alarm"));
        t.date = columnText(rows, QStringLiteral("t_date"));
        t.time = columnText(rows, QStringLiteral("t_time"));
        t.snooze = columnText(rows, QStringLiteral("t_snooze"));
        // For an id without a record this is an empty one, so both times stay invalid.
        const UidMap::Record record = map.record(t.id);
        entry.uid = uidOf(map, t.id);
        entry.lastModified = record.lastModified;
        entry.dtstamp = record.dtstamp;
        entries << entry;
    }
    return entries;
}

// Steps forward a second at a time until taken says no, so taken must report ids handed out
// earlier in the same run. With 20261231235959 taken, the next try is 20270101000000.
QString freshId(const QDateTime& now, const std::function<bool(const QString&)>& taken)
{
    QDateTime at = now.toLocalTime();
    for (;;) {
        const QString id = at.toString(QStringLiteral("yyyyMMddHHmmss"));
        if (!taken(id))
            return id;
        at = at.addSecs(1);
    }
}

ImportResult storeEntries(store::Connection& db, UidMap& map, const QList<Entry>& entries,
                          const QDateTime& now)
{
    ImportResult result;
    // The work is done on a copy. The caller's map is replaced only after the transaction, so an
    // exception leaves it matching the unchanged database.
    UidMap changed = map;
    db.transaction([&] {
        db.requireUndamaged();
        result = {};
        changed = map;
        // Ids written by this import, whether updated or added.
        QSet<QString> used;
        // The UIDs recorded, looked up once per entry.
        QHash<QString, QString> byUid;
        // Should two records share a UID, the one with the greater id stays.
        for (auto it = changed.records().begin(); it != changed.records().end(); ++it)
            byUid.insert(it->uid, it.key());
        // Asks the database itself, so rows inserted earlier in this loop are found as well.
        const auto exists = [&](const QString& id) { return store::tasks::idExists(db, id); };
        for (const Entry& entry : entries) {
            const Task& t = entry.task;
            // The task that has this UID now, if any.
            QString id = byUid.value(entry.uid);
            // The record may outlive its task; the entry then counts as unknown.
            if (!id.isEmpty() && !exists(id))
                id.clear();
            if (id.isEmpty()) {
                const QString own = idOfDefaultUid(entry.uid);
                // A UID that was derived from an id finds its task even without a record. The last
                // test leaves out a task that has since been given another UID: it no longer
                // answers to the derived one.
                if (!own.isEmpty() && exists(own) && uidOf(changed, own) == entry.uid)
                    id = own;
            }
            // A second entry for a task already written becomes a task of its own, instead of
            // overwriting the first.
            if (!id.isEmpty() && !used.contains(id)) {
                db.Execute(QStringLiteral("update kiv_master set t_desc = ?, t_grade = ?,"
                                          " t_alarm = ?, t_date = ?, t_time = ?, t_snooze = ?"
                                          " where t_id = ?"),
                           {bound(t.desc), bound(t.grade), bound(t.alarm), bound(t.date),
                            bound(t.time), bound(t.snooze), id});
                ++result.updated;
            } else {
                id = entry.origin;
                // The former id is used only when neither this import nor the database has it.
                if (id.isEmpty() || used.contains(id) || exists(id))
                    id = freshId(now, [&](const QString& candidate) {
                        return used.contains(candidate) || exists(candidate);
                    });
                db.Execute(
                    QStringLiteral("insert into kiv_master (t_id, t_desc, t_grade, t_alarm,"
                                   " t_date, t_time, t_snooze) values (?, ?, ?, ?, ?, ?, ?)"),
                    {id, bound(t.desc), bound(t.grade), bound(t.alarm), bound(t.date),
                     bound(t.time), bound(t.snooze)});
                ++result.added;
            }
            used.insert(id);
            // Must come before set(), while uidOf() still gives the former UID of this id. A new
            // task may reuse the id of a deleted one, and that old UID must not lead later entries
            // to it.
            byUid.remove(uidOf(changed, id));
            byUid.insert(entry.uid, id);
            changed.set(id, {entry.uid, entry.lastModified, entry.dtstamp});
        }
    });
    map = changed;
    return result;
}

void exportFolder(const QString& folder, const QString& file)
{
    const UidMap map = UidMap::load(UidMap::pathIn(folder));
    const auto db = store::Connection::Open(databaseIn(folder));
    const QByteArray ics = toIcs(entriesOf(*db, map));
    QSaveFile out(file);
    // A short write counts as a failure. Without commit() the file that was there before stays.
    if (!out.open(QIODevice::WriteOnly) || out.write(ics) != ics.size() || !out.commit())
        throw Error(QStringLiteral("Cannot write %1: %2").arg(file, out.errorString()));
}

ImportResult importFile(const QString& folder, const QString& file, const QDateTime& now)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot read %1: %2").arg(file, in.errorString()));
    const QByteArray data = in.readAll();
    // readAll() returns what it got even when reading breaks off, so the error has to be asked
    // for; otherwise half a file could be imported.
    if (in.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Cannot read %1: %2").arg(file, in.errorString()));
    // Parsed before the database is opened, so a file that is not iCalendar throws with nothing
    // written.
    const Parsed parsed = fromIcs(data, file, now);
    const QString mapPath = UidMap::pathIn(folder);
    UidMap map = UidMap::load(mapPath);
    const auto db = store::Connection::Open(databaseIn(folder));
    ImportResult result = storeEntries(*db, map, parsed.entries, now);
    result.notes = parsed.notes + result.notes;
    // The tasks are already committed at this point, so a failed save is a note and not an error.
    if (!map.save(mapPath))
        result.notes << QStringLiteral("%1 could not be written: the UIDs of this import are "
                                       "not kept for the way back")
                            .arg(fileInFolder(mapPath));
    return result;
}

} // namespace kiv::calendar
