#include "store/folder.h"

#include "alarm/bellfile.h"
#include "alarm/bellsynth.h"
#include "store/error.h"
#include "store/schema.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

namespace kiv::store
{

namespace
{

const QString kDatabase = QStringLiteral("kiv.mdb");
const QString kBellFile = QStringLiteral("bell.txt");

} // namespace

void prepareFolder(const QString& folder)
{
    const QDir dir(folder);
    if (!QDir().mkpath(folder))
        throw Error(QStringLiteral("Cannot make the program folder %1").arg(folder));
    if (!dir.exists(kDatabase))
        createDatabase(dir.filePath(kDatabase));
    if (!dir.exists(kBellFile))
        bellfile::write(dir.filePath(kBellFile), QStringLiteral("Bell 1"));
    for (int bell = 1; bell <= bellsynth::kBellCount; ++bell) {
        const QString path = dir.filePath(QStringLiteral("Bell %1.wav").arg(bell));
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bellsynth::wave(bell)) < 0 ||
            !file.commit())
            throw Error(
                QStringLiteral("Cannot write the bell %1: %2").arg(path, file.errorString()));
    }
}

QString chooseProgramFolder(const QString& executableDir, const QString& dataHome)
{
    // A portable folder whose kiv.mdb went missing stays the program folder: the load says
    // that the file is missing, where a fresh folder elsewhere would look like lost tasks.
    const QDir own(executableDir);
    if (own.exists(kDatabase) || own.exists(kBellFile))
        return executableDir;
    const QString folder = QDir(dataHome).filePath(QStringLiteral("kiv"));
    if (QFileInfo::exists(folder))
        return folder;
    if (!QDir().mkpath(dataHome))
        throw Error(QStringLiteral("Cannot make the folder %1").arg(dataHome));
    // Prepared beside its place and renamed into it: a half-made folder never shows there,
    // and of two programs starting at once one rename wins and both use its folder.
    QTemporaryDir staging(QDir(dataHome).filePath(QStringLiteral(".kiv-XXXXXX")));
    if (!staging.isValid())
        throw Error(
            QStringLiteral("Cannot make a folder in %1: %2").arg(dataHome, staging.errorString()));
    prepareFolder(staging.path());
    if (!QDir().rename(staging.path(), folder) && !QFileInfo(folder).isDir())
        throw Error(QStringLiteral("Cannot make the program folder %1").arg(folder));
    if (!QFileInfo::exists(staging.path()))
        staging.setAutoRemove(false);
    return folder;
}

QString instanceSocketName(const QString& programFolder, unsigned userId)
{
    const QDir dir(programFolder);
    QString path = dir.canonicalPath();
    if (path.isEmpty())
        path = dir.absolutePath();
    const QByteArray key = QByteArray::number(userId) + '\n' + path.toUtf8();
    const QByteArray hash =
        QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
    return QStringLiteral("/tmp/kiv-%1-%2").arg(userId).arg(QString::fromLatin1(hash));
}

} // namespace kiv::store
