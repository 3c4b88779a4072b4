// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "faultlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace kiv::test
{

// Writes one tab-separated line per tried fault to standard error and, when KIV_FAULT_LOG names a
// file, appends it there, making the folder first.
void recordFault(const QString& fault, bool survived, int rowsLost)
{
    QString name = fault;
    // A tab or newline inside the text would split the line into false fields, so both become
    // spaces.
    name.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray line = QStringLiteral("%1\t%2\t%3\n")
                                .arg(name, survived ? QStringLiteral("yes") : QStringLiteral("no"))
                                .arg(rowsLost)
                                .toUtf8();
    std::fprintf(stderr, "fault: %s", line.constData());
    const QString path = qEnvironmentVariable("KIV_FAULT_LOG");
    if (path.isEmpty())
        return;
    QDir().mkpath(QFileInfo(path).path());
    QFile log(path);
    if (log.open(QIODevice::Append))
        log.write(line);
}

} // namespace kiv::test

#include <QTest>

namespace kiv::test
{

FaultRecord::~FaultRecord()
{
    // Lost rows count as not surviving even when the test itself passed.
    recordFault(fault_, !QTest::currentTestFailed() && rowsLost == 0, rowsLost);
}

} // namespace kiv::test
