// kivart DIR SIZE...: writes the program icon as DIR/<size>x<size>/apps/kiv.png, the layout of
// an icon theme, for the desktop's menus and launchers.
#include "assets/artwork.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <cstdio>
#include <vector>

int main(int argc, char* argv[])
{
    // Pixmaps need a GUI platform; a build machine may have no display.
    std::vector<char*> args(argv, argv + argc);
    char platform[] = "-platform";
    char offscreen[] = "offscreen";
    args.push_back(platform);
    args.push_back(offscreen);
    int count = int(args.size());
    QGuiApplication application(count, args.data());

    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: kivart DIR SIZE...\n");
        return 2;
    }
    const QDir root(arguments.at(1));
    for (const QString& text : arguments.mid(2)) {
        bool ok = false;
        const int size = text.toInt(&ok);
        if (!ok || size < 1 || size > 1024) {
            std::fprintf(stderr, "kivart: not an icon size: %s\n", qPrintable(text));
            return 2;
        }
        const QString dir = root.filePath(QStringLiteral("%1x%1/apps").arg(size));
        const QString file = QDir(dir).filePath(QStringLiteral("kiv.png"));
        if (!QDir().mkpath(dir) || !kiv::artwork::programIconPixmap(size).save(file, "PNG")) {
            std::fprintf(stderr, "kivart: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
