// kivbells FOLDER: writes the four bell sounds "Bell 1.wav" to "Bell 4.wav" into FOLDER.
#include "alarm/bellsynth.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <cstdio>

// Synthesises each bell and stores it in a folder that must already exist. Exit status 2 means
// wrong arguments, 1 a missing folder or a failed write; bells finished before a failure stay
// there.
int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: kivbells FOLDER\n");
        return 2;
    }
    const QDir folder(args.at(1));
    if (!folder.exists()) {
        std::fprintf(stderr, "kivbells: no folder %s\n", qPrintable(args.at(1)));
        return 1;
    }
    for (int bell = 1; bell <= kiv::bellsynth::kBellCount; ++bell) {
        const QString path = folder.filePath(QStringLiteral("Bell %1.wav").arg(bell));
        QSaveFile file(path);
        // QSaveFile replaces the target only on commit, so a failed write leaves an earlier file
        // of that name untouched.
        if (!file.open(QIODevice::WriteOnly) || file.write(kiv::bellsynth::wave(bell)) < 0 ||
            !file.commit()) {
            std::fprintf(stderr, "kivbells: cannot write %s: %s\n", qPrintable(path),
                         qPrintable(file.errorString()));
            return 1;
        }
    }
    return 0;
}
