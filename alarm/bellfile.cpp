// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/bellfile.h"

#include "base/error.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>

namespace kiv::bellfile
{

namespace
{
// Only the first line counts, so a huge file is read no further than its first line end;
// a first line longer than this is cut here (no bell name comes near it).
constexpr qsizetype kMaxLine = 16 * 1024 * 1024;
constexpr qsizetype kChunk = 64 * 1024;
const QByteArray kUtf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

qsizetype lineEnd(const QByteArray& bytes, qsizetype from = 0)
{
    for (qsizetype i = from; i < bytes.size(); ++i)
        if (bytes[i] == '\r' || bytes[i] == '\n')
            return i;
    return -1;
}
} // namespace

QString firstValue(const QByteArray& content)
{
    // An editor's UTF-8 mark is not part of the name.
    const qsizetype start = content.startsWith(kUtf8Bom) ? kUtf8Bom.size() : 0;
    // A line ends at CR, LF or CR LF, as a text file's line input reads it.
    const qsizetype end = lineEnd(content, start);
    QByteArray line = content.mid(start, end < 0 ? -1 : end - start);
    if (line.startsWith('"')) {
        const qsizetype close = line.indexOf('"', 1);
        return QString::fromLocal8Bit(close < 0 ? line.mid(1) : line.mid(1, close - 1));
    }
    const qsizetype comma = line.indexOf(',');
    if (comma >= 0)
        line.truncate(comma);
    return QString::fromLocal8Bit(line);
}

QString read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray content;
    while (content.size() < kMaxLine) {
        const QByteArray chunk = file.read(std::min(kChunk, kMaxLine - content.size()));
        if (chunk.isEmpty())
            break;
        content += chunk;
        if (lineEnd(chunk) >= 0)
            break;
    }
    file.close();
    return firstValue(content);
}

void write(const QString& path, const QString& name)
{
    QSaveFile file(path);
    const auto failed = [&] {
        return Error(QStringLiteral("%1 cannot be written: %2. The bell stays as it was.")
                         .arg(fileInFolder(path), whyNotWritable(path)),
                     Error::Kind::ReadOnly, file.errorString());
    };
    if (!file.open(QIODevice::WriteOnly))
        throw failed();
    file.write(name.toLocal8Bit() + "\r\n");
    if (!file.commit())
        throw failed();
}

} // namespace kiv::bellfile
