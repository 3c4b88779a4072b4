#include "alarm/bellfile.h"

#include "store/error.h"

#include <QFile>
#include <QSaveFile>

namespace kiv::bellfile
{

QString firstValue(const QByteArray& content)
{
    qsizetype end = content.indexOf('\n');
    QByteArray line = end < 0 ? content : content.left(end);
    if (line.endsWith('\r'))
        line.chop(1);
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
    const QByteArray content = file.read(64 * 1024);
    file.close();
    return firstValue(content);
}

void write(const QString& path, const QString& name)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw Error(
            QStringLiteral("Cannot write the bell file %1: %2").arg(path, file.errorString()));
    }
    file.write(name.toLocal8Bit() + "\r\n");
    if (!file.commit()) {
        throw Error(
            QStringLiteral("Cannot write the bell file %1: %2").arg(path, file.errorString()));
    }
}

} // namespace kiv::bellfile
