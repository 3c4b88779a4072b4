// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/transfer.h"

#include "alarm/occurrences.h"
#include "base/error.h"
#include "calendar/safefile.h"
#include "calendar/sync.h"
#include "store/repeat.h"
#include "store/synctables.h"
#include "store/tasks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTimeZone>

namespace kiv::calendar
{

namespace
{
// A column's value as text; Null stays a null string, empty text an empty one.
QString columnText(const store::Recordset& rows, const QString& name)
{
    const QVariant value = rows.Fields(name);
    // Only a database Null may come back as a null string, so it is caught before the conversion.
    if (value.isNull())
        return {};
    // The conversion can give a null string for a value that is there but empty; the return below
    // turns it into an empty one, so that the two cases stay apart for the callers.
    const QString s = value.toString();
    return s.isNull() ? QStringLiteral("") : s;
}

// The values go in by position, so their order must match that of Columns.
store::calendar::Columns columnsOf(const Task& t)
{
    return {t.desc, t.grade, t.alarm, t.date, t.time, t.snooze};
}

// A calendar to import: larger ones are not read.
constexpr qint64 kMaxImport = 64 * 1024 * 1024;

QString databaseIn(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("kiv.mdb"));
}

// A task's rule, and the occurrences it has moved past: acknowledged up to the second before
// the one the row holds (RFC 9074 acknowledges those whose alarm is before its time).
std::optional<Repeat> repeatOf(store::Connection& db, const Task& t)
{
    const std::optional<store::repeat::Rule> rule = store::repeat::rule(db, t.id);
    if (!rule)
        return std::nullopt;
    // The last member, acknowledged, starts out invalid and stays so unless the row proves to be
    // past the first occurrence.
    Repeat repeat{rule->text, rule->start, store::repeat::skipped(db, t.id), {}};
    const QDate day = QDate::fromString(t.date.left(10), Qt::ISODate);
    const QTime time = QTime::fromString(t.time, QStringLiteral("HH:mm"));
    const QList<alarm::WallTime> start = alarm::wallTimes({rule->start});
    // A date or time that does not parse, or a start that yields no wall time, costs only the
    // acknowledged time: the rule and its skipped dates are still returned.
    if (day.isValid() && time.isValid() && !start.isEmpty()) {
        const qint64 held = alarm::ringInstant({day, time});
        // With a start of 1 March 09:00 and a row that holds 3 March 09:00, acknowledged becomes 3
        // March 08:59:59, given in UTC. A row still at its start has moved past nothing and gets
        // none.
        if (held > alarm::ringInstant(start.first()))
            repeat.acknowledged = QDateTime::fromMSecsSinceEpoch(held - 1000, QTimeZone::utc());
    }
    return repeat;
}

// The UID the folder gives a task now.
QString uidOf(const UidMap& map, const QString& id)
{
    // A task without a record still has a UID, derived from its id, so the result is the same on
    // each call until a record is set.
    return map.contains(id) ? map.record(id).uid : defaultUid(id);
}
} // namespace

QList<Entry> entriesOf(store::Connection& db, const UidMap& map)
{
    QList<Entry> entries;
    // Asked once for the whole list; without the table no rule is looked up, and each task is
    // given as a single alarm.
    const bool repeating = store::repeat::hasTable(db);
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
        // A repeating task marked done (its rule ended, or a conflicting copy) is written as
        // one done alarm.
        if (repeating && t.snooze != QLatin1String("1"))
            t.repeat = repeatOf(db, t);
        // For an id the map lacks this is an empty record with invalid times, which is why the UID
        // comes from uidOf and not from the record.
        const UidMap::Record record = map.record(t.id);
        entry.uid = uidOf(map, t.id);
        entry.lastModified = record.lastModified;
        entry.dtstamp = record.dtstamp;
        entries << entry;
    }
    return entries;
}

void storeRepeat(store::Connection& db, const QString& id, const std::optional<Repeat>& repeat)
{
    // Needed for updates as well: a task that repeated before and whose entry no longer does would
    // otherwise keep its old rule.
    if (!repeat) {
        store::repeat::removeRule(db, id);
        return;
    }
    store::repeat::writeRule(db, id, {repeat->rule, repeat->start});
    store::repeat::writeSkipped(db, id, repeat->skipped);
}

QString freshId(const QDateTime& now, const std::function<bool(const QString&)>& taken)
{
    QDateTime at = now.toLocalTime();
    // Ends only when taken answers false, so taken must not refuse every id. With 20260301095959
    // in use the next try is 20260301100000, as the step is made on the time and not on the
    // digits.
    for (;;) {
        const QString id = at.toString(QStringLiteral("yyyyMMddHHmmss"));
        if (!taken(id))
            return id;
        at = at.addSecs(1);
    }
}

