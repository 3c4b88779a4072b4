// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <algorithm>
#include <ctime>
#include <malloc.h>

namespace kivbench
{

namespace
{
// Reads this process's clocks, memory and heap, and holds helpers for the measuring code. memory()
// chains fileBytes and statusNumber over /proc/self/status; median and settle stand alone. No
// state is kept between calls, so a duration is the difference of two readings of the same clock.
double seconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A "VmXXX:   1234 kB" line of /proc/self/status, in MB.
double statusMb(const QByteArray& status, const char* key)
{
    return static_cast<double>(statusNumber(status, key)) / 1024.0;
}
} // namespace

double cpuSeconds()
{
    return seconds(CLOCK_PROCESS_CPUTIME_ID);
}

double wallSeconds()
{
    return seconds(CLOCK_MONOTONIC);
}

Memory memory()
{
    const QByteArray status = fileBytes(QStringLiteral("/proc/self/status"));
    if (status.isEmpty())
        return {};
    return {statusMb(status, "VmHWM"), statusMb(status, "VmRSS")};
}

double heapInUseMb()
{
    const struct mallinfo2 info = mallinfo2();
    // hblkhd adds the blocks mapped on their own, which uordblks leaves out.
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

void trimHeap()
{
    malloc_trim(0);
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 statusNumber(const QByteArray& status, const char* key)
{
    // The colon keeps a key from matching a longer one; "VmRSS:   2048 kB" gives 2048.
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    // With four values mid is 2, and the result is the mean of values[1] and values[2].
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        // Without a running event loop the other two calls can hold deferred deletes back; naming
        // the type delivers them here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

} // namespace kivbench
