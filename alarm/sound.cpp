// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/sound.h"

#include "alarm/bellsynth.h"

#include <QDir>
#include <QFileInfo>

namespace kiv
{

namespace
{
QString bellFileName(int bell)
{
    return QStringLiteral("Bell %1.wav").arg(bell);
}

bool readable(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isReadable();
}
} // namespace

QString soundFileFor(const QString& programFolder, const QString& name)
{
    // The name is only compared with the fixed texts, never turned into a path itself.
    const QString prefix = programFolder + QLatin1Char('/');
    for (int bell = 1; bell <= bellsynth::kBellCount; ++bell) {
        const QString file = bellFileName(bell);
        if (name == QStringLiteral("Bell %1").arg(bell) || name == prefix + file) {
            const QString path = QDir(programFolder).filePath(file);
            return readable(path) ? path : QString();
        }
    }
    return {};
}

} // namespace kiv