ImportResult storeEntries(store::Connection& db, const QString& folder, const QList<Entry>& entries,
                          const QDateTime& now)
{
    ImportResult result;
    db.transaction([&] {
        db.requireUndamaged();
        // Comes before the links are read, so that linksBefore and the map built from it reflect
        // what this call changes in the database.
        FolderSync::takeSideFiles(db, folder);
        const QList<store::calendar::Link> linksBefore = store::calendar::links(db);
        UidMap changed = UidMap::fromLinks(linksBefore);
        // Cleared inside the body, so the counts are those of this pass alone.
        result = {};
        QSet<QString> used;
        // The UIDs recorded, looked up once per entry.
        QHash<QString, QString> byUid;
        // Turns the records round, from UID to id. Where two ids share a UID, the later id in the
        // map's order wins.
        for (auto it = changed.records().begin(); it != changed.records().end(); ++it)
            byUid.insert(it->uid, it.key());
        const auto exists = [&](const QString& id) { return store::tasks::idExists(db, id); };
        for (const Entry& entry : entries) {
            // The task that has this UID now, if any.
            QString id = byUid.value(entry.uid);
            // A record can outlast its task; such an id counts as unknown, or the update would aim
            // at a row that is not there.
            if (!id.isEmpty() && !exists(id))
                id.clear();
            // A task never recorded goes by its default UID, which byUid does not hold, so the id
            // is worked out from the UID itself. The uidOf check refuses a task that has since
            // been recorded under another UID.
            if (id.isEmpty()) {
                const QString own = idOfDefaultUid(entry.uid);
                if (!own.isEmpty() && exists(own) && uidOf(changed, own) == entry.uid)
                    id = own;
            }
            // An id is updated at most once per import. When two entries carry the same UID, the
            // second finds the task of the first in used and is added as a task of its own instead
            // of overwriting it.
            if (!id.isEmpty() && !used.contains(id)) {
                store::calendar::updateTask(db, id, columnsOf(entry.task));
                storeRepeat(db, id, entry.task.repeat);
                ++result.updated;
            } else {
                id = entry.origin;
                if (id.isEmpty() || used.contains(id) || exists(id))
                    id = freshId(now, [&](const QString& candidate) {
                        return used.contains(candidate) || exists(candidate);
                    });
                store::calendar::insertTask(db, id, columnsOf(entry.task));
                storeRepeat(db, id, entry.task.repeat);
                ++result.added;
            }
            used.insert(id);
            // Must run before changed.set, while uidOf still gives the old UID. If a new task
            // takes over an id whose stale record says A, a later entry with UID A must not find
            // this task through it.
            byUid.remove(uidOf(changed, id));
            byUid.insert(entry.uid, id);
            changed.set(id, {entry.uid, entry.lastModified, entry.dtstamp});
        }
        // Takes the links as they were and as they are now, inside the transaction, so that tasks
        // and UIDs are committed together or not at all.
        store::calendar::writeLinks(db, linksBefore, changed.links());
    });
    return result;
}

void exportFolder(const QString& folder, const QString& file)
{
    const auto db = store::Connection::Open(databaseIn(folder));
    const UidMap map = UidMap::inDatabase(*db, folder);
    // The whole calendar is built in memory first, so an error while reading the tasks leaves the
    // target untouched.
    const QByteArray ics = toIcs(entriesOf(*db, map));
    // What a killed export left beside the file.
    const QFileInfo target(file);
    // For a target tasks.ics the pattern is tasks.ics.new-*, looked for in the target's own folder
    // only.
    removeLeftovers(target.absolutePath(), target.fileName() + QStringLiteral(".new-*"));
    QString why;
    if (!writePrivateFile(file, ics, &why))
        throw Error(QStringLiteral("Cannot write %1: %2").arg(file, why));
}

ImportResult importFile(const QString& folder, const QString& file, const QDateTime& now)
{
    QString why;
    const std::optional<QByteArray> data = readRegularFile(file, kMaxImport, &why);
    if (!data)
        throw Error(QStringLiteral("Cannot read %1: %2").arg(file, why));
    // Parsed before the database is opened: a file that is not iCalendar throws here, with no
    // transaction begun.
    const Parsed parsed = fromIcs(*data, file, now);
    const auto db = store::Connection::Open(databaseIn(folder));
    ImportResult result = storeEntries(*db, folder, parsed.entries, now);
    // Notes from the parsing come first, then those from the storing.
    result.notes = parsed.notes + result.notes;
    return result;
}

} // namespace kiv::calendar
