#include "alarm/scheduler.h"

#include "alarm/schedule.h"
#include "store/connection.h"
#include "store/error.h"
#include "store/tasks.h"

#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QTimeZone>
#include <QUrl>

namespace kiv::alarm
{

namespace
{
const QString kStop = QStringLiteral("Stop");
const QByteArray kStateHeader = "kiv-alarms 1";

// More than this between two readings is a clock change or a sleep, not a late timer.
constexpr qint64 kToleranceMs = 5000;
// A mark the database refused is tried again this often.
constexpr qint64 kRetryMs = 60000;
// One batch of the report with more lines than this is summed up per day and reason.
constexpr qsizetype kMaxLinesPerBatch = 20;
// Earlier days: this many of the latest get a line each, older ones one line together.
constexpr int kEarlierDaysShown = 14;
// An earlier day with at most this many alarms lists them one by one.
constexpr qsizetype kEarlierAlarmsListed = 5;

std::optional<int> minuteOfDay(const QString& time)
{
    const std::optional<QTime> t = schedule::timeOfDay(time);
    if (!t)
        return std::nullopt;
    return t->hour() * 60 + t->minute();
}

int minuteOfDay(const QTime& time)
{
    return time.hour() * 60 + time.minute();
}

QString idText(const QVariant& id)
{
    return id.isNull() ? QString() : id.toString();
}

// A task id names the alarm in the memory; an id that is Null or not text (a database made
// elsewhere) is named by its row.
QString idKey(const QVariant& id, qint64 rowid)
{
    if (id.isNull() || id.typeId() != QMetaType::QString)
        return QStringLiteral("#%1").arg(rowid);
    return QString::fromLatin1(QUrl::toPercentEncoding(id.toString()));
}

QString alarmKey(const QString& idKey, const QDate& day, const QString& time)
{
    return idKey + QLatin1Char('\t') + day.toString(Qt::ISODate) + QLatin1Char('\t') +
           QString::fromLatin1(QUrl::toPercentEncoding(time));
}

QString minuteKey(const QDate& day, const QString& time)
{
    return day.toString(Qt::ISODate) + QLatin1Char(' ') + time;
}

QDate keyDay(const QString& key)
{
    return QDate::fromString(key.section(QLatin1Char('\t'), 1, 1), Qt::ISODate);
}

// Whether a time of day does not exist on that day (skipped by the daylight-saving change).
bool skipped(const QDate& day, int minute, const QTimeZone& zone)
{
    const QTime time(minute / 60, minute % 60);
    const QDateTime at(day, time, zone);
    return !at.isValid() || at.time() != time;
}
} // namespace

Scheduler::Scheduler(Clock& clock, Sound& sound, std::function<store::Connection&()> db,
                     std::function<QString()> bellName, QString stateFile, QString databaseName)
    : clock_(clock), sound_(sound), db_(std::move(db)), bellName_(std::move(bellName)),
      stateFile_(std::move(stateFile)), databaseName_(std::move(databaseName))
{
}

Scheduler::~Scheduler()
{
    shutdown();
}

void Scheduler::shutdown() noexcept
{
    try {
        for (const Rung& rung : std::as_const(rang_))
            toWrite_.push_back(rung.alarm);
        writeQueued();
    } catch (...) {
        // Ending anyway: the state file still knows they rang.
    }
    if (stateDirty_ || !rang_.isEmpty() || !unwritten_.isEmpty()) {
        writeState();
        stateDirty_ = false;
    }
}

Scheduler::Readings Scheduler::read() const
{
    const QDateTime now = clock_.now();
    return {now.toMSecsSinceEpoch(), clock_.monotonicMs(), clock_.boottimeMs()};
}

QString Scheduler::nextBellTime() const
{
    const Alarm* alarm = loaded_ >= 0 && loaded_ < alarms_.size() ? &alarms_[loaded_] : nullptr;
    return alarm ? alarm->time : QString();
}

QString Scheduler::nextBellTaskId() const
{
    const Alarm* alarm = loaded_ >= 0 && loaded_ < alarms_.size() ? &alarms_[loaded_] : nullptr;
    return alarm ? idText(alarm->id) : QString();
}

Scheduler::Alarm* Scheduler::loaded()
{
    return loaded_ >= 0 && loaded_ < alarms_.size() ? &alarms_[loaded_] : nullptr;
}

Scheduler::Alarm* Scheduler::firstPending()
{
    // Marks only ever move forward through the day's list, so the search goes on from the
    // last alarm loaded.
    qsizetype i = std::max<qsizetype>(loaded_, 0);
    while (i < alarms_.size() && alarms_[i].done)
        ++i;
    loaded_ = i;
    return loaded();
}

void Scheduler::load()
{
    if (!stateRead_)
        readState();
    const Readings now = read();
    const QDateTime clock = clock_.now();
    // At a load after a task window, a sleep or a clock change meanwhile is the reason.
    gapReason_ = lastPoll_ ? gapSince(*lastPoll_, now) : std::nullopt;
    const bool newDay = !loadedOnce_ || !day_.isValid() || clock.date() > day_;
    enterDay(clock.date(), loadedOnce_ && day_.isValid() && clock.date() > day_, newDay);
    loadedOnce_ = true;
    active_ = true;
    unloadedAt_.reset();
    lastPoll_ = now;
    gapReason_.reset();
    flush();
}

void Scheduler::unload()
{
    active_ = false;
    unloadedAt_ = clock_.now();
}

void Scheduler::loadDay(const QDate& day)
{
    day_ = day;
    alarms_.clear();
    loaded_ = -1;
    store::Recordset rows = store::tasks::pendingAlarms(db_(), day);
    while (!rows.Eof()) {
        Alarm alarm;
        alarm.rowid = rows.Fields(QStringLiteral("rid")).toLongLong();
        alarm.id = rows.Fields(QStringLiteral("t_id"));
        const QVariant time = rows.Fields(QStringLiteral("t_time"));
        alarm.time = time.isNull() ? QString() : time.toString();
        alarm.description = rows.Fields(QStringLiteral("t_desc")).toString();
        alarm.minute = minuteOfDay(alarm.time);
        alarm.key = alarmKey(idKey(alarm.id, alarm.rowid), day, alarm.time);
        // A mark still waiting to be written: done already, as far as ringing goes.
        alarm.done = unwritten_.contains(alarm.key);
        alarms_.push_back(std::move(alarm));
        rows.MoveNext();
    }
    // A stored time that is not a time of day never comes: done at once, wherever it sorts.
    for (Alarm& alarm : alarms_) {
        if (!alarm.done && !alarm.minute)
            markDone(alarm, Reason::NotATime);
    }
}

bool Scheduler::isOver(const Alarm& alarm, const QDateTime& now) const
{
    const auto ring = rang_.constFind(alarm.key);
    if (ring != rang_.cend())
        return ring->minute != utcMinute(now.toMSecsSinceEpoch());
    if (!alarm.minute)
        return true;
    if (day_ != now.date())
        return day_ < now.date();
    return *alarm.minute < minuteOfDay(now.time());
}

void Scheduler::LoadBellTime()
{
    // As at a snooze: the day's pending alarms read afresh, then the next one loaded.
    writeQueued();
    loadDay(day_);
    SkipPastAlarm();
    flush();
}

void Scheduler::SkipPastAlarm()
{
    Alarm* alarm = firstPending();
    if (!alarm)
        return;
    // SkipPastAlarm: an alarm whose minute is over is marked done; the current one stays.
    const QDateTime now = clock_.now();
    if (isOver(*alarm, now))
        markDone(*alarm, reasonAtLoad(*alarm));
    else
        scanMark_ = kStop;
}

void Scheduler::RefreshAlarms()
{
    scanMark_.clear();
    SkipPastAlarm();
    ScanAlarms();
}

void Scheduler::ScanAlarms()
{
    // Each pass marks one alarm or stops: at most one pass per alarm of the day.
    while (loaded() && scanMark_ != kStop)
        SkipPastAlarm();
}

Reason Scheduler::commonReason(const Alarm& alarm) const
{
    if (!alarm.minute)
        return Reason::NotATime;
    if (rungMinutes_.contains(minuteKey(day_, alarm.time)))
        return Reason::SameMinute;
    if (skipped(day_, *alarm.minute, clock_.now().timeZone()))
        return Reason::DaylightSaving;
    return Reason::NotRunning;
}

Reason Scheduler::reasonAtLoad(const Alarm& alarm) const
{
    const Reason common = commonReason(alarm);
    if (common != Reason::NotRunning)
        return common;
    if (gapReason_)
        return *gapReason_;
    if (unloadedAt_) {
        // Due before the list went away: it was set in the task window after its time.
        const QDateTime due(day_, QTime(*alarm.minute / 60, *alarm.minute % 60),
                            unloadedAt_->timeZone());
        return due < *unloadedAt_ ? Reason::AlreadyPassed : Reason::TaskWindowOpen;
    }
    return loadedOnce_ ? Reason::AlreadyPassed : Reason::NotRunning;
}

Reason Scheduler::reasonInPoll(const Alarm& alarm) const
{
    const Reason common = commonReason(alarm);
    if (common != Reason::NotRunning)
        return common;
    return gapReason_.value_or(Reason::NotRunning);
}

std::optional<Reason> Scheduler::gapSince(const Readings& before, const Readings& after)
{
    const qint64 wall = after.utcMs - before.utcMs;
    const qint64 monotonic = after.monotonicMs - before.monotonicMs;
    const qint64 boottime = after.boottimeMs - before.boottimeMs;
    if (wall - boottime > kToleranceMs)
        return Reason::ClockForward;
    if (boottime - monotonic > kToleranceMs)
        return Reason::Asleep;
    if (wall - boottime < -kToleranceMs)
        return Reason::ClockBack;
    return std::nullopt;
}

void Scheduler::markDone(Alarm& alarm, Reason why)
{
    alarm.done = true;
    // One that rang has only ended its ringing: nothing to tell.
    if (!rang_.contains(alarm.key))
        tell(alarm, why);
    toWrite_.push_back(alarm);
}

void Scheduler::tell(const Alarm& alarm, Reason reason)
{
    if (told_.contains(alarm.key))
        return;
    told_.insert(alarm.key);
    MissedLine line;
    line.day = day_;
    line.time = alarm.time;
    line.description = alarm.description;
    line.reason = reason;
    line.taskIds = {idText(alarm.id)};
    pendingLines_.push_back(std::move(line));
    stateDirty_ = true;
}

void Scheduler::finishDay()
{
    // The day is over: what is left of it is past (read again: a task window may have set
    // alarms for it). Alarms that rang end their ringing.
    writeQueued();
    loadDay(day_);
    for (Alarm& alarm : alarms_) {
        if (alarm.done)
            continue;
        markDone(alarm, unloadedAt_ ? reasonAtLoad(alarm) : reasonInPoll(alarm));
    }
    loaded_ = alarms_.size();
    // Told or marked: the day needs no earlier-day line.
    if (!accounted_.isValid() || accounted_ < day_)
        accounted_ = day_;
    stateDirty_ = true;
}

void Scheduler::endRingsOfOtherDays(const QDate& today)
{
    for (const Rung& rung : std::as_const(rang_)) {
        if (keyDay(rung.alarm.key) != today)
            toWrite_.push_back(rung.alarm);
    }
}

void Scheduler::changeDay(const QDateTime& now)
{
    const bool forward = now.date() > day_;
    enterDay(now.date(), forward, forward);
}

void Scheduler::enterDay(const QDate& today, bool finishOld, bool tellEarlier)
{
    if (finishOld)
        finishDay();
    endRingsOfOtherDays(today);
    writeQueued();
    if (tellEarlier)
        tellEarlierDays(today);
    loadDay(today);
    RefreshAlarms();
}

void Scheduler::tellEarlierDays(const QDate& today)
{
    const QDate from = accounted_.isValid() ? accounted_.addDays(1) : QDate();
    if (from.isValid() && from >= today)
        return;
    store::Recordset days = store::tasks::pendingDays(db_(), from, today);
    struct Day {
        QDate day;
        int count;
    };
    QList<Day> found;
    while (!days.Eof()) {
        found.push_back({store::tasks::parseDate(days.Fields(QStringLiteral("d")).toString()),
                         days.Fields(QStringLiteral("n")).toInt()});
        days.MoveNext();
    }
    const bool listEach = accounted_.isValid();
    const qsizetype older = std::max<qsizetype>(0, found.size() - kEarlierDaysShown);
    if (older > 0) {
        int total = 0;
        for (qsizetype i = 0; i < older; ++i)
            total += found[i].count;
        MissedLine line;
        line.day = found[older - 1].day;
        line.reason = Reason::EarlierDay;
        line.count = total;
        line.description =
            QStringLiteral("on %1 days from %2")
                .arg(older)
                .arg(QLocale::system().toString(found.first().day, QLocale::ShortFormat));
        pendingLines_.push_back(std::move(line));
    }
    for (qsizetype i = older; i < found.size(); ++i) {
        const QDate day = found[i].day;
        store::Recordset rows = store::tasks::pendingAlarms(db_(), day);
        MissedLine sum;
        sum.day = day;
        sum.reason = Reason::EarlierDay;
        sum.count = 0;
        QStringList first;
        QList<MissedLine> each;
        while (!rows.Eof()) {
            const QVariant id = rows.Fields(QStringLiteral("t_id"));
            const QString time = rows.Fields(QStringLiteral("t_time")).toString();
            const QString description = rows.Fields(QStringLiteral("t_desc")).toString();
            const QString key =
                alarmKey(idKey(id, rows.Fields(QStringLiteral("rid")).toLongLong()), day, time);
            rows.MoveNext();
            // Rang (its mark still to be written), or told already.
            if (rang_.contains(key) || unwritten_.contains(key) || told_.contains(key))
                continue;
            told_.insert(key);
            ++sum.count;
            sum.taskIds << idText(id);
            if (first.size() < 3)
                first << description;
            MissedLine line;
            line.day = day;
            line.time = time.isEmpty() ? QStringLiteral("?") : time;
            line.description = description;
            line.reason = Reason::EarlierDay;
            line.taskIds = {idText(id)};
            each.push_back(std::move(line));
        }
        if (each.isEmpty())
            continue;
        if (listEach && each.size() <= kEarlierAlarmsListed) {
            pendingLines_ << each;
        } else {
            sum.description = first.join(QStringLiteral("; "));
            if (sum.count > first.size())
                sum.description += QStringLiteral("; …");
            pendingLines_.push_back(std::move(sum));
        }
    }
    if (!accounted_.isValid() || accounted_ < today.addDays(-1))
        accounted_ = today.addDays(-1);
    stateDirty_ = true;
}

void Scheduler::poll()
{
    const Readings now = read();
    const QDateTime clock = clock_.now();
    gapReason_ = lastPoll_ ? gapSince(*lastPoll_, now) : std::nullopt;
    lastPoll_ = now;
    clockText_ = schedule::clockText(clock.time());
    retryUnwritten(now);

    if (clock.date() != day_)
        changeDay(clock);

    // Catch up: alarms whose minute is over are done; one that rang has ended its ringing.
    const qint64 minute = utcMinute(now.utcMs);
    while (Alarm* alarm = firstPending()) {
        if (!isOver(*alarm, clock))
            break;
        markDone(*alarm, reasonInPoll(*alarm));
    }

    // Ring: the loaded alarm of this day and minute, on every poll of the minute it first
    // rang in.
    Alarm* alarm = loaded();
    if (alarm && alarm->minute && day_ == clock.date() &&
        *alarm->minute == minuteOfDay(clock.time())) {
        const bool first = !rang_.contains(alarm->key);
        if (first) {
            rang_.insert(alarm->key, {minute, *alarm});
            rungMinutes_.insert(minuteKey(day_, alarm->time));
            stateDirty_ = true;
        }
        if (rang_.value(alarm->key).minute == minute) {
            sound_.sndPlaySound(bellName_(), Sound::SND_ASYNC);
            const QString id = idText(alarm->id);
            const QString time = alarm->time;
            const QString description = alarm->description;
            if (hooks.ring)
                hooks.ring(id);
            if (first && hooks.rang)
                hooks.rang(id, time, description);
        }
    }
    gapReason_.reset();
    flush();
}

void Scheduler::dayCheck()
{
    const QDateTime clock = clock_.now();
    if (clock.date() == day_)
        return;
    const Readings now = read();
    gapReason_ = lastPoll_ ? gapSince(*lastPoll_, now) : std::nullopt;
    changeDay(clock);
    gapReason_.reset();
    flush();
}

void Scheduler::snooze(const QString& taskId)
{
    store::tasks::markDone(db_(), taskId);
    for (Alarm& alarm : alarms_) {
        if (!alarm.id.isNull() && idText(alarm.id) == taskId) {
            alarm.done = true;
            rang_.remove(alarm.key);
            unwritten_.remove(alarm.key);
        }
    }
    stateDirty_ = true;
    if (active_)
        LoadBellTime();
    else
        flush();
}

void Scheduler::clearMissed()
{
    missed_.clear();
    if (unwritten_.isEmpty())
        writeProblem_.clear();
}

void Scheduler::writeMarks(const QList<Alarm>& alarms)
{
    QList<store::tasks::Row> rows;
    rows.reserve(alarms.size());
    for (const Alarm& alarm : alarms)
        rows.push_back({alarm.rowid, alarm.id, alarm.key.startsWith(QLatin1Char('#'))});
    try {
        store::tasks::markDoneRows(db_(), rows);
        for (const Alarm& alarm : alarms) {
            if (unwritten_.remove(alarm.key) || rang_.remove(alarm.key))
                stateDirty_ = true;
        }
    } catch (const Error& error) {
        // A file another program holds or that is read-only must not silence the rest of
        // the day: the marks are kept here and tried again later.
        if (!error.notWritable())
            throw;
        lastRetryMs_ = clock_.monotonicMs();
        for (const Alarm& alarm : alarms)
            unwritten_.insert(alarm.key, alarm);
        stateDirty_ = true;
        if (writeProblem_.isEmpty()) {
            writeProblem_ = cannotWriteText(
                databaseName_, error.kind() == Error::Kind::Locked
                                   ? QStringLiteral("another program holds it locked")
                                   : QStringLiteral("the file or its folder is read-only"));
            problemChanged_ = true;
        }
    }
}

void Scheduler::retryUnwritten(const Readings& now)
{
    if (unwritten_.isEmpty() || now.monotonicMs - lastRetryMs_ < kRetryMs)
        return;
    lastRetryMs_ = now.monotonicMs;
    const QList<Alarm> alarms = unwritten_.values();
    writeMarks(alarms);
    if (unwritten_.isEmpty() && !writeProblem_.isEmpty()) {
        writeProblem_.clear();
        problemChanged_ = true;
    }
}

void Scheduler::writeQueued()
{
    if (toWrite_.isEmpty())
        return;
    const QList<Alarm> alarms = std::exchange(toWrite_, {});
    if (unwritten_.isEmpty()) {
        writeMarks(alarms);
    } else {
        // While the file refuses, new marks wait with the others for the next try.
        for (const Alarm& alarm : alarms)
            unwritten_.insert(alarm.key, alarm);
    }
    stateDirty_ = true;
}

void Scheduler::flush()
{
    writeQueued();
    if (stateDirty_) {
        writeState();
        stateDirty_ = false;
    }
    QList<MissedLine> added = std::exchange(pendingLines_, {});
    if (added.size() > kMaxLinesPerBatch) {
        // Many at once (a long absence): one line per day and reason.
        QList<MissedLine> summed;
        for (const MissedLine& line : added) {
            auto same = std::find_if(summed.begin(), summed.end(), [&](const MissedLine& s) {
                return s.reason != Reason::EarlierDay && s.day == line.day &&
                       s.reason == line.reason;
            });
            if (line.reason == Reason::EarlierDay || same == summed.end()) {
                summed.push_back(line);
                if (line.reason != Reason::EarlierDay) {
                    summed.last().description = line.time + QLatin1Char(' ') + line.description;
                    summed.last().time.clear();
                }
                continue;
            }
            same->count += line.count;
            same->taskIds << line.taskIds;
            if (same->count <= 3)
                same->description +=
                    QStringLiteral("; ") + line.time + QLatin1Char(' ') + line.description;
            else if (same->count == 4)
                same->description += QStringLiteral("; …");
        }
        added = std::move(summed);
    }
    missed_ << added;
    const bool problem = std::exchange(problemChanged_, false);
    if ((!added.isEmpty() || problem) && hooks.missedChanged)
        hooks.missedChanged(added);
    if (hooks.changed)
        hooks.changed();
}

Scheduler::Alarm Scheduler::storedAlarm(const QString& key, qint64 rowid)
{
    Alarm alarm;
    alarm.key = key;
    alarm.rowid = rowid;
    alarm.done = true;
    const QString id = key.section(QLatin1Char('\t'), 0, 0);
    if (!id.startsWith(QLatin1Char('#')))
        alarm.id = QUrl::fromPercentEncoding(id.toLatin1());
    return alarm;
}

void Scheduler::readState()
{
    stateRead_ = true;
    QFile file(stateFile_);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // A damaged file costs at most a repeated line in the report: whatever reads is kept.
    if (file.readLine(64).trimmed() != kStateHeader)
        return;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine(4096)).trimmed();
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() == 2 && f[0] == QLatin1String("accounted")) {
            accounted_ = QDate::fromString(f[1], Qt::ISODate);
        } else if (f.size() >= 4) {
            const QString key = f.mid(1, 3).join(QLatin1Char('\t'));
            if (f[0] == QLatin1String("told") && f.size() == 4)
                told_.insert(key);
            else if (f[0] == QLatin1String("rang") && f.size() == 6)
                rang_.insert(key, {f[4].toLongLong(), storedAlarm(key, f[5].toLongLong())});
            else if (f[0] == QLatin1String("unwritten") && f.size() == 5)
                unwritten_.insert(key, storedAlarm(key, f[4].toLongLong()));
        }
    }
}

void Scheduler::writeState() const
{
    // Best-effort: a folder that cannot be written only costs the memory across a restart.
    QSaveFile file(stateFile_);
    if (!file.open(QIODevice::WriteOnly))
        return;
    QByteArray out = kStateHeader + '\n';
    if (accounted_.isValid())
        out += "accounted\t" + accounted_.toString(Qt::ISODate).toLatin1() + '\n';
    // Only what the days still to come can meet is kept (a clock set back a few days too).
    const QDate keep = (accounted_.isValid() ? accounted_ : day_).addDays(-3);
    for (const QString& key : told_) {
        if (keyDay(key) >= keep)
            out += "told\t" + key.toUtf8() + '\n';
    }
    for (auto it = rang_.cbegin(); it != rang_.cend(); ++it)
        out += "rang\t" + it.key().toUtf8() + '\t' + QByteArray::number(it->minute) + '\t' +
               QByteArray::number(it->alarm.rowid) + '\n';
    for (auto it = unwritten_.cbegin(); it != unwritten_.cend(); ++it)
        out += "unwritten\t" + it.key().toUtf8() + '\t' + QByteArray::number(it->rowid) + '\n';
    file.write(out);
    file.commit();
}

} // namespace kiv::alarm
