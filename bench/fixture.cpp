// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "fixture.h"

#include "base/error.h"
#include "store/connection.h"
#include "store/schema.h"
#include "store/tasks.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <random>
#include <stdexcept>
#include <vector>

namespace kivbench
{

namespace
{
// Words are picked by index from a generator with a fixed seed, so adding, removing or moving one
// changes the generated descriptions. "Alice's" brings an apostrophe into the stored texts.
const char* const kWords[] = {
    "call",   "Bob",     "about",  "the",       "invoice", "buy",    "milk",   "and",
    "bread",  "send",    "report", "to",        "office",  "review", "budget", "for",
    "next",   "quarter", "book",   "dentist",   "pick",    "up",     "kids",   "from",
    "school", "renew",   "car",    "insurance", "pay",     "rent",   "water",  "plants",
    "backup", "server",  "reply",  "Alice's",   "mail",    "fix",    "bike",   "meeting"};

// One row before it is stored. The date and time stay null variants when the task has no alarm.
struct Task {
    QString id, desc, grade, alarm;
    QVariant date, time;
    QString snooze;
};

// Joins 3 to 25 random words. About one text in ten gets a second line, so descriptions with a
// line break are present too.
QString description(std::mt19937& rng)
{
    std::uniform_int_distribution<int> length(3, 25);
    std::uniform_int_distribution<int> word(0, std::size(kWords) - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    QStringList words;
    const int n = length(rng);
    for (int i = 0; i < n; ++i)
        words << QString::fromLatin1(kWords[word(rng)]);
    QString text = words.join(QLatin1Char(' '));
    if (percent(rng) < 10)
        text += QStringLiteral("\r\nsee notes");
    return text;
}

QString grade(std::mt19937& rng)
{
    // Of the hundred values, 0 to 59 give Normal (60%), 60 to 84 Important (25%) and 85 to 99 Hot
    // (15%).
    const int p = std::uniform_int_distribution<int>(0, 99)(rng);
    return p < 60   ? QStringLiteral("Normal")
           : p < 85 ? QStringLiteral("Important")
                    : QStringLiteral("Hot");
}

// Expects 0 to 1439 and pads both parts to two digits: 545 becomes "09:05".
QString clockText(int minuteOfDay)
{
    return QStringLiteral("%1:%2")
        .arg(minuteOfDay / 60, 2, 10, QLatin1Char('0'))
        .arg(minuteOfDay % 60, 2, 10, QLatin1Char('0'));
}

std::vector<Task> makeTasks(Rows rows, int count, const QDate& today)
{
    // The fixed seed makes runs with the same arguments and the same standard library produce the
    // same rows. An extra draw anywhere shifts all the values after it.
    std::mt19937 rng(20051023);
    std::uniform_int_distribution<int> percent(0, 99);
    // At least one second, because the id is the creation time to the second and a gap of zero
    // would repeat it.
    std::uniform_int_distribution<int> gap(1, 4 * 3600);
    // Starting at 1 keeps the random alarms off today, so in List and History the only alarm today
    // is the one set after the loop.
    std::uniform_int_distribution<int> days(1, 400);
    std::uniform_int_distribution<int> minute(0, 24 * 60 - 1);
    // Ids are creation times, so they rise in insertion order as in real use.
    QDateTime created(today.addYears(-3), QTime(8, 0, 0));
    std::vector<Task> tasks;
    tasks.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        created = created.addSecs(gap(rng));
        Task t;
        t.id = created.toString(QStringLiteral("yyyyMMddHHmmss"));
        t.desc = description(rng);
        t.grade = grade(rng);
        t.snooze = QStringLiteral("0");
        // Rows 0, 10, 20 and so on get an alarm 1 to 400 days ago whose snooze stays "0", which
        // leaves it pending.
        if (rows == Rows::History && i % 10 == 0) {
            t.alarm = QStringLiteral("Yes");
            t.date = kiv::store::tasks::dateText(today.addDays(-days(rng)));
            t.time = clockText(minute(rng));
        } else if (rows == Rows::List || rows == Rows::History) {
            // About 40% of these rows have an alarm, half of them in the past. The past ones get
            // snooze "1", already dealt with, and the future ones keep "0".
            if (percent(rng) < 40) {
                const bool past = percent(rng) < 50;
                const QDate day = today.addDays(past ? -days(rng) : days(rng));
                t.alarm = QStringLiteral("Yes");
                t.date = kiv::store::tasks::dateText(day);
                t.time = clockText(minute(rng));
                if (past)
                    t.snooze = QStringLiteral("1");
            } else {
                t.alarm = QStringLiteral("No");
            }
        } else {
            // Evenly over the day, in an order unrelated to the ids.
            t.alarm = QStringLiteral("Yes");
            t.date = kiv::store::tasks::dateText(today);
            // With a count of 4 the minutes are 0, 360, 720 and 1080, so 00:00, 06:00, 12:00 and
            // 18:00. The product is taken in 64 bits because i * 1440 would overflow an int from
            // about 1.49 million rows. Above 1440 rows, some share a minute.
            t.time = clockText(static_cast<int>(static_cast<long long>(i) * 24 * 60 / count));
            if (rows == Rows::DoneToday)
                t.snooze = QStringLiteral("1");
        }
        tasks.push_back(std::move(t));
    }
    // Only the times are shuffled, the ids stay rising. A generator with its own fixed seed gives
    // PendingToday and DoneToday the same order, so the two differ only in snooze.
    if (rows == Rows::PendingToday || rows == Rows::DoneToday) {
        std::mt19937 shuffle(7);
        std::vector<QVariant> times;
        for (const Task& t : tasks)
            times.push_back(t.time);
        std::shuffle(times.begin(), times.end(), shuffle);
        for (std::size_t i = 0; i < tasks.size(); ++i)
            tasks[i].time = times[i];
    } else if (count > 0) {
        // This is the middle row, index 500 of 1000, and what the loop gave it is overwritten. The
        // check on count keeps an empty list from being indexed.
        Task& last = tasks[static_cast<std::size_t>(count) / 2];
        last.alarm = QStringLiteral("Yes");
        last.date = kiv::store::tasks::dateText(today);
        last.time = QStringLiteral("23:59");
        last.snooze = QStringLiteral("0");
    }
    return tasks;
}

// The rows written through the store, in one transaction.
void insert(const QString& path, const std::vector<Task>& tasks)
{
    try {
        const auto db = kiv::store::Connection::Open(path);
        db->transaction([&] {
            for (const Task& t : tasks)
                kiv::store::tasks::insertTask(*db, t.id,
                                              {t.desc, t.grade, t.alarm, t.date, t.time, t.snooze});
        });
    } catch (const kiv::Error& error) {
        // Adds the path of the database to the message. The kind and detail of the original error
        // are not carried over.
        throw std::runtime_error("cannot fill " + path.toStdString() + ": " +
                                 error.message().toStdString());
    }
}
} // namespace

void makeProgramFolder(const QString& folder, Rows rows, int count, const QDate& today)
{
    // mkpath also makes missing parent folders, and it succeeds when the folder is already there.
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot make " + folder.toStdString());
    const QString db = QDir(folder).filePath(QStringLiteral("kiv.mdb"));
    // The tables must exist before insert() opens the file and fills it.
    kiv::store::createDatabase(db);
    insert(db, makeTasks(rows, count, today));
    QFile bell(QDir(folder).filePath(QStringLiteral("bell.txt")));
    // Eight bytes are "Bell 1" and its CR LF. The file is opened without the Text flag, so the
    // line end is written as it stands on every platform.
    if (!bell.open(QIODevice::WriteOnly) || bell.write("Bell 1\r\n") != 8)
        throw std::runtime_error("cannot write bell.txt in " + folder.toStdString());
}

} // namespace kivbench
