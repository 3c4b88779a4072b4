// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// kivart DIR SIZE...: writes the program icon as DIR/<size>x<size>/apps/kiv.png, the layout of
// an icon theme, for the desktop's menus and launchers.
// kivart --source FILE: writes the main window's background and every size of the program
// icon as FILE, a C++ source of arrays built into the program so that it need not draw them
// at every start. Each icon (kiv_icon<size>) is five 32-bit numbers (width, height, bytes per
// line, QImage format, the size of what follows), then its pixels compressed by qCompress,
// a tenth of their size. The opaque background (kiv_background) is kept in
// runs of one colour, a twentieth of its pixels' size: its width and height, where each row's
// runs begin (one more for the end), then the runs, each its length (1 to 255) in the top
// byte over the colour's red, green and blue.
#include "assets/artwork.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QSaveFile>
#include <QTextStream>
#include <cstdio>
#include <vector>

namespace
{

// One icon as an array of the program's read-only data, its pixels compressed (qCompress).
// An array, not assembly, so that every compiler takes it.
void writeArray(QTextStream& out, const char* name, const QPixmap& picture)
{
    const QImage image = picture.toImage();
    const QByteArray pixels = qCompress(
        QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()), 9);
    const qint32 header[5] = {qint32(image.width()), qint32(image.height()),
                              qint32(image.bytesPerLine()), qint32(image.format()),
                              qint32(pixels.size())};
    QByteArray bytes(reinterpret_cast<const char*>(header), sizeof header);
    bytes.append(pixels);
    out << "alignas(64) const unsigned char " << name << "[] = {";
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out << (i % 32 == 0 ? "\n" : "") << int(uchar(bytes.at(i))) << ',';
    out << "\n};\n";
}

// The background in runs of one colour (see above); false when it is not opaque RGB32.
bool writeRuns(QTextStream& out, const char* name, const QPixmap& picture)
{
    const QImage image = picture.toImage();
    if (image.format() != QImage::Format_RGB32)
        return false;
    std::vector<quint32> starts, runs;
    for (int y = 0; y < image.height(); ++y) {
        starts.push_back(quint32(runs.size()));
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width();) {
            const QRgb colour = line[x] & 0xffffffu;
            int length = 1;
            while (x + length < image.width() && length < 255 &&
                   (line[x + length] & 0xffffffu) == colour)
                ++length;
            runs.push_back(quint32(length) << 24 | colour);
            x += length;
        }
    }
    starts.push_back(quint32(runs.size()));
    out << "alignas(64) const quint32 " << name << "[] = {" << image.width() << ','
        << image.height() << ',';
    int column = 0;
    for (const std::vector<quint32>* part : {&starts, &runs})
        for (quint32 value : *part)
            out << (column++ % 12 == 0 ? "\n" : "") << "0x" << Qt::hex << value << Qt::dec << "u,";
    out << "\n};\n";
    return true;
}

int writePictureSource(const QString& file)
{
    QSaveFile save(file);
    if (save.open(QIODevice::WriteOnly)) {
        QTextStream out(&save);
        out << "// Written by kivart --source when the program was built.\n";
        const bool opaque = writeRuns(out, "kiv_background", kiv::artwork::backgroundPicture());
        for (int size : kiv::artwork::programIconSizes)
            writeArray(out, QStringLiteral("kiv_icon%1").arg(size).toLatin1().constData(),
                       kiv::artwork::programIconPixmap(size));
        out.flush();
        if (!opaque) {
            std::fprintf(stderr, "kivart: the background is not an opaque RGB32 picture\n");
            return 1;
        }
        if (out.status() == QTextStream::Ok && save.commit())
            return 0;
    }
    std::fprintf(stderr, "kivart: cannot write the pictures into %s\n", qPrintable(file));
    return 1;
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
        std::fprintf(stderr, "usage: kivart DIR SIZE... | kivart --source FILE\n");
        return 2;
    }
    if (arguments.at(1) == QLatin1String("--source"))
        return writePictureSource(arguments.at(2));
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
