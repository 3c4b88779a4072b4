// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// kivart DIR SIZE...: writes the program icon as DIR/<size>x<size>/apps/kiv.png, the layout of
// an icon theme, for the desktop's menus and launchers.
// kivart --raw DIR: writes the main window's background and every size of the program icon
// as DIR/background.raw and DIR/icon<size>.raw, built into the program so that it need not
// draw them at every start: four 32-bit numbers (width, height, bytes per line, QImage
// format) and the pixels.
#include "assets/artwork.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <cstdio>
#include <vector>

namespace
{

bool writeRaw(const QPixmap& picture, const QString& file)
{
    const QImage image = picture.toImage();
    const qint32 header[4] = {qint32(image.width()), qint32(image.height()),
                              qint32(image.bytesPerLine()), qint32(image.format())};
    QFile out(file);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           out.write(reinterpret_cast<const char*>(header), sizeof header) == sizeof header &&
           out.write(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()) ==
               image.sizeInBytes() &&
           out.flush();
}

int writeRawPictures(const QDir& dir)
{
    if (!QDir().mkpath(dir.path()))
        return 1;
    bool ok =
        writeRaw(kiv::artwork::backgroundPicture(), dir.filePath(QStringLiteral("background.raw")));
    for (int size : kiv::artwork::programIconSizes)
        ok = ok && writeRaw(kiv::artwork::programIconPixmap(size),
                            dir.filePath(QStringLiteral("icon%1.raw").arg(size)));
    if (!ok) {
        std::fprintf(stderr, "kivart: cannot write the pictures into %s\n", qPrintable(dir.path()));
        return 1;
    }
    return 0;
}

} // namespace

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
        std::fprintf(stderr, "usage: kivart DIR SIZE... | kivart --raw DIR\n");
        return 2;
    }
    if (arguments.at(1) == QLatin1String("--raw"))
        return writeRawPictures(QDir(arguments.at(2)));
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
