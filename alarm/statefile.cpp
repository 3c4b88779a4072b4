// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/statefile.h"

#include "store/folder.h"

#include <QFile>
#include <QTimeZone>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::alarm
{

namespace
{
const QByteArray kStateHeader = "kiv-alarms 1";
// A ring remembered this many days around now (a clock set back a few days).
constexpr qint64 kStateDays = 3;
// A state file larger than this is no file of ours.
constexpr qint64 kMaxStateBytes = 8 << 20;

// The state file's bytes: only a regular file is read (a FIFO or a device there would hang
// the start or never end).
QByteArray readRegularFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray bytes;
    struct stat st {
    };
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxStateBytes) {
        bytes.resize(qsizetype(st.st_size));
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, std::size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        bytes.truncate(got);
    }
    ::close(fd);
    return bytes;
}

} // namespace

StateFile::Contents StateFile::read(const QDateTime& now) const
{
    Contents state;
    const QByteArray bytes = readRegularFile(path_);
    // A hint, never an authority: a line that does not fit what can have happened is dropped,
    // and what is kept can only spare a repeated ring or a repeated line.
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.isEmpty() || lines.first().trimmed() != kStateHeader)
        return state;
    const QDate today = now.date();
    const int nowMinute = keys::minuteOfDay(now.time());
    const qint64 nowUtcMinute = keys::utcMinute(now.toMSecsSinceEpoch());
    // A key of an alarm whose time has come by now (a not-a-date one any time).
    const auto reached = [&](const AlarmRow& alarm, bool strictlyPast) {
        if (!alarm.day.isValid())
            return !alarm.dayText.isEmpty() && alarm.dayText.size() <= 10;
        if (alarm.day != today)
            return alarm.day < today;
        if (!alarm.minute)
            return true;
        return strictlyPast ? *alarm.minute < nowMinute : *alarm.minute <= nowMinute;
    };
    for (qsizetype n = 1; n < lines.size(); ++n) {
        const QString line = QString::fromUtf8(lines[n]).trimmed();
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() == 2 && f[0] == QLatin1String("accounted")) {
            const QDate day = QDate::fromString(f[1], Qt::ISODate);
            if (day.isValid() && day < today)
                state.accounted = day;
        } else if ((f.size() == 8 || f.size() == 9) && f[0] == QLatin1String("line")) {
            MissedLine missed;
            missed.day = QDate::fromString(f[1], Qt::ISODate);
            missed.time = keys::unpercent(f[2]);
            bool ok = false;
            const int reason = f[3].toInt(&ok);
            bool countOk = false;
            missed.count = f[4].toInt(&countOk);
            missed.description = keys::unpercent(f[5]);
            for (const QString& id : f[6].split(QLatin1Char(','), Qt::SkipEmptyParts))
                missed.taskIds << keys::unpercent(id.mid(1));
            if (!ok || reason < 0 || reason >= kReasonCount || !countOk || missed.count < 1 ||
                missed.count > 1000000 || f[7] != QLatin1String("."))
                continue;
            missed.reason = Reason(reason);
            // A repeating alarm's run: its last day after the end mark.
            if (f.size() == 9)
                missed.lastDay = QDate::fromString(f[8], Qt::ISODate);
            state.lines << missed;
        } else if (f.size() >= 4) {
            const QString key = f.mid(1, 3).join(QLatin1Char('\t'));
            bool ok = true;
            const qint64 rowid = f.size() > 4 ? f.last().toLongLong(&ok) : 1;
            const AlarmRow alarm = AlarmRow::stored(key, rowid);
            if (!ok || rowid <= 0)
                continue;
            if ((f[0] == QLatin1String("told") || f[0] == QLatin1String("pending")) &&
                f.size() == 4) {
                // Told of an alarm still to come cannot be: it would silence it.
                if (reached(alarm, true))
                    (f[0] == QLatin1String("told") ? state.told : state.leftPending).insert(key);
            } else if (f[0] == QLatin1String("rang") && f.size() == 6) {
                // Its ring minute must be the alarm's own, within days of now (later than now
                // only when the clock was set back since).
                bool minuteOk = false;
                const qint64 minute = f[4].toLongLong(&minuteOk);
                const QDateTime rang =
                    QDateTime::fromMSecsSinceEpoch(minute * 60000, now.timeZone());
                if (minuteOk && alarm.day.isValid() && alarm.minute &&
                    qAbs(minute - nowUtcMinute) <= kStateDays * 1440 && rang.date() == alarm.day &&
                    keys::minuteOfDay(rang.time()) == *alarm.minute)
                    state.rang.insert(key, {minute, alarm, false});
            } else if (f[0] == QLatin1String("unwritten") && f.size() == 5) {
                if (reached(alarm, true))
                    state.unwritten.insert(key, alarm);
            }
        }
    }
    return state;
}

void StateFile::write(const QDate& accounted, const QDate& day, const QSet<QString>& told,
                      const QSet<QString>& leftPending, const QHash<QString, Rung>& rang,
                      const QHash<QString, AlarmRow>& unwritten,
                      const QList<MissedLine>& lines) const
{
    QByteArray out = kStateHeader + '\n';
    if (accounted.isValid())
        out += "accounted\t" + accounted.toString(Qt::ISODate).toLatin1() + '\n';
    // Only what the days still to come can meet is kept (a clock set back a few days too).
    const QDate keep = (accounted.isValid() ? accounted : day).addDays(-3);
    for (const QString& key : told) {
        if (keys::keyDay(key) >= keep)
            out += "told\t" + key.toUtf8() + '\n';
    }
    for (const QString& key : leftPending) {
        if (keys::keyDay(key) >= keep)
            out += "pending\t" + key.toUtf8() + '\n';
    }
    for (auto it = rang.cbegin(); it != rang.cend(); ++it)
        out += "rang\t" + it.key().toUtf8() + '\t' + QByteArray::number(it->minute) + '\t' +
               QByteArray::number(it->alarm.rowid) + '\n';
    for (auto it = unwritten.cbegin(); it != unwritten.cend(); ++it)
        out += "unwritten\t" + it.key().toUtf8() + '\t' + QByteArray::number(it->rowid) + '\n';
    // The report not yet read, shown again at the next start.
    for (const MissedLine& line : lines) {
        QStringList ids;
        // Each id after a mark, so that an empty one (a Null t_id) is kept too.
        for (const QString& id : line.taskIds)
            ids << QLatin1Char('=') + keys::percent(id);
        out += "line\t" + line.day.toString(Qt::ISODate).toLatin1() + '\t' +
               keys::percent(line.time).toLatin1() + '\t' + QByteArray::number(int(line.reason)) +
               '\t' + QByteArray::number(line.count) + '\t' +
               keys::percent(line.description).toLatin1() + '\t' +
               ids.join(QLatin1Char(',')).toLatin1() + "\t." +
               (line.lastDay.isValid() ? '\t' + line.lastDay.toString(Qt::ISODate).toLatin1()
                                       : QByteArray()) +
               '\n';
    }
    // Best-effort: a folder that cannot be written only costs the memory across a restart.
    store::replacePrivateFile(path_, out);
}

} // namespace kiv::alarm
